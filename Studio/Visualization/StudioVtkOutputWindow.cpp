/*
 * Forwards VTK's text callbacks to Logging, with generic warnings logged at the same level as
 * ordinary ones.
 */
#include "Visualization/StudioVtkOutputWindow.h"

#include <vtkObjectFactory.h>

#include <string>

#include "Common/Logging.h"

namespace zorvane {

vtkStandardNewMacro(StudioVtkOutputWindow);

StudioVtkOutputWindow::StudioVtkOutputWindow() : QObject(nullptr) {}

void StudioVtkOutputWindow::DisplayErrorText(const char* text) {
  // Null text becomes an empty message, since a std::string must not be built from a null pointer.
  // The line and file logged are those of this forwarding call, not of the VTK code that raised
  // the text.
  Logging::Instance().log_error(text ? std::string(text) : std::string(), __LINE__, __FILE__);
}

void StudioVtkOutputWindow::DisplayWarningText(const char* text) {
  Logging::Instance().log_warning(text ? std::string(text) : std::string(), __LINE__, __FILE__);
}

void StudioVtkOutputWindow::DisplayGenericWarningText(const char* text) {
  Logging::Instance().log_warning(text ? std::string(text) : std::string(), __LINE__, __FILE__);
}

void StudioVtkOutputWindow::DisplayDebugText(const char* text) {
  Logging::Instance().log_debug(text ? std::string(text) : std::string(), __LINE__, __FILE__);
}

}  // namespace zorvane
