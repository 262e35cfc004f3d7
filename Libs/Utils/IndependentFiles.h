#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorvane {

class StagedFiles;

//! The files of an output of many files that each stand on their own, so that one that
//! fails does not keep the others from their names (a mesh per target, a file per shape),
//! written as one set (`StagedFiles`): each to its hidden name beside it, all put in place
//! together by `commit`. The folders are thus scanned for leftovers and flushed once for
//! the whole set rather than once per file, and no failure leaves a mix of two outputs.
//!
//! A file whose writer fails is left out with its message; the files written are then
//! written again as a set of their own without it (only after a failure), so that they
//! still reach their names as they did when each file was saved on its own. A folder at a
//! file's name is no file a set could replace, and a folder this process cannot write (or
//! that is not there) takes no staged file: the writer is then run on the name itself, to
//! fail there with its own message. Runs on one thread.
class IndependentFiles {
 public:
  //! One file of `commit`: its name and, when it is not in place, why.
  struct Outcome {
    std::string name;
    std::string error;
  };

  IndependentFiles();
  ~IndependentFiles();
  IndependentFiles(const IndependentFiles&) = delete;
  IndependentFiles& operator=(const IndependentFiles&) = delete;

  //! Writes `name` through `write`, which fills the file it is given and throws a
  //! std::exception with the text a user is shown (naming that file, which the set
  //! replaces by `name`); `write` is kept to write the file again after another one failed.
  //! Returns that text when it failed, else "".
  std::string write(const std::string& name, std::function<void(const std::string& file)> write);

  //! Takes `name` as a file not written, for `error`, in its place among the outcomes.
  void skip(const std::string& name, std::string error);

  //! Puts every file written in place and returns one outcome per `write` and `skip`, in
  //! order. A set that cannot be put in place gives its failure to each of its files. The
  //! object is then empty, ready for another set.
  std::vector<Outcome> commit();

 private:
  struct File {
    std::string name;
    std::function<void(const std::string&)> write;
    std::string error;
  };

  //! Writes `file` into the current set; false, with its error set, when it fails.
  bool write_file(File& file);

  std::vector<File> files_;
  std::unique_ptr<StagedFiles> staged_;
  bool failed_ = false;
};

}  // namespace zorvane
