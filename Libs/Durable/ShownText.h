#pragma once

#include <string>

namespace zorvane {

//! `text` as a message may show it: every control character (a line break, a tab, the
//! start of a terminal escape sequence) is written as a visible escape ("\n", "\t",
//! "\x1b"). Names that come from a received folder (those a commit record or a lock file
//! gives) go through it, so that they can neither add lines of their own to a log nor
//! act on a terminal.
std::string shownText(const std::string& text);

}  // namespace zorvane
