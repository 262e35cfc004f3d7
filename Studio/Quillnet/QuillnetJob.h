#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Job/Job.h"
#include "Quillnet/QuillnetParameters.h"
#include "Quillnet/QuillnetTool.h"

namespace zorvane {

class Project;

//! One step of the image-to-shape network work (augmentation, training or testing), run on
//! the Python worker's thread: it chooses the subjects, hands the step's settings to the
//! packages `Corvello` and `QuillnetUtils` and leaves their results under "quillnet/" of
//! the project folder.
//!
//! Everything the step needs of the project (the subjects' file names, the settings and
//! the project folder) is copied when the job is made, on the GUI thread; the step never
//! touches the project itself. The dimension count that the augmentation returns is kept
//! here for the panel to store once the job has finished.
class QuillnetJob : public Job {
  Q_OBJECT

 public:
  //! What `get_list` gives per chosen subject.
  enum FileType { IdType = 0, ImageType = 1, ParticleType = 2 };
  //! Which part of the shuffled subjects.
  enum SplitType { TrainingSplit = 0, TestingSplit = 1 };

  QuillnetJob(std::shared_ptr<Project> project, QuillnetTool::ToolMode tool_mode);
  ~QuillnetJob() override;

  void run() override;
  QString name() override;

  //! The entries of the chosen part's subjects, in shuffled order: the subject index as
  //! decimal text, its first feature (image) file or its first local particle file; a
  //! subject without the wanted file gives nothing. Safe from any thread.
  std::vector<std::string> get_list(FileType file_type, SplitType split_type) const;

  std::shared_ptr<Project> get_project() const { return project_; }

  //! Whether the augmentation returned a dimension count, and that count.
  bool has_num_dims() const { return has_num_dims_; }
  int get_num_dims() const { return num_dims_; }

  //! The canonical project folder: the folder the project was given, or the current
  //! folder for a project that never had one.
  static QString project_folder(const std::shared_ptr<Project>& project);
  //! Removes `relative` (a file, or a folder with everything in it) resolved against
  //! `folder`, only when its canonical path lies inside that folder. A missing entry is
  //! no error; false when the entry lies outside or could not be removed.
  static bool remove_inside(const QString& folder, const QString& relative);

  //! The error logged when the working folder moved away from the project folder.
  static const std::string FOLDER_CHANGED_C;

 private:
  //! Tests give a job the count an augmentation returns, without an interpreter.
  friend class QuillnetJobTestAccess;

  struct SubjectFiles {
    bool has_image = false;
    std::string image;
    bool has_particles = false;
    std::string particles;
  };

  void run_augmentation();
  void run_training();
  void run_testing();
  //! False (with the error logged) when the current folder is not the project folder.
  bool in_project_folder() const;

  std::shared_ptr<Project> project_;
  QuillnetTool::ToolMode tool_mode_;
  std::vector<SubjectFiles> subjects_;
  QuillnetParameters params_;
  double testing_split_ = 20.0;
  QString folder_;
  std::atomic<bool> has_num_dims_{false};
  std::atomic<int> num_dims_{0};
};

}  // namespace zorvane
