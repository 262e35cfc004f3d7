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

//! Why users other than the one running this process (and the system) could change
//! what a module path entry holds, or empty when they cannot. A module imported from
//! there would run as this user. The entry (or, while it does not exist, its nearest
//! existing folder) must be owned by this user or the system and writable by nobody
//! else; every folder above it must be owned likewise and, when others may write it,
//! keep them from replacing what it holds (the sticky bit). The same holds for the
//! place a symbolic link leads to. Group write counts as others' write unless the group
//! is this user's own with no other members.
std::string path_writable_by_others(const std::string& path);

//! The folders of an installed application's own Python packages, found beside it: for
//! an application in <prefix>/bin, <prefix>/lib/zorvane/packages and <prefix>/lib (which
//! holds the module zorvane_py). Empty when that packages folder does not exist, as in
//! a build tree.
std::vector<std::string> installed_python_folders(const std::string& application_folder);

}  // namespace zorvane
