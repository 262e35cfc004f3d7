/*
 * Checks what a Shape derives from its Subject and from values set on it directly: annotations,
 * file names, mesh groups, transforms and particles. A shape with a subject and a computed one
 * without differ in several answers, so some tests set up both. Transforms and file names set on
 * the subject later are seen by the shape without setting the subject again. The last two tests
 * call one shape from several threads: the workers only note failures as text, and the main thread
 * checks them after joining.
 */
#include <gtest/gtest.h>
#include <vtkMatrix4x4.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "AnalyzeTestFiles.h"
#include "CoreApplication.h"
#include "MeshWrapper/VtkMeshWrapper.h"
#include "Support/LogCapture.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;

namespace {

// Row by row, the translation sits at the end of the first three rows, at positions 3, 7 and 11.
std::vector<double> translation16(double x, double y, double z) {
  return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

// Works on its own copy of the point, so source and target may be the same array. The transform
// must not be null; where null is the expected answer, the tests compare the pointer instead.
std::array<double, 3> apply(vtkTransform* transform, std::array<double, 3> p) {
  transform->TransformPoint(p.data(), p.data());
  return p;
}

// Compares without tolerance, which suits transforms that were left at identity but not products
// of several, where rounding could leave tiny remainders.
bool isIdentity(vtkTransform* transform) {
  vtkMatrix4x4* m = transform->GetMatrix();
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) {
      if (m->GetElement(r, c) != (r == c ? 1.0 : 0.0)) return false;
    }
  }
  return true;
}

}  // namespace

TEST(Shape, AnnotationsNameTheShape) {
  Shape named;
  auto subject = test::makeSubject(1, {"/data/f1.nrrd"});
  // A display name goes before the file name. Without one, as in the next shape, the original's
  // file name without its folder is used.
  subject->set_display_name("knee 7");
  named.set_subject(subject);
  EXPECT_EQ(named.get_annotations()[0], "knee 7");
  EXPECT_EQ(named.get_display_name(), "knee 7");

  Shape unnamed;
  unnamed.set_subject(test::makeSubject(1, {"/data/f1.nrrd"}));
  EXPECT_EQ(unnamed.get_annotations()[0], "f1.nrrd");
  // With a subject the given annotations do not replace the name taken from the file; the computed
  // shape below, which has no subject, does take them.
  unnamed.set_annotations({"a", "b", "c", "d"}, true);
  EXPECT_EQ(unnamed.get_annotations()[0], "f1.nrrd");
  // Replaces the original file, and the annotation and both file name getters follow.
  unnamed.import_original_file("/other/f2.vtk");
  EXPECT_EQ(unnamed.get_annotations()[0], "f2.vtk");
  EXPECT_EQ(unnamed.get_original_filename(), "f2.vtk");
  EXPECT_EQ(unnamed.get_original_filename_with_path(), "/other/f2.vtk");

  Shape computed;
  // Four empty strings, so index 0 can be read even before anything is set.
  EXPECT_EQ(computed.get_annotations(), std::vector<std::string>(4));
  EXPECT_EQ(computed.get_display_name(), "");
  computed.set_annotations({"mean", "", "", ""}, true);
  EXPECT_EQ(computed.get_annotations()[0], "mean");
}

TEST(Shape, FileNamesComeFromTheSubject) {
  Shape shape;
  shape.set_subject(test::makeSubject(2, {"/a/one.nrrd", "two.vtk"}, {"/g/one_DT.nrrd"}));
  EXPECT_EQ(shape.get_original_filenames(), (std::vector<std::string>{"one.nrrd", "two.vtk"}));
  EXPECT_EQ(shape.get_original_filenames_with_path(), (std::vector<std::string>{"/a/one.nrrd", "two.vtk"}));
  EXPECT_EQ(shape.get_groomed_filename(), "one_DT.nrrd");
  EXPECT_EQ(shape.get_groomed_filename_with_path(0), "/g/one_DT.nrrd");
  // The groomed list has one name for two domains; the domain without one gives an empty string
  // and is not read past the end.
  EXPECT_EQ(shape.get_groomed_filename_with_path(1), "");
  Shape empty;
  empty.set_subject(test::makeSubject(1));
  EXPECT_EQ(empty.get_original_filename(), "");
  EXPECT_EQ(empty.get_groomed_filename(), "");
}

TEST(Shape, MeshGroups) {
  auto manager = std::make_shared<MeshManager>();
  Shape shape;
  shape.set_mesh_manager(manager);
  shape.set_subject(test::makeSubject(2));
  // (The reconstructed group takes the particles' domain count when asked for.)
  for (auto mode : {DisplayMode::Original, DisplayMode::Groomed}) {
    const MeshGroup group = shape.get_meshes(mode, false);
    // The group has one slot per domain even though the subject names no files. The empty slots
    // make it invalid.
    EXPECT_EQ(group.meshes().size(), 2u) << display_mode_to_string(mode);
    EXPECT_FALSE(group.valid());
  }
  // A group without any slots is not valid either, so "no slot is empty" is not enough.
  EXPECT_FALSE(MeshGroup().valid());

  MeshGroup group;
  auto mesh = std::make_shared<StudioMesh>();
  mesh->set_poly_data(test::makeIcosphere(1.0, 1));
  // Setting index 3 extends the group to four slots and leaves the first three null, which keeps
  // it invalid.
  group.set_mesh(3, mesh);
  ASSERT_EQ(group.meshes().size(), 4u);
  EXPECT_EQ(group.meshes()[0], nullptr);
  EXPECT_EQ(group.meshes()[3], mesh);
  EXPECT_FALSE(group.valid());
  // Cutting the group to one slot drops the mesh at index 3. Once slot 0 is filled, no gap is
  // left.
  group.set_number_of_meshes(1);
  group.set_mesh(0, mesh);
  EXPECT_TRUE(group.valid());
  group.set_mesh(1, mesh);
  // An icosphere divided once has 10 * 4 + 2 = 42 points. The same mesh in both slots counts
  // twice, as coinciding points are not merged.
  EXPECT_EQ(group.get_combined_poly_data()->GetNumberOfPoints(), 2 * 42);
}

TEST(Shape, Transforms) {
  Shape shape;
  auto subject = test::makeSubject(2);
  shape.set_subject(subject);
  EXPECT_EQ(shape.get_groomed_transform(-1), nullptr);
  EXPECT_EQ(shape.get_groomed_transform(0), nullptr);
  EXPECT_FALSE(shape.has_alignment());
  // Without groomed transforms the shape falls back to its original transform.
  EXPECT_EQ(shape.get_transform(0), shape.get_original_transform(0));
  EXPECT_TRUE(isIdentity(shape.get_alignment(0)));

  // Three transforms for two domains: the extra one at the end is the global alignment, which
  // index -1 asks for. It moves the origin to (0, 0, 3).
  subject->set_groomed_transforms({translation16(1, 0, 0), translation16(0, 2, 0), translation16(0, 0, 3)});
  EXPECT_TRUE(shape.has_alignment());
  EXPECT_EQ(apply(shape.get_groomed_transform(-1), {0, 0, 0}), (std::array<double, 3>{0, 0, 3}));
  EXPECT_EQ(apply(shape.get_transform(1), {0, 0, 0}), (std::array<double, 3>{0, 2, 0}));
  // The transform of domain 0 moves by +1 in x, so its inverse takes the origin to -1.
  EXPECT_EQ(apply(shape.get_inverse_transform(0), {0, 0, 0}), (std::array<double, 3>{-1, 0, 0}));
  EXPECT_EQ(shape.get_groomed_transform(3), nullptr);

  auto own = vtkSmartPointer<vtkTransform>::New();
  own->Translate(5, 0, 0);
  shape.set_transform(own);
  // The transform that was set serves every domain, here asked for with index 1.
  EXPECT_EQ(shape.get_original_transform(1), own);

  subject->set_procrustes_transforms({translation16(0, 0, 7)});
  EXPECT_EQ(apply(shape.get_procrustes_transform(0), {0, 0, 0}), (std::array<double, 3>{0, 0, 7}));
  EXPECT_EQ(shape.get_procrustes_transform(1), nullptr);
  // Unlike with groomed transforms, -1 does not mean the last entry here and gives null.
  EXPECT_EQ(shape.get_procrustes_transform(-1), nullptr);
  EXPECT_EQ(shape.get_procrustes_transforms().size(), 1u);

  auto moved = vtkSmartPointer<vtkTransform>::New();
  moved->Translate(1, 0, 0);
  shape.set_reconstruction_transforms({moved, moved});
  EXPECT_EQ(shape.get_reconstruction_transform(1), moved);
  // An index past the list gives an identity transform, not null, so the result can be applied
  // without a check.
  EXPECT_TRUE(isIdentity(shape.get_reconstruction_transform(5)));
}

TEST(Shape, ParticleTransformTakesTheSubjectsProcrustesTransforms) {
  Shape shape;
  auto subject = test::makeSubject(1);
  // Scales by 2 and moves x by 1. The particle (1, 1, 1) goes to (2 * 1 + 1, 2, 2) = (3, 2, 2).
  subject->set_procrustes_transforms({{2, 0, 0, 1, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}});
  shape.set_subject(subject);
  Particles particles;
  particles.set_local_particles(0, Eigen::Vector3d(1, 1, 1));
  shape.set_particles(particles);
  shape.set_alignment_type(-1);
  // A new vtkTransform is the identity, so any movement of the particle comes from the subject's
  // Procrustes transform.
  shape.set_particle_transform(vtkSmartPointer<vtkTransform>::New());
  // Scaled by 2, then translated by (1, 0, 0) with the scale divided out.
  const Eigen::VectorXd world = shape.get_global_correspondence_points();
  ASSERT_EQ(world.size(), 3);
  EXPECT_NEAR(world[0], 3.0, 1e-12);
  EXPECT_NEAR(world[1], 2.0, 1e-12);
  EXPECT_NEAR(world[2], 2.0, 1e-12);
}

TEST(Shape, PointFilesFillTheDomainsAndTheSubject) {
  test::TempDir dir;
  test::writeFile(dir.file("a.particles"), "1 2 3\n4 5 6\n");
  Shape shape;
  auto subject = test::makeSubject(2);
  shape.set_subject(subject);
  ASSERT_TRUE(shape.import_global_point_files({dir.file("a.particles"), ""}));
  ASSERT_TRUE(shape.import_local_point_files({dir.file("a.particles"), ""}));
  const Particles particles = shape.get_particles();
  // Sizes count coordinates, not particles: two points give 6. The empty name leaves domain 1
  // present but without values.
  EXPECT_EQ(particles.get_raw_world_particles(0).size(), 6);
  EXPECT_EQ(particles.get_raw_world_particles(1).size(), 0);
  // Index 5 is the z of the second point, so the order x, y, z per particle is kept.
  EXPECT_EQ(particles.get_local_particles(0)[5], 6.0);
  // The names are stored as given, with the empty one, so that a name's position still tells its
  // domain.
  EXPECT_EQ(subject->get_world_particle_filenames(), (std::vector<std::string>{dir.file("a.particles"), ""}));
  EXPECT_EQ(subject->get_local_particle_filenames(), (std::vector<std::string>{dir.file("a.particles"), ""}));
  EXPECT_EQ(shape.get_local_correspondence_points().size(), 6);

  // The reader's own error passes unchanged; the subject's list is not updated.
  Shape other;
  auto other_subject = test::makeSubject(1);
  other.set_subject(other_subject);
  try {
    other.import_local_point_files({dir.file("missing.particles")});
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to read file: " + dir.file("missing.particles"));
  }
  EXPECT_TRUE(other_subject->get_local_particle_filenames().empty());
  // The failed read marks the file on the shape that tried it, while the shape that read
  // a.particles completely has no such mark.
  EXPECT_TRUE(other.is_incompletely_read(dir.file("missing.particles")));
  EXPECT_FALSE(shape.is_incompletely_read(dir.file("a.particles")));

  // A file that holds no particles greys the analysis out: the log names it.
  test::writeFile(dir.file("empty.particles"), "\n");
  Shape empty;
  empty.set_subject(test::makeSubject(1));
  test::LogCapture log;
  ASSERT_TRUE(empty.import_global_point_files({dir.file("empty.particles")}));
  EXPECT_EQ(log.errors(), std::vector<std::string>{"Particle file holds no particles: " + dir.file("empty.particles")});
}

TEST(Shape, ParticlesForDisplay) {
  auto moved = vtkSmartPointer<vtkTransform>::New();
  moved->Translate(1, 0, 0);
  Particles particles;
  particles.set_local_particles(0, Eigen::Vector3d(0, 0, 0));

  Shape computed;
  computed.set_particles(particles);
  computed.set_reconstruction_transforms({moved});
  // Without a subject the reconstruction transform is applied, so the particle at the origin is
  // shown at (1, 0, 0).
  EXPECT_EQ(computed.get_particles_for_display()[0], Eigen::Vector3d(1, 0, 0));

  Shape subject_shape;
  subject_shape.set_subject(test::makeSubject(1));
  subject_shape.set_particles(particles);
  subject_shape.set_reconstruction_transforms({moved});
  // The same particles and transform, but with a subject the particle stays where it is.
  EXPECT_EQ(subject_shape.get_particles_for_display()[0], Eigen::Vector3d(0, 0, 0));
}

// Statistics jobs use a shape from their own threads while the interface asks without
// waiting. Run under ThreadSanitizer (ZORVANE_THREAD_SANITIZER) to check the locking.
TEST(Shape, ConcurrentUseFromJobThreads) {
  // The main thread handles Qt events in the loop below, so the application object must exist
  // before the workers start.
  test::coreApplication();
  test::TempDir dir;
  const std::string a = test::writeMeshFile(test::makeIcosphere(10.0, 2), dir.file("a.vtk"));
  const std::string b = test::writeMeshFile(test::makeIcosphere(5.0, 2, 30, 0, 0), dir.file("b.vtk"));
  auto manager = std::make_shared<MeshManager>();
  manager->set_cache_memory_percent(10);
  auto shape = std::make_shared<Shape>();
  shape->set_mesh_manager(manager);
  shape->set_subject(test::makeSubject(2, {a, b}, {a, b}));
  Particles particles;
  particles.set_local_particles(0, test::flatten(test::fibonacciSpherePoints(64, 10.0)));
  particles.set_local_particles(1, test::flatten(test::fibonacciSpherePoints(64, 5.0, {30, 0, 0})));
  shape->set_particles(particles);

  std::atomic<int> finished{0};
  // Sized before the threads start: each worker writes only to its own index, so the vectors are
  // never resized and need no lock.
  std::vector<std::vector<std::shared_ptr<VtkMeshWrapper>>> wrappers(2);
  std::vector<std::string> failures(2);
  std::vector<std::thread> jobs;
  for (int t = 0; t < 2; t++) {
    // The index is captured by value because the loop variable goes on changing. The rest is
    // captured by reference and outlives the threads, which are joined in this function.
    jobs.emplace_back([&, t] {
      for (int round = 0; round < 3; round++) {
        const MeshGroup groomed = shape->get_meshes(DisplayMode::Groomed, true);
        const MeshGroup reconstructed = shape->get_meshes(DisplayMode::Reconstructed, true);
        if (!groomed.valid() || !reconstructed.valid()) failures[t] = "invalid group";
        // An icosphere divided twice has 10 * 16 + 2 = 162 points.
        if (groomed.valid() && groomed.meshes()[0]->get_poly_data()->GetNumberOfPoints() != 162) {
          failures[t] = "wrong groomed mesh";
        }
        wrappers[t] = shape->get_groomed_mesh_wrappers();
        // Two domains of 64 particles with 3 coordinates each make 384 values.
        if (shape->get_particles().get_combined_local_particles().size() != 2 * 64 * 3) {
          failures[t] = "wrong particles";
        }
      }
      // Counted after failures as well, so the main thread's loop comes to an end.
      finished++;
    });
  }
  // The main thread keeps asking without waiting and handles events while the jobs run. Joining at
  // once would leave the shape without calls from this side and events without anyone to process
  // them.
  while (finished < 2) {
    shape->get_meshes(DisplayMode::Groomed, false);
    shape->get_meshes(DisplayMode::Reconstructed, false);
    shape->get_transform(0);
    QCoreApplication::processEvents();
  }
  // Comes before the results are read: after the join the workers' writes are complete and visible
  // here.
  for (auto& job : jobs) job.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
  ASSERT_EQ(wrappers[0].size(), 2u);
  // Both threads must hold the same wrapper objects, which shows that they were not built once per
  // thread.
  EXPECT_EQ(wrappers[0], wrappers[1]);
  // The centring translation comes from domain 0's mesh, centred at the origin.
  EXPECT_NEAR(apply(shape->get_original_transform(), {0, 0, 0})[0], 0.0, 1e-9);
}

// Jobs read a shape's feature values without copying them while the interface stores new
// ones: a reader keeps whole values of one store. Run under ThreadSanitizer as above.
TEST(Shape, FeatureValuesReadFromJobThreadsWhileReplaced) {
  Shape shape;
  Particles particles;
  // Sizes are in coordinates, 6 and 9 for 2 and 3 particles. They differ, so mixed up domains
  // would show.
  particles.set_world_particles(0, Eigen::VectorXd::Zero(6));
  particles.set_world_particles(1, Eigen::VectorXd::Zero(9));
  shape.set_particles(particles);
  // Stored before the readers start, so that a null pointer in the loop below is an error and not
  // just an early read.
  shape.set_point_features("score", Eigen::VectorXf::Constant(256, 0.0f));

  std::atomic<bool> stop{false};
  std::vector<std::string> failures(2);
  std::vector<std::thread> jobs;
  for (int t = 0; t < 2; t++) {
    jobs.emplace_back([&, t] {
      while (!stop) {
        const auto score = shape.get_shared_point_features("score");
        // Each store holds 256 equal numbers, for example all 17. A vector mixing two stores would
        // contain 17 and 18, and comparing with its first element finds that.
        if (!score || score->size() != 256 || (score->array() != (*score)[0]).any()) {
          failures[t] = "torn values";
        }
        // The particles are not changed during the test, so each read has to give the same two
        // sizes.
        if (shape.get_world_domain_sizes() != std::vector<Eigen::Index>{6, 9}) {
          failures[t] = "wrong domain sizes";
        }
      }
    });
  }
  for (int round = 1; round <= 2000; round++) {
    shape.set_point_features("score", Eigen::VectorXf::Constant(256, static_cast<float>(round)));
  }
  // Set after the last store, which keeps the readers running through all 2000 replacements.
  stop = true;
  for (auto& job : jobs) job.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
  EXPECT_EQ(shape.get_point_features("score"), Eigen::VectorXf::Constant(256, 2000.0f));
}
