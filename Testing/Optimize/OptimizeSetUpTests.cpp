/*
 * Checks how the optimization settings and subjects stored in a project are turned into a
 * configured run. Tests write small spheres, distance images and particle files into a temporary
 * folder, describe them through subjects, store settings in the project, and then let a fresh
 * OptimizeParameters read that project and fill an InspectOptimize. What arrived is read back from
 * the run, its sampler and the subjects; where set-up must fail, the exact error text is compared.
 * Set-up applies the general settings before it looks at the subjects, so several tests rely on
 * the "No subjects to optimize" error and still inspect the run afterwards. Settings must be saved
 * to the project before the OptimizeParameters under test is built from it.
 */
#include <gtest/gtest.h>
#include <vtkCellData.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <tbb/task_arena.h>

#include <boost/filesystem.hpp>
#include <memory>
#include <string>
#include <vector>

#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/Function/CorrespondenceFunction.h"
#include "Optimize/Matrix/ShapeMatrix.h"
#include "Optimize/Optimize.h"
#include "Optimize/OptimizeParameters.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/Sampler.h"
#include "Particles/ParticleFile.h"
#include "Project/Project.h"
#include "Support/ExceptionText.h"
#include "Support/ImageMakers.h"
#include "Support/ItkPoints.h"
#include "Support/LogCapture.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "OptimizeSettingsAccess.h"

using namespace zorvane;
using namespace zorvane::test;

namespace fs = boost::filesystem;

namespace {

using PointType = itk::Point<double, 3>;

PointType point(double x, double y, double z) { return test::pt(x, y, z); }

//! A project in a temporary folder (also the current folder while the test runs), with
//! its file name folder/study/knee.zvproj, helpers that write groomed inputs beside it,
//! and a subject maker.
class ProjectSetUp : public ::testing::Test {
 protected:
  // Moves into the temporary folder first, so that relative results such as "./knee_particles/" in
  // the prefix test land there and not in the folder the tests were started from.
  void SetUp() override {
    fs::current_path(dir.path());
    project->set_filename(dir.file("study/knee.zvproj"));
  }

  // Writes a sphere centred on the origin. Its vertices reach the radius along the axes, which
  // lets other tests tell meshes apart by their bounds: radius 10 gives a lowest z of -10. The
  // base name matters too, since set-up derives the particle file names from it.
  std::string mesh(const std::string& name, double radius = 10.0) {
    const std::string path = dir.file(name);
    Mesh(makeIcosphere(radius, 2)).write(path);
    return path;
  }

  // Every image holds the same sphere distance field, so images cannot be told apart by content;
  // tests that care about order look at domain types and at the mesh radii instead.
  std::string image(const std::string& name) {
    const std::string path = dir.file(name);
    Image(makeSphereDistance({16, 16, 16}, {1.0, 1.0, 1.0}, 5.0, {8.0, 8.0, 8.0})).write(path);
    return path;
  }

  std::string particles(const std::string& name, const std::vector<PointType>& points) {
    const std::string path = dir.file(name);
    particles::write_particles_from_vector(path, points);
    return path;
  }

  // Takes the JSON as it is, without checking it, so that malformed constraints can be written as
  // well.
  std::string constraints(const std::string& name, const std::string& json) {
    const std::string path = dir.file(name);
    writeFile(path, json);
    return path;
  }

  // Puts the same Subject object into both lists, so changes made through the returned pointer or
  // through subjects[i] are seen by the project. The number of domains follows the groomed file
  // list, not the project, which lets a test build a subject with too few files. Order of calls is
  // the order of loading, and so decides each subject's index.
  std::shared_ptr<Subject> subject(const std::string& name, const std::vector<std::string>& groomed) {
    auto s = std::make_shared<Subject>();
    s->set_display_name(name);
    s->set_number_of_domains(static_cast<int>(groomed.size()));
    s->set_groomed_filenames(groomed);
    subjects.push_back(s);
    // Added as they are: the project model would refuse the subjects that do not fit
    // its domains, which the set-up must refuse itself.
    project->get_subjects().push_back(s);
    return s;
  }

  // Names the domains d0, d1 and so on, one per type, so that the project has as many names as
  // types.
  void domains(const std::vector<DomainType>& types) {
    std::vector<std::string> names;
    for (size_t i = 0; i < types.size(); i++) names.push_back("d" + std::to_string(i));
    project->set_domain_names(names);
    project->set_groomed_domain_types(types);
  }

  // Loads the stored settings, edits them and saves them back, so successive calls add up: values
  // from an earlier call stay unless the edit overwrites them. An OptimizeParameters built after
  // this call sees the result.
  void set(const std::function<void(OptimizeParameters&)>& edit) {
    OptimizeParameters params(project);
    edit(params);
    params.save_to_project();
  }

  TempDir dir;
  // Declared after dir and therefore destroyed before it; keep this order, as members are
  // destroyed in reverse order of declaration.
  CurrentDirGuard guard;
  std::shared_ptr<Project> project = std::make_shared<Project>();
  // The subjects in the order they were added, for access by index. It must be cleared whenever
  // project is replaced, or its indices no longer match the new project's subjects.
  std::vector<std::shared_ptr<Subject>> subjects;
};

// Three points spanning the plane z = 0. Their order gives the normal (1, 0, 0) x (0, 1, 0) = (0,
// 0, 1), and a mesh cut with it keeps the side with z >= 0.
const char* kPlaneZ0 = R"({"planes": [{"points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]]}]})";

}  // namespace

// The prefix comes from the project's file name and an optional pattern, and asking for it also
// creates the folder unless the pattern is empty.
TEST_F(ProjectSetUp, OutputPrefixBesideTheProjectFile) {
  struct Case {
    std::string filename;
    const char* prefix;  // null: the default
    std::string expected;
    bool created;
  };
  const std::string T = dir.path();
  // The default appends "_particles" to the file's stem, and each "<project>" in a pattern is
  // replaced by that stem, so two of them give knee_knee. A file name without a folder resolves to
  // "./", an empty one takes the stem new_project, and an empty pattern yields the project's own
  // folder.
  const std::vector<Case> cases = {
      {T + "/study/knee.zvproj", nullptr, T + "/study/knee_particles/", true},
      {"knee.zvproj", nullptr, "./knee_particles/", true},
      {"", nullptr, "./new_project_particles/", true},
      {T + "/empty/knee.zvproj", "", T + "/empty/", false},
      {T + "/other/knee.zvproj", "<project>_<project>", T + "/other/knee_knee/", true},
  };
  for (const auto& c : cases) {
    project->set_filename(c.filename);
    OptimizeParameters params(project);
    // The override is set on this local object and not saved to the project, so it cannot leak
    // into the next case.
    if (c.prefix) params.set_optimize_output_prefix(c.prefix);
    EXPECT_EQ(params.get_output_prefix(), c.expected) << c.filename;
    if (c.created) EXPECT_TRUE(fs::is_directory(c.expected)) << c.expected;
  }
  // With a pattern set, the default folder must not appear beside the requested one; with an empty
  // pattern, nothing is created at all.
  EXPECT_FALSE(fs::exists(T + "/other/knee_particles"));
  EXPECT_FALSE(fs::exists(T + "/empty"));

  // A file where the folder should be.
  writeFile(dir.file("study/blocked_particles"), "x");
  // The default prefix for this name is study/blocked_particles, a path now taken by a plain file,
  // so creating the directory has to fail.
  project->set_filename(T + "/study/blocked.zvproj");
  const std::string text = exceptionText<std::runtime_error>([&] { OptimizeParameters(project).get_output_prefix(); });
  // rfind with position 0 can match only at the start, which makes this a starts-with check. The
  // text between the parentheses is left unchecked beyond its closing bracket.
  EXPECT_EQ(text.rfind("Unable to create output directory: \"" + T + "/study/blocked_particles\" (", 0), 0u) << text;
  EXPECT_EQ(text.back(), ')');
}

// The project has domains but no subjects, so set-up throws after it has passed the settings on.
// That makes it possible to check them without writing or loading any input.
TEST_F(ProjectSetUp, SettingsReachTheRunBeforeAnySubjectIsNeeded) {
  domains({DomainType::Mesh, DomainType::Mesh});
  set([](OptimizeParameters& p) {
    p.set_verbosity(2);
    // One count per domain, matching the two mesh domains above.
    p.set_number_of_particles({64, 32});
    p.set_relative_weighting(0.5);
    p.set_initial_relative_weighting(0.25);
    p.set_iterations_per_split(7);
    p.set_optimization_iterations(9);
    p.set_use_geodesic_distance(true);
    p.set_geodesic_cache_multiplier(3);
    p.set_narrow_band(2.5);
    p.set_mesh_ffc_mode(true);
    p.set_particle_format("vtk");
    p.set_use_procrustes_scaling(true);
    p.set_use_procrustes_rotation_translation(false);
    p.set_procrustes_interval(4);
    p.set_multiscale_particles(16);
  });
  // Procrustes and multiscale counts reach the run only when switched on.
  for (bool on : {false, true}) {
    set([&](OptimizeParameters& p) {
      p.set_use_procrustes(on);
      p.set_use_multiscale(on);
    });
    // A new run for each pass, so values set with the switches off cannot remain when they are on.
    InspectOptimize run;
    EXPECT_EQ(invalidArgument([&] { OptimizeParameters(project).set_up_optimize(&run); }), "No subjects to optimize");
    // The interval 4 and the multiscale count 16 are stored in both passes; with the switch off,
    // the run must get 0 instead.
    EXPECT_EQ(run.procrustes_interval(), on ? 4 : 0);
    EXPECT_EQ(run.GetUseShapeStatisticsAfter(), on ? 16 : 0);
    EXPECT_EQ(run.verbosity(), 2);
    EXPECT_EQ(run.GetDomainsPerShape(), 2);
    EXPECT_EQ(run.GetNumberOfParticles(), (std::vector<int>{64, 32}));
    EXPECT_EQ(run.relative_weighting(), 0.5);
    EXPECT_EQ(run.initial_relative_weighting(), 0.25);
    EXPECT_EQ(run.iterations_per_split(), 7);
    EXPECT_EQ(run.optimization_iterations(), 9);
    EXPECT_TRUE(run.geodesics_enabled());
    EXPECT_EQ(run.geodesic_cache_multiplier(), 3u);
    EXPECT_EQ(run.GetNarrowBand(), 2.5);
    EXPECT_TRUE(run.mesh_ffc_mode());
    EXPECT_TRUE(run.GetSampler()->GetMeshFFCMode());
    EXPECT_EQ(run.particle_format(), "vtk");
    EXPECT_TRUE(run.procrustes_scaling());
    EXPECT_FALSE(run.procrustes_rotation_translation());
    // Shared boundary settings are not touched by this test, so these two lines check the
    // defaults: enabled, with weight 0.5.
    EXPECT_TRUE(run.GetSampler()->GetSharedBoundaryEnabled());
    EXPECT_EQ(run.GetSampler()->GetSharedBoundaryWeight(), 0.5);
    EXPECT_EQ(run.output_dir(), dir.path() + "/study/knee_particles/");
    EXPECT_TRUE(run.GetDomainFlags().empty());
    EXPECT_EQ(run.GetNumShapes(), 0);
  }
}

// Checks that names, weights and scales of the extra attributes agree across the run, the shape
// matrix and the correspondence function, again through the error for missing subjects.
TEST_F(ProjectSetUp, AttributeLayoutOfMeshBasedCorrespondence) {
  struct Case {
    std::string label;
    bool normals;
    std::vector<std::string> fields;
    std::vector<double> weights;
    int landmarks;  // definitions on domain 0, with geodesics to landmarks on when > 0
    std::vector<std::string> names;
    std::vector<std::string> log;
    // One scale per value of a particle, domain after domain: x, y, z at 1, then normals at 10 if
    // used, then each field at its weight. For "field" that is 1, 1, 1, 2 for each of two domains,
    // 8 in all; for "normals" it is 6 values twice, 12 in all.
    std::vector<double> scales;
  };
  const std::vector<Case> cases = {
      {"normals", true, {}, {}, 0, {}, {}, {1, 1, 1, 10, 10, 10, 1, 1, 1, 10, 10, 10}},
      {"field",
       false,
       {"thickness"},
       {2.0},
       0,
       {"thickness"},
       {"Using scalar field attribute: thickness with weight 2"},
       {1, 1, 1, 2, 1, 1, 1, 2}},
      {"geodesics",
       false,
       {},
       {},
       3,
       {"geodesic_distance_to_0", "geodesic_distance_to_1", "geodesic_distance_to_2"},
       {"Using scalar field attribute: geodesic_distance_to_0 with weight 0.5",
        "Using scalar field attribute: geodesic_distance_to_1 with weight 0.5",
        "Using scalar field attribute: geodesic_distance_to_2 with weight 0.5"},
       {1, 1, 1, 0.5, 0.5, 0.5, 1, 1, 1, 0.5, 0.5, 0.5}},
      {"plain", false, {}, {}, 0, {}, {}, {1, 1, 1, 1, 1, 1}},
  };
  domains({DomainType::Mesh, DomainType::Mesh});
  for (const auto& c : cases) {
    std::vector<LandmarkDefinition> definitions(c.landmarks);
    // Only domain 0 gets definitions, yet the expected attribute count is the same for both
    // domains: three landmarks give {3, 3}.
    project->set_landmark_definitions({definitions});
    set([&](OptimizeParameters& p) {
      // A single flag for two domains: the run is expected to hold it for both. Each case sets all
      // of these attribute settings, so nothing is inherited from the case before.
      p.set_use_normals({c.normals});
      p.set_field_attributes(c.fields);
      p.set_field_attribute_weights(c.weights);
      p.set_use_geodesics_to_landmarks(c.landmarks > 0);
      p.set_geodesic_to_landmarks_weight(0.5);
    });
    InspectOptimize run;
    // Started after the settings are saved, so the captured messages are those of set-up alone,
    // compared in full and in order.
    LogCapture log;
    EXPECT_EQ(invalidArgument([&] { OptimizeParameters(project).set_up_optimize(&run); }), "No subjects to optimize");
    const int a = static_cast<int>(c.names.size());
    EXPECT_EQ(run.GetUseXYZ(), (std::vector<bool>{true, true})) << c.label;
    EXPECT_EQ(run.GetUseNormals(), (std::vector<bool>{c.normals, c.normals})) << c.label;
    EXPECT_EQ(run.GetAttributesPerDomain(), (std::vector<int>{a, a})) << c.label;
    EXPECT_EQ(run.GetUseMeshBasedAttributes(), c.normals || a > 0) << c.label;
    EXPECT_EQ(run.GetSampler()->GetFieldAttributes(), c.names) << c.label;
    EXPECT_EQ(run.GetSampler()->GetGeneralShapeMatrix()->GetAttributeScales(), c.scales) << c.label;
    EXPECT_EQ(run.GetSampler()->GetGeneralCorrespondenceFunction()->GetAttributeScales(), c.scales) << c.label;
    EXPECT_EQ(log.messages(), c.log) << c.label;
  }
}

// Two field names against one weight. The groomed file does not exist, so if loading came first a
// different failure would surface; the empty particle file list shows that the subject was left
// unchanged.
TEST_F(ProjectSetUp, WeightsThatDoNotMatchTheNamesAreRefusedBeforeAnyFileIsRead) {
  domains({DomainType::Mesh});
  subject("s0", {dir.file("missing.vtk")});
  set([](OptimizeParameters& p) {
    p.set_field_attributes({"thickness", "depth"});
    p.set_field_attribute_weights({1.0});
  });
  InspectOptimize run;
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { OptimizeParameters(project).set_up_optimize(&run); }),
            "The number of field attribute weights does not match the number of field attributes");
  EXPECT_EQ(run.GetNumShapes(), 0);
  EXPECT_TRUE(subjects[0]->get_local_particle_filenames().empty());
}

TEST_F(ProjectSetUp, LoadsEverySubjectWithPrefixTransformsAndNamesItsParticleFiles) {
  domains({DomainType::Mesh});
  const std::string line = dir.file("line_groomed.vtk");
  // Lines instead of triangles: although the project declares this domain as a mesh, set-up is
  // expected to look at the content and add a contour domain.
  Mesh(makeClosedPolyline(10.0, 16)).write(line);
  // In the form with twelve values, the first nine are the linear part and the last three the
  // translation. The nine zeros must not reach the prefix transform, which is expected to be the
  // identity with (1, 2, 3) in its last column.
  subject("s0", {mesh("knee01_groomed.vtk")})->set_groomed_transforms({{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}});
  // Sixteen distinct values with an invertible linear part, taken row by row.
  std::vector<double> full(16);
  // Squares, because the plain numbers 1 to 16 would give a singular linear part. As all values
  // differ, a transposed matrix is noticed: entry (0, 1) is 4, entry (1, 0) is 25.
  for (int i = 0; i < 16; i++) full[i] = (i + 1) * (i + 1);
  subject("s1", {mesh("knee02_groomed.vtk", 12.0)})->set_groomed_transforms({full});
  // Three values fit neither the twelve-value nor the sixteen-value form, and the prefix transform
  // is expected to stay the identity.
  subject("s2", {line})->set_groomed_transforms({{1, 2, 3}});

  std::vector<int> calls;
  OptimizeParameters params(project);
  // The callback receives the number of subjects loaded so far, hence 1, 2, 3 for three subjects.
  params.set_load_callback([&](int loaded) { calls.push_back(loaded); });
  InspectOptimize run;
  ASSERT_TRUE(params.set_up_optimize(&run));
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(run.GetNumShapes(), 3);

  auto sampler = run.GetSampler();
  EXPECT_EQ(sampler->GetDomainList()[0]->GetDomainType(), DomainType::Mesh);
  EXPECT_EQ(sampler->GetDomainList()[1]->GetDomainType(), DomainType::Mesh);
  EXPECT_EQ(sampler->GetDomainList()[2]->GetDomainType(), DomainType::Contour);

  auto* system = sampler->GetParticleSystem();
  vnl_matrix_fixed<double, 4, 4> translation;
  translation.set_identity();
  translation(0, 3) = 1;
  translation(1, 3) = 2;
  translation(2, 3) = 3;
  vnl_matrix_fixed<double, 4, 4> whole;
  // Same squares as above, with i / 4 as the row and i % 4 as the column.
  for (int i = 0; i < 16; i++) whole(i / 4, i % 4) = (i + 1) * (i + 1);
  vnl_matrix_fixed<double, 4, 4> identity;
  identity.set_identity();
  EXPECT_EQ(system->GetPrefixTransform(0), translation);
  EXPECT_EQ(system->GetPrefixTransform(1), whole);
  EXPECT_EQ(system->GetPrefixTransform(2), identity);

  // Particle files go into the default output folder under the groomed file's name, without its
  // folder and extension, followed by _local or _world.
  const std::string prefix = dir.path() + "/study/knee_particles/";
  EXPECT_TRUE(fs::is_directory(prefix));
  EXPECT_EQ(subjects[0]->get_local_particle_filenames(),
            std::vector<std::string>{prefix + "knee01_groomed_local.particles"});
  EXPECT_EQ(subjects[0]->get_world_particle_filenames(),
            std::vector<std::string>{prefix + "knee01_groomed_world.particles"});
  EXPECT_EQ(subjects[2]->get_local_particle_filenames(),
            std::vector<std::string>{prefix + "line_groomed_local.particles"});
  EXPECT_EQ(run.filenames(), (std::vector<std::string>{"knee01_groomed", "knee02_groomed", "line_groomed"}));
  EXPECT_EQ(run.output_transform_file(), "transform");
}

// Two fixed subjects surround a free one, with a second free one at the end, so indices of fixed
// and free subjects cannot be confused. Each subject has one domain, which makes subject index and
// domain index equal.
TEST_F(ProjectSetUp, FixedSubjectsHoldTheirDomainsAndSeedTheOthers) {
  domains({DomainType::Image});
  // Local particles lie in each subject's own groomed frame; the groomed transforms move
  // the two fixed subjects by (-10, 0, 0) and (0, -20, 0) into the aligned frame, where
  // they are (0, 0, 0), (2, 4, 6) and (2, 2, 2), (4, 0, 2).
  const std::vector<PointType> a = {point(10, 0, 0), point(12, 4, 6)};
  const std::vector<PointType> b = {point(2, 22, 2), point(4, 20, 2)};
  const std::string a_file = particles("f0.particles", a);
  const std::string b_file = particles("f1.particles", b);
  subject("fixed0", {image("f0.nrrd")})->set_local_particle_filenames({a_file});
  subjects[0]->set_world_particle_filenames({dir.file("f0_world.particles")});
  subjects[0]->set_groomed_transforms({{1, 0, 0, 0, 1, 0, 0, 0, 1, -10, 0, 0}});
  subject("free", {image("m.nrrd")})->set_groomed_transforms({{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}});
  subject("fixed1", {image("f1.nrrd")})->set_local_particle_filenames({b_file});
  subjects[2]->set_groomed_transforms({{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -20, 0}});
  // A quarter turn about z, then (5, 0, 0): the whole matrix, row by row.
  subject("turned", {image("t.nrrd")})->set_groomed_transforms({{0, -1, 0, 5, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
  subjects[0]->set_fixed(true);
  subjects[2]->set_fixed(true);
  // The fixed subjects' count is the model's: a larger one is refused before loading.
  set([](OptimizeParameters& p) { p.set_number_of_particles({4}); });
  InspectOptimize refused;
  EXPECT_EQ(invalidArgument([&] { OptimizeParameters(project).set_up_optimize(&refused); }),
            "The fixed subjects hold 2 particles, fewer than the 4 of number_of_particles: set number_of_particles "
            "to 2 to add subjects to their model");
  set([](OptimizeParameters& p) { p.set_number_of_particles({2}); });

  InspectOptimize run;
  ASSERT_TRUE(OptimizeParameters(project).set_up_optimize(&run));
  // The flags list the indices of the fixed domains, not one flag per domain.
  EXPECT_EQ(run.GetDomainFlags(), (std::vector<int>{0, 2}));
  EXPECT_EQ(run.GetNarrowBand(), 1e10);
  // Fixed subjects add an image domain without an image.
  EXPECT_FALSE(run.GetSampler()->GetMeshes()[0]);
  EXPECT_TRUE(run.GetSampler()->GetMeshes()[1]);
  EXPECT_FALSE(run.GetSampler()->GetMeshes()[2]);

  // The others start from the fixed mean in the aligned frame, (1, 1, 1) and (3, 2, 4),
  // mapped back by the inverse of their own groomed transform.
  const auto initial = run.GetSampler()->GetInitialPoints();
  ASSERT_EQ(initial.size(), 4u);
  // Fixed subjects start from the very points in their files, still in their own groomed frame.
  EXPECT_EQ(initial[0], a);
  // Undoing the translation (1, 2, 3): (1, 1, 1) becomes (0, -1, -2) and (3, 2, 4) becomes (2, 0,
  // 1).
  EXPECT_EQ(initial[1], (std::vector<PointType>{point(0, -1, -2), point(2, 0, 1)}));
  EXPECT_EQ(initial[2], b);
  // The transform maps (x, y, z) to (5 - y, x, z), so its inverse maps (x, y, z) to (y, 5 - x, z):
  // (1, 1, 1) becomes (1, 4, 1) and (3, 2, 4) becomes (2, 2, 4).
  const std::vector<PointType> turned = {point(1, 4, 1), point(2, 2, 4)};
  ASSERT_EQ(initial[3].size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    // A small tolerance, as inverting a whole matrix may round, while the pure translations above
    // are compared exactly.
    EXPECT_LT(initial[3][i].EuclideanDistanceTo(turned[i]), 1e-12) << initial[3][i];
  }

  // The fixed subjects keep the particle files they name; the others get the run's.
  EXPECT_EQ(subjects[0]->get_local_particle_filenames(), std::vector<std::string>{a_file});
  EXPECT_EQ(subjects[0]->get_world_particle_filenames(), std::vector<std::string>{dir.file("f0_world.particles")});
  EXPECT_EQ(subjects[2]->get_local_particle_filenames(), std::vector<std::string>{b_file});
  EXPECT_EQ(subjects[1]->get_local_particle_filenames(),
            std::vector<std::string>{dir.file("study/knee_particles/m_local.particles")});
}

// The landmark files are never written here; the test covers only that their names reach the
// sampler, in subject order.
TEST_F(ProjectSetUp, LandmarkFilesBecomeInitialPointFiles) {
  domains({DomainType::Mesh});
  subject("s0", {mesh("a.vtk")})->set_landmarks_filenames({"l0.particles"});
  subject("s1", {mesh("b.vtk")})->set_landmarks_filenames({"l1.particles"});
  set([](OptimizeParameters& p) { p.set_use_landmarks(true); });
  InspectOptimize run;
  ASSERT_TRUE(OptimizeParameters(project).set_up_optimize(&run));
  EXPECT_EQ(run.GetSampler()->GetPointsFiles(), (std::vector<std::string>{"l0.particles", "l1.particles"}));
}

TEST_F(ProjectSetUp, ConstraintsReachImageDomainsAndCutMeshes) {
  // Two domains per subject: an image and a mesh. The first subject has no constraints;
  // the second constrains both its domains, so they belong to inputs 2 and 3.
  domains({DomainType::Image, DomainType::Mesh});
  subject("s0", {image("i0.nrrd"), mesh("m0.vtk")});
  subject("s1", {image("i1.nrrd"), mesh("m1.vtk")})
      ->set_constraints_filenames({constraints("c_image.json", kPlaneZ0), constraints("c_mesh.json", kPlaneZ0)});
  InspectOptimize run;
  ASSERT_TRUE(OptimizeParameters(project).set_up_optimize(&run));

  auto sampler = run.GetSampler();
  const auto& planes = sampler->GetCuttingPlanes();
  // Three entries for four inputs: the list ends at input 2, the last image with a plane. The mesh
  // of input 3 gets no entry because its constraint is applied by cutting the surface.
  ASSERT_EQ(planes.size(), 3u);
  EXPECT_TRUE(planes[0].empty());
  EXPECT_TRUE(planes[1].empty());
  ASSERT_EQ(planes[2].size(), 1u);
  // The first index is the input, the second the plane, the third the point within it; (1, 0, 0)
  // is the second point of the JSON.
  EXPECT_EQ(planes[2][0][1], (vnl_vector_fixed<double, 3>(1, 0, 0)));

  // The mesh of input 3 keeps only its upper half; the mesh of input 1 is whole.
  auto lowest = [](vtkPolyData* surface) {
    double bounds[6];
    // VTK orders bounds as xmin, xmax, ymin, ymax, zmin, zmax, so index 4 is the lowest z.
    surface->GetBounds(bounds);
    return bounds[4];
  };
  EXPECT_NEAR(lowest(sampler->GetMeshes()[1]), -10.0, 1e-6);
  EXPECT_GE(lowest(sampler->GetMeshes()[3]), -1e-9);
}

// Batching must not show in the result: inputs have to come out as if loaded one at a time, and
// the callback must still count subjects in order.
TEST_F(ProjectSetUp, ImagesSetUpInBatchesKeepTheDomainsInOrder) {
  // In an arena of one thread a batch holds four images: six subjects of an image, a mesh
  // and a second image hand over batches across subjects and before every mesh.
  domains({DomainType::Image, DomainType::Mesh, DomainType::Image});
  const size_t count = 6;
  for (size_t s = 0; s < count; s++) {
    const std::string n = std::to_string(s);
    // The radius grows with the subject, 8 to 13, so a mesh that ends up at another subject's
    // place is detected.
    subject("s" + n, {image("a" + n + ".nrrd"), mesh("m" + n + ".vtk", 8.0 + s), image("b" + n + ".nrrd")});
  }
  std::vector<int> calls;
  OptimizeParameters params(project);
  params.set_load_callback([&](int loaded) { calls.push_back(loaded); });
  InspectOptimize run;
  // ASSERT_TRUE returns from the enclosing function, here the lambda alone. The size check on the
  // domain list below is what protects the indexing if set-up did not succeed.
  tbb::task_arena(1).execute([&] { ASSERT_TRUE(params.set_up_optimize(&run)); });
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(run.GetNumShapes(), static_cast<int>(3 * count));

  auto sampler = run.GetSampler();
  ASSERT_EQ(sampler->GetDomainList().size(), 3 * count);
  for (size_t s = 0; s < count; s++) {
    SCOPED_TRACE(s);
    for (size_t j = 0; j < 3; j++) {
      // Inputs are numbered subject by subject: subject 2, domain 1 is input 3 * 2 + 1 = 7, a
      // mesh.
      const size_t g = 3 * s + j;
      EXPECT_EQ(sampler->GetDomainList()[g]->GetDomainType(), j == 1 ? DomainType::Mesh : DomainType::Image);
      EXPECT_TRUE(sampler->GetMeshes()[g]);
    }
    // The mesh of subject s is the sphere of radius 8 + s.
    double bounds[6];
    sampler->GetMeshes()[3 * s + 1]->GetBounds(bounds);
    // Index 1 is the largest x, which equals the radius for a sphere centred on the origin.
    EXPECT_NEAR(bounds[1], 8.0 + s, 1e-6);
  }
}

// An abort requested in advance must survive the start of set-up. The call then reports false
// instead of throwing, and the load callback is not run.
TEST_F(ProjectSetUp, AbortBeforeTheCallLoadsNothing) {
  domains({DomainType::Mesh});
  subject("s0", {mesh("a.vtk")});
  OptimizeParameters params(project);
  bool called = false;
  params.set_load_callback([&](int) { called = true; });
  params.set_abort_load(true);
  InspectOptimize run;
  EXPECT_FALSE(params.set_up_optimize(&run));
  EXPECT_FALSE(called);
  EXPECT_EQ(run.GetNumShapes(), 0);
  // The general settings are applied even so: the run holds the default count of 128 for its one
  // domain.
  EXPECT_EQ(run.GetNumberOfParticles(), std::vector<int>{128});
}

TEST_F(ProjectSetUp, SubjectsThatDoNotFitTheDomainsAreRefused) {
  struct Case {
    std::string label;
    // Run later, inside the loop. It reaches project and subjects through the fixture, so it acts
    // on the new project made for its case, not on the one present when the table was built.
    std::function<void()> arrange;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no groomed file",
       [&] { subject("s1", {}); },
       "No groomed inputs for optimization"},
      {"fewer groomed files",
       [&] { subject("s1", {mesh("b.vtk")}); },
       "Subject s1 has 1 groomed files, 2 expected"},
      {"constraints of one domain",
       [&] { subject("s1", {mesh("b.vtk"), mesh("c.vtk")})->set_constraints_filenames({"x.json"}); },
       "Subject s1 has 1 constraints files, 0 or 2 expected"},
      {"fixed subject without its particles",
       [&] {
         auto s = subject("s1", {mesh("b.vtk"), mesh("c.vtk")});
         s->set_fixed(true);
         // One particle file for two domains; a fixed subject needs one for each.
         s->set_local_particle_filenames({particles("p.particles", {point(0, 0, 0)})});
       },
       "Subject s1 has 1 local particle files, 2 expected"},
      {"no landmarks for geodesics",
       [&] {
         subject("s1", {mesh("b.vtk"), mesh("c.vtk")});
         set([](OptimizeParameters& p) { p.set_use_geodesics_to_landmarks(true); });
       },
       "No landmarks file for subject s0 (use_geodesics_to_landmarks is on)"},
  };
  for (const auto& c : cases) {
    // Starts each case from an empty project, so neither the subjects nor the geodesics setting of
    // an earlier case can cause the error of a later one.
    project = std::make_shared<Project>();
    project->set_filename(dir.file("study/knee.zvproj"));
    subjects.clear();
    domains({DomainType::Mesh, DomainType::Mesh});
    // This subject fits both domains, so the fault lies with s1, except in the last case: there
    // neither subject has landmarks and s0 is reported as the first.
    subject("s0", {mesh("a0.vtk"), mesh("a1.vtk")});
    c.arrange();
    InspectOptimize run;
    EXPECT_EQ(invalidArgument([&] { OptimizeParameters(project).set_up_optimize(&run); }), c.expected) << c.label;
    // A refused project must leave the run without shapes, even though s0 could have been loaded.
    EXPECT_EQ(run.GetNumShapes(), 0) << c.label;
  }
}

TEST_F(ProjectSetUp, BadConstraintsAndUnequalFixedParticlesAreRefused) {
  domains({DomainType::Image});
  // A plane entry without points is valid JSON but not a valid plane, and the error has to name
  // the file.
  subject("s0", {image("i0.nrrd")})->set_constraints_filenames({constraints("c.json", R"({"planes": [{}]})")});
  EXPECT_EQ(exceptionText<std::runtime_error>([&] {
              InspectOptimize run;
              OptimizeParameters(project).set_up_optimize(&run);
            }),
            "Error reading plane constraint: " + dir.file("c.json"));

  // An empty constraints name is skipped.
  subjects[0]->set_constraints_filenames({""});
  InspectOptimize run;
  EXPECT_TRUE(OptimizeParameters(project).set_up_optimize(&run));
  EXPECT_TRUE(run.GetSampler()->GetCuttingPlanes().empty());

  subjects[0]->set_fixed(true);
  // The first fixed subject holds two particles and so sets the count expected of the next one,
  // whose file holds one.
  subjects[0]->set_local_particle_filenames({particles("a.particles", {point(0, 0, 0), point(1, 1, 1)})});
  subject("s1", {image("i1.nrrd")})->set_fixed(true);
  subjects[1]->set_local_particle_filenames({particles("b.particles", {point(0, 0, 0)})});
  // Calls get_initial_points directly, so the unequal counts are met without loading any images.
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { OptimizeParameters(project).get_initial_points(); }),
            "Particle file " + dir.file("b.particles") + " holds 1 particles, 2 expected");
}

// One landmark definition per point in the file. The points lie on the sphere of radius 10, one on
// each axis, and each must yield a point data array on the mesh, numbered from 0 as in the
// attribute layout test.
TEST_F(ProjectSetUp, GeodesicsToLandmarksBecomeMeshFields) {
  domains({DomainType::Mesh});
  project->set_landmark_definitions({std::vector<LandmarkDefinition>(3)});
  subject("s0", {mesh("a.vtk")})->set_landmarks_filenames(
      {particles("l.particles", {point(10, 0, 0), point(0, 10, 0), point(0, 0, 10)})});
  set([](OptimizeParameters& p) { p.set_use_geodesics_to_landmarks(true); });
  InspectOptimize run;
  ASSERT_TRUE(OptimizeParameters(project).set_up_optimize(&run));
  auto surface = run.GetSampler()->GetMeshes()[0];
  for (int i = 0; i < 3; i++) {
    EXPECT_NE(surface->GetPointData()->GetArray(("geodesic_distance_to_" + std::to_string(i)).c_str()), nullptr) << i;
  }
}

// A subject counts as fixed when its table value in the chosen column equals the chosen text. The
// comparison is case sensitive ("Control" does not match "control"), and without a chosen column,
// or with one the subject lacks such as "side", the answer is false.
TEST(OptimizeParametersFixedColumn, IsSubjectFixed) {
  auto project = std::make_shared<Project>();
  auto subject = std::make_shared<Subject>();
  subject->set_table_values({{"group", "control"}});
  OptimizeParameters params(project);
  EXPECT_FALSE(params.is_subject_fixed(subject));
  params.set_fixed_subject_column("group");
  params.set_fixed_subjects_choice("control");
  EXPECT_TRUE(params.is_subject_fixed(subject));
  params.set_fixed_subjects_choice("Control");
  EXPECT_FALSE(params.is_subject_fixed(subject));
  params.set_fixed_subject_column("side");
  EXPECT_FALSE(params.is_subject_fixed(subject));
}
