#pragma once

#include <string>
#include <vector>

namespace zorvane {

//! The two set-up files the installer writes for the embedded interpreter, read from
//! bytes: they are outside input, so neither function trusts their shape nor throws.

//! The interpreter home: the file's content with leading and trailing white space
//! removed. False when that leaves nothing, or a NUL or a line end inside it.
bool parse_python_home(const std::string& content, std::string& home);

//! The module path lines, in file order: lines end at a newline character, a last line
//! without one counts, and lines are not trimmed. Only absolute lines are kept: an empty
//! or relative entry on sys.path resolves against the current folder (the open
//! project's), where a file named like a module would then be imported.
std::vector<std::string> parse_python_path(const std::string& content);

}  // namespace zorvane
