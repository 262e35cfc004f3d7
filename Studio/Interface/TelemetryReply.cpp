#include "Interface/TelemetryReply.h"

#include <nlohmann/json.hpp>

namespace zorvane {

bool telemetry_reply_ok(const std::string& body) {
  // The parser takes a NUL for the end of the input; a body holding one is not JSON.
  if (body.find('\0') != std::string::npos) {
    return false;
  }
  // No exceptions: a parse failure gives a discarded value, and only a text member is read.
  const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (!document.is_object()) {
    return false;
  }
  const auto response = document.find("response");
  return response != document.end() && response->is_string() && response->get_ref<const std::string&>() == "ok";
}

}  // namespace zorvane
