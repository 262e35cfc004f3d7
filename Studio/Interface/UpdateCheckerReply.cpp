#include "Interface/UpdateCheckerReply.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>

namespace zorvane {

namespace {

using json = nlohmann::ordered_json;

//! A value the parser accepted that still cannot be a version number.
class ReplyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

//! A version number as a wide integer, so that a large value is compared as the number
//! it is instead of wrapping; a fraction is cut off as the parser's own conversion does.
std::int64_t read_number(const json& entry, const char* key) {
  const json& value = entry.at(key);
  constexpr double limit = 9.2e18;
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!(number > -limit && number < limit)) {
      throw ReplyError(std::string("\"") + key + "\" is out of range");
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    throw ReplyError(std::string("\"") + key + "\" is out of range");
  }
  return value.get<std::int64_t>();
}

bool is_newer(std::int64_t major, std::int64_t minor, std::int64_t patch) {
  if (major != runningMajor) {
    return major > runningMajor;
  }
  if (minor != runningMinor) {
    return minor > runningMinor;
  }
  return patch > runningPatch;
}

}  // namespace

UpdateCheckOutcome judge_update_reply(const std::string& body, const std::string& platform, bool manual) {
  UpdateCheckOutcome outcome;
  try {
    const std::string text = body.substr(0, body.find('\0'));
    const json document = json::parse(text);
    const json& entry = document.at(platform);
    const std::int64_t major = read_number(entry, "major");
    const std::int64_t minor = read_number(entry, "minor");
    const std::int64_t patch = read_number(entry, "patch");
    const auto message = entry.at("message").get<std::string>();
    if (is_newer(major, minor, patch)) {
      outcome.kind = UpdateCheckOutcome::Kind::newer;
      outcome.text = message;
    }
  } catch (const std::exception& error) {
    const bool unreadable = dynamic_cast<const json::exception*>(&error) || dynamic_cast<const ReplyError*>(&error);
    if (unreadable && manual) {
      outcome.kind = UpdateCheckOutcome::Kind::error;
      outcome.text = error.what();
    }
    // Anything else (out of memory for a huge body) is dropped: the check is best effort.
  }
  return outcome;
}

}  // namespace zorvane
