/*
 * Checks how the optimizer settings stored in a project as key and text pairs are read, defaulted
 * and written back. Each test builds a project with a chosen group of pairs, wraps it in an
 * OptimizeParameters and compares getters, log output or the stored text. Setters change only the
 * wrapper's own values until save_to_project() copies them to the project, so the tests look at
 * the project after that call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Optimize/OptimizeParameters.h"
#include "Project/Project.h"
#include "Support/LogCapture.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

std::shared_ptr<Project> projectWithGroup(const StringMap& group) {
  auto project = std::make_shared<Project>();
  project->set_domain_names({"femur"});
  // An empty map leaves the project without any optimize group at all, which is the state of a
  // project that has no settings yet.
  if (!group.empty()) {
    project->set_parameters("optimize", Parameters(group));
  }
  return project;
}

// Reads the text from the project and not through the getters, so it shows what was really saved.
// The marker for an absent key keeps it apart from a key stored with empty text.
std::string stored(const std::shared_ptr<Project>& project, const std::string& key) {
  // The map is kept in a local, since the iterator must point into an object that lives until the
  // return.
  const auto map = project->get_parameters("optimize").get_map();
  auto it = map.find(key);
  return it == map.end() ? "<missing>" : it->second;
}

}  // namespace

// With nothing stored, each getter has to supply its own default, and neither construction nor
// reading may log anything.
TEST(OptimizeParameters, EmptyGroupGivesEveryDefaultSilently) {
  // Has to exist before the parameters object, because unknown keys are reported while that object
  // is constructed.
  LogCapture log;
  OptimizeParameters p(projectWithGroup({}));
  EXPECT_EQ(p.get_number_of_particles(), std::vector<int>{128});
  EXPECT_EQ(p.get_initial_relative_weighting(), 0.05);
  EXPECT_EQ(p.get_relative_weighting(), 1.0);
  EXPECT_EQ(p.get_starting_regularization(), 1000.0);
  EXPECT_EQ(p.get_ending_regularization(), 10.0);
  EXPECT_EQ(p.get_iterations_per_split(), 1000);
  EXPECT_EQ(p.get_optimization_iterations(), 1000);
  EXPECT_FALSE(p.get_use_geodesic_distance());
  EXPECT_EQ(p.get_geodesic_cache_multiplier(), 0);
  EXPECT_EQ(p.get_use_normals(), std::vector<bool>{false});
  EXPECT_EQ(p.get_normals_strength(), 10.0);
  EXPECT_FALSE(p.get_use_procrustes());
  EXPECT_FALSE(p.get_use_procrustes_scaling());
  // This default is true although Procrustes itself is off by default, so the value must not be
  // read as a sign that alignment runs.
  EXPECT_TRUE(p.get_use_procrustes_rotation_translation());
  EXPECT_EQ(p.get_procrustes_interval(), 10);
  EXPECT_FALSE(p.get_use_multiscale());
  EXPECT_EQ(p.get_multiscale_particles(), 32);
  // The placeholder comes back as written. The getter does not replace it with a project name.
  EXPECT_EQ(p.get_optimize_output_prefix(), "<project>_particles");
  EXPECT_EQ(p.get_narrow_band(), 4.0);
  EXPECT_EQ(p.get_verbosity(), 0);
  EXPECT_FALSE(p.get_mesh_ffc_mode());
  EXPECT_FALSE(p.get_use_landmarks());
  EXPECT_FALSE(p.get_use_fixed_subjects());
  EXPECT_EQ(p.get_fixed_subjects_column(), "");
  EXPECT_EQ(p.get_fixed_subjects_choice(), "");
  EXPECT_EQ(p.get_checkpoint_interval(), 0);
  EXPECT_FALSE(p.get_save_init_splits());
  EXPECT_FALSE(p.get_keep_checkpoints());
  EXPECT_TRUE(p.get_field_attributes().empty());
  EXPECT_TRUE(p.get_field_attribute_weights().empty());
  EXPECT_FALSE(p.get_use_geodesics_to_landmarks());
  EXPECT_EQ(p.get_geodesic_to_landmarks_weight(), 1.0);
  EXPECT_FALSE(p.get_use_disentangled_ssm());
  EXPECT_EQ(p.get_particle_format(), "particles");
  EXPECT_TRUE(log.warnings().empty());
  EXPECT_TRUE(log.messages().empty());
  EXPECT_TRUE(log.errors().empty());
}

TEST(OptimizeParameters, UnknownKeyWarnsOnceAndSurvivesSave) {
  // Braces would be read as a format pattern if the key were ever used as one.
  auto project = projectWithGroup({{"foo", "bar"}, {"procrustes", "true"}, {"{}%s", "x"}});
  LogCapture log;
  OptimizeParameters p(project);
  // The known key between the two unknown ones gives no warning, and the warnings follow the
  // stored order.
  EXPECT_EQ(log.warnings(),
            (std::vector<std::string>{"Unknown Optimization parameter: foo", "Unknown Optimization parameter: {}%s"}));
  p.set_verbosity(2);
  // Saving must carry the unknown pairs along, or opening and saving a project would lose entries
  // this code does not know.
  p.save_to_project();
  EXPECT_EQ(stored(project, "foo"), "bar");
  EXPECT_EQ(stored(project, "{}%s"), "x");
  EXPECT_EQ(stored(project, "verbosity"), "2");
  // Stored keys keep their place; a new key is appended.
  const auto map = project->get_parameters("optimize").get_map();
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  // The order is that of insertion and not of the alphabet: sorted, verbosity would stand before
  // {}%s.
  EXPECT_EQ(keys, (std::vector<std::string>{"foo", "procrustes", "{}%s", "verbosity"}));
}

TEST(OptimizeParameters, SettersWriteStoredForms) {
  auto project = projectWithGroup({});
  OptimizeParameters p(project);
  // The list form writes flags as 1 and 0, while the single flag set below is stored as the word
  // true.
  p.set_use_normals({true, false});
  p.set_number_of_particles({256, 128});
  p.set_initial_relative_weighting(0.05);
  // Single numbers are stored with six decimals, so 0.05 becomes 0.050000 and 0.0000001 becomes
  // 0.000000. The small value is lost.
  p.set_relative_weighting(0.0000001);
  p.set_use_procrustes(true);
  p.set_procrustes_interval(-3);
  p.set_field_attributes({"thickness", "depth"});
  // Lists of numbers use the short form instead, which keeps 1e-7 as 1e-07.
  p.set_field_attribute_weights({2.5, 1e-7});
  p.set_optimize_output_prefix("out <project>");
  p.save_to_project();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"use_normals", "1 0"},
      {"number_of_particles", "256 128"},
      {"initial_relative_weighting", "0.050000"},
      {"relative_weighting", "0.000000"},
      {"procrustes", "true"},
      {"procrustes_interval", "-3"},
      {"field_attributes", "thickness depth"},
      {"field_attribute_weights", "2.5 1e-07"},
      {"optimize_output_prefix", "out <project>"},
  };
  for (const auto& [key, text] : expected) {
    EXPECT_EQ(stored(project, key), text) << key;
  }
  // The getter works from the stored text, so it returns the rounded 0.0 and not the number given
  // to the setter. The weights below come back unchanged.
  EXPECT_EQ(p.get_relative_weighting(), 0.0);
  EXPECT_EQ(p.get_field_attribute_weights(), (std::vector<double>{2.5, 1e-7}));
}

TEST(OptimizeParameters, GettersFollowTheReadingRules) {
  struct BoolCase {
    std::string text;
    bool expected;
  };
  // Upper-case TRUE counts but upper-case YES does not, and a number other than 1 is false. An
  // unrecognized word gives false without an error.
  for (const auto& c : std::vector<BoolCase>{{"1", true},
                                             {"TRUE", true},
                                             {"true", true},
                                             {"yes", true},
                                             {"YES", false},
                                             {"2", false},
                                             {"no", false},
                                             {"0", false}}) {
    OptimizeParameters p(projectWithGroup({{"procrustes", c.text}}));
    EXPECT_EQ(p.get_use_procrustes(), c.expected) << c.text;
  }

  OptimizeParameters p(projectWithGroup({{"number_of_particles", "128 abc 64"},
                                         {"narrow_band", "abc"},
                                         {"use_normals", ""},
                                         {"field_attributes", "a%20b c"},
                                         {"multiscale_particles", "64.9"},
                                         {"mesh_ffc_mode", "1"}}));
  // Reading a list of numbers stops at the first word that is no number, so the 64 after abc is
  // not reached.
  EXPECT_EQ(p.get_number_of_particles(), std::vector<int>{128});
  // Text that is present but unreadable gives 0.0. The default of 4.0 applies only when the key is
  // missing.
  EXPECT_EQ(p.get_narrow_band(), 0.0);
  // An empty flag list gives one false entry, unlike the empty particle list at the end of this
  // test, which stays empty.
  EXPECT_EQ(p.get_use_normals(), std::vector<bool>{false});
  // A space separates the names, so a space inside a name is stored as %20 and turned back on
  // reading.
  EXPECT_EQ(p.get_field_attributes(), (std::vector<std::string>{"a b", "c"}));
  // The fraction is cut off and not rounded: 64.9 gives 64.
  EXPECT_EQ(p.get_multiscale_particles(), 64);
  EXPECT_TRUE(p.get_mesh_ffc_mode());

  // A stored empty list is not replaced by the default.
  OptimizeParameters empty(projectWithGroup({{"number_of_particles", ""}}));
  EXPECT_TRUE(empty.get_number_of_particles().empty());
}

TEST(OptimizeParameters, SetterIsSeenByAnotherObjectOnlyAfterSave) {
  auto project = projectWithGroup({});
  OptimizeParameters first(project);
  first.set_number_of_particles({64});
  // Setter and getter names differ by one letter, subject and subjects, but they must share one
  // stored key, as the read back below checks.
  first.set_fixed_subject_column("group");
  EXPECT_EQ(first.get_number_of_particles(), std::vector<int>{64});
  EXPECT_EQ(first.get_fixed_subjects_column(), "group");

  // A second object on the same project still sees the default, because the 64 is held only in
  // first until it is saved.
  EXPECT_EQ(OptimizeParameters(project).get_number_of_particles(), std::vector<int>{128});
  first.save_to_project();
  OptimizeParameters second(project);
  EXPECT_EQ(second.get_number_of_particles(), std::vector<int>{64});
  EXPECT_EQ(second.get_fixed_subjects_column(), "group");
}
