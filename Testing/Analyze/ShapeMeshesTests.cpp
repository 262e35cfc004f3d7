/*
 * Checks the mesh side of a Shape: its original, groomed and reconstructed groups, the transform
 * that centres it, the groomed wrappers, and feature values taken from mesh arrays, images or text
 * files. A group asked for with true is complete or has failed when the call returns, while false
 * returns what is there at that moment. For features of a mesh the order matters: particles are
 * set and the mesh is generated first, then load_feature fills the values that get_point_features
 * returns per particle. The shapes of one test share the fixture's MeshManager.
 */
#include <gtest/gtest.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <QSignalSpy>
#include <cstdio>
#include <filesystem>

#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "AnalyzeTestFiles.h"
#include "CoreApplication.h"
#include "Image/Image.h"
#include "MeshWrapper/VtkMeshWrapper.h"
#include "Support/LogCapture.h"
#include "Support/PointFields.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Support/UnreadableFiles.h"
#include "Utils/ParticleCoordinates.h"

using namespace zorvane;

namespace {

// The weights differ per axis, so swapped coordinates show: (1, 0, 0) gives 1, (0, 1, 0) gives 2
// and (0, 0, 1) gives 3.
float field(double x, double y, double z) { return static_cast<float>(x + 2 * y + 3 * z); }

// Looks for the whole message, not a part of it, and tolerates others beside it, for loads that
// may log more than the line of interest.
bool contains(const std::vector<std::string>& messages, const std::string& text) {
  return std::find(messages.begin(), messages.end(), text) != messages.end();
}

class ShapeMeshes : public testing::Test {
 protected:
  void SetUp() override {
    // Waiting for a Qt signal needs an application object, so it is requested before anything else
    // is built.
    test::coreApplication();
    manager_ = std::make_shared<MeshManager>();
    manager_->set_cache_memory_percent(10);
  }

  std::shared_ptr<Shape> makeShape(std::shared_ptr<Subject> subject) {
    auto shape = std::make_shared<Shape>();
    shape->set_mesh_manager(manager_);
    // Without a subject the shape stands for a computed one, which has no files to load meshes or
    // images from.
    if (subject) shape->set_subject(subject);
    return shape;
  }

  test::TempDir dir_;
  std::shared_ptr<MeshManager> manager_;
};

}  // namespace

TEST_F(ShapeMeshes, ModesChooseTheGroupAndDomainZeroCentresTheShape) {
  const std::string a = test::writeMeshFile(test::makeIcosphere(10.0, 2, 10, 0, 0), dir_.file("a.vtk"));
  const std::string b = test::writeMeshFile(test::makeIcosphere(3.0, 2, 0, 40, 7), dir_.file("b.vtk"));
  // The groomed files come in the opposite order, so domain 0 is centred at (10, 0, 0) in the
  // original group and at (0, 40, 7) in the groomed one. That tells which group set the
  // translation.
  auto shape = makeShape(test::makeSubject(2, {a, b}, {b, a}));
  Particles particles;
  // Only domain 0 gets particles. The reconstructed group follows the domains of the particles, so
  // one mesh is enough to complete it.
  particles.set_local_particles(0, test::flatten(test::fibonacciSpherePoints(64, 10.0)));
  shape->set_particles(particles);

  const MeshGroup original = shape->get_original_meshes(true);
  ASSERT_TRUE(original.valid());
  // This is the centre of a.vtk, which the transform has to carry to the origin.
  double p[3] = {10, 0, 0};
  shape->get_transform(0)->TransformPoint(p, p);
  EXPECT_NEAR(p[0], 0.0, 1e-9);
  EXPECT_NEAR(p[1], 0.0, 1e-9);
  EXPECT_NEAR(p[2], 0.0, 1e-9);
  // A valid group is returned as it is.
  EXPECT_EQ(shape->get_meshes(DisplayMode::Original, false).meshes(), original.meshes());

  // The groomed group, filled last, centres on its own domain 0 (b.vtk).
  ASSERT_TRUE(shape->get_groomed_meshes(true).valid());
  double q[3] = {0, 40, 7};
  // The transform asked for without a domain has changed with the groomed load: y = 40, the centre
  // of b.vtk, now goes to 0.
  shape->get_original_transform()->TransformPoint(q, q);
  EXPECT_NEAR(q[1], 0.0, 1e-9);

  const MeshGroup reconstructed = shape->get_reconstructed_meshes(true);
  ASSERT_TRUE(reconstructed.valid());
  // The value 5 stands for a mode that is none of the three used here; it has to end up at the
  // reconstructed group.
  EXPECT_EQ(shape->get_meshes(static_cast<DisplayMode>(5), false).meshes(), reconstructed.meshes());
}

TEST_F(ShapeMeshes, EmptyAndFailedMeshes) {
  // An image of zeros has no surface. The result is a mesh without points, which still fills its
  // slot and makes the group valid, whereas the missing original file yields no mesh at all.
  const std::string blank = test::writeImageFile(test::makeConstantImage({6, 6, 6}, 0.0f), dir_.file("blank.nrrd"));
  auto shape = makeShape(test::makeSubject(1, {dir_.file("missing.vtk")}, {blank}));
  test::LogCapture log;
  const MeshGroup groomed = shape->get_groomed_meshes(true);
  EXPECT_TRUE(groomed.valid());
  EXPECT_EQ(groomed.meshes()[0]->get_poly_data()->GetNumberOfPoints(), 0);
  EXPECT_TRUE(contains(log.errors(), "Generated mesh is empty, file: " + blank));
  // A failed generation leaves the slot empty.
  EXPECT_FALSE(shape->get_original_meshes(true).valid());

  auto computed = makeShape(nullptr);
  // These messages are expected on the standard error stream and not in the log, so LogCapture
  // would not do here.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(computed->get_original_meshes(true).valid());
  EXPECT_FALSE(computed->get_groomed_meshes(true).valid());
  // Asks for the original meshes itself, which accounts for the third line of the expected output.
  // Nothing is stored, so the feature then reads back empty.
  computed->load_feature(DisplayMode::Original, "thickness");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: asked for original mesh when none is present!\n"
            "Error: asked for groomed meshes when none are present!\n"
            "Error: asked for original mesh when none is present!\n");
  EXPECT_EQ(computed->get_point_features("thickness").size(), 0);
}

TEST_F(ShapeMeshes, GroomedMeshWrappersAreBuiltOnce) {
  const std::string a = test::writeMeshFile(test::makeIcosphere(10.0, 2), dir_.file("a.vtk"));
  auto shape = makeShape(test::makeSubject(2, {}, {a, a}));
  const auto wrappers = shape->get_groomed_mesh_wrappers();
  ASSERT_EQ(wrappers.size(), 2u);
  // Equal vectors of pointers mean that the second call returned the same wrapper objects.
  EXPECT_EQ(shape->get_groomed_mesh_wrappers(), wrappers);
  // Resetting the groomed meshes keeps the wrappers.
  shape->reset_groomed_mesh();
  EXPECT_EQ(shape->get_groomed_mesh_wrappers(), wrappers);

  auto missing = makeShape(test::makeSubject(2, {}, {a, dir_.file("gone.vtk")}));
  // The second attempt must throw as well. If the first had left a list with only domain 0 built,
  // it would be returned here. Domains count from 0, so the missing file is that of domain 1.
  for (int attempt = 0; attempt < 2; attempt++) {
    try {
      missing->get_groomed_mesh_wrappers();
      FAIL() << "expected std::runtime_error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Groomed mesh unavailable for domain 1");
    }
  }
}

TEST_F(ShapeMeshes, FeaturesFromMeshArrays) {
  auto sphere = test::makeUVSphere(10.0, 24);
  test::addFloatPointField(sphere, "thickness", field);
  const std::string file = test::writeMeshFile(sphere, dir_.file("thick.vtk"));
  auto shape = makeShape(test::makeSubject(1, {file}));
  test::PointList chosen;
  // The particles are placed exactly on mesh vertices, so the expected value is simply field() at
  // that position. Each index has to be below the number of points of the sphere.
  for (vtkIdType i : {0, 17, 250, 400}) {
    double p[3];
    sphere->GetPoint(i, p);
    chosen.push_back({p[0], p[1], p[2]});
  }
  Particles particles;
  particles.set_local_particles(0, test::flatten(chosen));
  shape->set_particles(particles);

  // The mesh has to exist before the feature is loaded, since the values are read from its array.
  ASSERT_TRUE(shape->get_original_meshes(true).valid());
  shape->load_feature(DisplayMode::Original, "thickness");
  const Eigen::VectorXf values = shape->get_point_features("thickness");
  ASSERT_EQ(values.size(), 4);
  for (size_t k = 0; k < chosen.size(); k++) {
    // The mesh file holds the values as text.
    EXPECT_NEAR(values[static_cast<Eigen::Index>(k)], field(chosen[k][0], chosen[k][1], chosen[k][2]), 1e-4) << k;
  }
  // A name that was never loaded gives an empty vector and no error.
  EXPECT_EQ(shape->get_point_features("unknown").size(), 0);
}

TEST_F(ShapeMeshes, FeaturesFromImages) {
  // Voxel centres from -12 to 12: the radius-10 sphere lies inside; the shifted image is out of reach.
  const std::string inside = test::writeImageFile(
      test::makeConstantImage({25, 25, 25}, 2.5f, {1.0, 1.0, 1.0}, {-12.0, -12.0, -12.0}), dir_.file("inside.nrrd"));
  const std::string away = test::writeImageFile(
      test::makeConstantImage({5, 5, 5}, 9.0f, {1.0, 1.0, 1.0}, {100.0, 100.0, 100.0}), dir_.file("away.nrrd"));
  const std::string mesh = test::writeMeshFile(test::makeIcosphere(10.0, 2), dir_.file("sphere.vtk"));
  auto subject = test::makeSubject(1, {mesh});
  // Features are looked up by name in this map; "broken" has an entry, but its file does not
  // exist.
  subject->set_feature_filenames({{"density", inside}, {"far", away}, {"broken", dir_.file("none.nrrd")}});
  auto shape = makeShape(subject);
  Particles particles;
  // The first particle lies on the sphere and inside the image. The second, at z = 40, is far
  // beyond the last voxel centre at 12.
  particles.set_local_particles(0, test::flatten({{0, 0, 10}, {0, 0, 40}}));
  shape->set_particles(particles);
  ASSERT_TRUE(shape->get_original_meshes(true).valid());

  shape->load_feature(DisplayMode::Original, "density");
  // The particle outside the image gets 0, not the 2.5 of the nearest mesh point.
  EXPECT_EQ(shape->get_point_features("density"), Eigen::Vector2f(2.5f, 0.0f));
  auto poly = shape->get_original_meshes(false).meshes()[0]->get_poly_data();
  auto* density = vtkFloatArray::SafeDownCast(poly->GetPointData()->GetArray("density"));
  ASSERT_NE(density, nullptr);
  // Minimum and maximum are both 2.5, so every vertex was sampled inside the image and none fell
  // back to 0.
  EXPECT_EQ(density->GetValueRange()[0], 2.5f);
  EXPECT_EQ(density->GetValueRange()[1], 2.5f);

  shape->load_feature(DisplayMode::Original, "far");
  // An image that covers no particle still gives one value for each, all 0. A file that cannot be
  // opened gives none, as the check for "broken" shows.
  EXPECT_EQ(shape->get_point_features("far"), Eigen::Vector2f(0.0f, 0.0f));

  test::LogCapture log;
  shape->load_feature(DisplayMode::Original, "broken");
  EXPECT_TRUE(contains(log.errors(), "Unable to open file: " + dir_.file("none.nrrd")));
  EXPECT_EQ(shape->get_point_features("broken").size(), 0);
}

TEST_F(ShapeMeshes, FeaturesFromScalarFiles) {
  auto shape = makeShape(nullptr);
  test::writeFile(dir_.file("three.txt"), "1\n2\n3\n");
  test::writeFile(dir_.file("word.txt"), "1\nword\n3\n");
  shape->load_feature_from_scalar_file(dir_.file("three.txt"), "error");
  EXPECT_EQ(shape->get_point_features("error"), Eigen::Vector3f(1, 2, 3));
  shape->load_feature_from_scalar_file(dir_.file("word.txt"), "other");
  // Reading stops at the first word that is no number: the 1 before it is kept, the 3 after it is
  // lost.
  EXPECT_EQ(shape->get_point_features("other"), Eigen::VectorXf::Constant(1, 1.0f));
  // Uses the name "error" again, so that a failed read which cleared or replaced the stored values
  // would show.
  shape->load_feature_from_scalar_file(dir_.file("missing.txt"), "error");
  EXPECT_EQ(shape->get_point_features("error"), Eigen::Vector3f(1, 2, 3));
}

// A named pipe blocked the read for ever and /dev/zero read until the memory ran out.
TEST_F(ShapeMeshes, ScalarFilesThatAreNoRegularFilesAreRefused) {
  auto shape = makeShape(nullptr);
  test::writeFile(dir_.file("three.txt"), "1\n2\n3\n");
  // Stored first, so that each refused file can be checked to leave these values alone.
  shape->load_feature_from_scalar_file(dir_.file("three.txt"), "error");
  const auto files = test::unreadableFiles(dir_, ".txt", maxParticleFileBytes);
  // Watches the path of the first entry only, so the test relies on the order in which
  // unreadableFiles() lists its files.
  test::PipeWatchdog watchdog({files[0].path});
  for (const auto& file : files) {
    SCOPED_TRACE(file.label);
    test::LogCapture log;
    shape->load_feature_from_scalar_file(file.path, "error");
    EXPECT_EQ(log.errors(),
              std::vector<std::string>{"Unable to open scalar file: " + file.path + " (" + file.reason + ")"});
    EXPECT_EQ(shape->get_point_features("error"), Eigen::Vector3f(1, 2, 3));
  }
  // A watchdog that has fired means that a read got stuck on the watched path.
  EXPECT_FALSE(watchdog.fired());
}

TEST_F(ShapeMeshes, ImageVolumeKeepsTheLastImage) {
  const std::string first = test::writeImageFile(test::makeConstantImage({4, 4, 4}, 1.0f), dir_.file("first.nrrd"));
  const std::string second = test::writeImageFile(test::makeConstantImage({4, 4, 4}, 2.0f), dir_.file("second.nrrd"));
  auto subject = test::makeSubject(1);
  subject->set_feature_filenames({{"a", first}, {"b", second}});
  auto shape = makeShape(subject);

  auto image = shape->get_image_volume("a");
  ASSERT_NE(image, nullptr);
  // Held: asking again does not read the file.
  std::filesystem::remove(first);
  EXPECT_EQ(shape->get_image_volume("a"), image);
  auto other = shape->get_image_volume("b");
  ASSERT_NE(other, nullptr);
  // The test still owns the first image, so the second cannot have been given the same address by
  // chance.
  EXPECT_NE(other, image);
  EXPECT_EQ(shape->get_image_volume("b"), other);
  // Replaced: "a" is read again, and its file is gone.
  EXPECT_ANY_THROW(shape->get_image_volume("a"));
  // The failed read of "a" has not pushed out the image that was held.
  EXPECT_EQ(shape->get_image_volume("b"), other);

  // A name without an entry gives null, while a known name whose file is missing throws, as above.
  EXPECT_EQ(shape->get_image_volume("c"), nullptr);
  EXPECT_EQ(makeShape(nullptr)->get_image_volume("a"), nullptr);
}

TEST_F(ShapeMeshes, ValuesStoredWhileReconstructingAppearAtTheNextLoad) {
  auto shape = makeShape(test::makeSubject(1));
  Particles particles;
  particles.set_local_particles(0, test::flatten(test::fibonacciSpherePoints(128, 10.0)));
  shape->set_particles(particles);

  // The spy has to listen before the request below starts the reconstruction, or the signal could
  // pass unnoticed.
  QSignalSpy spy(manager_.get(), &MeshManager::new_mesh);
  // One value per particle, all alike, so any weighting between particles must give 4 again at
  // every vertex.
  const Eigen::VectorXf values = Eigen::VectorXf::Constant(128, 4.0f);
  shape->set_point_features("score", values);
  // This call does not wait: it sets the reconstruction going and returns a group that is not
  // complete yet.
  EXPECT_FALSE(shape->get_reconstructed_meshes(false).valid());
  // Runs the event loop until the signal arrives, for at most 30 seconds.
  ASSERT_TRUE(spy.wait(30000));

  const MeshGroup ready = shape->get_reconstructed_meshes(false);
  ASSERT_TRUE(ready.valid());
  // The values were stored before this mesh existed and are not put on it by themselves;
  // load_feature does that.
  EXPECT_FALSE(ready.meshes()[0]->get_poly_data()->GetPointData()->HasArray("score"));
  shape->load_feature(DisplayMode::Reconstructed, "score");
  auto* score = vtkFloatArray::SafeDownCast(ready.meshes()[0]->get_poly_data()->GetPointData()->GetArray("score"));
  ASSERT_NE(score, nullptr);
  EXPECT_NEAR(score->GetValueRange()[0], 4.0f, 1e-5);
  EXPECT_NEAR(score->GetValueRange()[1], 4.0f, 1e-5);

  // Loading again finds the array on the mesh; once it is gone, the stored values come back.
  shape->load_feature(DisplayMode::Reconstructed, "score");
  // The same array pointer shows that the second load left the mesh alone.
  EXPECT_EQ(ready.meshes()[0]->get_poly_data()->GetPointData()->GetArray("score"), score);
  // Removing the array may free it, so score must not be used after this line.
  ready.meshes()[0]->get_poly_data()->GetPointData()->RemoveArray("score");
  shape->load_feature(DisplayMode::Reconstructed, "score");
  EXPECT_TRUE(ready.meshes()[0]->get_poly_data()->GetPointData()->HasArray("score"));
  EXPECT_EQ(shape->get_point_features("score"), values);
}

TEST_F(ShapeMeshes, SharedFeatureValuesStayAsTheyWereWhenStoredAgain) {
  auto shape = makeShape(nullptr);
  // A feature that was never stored gives a null pointer here, where get_point_features gives an
  // empty vector.
  EXPECT_EQ(shape->get_shared_point_features("score"), nullptr);
  shape->set_point_features("score", Eigen::Vector3f(1, 2, 3));
  const auto held = shape->get_shared_point_features("score");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*held, Eigen::Vector3f(1, 2, 3));

  // The new vector also differs in length. A store that wrote into the old one would change what
  // held points to, so each store has to put a new vector in its place.
  shape->set_point_features("score", Eigen::Vector2f(7, 8));
  EXPECT_EQ(*held, Eigen::Vector3f(1, 2, 3));
  EXPECT_EQ(*shape->get_shared_point_features("score"), Eigen::Vector2f(7, 8));
  EXPECT_EQ(shape->get_point_features("score"), Eigen::Vector2f(7, 8));
}
