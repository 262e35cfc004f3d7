/*
 * Draws particle systems with the optimization's live view and reads the result back from the VTK
 * objects behind it: points, links, actors, cameras and saved images. Each call of
 * IterationCallback is one frame. The first assembles the scene from the meshes added so far, and
 * later ones update the same points, move the camera along its orbit and advance the screenshot
 * counter. Meshes and the wireframe setting therefore have to be given before the first frame to
 * be seen. The cases start with REQUIRE_X_SERVER because they open a render window.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkMapper.h>
#include <vtkPNGReader.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>
#include <vtkSphereSource.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Optimize/OptimizationVisualizer.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"
#include "Support/ItkPoints.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

using test::AnalyticSphereDomain;
using test::pt;
using Point = ParticleSystem::PointType;

// Particle p of a domain: a point of a spiral on the sphere, distinct per (p, domain).
Point spiralPoint(size_t p, unsigned int domain, double radius) {
  // z is a cosine, so 1 - z * z is not negative, and r completes it to a unit vector. Particle 0
  // of domain 0 at radius 10 is about (8.41, 0, 5.40). The domain only turns the point about z, by
  // 0.3 each.
  const double t = 0.7 * static_cast<double>(p) + 0.3 * domain;
  const double z = std::cos(1.0 + 0.37 * static_cast<double>(p));
  const double r = std::sqrt(1.0 - z * z);
  return pt(radius * r * std::cos(t), radius * r * std::sin(t), radius * z);
}

// Sphere domains of the given radius, domain j holding counts[j] particles.
ParticleSystem::Pointer makeSystem(const std::vector<size_t>& counts, double radius = 10.0) {
  ParticleSystem::Pointer ps = ParticleSystem::New();
  // All domains are added before any particle, so a domain with a count of 0 still exists in the
  // system.
  for (unsigned int j = 0; j < counts.size(); ++j) {
    ps->AddDomain(std::make_shared<AnalyticSphereDomain>(radius));
  }
  for (unsigned int j = 0; j < counts.size(); ++j) {
    for (size_t p = 0; p < counts[j]; ++p) {
      ps->AddPosition(spiralPoint(p, j, radius), j);
    }
  }
  return ps;
}

// Points are compared in single precision, the precision of the combined points.
using Coordinates = std::array<float, 3>;

// Both sides of a comparison go through the same rounding to float, here and in asArray, which is
// why the tests can use exact equality.
Coordinates point(vtkPoints* points, vtkIdType k) {
  double x[3];
  points->GetPoint(k, x);
  return {static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2])};
}

Coordinates asArray(const Point& p) {
  return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

std::vector<std::pair<vtkIdType, vtkIdType>> links(vtkCellArray* cells) {
  std::vector<std::pair<vtkIdType, vtkIdType>> result;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  // The traversal position is kept in the cell array itself, so it must be rewound or a second
  // call would find no cells.
  cells->InitTraversal();
  while (cells->GetNextCell(ids)) {
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function with a
    // result does not allow.
    EXPECT_EQ(ids->GetNumberOfIds(), 2);
    result.emplace_back(ids->GetId(0), ids->GetId(1));
  }
  return result;
}

// The combined points and links the visualizer must show for n particles per domain.
void expectParticleMajorScene(const OptimizationVisualizer& viz, ParticleSystem* ps, size_t n) {
  const unsigned int domains = ps->GetNumberOfDomains();
  vtkPoints* points = viz.GetCombinedPoints();
  // ASSERT leaves only this helper, not the test that called it, but it keeps the loop below from
  // reading points that do not exist.
  ASSERT_EQ(points->GetNumberOfPoints(), static_cast<vtkIdType>(n * domains));
  std::vector<std::pair<vtkIdType, vtkIdType>> expectedLinks;
  for (size_t p = 0; p < n; ++p) {
    for (unsigned int j = 0; j < domains; ++j) {
      // All domains of particle 0 come first, then those of particle 1, and so on. With three
      // domains, particle 2 of domain 1 is point 7, linked to point 6, the same particle in domain
      // 0. This order lets new particles be appended without renumbering.
      const vtkIdType k = static_cast<vtkIdType>(p * domains + j);
      EXPECT_EQ(point(points, k), asArray(ps->GetPosition(p, j))) << "particle " << p << " of domain " << j;
      if (j > 0) {
        expectedLinks.emplace_back(k, k - 1);
      }
    }
  }
  EXPECT_EQ(links(viz.GetLineCells()), expectedLinks);
}

TEST(OptimizationVisualizer, CombinedPointsAreParticleMajorAndSurviveASplit) {
  REQUIRE_X_SERVER();
  ParticleSystem::Pointer ps = makeSystem({4, 4, 4});
  OptimizationVisualizer viz;
  viz.IterationCallback(ps);
  expectParticleMajorScene(viz, ps, 4);
  // Copied out, since the visualizer's own cell array changes with the next frame.
  const auto firstLinks = links(viz.GetLineCells());

  // A split appends particles 4..7 to every domain; a moved particle is overwritten
  // in place.
  std::vector<Coordinates> before;
  for (vtkIdType k = 0; k < 12; ++k) {
    before.push_back(point(viz.GetCombinedPoints(), k));
  }
  for (unsigned int j = 0; j < 3; ++j) {
    for (size_t p = 4; p < 8; ++p) {
      ps->AddPosition(spiralPoint(p, j, 10.0), j);
    }
  }
  // Particle 2 of domain 1, which is point 2 * 3 + 1 = 7. The new place is still on the sphere of
  // radius 10.
  ps->SetPosition(pt(0, 0, 10), 2, 1);
  viz.IterationCallback(ps);

  expectParticleMajorScene(viz, ps, 8);
  for (vtkIdType k = 0; k < 12; ++k) {
    // Every old point except the moved one must keep both its index and its place.
    if (k != 2 * 3 + 1) {
      EXPECT_EQ(point(viz.GetCombinedPoints(), k), before[k]) << k;
    }
  }
  EXPECT_EQ(point(viz.GetCombinedPoints(), 7), (Coordinates{0, 0, 10}));
  const auto allLinks = links(viz.GetLineCells());
  // Eight particles with two links each, since three domains need two links to chain them. The
  // first 8 links belong to the particles from before the split.
  ASSERT_EQ(allLinks.size(), 16u);
  const std::vector<std::pair<vtkIdType, vtkIdType>> oldLinks(allLinks.begin(), allLinks.begin() + 8);
  EXPECT_EQ(oldLinks, firstLinks);
  for (size_t c = 8; c < allLinks.size(); ++c) {
    // A link runs from a point to the one before it, so its second end is the lower index and
    // checking it covers both ends.
    EXPECT_GE(allLinks[c].second, 12) << "a new link joins only new points";
  }
}

TEST(OptimizationVisualizer, ShortDomainsRepeatTheirLastParticleAndAreNeverExtended) {
  REQUIRE_X_SERVER();
  // Domain 1 holds fewer particles than domain 0 and domain 2 none; each has a view.
  ParticleSystem::Pointer ps = makeSystem({5, 2, 0});
  OptimizationVisualizer viz;
  for (int i = 0; i < 3; ++i) {
    viz.AddMesh(test::makeUVSphere(10.0, 8));
  }
  // Several frames, because filling up a short domain must happen in the drawn points only. If it
  // reached the system, the counts below would have grown.
  for (int frame = 0; frame < 3; ++frame) {
    viz.IterationCallback(ps);
  }

  EXPECT_EQ(ps->GetNumberOfParticles(0), 5u);
  EXPECT_EQ(ps->GetNumberOfParticles(1), 2u);
  EXPECT_EQ(ps->GetNumberOfParticles(2), 0u);

  vtkPoints* points = viz.GetCombinedPoints();
  // The longest domain sets the size: 5 particles by 3 domains, with two links for each particle.
  ASSERT_EQ(points->GetNumberOfPoints(), 15);
  EXPECT_EQ(links(viz.GetLineCells()).size(), 10u);
  for (size_t p = 0; p < 5; ++p) {
    EXPECT_EQ(point(points, p * 3), asArray(ps->GetPosition(p, 0)));
    // Domain 1 has particles 0 and 1, so for p = 2, 3 and 4 the index stays at 1. Domain 2 has
    // nothing to repeat and sits at the origin.
    EXPECT_EQ(point(points, p * 3 + 1), asArray(ps->GetPosition(std::min<size_t>(p, 1), 1)));
    EXPECT_EQ(point(points, p * 3 + 2), (Coordinates{0, 0, 0}));
  }
  // Each view shows only the particles its domain has.
  const auto& views = viz.GetViewRenderers();
  ASSERT_EQ(views.size(), 3u);
  const std::vector<vtkIdType> viewGlyphPoints = {5, 2, 0};
  for (size_t i = 0; i < 3; ++i) {
    vtkActorCollection* actors = views[i]->GetActors();
    // In a view, actor 0 is the mesh and actor 1 the particles.
    auto* glyphs = vtkPolyData::SafeDownCast(
        vtkActor::SafeDownCast(actors->GetItemAsObject(1))->GetMapper()->GetInputDataObject(0, 0));
    ASSERT_NE(glyphs, nullptr);
    // The glyph data holds a full copy of the sphere for each particle, so its points are counted
    // in units of one default sphere source.
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->Update();
    const vtkIdType perGlyph = sphere->GetOutput()->GetNumberOfPoints();
    EXPECT_EQ(glyphs->GetNumberOfPoints(), viewGlyphPoints[i] * perGlyph) << "view " << i;
  }

  // A system without domains draws nothing.
  ParticleSystem::Pointer empty = ParticleSystem::New();
  viz.IterationCallback(empty);
  // The points of the last real frame are left as they were.
  EXPECT_EQ(points->GetNumberOfPoints(), 15);
}

TEST(OptimizationVisualizer, CameraCirclesTheSceneOncePer500Frames) {
  REQUIRE_X_SERVER();
  ParticleSystem::Pointer ps = makeSystem({1}, 0.1);
  OptimizationVisualizer viz;
  std::vector<std::array<double, 3>> positions;
  // The orbit does not depend on the window being shown, and putting 500 full-screen
  // frames on the screen with software GL takes most of a minute: draw off screen.
  viz.GetRenderWindow()->SetOffScreenRendering(1);
  // Includes frame 500, the first of the second round, which must land where frame 0 did.
  for (int frame = 0; frame <= 500; ++frame) {
    viz.IterationCallback(ps);
    if (frame == 0) {
      // Nothing to frame when the scene is assembled: VTK's default camera, one unit
      // from the origin along z, so the radius is 1.
      const double* range = viz.GetCamera()->GetClippingRange();
      EXPECT_DOUBLE_EQ(range[0], 1.0);
      EXPECT_DOUBLE_EQ(range[1], 2.0);
      vtkActor* glyphActor = vtkActor::SafeDownCast(viz.GetRenderer()->GetActors()->GetItemAsObject(0));
      const double* bounds = glyphActor->GetMapper()->GetBounds();
      // The sphere source is 1 across between its poles (z), scaled by radius / 170.
      EXPECT_NEAR(bounds[5] - bounds[4], 1.0 / 170.0, 1e-8);
    }
    std::array<double, 3> position;
    viz.GetCamera()->GetPosition(position.data());
    positions.push_back(position);
  }
  EXPECT_NEAR(positions[0][0], 1.0, 1e-12);
  EXPECT_NEAR(positions[0][1], 0.0, 1e-12);
  EXPECT_NEAR(positions[0][2], 0.0, 1e-12);
  // Compared exactly: positions have to repeat without any rounding error building up over the
  // round.
  EXPECT_EQ(positions[500], positions[0]);
  // Frame 125 is a quarter turn, from (1, 0, 0) to (0, 0, 1). The orbit stays in the plane y = 0,
  // about the origin.
  EXPECT_NEAR(positions[125][0], 0.0, 1e-5);
  EXPECT_NEAR(positions[125][1], 0.0, 1e-12);
  EXPECT_NEAR(positions[125][2], 1.0, 1e-5);
  const double* focal = viz.GetCamera()->GetFocalPoint();
  // The extra parentheses keep the commas inside the braces from being taken as separators of
  // macro arguments.
  EXPECT_EQ((std::array<double, 3>{focal[0], focal[1], focal[2]}), (std::array<double, 3>{0, 0, 0}));
}

TEST(OptimizationVisualizer, MeshViewsLineTheBottomEdge) {
  REQUIRE_X_SERVER();
  struct Case {
    size_t meshes;
    double width, height, opacity;
  };
  // The views share the window's width, 1 / 20 = 0.05 each for 20 meshes. The height equals the
  // width but stops at 0.1, as for 5 meshes and for 1. The opacity is 0.5 divided by the number of
  // meshes: 0.025, 0.1 and 0.5.
  for (const Case& c : {Case{20, 0.05, 0.05, 0.025}, Case{5, 0.2, 0.1, 0.1}, Case{1, 1.0, 0.1, 0.5}}) {
    SCOPED_TRACE(c.meshes);
    // Two domains whatever the number of meshes: a view is made per mesh, even where no domain
    // goes with it.
    ParticleSystem::Pointer ps = makeSystem({3, 3});
    OptimizationVisualizer viz;
    for (size_t i = 0; i < c.meshes; ++i) {
      viz.AddMesh(test::makeUVSphere(10.0, 8));
    }
    viz.IterationCallback(ps);

    const auto& views = viz.GetViewRenderers();
    ASSERT_EQ(views.size(), c.meshes);
    // One more than the views, for the main renderer.
    EXPECT_EQ(viz.GetRenderWindow()->GetRenderers()->GetNumberOfItems(), static_cast<int>(c.meshes + 1));
    const double* main = viz.GetCamera()->GetPosition();
    const double* mainRange = viz.GetCamera()->GetClippingRange();
    for (size_t i = 0; i < c.meshes; ++i) {
      const double* viewport = views[i]->GetViewport();
      // Left, bottom, right and top as fractions of the window. Neighbouring views share an edge,
      // and the last one ends at 1.
      EXPECT_NEAR(viewport[0], i * c.width, 1e-12);
      EXPECT_NEAR(viewport[1], 0.0, 1e-12);
      EXPECT_NEAR(viewport[2], (i + 1) * c.width, 1e-12);
      EXPECT_NEAR(viewport[3], c.height, 1e-12);
      vtkActor* meshActor = vtkActor::SafeDownCast(views[i]->GetActors()->GetItemAsObject(0));
      EXPECT_DOUBLE_EQ(meshActor->GetProperty()->GetOpacity(), c.opacity);
      // Every view's camera follows the main camera's orbit.
      vtkCamera* camera = views[i]->GetActiveCamera();
      for (int a = 0; a < 3; ++a) {
        EXPECT_DOUBLE_EQ(camera->GetPosition()[a], main[a]);
      }
      EXPECT_DOUBLE_EQ(camera->GetClippingRange()[0], mainRange[0]);
      EXPECT_DOUBLE_EQ(camera->GetClippingRange()[1], mainRange[1]);
    }
    // The main camera frames the meshes (radius 10 about the origin).
    EXPECT_GT(mainRange[1], 20.0);
  }
}

// The mesh poly data a view draws.
vtkPolyData* viewMesh(const OptimizationVisualizer& viz, size_t view) {
  // The mesh is the first actor of a view, so this holds only after the first frame has built the
  // views.
  vtkActor* actor = vtkActor::SafeDownCast(viz.GetViewRenderers()[view]->GetActors()->GetItemAsObject(0));
  return vtkPolyData::SafeDownCast(actor->GetMapper()->GetInputDataObject(0, 0));
}

TEST(OptimizationVisualizer, WireframeAppliesToLaterMeshesAndLateMeshesAreIgnored) {
  REQUIRE_X_SERVER();
  ParticleSystem::Pointer ps = makeSystem({3, 3});
  auto filled = test::makeUVSphere(10.0, 8);
  auto edged = test::makeUVSphere(10.0, 8);
  OptimizationVisualizer viz;
  viz.AddMesh(filled);
  // The setting is read when a mesh is added, so the mesh before this line stays filled.
  viz.SetWireFrame(true);
  viz.AddMesh(edged);
  viz.IterationCallback(ps);

  ASSERT_EQ(viz.GetViewRenderers().size(), 2u);
  // The same object, not a copy. The second view instead draws data made from its mesh, with lines
  // and no polygons.
  EXPECT_EQ(viewMesh(viz, 0), filled.Get());
  EXPECT_GT(viewMesh(viz, 1)->GetNumberOfLines(), 0);
  EXPECT_EQ(viewMesh(viz, 1)->GetNumberOfPolys(), 0);

  // The scene was assembled by the first frame, so this mesh gets no view and the window keeps its
  // two views and the main renderer.
  viz.AddMesh(test::makeUVSphere(10.0, 8));
  viz.IterationCallback(ps);
  EXPECT_EQ(viz.GetViewRenderers().size(), 2u);
  EXPECT_EQ(viz.GetRenderWindow()->GetRenderers()->GetNumberOfItems(), 3);
}

TEST(OptimizationVisualizer, ScreenshotsFollowTheCounterIntoACreatedFolder) {
  REQUIRE_X_SERVER();
  test::TempDir tmp;
  // Neither "shots" nor "run" exists yet, so both levels have to be created.
  const std::string folder = tmp.file("shots/run");
  ParticleSystem::Pointer ps = makeSystem({50}, 0.2);
  OptimizationVisualizer viz;
  viz.SetSaveScreenshots(true, folder);
  viz.IterationCallback(ps);
  viz.IterationCallback(ps);
  // Off: nothing written, and the folder is kept for when it is switched on again.
  viz.SetSaveScreenshots(false, tmp.file("elsewhere"));
  viz.IterationCallback(ps);
  viz.SetSaveScreenshots(true, folder);
  viz.IterationCallback(ps);

  // The counter moves on with every frame, saved or not. Frames 0 and 1 are written, frame 2
  // passes with saving off, and frame 3 keeps its own number.
  EXPECT_EQ(test::folderEntries(folder),
            (std::vector<std::string>{"screenshot_00000000.png", "screenshot_00000001.png", "screenshot_00000003.png"}));
  EXPECT_FALSE(std::filesystem::exists(tmp.file("elsewhere")));
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask can be read only by setting another, so the old value is put back at once. With a
  // mask of 022, 0775 becomes 0755.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0775 & ~mask);

  auto reader = vtkSmartPointer<vtkPNGReader>::New();
  reader->SetFileName((folder + "/screenshot_00000000.png").c_str());
  reader->Update();
  vtkImageData* image = reader->GetOutput();
  int dims[3];
  image->GetDimensions(dims);
  const int* size = viz.GetRenderWindow()->GetSize();
  // The image covers the whole window, not just one of its renderers.
  EXPECT_EQ(dims[0], size[0]);
  EXPECT_EQ(dims[1], size[1]);
  ASSERT_GE(image->GetNumberOfScalarComponents(), 3);

  size_t grey = 0, red = 0;
  for (int y = 0; y < dims[1]; ++y) {
    for (int x = 0; x < dims[0]; ++x) {
      const auto* rgb = static_cast<const unsigned char*>(image->GetScalarPointer(x, y, 0));
      const bool isGrey = [&] {
        for (int c = 0; c < 3; ++c) {
          // Half intensity is 127.5 of 255, so either neighbour may result from rounding.
          if (rgb[c] != 127 && rgb[c] != 128) return false;
        }
        return true;
      }();
      grey += isGrey ? 1 : 0;
      // Thresholds and not pure red, because shading darkens the spheres.
      red += (rgb[0] > 200 && rgb[1] < 60 && rgb[2] < 60) ? 1 : 0;
    }
  }
  // The cast comes first so that the product is formed in size_t and not in int.
  const size_t pixels = static_cast<size_t>(dims[0]) * dims[1];
  EXPECT_GT(grey, pixels / 2) << "the background is grey";
  EXPECT_GT(red, 0u) << "some particles are drawn in red";
}

TEST(OptimizationVisualizer, AnEmptyScreenshotFolderIsTheCurrentFolderNotTheRoot) {
  REQUIRE_X_SERVER();
  test::TempDir tmp;
  test::CurrentDirGuard guard;
  std::filesystem::current_path(tmp.path());
  ParticleSystem::Pointer ps = makeSystem({5}, 0.2);
  OptimizationVisualizer viz;
  // Simply putting a slash after an empty folder name would give a path in the root folder.
  viz.SetSaveScreenshots(true, "");
  viz.IterationCallback(ps);
  EXPECT_EQ(test::folderEntries(tmp.path()), (std::vector<std::string>{"screenshot_00000000.png"}));
}

TEST(OptimizationVisualizer, CopiesShareTheScene) {
  REQUIRE_X_SERVER();
  ParticleSystem::Pointer ps = makeSystem({2, 2});
  OptimizationVisualizer viz;
  // Copied before any frame, so the copy has to hold the same VTK objects and not an empty scene
  // of its own.
  OptimizationVisualizer copy(viz);
  EXPECT_EQ(copy.GetRenderWindow(), viz.GetRenderWindow());
  EXPECT_EQ(copy.GetCombinedPoints(), viz.GetCombinedPoints());
  // Drawn through the copy and read through the original: two particles in two domains are 4
  // points.
  copy.IterationCallback(ps);
  EXPECT_EQ(viz.GetCombinedPoints()->GetNumberOfPoints(), 4);
}

}  // namespace
}  // namespace zorvane
