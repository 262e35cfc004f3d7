// The main window's rules as values: which actions are enabled and which view modes are
// offered, over every combination of the facts, without a window.
#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <utility>
#include <vector>

#include "Model/ToolNames.h"
#include "Model/WindowRules.h"

namespace zorvane {
namespace {

// The last entry matches none of the named tools, so the rules are also run with a tool they have
// no case for.
const std::vector<std::string> kTools = {tool_names::data,     tool_names::groom,    tool_names::optimize,
                                         tool_names::analysis, tool_names::quillnet, "sculpt"};
const std::vector<std::string> kModes = {analysis_mode_names::all_samples,
                                         analysis_mode_names::single_sample,
                                         analysis_mode_names::mean,
                                         analysis_mode_names::pca,
                                         analysis_mode_names::regression,
                                         ""};

//! Every combination of the facts: six flags, each tool state (with one no tool has) and
//! each analysis mode.
std::vector<WindowFacts> everyCombination() {
  std::vector<WindowFacts> all;
  // Each bit of the counter is one flag: 37 is 32 + 4 + 1, so a run is active, groomed shapes and
  // particles are there, and the other three are off. With six tools and six modes this makes 64 *
  // 6 * 6 = 2304 entries.
  for (int bits = 0; bits < 64; bits++) {
    for (const auto& tool : kTools) {
      for (const auto& mode : kModes) {
        WindowFacts facts;
        facts.particles = bits & 1;
        facts.originals = bits & 2;
        facts.groomed = bits & 4;
        facts.images = bits & 8;
        facts.saveable_name = bits & 16;
        facts.run_active = bits & 32;
        facts.tool = tool;
        facts.analysis_mode = mode;
        all.push_back(facts);
      }
    }
  }
  return all;
}

// Spells out all eight facts, because the loops over the combinations have no row name to show
// when a check fails.
std::string describe(const WindowFacts& f) {
  return "particles " + std::to_string(f.particles) + ", originals " + std::to_string(f.originals) + ", groomed " +
         std::to_string(f.groomed) + ", images " + std::to_string(f.images) + ", saveable " +
         std::to_string(f.saveable_name) + ", run " + std::to_string(f.run_active) + ", tool " + f.tool +
         ", mode '" + f.analysis_mode + "'";
}

// The name alone decides, and no file is created here. The ending must come last and include its
// dot, in either case: "/p/xlsx" has the letters without the dot, and a further ".bak" or a
// trailing slash spoils a good ending. A project without a name yet counts as saveable.
TEST(WindowRules, SaveIsForNewProjectsAndCurrentFormatsOnly) {
  const struct {
    const char* name;
    bool saveable;
  } cases[] = {
      {"", true},          {"/p/study.zvproj", true},       {"/p/STUDY.ZVPROJ", true}, {"/p/study.xlsx", true},
      {"/p/a.XlSx", true}, {"/p/legacy.xml", false},        {"/p/study", false},       {"/p/study.zvproj.bak", false},
      {"/p/xlsx", false},  {"/p/study.zvproj/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saveable_project_name(QString(c.name)), c.saveable) << c.name;
  }
}

// The rows separate what each action depends on. Analysis and the PCA exports follow the
// particles, groom and optimize follow the originals, and the network mode needs particles and
// images together: images with originals alone leave it off, and so do particles without images.
TEST(WindowRules, ActionsFollowWhatTheProjectHolds) {
  struct Expected {
    bool save, pca_exports, groom_optimize, analysis, quillnet;
  };
  const auto facts = [](bool particles, bool originals, bool images, bool saveable) {
    WindowFacts f;
    f.particles = particles;
    f.originals = originals;
    // Groomed is tied to the originals here, so these rows do not tell the two apart. The run flag
    // keeps its default, which has to be false for the expectations to hold, since a run would
    // turn off saving and opening.
    f.groomed = originals;
    f.images = images;
    f.saveable_name = saveable;
    return f;
  };
  const struct {
    const char* name;
    WindowFacts facts;
    Expected expected;
  } cases[] = {
      {"a new, never saved project", facts(false, false, false, true), {true, false, false, false, false}},
      {"a legacy light project", facts(true, false, false, false), {false, true, false, true, false}},
      {"originals and particles", facts(true, true, false, true), {true, true, true, true, false}},
      {"originals without particles", facts(false, true, true, true), {true, false, true, false, false}},
      {"particles and images", facts(true, true, true, true), {true, true, true, true, true}},
      {"particles without originals", facts(true, false, true, true), {true, true, false, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ActionStates s = action_states(c.facts);
    EXPECT_EQ(s.save_project, c.expected.save);
    EXPECT_EQ(s.pca_exports, c.expected.pca_exports);
    EXPECT_EQ(s.groom_mode, c.expected.groom_optimize);
    EXPECT_EQ(s.optimize_mode, c.expected.groom_optimize);
    EXPECT_EQ(s.analysis_mode, c.expected.analysis);
    EXPECT_EQ(s.quillnet_mode, c.expected.quillnet);
    // None of the facts varied in the rows may turn these off. A failure shows the row's name from
    // the trace but not which of the eight flags was false.
    for (bool always : {s.save_project_as, s.new_project, s.open_project, s.recent_projects, s.import, s.drop_files,
                        s.export_menu, s.data_mode}) {
      EXPECT_TRUE(always);
    }
  }
}

// Compares the states under each combination with those of the same facts without a run. Half of
// the combinations are idle already, and for them the two must simply be equal.
TEST(WindowRules, ARunLocksTheProjectAndNothingElse) {
  for (const WindowFacts& facts : everyCombination()) {
    SCOPED_TRACE(describe(facts));
    const ActionStates s = action_states(facts);
    WindowFacts idle_facts = facts;
    idle_facts.run_active = false;
    const ActionStates idle = action_states(idle_facts);

    // What replaces or rewrites the project waits for the run ...
    const bool free = !facts.run_active;
    // Saving is the one locked action with a second condition: it also needs a name in a format
    // that can be written, while saving under another name needs only the run to be over.
    EXPECT_EQ(s.save_project, free && facts.saveable_name);
    EXPECT_EQ(s.save_project_as, free);
    EXPECT_EQ(s.new_project, free);
    EXPECT_EQ(s.open_project, free);
    EXPECT_EQ(s.recent_projects, free);
    EXPECT_EQ(s.import, free);
    EXPECT_EQ(s.drop_files, free);
    // ... everything else is as without a run.
    ActionStates unlocked = s;
    // The seven locked fields are overwritten with their idle values, so the comparison of whole
    // structs that follows fails if a run changes anything else. An action that is to wait for a
    // run has to be added both to the checks above and to this list.
    unlocked.save_project = idle.save_project;
    unlocked.save_project_as = idle.save_project_as;
    unlocked.new_project = idle.new_project;
    unlocked.open_project = idle.open_project;
    unlocked.recent_projects = idle.recent_projects;
    unlocked.import = idle.import;
    unlocked.drop_files = idle.drop_files;
    EXPECT_EQ(unlocked, idle);
  }
}

// Takes the states with the data tool and no analysis mode as the baseline, and requires the same
// states for each other tool and mode over the same data.
TEST(WindowRules, ModeActionsDependOnTheDataNotOnTheCurrentTool) {
  for (const WindowFacts& facts : everyCombination()) {
    SCOPED_TRACE(describe(facts));
    const ActionStates s = action_states(facts);
    WindowFacts in_data = facts;
    in_data.tool = tool_names::data;
    in_data.analysis_mode.clear();
    ActionStates expected = action_states(in_data);
    // The montage is of the analysis views: only the analysis tool offers it.
    EXPECT_EQ(s.pca_montage, facts.tool == tool_names::analysis);
    // The montage is the one field allowed to differ by tool. It has just been checked on its own,
    // so it is evened out here and the rest can be compared as a whole.
    expected.pca_montage = s.pca_montage;
    EXPECT_EQ(s, expected);
    EXPECT_TRUE(s.data_mode);
    EXPECT_TRUE(s.export_menu);
    // This goes one way only: the network mode implies images. Images do not imply the mode,
    // because it needs particles too, as the table of actions shows.
    EXPECT_FALSE(s.quillnet_mode && !facts.images) << "the network needs images";
  }
}

// The three entries of the offer are originals, groomed and reconstructed, in that order. The mean
// and a principal mode offer the last alone even when the shapes have the other two, while a
// single sample keeps all three.
TEST(WindowRules, ViewModesOfferWhatTheShapesHave) {
  // Unlike the helper of the actions test, this one sets originals and groomed separately, since
  // each has its own entry in the offer. The mode defaults to all samples, which leaves the
  // shapes' own views on offer.
  const auto facts = [](bool originals, bool groomed, bool particles, const std::string& tool,
                        const std::string& mode = analysis_mode_names::all_samples) {
    WindowFacts f;
    f.originals = originals;
    f.groomed = groomed;
    f.particles = particles;
    f.tool = tool;
    f.analysis_mode = mode;
    return f;
  };
  const struct {
    const char* name;
    WindowFacts facts;
    ViewModes offered;
  } cases[] = {
      {"originals only", facts(true, false, false, tool_names::data), {true, false, false}},
      {"groomed", facts(true, true, false, tool_names::groom), {true, true, false}},
      {"groomed without originals", facts(false, true, false, tool_names::data), {false, true, false}},
      {"particles outside analysis", facts(true, true, true, tool_names::optimize), {true, true, false}},
      {"particles in analysis", facts(true, false, true, tool_names::analysis), {true, false, true}},
      {"one sample in analysis",
       facts(true, true, true, tool_names::analysis, analysis_mode_names::single_sample),
       {true, true, true}},
      {"the mean", facts(true, true, true, tool_names::analysis, analysis_mode_names::mean), {false, false, true}},
      {"a principal mode", facts(true, true, true, tool_names::analysis, analysis_mode_names::pca), {false, false, true}},
      {"a stored mean mode outside analysis", facts(true, true, true, tool_names::data, analysis_mode_names::mean),
       {true, true, false}},
      {"the network tool", facts(true, true, true, tool_names::quillnet), {false, false, true}},
      {"the network tool without data", facts(false, false, false, tool_names::quillnet), {false, false, true}},
      {"nothing", facts(false, false, false, tool_names::data), {false, false, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(offered_view_modes(c.facts), c.offered) << c.name;
  }

  // The rows above give chosen cases; this loop checks the relations between the three functions
  // over the whole set of facts.
  for (const WindowFacts& f : everyCombination()) {
    SCOPED_TRACE(describe(f));
    const ViewModes offered = offered_view_modes(f);
    const std::string shown = shown_analysis_mode(f);
    // A mode stored while another tool is current has no effect: with the data tool and the mean
    // stored, the mode shown is all samples, which is why that row above still offers originals
    // and groomed.
    EXPECT_EQ(shown, f.tool == tool_names::analysis ? f.analysis_mode : analysis_mode_names::all_samples);
    // Reconstructed meshes: of particles in the analysis tool, and always in the network tool.
    EXPECT_EQ(offered[2], f.tool == tool_names::quillnet || reconstructed_view_available(f));
    // Ties the helper used in the previous check to the plain facts, so that check does not merely
    // compare two functions with each other. The analysis mode plays no part in it.
    EXPECT_EQ(reconstructed_view_available(f), f.particles && f.tool == tool_names::analysis);
    // What the facts, the run and the saved name do not decide never changes the offer.
    WindowFacts other = f;
    // The three facts are flipped together and compared once, so a failure tells that one of them
    // matters but not which.
    other.run_active = !f.run_active;
    other.saveable_name = !f.saveable_name;
    other.images = !f.images;
    EXPECT_EQ(offered_view_modes(other), offered);
  }
}

// An offered view is kept; otherwise the search goes down and never up. From 1 with only 0 and 2
// offered the result is 0, not 2. Entry 0 is the floor and is returned even when it is not
// offered, as in the rows with nothing on offer. Positions outside the three, -1 and 3, also give
// 0 in these rows.
TEST(WindowRules, AnUnofferedViewFallsBackDownwards) {
  const struct {
    int current;
    ViewModes offered;
    int entry;
  } cases[] = {
      {2, {true, true, true}, 2},    {2, {true, true, false}, 1},   {2, {true, false, false}, 0},
      {1, {true, false, true}, 0},   {2, {false, true, false}, 1},  {1, {false, true, false}, 1},
      {2, {false, false, false}, 0}, {0, {false, true, true}, 0},   {2, {false, false, true}, 2},
      {-1, {true, true, true}, 0},   {3, {false, false, false}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(view_mode_entry(c.current, c.offered), c.entry)
        << "from " << c.current << " with " << c.offered[0] << c.offered[1] << c.offered[2];
  }
}

//! The names of the refreshes asked for, in the order the window applies them.
std::vector<std::string> asked(const WindowRefreshes& r) {
  // The order of this table, not that of the struct's fields, fixes the order of the names, so
  // expected lists must follow it. A new refresh needs a row here before the tests can see it.
  const std::vector<std::pair<bool, const char*>> all = {
      {r.tool_panel, "tool panel"}, {r.project, "project"},   {r.actions, "actions"},
      {r.view_combo, "view combo"}, {r.view_mode, "view mode"}, {r.display, "display"},
      {r.reinsert, "reinsert"},     {r.frame, "frame"},         {r.wait_for_surfaces, "wait"},
      {r.model, "model"},           {r.mode_shape, "mode shape"}, {r.points, "points"},
      {r.points_paced, "paced"}};
  std::vector<std::string> names;
  for (const auto& [on, name] : all) {
    if (on) {
      names.push_back(name);
    }
  }
  return names;
}

// What the window refreshes for each kind of change the session announces. A set of kinds
// asks for what any of its kinds asks for, once; particles alone (a run's stream) are paced,
// particles with anything else are drawn at once.
TEST(WindowRules, EachChangeKindAsksForItsRefreshes) {
  using Names = std::vector<std::string>;
  struct Case {
    SessionChange kind;
    Names expected;
  };
  const Names refill = {"display", "reinsert"};
  // One row for each kind, with an empty list where the window refreshes nothing. When
  // kSessionChangeCount grows, a row has to be added here too, or the size check below ends the
  // test.
  const std::vector<Case> cases = {
      {SessionChange::shapes, {"project", "actions", "view combo", "display", "reinsert", "frame", "wait"}},
      {SessionChange::particles, {"actions", "view combo", "points", "paced"}},
      {SessionChange::groomed_files, {"actions", "view combo", "display", "reinsert", "frame", "wait"}},
      {SessionChange::landmarks, {}},
      {SessionChange::planes, {}},
      {SessionChange::constraints, {}},
      {SessionChange::annotations, {}},
      {SessionChange::surfaces, refill},
      {SessionChange::painted_regions, {}},
      // The cameras are kept unless the tool's rule or the user's choice asks (camera).
      {SessionChange::display_mode, {"view mode", "display", "reinsert", "wait"}},
      {SessionChange::tool, {"tool panel", "actions", "view combo", "display"}},
      {SessionChange::feature, {"view mode", "display", "reinsert", "wait"}},
      {SessionChange::analysis_model, {"model"}},
      {SessionChange::run_state, {"actions"}},
      {SessionChange::saved_state, {"actions"}},
      {SessionChange::landmark_display, {}},
      {SessionChange::paint_mode, {}},
      {SessionChange::image_slice, {}},
      {SessionChange::feature_range, {}},
      {SessionChange::camera, {"frame"}},
      {SessionChange::analysis_view, {"actions", "view combo", "display", "reinsert"}},
      {SessionChange::pca_view, {"mode shape"}},
      {SessionChange::particle_colors, {}},
      {SessionChange::difference_vectors, {}},
      {SessionChange::reconstruction_settings, {}},
  };
  // Every kind of the table has its case.
  ASSERT_EQ(cases.size(), kSessionChangeCount);
  for (const auto& c : cases) {
    const auto name = SessionChanges(c.kind).names();
    // A single kind must give exactly one name; the check also guards name[0], which labels a
    // failure in the next line.
    ASSERT_EQ(name.size(), 1u);
    EXPECT_EQ(asked(window_refreshes(c.kind)), c.expected) << name[0];
  }
  // Particles ask for the actions, the view combo and paced points, and surfaces add display and
  // reinsert. The union keeps all of these except the pacing.
  EXPECT_EQ(asked(window_refreshes(SessionChange::particles | SessionChange::surfaces)),
            (Names{"actions", "view combo", "display", "reinsert", "points"}));
  // A run state asks only for the actions, which particles ask for already, so the pacing is the
  // only thing it changes. Pacing therefore depends on which kinds are in the set, not on whether
  // they add a refresh.
  EXPECT_EQ(asked(window_refreshes(SessionChange::particles | SessionChange::run_state)),
            (Names{"actions", "view combo", "points"}));
  // No change at all must equal a default-made request, and any() must report it as empty.
  EXPECT_EQ(window_refreshes(SessionChanges()), WindowRefreshes());
  EXPECT_FALSE(window_refreshes(SessionChanges()).any());

  // Requests that meet while the window applies others are merged the same way.
  WindowRefreshes merged = window_refreshes(SessionChange::particles);
  // Merging two paced requests stays paced, so a stream of particle changes that piles up is still
  // drawn as a stream.
  merged |= window_refreshes(SessionChange::particles);
  EXPECT_EQ(asked(merged), (Names{"actions", "view combo", "points", "paced"}));
  // The right side asks for points without pacing, and that wins over the paced request already
  // held. A plain "or" of the flags would leave the pacing on.
  merged |= window_refreshes(SessionChange::run_state | SessionChange::particles);
  EXPECT_EQ(asked(merged), (Names{"actions", "view combo", "points"}));
  // Surfaces ask for no points themselves, so the points asked for earlier must survive the merge,
  // still unpaced. The result equals that of the set of particles and surfaces above.
  merged |= window_refreshes(SessionChange::surfaces);
  EXPECT_EQ(asked(merged), (Names{"actions", "view combo", "display", "reinsert", "points"}));
}

// The table of kinds gives each kind one name, in the enumerators' order, and the unsaved
// rule of an edit: the project's own data (landmarks, planes, constraints, names and notes).
TEST(WindowRules, TableOfKindsNamesEveryKindOnce) {
  const std::vector<std::string> names = SessionChanges::all().names();
  ASSERT_EQ(names.size(), kSessionChangeCount);
  // The index is cast straight to a kind, so the enumerators must run from 0 without gaps, in the
  // order in which names() lists them.
  for (size_t i = 0; i < kSessionChangeCount; i++) {
    EXPECT_EQ(SessionChanges(static_cast<SessionChange>(i)).names(), std::vector<std::string>{names[i]});
  }
  // The loop compares names() only with itself, so it would accept any consistent wording. These
  // literals pin the first name and one of two words, which shows that a name has a space where
  // the enumerator has an underscore.
  EXPECT_EQ(names.front(), "shapes");
  EXPECT_EQ(names[static_cast<size_t>(SessionChange::painted_regions)], "painted regions");
  // The list is compared in table order and must be complete: painted regions, for one, are not
  // among the kinds that leave a project unsaved.
  EXPECT_EQ(SessionChanges::unsaved_kinds().names(),
            (std::vector<std::string>{"landmarks", "planes", "constraints", "annotations"}));
}

}  // namespace
}  // namespace zorvane
