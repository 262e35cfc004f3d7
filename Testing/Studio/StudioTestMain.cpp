// One QApplication for all tests of the application. The settings store and the home
// folder live in temporary folders (the store is emptied before every test), and every
// dialog goes to the test double, so no test reads the user's settings or set-up files
// or waits on a modal dialog.
#include <gtest/gtest.h>

#include <QVTKOpenGLNativeWidget.h>

#include <QApplication>
#include <QSurfaceFormat>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "Studio/StudioHarness.h"
#include "Support/XServer.h"

namespace zorvane {
namespace test {

namespace {

std::shared_ptr<TestDialogs> installed_dialogs;
QString settings_folder;

//! Empties the settings store and resets the dialog double before each test.
class FreshState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vellmark", "ZorvaneStudio").clear();
    installed_dialogs->reset();
  }
};

}  // namespace

TestDialogs& dialogs() { return *installed_dialogs; }

std::vector<TestDialogs::Shown> boxes() {
  std::vector<TestDialogs::Shown> result;
  for (const auto& shown : dialogs().shown) {
    if (shown.kind != "progress") {
      result.push_back(shown);
    }
  }
  return result;
}

QString settingsFolder() { return settings_folder; }

namespace {

QSettings system_settings() { return QSettings(QSettings::SystemScope, "Vellmark", "ZorvaneStudio"); }

}  // namespace

ConfiguredTelemetryService::ConfiguredTelemetryService() {
  QSettings settings = system_settings();
  settings.setValue("Telemetry/host", "127.0.0.1");
  settings.setValue("Telemetry/measurement_id", "G-ABCDEF1234");
  settings.setValue("Telemetry/api_secret", "Zq7Secret22LettersAbcd");
}

ConfiguredTelemetryService::~ConfiguredTelemetryService() { system_settings().clear(); }

}  // namespace test
}  // namespace zorvane

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Without an X server the non-window tests still run; window tests skip themselves.
  if (!zorvane::test::xServerReachable()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  // Nor the user's home folder: the embedded interpreter's set-up files there (which the
  // build step writes) would start a real interpreter in tests that expect none. Tests
  // that need set-up files write their own into a home of their own.
  QTemporaryDir home;
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  QTemporaryDir settings;
  zorvane::test::settings_folder = settings.path();
  // Native format on Linux is an INI file under the user-scope path.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  // Nor the machine's deployment settings (the telemetry service): none unless a test
  // configures one.
  QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settings.path() + "/system");
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, settings.path() + "/system");

  // The program's surface format (no multisampling), set before any OpenGL widget exists.
  QSurfaceFormat format = QVTKOpenGLNativeWidget::defaultFormat();
  format.setSamples(0);
  QSurfaceFormat::setDefaultFormat(format);
  QApplication app(argc, argv);
  zorvane::test::installed_dialogs = std::make_shared<zorvane::test::TestDialogs>();
  zorvane::StudioDialogs::set_instance(zorvane::test::installed_dialogs);
  ::testing::UnitTest::GetInstance()->listeners().Append(new zorvane::test::FreshState);
  const int status = RUN_ALL_TESTS();
  zorvane::StudioDialogs::set_instance(nullptr);
  return status;
}
