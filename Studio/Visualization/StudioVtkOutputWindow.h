#pragma once

#include <vtkOutputWindow.h>

#include <QObject>

namespace zorvane {

//! Sends VTK's errors, warnings and debug text to Logging instead of VTK's console output.
//! Installed process-wide with vtkOutputWindow::SetInstance. VTK calls it from any thread;
//! it keeps no state, so that is safe.
class StudioVtkOutputWindow : public QObject, public vtkOutputWindow {
  Q_OBJECT

 public:
  static StudioVtkOutputWindow* New();
  vtkTypeMacro(StudioVtkOutputWindow, vtkOutputWindow);

  //! Each passes VTK's finished text on as the message, never as a format pattern.
  void DisplayErrorText(const char* text) override;
  void DisplayWarningText(const char* text) override;
  void DisplayGenericWarningText(const char* text) override;
  void DisplayDebugText(const char* text) override;

 protected:
  StudioVtkOutputWindow();
  ~StudioVtkOutputWindow() override = default;

 private:
  StudioVtkOutputWindow(const StudioVtkOutputWindow&) = delete;
  void operator=(const StudioVtkOutputWindow&) = delete;
};

}  // namespace zorvane
