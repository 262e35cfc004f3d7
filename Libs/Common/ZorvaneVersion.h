#pragma once

namespace zorvane {

//! The build's version text, the project version followed by "-dev" ("6.5.0-dev"):
//! what the program prints for --version and what the application reports.
extern const char* const zorvaneVersion;

}  // namespace zorvane
