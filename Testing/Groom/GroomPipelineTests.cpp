/*
 * Runs the image, mesh and contour steps of Groom without a whole-project run. Some tests pass an
 * Image or Mesh straight to run_image_pipeline or run_mesh_pipeline, which change it in place;
 * others call the pipeline for one subject and domain, then read the groomed file names and 4x4
 * transforms the subject holds. Where settings come from the project, they are stored before Groom
 * is built. A ProgressCapture is created before the call whose step reports it collects.
 */
#include <gtest/gtest.h>

#include <itkImage.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <stdexcept>

#include "GroomFixtures.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Support/ImageMakers.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace fs = boost::filesystem;

namespace {

// A 4x4 matrix stored row by row, so the translation sits at positions 3, 7 and 11.
const std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The size check comes first because the loop indexes both vectors by the expected size. A failed
// ASSERT leaves just this helper, so the calling test carries on.
void expectValues(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance,
                  const std::string& label = "") {
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (size_t k = 0; k < expected.size(); k++) EXPECT_NEAR(actual[k], expected[k], tolerance) << label << " " << k;
}

// The tolerance is tight enough that points count as the same when nothing moved them; smoothing
// moves them far more than 1e-12.
bool samePoints(const Mesh& a, const Mesh& b) { return a.points().isApprox(b.points(), 1e-12); }

}  // namespace

//---------------------------------------------------------------------------
// Image pipeline

TEST(GroomImagePipeline, PaddingRebasesTheRegion) {
  TempDir dir;
  Groom groom(makeProject(dir.path(), {}));
  GroomParameters params(makeProject(dir.path(), {}), "");
  disableImageSteps(params);
  params.set_auto_pad_tool(true);
  // Padding adds 3 voxels on both sides of an axis: 20 + 2 * 3 = 26. The region still has to start
  // at index 0, so the shift goes into the origin.
  params.set_padding_amount(3);

  Image image(makeEllipsoidSegmentation({20, 20, 20}, {0.5, 1.0, 2.0}, {6, 6, 6}, {1.0, 2.0, 3.0}));
  // Read before the pipeline changes the image in place. After padding by 3 the same voxel is
  // found at index 13 on the three axes.
  const float probe = image.getITKImage()->GetPixel({{10, 10, 10}});
  ProgressCapture progress;
  ASSERT_TRUE(groom.run_image_pipeline(image, params));

  const auto region = image.getITKImage()->GetLargestPossibleRegion();
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(region.GetIndex()[k], 0);
    EXPECT_EQ(region.GetSize()[k], 26u);
  }
  // The origin moves by 3 voxels of that axis's spacing, here 1.0 - 1.5 = -0.5, so the content
  // keeps its physical position.
  EXPECT_NEAR(image.origin()[0], 1.0 - 3 * 0.5, 1e-12);
  EXPECT_NEAR(image.origin()[1], 2.0 - 3 * 1.0, 1e-12);
  EXPECT_NEAR(image.origin()[2], 3.0 - 3 * 2.0, 1e-12);
  EXPECT_EQ(image.getITKImage()->GetPixel({{13, 13, 13}}), probe);
  // The corner lies in the added border, which is filled with background.
  EXPECT_EQ(image.getITKImage()->GetPixel({{0, 0, 0}}), 0.0f);
  EXPECT_EQ(progress.reports().size(), 1u);
}

// Without antialiasing a binary segmentation is distanced at the level between its two
// labels: positive on the inside label, negative on the background, the surface halfway
// between the voxels. An image of more values keeps the level 0.
TEST(GroomImagePipeline, WithoutAntialiasABinarySegmentationIsDistancedBetweenItsLabels) {
  TempDir dir;
  auto project = makeProject(dir.path(), {});
  Groom groom(project);
  struct Case {
    const char* name;
    bool isolate;
    float label;
  };
  for (const Case& c : {Case{"isolated", true, 1.0f}, Case{"labels 0 and 255", false, 255.0f}}) {
    SCOPED_TRACE(c.name);
    GroomParameters params(project, "");
    params.set_antialias_tool(false);
    params.set_blur_tool(false);  // keeps every voxel's sign checkable
    params.set_isolate_tool(c.isolate);
    Image segmentation(makeEllipsoidSegmentation({24, 24, 24}, {1.0, 1.0, 1.0}, {8, 6, 5}));
    // Scales the labels 0 and 1 to 0 and c.label. With isolation off the second case reaches the
    // distance step as 0 and 255, so the level must come from the labels and not from a fixed 0.5.
    segmentation *= static_cast<double>(c.label);
    // The pipeline works on this copy, and the loop below reads the untouched segmentation as its
    // reference.
    Image image(segmentation);
    ProgressCapture progress;
    ASSERT_TRUE(groom.run_image_pipeline(image, params));

    const auto groomed = image.getITKImage();
    const auto original = segmentation.getITKImage();
    int inside = 0, outside = 0;
    itk::ImageRegionConstIteratorWithIndex<Image::ImageType> it(groomed, groomed->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it) {
      Image::ImageType::PointType p;
      // Cropping and padding are left on, so the groomed image has another region than the
      // original. Voxels are therefore matched by physical position, not by index.
      groomed->TransformIndexToPhysicalPoint(it.GetIndex(), p);
      Image::ImageType::IndexType at;
      // The conversion returns false for a point outside the original image, so such a voxel
      // counts as background. The && also keeps GetPixel from being called with an index outside
      // the image.
      const bool labelled = original->TransformPhysicalPointToIndex(p, at) && original->GetPixel(at) == c.label;
      if (labelled) {
        ASSERT_GT(it.Get(), 0.0f) << it.GetIndex();
        inside++;
      } else {
        ASSERT_LT(it.Get(), 0.0f) << it.GetIndex();
        outside++;
      }
      // The surface runs between the voxels: none lies on it (the nearest are half a
      // voxel's edge or diagonal away).
      EXPECT_GE(std::abs(it.Get()), 0.28f) << it.GetIndex();
    }
    // Guards against a match that puts nearly all voxels on one side, which would leave one of the
    // sign checks above almost unused.
    EXPECT_GT(inside, 500);
    EXPECT_GT(outside, 500);
  }

  // A distance image (negative inside): the level 0 is kept, so is every voxel's side.
  GroomParameters params(project, "");
  disableImageSteps(params);
  // The distance transform is the one step switched back on, so a change of sign can come from
  // nowhere else.
  params.set_fast_marching(true);
  Image distance(makeSphereDistance({20, 20, 20}, {1.0, 1.0, 1.0}, 6.0, {9.5, 9.5, 9.5}));
  Image image(distance);
  ProgressCapture progress;
  ASSERT_TRUE(groom.run_image_pipeline(image, params));
  for (int i = 0; i < 20; i++) {
    const Image::ImageType::IndexType at = {{i, 10, 10}};
    const float before = distance.getITKImage()->GetPixel(at);
    // Voxels within half a voxel of the surface are left out, since a small shift of the surface
    // may change their side. The row through the sphere still has voxels well inside and well
    // outside.
    if (std::abs(before) > 0.5f) {
      EXPECT_EQ(image.getITKImage()->GetPixel(at) > 0.0f, before > 0.0f) << i;
    }
  }
}

TEST(GroomImagePipeline, ResampleOnlyWithEverySpacingSet) {
  TempDir dir;
  auto project = makeProject(dir.path(), {});
  Groom groom(project);
  struct Case {
    bool isotropic;
    double iso;
    std::vector<double> spacing;
    std::array<double, 3> expected;
  };
  // The isotropic flag decides which setting is read, and the other is ignored: the second case
  // ignores {2, 2, 2} and the third ignores 0.5. A single 0 among the three spacings, as in {1, 1,
  // 0}, turns resampling off altogether.
  const std::vector<Case> cases = {
      {true, 0.5, {0, 0, 0}, {0.5, 0.5, 0.5}},
      {true, 0.0, {2, 2, 2}, {1.0, 1.0, 1.0}},  // the defaults: no resampling
      {false, 0.5, {1, 1, 0}, {1.0, 1.0, 1.0}},
      {false, 0.0, {2, 1.5, 0.5}, {2.0, 1.5, 0.5}},
  };
  for (const auto& c : cases) {
    GroomParameters params(project, "");
    disableImageSteps(params);
    params.set_resample(true);
    params.set_isotropic(c.isotropic);
    params.set_iso_spacing(c.iso);
    params.set_spacing(c.spacing);
    Image image(makeEllipsoidSegmentation({16, 16, 16}, {1.0, 1.0, 1.0}, {5, 5, 5}));
    ProgressCapture progress;
    ASSERT_TRUE(groom.run_image_pipeline(image, params));
    for (int k = 0; k < 3; k++) EXPECT_DOUBLE_EQ(image.spacing()[k], c.expected[k]) << c.iso;
    EXPECT_EQ(progress.reports().size(), 1u);  // the step counts whether it resampled or not
  }
}

TEST(GroomImagePipeline, SkipGroomingRecordsInputsAndIdentityPerDomain) {
  TempDir dir;
  writeSegmentation(dir.file("a.nrrd"));
  writeSegmentation(dir.file("b.nrrd"));
  auto project = makeProject(dir.path(), {{dir.file("a.nrrd"), dir.file("b.nrrd")}}, {"femur", "pelvis"});
  // Reflection is switched on to show that skipping wins over it: the transforms recorded below
  // are plain identities.
  setGroomParameters(*project, [](GroomParameters& p) {
    p.set_skip_grooming(true);
    p.set_reflect(true);
  });
  auto subject = project->get_subjects()[0];
  Groom groom(project);
  ProgressCapture progress;
  ASSERT_TRUE(groom.image_pipeline(subject, 0));
  ASSERT_TRUE(groom.image_pipeline(subject, 1));
  EXPECT_EQ(subject->get_groomed_filenames(), (std::vector<std::string>{dir.file("a.nrrd"), dir.file("b.nrrd")}));
  EXPECT_EQ(subject->get_groomed_transforms(), (Subject::TransformList{identity, identity}));
  EXPECT_TRUE(progress.reports().empty());
  // The input paths are recorded directly, so nothing is written and the output folder is not even
  // created.
  EXPECT_FALSE(fs::exists(dir.file("groomed")));

  // Skipping one domain leaves what the other entries hold.
  const std::vector<double> other(16, 2.0);
  // Three entries for two domains: the write to index 1 must neither touch entry 0 nor cut off the
  // entry past the last domain.
  subject->set_groomed_transforms({other, other, other});
  ASSERT_TRUE(groom.image_pipeline(subject, 1));
  EXPECT_EQ(subject->get_groomed_transforms(), (Subject::TransformList{other, identity, other}));
}

TEST(GroomImagePipeline, ReflectionBeforeCentring) {
  TempDir dir;
  writeSegmentation(dir.file("a.nrrd"), {4, -3, 2}, false);
  // The choice is compared with its case, so "left" mirrors and "Left" does not.
  for (const std::string side : {"left", "Left"}) {
    auto project = makeProject(dir.path(), {{dir.file("a.nrrd")}});
    setGroomParameters(*project, [](GroomParameters& p) {
      disableImageSteps(p);
      p.set_reflect(true);
      p.set_reflect_column("side");
      p.set_reflect_choice("left");
      p.set_reflect_axis("Y");
    });
    auto subject = project->get_subjects()[0];
    subject->set_table_values(StringMap{{"side", side}});
    Groom groom(project);
    ASSERT_TRUE(groom.image_pipeline(subject, 0));

    const std::string written = subject->get_groomed_filenames().at(0);
    EXPECT_EQ(written, dir.file("groomed/a_DT.nrrd"));
    // The centre is taken from the written file, because the recorded translation has to match
    // that file and not the input.
    const auto c = Image(written).centerOfMass(0.0, 1.0);
    // Mirrored on y: the matrix is the reflection times the centring translation.
    const double sy = side == "left" ? -1.0 : 1.0;
    // Centring comes first, then the mirror, so the y row is sy * (y - c[1]). With a centre of 16
    // and sy = -1 it maps y to 16 - y, hence the factor sy in the translation too.
    expectValues(subject->get_groomed_transforms().at(0),
                 {1, 0, 0, -c[0], 0, sy, 0, -sy * c[1], 0, 0, 1, -c[2], 0, 0, 0, 1}, 1e-9, side);
  }
}

//---------------------------------------------------------------------------
// Mesh and contour pipelines

TEST(GroomMeshPipeline, RemeshTarget) {
  TempDir dir;
  auto project = makeProject(dir.path(), {});
  struct Case {
    bool percentMode;
    double percent;
    int vertices;
    double gradation;
    int points;
    int expectedVertices;
    double expectedGradation;
  };
  // In percent mode the target is the share of the mesh's points, and the vertex setting is
  // ignored. Otherwise the vertex setting is used whatever the number of points. Both are raised
  // to at least 25, and the gradation is limited to 0 through 2, so 3.5 becomes 2.0 and -1.0
  // becomes 0.0.
  const std::vector<Case> cases = {
      {true, 75.0, 3000, 1.0, 20, 25, 1.0},     // 15, raised to the floor of 25
      {true, 50.0, 3000, 1.0, 4001, 2000, 1.0},  // 2000.5 truncated
      {false, 75.0, 3000, 3.5, 20, 3000, 2.0},
      {false, 75.0, 10, -1.0, 20, 25, 0.0},
  };
  for (const auto& c : cases) {
    GroomParameters params(project, "");
    params.set_remesh_percent_mode(c.percentMode);
    params.set_remesh_percent(c.percent);
    params.set_remesh_num_vertices(c.vertices);
    params.set_remesh_gradation(c.gradation);
    const auto target = Groom::get_remesh_target(params, c.points);
    EXPECT_EQ(target.vertices, c.expectedVertices) << c.points;
    EXPECT_EQ(target.gradation, c.expectedGradation) << c.gradation;
  }
}

TEST(GroomMeshPipeline, SmoothingMethods) {
  TempDir dir;
  auto project = makeProject(dir.path(), {});
  Groom groom(project);
  // Both spellings of the sinc method are accepted, but case matters. A name that is not
  // recognised leaves the points as they were without an error, and the step is still reported so
  // that progress adds up.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Laplacian", true}, {"Windowed Sinc", true}, {"WindowedSinc", true}, {"laplacian", false}, {"", false}};
  for (const auto& [method, smooths] : cases) {
    GroomParameters params(project, "");
    // Remeshing would move the points as well and hide whether the smoothing did anything.
    params.set_remesh(false);
    params.set_mesh_smooth(true);
    params.set_mesh_smoothing_method(method);
    Mesh original(makeEllipsoidMesh(12, 9, 7, 2));
    Mesh mesh = original;
    ProgressCapture progress;
    ASSERT_TRUE(groom.run_mesh_pipeline(mesh, params));
    EXPECT_EQ(!samePoints(mesh, original), smooths) << method;
    EXPECT_EQ(progress.reports().size(), 1u) << method;
  }
}

TEST(GroomMeshPipeline, DefaultsRemeshAndRecordTheCentring) {
  TempDir dir;
  writeMesh(dir.file("ball.vtk"), makeIcosphere(10.0, 3, 5.0, -3.0, 2.0));
  auto project = makeProject(dir.path(), {{dir.file("ball.vtk")}});
  Groom groom(project);
  // One operation for remeshing the single mesh and 10 for the alignment. Running mesh_pipeline
  // alone reports just the first.
  EXPECT_EQ(groom.get_total_ops(), 1 + 10);
  ProgressCapture progress;
  ASSERT_TRUE(groom.mesh_pipeline(project->get_subjects()[0], 0));
  EXPECT_EQ(progress.reports().size(), 1u);

  const auto subject = project->get_subjects()[0];
  const std::string written = dir.file("groomed/ball_groomed.vtk");
  ASSERT_EQ(subject->get_groomed_filenames(), std::vector<std::string>{written});
  Mesh groomed(written);
  // An icosphere divided three times has 10 * 4^3 + 2 = 642 points, and the default 75 percent
  // aims at 481. The bounds are loose because the remesher does not hit its target exactly.
  EXPECT_LT(groomed.numPoints(), 642);
  EXPECT_GT(groomed.numPoints(), 300);
  // The file stays where the input was; the transform carries the centring.
  const auto box = groomed.center();
  EXPECT_NEAR(box[0], 5.0, 0.3);
  EXPECT_NEAR(box[1], -3.0, 0.3);
  EXPECT_NEAR(box[2], 2.0, 0.3);
  // Unlike the box centre above, this is compared closely: the transform must carry the centre of
  // mass of the remeshed mesh as written, not that of the input.
  const auto c = groomed.centerOfMass();
  expectValues(subject->get_groomed_transforms().at(0), {1, 0, 0, -c[0], 0, 1, 0, -c[1], 0, 0, 1, -c[2], 0, 0, 0, 1},
               1e-4);
}

TEST(GroomMeshPipeline, SkipGroomingKeepsTheInputButReservesTheName) {
  TempDir dir;
  writeMesh(dir.file("ball.vtk"), makeIcosphere(10.0, 2, 5.0, -3.0, 2.0));
  auto project = makeProject(dir.path(), {{dir.file("ball.vtk")}});
  // The reflection is set up to match this subject by its name, so the identity below shows that
  // skipping ignores a reflection that would otherwise apply.
  setGroomParameters(*project, [](GroomParameters& p) {
    p.set_skip_grooming(true);
    p.set_reflect(true);
    p.set_reflect_column("name");
    p.set_reflect_choice("subject0");
  });
  auto subject = project->get_subjects()[0];
  Groom groom(project);
  ASSERT_TRUE(groom.mesh_pipeline(subject, 0));
  EXPECT_EQ(subject->get_groomed_filenames(), std::vector<std::string>{dir.file("ball.vtk")});
  EXPECT_EQ(subject->get_groomed_transforms(), Subject::TransformList{identity});
  EXPECT_FALSE(fs::exists(dir.file("groomed/ball_groomed.vtk")));
  // "ball" counts as taken although no file was written for it, so a second input with that base
  // name gets the number 2.
  EXPECT_EQ(groom.get_output_filename("other/ball.vtk", DomainType::Mesh), dir.file("groomed/ball2_groomed.vtk"));
}

TEST(GroomMeshPipeline, ContourReflection) {
  TempDir dir;
  writeMesh(dir.file("loop.vtk"), makeClosedPolyline(5.0, 32, 3.0, 4.0, 5.0));
  struct Case {
    std::string value;
    std::string axis;
    bool mirrored;
  };
  // Both the table value and the axis name must match exactly. "Left" misses the choice "left",
  // and the axis "x" is not "X", so neither case is mirrored.
  const std::vector<Case> cases = {{"left", "X", true}, {"Left", "X", false}, {"left", "x", false}};
  for (const auto& c : cases) {
    auto project = makeProject(dir.path(), {{dir.file("loop.vtk")}});
    // The input is a .vtk file like a mesh, so the domain type is set by hand. It is set before
    // Groom is built.
    project->set_original_domain_types({DomainType::Contour});
    setGroomParameters(*project, [&](GroomParameters& p) {
      p.set_reflect(true);
      p.set_reflect_column("side");
      p.set_reflect_choice("left");
      p.set_reflect_axis(c.axis);
    });
    auto subject = project->get_subjects()[0];
    subject->set_table_values(StringMap{{"side", c.value}});
    Groom groom(project);
    ProgressCapture progress;
    ASSERT_TRUE(groom.contour_pipeline(subject, 0));
    EXPECT_TRUE(progress.reports().empty());  // a contour is neither remeshed nor smoothed

    // Mirroring after the centring: x maps to -(x - 3) = 3 - x, not -x - 3.
    const double sx = c.mirrored ? -1.0 : 1.0;
    expectValues(subject->get_groomed_transforms().at(0),
                 {sx, 0, 0, -sx * 3.0, 0, 1, 0, -4.0, 0, 0, 1, -5.0, 0, 0, 0, 1}, 1e-6, c.value + c.axis);
    Mesh written(subject->get_groomed_filenames().at(0));
    EXPECT_EQ(written.numPoints(), 32);
    // The centre of the written file is still at x = 3 even in the mirrored case: mirroring and
    // centring live in the transform, not in the points.
    EXPECT_NEAR(written.centerOfMass()[0], 3.0, 1e-5);
  }
}

TEST(GroomMeshPipeline, RemeshingRefusesNonTriangularMeshes) {
  TempDir dir;
  Groom groom(makeProject(dir.path(), {}));
  // The defaults have remeshing on and smoothing off, so the refusal comes from the remeshing
  // step.
  GroomParameters params(makeProject(dir.path(), {}), "");
  auto pointsOnly = vtkSmartPointer<vtkPolyData>::New();
  pointsOnly->SetPoints(makeIcosphere(5.0, 1)->GetPoints());
  // Two ways of having no triangles: a polyline, which has lines but no faces, and a point set
  // without cells.
  for (auto poly : {makeClosedPolyline(), pointsOnly}) {
    Mesh mesh(poly);
    try {
      groom.run_mesh_pipeline(mesh, params);
      // FAIL returns from the test rather than throwing, so the handler below cannot swallow it.
      FAIL() << "expected an exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "malformed mesh, mesh should be triangular");
    }
  }
}
