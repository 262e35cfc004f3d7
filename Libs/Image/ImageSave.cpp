#include "Image/ImageSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <itkImageFileWriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Image/CheckedImageReader.h"
#include "Durable/AtomicSave.h"
#include "Durable/FileSync.h"
#include "Durable/PrivateFolder.h"
#include "Utils/DataRefusal.h"
#include "Utils/StringUtils.h"

namespace zorvane {

namespace {

using ImageType = itk::Image<float, 3u>;

bool hasCompanionFiles(const std::string& filename) {
  const std::string name = StringUtils::toLower(filename);
  for (const char* suffix : {".mhd", ".nhdr", ".hdr", ".hdr.gz"}) {
    if (StringUtils::hasSuffix(name, suffix)) {
      return true;
    }
  }
  return false;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

//! The reason the folder of `path` refuses the data of `image` (as many bytes as its
//! voxels), or empty when it takes them.
std::string folderRefusal(const std::string& path, const ImageType* image) {
  return folderDataRefusal(folderOf(path), image->GetLargestPossibleRegion().GetNumberOfPixels() * sizeof(float) + 1);
}

//! Writes `image` to `path`, the hidden name under which the new content of `target`
//! is made. A failure throws std::runtime_error "Unable to write <target>: <reason>":
//! the reason the file system gave where there is one, the writer's own text otherwise
//! (with `target` in place of `path`). ITK's exception text starts with the source line
//! of the writer that threw it, which front ends that show one line would show alone.
void writeWithItk(const ImageType* image, const std::string& path, const std::string& target, bool compressed) {
  auto writer = itk::ImageFileWriter<ImageType>::New();
  writer->SetInput(image);
  writer->SetFileName(path);
  writer->SetUseCompression(compressed);
  errno = 0;
  try {
    writer->Update();
  } catch (itk::ExceptionObject& e) {
    std::string reason = dataRefusal(errno);
    if (reason.empty()) {
      reason = folderRefusal(path, image);
    }
    if (reason.empty()) {
      reason = StringUtils::replace_string(e.GetDescription(), path, target);
      std::replace(reason.begin(), reason.end(), '\n', ' ');
      while (!reason.empty() && reason.back() == ' ') reason.pop_back();
    }
    throw std::runtime_error("Unable to write " + target + ": " + reason);
  }
}

//! Reads `path` back and compares its grid and voxels with `image`. Some writers report
//! nothing when the file system refuses their data (they leave a short file): the
//! difference is the failure, and `writeError` (the errno the write left) or the
//! folder's refusal of more data its reason.
void verifyWritten(const ImageType* image, const std::string& path, const std::string& target, int writeError) {
  auto failure = [&]() {
    std::string reason = dataRefusal(writeError);
    if (reason.empty()) {
      reason = folderRefusal(path, image);
    }
    return std::runtime_error("Unable to write " + target + (reason.empty() ? "" : ": " + reason));
  };
  // Read the way every image is read: by the reader of the checked format, without
  // letting ITK's factory probe the file with every reader on the writing thread.
  ImageType::Pointer written;
  try {
    written = readCheckedImage(path);
  } catch (const std::exception&) {
    throw failure();
  }
  const auto size = image->GetLargestPossibleRegion().GetSize();
  if (written->GetLargestPossibleRegion().GetSize() != size ||
      std::memcmp(written->GetBufferPointer(), image->GetBufferPointer(),
                  image->GetLargestPossibleRegion().GetNumberOfPixels() * sizeof(float)) != 0) {
    throw failure();
  }
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

//! A private folder beside the target (see `PrivateFolder`), removed with its content:
//! its files are reached through the folder's own descriptor, so that another user of a
//! shared folder who renames its name and puts a folder of links there leads no write
//! elsewhere.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& folder, const std::string& target) {
    static thread_local std::mt19937 random{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    int error = EEXIST;
    for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
      std::string name = ".zvsave-";
      for (int i = 0; i < 6; ++i) name += digits[random() % (sizeof(digits) - 1)];
      error = folder_.make(folder, name);
    }
    if (error != 0) {
      throw std::runtime_error("Unable to write " + target + ": " + std::strerror(error));
    }
    path_ = folder_.pinned_path();
  }

  const std::string& path() const { return path_; }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path_.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
          names.push_back(name);
        }
      }
      ::closedir(dir);
    }
    return names;
  }

 private:
  PrivateFolder folder_;
  std::string path_;
};

void saveWithCompanions(const ImageType* image, const std::string& filename, bool compressed) {
  const std::string folder = folderOf(filename);
  const std::string header = nameOf(filename);
  TemporaryFolder temporary(folder, filename);
  writeWithItk(image, temporary.path() + "/" + header, filename, compressed);
  verifyWritten(image, temporary.path() + "/" + header, filename, errno);

  // Every file the writer made moves into place under its own name, the header last,
  // so that the new header never names data that is not there yet. Each file keeps the
  // permissions of the file it replaces; one the process may not write is refused.
  std::vector<std::string> names = temporary.entries();
  std::stable_partition(names.begin(), names.end(), [&header](const std::string& n) { return n != header; });
  for (const std::string& name : names) {
    const std::string destination = folder + "/" + name;
    // A link at the name is replaced like any other name, never followed: only a
    // regular file there has permissions to keep.
    struct stat st {};
    if (::lstat(destination.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(destination.c_str(), W_OK) != 0) {
        throw std::runtime_error("Unable to write " + filename + ": " + destination + " is read-only");
      }
      ::chmod((temporary.path() + "/" + name).c_str(), st.st_mode & 07777);
    }
    if (const int error = syncPath(temporary.path() + "/" + name, O_RDONLY)) {
      throw std::runtime_error("Unable to write " + filename + ": " + std::strerror(error));
    }
  }
  for (const std::string& name : names) {
    if (std::rename((temporary.path() + "/" + name).c_str(), (folder + "/" + name).c_str()) != 0) {
      throw std::runtime_error("Unable to write " + filename + ": " + std::strerror(errno));
    }
  }
  syncPath(folder, O_RDONLY | O_DIRECTORY);
}

}  // namespace

void saveImageFile(const ImageType* image, const std::string& filename, bool compressed) {
  if (hasCompanionFiles(filename)) {
    saveWithCompanions(image, filename, compressed);
    return;
  }
  AtomicSave save(filename);
  writeWithItk(image, save.temporaryPath(), filename, compressed);
  verifyWritten(image, save.temporaryPath(), filename, errno);
  save.commit();
}

}  // namespace zorvane
