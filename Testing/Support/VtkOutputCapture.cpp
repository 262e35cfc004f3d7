/*
 * Swaps VTK's global output window for one that appends error and warning text to separate
 * strings, and puts the earlier window back on destruction. Captures that overlap must therefore
 * end in the reverse order of their creation.
 */
#include "Support/VtkOutputCapture.h"

#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>

namespace zorvane {
namespace test {

namespace {

class CapturingOutputWindow : public vtkOutputWindow {
 public:
  static CapturingOutputWindow* New();
  vtkTypeMacro(CapturingOutputWindow, vtkOutputWindow);

  void DisplayErrorText(const char* text) override { errors += text; }
  void DisplayWarningText(const char* text) override { warnings += text; }
  void DisplayGenericWarningText(const char* text) override { warnings += text; }
  void DisplayText(const char*) override {}
  void DisplayDebugText(const char*) override {}

  std::string errors;
  std::string warnings;
};

vtkStandardNewMacro(CapturingOutputWindow);

}  // namespace

VtkOutputCapture::VtkOutputCapture() {
  // The smart pointer keeps the earlier window alive after `SetInstance` drops VTK's own
  // reference.
  previous_ = vtkOutputWindow::GetInstance();
  capture_ = vtkSmartPointer<CapturingOutputWindow>::New();
  vtkOutputWindow::SetInstance(capture_);
}

VtkOutputCapture::~VtkOutputCapture() { vtkOutputWindow::SetInstance(previous_); }

const std::string& VtkOutputCapture::errors() const {
  // The cast holds because the constructor stores only this type in `capture_`.
  return static_cast<CapturingOutputWindow*>(capture_.Get())->errors;
}

}  // namespace test
}  // namespace zorvane
