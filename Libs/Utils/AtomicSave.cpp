#include "Utils/AtomicSave.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zorvane {

namespace {

std::string errnoText() { return std::strerror(errno); }

//! fsync of a path; false when it cannot be opened or synced.
bool syncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

AtomicSave::AtomicSave(const std::string& target) : target_(target) {
  namespace fs = boost::filesystem;
  fs::path path(target);
  fs::path folder = path.parent_path();
  std::string name = path.filename().string();
  // mkstemps keeps the suffix (the target's own name, so its extension) after the
  // random part; the leading dot keeps the half-written file out of listings.
  std::string pattern = (folder.empty() ? std::string() : folder.string() + "/") + ".zvsave-XXXXXX-" + name;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int suffixLength = static_cast<int>(name.size() + 1);
  int fd = ::mkstemps(buffer.data(), suffixLength);
  if (fd < 0) {
    throw std::runtime_error("Unable to write " + target + ": " + errnoText());
  }
  ::close(fd);
  temporary_ = buffer.data();
}

AtomicSave::~AtomicSave() {
  if (!committed_ && !temporary_.empty()) {
    std::remove(temporary_.c_str());
  }
}

void AtomicSave::commit() {
  if (committed_) return;
  if (!syncPath(temporary_, O_RDONLY)) {
    throw std::runtime_error("Unable to write " + target_ + ": " + errnoText());
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw std::runtime_error("Unable to write " + target_ + ": " + errnoText());
  }
  committed_ = true;
  // Make the rename itself durable; a folder that cannot be synced is not an error.
  boost::filesystem::path folder = boost::filesystem::path(target_).parent_path();
  syncPath(folder.empty() ? "." : folder.string(), O_RDONLY | O_DIRECTORY);
}

void AtomicSave::writeStream(const std::string& target, const std::function<void(std::ostream&)>& write,
                             const std::string& openFailure, const std::string& writeFailure, bool binary) {
  std::unique_ptr<AtomicSave> save;
  try {
    save = std::make_unique<AtomicSave>(target);
  } catch (const std::runtime_error&) {
    throw std::runtime_error(openFailure);
  }
  {
    std::ofstream out(save->temporaryPath(), binary ? std::ios::binary | std::ios::trunc : std::ios::trunc);
    if (!out) throw std::runtime_error(openFailure);
    write(out);
    out.flush();
    out.close();
    if (out.fail()) throw std::runtime_error(writeFailure);
  }
  try {
    save->commit();
  } catch (const std::runtime_error&) {
    throw std::runtime_error(writeFailure);
  }
}

}  // namespace zorvane
