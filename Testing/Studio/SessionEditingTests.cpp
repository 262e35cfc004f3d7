/*
 * Drives a Session through its public calls and checks which landmarks, plane points and settings
 * result, and which changes it announces. The click tests build a session with one shape, switch
 * on a kind of editing, send picks to handle_ctrl_click and read the outcome back from the shape.
 * The later tests cover what a change of tool hides or stops, how reconstruction settings pass
 * through the project's "analysis" group, and how writes show up as Qt signals. Each test owns its
 * Preferences and Session, so nothing carries over between tests.
 */
#include <gtest/gtest.h>

#include <Eigen/Core>

#include <QSignalSpy>

#include <functional>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Optimize/Constraints/Constraints.h"
#include "Project/Project.h"
#include "Studio/AnalysisSessions.h"
#include "Support/ShapePopulations.h"

namespace zorvane {
namespace {

// The three coordinates follow from x, so an expected row shows which click made it and that no
// axis was swapped: x = 5 gives 5, 10, 15.
PickResult click(int domain, double x, int shape = 0) {
  PickResult pick;
  pick.pos_ = {x, 2 * x, 3 * x};
  pick.domain_ = domain;
  pick.shape_index_ = shape;
  return pick;
}

using Rows = std::vector<std::vector<double>>;

//! Landmark rows (domain, point index, x, y, z) as a matrix.
Eigen::MatrixXd matrixOf(const Rows& values) {
  // The width is fixed at five, so each row passed in must hold at least five values; the inner
  // loop reads that many without checking.
  Eigen::MatrixXd matrix(static_cast<Eigen::Index>(values.size()), 5);
  for (size_t r = 0; r < values.size(); r++) {
    for (int c = 0; c < 5; c++) {
      matrix(static_cast<Eigen::Index>(r), c) = values[r][static_cast<size_t>(c)];
    }
  }
  return matrix;
}

//! The shape's landmark rows.
Rows rows(Session& session) {
  // Copies the matrix into nested vectors so that EXPECT_EQ can compare and print whole tables.
  // The session must already hold a shape, since index 0 is read unchecked.
  const Eigen::MatrixXd& matrix = session.get_shapes()[0]->landmarks();
  Rows values;
  for (Eigen::Index r = 0; r < matrix.rows(); r++) {
    values.emplace_back();
    for (Eigen::Index c = 0; c < matrix.cols(); c++) {
      values.back().push_back(matrix(r, c));
    }
  }
  return values;
}

// Returns one point count per plane of the domain. The result is empty both when the shape has no
// entry for that domain and when the entry has no planes; domain must not be negative.
std::vector<size_t> planePointCounts(Session& session, int domain) {
  std::vector<size_t> counts;
  auto& constraints = session.get_shapes()[0]->constraints();
  if (static_cast<int>(constraints.size()) > domain) {
    for (const auto& plane : constraints[static_cast<size_t>(domain)].getPlaneConstraints()) {
      counts.push_back(plane.points().size());
    }
  }
  return counts;
}

// Each case prepares a fresh session, sends its clicks in order and then checks the first shape.
TEST(SessionEditing, CtrlClicks) {
  struct Case {
    const char* name;
    std::function<void(Session&)> setup;
    std::vector<PickResult> clicks;
    std::function<void(Session&)> check;
  };
  const std::vector<Case> cases = {
      {"analysis tool: nothing",
       [](Session& s) {
         s.set_landmarks_active(true);
         // Landmark editing stays switched on here, so it is the tool alone that makes the click
         // do nothing.
         s.set_tool_state(Session::ANALYSIS_C);
       },
       {click(0, 1)},
       [](Session& s) { EXPECT_EQ(s.get_shapes()[0]->landmarks().rows(), 0); }},
      {"landmarks and planes on: a landmark only",
       [](Session& s) {
         // With both switches on, one click must not feed both editors: the landmark is added and
         // the constraints stay empty.
         s.set_landmarks_active(true);
         s.set_planes_active(true);
       },
       {click(0, 1)},
       [](Session& s) {
         EXPECT_EQ(rows(s), (Rows{{0, 0, 1, 2, 3}}));
         EXPECT_TRUE(s.get_shapes()[0]->constraints().empty());
       }},
      {"placing 2 where 0 and 2 exist: moves 2",
       [](Session& s) {
         // The last row has the same point index, 2, but belongs to domain 1. It must stay at 9,
         // 9, 9, which shows that the landmark to move is found by domain and index together.
         s.get_shapes()[0]->landmarks() = matrixOf({{0, 0, 0, 0, 0}, {0, 2, 0, 0, 0}, {1, 2, 9, 9, 9}});
         s.set_landmarks_active(true);
         s.set_placing_landmark(2);
       },
       {click(0, 5)},
       [](Session& s) {
         EXPECT_EQ(rows(s), (Rows{{0, 0, 0, 0, 0}, {0, 2, 5, 10, 15}, {1, 2, 9, 9, 9}}));
       }},
      {"placing 2 where only 0 exists: adds 1",
       [](Session& s) {
         // The new landmark gets the next index, 1, rather than the requested 2, so the numbering
         // stays without gaps.
         s.get_shapes()[0]->landmarks() = matrixOf({{0, 0, 0, 0, 0}});
         s.set_landmarks_active(true);
         s.set_placing_landmark(2);
       },
       {click(0, 5)},
       [](Session& s) { EXPECT_EQ(rows(s), (Rows{{0, 0, 0, 0, 0}, {0, 1, 5, 10, 15}})); }},
      {"nothing selected: each click on domain 1 appends the next landmark",
       [](Session& s) { s.set_landmarks_active(true); },
       {click(1, 1), click(1, 2), click(1, 3)},
       [](Session& s) {
         // The indices count up from 0 within the domain, while the coordinates come from the
         // clicks at x = 1, 2 and 3.
         EXPECT_EQ(rows(s), (Rows{{1, 0, 1, 2, 3}, {1, 1, 2, 4, 6}, {1, 2, 3, 6, 9}}));
         // The project's own landmark list for domain 1 has to grow along with the shape's rows.
         EXPECT_EQ(s.get_project()->get_landmarks(1).size(), 3u);
         EXPECT_GT(s.get_auto_glyph_size(), 0.0);
       }},
      {"four plane points on domain 1: a full plane and a started one",
       [](Session& s) { s.set_planes_active(true); },
       {click(1, 1), click(1, 2), click(1, 3), click(1, 4)},
       [](Session& s) {
         // The list is indexed by domain, so a plane on domain 1 needs two entries; the one for
         // domain 0 exists but holds no planes.
         EXPECT_EQ(s.get_shapes()[0]->constraints().size(), 2u);
         EXPECT_TRUE(planePointCounts(s, 0).empty());
         // Three points complete a plane, so the fourth click opens a second one: 3 and 1.
         EXPECT_EQ(planePointCounts(s, 1), (std::vector<size_t>{3, 1}));
       }},
      {"a click on a shape that does not exist: nothing",
       [](Session& s) { s.set_landmarks_active(true); },
       {click(0, 1, 1), click(0, 1, -1), click(-1, 1)},
       [](Session& s) { EXPECT_EQ(s.get_shapes()[0]->landmarks().rows(), 0); }},
      {"nothing switched on: nothing",
       [](Session&) {},
       {click(0, 1)},
       [](Session& s) {
         EXPECT_EQ(s.get_shapes()[0]->landmarks().rows(), 0);
         EXPECT_TRUE(s.get_shapes()[0]->constraints().empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Preferences prefs;
    Session session(prefs);
    // One empty Particles entry gives the session its single shape. This has to come before setup,
    // because some setups write landmarks straight into shape 0.
    session.update_particles({Particles()});
    c.setup(session);
    for (const auto& pick : c.clicks) {
      session.handle_ctrl_click(pick);
    }
    c.check(session);
  }
}

TEST(SessionEditing, SwitchesActOnlyInTheDataTool) {
  Preferences prefs;
  Session session(prefs);
  EXPECT_EQ(session.get_placing_landmark(), -1);
  EXPECT_EQ(session.get_ffc_paint_size(), 50.0);
  EXPECT_FALSE(session.get_landmark_drag_mode());

  // The request is remembered although the getter still says false: once landmarks are active it
  // reads true without being set again.
  session.set_landmark_drag_mode(true);
  EXPECT_FALSE(session.get_landmark_drag_mode());  // landmark placing is off
  session.set_landmarks_active(true);
  session.set_planes_active(true);
  session.set_ffc_paint_active(true);
  session.set_show_difference_vectors(true);
  EXPECT_TRUE(session.get_landmark_drag_mode());
  // Difference vectors follow the opposite rule to the editing switches: they show in the analysis
  // tool, not in the data tool.
  EXPECT_FALSE(session.should_difference_vectors_show());

  // The getters combine the stored switch with the current tool. Leaving the data tool must not
  // erase the switches, as the return to DATA_C below finds all four on again.
  session.set_tool_state(Session::GROOM_C);
  EXPECT_FALSE(session.get_landmarks_active());
  EXPECT_FALSE(session.get_planes_active());
  EXPECT_FALSE(session.get_ffc_paint_active());
  EXPECT_FALSE(session.get_landmark_drag_mode());

  session.set_tool_state(Session::ANALYSIS_C);
  EXPECT_TRUE(session.should_difference_vectors_show());

  session.set_tool_state(Session::DATA_C);
  EXPECT_TRUE(session.get_landmarks_active());
  EXPECT_TRUE(session.get_planes_active());
  EXPECT_TRUE(session.get_ffc_paint_active());
  EXPECT_TRUE(session.get_landmark_drag_mode());
}

TEST(SessionEditing, SettersAnnounceTheirChange) {
  Preferences prefs;
  Session session(prefs);
  QSignalSpy landmarks(&session, &Session::landmarks_changed);
  QSignalSpy planes(&session, &Session::planes_changed);
  QSignalSpy paint(&session, &Session::ffc_paint_mode_changed);
  session.set_show_landmark_labels(true);
  // Announced even though landmark placing is off and the getter would still return false;
  // together with the labels this makes the two landmark signals.
  session.set_landmark_drag_mode(true);
  session.set_planes_active(false);
  session.set_ffc_paint_active(true);
  session.set_ffc_paint_mode_inclusive(true);
  session.set_ffc_paint_size(12.0);
  EXPECT_EQ(landmarks.count(), 2);
  EXPECT_EQ(planes.count(), 1);
  EXPECT_EQ(paint.count(), 3);
  EXPECT_TRUE(session.get_show_landmark_labels());
  EXPECT_TRUE(session.get_ffc_paint_mode_inclusive());
  EXPECT_EQ(session.get_ffc_paint_size(), 12.0);
}

// The analysis panel's facts have one source, the session: the sample shown is kept to the shapes,
// the animation stops when another tool is chosen, and the reconstruction settings are the
// project's "analysis" group's (its defaults where it holds none, kept to the panel's ranges).
TEST(SessionEditing, TheAnalysisViewsFactsFollowTheirRules) {
  Preferences prefs;
  test::AnalysisSessionSpec spec;
  spec.shapes = test::twoModePopulation(4, 8).shapes;
  const auto session = test::makeAnalysisSession(prefs, spec);
  session->set_analysis_sample(3);
  // Sample 3 no longer exists once two shapes are left, so it is pulled back to the last one,
  // index 1.
  session->remove_shapes({2, 3});
  EXPECT_EQ(session->get_analysis_sample(), 1);
  session->remove_shapes({0, 1});
  // With no shapes left the sample is 0, not -1.
  EXPECT_EQ(session->get_analysis_sample(), 0);

  session->set_tool_state(Session::ANALYSIS_C);
  session->set_pca_animating(true);
  // Choosing the tool that is already active is no change of tool, so the animation goes on.
  session->set_tool_state(Session::ANALYSIS_C);
  EXPECT_TRUE(session->get_pca_animating());
  session->set_tool_state(Session::DATA_C);
  EXPECT_FALSE(session->get_pca_animating());

  EXPECT_EQ(session->get_reconstruction_settings(), (ReconstructionSettings{60.0, 0.3, 3}));
  session->set_reconstruction_settings({45.0, 0.5, 7});
  const Parameters stored = session->get_project()->get_parameters("analysis");
  EXPECT_EQ(static_cast<double>(stored.get("reconstruction_max_angle", 0.0)), 45.0);
  EXPECT_EQ(static_cast<double>(stored.get("reconstruction_decimation", 0.0)), 0.5);
  EXPECT_EQ(static_cast<int>(stored.get("reconstruction_clusters", 0)), 7);
  // These values go into the project directly, past the session's setter, so the limits must be
  // applied on reading: 120 becomes 90 and 0 becomes 0.01, while the 7 clusters are in range and
  // stay.
  Parameters out_of_range = stored;
  out_of_range.set("reconstruction_max_angle", 120.0);
  out_of_range.set("reconstruction_decimation", 0.0);
  session->get_project()->set_parameters("analysis", out_of_range);
  EXPECT_EQ(session->get_reconstruction_settings(), (ReconstructionSettings{90.0, 0.01, 7}));
}

// Every write of a session fact is announced with its kind, once per change; writing the value
// the session holds already announces nothing.
TEST(SessionEditing, EveryFactIsAnnouncedWithItsKind) {
  Preferences prefs;
  Session session(prefs);
  std::vector<SessionChanges> changed;
  QObject::connect(&session, &Session::changed, [&changed](SessionChanges changes) { changed.push_back(changes); });
  struct Case {
    const char* name;
    std::function<void()> write;
    SessionChange kind;
  };
  // The cases share one session and run in order. Each must write a value the session does not
  // hold yet, or its first write would announce nothing and fail.
  const std::vector<Case> cases = {
      {"landmarks active", [&] { session.set_landmarks_active(true); }, SessionChange::landmark_display},
      {"placing landmark", [&] { session.set_placing_landmark(2); }, SessionChange::landmark_display},
      {"difference vectors shown", [&] { session.set_show_difference_vectors(true); }, SessionChange::analysis_view},
      {"difference particles", [&] { session.set_difference_particles(Particles()); },
       SessionChange::difference_vectors},
      {"good and bad particles", [&] { session.set_good_bad_particles({true, false}); }, SessionChange::surfaces},
      {"shared window and level", [&] { session.set_image_share_window_and_level(false); },
       SessionChange::image_slice},
      {"synchronised slices", [&] { session.set_image_sync_slice(false); }, SessionChange::image_slice},
      {"principal mode level", [&] { session.set_pca_level(PcaLevel::within); }, SessionChange::pca_view},
      {"principal mode animation", [&] { session.set_pca_animating(true); }, SessionChange::pca_view},
      {"sample shown", [&] { session.set_analysis_sample(2); }, SessionChange::analysis_view},
      {"reconstruction settings", [&] { session.set_reconstruction_settings({45.0, 0.5, 0}); },
       SessionChange::reconstruction_settings},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    changed.clear();
    c.write();
    // Stops the test here if nothing was announced, because the next line reads the first entry.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_TRUE(changed[0].contains(c.kind));
    // Difference particles are exempt from the repeat check; for every other kind a second
    // identical write must leave the count at 1.
    if (c.kind != SessionChange::difference_vectors) {
      c.write();
      EXPECT_EQ(changed.size(), 1u) << "the same value again";
    }
  }
}

}  // namespace
}  // namespace zorvane
