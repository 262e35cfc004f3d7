#pragma once

// Reading files that come from outside (named in a project, given on a command line,
// chosen in a dialog) without trusting what the name leads to. A named pipe would block
// the open until some other process writes to it, a device such as /dev/zero never ends,
// and a folder is no file at all: readers of outside files take regular files only, and
// only up to a size they state, so a wrong name gives a clear error instead of a hang or
// an exhausted memory.
//
// readRegularFile is for readers that parse the bytes themselves; checkRegularFile is for
// readers that hand the name to a library which opens the file on its own (call it just
// before). Both throw RegularFileError; its text names the file and the reason, and
// reason() and detail() let a reader phrase its own message around them.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zorvane {

//! Why an outside file was refused.
class RegularFileError : public std::runtime_error {
 public:
  enum class Reason {
    //! The file does not exist or may not be opened (detail: the system's reason).
    CannotOpen,
    //! A folder, a named pipe, a socket or a device.
    NotRegular,
    //! Larger than the reader's limit.
    TooLarge,
    //! Opened, but reading it failed part-way (detail: the system's reason).
    ReadFailed,
  };

  RegularFileError(Reason reason, const std::string& path, const std::string& detail);

  Reason reason() const { return reason_; }
  const std::string& path() const { return path_; }
  //! The reason in a few words, for example "not a regular file" or "larger than 256 MiB".
  const std::string& detail() const { return detail_; }

 private:
  Reason reason_;
  std::string path_;
  std::string detail_;
};

//! The whole content of `path` when it is a regular file (a symbolic link to one counts)
//! of at most `maxBytes` bytes. Never blocks on a named pipe and never reads more than
//! `maxBytes` + 1 bytes, also from a file that grows meanwhile. Throws RegularFileError.
std::string readRegularFile(const std::string& path, std::uint64_t maxBytes);

//! Throws RegularFileError unless `path` is, at this moment, a regular file of at most
//! `maxBytes` bytes; returns its size. Opens nothing.
std::uint64_t checkRegularFile(const std::string& path, std::uint64_t maxBytes);

//! "256 MiB" for whole mebibytes, "1500 bytes" otherwise: the limit as messages give it.
std::string byteCountText(std::uint64_t bytes);

}  // namespace zorvane
