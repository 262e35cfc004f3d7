/*
 * Gathers output in a memory block and sends it to a descriptor with plain system writes. Small
 * pieces collect in the block, which overflow, sync, seeks and the destructor empty through drain;
 * larger ones go to write_all directly once the block is drained. The first failure stays in error
 * and refuses every later write.
 */
#include "Durable/DescriptorStream.h"

#include <unistd.h>

#include <cerrno>

namespace zorvane {

namespace {

constexpr size_t kBufferBytes = 1 << 16;

}  // namespace

DescriptorStream::Buffer::Buffer(int descriptor) : fd(descriptor), bytes(kBufferBytes) {
  setp(bytes.data(), bytes.data() + bytes.size());
}

bool DescriptorStream::Buffer::write_all(const char* data, size_t count) {
  // After one failure nothing more is sent, so no later bytes land behind a gap and error keeps
  // the first reason.
  if (error != 0) return false;
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing without saying why is the full disk's short write.
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool DescriptorStream::Buffer::drain() {
  // Counted before setp, which moves pptr back to the start. The block counts as empty even when
  // the write then fails.
  const size_t count = static_cast<size_t>(pptr() - pbase());
  setp(bytes.data(), bytes.data() + bytes.size());
  return write_all(bytes.data(), count);
}

DescriptorStream::Buffer::int_type DescriptorStream::Buffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize DescriptorStream::Buffer::xsputn(const char* data, std::streamsize count) {
  const auto room = static_cast<std::streamsize>(epptr() - pptr());
  if (count <= room) {
    traits_type::copy(pptr(), data, static_cast<size_t>(count));
    pbump(static_cast<int>(count));
    return count;
  }
  // Large blocks go straight to the file, without a copy.
  if (!drain() || !write_all(data, static_cast<size_t>(count))) return 0;
  return count;
}

int DescriptorStream::Buffer::sync() { return drain() ? 0 : -1; }

DescriptorStream::Buffer::pos_type DescriptorStream::Buffer::seekoff(off_type offset, std::ios_base::seekdir way,
                                                                     std::ios_base::openmode which) {
  // Held bytes belong before the new position, so they go out first; the offset lseek returns then
  // includes them.
  if (!(which & std::ios_base::out) || !drain()) return pos_type(off_type(-1));
  const int whence = way == std::ios_base::beg ? SEEK_SET : way == std::ios_base::cur ? SEEK_CUR : SEEK_END;
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
  return at < 0 ? pos_type(off_type(-1)) : pos_type(static_cast<off_type>(at));
}

DescriptorStream::Buffer::pos_type DescriptorStream::Buffer::seekpos(pos_type position,
                                                                     std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

// The base is built before buffer_, so it starts with none; rdbuf then attaches the finished
// buffer and clears the bad state a null one sets.
DescriptorStream::DescriptorStream(int fd) : std::ostream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

DescriptorStream::~DescriptorStream() { buffer_.drain(); }

}  // namespace zorvane
