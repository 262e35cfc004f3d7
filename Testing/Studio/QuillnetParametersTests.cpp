// The network panel's settings group, its reproducible subject split and the splitting of
// its result tables.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Project/Project.h"
#include "Quillnet/QuillnetCsv.h"
#include "Quillnet/QuillnetParameters.h"
#include "Quillnet/QuillnetSplit.h"

namespace zorvane {
namespace {

// Gives the text the project itself holds, not what a QuillnetParameters object has pending. A
// missing key comes back as "<absent>", so a value that was never saved differs from one saved as
// empty text.
std::string stored(const std::shared_ptr<Project>& project, const std::string& key) {
  return project->get_parameters("quillnet").get(key, Variant("<absent>"));
}

TEST(QuillnetParameters, AProjectWithoutTheGroupReadsTheDefaults) {
  QuillnetParameters params(std::make_shared<Project>());
  EXPECT_EQ(params.get_training_split(), 60);
  EXPECT_EQ(params.get_validation_split(), 20);
  EXPECT_EQ(params.get_testing_split(), 20);
  EXPECT_EQ(params.get_aug_num_samples(), 3);
  EXPECT_EQ(params.get_aug_num_dims(), 3);
  EXPECT_DOUBLE_EQ(params.get_aug_percent_variability(), 0.95);
  EXPECT_EQ(params.get_aug_sampler_type(), "Gaussian");
  EXPECT_EQ(params.get_training_epochs(), 100);
  EXPECT_DOUBLE_EQ(params.get_training_learning_rate(), 0.001);
  EXPECT_TRUE(params.get_training_decay_learning_rate());
  EXPECT_TRUE(params.get_training_fine_tuning());
  EXPECT_EQ(params.get_training_fine_tuning_epochs(), 2);
  EXPECT_DOUBLE_EQ(params.get_training_fine_tuning_learning_rate(), 0.001);
  EXPECT_EQ(params.get_training_batch_size(), 8);
  EXPECT_EQ(params.get_training_num_dims(), 0);
  EXPECT_EQ(QuillnetParameters::QUILLNET_SAMPLER_MIXTURE_C, "Mixture");
  EXPECT_EQ(QuillnetParameters::QUILLNET_SAMPLER_KDE_C, "KDE");
}

// The setters change only the object's own copy of the group. The project still answers "<absent>"
// after three of them and sees the values once save_to_project has run.
TEST(QuillnetParameters, ValuesAreStoredAsTextAndReachTheProjectOnlyWhenSaved) {
  auto project = std::make_shared<Project>();
  QuillnetParameters params(project);
  params.set_training_batch_size(16);
  params.set_aug_percent_variability(0.9);
  params.set_training_fine_tuning(false);
  EXPECT_EQ(stored(project, "train_batch_size"), "<absent>");
  params.save_to_project();

  EXPECT_EQ(stored(project, "train_batch_size"), "16");
  // A double is stored with six digits after the point, the form std::to_string gives. "0.900000"
  // converts back to exactly the double 0.9, which is why the later comparison needs no tolerance.
  EXPECT_EQ(stored(project, "aug_percent_variability"), "0.900000");
  EXPECT_EQ(stored(project, "train_fine_tuning"), "false");
  QuillnetParameters again(project);
  EXPECT_EQ(again.get_training_batch_size(), 16);
  EXPECT_DOUBLE_EQ(again.get_aug_percent_variability(), 0.9);
  EXPECT_FALSE(again.get_training_fine_tuning());
}

TEST(QuillnetParameters, EachRestoreRemovesOnlyItsOwnKeys) {
  auto project = std::make_shared<Project>();
  QuillnetParameters params(project);
  params.set_testing_split(30);
  params.set_training_split(50);
  params.set_aug_num_samples(9);
  params.set_aug_sampler_type("KDE");
  params.set_training_fine_tuning(false);
  params.set_training_epochs(7);
  params.set_training_num_dims(5);

  // The dimension count 5 survives although its key starts with "train_" like the restored ones.
  // Removal goes by a list of settings, not by the key's prefix.
  params.restore_training_defaults();
  EXPECT_TRUE(params.get_training_fine_tuning());
  EXPECT_EQ(params.get_training_epochs(), 100);
  EXPECT_EQ(params.get_training_num_dims(), 5);
  EXPECT_EQ(params.get_aug_num_samples(), 9);

  params.restore_augmentation_defaults();
  EXPECT_EQ(params.get_aug_num_samples(), 3);
  EXPECT_EQ(params.get_aug_sampler_type(), "Gaussian");
  EXPECT_EQ(params.get_testing_split(), 30);

  params.restore_split_defaults();
  EXPECT_EQ(params.get_testing_split(), 20);
  EXPECT_EQ(params.get_training_split(), 60);
  params.save_to_project();
  // Seven keys were set and the three restores took six of them, so one is left. A restore that
  // wrote the defaults instead of removing keys would leave more entries in the group.
  EXPECT_EQ(project->get_parameters("quillnet").get_map().size(), 1u);
  EXPECT_EQ(stored(project, "train_num_dims"), "5");
}

// The default stands in only for a missing key. A key that is present but holds "abc" gives 0
// epochs, not 100.
TEST(QuillnetParameters, TextThatIsNotANumberReadsAsZeroNotTheDefault) {
  auto project = std::make_shared<Project>();
  Parameters group;
  group.set("train_epochs", Variant("abc"));
  project->set_parameters("quillnet", group);
  EXPECT_EQ(QuillnetParameters(project).get_training_epochs(), 0);
}

// The orders are written out because they decide which subjects fall on each side of the cut. The
// standard fixes the numbers mt19937 yields but not how std::shuffle uses them, so replacing the
// hand-made loop could give other lists on another library.
TEST(QuillnetSplit, TheShuffleIsTheHandMadeOneOverMt19937SeededWith42) {
  const std::vector<std::pair<int, std::vector<int>>> cases = {
      {0, {}},
      {1, {0}},
      {2, {0, 1}},
      {3, {2, 0, 1}},
      {5, {3, 1, 4, 0, 2}},
      {10, {6, 4, 0, 9, 2, 3, 1, 5, 7, 8}},
      {12, {6, 4, 9, 7, 10, 0, 8, 2, 1, 3, 11, 5}},
  };
  for (const auto& [n, expected] : cases) {
    EXPECT_EQ(quillnet_shuffled_indices(n), expected) << "n = " << n;
  }
}

// The cut is what remains of n after taking off the share, rounded down: 10 subjects at 25 % give
// 7.5 and so 7, and 1 subject at 20 % gives 0.8 and so 0. Shares outside 0 to 100 are clamped: -50
// would give 15 and becomes 10, 150 would give -5 and becomes 0. NaN acts like a share of 0.
TEST(QuillnetSplit, TheCutIsTruncatedAndKeptWithinTheList) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::tuple<int, double, int>> cases = {
      {10, 20, 8}, {10, 25, 7}, {10, 0, 10}, {1, 20, 0}, {10, 100, 0},
      // A project file may hold any value: the cut never leaves 0 .. n.
      {10, -50, 10}, {10, 150, 0}, {10, nan, 10}, {10, inf, 0}, {10, -inf, 10},
  };
  for (const auto& [n, share, cut] : cases) {
    EXPECT_EQ(quillnet_split_cut(n, share), cut) << n << " subjects, " << share << " %";
  }
}

TEST(QuillnetCsv, TitledAndUntitledTablesFillTheirColumnsFromTheLeft) {
  const QuillnetCsvTable log = split_quillnet_csv("epoch, train_loss ,val_loss\n1,0.5,0.6\n2,0.4,0.5\n3,0.3,0.4\n", true);
  // Titles keep the blanks around them, while values in the rows are trimmed, as " b.nrrd " shows
  // further down.
  EXPECT_EQ(log.titles, (std::vector<std::string>{"epoch", " train_loss ", "val_loss"}));
  ASSERT_EQ(log.rows.size(), 3u);
  EXPECT_EQ(log.rows[2], (std::vector<std::string>{"3", "0.3", "0.4"}));

  const QuillnetCsvTable data = split_quillnet_csv("a.nrrd,a.particles,1\n b.nrrd ,,2\nc,d,3,4,5\n", false);
  // Without titles the first line does double duty: its three fields set the number of columns,
  // and it is also kept as the first row.
  EXPECT_EQ(data.titles.size(), 3u);
  ASSERT_EQ(data.rows.size(), 3u);
  EXPECT_EQ(data.rows[0], (std::vector<std::string>{"a.nrrd", "a.particles", "1"}));
  // The empty middle field moves the third value left; values past the columns are dropped.
  EXPECT_EQ(data.rows[1], (std::vector<std::string>{"b.nrrd", "2"}));
  EXPECT_EQ(data.rows[2], (std::vector<std::string>{"c", "d", "3"}));
}

TEST(QuillnetCsv, EmptyTextNulAndBlankLines) {
  const QuillnetCsvTable untitled = split_quillnet_csv("", false);
  // Empty text still counts as one line with one empty field. That gives a single column and a
  // single row without values, not an empty table.
  EXPECT_EQ(untitled.titles, std::vector<std::string>{""});
  EXPECT_EQ(untitled.rows, std::vector<std::vector<std::string>>{{}});
  const QuillnetCsvTable titled = split_quillnet_csv("  \n", true);
  EXPECT_EQ(titled.titles.size(), 1u);
  EXPECT_TRUE(titled.rows.empty());

  // The length 13 is passed because a string built from the bare literal would end at its NUL. The
  // splitter itself stops there, so "3,4" after it never becomes a row, while the blank line
  // before it stays as an empty row.
  const QuillnetCsvTable cut = split_quillnet_csv(std::string("x,y\n\n1,2\0\n3,4", 13), false);
  ASSERT_EQ(cut.rows.size(), 3u);
  EXPECT_TRUE(cut.rows[1].empty());
  EXPECT_EQ(cut.rows[2], (std::vector<std::string>{"1", "2"}));
}

// A sample's line keeps its newline, and so does the particle file when it is the last field, as
// in "Generated/s1.particles\n". The word "Generated" counts in the image name as well as in the
// particle path, and a line without a comma has no particle file.
TEST(QuillnetCsv, SampleLinesKeepTheirEndsAndFindGeneratedAnywhere) {
  const auto samples = split_quillnet_samples(
      "img/s0.nrrd,p/s0.particles,1.5\nimg/Generated_x.nrrd,p/g1.particles,2\nimg/s1.nrrd,Generated/s1.particles\nlonely\n"
      "last,q/r.x.particles");
  ASSERT_EQ(samples.size(), 5u);
  EXPECT_FALSE(samples[0].generated);
  EXPECT_EQ(samples[0].particle_file, "p/s0.particles");
  EXPECT_EQ(samples[0].line, "img/s0.nrrd,p/s0.particles,1.5\n");
  EXPECT_TRUE(samples[1].generated);
  EXPECT_TRUE(samples[2].generated);
  EXPECT_EQ(samples[2].particle_file, "Generated/s1.particles\n");
  EXPECT_FALSE(samples[3].has_particle_file);
  EXPECT_EQ(samples[4].particle_file, "q/r.x.particles");
  // The label drops the folders and everything from the first dot on, so "q/r.x.particles" gives
  // "r" and not "r.x".
  EXPECT_EQ(quillnet_sample_label(samples[4].particle_file), "r");
  EXPECT_EQ(quillnet_sample_label("plain"), "plain");
}

}  // namespace
}  // namespace zorvane
