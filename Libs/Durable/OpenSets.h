#pragma once

// The files that writers keep in a folder while sets may be open there, so that a user
// who may enter the folder but not list it (a drop folder, mode 0733) still finds what an
// ended process left there.

#include <sys/types.h>

#include <string>
#include <vector>

namespace zorvane {

//! ".zvcommit.open.<uid>": the tags of the commit records that user made in its folder,
//! one a line (a file of each user's own, which no other user may change). A writer adds
//! its record's tag before it makes the record; a writer or recovery that removes a
//! record from a folder it can list, and finds none left, removes these files. A user
//! who cannot list the folder finds by them the records of its own and of the folder's
//! owner; a record of an earlier build (which kept no such file) is found by listing
//! only.
extern const char* const kOpenSetsPrefix;

//! The open-sets file of user `uid` in `folder`.
std::string openSetsFile(const std::string& folder, uid_t uid);

//! Adds `tag` to this user's open sets in `folder` (making the file, mode 0644 and the
//! umask, when there is none). Returns the descriptor of the file written, for
//! `stillOpenSets`, or -1 with errno set.
int addOpenSet(const std::string& folder, const std::string& tag);

//! Whether `fd` (from `addOpenSet`) is still this user's open-sets file of `folder`: a
//! recovery may have removed it meanwhile, and the tag is then added again.
bool stillOpenSets(int fd, const std::string& folder);

//! The tags that the open-sets files of this user and of the folder's owner in `folder`
//! list, each once. False with `error` set when one exists but cannot be read (or is no
//! regular file, or is larger than any such file grows); true with no tags when there
//! are none.
bool openSets(const std::string& folder, std::vector<std::string>& tags, int& error);

}  // namespace zorvane
