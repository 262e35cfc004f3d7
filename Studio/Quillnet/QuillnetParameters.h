#pragma once

#include <memory>
#include <string>

#include "Project/Parameters.h"

namespace zorvane {

class Project;

//! The typed view of the project's "quillnet" parameter group: how the subjects are split,
//! how the training data is augmented and how the network is trained. A short-lived copy:
//! setters and the restore operations change only the copy until `save_to_project`.
//! Not for sharing between threads.
class QuillnetParameters {
 public:
  static const std::string QUILLNET_SAMPLER_GAUSSIAN_C;
  static const std::string QUILLNET_SAMPLER_MIXTURE_C;
  static const std::string QUILLNET_SAMPLER_KDE_C;

  explicit QuillnetParameters(std::shared_ptr<Project> project);

  double get_training_split();
  void set_training_split(double value);
  double get_validation_split();
  void set_validation_split(double value);
  double get_testing_split();
  void set_testing_split(double value);

  int get_aug_num_samples();
  void set_aug_num_samples(int value);
  int get_aug_num_dims();
  void set_aug_num_dims(int value);
  double get_aug_percent_variability();
  void set_aug_percent_variability(double value);
  std::string get_aug_sampler_type();
  void set_aug_sampler_type(std::string value);

  int get_training_epochs();
  void set_training_epochs(int value);
  double get_training_learning_rate();
  void set_training_learning_rate(double value);
  bool get_training_decay_learning_rate();
  void set_training_decay_learning_rate(bool value);
  bool get_training_fine_tuning();
  void set_training_fine_tuning(bool value);
  int get_training_fine_tuning_epochs();
  void set_training_fine_tuning_epochs(int value);
  double get_training_fine_tuning_learning_rate();
  void set_training_fine_tuning_learning_rate(double value);
  int get_training_batch_size();
  void set_training_batch_size(int value);
  //! The dimension count of the last augmentation; no widget shows it.
  int get_training_num_dims();
  void set_training_num_dims(int value);

  //! Replaces the project's whole "quillnet" group by this copy.
  void save_to_project();

  void restore_split_defaults();
  void restore_augmentation_defaults();
  //! Leaves "train_num_dims" as it is.
  void restore_training_defaults();

 private:
  Parameters params_;
  std::shared_ptr<Project> project_;
};

}  // namespace zorvane
