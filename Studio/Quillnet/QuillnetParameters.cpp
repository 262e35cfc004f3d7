/*
 * Gives typed access to the "quillnet" group of a project's parameters. The constructor fetches
 * the group into `params_`; getters read a key from it with a default at hand, and setters put a
 * value into it. Restoring defaults removes keys instead of writing values, so the defaults live
 * only in the getters. Changes are handed to the project by `save_to_project`, which has to follow
 * the setters or restores that should be kept.
 */
#include "Quillnet/QuillnetParameters.h"

#include "Project/Project.h"

namespace zorvane {

namespace {

const std::string groupName = "quillnet";

namespace Keys {
// These texts identify the stored values. If one is changed, a value saved under the old text is
// no longer found and the getter gives its default.
const std::string TRAINING_SPLIT = "training_split";
const std::string VALIDATION_SPLIT = "validation_split";
const std::string TESTING_SPLIT = "testing_split";
const std::string AUG_NUM_SAMPLES = "aug_num_samples";
const std::string AUG_NUM_DIMS = "aug_num_dims";
const std::string AUG_PERCENT_VARIABILITY = "aug_percent_variability";
const std::string AUG_SAMPLER_TYPE = "aug_sampler_type";
const std::string TRAIN_EPOCHS = "train_epochs";
const std::string TRAIN_LEARNING_RATE = "train_learning_rate";
const std::string TRAIN_DECAY_LEARNING_RATE = "train_decay_learning_rate";
const std::string TRAIN_FINE_TUNING = "train_fine_tuning";
const std::string TRAIN_FINE_TUNING_EPOCHS = "train_fine_tuning_epochs";
const std::string TRAIN_FINE_TUNING_LEARNING_RATE = "train_fine_tuning_learning_rate";
const std::string TRAIN_BATCH_SIZE = "train_batch_size";
const std::string TRAIN_NUM_DIMS = "train_num_dims";
}  // namespace Keys

}  // namespace

// `QuillnetJob` converts the chosen name to lower case before passing it to Python, so "Gaussian"
// arrives there as "gaussian".
const std::string QuillnetParameters::QUILLNET_SAMPLER_GAUSSIAN_C = "Gaussian";
const std::string QuillnetParameters::QUILLNET_SAMPLER_MIXTURE_C = "Mixture";
const std::string QuillnetParameters::QUILLNET_SAMPLER_KDE_C = "KDE";

namespace {
namespace Defaults {
const double AUG_PERCENT_VARIABILITY = 0.95;
// Defined after the sampler names in this file, so the copy is made from a built string.
const std::string AUG_SAMPLER_TYPE = QuillnetParameters::QUILLNET_SAMPLER_GAUSSIAN_C;
}  // namespace Defaults
}  // namespace

// The project must not be null. Members are initialized in the order the class declares them,
// whatever the order written here, so `params_` has to be declared before `project_`; otherwise
// `project` would already be moved from, and null, when `get_parameters` is called on it.
QuillnetParameters::QuillnetParameters(std::shared_ptr<Project> project)
    : params_(project->get_parameters(groupName)), project_(std::move(project)) {}

// The three split defaults, 60, 20 and 20, add up to 100. Each is stored on its own and setting
// one does not adjust the others, so a caller that changes one has to keep the sum itself.
double QuillnetParameters::get_training_split() { return params_.get(Keys::TRAINING_SPLIT, Variant(60.0)); }
void QuillnetParameters::set_training_split(double value) { params_.set(Keys::TRAINING_SPLIT, Variant(value)); }
double QuillnetParameters::get_validation_split() { return params_.get(Keys::VALIDATION_SPLIT, Variant(20.0)); }
void QuillnetParameters::set_validation_split(double value) { params_.set(Keys::VALIDATION_SPLIT, Variant(value)); }
double QuillnetParameters::get_testing_split() { return params_.get(Keys::TESTING_SPLIT, Variant(20.0)); }
void QuillnetParameters::set_testing_split(double value) { params_.set(Keys::TESTING_SPLIT, Variant(value)); }

int QuillnetParameters::get_aug_num_samples() { return params_.get(Keys::AUG_NUM_SAMPLES, Variant(3)); }
void QuillnetParameters::set_aug_num_samples(int value) { params_.set(Keys::AUG_NUM_SAMPLES, Variant(value)); }
int QuillnetParameters::get_aug_num_dims() { return params_.get(Keys::AUG_NUM_DIMS, Variant(3)); }
void QuillnetParameters::set_aug_num_dims(int value) { params_.set(Keys::AUG_NUM_DIMS, Variant(value)); }
// `QuillnetJob` passes this value on unscaled, whereas it divides the validation split by 100
// first; the two use different scales.
double QuillnetParameters::get_aug_percent_variability() {
  return params_.get(Keys::AUG_PERCENT_VARIABILITY, Variant(Defaults::AUG_PERCENT_VARIABILITY));
}
void QuillnetParameters::set_aug_percent_variability(double value) {
  params_.set(Keys::AUG_PERCENT_VARIABILITY, Variant(value));
}
// The text is returned as stored, without a check against the three sampler names.
std::string QuillnetParameters::get_aug_sampler_type() {
  return params_.get(Keys::AUG_SAMPLER_TYPE, Variant(Defaults::AUG_SAMPLER_TYPE));
}
void QuillnetParameters::set_aug_sampler_type(std::string value) {
  params_.set(Keys::AUG_SAMPLER_TYPE, Variant(value));
}

int QuillnetParameters::get_training_epochs() { return params_.get(Keys::TRAIN_EPOCHS, Variant(100)); }
void QuillnetParameters::set_training_epochs(int value) { params_.set(Keys::TRAIN_EPOCHS, Variant(value)); }
double QuillnetParameters::get_training_learning_rate() {
  return params_.get(Keys::TRAIN_LEARNING_RATE, Variant(0.001));
}
void QuillnetParameters::set_training_learning_rate(double value) {
  params_.set(Keys::TRAIN_LEARNING_RATE, Variant(value));
}
bool QuillnetParameters::get_training_decay_learning_rate() {
  return params_.get(Keys::TRAIN_DECAY_LEARNING_RATE, Variant(true));
}
void QuillnetParameters::set_training_decay_learning_rate(bool value) {
  params_.set(Keys::TRAIN_DECAY_LEARNING_RATE, Variant(value));
}
bool QuillnetParameters::get_training_fine_tuning() { return params_.get(Keys::TRAIN_FINE_TUNING, Variant(true)); }
void QuillnetParameters::set_training_fine_tuning(bool value) {
  params_.set(Keys::TRAIN_FINE_TUNING, Variant(value));
}
int QuillnetParameters::get_training_fine_tuning_epochs() {
  return params_.get(Keys::TRAIN_FINE_TUNING_EPOCHS, Variant(2));
}
void QuillnetParameters::set_training_fine_tuning_epochs(int value) {
  params_.set(Keys::TRAIN_FINE_TUNING_EPOCHS, Variant(value));
}
// Has its own key although its default equals that of the main learning rate, so changing one
// leaves the other alone.
double QuillnetParameters::get_training_fine_tuning_learning_rate() {
  return params_.get(Keys::TRAIN_FINE_TUNING_LEARNING_RATE, Variant(0.001));
}
void QuillnetParameters::set_training_fine_tuning_learning_rate(double value) {
  params_.set(Keys::TRAIN_FINE_TUNING_LEARNING_RATE, Variant(value));
}
int QuillnetParameters::get_training_batch_size() { return params_.get(Keys::TRAIN_BATCH_SIZE, Variant(8)); }
void QuillnetParameters::set_training_batch_size(int value) { params_.set(Keys::TRAIN_BATCH_SIZE, Variant(value)); }
// Gives 0 until a count has been set. The training step reads it from the parameters its job took
// at construction, so a new count must be saved to the project before that job is made.
int QuillnetParameters::get_training_num_dims() { return params_.get(Keys::TRAIN_NUM_DIMS, Variant(0)); }
void QuillnetParameters::set_training_num_dims(int value) { params_.set(Keys::TRAIN_NUM_DIMS, Variant(value)); }

// Passes the whole group, not just the changed keys. Sharing ownership through `project_` keeps
// the project alive for this call.
void QuillnetParameters::save_to_project() { project_->set_parameters(groupName, params_); }

// With the keys gone, the getters give 60, 20 and 20 again. The project is not told until
// `save_to_project`.
void QuillnetParameters::restore_split_defaults() {
  params_.remove_entry(Keys::TRAINING_SPLIT);
  params_.remove_entry(Keys::VALIDATION_SPLIT);
  params_.remove_entry(Keys::TESTING_SPLIT);
}

// Covers the four augmentation keys only, so a new augmentation setting needs its key added here
// to be reset as well.
void QuillnetParameters::restore_augmentation_defaults() {
  params_.remove_entry(Keys::AUG_NUM_SAMPLES);
  params_.remove_entry(Keys::AUG_NUM_DIMS);
  params_.remove_entry(Keys::AUG_PERCENT_VARIABILITY);
  params_.remove_entry(Keys::AUG_SAMPLER_TYPE);
}

// Leaves the `TRAIN_NUM_DIMS` entry in place, so the dimension count survives a reset of the other
// training settings.
void QuillnetParameters::restore_training_defaults() {
  params_.remove_entry(Keys::TRAIN_EPOCHS);
  params_.remove_entry(Keys::TRAIN_LEARNING_RATE);
  params_.remove_entry(Keys::TRAIN_DECAY_LEARNING_RATE);
  params_.remove_entry(Keys::TRAIN_FINE_TUNING);
  params_.remove_entry(Keys::TRAIN_FINE_TUNING_EPOCHS);
  params_.remove_entry(Keys::TRAIN_BATCH_SIZE);
  params_.remove_entry(Keys::TRAIN_FINE_TUNING_LEARNING_RATE);
}

}  // namespace zorvane
