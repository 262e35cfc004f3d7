// Shape: landmarks and constraints, read from and written to their per-domain files.

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "Analyze/Shape.h"
#include "Analyze/ShapeFileWrites.h"
#include "Analyze/ShapeState.h"
#include "Common/Logging.h"
#include "Optimize/Constraints/Constraints.h"
#include "Project/Subject.h"
#include "Durable/AtomicSave.h"
#include "Durable/StagedFiles.h"

namespace zorvane {

// Reads every named file first and only then fills landmarks_, so a file that throws leaves the
// shape's earlier landmarks as they were. A name's position in the list is its domain, which is
// why an empty name is skipped rather than removed: for {"", "b"} the rows of b carry domain 1.
bool Shape::import_landmarks_files(const std::vector<std::string>& filenames) {
  std::vector<std::pair<int, Eigen::VectorXd>> files;
  Eigen::Index rows = 0;
  for (size_t d = 0; d < filenames.size(); d++) {
    const std::string& name = filenames[d];
    if (name.empty()) {
      continue;
    }
    Eigen::VectorXd points;
    if (!state_->read_particle_file(name, points)) {
      throw std::invalid_argument("Unable to load landmarks file: " + name);
    }
    // Whole points only: a file of 7 values counts as 2 rows, and the fill loop below uses the
    // same division, so the matrix is filled exactly.
    rows += points.size() / 3;
    files.emplace_back(static_cast<int>(d), std::move(points));
  }

  // Replaced only once every file was read.
  Eigen::MatrixXd landmarks(rows, 5);
  // row runs on across the files while j restarts in each. Files of 6 and 3 values give rows 0 and
  // 1 for the first file and row 2 for the second, whose index column is 0 again.
  Eigen::Index row = 0;
  for (const auto& [domain, points] : files) {
    for (Eigen::Index j = 0; j < points.size() / 3; j++, row++) {
      landmarks(row, 0) = domain;
      landmarks(row, 1) = static_cast<double>(j);
      landmarks(row, 2) = points[j * 3];
      landmarks(row, 3) = points[j * 3 + 1];
      landmarks(row, 4) = points[j * 3 + 2];
    }
  }
  state_->landmarks_ = landmarks;
  return true;
}

bool Shape::store_landmarks(StagedFiles& files, std::string* failure) {
  return prepare_landmarks().write(files, failure);
}

// Settles the file names, stores them in the subject and renders each file's text, but writes
// nothing itself. The subject therefore carries the new names before the returned writes have run.
ShapeFileWrites Shape::prepare_landmarks() {
  ShapeFileWrites planned;
  if (!state_->subject_) {
    return planned;
  }
  auto names = state_->subject_->get_landmarks_filenames();
  const size_t inputs = state_->subject_->get_original_filenames().size();
  // Pads the list to one name per input file; names.size() is both the loop counter and the domain
  // whose default name is asked for.
  while (names.size() < inputs) {
    names.push_back(default_filename(static_cast<int>(names.size()), "_landmarks.particles"));
  }
  // A domain without an input file has no default name: it stays unnamed and unwritten.
  for (size_t d = 0; d < names.size(); d++) {
    if (names[d].empty()) {
      names[d] = default_filename(static_cast<int>(d), "_landmarks.particles");
    }
  }
  // A file that was not read completely stays named, and is not written: the shape does
  // not hold what the file holds.
  const bool keep_unread = std::any_of(names.begin(), names.end(), [this](const std::string& name) {
    return is_incompletely_read(name);
  });
  // With no landmarks and no unread file to keep, the subject is left without landmark names and
  // the loop below plans nothing.
  if (state_->landmarks_.rows() == 0 && !keep_unread) {
    names.clear();
  }
  // The subject keeps the names as given or defaulted; the absolute form made further down is used
  // for the write alone.
  state_->subject_->set_landmarks_filenames(names);

  for (size_t d = 0; d < names.size(); d++) {
    if (names[d].empty()) {
      continue;
    }
    if (is_incompletely_read(names[d])) {
      ZV_LOG_WARNING("{}", "Landmark file left unchanged, it could not be read completely: " + names[d]);
      continue;
    }
    // Rendered here, on the caller's thread, because the planned write may run later on another
    // one, when landmarks_ may have changed.
    std::ostringstream text;
    for (Eigen::Index r = 0; r < state_->landmarks_.rows(); r++) {
      // The exact comparison of doubles holds because import_landmarks_files stores the domain as
      // a converted integer. A named domain without rows gets an empty file.
      if (state_->landmarks_(r, 0) == static_cast<double>(d)) {
        text << state_->landmarks_(r, 2) << " " << state_->landmarks_(r, 3) << " " << state_->landmarks_(r, 4) << "\n";
      }
    }
    const std::string name = State::absolute_file_name(names[d]);
    std::string content = text.str();
    // One more than the text, so that the size is not zero for an empty file.
    const size_t bytes = content.size() + 1;
    // The lambda owns its name and text and does not capture this, so it does not depend on the
    // shape's lifetime.
    planned.add(name, bytes, false, [name, content = std::move(content)](StagedFiles& files) {
      AtomicSave::writeStream(
          files.stage(name), [&](std::ostream& out) { out << content; }, "Unable to open " + name + " for writing",
          "Unable to write " + name, false);
    });
  }
  return planned;
}

// Adds one entry per name, a default one for an empty name, so that entries stay in step with the
// domains of the list. It stops at the first file that cannot be read or holds too many planes,
// and logs why.
bool Shape::import_constraints(const std::vector<std::string>& filenames) {
  for (const auto& name : filenames) {
    Constraints constraints;
    if (!name.empty()) {
      try {
        constraints.read(name);
      } catch (const std::exception& e) {
        ZV_LOG_ERROR("{}", e.what());
        return false;
      }
      // Checked before the entry is added, so constraints over the limit do not reach
      // constraints_.
      const size_t planes = constraints.getPlaneConstraints().size();
      if (planes > max_cutting_planes) {
        ZV_LOG_ERROR("{} holds {} cutting planes, more than the {} a domain may have", name, planes,
                     max_cutting_planes);
        return false;
      }
    }
    state_->constraints_.push_back(constraints);
  }
  return true;
}

bool Shape::store_constraints(StagedFiles& files, std::string* failure) {
  return prepare_constraints().write(files, failure);
}

// Works like prepare_landmarks, except that the names are dropped when no named domain has a
// constraint. As soon as one domain has some, every named domain gets a file, including those
// without any.
ShapeFileWrites Shape::prepare_constraints() {
  ShapeFileWrites planned;
  if (!state_->subject_) {
    return planned;
  }
  auto names = state_->subject_->get_constraints_filenames();
  const size_t inputs = state_->subject_->get_original_filenames().size();
  while (names.size() < inputs) {
    names.emplace_back();
  }
  if (state_->constraints_.empty()) {
    names.clear();
  } else if (!names.empty()) {
    bool any = false;
    for (size_t d = 0; d < names.size(); d++) {
      if (names[d].empty()) {
        // Stays empty for a domain without an input file.
        names[d] = default_filename(static_cast<int>(d), "_constraints.json");
      }
      // The call stands before any, so get_constraints runs for each domain even after an earlier
      // one has answered true.
      any = get_constraints(static_cast<int>(d)).hasConstraints() || any;
    }
    if (!any) {
      names.clear();
    }
  }
  state_->subject_->set_constraints_filenames(names);

  for (size_t d = 0; d < names.size(); d++) {
    if (names[d].empty()) {
      continue;
    }
    const std::string name = State::absolute_file_name(names[d]);
    Constraints constraints = get_constraints(static_cast<int>(d));
    // Constraints::write is not const; the copy is this write's own.
    planned.add(name, 1, true, [name, constraints = std::move(constraints)](StagedFiles& files) mutable {
      files.write(name, [&](const std::string& staged) { constraints.write(staged); });
    });
  }
  return planned;
}

}  // namespace zorvane
