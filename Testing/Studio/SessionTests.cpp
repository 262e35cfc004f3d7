/*
 * Checks a Session's handling of shapes, particles, the mesh cache, display state, saving and
 * dialogs, mostly by calling it and watching its Qt signals. Particle helpers build shapes of
 * known size, and the fixture supplies a new session for each test. Edits are recorded as kinds of
 * change, collected while a batch is open and announced when the outermost batch ends; several
 * tests check that order and which signals each kind sends. Edits of project data also clear the
 * saved flag kept in the preferences. The dialog test swaps in a recording object to see what the
 * session would show the user.
 */
#include <gtest/gtest.h>

#include <vtkLookupTable.h>
#include <vtkPolyData.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>

#include <string>
#include <unistd.h>
#include <vector>

#include "Analyze/MeshCache.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Mesh/Mesh.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Model/SessionDialogs.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/SessionTestAccess.h"
#include "Studio/StudioHarness.h"
#include "Support/LogCapture.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

//! Particles whose domain 0 world (and local) vector holds the given values.
Particles particlesOf(const std::vector<double>& values) {
  Particles particles;
  // The Map only views the caller's storage; assigning it to a VectorXd copies the numbers, so the
  // result does not depend on how long values lives. Each particle takes three consecutive values.
  const Eigen::VectorXd vector = Eigen::Map<const Eigen::VectorXd>(values.data(), values.size());
  particles.set_local_particles(0, vector);
  particles.set_world_particles(0, vector);
  return particles;
}

//! n particles spread along the box [0, sx] x [0, sy] x [0, sz], corners included.
Particles boxParticles(int n, double sx, double sy, double sz) {
  std::vector<double> values;
  for (int i = 0; i < n; i++) {
    // t runs from 0 to 1, so the first and last particles sit on opposite corners: 4 particles
    // over 100 lie at 0, 33.3, 66.7 and 100. A single particle is put at the origin, which avoids
    // dividing by zero.
    const double t = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
    values.insert(values.end(), {sx * t, sy * t, sz * t});
  }
  return particlesOf(values);
}

// The preferences are declared before the session that is built on them, so they are constructed
// first and destroyed last. Tests change prefs_ to see the effect on session_.
class SessionTest : public ::testing::Test {
 protected:
  Preferences prefs_;
  Session session_{prefs_};
};

TEST_F(SessionTest, StartsEmpty) {
  EXPECT_EQ(session_.get_num_shapes(), 0);
  EXPECT_TRUE(session_.get_shapes().empty());
  EXPECT_EQ(session_.get_display_name(), "New Project");
  // -1 stands for a size that has not been computed yet; update_auto_glyph_size replaces it, even
  // for a session without shapes.
  EXPECT_EQ(session_.get_auto_glyph_size(), -1.0);
  EXPECT_EQ(session_.get_num_particles(), 0);
  EXPECT_FALSE(session_.particles_present());
  EXPECT_EQ(session_.get_tool_state(), Session::DATA_C);
  // The colour table of no particles: its one entry, which no particle uses.
  EXPECT_EQ(session_.get_glyph_lut().size(), 1);
  EXPECT_TRUE(session_.get_difference_particles().get_local_particles().empty());
}

TEST_F(SessionTest, UpdateParticlesAppendsShapesWithSubjectsAndTheSessionsManager) {
  QSignalSpy points(&session_, &Session::points_changed);
  session_.update_particles({boxParticles(4, 1, 1, 1), boxParticles(4, 2, 2, 2), boxParticles(4, 3, 3, 3)});
  ASSERT_EQ(session_.get_num_shapes(), 3);
  ASSERT_EQ(session_.get_project()->get_number_of_subjects(), 3);
  // The whole list is announced once, not once per shape.
  EXPECT_EQ(points.count(), 1);
  EXPECT_TRUE(session_.get_unsaved_particles());
  // Counts the particles of one shape, 4, not the 12 of all three together.
  EXPECT_EQ(session_.get_num_particles(), 4);
  // The list is a copy, but it holds shared pointers to the session's own shapes, so the checks
  // after the second update see the new particles through it.
  const auto shapes = session_.get_shapes();
  for (size_t i = 0; i < shapes.size(); i++) {
    EXPECT_EQ(shapes[i]->get_subject(), session_.get_project()->get_subjects()[i]);
  }

  // The new shape asks the session's manager: its mesh lands in that manager's cache.
  test::TempDir folder;
  Mesh(test::makeUVSphere(5.0, 12)).write(folder.file("sphere.vtk"));
  shapes[2]->import_original_file(folder.file("sphere.vtk"));
  ASSERT_TRUE(shapes[2]->get_original_meshes(true).valid());
  EXPECT_GT(session_.get_mesh_manager()->get_cache().get_current_memory_size(), 0u);

  // Fewer entries than shapes: the others keep their particles.
  session_.update_particles({boxParticles(2, 1, 1, 1)});
  EXPECT_EQ(session_.get_num_shapes(), 3);
  // Shape 0 now has 2 particles of 3 coordinates, 6 values; shape 1 still has its 4 particles, 12
  // values.
  EXPECT_EQ(shapes[0]->get_local_correspondence_points().size(), 6);
  EXPECT_EQ(shapes[1]->get_local_correspondence_points().size(), 12);
}

TEST_F(SessionTest, AnEmptyParticleListStillMarksAndAnnounces) {
  QSignalSpy points(&session_, &Session::points_changed);
  // No shape is added, yet the call counts as a change of the particles: the unsaved mark is set
  // and the signal is sent.
  session_.update_particles({});
  EXPECT_EQ(session_.get_num_shapes(), 0);
  EXPECT_TRUE(session_.get_unsaved_particles());
  EXPECT_EQ(points.count(), 1);
}

TEST_F(SessionTest, AutomaticGlyphSize) {
  struct Case {
    const char* name;
    std::vector<Particles> shapes;
    double expected;
  };
  // The sizes agree with the longest side divided by twice the square root of the particle count,
  // kept between 0.1 and 10. For 4 particles over 100 that is 100 / (2 * 2) = 25, cut to 10; for
  // 2500 over 1 it is 1 / (2 * 50) = 0.01, raised to 0.1. Shapes without particles give 1.
  const std::vector<Case> cases = {
      {"all empty", {Particles(), Particles()}, 1.0},
      {"100 over 20 x 5 x 5", {boxParticles(100, 20, 5, 5)}, 1.0},
      {"4 over 100, clamped from 25", {boxParticles(4, 100, 0, 0)}, 10.0},
      {"2500 over 1, clamped from 0.01", {boxParticles(2500, 1, 1, 1)}, 0.1},
  };
  for (const auto& c : cases) {
    Preferences prefs;
    Session session(prefs);
    session.update_particles(c.shapes);
    EXPECT_DOUBLE_EQ(session.update_auto_glyph_size(), c.expected) << c.name;
    // The update both returns the size and stores it for later reads.
    EXPECT_DOUBLE_EQ(session.get_auto_glyph_size(), c.expected) << c.name;
  }
  // The fixture's session has no shapes at all and gets the same fallback as shapes that are all
  // empty.
  EXPECT_DOUBLE_EQ(session_.update_auto_glyph_size(), 1.0);
}

TEST_F(SessionTest, RemoveShapesKeepsTheOthersInOrderAndAnnounces) {
  std::vector<Particles> particles;
  for (int i = 0; i < 5; i++) {
    particles.push_back(boxParticles(i + 1, 1, 1, 1));
  }
  session_.update_particles(particles);
  // Shapes and subjects are copied before the removal, so the comparison below is by identity: the
  // survivors must be the same objects, not rebuilt ones.
  const auto shapes = session_.get_shapes();
  const auto subjects = session_.get_project()->get_subjects();
  // Both signals write to one list, because separate spies would give their counts but not which
  // came first.
  std::vector<std::string> order;
  QObject::connect(&session_, &Session::data_changed, [&] { order.push_back("data_changed"); });
  QObject::connect(&session_, &Session::update_display, [&] { order.push_back("update_display"); });

  // The indices refer to the list as it was before the call. Removing 1 and then 3 one after the
  // other would shift the list and drop shape 4 in place of shape 3.
  session_.remove_shapes({1, 3});
  EXPECT_EQ(session_.get_shapes(), (std::vector<std::shared_ptr<Shape>>{shapes[0], shapes[2], shapes[4]}));
  EXPECT_EQ(session_.get_project()->get_subjects(),
            (std::vector<std::shared_ptr<Subject>>{subjects[0], subjects[2], subjects[4]}));
  EXPECT_EQ(order, (std::vector<std::string>{"data_changed", "update_display"}));
}

TEST_F(SessionTest, WhileLoadingTheDisplayModeIsKeptButTheToolStateIsNot) {
  // From here until set_loading(false) a display mode is ignored altogether, while a tool state is
  // taken but its signals are held back.
  session_.set_loading(true);
  QSignalSpy view(&session_, &Session::update_view_mode);
  session_.set_display_mode(DisplayMode::Groomed);
  EXPECT_EQ(session_.get_display_mode(), DisplayMode::Original);
  // The ignored mode must not reach the stored parameters either, or it would replace the view
  // state of the project being loaded.
  EXPECT_FALSE(session_.parameters().key_exists("view_state"));
  EXPECT_EQ(view.count(), 0);

  std::vector<std::string> order;
  QObject::connect(&session_, &Session::landmarks_changed, [&] { order.push_back("landmarks"); });
  QObject::connect(&session_, &Session::planes_changed, [&] { order.push_back("planes"); });
  QObject::connect(&session_, &Session::ffc_paint_mode_changed, [&] { order.push_back("paint"); });
  session_.set_tool_state(Session::ANALYSIS_C);
  EXPECT_EQ(session_.get_tool_state(), "analysis");
  EXPECT_TRUE(session_.is_analysis_mode());
  // Announced with everything else once the load has ended.
  EXPECT_TRUE(order.empty());

  session_.set_loading(false);
  EXPECT_EQ(order, (std::vector<std::string>{"landmarks", "planes", "paint"}));
  // The end of loading announces the view mode once, although the mode itself did not change.
  EXPECT_EQ(view.count(), 1);
  session_.set_display_mode(DisplayMode::Groomed);
  session_.set_display_mode(DisplayMode::Groomed);
  EXPECT_EQ(session_.get_display_mode(), DisplayMode::Groomed);
  // One signal from the end of loading plus one for each of the two calls: setting the mode it
  // already has is still announced.
  EXPECT_EQ(view.count(), 3);
}

TEST_F(SessionTest, DisplayNameIsTheFileNameUpToItsFirstDot) {
  test::TempDir folder;
  const QString file = QString::fromStdString(folder.file("knee.v2.zvproj"));
  // The file has to exist on disk because its permissions are changed further down.
  test::writeFile(file.toStdString(), "{}");
  // Gives the session a file name without loading, so the file's contents do not matter.
  SessionTestAccess::set_filename(session_, file);
  EXPECT_EQ(session_.get_display_name(), "knee");
  // Root can write to a file whatever its permission bits say, so the read-only suffix could not
  // be provoked.
  if (geteuid() == 0) {
    GTEST_SKIP() << "every file is writable for root";
  }
  // Leaves only read permissions; the display name picks this up on the next call without the file
  // being opened again.
  ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  EXPECT_EQ(session_.get_display_name(), "knee (read-only)");
}

TEST_F(SessionTest, ClearingTheCacheAppliesThePreferencesToTheManager) {
  test::TempDir folder;
  Mesh(test::makeUVSphere(5.0, 12)).write(folder.file("sphere.vtk"));
  session_.update_particles({Particles()});
  auto shape = session_.get_shapes()[0];
  shape->import_original_file(folder.file("sphere.vtk"));
  ASSERT_TRUE(shape->get_original_meshes(true).valid());
  auto manager = session_.get_mesh_manager();
  // The cache must hold something first, or finding it empty later would prove nothing about the
  // clearing.
  ASSERT_GT(manager->get_cache().get_current_memory_size(), 0u);

  prefs_.set_cache_enabled(false);
  prefs_.set_memory_cache_percent(7);
  prefs_.set_parallel_enabled(false);
  prefs_.set_num_threads(2);
  // The preferences set above are read by this call, which applies them to the manager obtained
  // earlier and empties its cache.
  session_.handle_clear_cache();
  EXPECT_FALSE(manager->get_cache().get_cache_enabled());
  EXPECT_EQ(manager->get_cache().get_memory_percent(), 7);
  EXPECT_EQ(manager->get_cache().get_current_memory_size(), 0u);

  // Without the cache a request is built at once on this thread: nothing is announced.
  QSignalSpy meshes(&session_, &Session::new_mesh);
  // The first entry goes to the shape that exists already and the second one creates a new shape,
  // whose mesh has not been requested before.
  session_.update_particles({Particles(), Particles()});
  auto fresh = session_.get_shapes()[1];
  fresh->import_original_file(folder.file("sphere.vtk"));
  // The sphere is ready on return even though false is passed here, where the earlier request
  // passed true.
  EXPECT_TRUE(fresh->get_original_meshes(false).valid());
  // Delivers queued signals before the count is read, so that a late new_mesh would still be
  // noticed.
  QCoreApplication::processEvents();
  EXPECT_EQ(meshes.count(), 0);
}

TEST_F(SessionTest, ThreadCompleteLogsAndRedisplays) {
  test::LogCapture log;
  QSignalSpy display(&session_, &Session::update_display);
  // Calls the handler directly, so no reconstruction has to run for its log message and redisplay
  // to be checked.
  session_.handle_thread_complete();
  EXPECT_EQ(display.count(), 1);
  ASSERT_FALSE(log.messages().empty());
  EXPECT_EQ(log.messages().back(), "Reconstruction initialization complete.");
}

TEST_F(SessionTest, EditsOfProjectDataClearTheSavedFlagAndViewSwitchesDoNot) {
  // Three shapes are needed: the cases share this session, and remove_shapes later takes index 2
  // while the pick uses index 0.
  session_.update_particles({boxParticles(3, 1, 1, 1), boxParticles(3, 1, 1, 1), boxParticles(3, 1, 1, 1)});
  PickResult pick;
  pick.domain_ = 0;
  pick.shape_index_ = 0;
  struct Case {
    const char* name;
    std::function<void()> action;
    bool clears;
  };
  // An Edit that is created and destroyed at once is enough to count as a change of its kind. Of
  // the kinds tried here, landmarks, planes, constraints and annotations touch the project's data,
  // while painted regions and surfaces do not.
  const std::vector<Case> cases = {
      {"update_particles", [&] { session_.update_particles({}); }, true},
      {"clear_particles", [&] { session_.clear_particles(); }, true},
      {"update_procrustes_transforms", [&] { session_.update_procrustes_transforms({}); }, true},
      {"new_landmark", [&] { session_.new_landmark(pick); }, true},
      {"new_plane_point", [&] { session_.new_plane_point(pick); }, true},
      {"landmarks edit", [&] { Session::Edit edit(session_, SessionChange::landmarks); }, true},
      {"planes edit", [&] { Session::Edit edit(session_, SessionChange::planes); }, true},
      {"constraints edit", [&] { Session::Edit edit(session_, SessionChange::constraints); }, true},
      {"annotations edit", [&] { Session::Edit edit(session_, SessionChange::annotations); }, true},
      {"remove_shapes", [&] { session_.remove_shapes({2}); }, true},
      {"set_tool_state", [&] { session_.set_tool_state(Session::GROOM_C); }, false},
      {"set_display_mode", [&] { session_.set_display_mode(DisplayMode::Groomed); }, false},
      {"set_show_landmarks", [&] { session_.set_show_landmarks(false); }, false},
      {"set_feature_range", [&] { session_.set_feature_range(1, 2); }, false},
      {"set_landmarks_active", [&] { session_.set_landmarks_active(true); }, false},
      {"set_ffc_paint_size", [&] { session_.set_ffc_paint_size(3); }, false},
      {"painted regions edit", [&] { Session::Edit edit(session_, SessionChange::painted_regions); }, false},
      {"surfaces edit", [&] { Session::Edit edit(session_, SessionChange::surfaces); }, false},
      {"set_loading", [&] { session_.set_loading(false); }, false},
  };
  for (const auto& c : cases) {
    // The flag is set again before each action, so that a case cannot pass on what an earlier one
    // left behind.
    prefs_.set_saved(true);
    c.action();
    EXPECT_EQ(prefs_.not_saved(), c.clears) << c.name;
  }
}

// One announcement per outermost batch, carrying every kind the edits inside made, then the signal
// of each kind; an edit outside a batch announces at its end.
TEST_F(SessionTest, ChangesAreAnnouncedOncePerOutermostBatch) {
  std::vector<std::vector<std::string>> announced;
  QObject::connect(&session_, &Session::changed, [&](SessionChanges changes) { announced.push_back(changes.names()); });
  QSignalSpy landmarks(&session_, &Session::landmarks_changed);
  QSignalSpy planes(&session_, &Session::planes_changed);
  {
    // While this batch is open nothing inside it may be announced, neither when an edit ends nor
    // when the inner batch does.
    Session::ChangeBatch outer(session_);
    { Session::Edit edit(session_, SessionChange::landmarks); }
    {
      // Locals are destroyed in reverse order, so both edits end before the inner batch closes,
      // and that batch closes inside the outer one.
      Session::ChangeBatch inner(session_);
      Session::Edit edit(session_, SessionChange::planes);
      Session::Edit again(session_, SessionChange::landmarks);
    }
    EXPECT_TRUE(announced.empty());
    // The signals of the individual kinds are held back along with the combined announcement.
    EXPECT_EQ(landmarks.count() + planes.count(), 0);
  }
  // The edits of the project's data left it unsaved: that is announced with them.
  EXPECT_EQ(announced, (std::vector<std::vector<std::string>>{{"landmarks", "planes", "saved state"}}));
  // Two landmark edits were made, one before the inner batch and one in it, but the kinds are
  // merged, so the signal is sent once.
  EXPECT_EQ(landmarks.count(), 1);
  EXPECT_EQ(planes.count(), 1);

  { Session::Edit edit(session_, SessionChange::constraints); }
  // Only the constraints are named this time: the project was already unsaved after the first
  // batch, so the saved state did not change again.
  EXPECT_EQ(announced.back(), std::vector<std::string>{"constraints"});
  { Session::ChangeBatch empty(session_); }
  // A batch without edits adds no announcement, so the count stays at the two made above.
  EXPECT_EQ(announced.size(), 2u);
}

// The kinds that have signals of their own, and which ones each sends: a change of tool
// changes what landmark, plane and paint editing show, and the tool's signal comes last.
TEST_F(SessionTest, EachKindSendsItsSignals) {
  struct Case {
    SessionChange kind;
    std::vector<std::string> sends;
  };
  // The lists are compared exactly and in order, so an empty one means that the kind sends none of
  // the signals connected below.
  const std::vector<Case> cases = {
      {SessionChange::landmarks, {"landmarks_changed"}},
      {SessionChange::planes, {"planes_changed"}},
      {SessionChange::constraints, {"ffc_changed"}},
      {SessionChange::annotations, {"annotations_changed"}},
      {SessionChange::surfaces, {"reinsert_shapes", "update_display"}},
      {SessionChange::painted_regions, {"repaint"}},
      {SessionChange::analysis_model, {"shape_model_changed"}},
      {SessionChange::shapes, {"data_changed", "update_display"}},
      {SessionChange::particles, {"points_changed"}},
      {SessionChange::display_mode, {"update_view_mode"}},
      {SessionChange::tool, {"landmarks_changed", "planes_changed", "ffc_paint_mode_changed", "tool_state_changed"}},
      {SessionChange::groomed_files, {}},
      {SessionChange::feature, {}},
      {SessionChange::run_state, {}},
      {SessionChange::saved_state, {}},
  };
  std::vector<std::string> sent;
  // Builds a slot for each signal that appends its name to the shared list. The name is captured
  // by value because the slot runs long after this call has returned.
  auto note = [&sent](const char* name) { return [&sent, name] { sent.push_back(name); }; };
  QObject::connect(&session_, &Session::landmarks_changed, note("landmarks_changed"));
  QObject::connect(&session_, &Session::planes_changed, note("planes_changed"));
  QObject::connect(&session_, &Session::ffc_changed, note("ffc_changed"));
  QObject::connect(&session_, &Session::ffc_paint_mode_changed, note("ffc_paint_mode_changed"));
  QObject::connect(&session_, &Session::annotations_changed, note("annotations_changed"));
  QObject::connect(&session_, &Session::reinsert_shapes, note("reinsert_shapes"));
  QObject::connect(&session_, &Session::update_display, note("update_display"));
  QObject::connect(&session_, &Session::repaint, note("repaint"));
  QObject::connect(&session_, &Session::shape_model_changed, note("shape_model_changed"));
  QObject::connect(&session_, &Session::data_changed, note("data_changed"));
  QObject::connect(&session_, &Session::points_changed, note("points_changed"));
  QObject::connect(&session_, &Session::update_view_mode, note("update_view_mode"));
  QObject::connect(&session_, &Session::tool_state_changed, note("tool_state_changed"));
  for (const auto& c : cases) {
    sent.clear();
    { Session::Edit edit(session_, c.kind); }
    // The edits of project data also change the saved state, but that kind sends no signal of its
    // own, so it adds nothing to the lists.
    EXPECT_EQ(sent, c.sends) << SessionChanges(c.kind).names()[0];
  }
}

//! The session's dialogs as a test sees them: what was shown, in order ("critical <title>: <text>",
//! "warning ...", "question <file>", "progress <label>"), and the answer to the question.
class RecordedSessionDialogs : public SessionDialogs {
 public:
  // Title and text are joined into one string, so that the expected calls can be written as plain
  // text.
  void critical(const QString& title, const QString& text) override {
    shown.push_back("critical " + (title + ": " + text).toStdString());
  }
  void warning(const QString& title, const QString& text) override {
    shown.push_back("warning " + (title + ": " + text).toStdString());
  }
  ChangedFileAnswer changed_file_question(const QString& filename) override {
    shown.push_back("question " + filename.toStdString());
    return answer;
  }
  // Records the label and hands back the reporter of the logging dialogs, so the session still
  // gets a working one. The range it asked for is replaced by 0, 0.
  std::unique_ptr<ProgressReporter> progress(const QString& label, int, int) override {
    shown.push_back("progress " + label.toStdString());
    return SessionDialogs::logged()->progress(label, 0, 0);
  }

  std::vector<std::string> shown;
  // The answer given to every changed-file question unless a test sets another; here it lets the
  // second save go through.
  ChangedFileAnswer answer = ChangedFileAnswer::overwrite;
};

TEST(SessionDialogsTest, TheSessionAsksTheDialogsItIsGivenAndLogsWithoutThem) {
  // A save makes the project's folder the working folder: the next tests start from this one's.
  const test::CurrentDirGuard working_folder;
  test::TempDir folder;
  // A save makes the project's folder current: the next test must not start in it once it
  // is gone (declared after the folder, so that it is left before it is removed).
  test::CurrentDirGuard back;
  const QString missing = QString::fromStdString(folder.file("missing.zvproj"));
  // The parent folders do not exist, so the save must fail. The session reports this with its
  // read-only warning.
  const QString elsewhere = QString::fromStdString(folder.file("no/such/folder/study.zvproj"));
  const QString saved = QString::fromStdString(folder.file("study.zvproj"));
  // An unreadable or absent file comes back as empty bytes rather than as an error.
  auto contents = [&] {
    QFile file(saved);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  // Saves the session, then changes the file on disk and saves again (the question); the
  // changed file's contents.
  auto save_twice = [&](Session& session) {
    EXPECT_TRUE(session.save_project(saved));
    QFile file(saved);
    EXPECT_TRUE(file.open(QIODevice::Append));
    // A single space is enough to make the file differ from what the session saved, so the next
    // save has to ask before writing.
    file.write(" ");
    file.close();
    const QByteArray changed = contents();
    // The result is not checked, because it depends on the answer to the question; the callers
    // compare the file with the returned bytes.
    session.save_project(saved);
    return changed;
  };
  // Clears what earlier tests left in the window's dialogs, so that the empty checks below speak
  // for this test only.
  test::dialogs().reset();

  // Given dialogs: every box, the question and the progress go to them, none to the window's.
  {
    Preferences prefs;
    Session session(prefs);
    auto dialogs = std::make_shared<RecordedSessionDialogs>();
    session.set_dialogs(dialogs);
    EXPECT_FALSE(session.load_project(missing));
    EXPECT_FALSE(session.save_project(elsewhere));
    const QByteArray changed = save_twice(session);
    // Overwriting writes the session's own version, which does not end in the added space, so the
    // bytes must differ.
    EXPECT_NE(contents(), changed) << "Overwrite did not write the file";
    // The failed save shows no progress. The first good save shows it without a question; the
    // second asks first and starts its progress only after the answer.
    const std::vector<std::string> expected = {
        "critical ZorvaneStudio: File does not exist: " + missing.toStdString(),
        "warning Read only: The file is in read only mode",
        "progress Saving Project...",
        "question " + saved.toStdString(),
        "progress Saving Project...",
    };
    EXPECT_EQ(dialogs->shown, expected);
    EXPECT_TRUE(test::boxes().empty());
  }

  // None given: the boxes' texts are logged, the question is answered with cancel (the file
  // changed on disk stays as it is) and nothing reaches the window's dialogs.
  {
    // Removes the file left by the first part, so that the first save here starts without one on
    // disk.
    QFile::remove(saved);
    Preferences prefs;
    Session session(prefs);
    // Has to exist before the first call, as the first message expected comes from loading the
    // missing project.
    test::LogCapture log;
    EXPECT_FALSE(session.load_project(missing));
    EXPECT_FALSE(session.save_project(elsewhere));
    const QByteArray changed = save_twice(session);
    // Cancel must leave the bytes exactly as they were changed, the added space included.
    EXPECT_EQ(contents(), changed) << "the changed file was written over";
    ASSERT_FALSE(log.errors().empty());
    EXPECT_EQ(log.errors()[0], "ZorvaneStudio: File does not exist: " + missing.toStdString());
    // Only the first two warnings are compared, so further ones would not fail the test; the check
    // also keeps the two index reads in range.
    ASSERT_GE(log.warnings().size(), 2u);
    EXPECT_EQ(log.warnings()[0], "Read only: The file is in read only mode");
    EXPECT_EQ(log.warnings()[1], saved.toStdString() +
                                     " has changed on disk since it was opened or last saved; it was left as it is");
    EXPECT_TRUE(test::boxes().empty());
  }
}

}  // namespace
}  // namespace zorvane
