/*
 * Caps Mesa's rasterizer threads through the process environment: 2 processors give 2, 16 give 4,
 * and a variable already set stays untouched.
 */
#include "Interface/SoftwareRenderThreads.h"

#include <QByteArray>
#include <QThread>
#include <QtGlobal>

#include <algorithm>

namespace zorvane {

void limit_software_render_threads() {
  if (qEnvironmentVariableIsSet("LP_NUM_THREADS")) {
    return;
  }
  const int threads = std::max(1, std::min(default_software_render_threads, QThread::idealThreadCount()));
  qputenv("LP_NUM_THREADS", QByteArray::number(threads));
}

}  // namespace zorvane
