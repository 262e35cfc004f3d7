#include "Support/LogCapture.h"

#include "Common/Logging.h"

namespace zorvane {
namespace test {

LogCapture::LogCapture() {
  Logging::Instance().set_error_callback([this](std::string message) { errors_.push_back(message); });
  Logging::Instance().set_warning_callback([this](std::string message) { warnings_.push_back(message); });
  Logging::Instance().set_message_callback([this](std::string message) { messages_.push_back(message); });
}

LogCapture::~LogCapture() {
  Logging::Instance().set_error_callback({});
  Logging::Instance().set_warning_callback({});
  Logging::Instance().set_message_callback({});
}

}  // namespace test
}  // namespace zorvane
