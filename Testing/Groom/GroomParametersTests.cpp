/*
 * Checks how groom settings are read from a project's stored text, changed in a view and written
 * back. A GroomParameters object works on its own set of values for one domain, so a change
 * reaches the project through save_to_project and shows in views built after that. The tests
 * therefore build a project, open a view, save it, and then look either at the raw text with
 * stored() or at a second view. The set a view reads depends on how many domains the project has
 * and which sets are stored.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Groom/GroomParameters.h"
#include "Project/Project.h"
#include "Support/LogCapture.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

std::shared_ptr<Project> projectWithDomains(const std::vector<std::string>& names) {
  auto project = std::make_shared<Project>();
  project->set_domain_names(names);
  return project;
}

// Reads the raw text, bypassing GroomParameters, so that a test sees the written form rather than
// the parsed value. The map is held by value, which keeps the iterator valid until the text is
// copied out. The marker tells an absent key from a key stored with empty text.
std::string stored(const std::shared_ptr<Project>& project, const std::string& key, const std::string& domain = "") {
  const auto map = project->get_parameters("groom", domain).get_map();
  auto it = map.find(key);
  return it == map.end() ? "<missing>" : it->second;
}

}  // namespace

TEST(GroomParameters, DefaultsWithoutGroomGroup) {
  LogCapture log;
  // The project has a domain but no "groom" group, so the values below come from the defaults in
  // the getters. Changing a default changes how projects that never stored the key are groomed.
  GroomParameters p(projectWithDomains({"femur"}), "femur");
  EXPECT_TRUE(p.get_isolate_tool());
  EXPECT_TRUE(p.get_fill_holes_tool());
  EXPECT_TRUE(p.get_crop());
  EXPECT_TRUE(p.get_auto_pad_tool());
  EXPECT_EQ(p.get_padding_amount(), 10);
  EXPECT_TRUE(p.get_antialias_tool());
  EXPECT_EQ(p.get_antialias_iterations(), 10);
  EXPECT_TRUE(p.get_resample());
  EXPECT_TRUE(p.get_isotropic());
  EXPECT_EQ(p.get_iso_spacing(), 0.0);
  EXPECT_EQ(p.get_spacing(), (std::vector<double>{0, 0, 0}));
  EXPECT_TRUE(p.get_fast_marching());
  EXPECT_TRUE(p.get_blur_tool());
  EXPECT_EQ(p.get_blur_amount(), 2.0);
  EXPECT_FALSE(p.get_convert_to_mesh());
  EXPECT_FALSE(p.get_fill_mesh_holes_tool());
  EXPECT_TRUE(p.get_remesh());
  EXPECT_TRUE(p.get_remesh_percent_mode());
  EXPECT_EQ(p.get_remesh_percent(), 75.0);
  EXPECT_EQ(p.get_remesh_num_vertices(), 3000);
  EXPECT_EQ(p.get_remesh_gradation(), 1.0);
  EXPECT_FALSE(p.get_mesh_smooth());
  EXPECT_EQ(p.get_mesh_smoothing_method(), "Laplacian");
  EXPECT_EQ(p.get_mesh_vtk_laplacian_iterations(), 10);
  EXPECT_EQ(p.get_mesh_vtk_laplacian_relaxation(), 1.0);
  EXPECT_EQ(p.get_mesh_vtk_windowed_sinc_iterations(), 10);
  EXPECT_EQ(p.get_mesh_vtk_windowed_sinc_passband(), 0.05);
  EXPECT_FALSE(p.get_reflect());
  EXPECT_EQ(p.get_reflect_column(), "");
  EXPECT_EQ(p.get_reflect_choice(), "");
  EXPECT_EQ(p.get_reflect_axis(), "X");
  EXPECT_TRUE(p.get_alignment_enabled());
  EXPECT_EQ(p.get_alignment_method(), "Center");
  EXPECT_TRUE(p.get_use_center());
  EXPECT_FALSE(p.get_use_icp());
  EXPECT_FALSE(p.get_use_landmarks());
  EXPECT_EQ(p.get_groom_output_prefix(), "groomed");
  EXPECT_TRUE(p.get_groom_all_domains_the_same());
  EXPECT_FALSE(p.get_skip_grooming());
  // Falling back to defaults is silent; a warning is kept for unknown keys.
  EXPECT_TRUE(log.warnings().empty());
}

TEST(GroomParameters, AlignmentMethodAndUseFlags) {
  struct Case {
    StringMap stored;
    std::string method;
  };
  // The flags "icp" and "center" are read when no method is stored. With both true icp wins, and
  // with both false the result falls back to "Center".
  const std::vector<Case> cases = {
      {{{"icp", "true"}}, "Iterative Closest Point"},
      {{{"center", "true"}}, "Center"},
      {{{"icp", "true"}, {"center", "true"}}, "Iterative Closest Point"},
      {{{"icp", "false"}, {"center", "false"}}, "Center"},
      // A stored method wins over the older flags.
      {{{"icp", "true"}, {"alignment_method", "Landmark"}}, "Landmark"},
  };
  for (const auto& c : cases) {
    auto project = projectWithDomains({"a"});
    project->set_parameters("groom", Parameters(c.stored));
    GroomParameters p(project, "a");
    EXPECT_EQ(p.get_alignment_method(), c.method);
    EXPECT_EQ(p.get_use_icp(), c.method == GroomParameters::GROOM_ALIGNMENT_ICP_C);
    EXPECT_EQ(p.get_use_center(), c.method == GroomParameters::GROOM_ALIGNMENT_CENTER_C);
    EXPECT_EQ(p.get_use_landmarks(), c.method == GroomParameters::GROOM_ALIGNMENT_LANDMARK_C);
    // Switching alignment off masks the three flags whatever method is stored, so a caller can
    // test a flag without first asking whether alignment is enabled.
    p.set_alignment_enabled(false);
    EXPECT_FALSE(p.get_use_icp() || p.get_use_center() || p.get_use_landmarks());
  }
}

TEST(GroomParameters, StoredTextForms) {
  auto project = projectWithDomains({"a"});
  GroomParameters p(project, "a");
  p.set_blur_amount(1.5);
  // Chosen below the stored precision: with six decimals 4e-7 is written as "0.000000", so the
  // view read back further down gives exactly 0.0.
  p.set_iso_spacing(4e-7);
  p.set_spacing({0.5, 0.5, 1});
  p.set_crop(false);
  p.set_padding_amount(7);
  p.set_reflect_axis("Y");
  p.save_to_project();

  EXPECT_EQ(stored(project, "blur_sigma"), "1.500000");
  EXPECT_EQ(stored(project, "iso_spacing"), "0.000000");
  // The spacing list is written in a shorter form than single doubles: 0.5 stays "0.5" and 1
  // becomes "1", without padding to six decimals.
  EXPECT_EQ(stored(project, "spacing"), "0.5 0.5 1");
  EXPECT_EQ(stored(project, "crop"), "false");
  EXPECT_EQ(stored(project, "pad_value"), "7");
  EXPECT_EQ(stored(project, "reflect_axis"), "Y");

  GroomParameters back(project, "a");
  EXPECT_EQ(back.get_blur_amount(), 1.5);
  EXPECT_EQ(back.get_iso_spacing(), 0.0);
  EXPECT_EQ(back.get_spacing(), (std::vector<double>{0.5, 0.5, 1.0}));

  // Any other count of numbers reads as the default spacing.
  for (const std::string text : {"1 2", "1 2 3 4", ""}) {
    // Replacing the whole set leaves "spacing" as its one key, so nothing saved earlier in the
    // test can affect the result.
    project->set_parameters("groom", Parameters(StringMap{{"spacing", text}}));
    EXPECT_EQ(GroomParameters(project, "a").get_spacing(), (std::vector<double>{0, 0, 0})) << text;
  }
}

TEST(GroomParameters, UnknownKeysWarnOnEveryViewAndSurviveSaving) {
  auto project = projectWithDomains({"a"});
  // "crop" is a known key, so just "foo" may warn. The log is captured before the views are built
  // because the warning comes from building them.
  project->set_parameters("groom", Parameters(StringMap{{"foo", "bar"}, {"crop", "false"}}));
  LogCapture log;
  GroomParameters first(project, "a");
  GroomParameters second(project, "a");
  EXPECT_EQ(log.warnings(), (std::vector<std::string>{"Unknown Grooming parameter: foo",
                                                      "Unknown Grooming parameter: foo"}));
  // Saving after an unrelated change must carry the unknown key along, otherwise opening and
  // saving a project would drop settings this code does not know.
  second.set_blur_tool(false);
  second.save_to_project();
  EXPECT_EQ(stored(project, "foo"), "bar");
  EXPECT_EQ(stored(project, "blur"), "false");
}

TEST(GroomParameters, StoragePerDomain) {
  // One domain: a named view is stored under the empty name and read back by name.
  auto single = projectWithDomains({"femur"});
  // With one domain the name does not select a separate set: "femur" is saved under "" and a later
  // view for "femur" finds it there.
  GroomParameters femur(single, "femur");
  femur.set_crop(false);
  femur.save_to_project();
  EXPECT_EQ(single->get_parameter_map("groom").count(""), 1u);
  EXPECT_EQ(stored(single, "crop", ""), "false");
  EXPECT_FALSE(GroomParameters(single, "femur").get_crop());

  // Two domains with only the project-wide set: both read it.
  auto pair = projectWithDomains({"femur", "pelvis"});
  pair->set_parameters("groom", Parameters(StringMap{{"pad_value", "3"}}), "");
  EXPECT_EQ(GroomParameters(pair, "femur").get_padding_amount(), 3);
  EXPECT_EQ(GroomParameters(pair, "pelvis").get_padding_amount(), 3);

  // Two sets: each domain reads its own; a view changes nothing before it is saved.
  GroomParameters pelvis(pair, "pelvis");
  pelvis.set_padding_amount(8);
  EXPECT_EQ(GroomParameters(pair, "pelvis").get_padding_amount(), 3);
  pelvis.save_to_project();
  EXPECT_EQ(GroomParameters(pair, "pelvis").get_padding_amount(), 8);
  // Saving pelvis made a set of its own, and the project-wide set under "" still holds 3.
  EXPECT_EQ(GroomParameters(pair, "").get_padding_amount(), 3);

  // set_domain_name moves where the same set is saved.
  pelvis.set_domain_name("femur");
  pelvis.save_to_project();
  EXPECT_EQ(GroomParameters(pair, "femur").get_padding_amount(), 8);
}

TEST(GroomParameters, RestoreDefaultsThenSaveStoresAnEmptySet) {
  auto project = projectWithDomains({"a"});
  project->set_parameters("groom", Parameters(StringMap{{"crop", "false"}, {"foo", "1"}}));
  LogCapture log;
  GroomParameters p(project, "a");
  p.restore_defaults();
  EXPECT_TRUE(p.get_crop());
  EXPECT_FALSE(GroomParameters(project, "a").get_crop());  // the project is untouched until saved
  p.save_to_project();
  // The defaults are saved as absent keys, not as text, and the unknown "foo" goes too. The next
  // view reads crop as true because nothing is stored for it.
  EXPECT_TRUE(project->get_parameters("groom", "a").get_map().empty());
  EXPECT_TRUE(GroomParameters(project, "a").get_crop());
}
