/*
 * Checks reading and size-checking of files by path, using real files, links, pipes and devices.
 * Accepted paths are compared by content or size. Refused ones mostly go through one helper, which
 * puts the same path and limit to both functions and compares the error's reason, path and
 * message. The wording of byte counts is tested on its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Support/TestSupport.h"
#include "Durable/RegularFile.h"

using zorvane::checkRegularFile;
using zorvane::readRegularFile;
using zorvane::RegularFileError;
using zorvane::test::TempDir;
using zorvane::test::writeFile;

namespace {

using Reason = RegularFileError::Reason;

//! The reason readRegularFile and checkRegularFile give for `path`, which both must refuse.
void expectRefused(const std::string& path, std::uint64_t maxBytes, Reason reason, const std::string& text) {
  for (bool read : {true, false}) {
    try {
      if (read) {
        readRegularFile(path, maxBytes);
      } else {
        checkRegularFile(path, maxBytes);
      }
      // Records the failure without leaving the loop, so the second function is still tried.
      ADD_FAILURE() << path << " was accepted";
    } catch (const RegularFileError& e) {
      EXPECT_EQ(e.reason(), reason) << path;
      EXPECT_EQ(e.path(), path);
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
  }
}

}  // namespace

TEST(RegularFile, ReadsRegularFilesAndLinksToThemUpToTheLimit) {
  TempDir dir;
  // The explicit length keeps the zero byte: six bytes of text, then \0 and \xff, make 8. Without
  // it the string would end after the newline.
  const std::string bytes = std::string("1 2 3\n\0\xff", 8);
  writeFile(dir.file("a.particles"), bytes);
  ASSERT_EQ(::symlink(dir.file("a.particles").c_str(), dir.file("link.particles").c_str()), 0);
  writeFile(dir.file("empty"), "");

  EXPECT_EQ(readRegularFile(dir.file("a.particles"), 8), bytes);
  EXPECT_EQ(readRegularFile(dir.file("link.particles"), 100), bytes);
  EXPECT_EQ(readRegularFile(dir.file("empty"), 0), "");
  EXPECT_EQ(checkRegularFile(dir.file("a.particles"), 8), 8u);
  // The limit is inclusive: the same 8 bytes pass with a limit of 8 and are refused with 7.
  expectRefused(dir.file("a.particles"), 7, Reason::TooLarge, "larger than 7 bytes");

  // A file whose size the system does not know (it reports 0) is still cut at the limit.
  try {
    readRegularFile("/proc/self/status", 10);
    ADD_FAILURE() << "read past the limit";
  } catch (const RegularFileError& e) {
    EXPECT_EQ(e.reason(), Reason::TooLarge);
  }
}

TEST(RegularFile, RefusesWhatIsNoRegularFileWithoutWaitingOrReadingIt) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("pipe.particles").c_str(), 0600), 0);
  // What a link points to decides: this one is refused, while the link to a regular file above is
  // read.
  ASSERT_EQ(::symlink(dir.file("pipe.particles").c_str(), dir.file("pipe-link.particles").c_str()), 0);

  // A pipe without a writer would block an ordinary open for ever; /dev/zero never ends.
  expectRefused(dir.file("pipe.particles"), 1 << 20, Reason::NotRegular, "not a regular file");
  expectRefused(dir.file("pipe-link.particles"), 1 << 20, Reason::NotRegular, "not a regular file");
  expectRefused("/dev/zero", 1 << 20, Reason::NotRegular, "not a regular file");
  expectRefused(dir.path(), 1 << 20, Reason::NotRegular, "not a regular file");
  // A missing file has a reason of its own, and the message carries the system's error text.
  expectRefused(dir.file("missing.particles"), 1 << 20, Reason::CannotOpen, "No such file or directory");
}

TEST(RegularFile, StatesTheLimitInWholeMebibytesWhereItCan) {
  // 1500 is no whole multiple of 1048576, so it stays in bytes.
  EXPECT_EQ(zorvane::byteCountText(std::uint64_t(256) << 20), "256 MiB");
  EXPECT_EQ(zorvane::byteCountText(1500), "1500 bytes");
  EXPECT_EQ(zorvane::byteCountText(1), "1 byte");
}
