#pragma once

#include <vtkSmartPointer.h>

#include <string>

class vtkOutputWindow;

namespace zorvane {
namespace test {

//! Collects the text of VTK's error and warning messages (vtkErrorMacro and friends)
//! while it lives, instead of printing them; restores the previous output window when
//! it goes out of scope. Not for use from several threads at once.
class VtkOutputCapture {
 public:
  VtkOutputCapture();
  ~VtkOutputCapture();
  VtkOutputCapture(const VtkOutputCapture&) = delete;
  VtkOutputCapture& operator=(const VtkOutputCapture&) = delete;

  //! Everything VTK reported as an error, messages one after another.
  const std::string& errors() const;
  //! Whether an error message holds the text.
  bool hasError(const std::string& text) const { return errors().find(text) != std::string::npos; }

 private:
  vtkSmartPointer<vtkOutputWindow> previous_;
  vtkSmartPointer<vtkOutputWindow> capture_;
};

}  // namespace test
}  // namespace zorvane
