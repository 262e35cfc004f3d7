/*
 * Checks how a session keeps its view settings as text parameters and which signals its setters
 * send. Setters write through to the parameter store and getters parse the text back, falling back
 * to a default when a key is absent, so the tests look at both ends: the raw text and the typed
 * value. Several setters compare with the current value first, and the image setters also do
 * nothing while the session is loading. The last test covers the default feature map, which is
 * taken from mesh files on disk.
 */
#include <gtest/gtest.h>

#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <QSignalSpy>

#include "Analyze/Particles.h"
#include "Mesh/Mesh.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/PointFields.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

class ViewState : public ::testing::Test {
 protected:
  // Reads the raw text behind a getter; "<missing>" tells an absent key apart from one stored as
  // an empty string.
  std::string stored(const std::string& key) { return session_.parameters().get(key, "<missing>"); }

  // Must stay above session_: members are built in declaration order and the session takes the
  // preferences in its constructor.
  Preferences prefs_;
  Session session_{prefs_};
};

TEST_F(ViewState, FreshSessionDefaults) {
  EXPECT_EQ(session_.get_display_mode(), DisplayMode::Original);
  EXPECT_EQ(session_.get_tool_state(), "data");
  EXPECT_TRUE(session_.get_feature_auto_scale());
  EXPECT_EQ(session_.get_feature_range_min(), 0.0);
  EXPECT_EQ(session_.get_feature_range_max(), 0.0);
  EXPECT_TRUE(session_.get_show_planes());
  EXPECT_TRUE(session_.should_show_planes());
  EXPECT_TRUE(session_.get_show_landmarks());
  EXPECT_EQ(session_.get_image_name(), "-none-");
  EXPECT_EQ(session_.get_image_axis(), Axis::Z);
  EXPECT_FALSE(session_.get_image_3d_mode());
  EXPECT_TRUE(session_.get_image_share_window_and_level());
  EXPECT_TRUE(session_.get_image_sync_slice());
  EXPECT_FALSE(session_.get_show_good_bad_particles());
  EXPECT_TRUE(session_.get_good_bad_particles().empty());
  // Comes after the getters on purpose: the defaults are supplied on reading, and reading them
  // leaves no key behind.
  EXPECT_TRUE(session_.parameters().get_map().empty());
}

TEST_F(ViewState, ValuesAreStoredAsText) {
  QSignalSpy range(&session_, &Session::feature_range_changed);
  session_.set_feature_range_min(0.5);
  // Six decimals, the format of std::to_string; 0.5 passes through it unchanged, so the exact
  // comparison below holds.
  EXPECT_EQ(stored("feature_range_min"), "0.500000");
  EXPECT_EQ(session_.get_feature_range_min(), 0.5);
  session_.set_feature_range(-1.0, 2.0);
  EXPECT_EQ(session_.get_feature_range_max(), 2.0);
  session_.set_feature_auto_scale(false);
  EXPECT_EQ(stored("feature_auto_scale"), "false");
  // Three setter calls give four signals, so the count is not one per call.
  EXPECT_EQ(range.count(), 4);

  session_.set_good_bad_particles({true, false, true});
  EXPECT_EQ(stored("good_bad_particles"), "1 0 1");
  EXPECT_EQ(session_.get_good_bad_particles(), (std::vector<bool>{true, false, true}));

  QSignalSpy display(&session_, &Session::update_display);
  // False is already the default, so the single signal belongs to the change to true.
  session_.set_show_good_bad_particles(false);
  session_.set_show_good_bad_particles(true);
  EXPECT_EQ(display.count(), 1);
}

TEST_F(ViewState, ImageAxisReading) {
  const std::vector<std::pair<std::string, Axis>> cases = {
      {"X", Axis::X}, {"y", Axis::Y}, {"z", Axis::Z}, {"w", Axis::Z}, {"", Axis::Z}, {"XY", Axis::Z}};
  for (const auto& [text, axis] : cases) {
    // Writes past the setter, so that the getter's reading of odd text is tested alone. Lower case
    // is accepted ("y" gives Y), but the whole text must match: "XY" falls back to Z, as "w" and
    // the empty text do.
    session_.parameters().set("image_axis", text);
    EXPECT_EQ(session_.get_image_axis(), axis) << text;
  }
}

TEST_F(ViewState, ImageSettersStoreOnlyChangesAndNothingWhileLoading) {
  QSignalSpy slices(&session_, &Session::image_slice_settings_changed);
  // Z equals the default, so this is no change even though no key exists yet.
  session_.set_image_axis("Z");
  EXPECT_FALSE(session_.parameters().key_exists("image_axis"));
  EXPECT_EQ(slices.count(), 0);
  session_.set_image_axis("X");
  EXPECT_EQ(stored("image_axis"), "X");
  EXPECT_EQ(slices.count(), 1);

  EXPECT_TRUE(session_.set_image_name("ct"));
  EXPECT_FALSE(session_.set_image_name("ct"));
  session_.set_image_3d_mode(true);
  // One signal each for the axis, the first "ct" and the 3D mode; the repeated name adds none.
  EXPECT_EQ(slices.count(), 3);

  session_.set_loading(true);
  // False although the name differs: the result means "stored", not "equal".
  EXPECT_FALSE(session_.set_image_name("mri"));
  session_.set_image_axis("Y");
  session_.set_image_3d_mode(false);
  session_.set_image_share_window_and_level(false);
  session_.set_image_sync_slice(false);
  EXPECT_EQ(stored("image_name"), "ct");
  EXPECT_EQ(session_.get_image_axis(), Axis::X);
  EXPECT_TRUE(session_.get_image_3d_mode());
  EXPECT_TRUE(session_.get_image_share_window_and_level());
  EXPECT_TRUE(session_.get_image_sync_slice());
  EXPECT_EQ(slices.count(), 3);

  session_.set_loading(false);
  // The same call was ignored during loading, so it was the loading state and not the value that
  // held it back.
  session_.set_image_sync_slice(false);
  EXPECT_EQ(stored("image_sync_slice"), "false");
}

TEST_F(ViewState, ShowPlanesAndLandmarksSignalOnlyChanges) {
  QSignalSpy planes(&session_, &Session::planes_changed);
  session_.set_show_planes(false);
  session_.set_show_planes(false);
  EXPECT_EQ(planes.count(), 1);
  EXPECT_EQ(stored("show_planes"), "false");

  QSignalSpy landmarks(&session_, &Session::landmarks_changed);
  session_.set_show_landmarks(true);
  EXPECT_FALSE(session_.parameters().key_exists("show_landmarks"));
  session_.set_show_landmarks(false);
  EXPECT_EQ(landmarks.count(), 1);

  // With planes switched on again, the display mode is the only reason left for not showing them.
  session_.set_show_planes(true);
  session_.set_display_mode(DisplayMode::Reconstructed);
  EXPECT_FALSE(session_.should_show_planes());
}

TEST_F(ViewState, DefaultFeatureMapComesFromTheFirstInputMesh) {
  test::TempDir folder;
  auto with_field = test::makeUVSphere(5.0, 12);
  // The field takes the x coordinate, so it varies over the sphere, unlike the constant 0.5
  // further down.
  test::addFloatPointField(with_field, "thickness", [](double x, double, double) { return static_cast<float>(x); });
  with_field->GetPointData()->SetActiveScalars("thickness");
  Mesh(with_field).write(folder.file("thick.vtk"));
  Mesh(test::makeUVSphere(5.0, 12)).write(folder.file("plain.vtk"));
  auto with_constant = test::makeUVSphere(5.0, 12);
  test::addFloatPointField(with_constant, "scalars", [](double, double, double) { return 0.5f; });
  with_constant->GetPointData()->SetActiveScalars("scalars");
  Mesh(with_constant).write(folder.file("constant.vtk"));

  auto project_with = [&](const std::string& file) {
    auto project = session_.get_project();
    // Emptying the list first makes the new subject the first one, whichever file was used before.
    project->get_subjects().clear();
    auto subject = std::make_shared<Subject>();
    subject->set_number_of_domains(1);
    subject->set_original_filenames({file});
    project->get_subjects().push_back(subject);
    project->update_subjects();
  };
  EXPECT_EQ(session_.get_default_feature_map(), "");  // no subjects
  project_with(folder.file("thick.vtk"));
  EXPECT_EQ(session_.get_default_feature_map(), "thickness");
  project_with(folder.file("plain.vtk"));
  // Following "thickness", this also shows that the earlier answer is not kept.
  EXPECT_EQ(session_.get_default_feature_map(), "");
  project_with(folder.file("constant.vtk"));  // one value everywhere shows nothing
  EXPECT_EQ(session_.get_default_feature_map(), "");
  // An image domain is not read at all: the missing file raises nothing.
  project_with(folder.file("missing.nrrd"));
  EXPECT_EQ(session_.get_default_feature_map(), "");
}

}  // namespace
}  // namespace zorvane
