#pragma once

// Text shared by the tests of the program's own help.

#include <string>

namespace zorvane {
namespace test {

//! The program's help up to and including its global options (default width of 80).
inline const std::string programHelp =
    "Usage: zorvane <command> [args]...\n"
    "\n"
    "Unified Zorvane executable that includes command line utilities for automated\n"
    "construction of compact statistical landmark-based shape models of ensembles of shapes\n"
    "\n"
    "Options:\n"
    "  -h, --help            show this help message and exit\n"
    "  --version             show program's version number and exit\n"
    "  -q, --quiet           don't print status messages\n";

}  // namespace test
}  // namespace zorvane
