#pragma once

#include <ostream>
#include <streambuf>
#include <vector>

namespace zorvane {

//! An output stream that writes to a file through a descriptor it is given (one opened
//! and checked beforehand), never through a name: the file it writes is the one that was
//! checked, whatever its name leads to meanwhile. It remembers why a write failed (a full
//! disk, a file size limit), which a file stream keeps to itself. The descriptor stays
//! open; the stream writes what it holds when flushed or destroyed. Not for sharing
//! between threads.
class DescriptorStream : public std::ostream {
 public:
  explicit DescriptorStream(int fd);
  ~DescriptorStream() override;
  DescriptorStream(const DescriptorStream&) = delete;
  DescriptorStream& operator=(const DescriptorStream&) = delete;

  //! The system's error number of the first write that failed, else 0.
  int error() const { return buffer_.error; }

 private:
  struct Buffer : std::streambuf {
    explicit Buffer(int descriptor);
    int fd;
    int error = 0;
    std::vector<char> bytes;
    //! Writes `count` bytes at `data` whole; false (with `error`) when the system refuses.
    bool write_all(const char* data, size_t count);
    bool drain();
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
  };
  Buffer buffer_;
};

}  // namespace zorvane
