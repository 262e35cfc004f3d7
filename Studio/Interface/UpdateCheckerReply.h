#pragma once

#include <string>

namespace zorvane {

//! The running release as the update check compares it.
constexpr int runningMajor = 6;
constexpr int runningMinor = 5;
constexpr int runningPatch = 0;

//! What the application does with the server's version document.
struct UpdateCheckOutcome {
  enum class Kind {
    //! Not newer than the running release, or a check whose failure the user does not see.
    none,
    //! A newer release exists; `text` is the server's message (may hold rich-text markup).
    newer,
    //! The document could not be read (only for a check started by hand); `text` is the
    //! parser's explanation.
    error,
  };
  Kind kind = Kind::none;
  std::string text;
};

//! Judges the body of the version document. The bytes up to the first NUL are read as a
//! UTF-8 JSON document; its member named `platform` must be an object holding the
//! integers "major", "minor", "patch" and the text "message". Newer means greater than
//! the running 6.5.0 in that order of precedence. A document that is not JSON or lacks a
//! member or holds a value of the wrong type is an error after a manual check and
//! nothing after an automatic one. Never throws: the body comes from the network.
UpdateCheckOutcome judge_update_reply(const std::string& body, const std::string& platform, bool manual);

}  // namespace zorvane
