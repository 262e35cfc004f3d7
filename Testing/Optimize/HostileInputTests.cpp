// Inputs that parse but make no sense: numbers outside what the run can hold, transform
// files of non-finite or singular matrices, landmarks and starting particles that are
// not finite, far from their shape, coincident or too many, attributes a mesh cannot
// supply, and a visualizer without a display. Each is refused before the run with a
// message that names the file or the key, or (the visualizer) the run goes on without it.

#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Mesh/Mesh.h"
#include "Optimize/ObjectReader.h"
#include "Optimize/OptimizationVisualizer.h"
#include "Optimize/Optimize.h"
#include "Optimize/OptimizeParameterFile.h"
#include "Optimize/OptimizeParameters.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/Sampler.h"
#include "Particles/ParticleFile.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/AnalyticSphereDomain.h"
#include "Support/ExceptionText.h"
#include "Support/ItkPoints.h"
#include "Support/LogCapture.h"
#include "Support/OptimizeRuns.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using test::exceptionText;
using test::invalidArgument;
using test::TempDir;
using PointType = itk::Point<double, 3>;

PointType point(double x, double y, double z) { return test::pt(x, y, z); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

//! A temporary current folder holding the sphere mesh a.vtk (radius 10).
class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::current_path(dir.path());
    Mesh(test::makeIcosphere(10.0, 2)).write("a.vtk");
  }

  //! Loads params.xml holding `xml`; the text of the std::invalid_argument it raises.
  std::string loadRefusal(const std::string& xml) {
    test::writeFile("params.xml", xml);
    Optimize run;
    testing::internal::CaptureStderr();
    const std::string text = invalidArgument([&] { OptimizeParameterFile().load_parameter_file("params.xml", &run); });
    testing::internal::GetCapturedStderr();
    return text;
  }

  TempDir dir;
  test::CurrentDirGuard guard;
};

const char* const kMeshFile =
    "<domain_type>mesh</domain_type>\n<inputs>a.vtk</inputs>\n<number_of_particles>32</number_of_particles>\n";

TEST_F(HostileInput, ParameterFileNumbersOutsideTheirRangeAreRefused) {
  // Each of these once reached an out-of-range conversion or an overflow in the run.
  struct Case {
    std::string element;
    std::string value;
    std::string range;  // the refusal's tail
    std::string shown = "";  // the value as the refusal shows it, when not as written
  } cases[] = {
      {"use_shape_statistics_after", "-1e20", "outside the range -2147483648 to 2147483647"},
      {"num_planes_per_input", "1e20", "outside the range -2147483648 to 2147483647", "1e+20"},
      {"optimization_iterations_completed", "-2147483648", "outside the range 0 to 2147483647"},
      {"optimization_iterations", "-1", "outside the range 0 to 2147483647"},
      {"iterations_per_split", "-5", "outside the range 0 to 2147483647"},
      {"geodesics_cache_size_multiplier", "-1", "outside the range 0 to 9223372036854775807"},
      {"attributes_per_domain", "-1", "outside the range 0 to 2147483647"},
      {"verbosity", "99999999999", "outside the range -2147483648 to 2147483647"},
      {"visualizer_enable", "99999999999", "outside the range -2147483648 to 2147483647"},
      {"starting_regularization", "nan", "which is not a finite number"},
      {"narrow_band", "1e400", "which is not a finite number"},
  };
  for (const auto& c : cases) {
    const std::string xml = std::string(kMeshFile) + "<" + c.element + ">" + c.value + "</" + c.element + ">\n";
    EXPECT_EQ(loadRefusal(xml),
              "Parameter \"" + c.element + "\" is " + (c.shown.empty() ? c.value : c.shown) + ", " + c.range)
        << c.element;
  }
  // A count of particles beyond an int, one word of the list.
  EXPECT_EQ(loadRefusal("<inputs>a.vtk</inputs><number_of_particles>99999999999</number_of_particles>"),
            "Parameter \"number_of_particles\" is 99999999999, outside the range -2147483648 to 2147483647");
}

//! A project over a.vtk with one mesh subject.
std::shared_ptr<Project> meshProject(const TempDir& dir) {
  auto project = std::make_shared<Project>();
  project->set_filename(dir.file("study.zvproj"));
  project->set_domain_names({"d0"});
  project->set_groomed_domain_types({DomainType::Mesh});
  auto subject = std::make_shared<Subject>();
  subject->set_display_name("s0");
  subject->set_number_of_domains(1);
  subject->set_groomed_filenames({dir.file("a.vtk")});
  project->get_subjects().push_back(subject);
  return project;
}

TEST_F(HostileInput, ProjectNumbersOutsideTheirRangeAreRefusedBeforeAnyInputIsRead) {
  struct Case {
    const char* key;
    const char* value;
    const char* refusal;
  } cases[] = {
      {"iterations_per_split", "-1", "Parameter \"iterations_per_split\" is -1, outside the range 0 to 2147483647"},
      {"optimization_iterations", "-2147483648",
       "Parameter \"optimization_iterations\" is -2147483648, outside the range 0 to 2147483647"},
      {"geodesic_cache_multiplier", "-3",
       "Parameter \"geodesic_cache_multiplier\" is -3, outside the range 0 to 2147483647"},
      {"verbosity", "99999999999", "Parameter \"verbosity\" is 99999999999, outside the range -2147483648 to 2147483647"},
      {"number_of_particles", "128 99999999999",
       "Parameter \"number_of_particles\" is 99999999999, outside the range -2147483648 to 2147483647"},
      {"starting_regularization", "nan", "Parameter \"starting_regularization\" is nan, which is not a finite number"},
      {"narrow_band", "1e400", "Parameter \"narrow_band\" is 1e400, which is not a finite number"},
      {"field_attribute_weights", "1 inf", "Parameter \"field_attribute_weights\" is inf, which is not a finite number"},
  };
  for (const auto& c : cases) {
    auto project = meshProject(dir);
    auto group = project->get_parameters("optimize");
    group.set(c.key, std::string(c.value));
    project->set_parameters("optimize", group);
    Optimize run;
    EXPECT_EQ(invalidArgument([&] { OptimizeParameters(project).set_up_optimize(&run); }), c.refusal) << c.key;
    EXPECT_EQ(run.GetNumShapes(), 0) << c.key;
  }
}

//! A binary transform file of the given matrices (16 values each, row by row).
void writeTransforms(const std::string& path, const std::vector<std::vector<double>>& matrices) {
  std::ofstream out(path, std::ios::binary);
  const uint32_t count = static_cast<uint32_t>(matrices.size());
  out.write(reinterpret_cast<const char*>(&count), sizeof(count));
  for (const auto& m : matrices) {
    out.write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(m.size() * sizeof(double)));
  }
}

std::vector<double> scaled(double s) { return {s, 0, 0, 1, 0, s, 0, 2, 0, 0, s, 3, 0, 0, 0, 1}; }

TEST_F(HostileInput, TransformFilesHoldOnlyFiniteInvertibleMatrices) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto with = [](std::vector<double> m, int i, double value) {
    m[static_cast<size_t>(i)] = value;
    return m;
  };
  struct Case {
    const char* label;
    std::vector<std::vector<double>> matrices;
    std::string refusal;  // "" when the file is usable
  } cases[] = {
      {"identity and a scaling", {scaled(1.0), scaled(2.5)}, ""},
      {"nan", {scaled(1.0), with(scaled(1.0), 5, nan)}, "transform 1 holds a value that is not finite"},
      {"inf translation", {with(scaled(1.0), 3, inf), scaled(1.0)}, "transform 0 holds a value that is not finite"},
      {"all zero", {std::vector<double>(16, 0.0), scaled(1.0)}, "transform 0 has no finite inverse"},
      {"rank two", {with(scaled(1.0), 10, 0.0), scaled(1.0)}, "transform 0 has no finite inverse"},
      {"determinant underflows", {scaled(1e-120), scaled(1.0)}, "transform 0 has no finite inverse"},
      {"determinant overflows", {scaled(1e120), scaled(1.0)}, "transform 0 has no finite inverse"},
  };
  for (const auto& c : cases) {
    writeTransforms("t.bin", c.matrices);
    const std::string text = exceptionText<std::runtime_error>([&] { ReadDomainTransforms("t.bin", 2); });
    EXPECT_EQ(text, c.refusal.empty() ? "" : "Transform file t.bin: " + c.refusal) << c.label;
  }

  // A run on meshes with such a prefix transform file stops with that message instead
  // of inverting the matrix.
  writeTransforms("prefix.bin", {scaled(1.0), std::vector<double>(16, nan), scaled(1.0)});
  Optimize run;
  test::addEllipsoidShapes(run, {3, 1, 0});
  test::setQuickRun(run, 8, dir.path());
  run.SetPrefixTransformFile("prefix.bin");
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { run.Run(); }),
            "Transform file prefix.bin: transform 1 holds a value that is not finite");
}

TEST_F(HostileInput, LandmarksFarFromTheirMeshAreRefusedNamingTheFile) {
  // A landmark of 1e308 once overflowed the barycentric lookup of the geodesic search.
  struct Case {
    const char* label;
    std::vector<PointType> landmarks;
    std::string refusal;  // start of the message, "" when accepted
  } cases[] = {
      {"on the sphere", {point(10, 0, 0), point(0, 0, -10)}, ""},
      {"within one diagonal of the bounds", {point(40, 0, 0)}, ""},
      // (1e308 is refused by the particle reader itself; its largest coordinate is far too.)
      {"1e30", {point(0, 0, 10), point(1e30, 1e30, 1e30)}, "Landmarks file l.particles: point 1 (1e+30, 1e+30, 1e+30) lies far from the mesh "},
      {"a million away", {point(0, 0, 1e6)}, "Landmarks file l.particles: point 0 (0, 0, 1e+06) lies far from the mesh "},
  };
  for (const auto& c : cases) {
    particles::write_particles_from_vector("l.particles", c.landmarks);
    auto project = meshProject(dir);
    project->get_subjects()[0]->set_landmarks_filenames({"l.particles"});
    project->set_landmark_definitions({std::vector<LandmarkDefinition>(c.landmarks.size())});
    OptimizeParameters params(project);
    params.set_use_geodesics_to_landmarks(true);
    params.save_to_project();
    Optimize run;
    const std::string text = invalidArgument([&] { OptimizeParameters(project).set_up_optimize(&run); });
    if (c.refusal.empty()) {
      EXPECT_EQ(text, "") << c.label;
    } else {
      EXPECT_EQ(text.substr(0, c.refusal.size()), c.refusal) << c.label;
    }
  }
  // The geodesic search itself refuses such a point instead of reading past its list.
  Mesh sphere(test::makeIcosphere(10.0, 2));
  EXPECT_TRUE(contains(invalidArgument([&] { sphere.computeLandmarkGeodesics({point(1e308, 1e308, 1e308)}); }),
                       "No triangle of the mesh is nearest to the point"));
}

TEST_F(HostileInput, StartingParticlesAreFewDistinctAndNearTheirDomain) {
  const auto vertices = test::meshVertices(test::runEllipsoid(0, 0), 40);
  struct Case {
    const char* label;
    std::vector<PointType> points;
    int files;  // number of point files named (the first holds the points, others are empty names)
    std::string refusal;
  } cases[] = {
      // 5,000 copies of one point once kept the optimizer busy for minutes.
      {"coincident", std::vector<PointType>(5000, vertices[3]), 1, "coincides with point 0"},
      {"more than the target", vertices, 1, " holds 40 points, more than the 32 particles requested"},
      {"far away", {vertices[0], point(1e30, 0, 0)}, 1, ": point 1 (1e+30, 0, 0) lies far from domain 0"},
      {"beyond the domains", {vertices[0]}, 4, " is given for domain 3, but the run has 3 domains"},
  };
  for (const auto& c : cases) {
    particles::write_particles_from_vector("p.particles", c.points);
    Optimize run;
    test::addEllipsoidShapes(run, {3, 1, 0});
    test::setQuickRun(run, 32, dir.path());
    std::vector<std::string> files(static_cast<size_t>(c.files), "");
    files.front() = "p.particles";
    files.back() = "p.particles";
    run.SetPointFiles(files);
    const auto start = std::chrono::steady_clock::now();
    const std::string text = invalidArgument([&] { run.Run(); });
    EXPECT_EQ(text.rfind("Points file p.particles", 0), 0u) << c.label << ": " << text;
    EXPECT_TRUE(contains(text, c.refusal)) << c.label << ": " << text;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.label;
  }
}

TEST(HostileParticleSystem, AddingToADomainItDoesNotHoldIsRefused) {
  auto system = ParticleSystem::New();
  system->AddDomain(std::make_shared<test::AnalyticSphereDomain>(5.0));
  system->AddPosition(point(5, 0, 0), 0);
  EXPECT_EQ(exceptionText<std::out_of_range>([&] { system->AddPosition(point(5, 0, 0), 1); }),
            "Cannot add a particle to domain 1 of a particle system with 1 domains");
  EXPECT_EQ(system->GetNumberOfParticles(0), 1u);
}

TEST_F(HostileInput, AttributesAMeshCannotSupplyAreRefusedBeforeTheRun) {
  {
    // The legacy file asks for one attribute per domain but cannot name a field.
    test::writeFile("params.xml", std::string(kMeshFile) +
                                      "<attributes_per_domain>1</attributes_per_domain>\n"
                                      "<attribute_scales>1 1 1 1</attribute_scales>\n"
                                      "<optimization_iterations>5</optimization_iterations>\n"
                                      "<iterations_per_split>5</iterations_per_split>\n<verbosity>0</verbosity>\n");
    Optimize run;
    ASSERT_TRUE(OptimizeParameterFile().load_parameter_file("params.xml", &run));
    run.SetFileOutputEnabled(false);
    EXPECT_EQ(invalidArgument([&] { run.Run(); }),
              "Mesh a is to supply 1 field attributes (attributes_per_domain), but only 0 field names are given");
  }
  {
    // A named field that the mesh lacks.
    Optimize run;
    test::addEllipsoidShapes(run, {3, 1, 0});
    test::setQuickRun(run, 8, dir.path());
    run.SetAttributesPerDomain({1});
    run.SetFieldAttributes({"thickness"});
    run.SetAttributeScales({1, 1, 1, 1});
    run.SetUseMeshBasedAttributes(true);
    EXPECT_EQ(invalidArgument([&] { run.Run(); }), "Mesh shape0_d0 has no field \"thickness\" (field attribute 0)");
  }
}

TEST_F(HostileInput, IdenticalShapesDoNotFloodTheErrorStream) {
  // Identical shapes leave the shapes' covariance without spread; its decomposition once
  // failed in every iteration and printed the whole matrix each time.
  Optimize run;
  const auto mesh = test::runEllipsoid(0, 0);
  std::vector<std::string> names;
  for (int s = 0; s < 60; s++) {
    run.AddMesh(mesh);
    names.push_back("same" + std::to_string(s));
  }
  run.SetFilenames(names);
  // A project's defaults: Procrustes without scaling every 10 iterations, regularization
  // from 1000 down to 10.
  test::setQuickRun(run, 4, dir.path());
  run.SetIterationsPerSplit(5);
  run.SetOptimizationIterations(5);
  run.SetProcrustesInterval(10);
  run.SetProcrustesScaling(false);
  run.SetEndingRegularization(10.0);
  run.SetFileOutputEnabled(false);
  test::LogCapture log;
  testing::internal::CaptureStderr();
  const bool finished = run.Run();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(finished);
  EXPECT_LT(err.size(), 2000u) << err.substr(0, 2000);
  EXPECT_LE(log.warnings().size(), 1u);
}

TEST_F(HostileInput, VisualizerWithoutADisplayIsLeftOutOfTheRun) {
  test::ScopedEnv noDisplay("DISPLAY", nullptr);
  if (OptimizationVisualizer::DisplayAvailable()) {
    GTEST_SKIP() << "a display connection is already open in this process";
  }
  Optimize run;
  test::addEllipsoidShapes(run, {3, 1, 0});
  test::setQuickRun(run, 8, dir.path());
  run.SetFileOutputEnabled(false);
  run.SetShowVisualizer(true);
  test::LogCapture log;
  ASSERT_TRUE(run.Run());
  EXPECT_FALSE(run.GetShowVisualizer());
  EXPECT_EQ(log.warnings(),
            (std::vector<std::string>{"No display is available: the optimization runs without the visualizer"}));
}

}  // namespace
}  // namespace zorvane
