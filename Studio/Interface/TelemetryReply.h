#pragma once

#include <string>

namespace zorvane {

//! True when the telemetry service's reply body is a JSON object whose member "response"
//! is the text "ok" (case-sensitive). Anything else (not JSON, no such member, a value
//! that is not text, another text) is not ok. Never throws: the body comes from the
//! network.
bool telemetry_reply_ok(const std::string& body);

}  // namespace zorvane
