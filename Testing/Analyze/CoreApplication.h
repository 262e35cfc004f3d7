#pragma once

#include <QCoreApplication>

namespace zorvane {
namespace test {

//! The process's Qt application, created on first use: background mesh builds deliver
//! their results through its event loop. Left alive for the rest of the process.
inline QCoreApplication* coreApplication() {
  static int argc = 1;
  static char name[] = "AnalyzeTests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    new QCoreApplication(argc, argv);
  }
  return QCoreApplication::instance();
}

}  // namespace test
}  // namespace zorvane
