// Inputs and settings from which a run cannot build a sound model stop the load or
// the run with an error that names the setting, subject or file, before anything is
// written; a run that fails half-way keeps the particle files of the last good run.

#include <gtest/gtest.h>
#include <itkImage.h>
#include <vnl/vnl_vector_fixed.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/Optimize.h"
#include "Optimize/OptimizeParameterFile.h"
#include "Optimize/OptimizeParameters.h"
#include "Optimize/Sampler.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/ExceptionText.h"
#include "Support/ImageMakers.h"
#include "Support/LogCapture.h"
#include "Support/OptimizeRuns.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "OptimizeSettingsAccess.h"

using namespace zorvane;
using namespace zorvane::test;

namespace fs = boost::filesystem;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

//! Two triangles whose corners lie on one line: a mesh without any surface.
vtkSmartPointer<vtkPolyData> makeFlatMesh() {
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (int i = 0; i < 4; i++) {
    points->InsertNextPoint(i, 2.0 * i, 0.0);
  }
  auto triangles = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType a[3] = {0, 1, 2};
  const vtkIdType b[3] = {1, 2, 3};
  triangles->InsertNextCell(3, a);
  triangles->InsertNextCell(3, b);
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(points);
  mesh->SetPolys(triangles);
  return mesh;
}

//! The names of the (not hidden) particle files in a folder, with their contents.
std::vector<std::pair<std::string, std::string>> particleFiles(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& name : folderEntries(folder)) {
    if (name[0] != '.' && name.size() > 10 && name.substr(name.size() - 10) == ".particles") {
      files.emplace_back(name, readFile(folder + "/" + name));
    }
  }
  return files;
}

}  // namespace

TEST(OptimizeOutcome, SettingsWithoutMeaningFailBeforeAnythingIsWritten) {
  struct Case {
    std::function<void(Optimize&)> set;
    std::string error;
    bool inputs = true;
  };
  const std::vector<Case> cases = {
      {[](Optimize& o) { o.SetNumberOfParticles({0}); },
       "Invalid number_of_particles for domain 0: 0 (at least 1 is needed)"},
      {[](Optimize& o) { o.SetNumberOfParticles({-4}); },
       "Invalid number_of_particles for domain 0: -4 (at least 1 is needed)"},
      {[](Optimize& o) { o.SetStartingRegularization(kNaN); },
       "Invalid starting_regularization: nan (a finite number above 0 is needed)"},
      {[](Optimize& o) { o.SetEndingRegularization(0.0); },
       "Invalid ending_regularization: 0 (a finite number above 0 is needed)"},
      {[](Optimize& o) { o.SetEndingRegularization(kInf); },
       "Invalid ending_regularization: inf (a finite number above 0 is needed)"},
      {[](Optimize& o) { o.SetRelativeWeighting(kNaN); },
       "Invalid relative_weighting: nan (a finite number is needed)"},
      {[](Optimize& o) { o.SetInitialRelativeWeighting(-kInf); },
       "Invalid initial_relative_weighting: -inf (a finite number is needed)"},
      {[](Optimize& o) { o.SetAdaptivityStrength(kNaN); },
       "Invalid adaptivity_strength: nan (a finite number is needed)"},
      {[](Optimize& o) { o.SetNarrowBand(-1.0); }, "Invalid narrow_band: -1 (a finite number above 0 is needed)"},
      {[](Optimize& o) { o.SetNormalAngle(kInf); }, "Invalid normal_angle: inf (a finite number is needed)"},
      {[](Optimize&) {}, "No inputs to optimize", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Optimize optimize;
    if (c.inputs) {
      addEllipsoidShapes(optimize, {2, 1, 4});
    }
    setQuickRun(optimize, 8, dir.path());
    c.set(optimize);
    LogCapture log;
    EXPECT_FALSE(optimize.Run()) << c.error;
    EXPECT_EQ(log.errors(), std::vector<std::string>{c.error});
    EXPECT_TRUE(folderEntries(dir.path()).empty()) << c.error;
  }
}

// The particle files of the output folder change only when a run ends: every write of
// the run goes to a hidden name first and the last ones are renamed over the targets.
TEST(OptimizeOutcome, AFailedRunKeepsTheParticleFilesOfTheLastGoodRun) {
  TempDir dir;
  auto run = [&](int particles, int failAfter) {
    Optimize optimize;
    addEllipsoidShapes(optimize, {3, 1, 0});
    setQuickRun(optimize, particles, dir.path());
    int callbacks = 0;
    optimize.SetIterationCallbackFunction([&] {
      if (++callbacks == failAfter) throw std::runtime_error("stopped");
    });
    return optimize.Run();
  };

  ASSERT_TRUE(run(8, 0));
  const auto good = particleFiles(dir.path());
  ASSERT_EQ(good.size(), 6u);

  // Fails in the third split, after two splits wrote their particles.
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { run(32, 25); }), "stopped");
  EXPECT_EQ(particleFiles(dir.path()), good);

  ASSERT_TRUE(run(16, 0));
  const auto next = particleFiles(dir.path());
  ASSERT_EQ(next.size(), 6u);
  EXPECT_NE(next, good);
  for (const auto& name : folderEntries(dir.path())) {
    EXPECT_NE(name[0], '.') << name;
  }
}

namespace {

//! A folder holding the inputs of the loader tests: ellipsoid meshes e0.vtk, e1.vtk and
//! sub/e0.vtk, sphere distances s0.nrrd and s1.nrrd, the flat mesh flat.vtk, a
//! distance image of one voxel, tiny.nrrd, and sphere distances with a spacing of 2048
//! along z, coarse.nrrd, and of 2047 along every axis, wide.nrrd; the current folder
//! while the test runs.
class OptimizeInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::current_path(dir.path());
    fs::create_directories("sub");
    Mesh(makeEllipsoidMesh(10.0, 8.0, 6.0, 2)).write("e0.vtk");
    Mesh(makeEllipsoidMesh(11.0, 8.0, 6.0, 2)).write("e1.vtk");
    Mesh(makeEllipsoidMesh(12.0, 8.0, 6.0, 2)).write("sub/e0.vtk");
    Mesh(makeFlatMesh()).write("flat.vtk");
    for (const char* name : {"s0.nrrd", "s1.nrrd"}) {
      Image(makeSphereDistance({16, 16, 16}, {1.0, 1.0, 1.0}, 5.0, {8.0, 8.0, 8.0})).write(name);
    }
    Image(makeConstantImage({1, 1, 1}, 0.0f)).write("tiny.nrrd");
    Image(makeSphereDistance({16, 16, 16}, {1.0, 1.0, 2048.0}, 5.0, {8.0, 8.0, 8.0 * 2048})).write("coarse.nrrd");
    Image(makeSphereDistance({16, 16, 16}, {2047.0, 2047.0, 2047.0}, 5.0 * 2047, {8.0 * 2047, 8.0 * 2047, 8.0 * 2047}))
        .write("wide.nrrd");
  }

  TempDir dir;
  CurrentDirGuard guard;
};

const std::string kCoarseSpacing =
    "has a voxel spacing of 2048, too large for the optimizer: its single-precision distances cannot place particles "
    "within 0.0001 of the surface (spacings must be below 2048)";

//! What loading a parameter file ended with: the text of the exception it threw, or
//! the standard error text when it returned false, or "" when it loaded.
std::string parameterFileError(const std::string& xml, InspectOptimize& optimize) {
  writeFile("params.xml", xml);
  ::testing::internal::CaptureStderr();
  std::string thrown;
  bool loaded = false;
  try {
    loaded = OptimizeParameterFile().load_parameter_file("params.xml", &optimize);
  } catch (const std::exception& e) {
    thrown = e.what();
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (!thrown.empty()) return thrown;
  return loaded ? "" : err;
}

}  // namespace

TEST_F(OptimizeInputs, ParameterFilesWithoutASoundModelAreRefused) {
  const std::string meshes = "<verbosity>0</verbosity><domain_type>mesh</domain_type>"
                             "<number_of_particles>8</number_of_particles>";
  struct Case {
    std::string xml;
    std::string error;
  };
  const std::vector<Case> cases = {
      {meshes + "<inputs>e0.vtk e1.vtk</inputs><processing_mode>-5</processing_mode>",
       "Invalid processing_mode: -5 (-2 or above is needed, below no step runs)"},
      {meshes + "<inputs></inputs>", "No input meshes have been specified\n"},
      {meshes + "<inputs>e0.vtk flat.vtk</inputs>", "Mesh flat.vtk has no surface: all of its triangles have zero area"},
      {meshes + "<inputs>e0.vtk e1.vtk</inputs><num_planes_per_input>0 1</num_planes_per_input>"
                "<cutting_planes>0 0 50  1 0 50  0 1 50</cutting_planes>",
       "The cutting planes of e1.vtk exclude the whole shape"},
      {"<verbosity>0</verbosity><number_of_particles>8</number_of_particles><inputs>s0.nrrd tiny.nrrd</inputs>",
       "Image tiny.nrrd has no zero level set: there is no surface to place particles on"},
      {"<verbosity>0</verbosity><number_of_particles>8</number_of_particles><inputs>s0.nrrd coarse.nrrd</inputs>",
       "Image coarse.nrrd " + kCoarseSpacing},
  };
  for (const auto& c : cases) {
    InspectOptimize optimize;
    EXPECT_EQ(parameterFileError(c.xml, optimize), c.error) << c.xml;
  }

  // Inputs that share a base name get output names of their own, in input order.
  InspectOptimize optimize;
  ASSERT_EQ(parameterFileError(meshes + "<inputs>e0.vtk sub/e0.vtk e1.vtk</inputs>", optimize), "");
  EXPECT_EQ(optimize.filenames(), (std::vector<std::string>{"e0", "e02", "e1"}));
}

TEST_F(OptimizeInputs, ImagesAddedWithNormalsOffServeNormalsTurnedOnLater) {
  // Without normals the domains are set up without their normal-derivative images.
  Optimize optimize;
  optimize.AddImages({Image::read("s0.nrrd"), Image::read("s1.nrrd")}, {"s0", "s1"});
  const auto& domains = optimize.GetSampler()->GetDomainList();
  ASSERT_EQ(domains.size(), 2u);
  for (const auto& domain : domains) {
    EXPECT_NE(exceptionText<std::runtime_error>([&] { domain->SampleGradNAtPoint(domain->GetZeroCrossingPoint(), -1); }),
              "");
  }
  // Normals turned on afterwards read them in every iteration: the run makes them.
  optimize.SetFilenames({"s0", "s1"});
  setQuickRun(optimize, 8, dir.file("out"));
  optimize.SetUseMeshBasedAttributes(true);
  optimize.SetUseNormals({true});
  optimize.SetAttributeScales({1, 1, 1, 1, 1, 1});
  EXPECT_TRUE(optimize.Run());
  for (const auto& domain : domains) {
    EXPECT_NO_THROW(domain->SampleGradNAtPoint(domain->GetZeroCrossingPoint(), -1));
  }
}

TEST_F(OptimizeInputs, ImageConstraintsThatExcludeTheWholeShapeFailTheRun) {
  Optimize optimize;
  optimize.AddImage(Image::read("s0.nrrd"), "s0");
  optimize.AddImage(Image::read("s1.nrrd"), "s1");
  optimize.SetFilenames({"s0", "s1"});
  setQuickRun(optimize, 8, dir.file("out"));
  optimize.SetCuttingPlane(1, {0, 0, 50}, {1, 0, 50}, {0, 1, 50});
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { optimize.Run(); }),
            "The constraints of s1 exclude the whole shape: no point of its surface satisfies them");
  EXPECT_FALSE(fs::exists(dir.file("out")));
}

namespace {

//! A project of mesh subjects (study.zvproj in the current folder) for the set-up tests.
std::shared_ptr<Project> meshProject(const std::vector<std::string>& files) {
  auto project = std::make_shared<Project>();
  project->set_filename("study.zvproj");
  project->set_domain_names({"d0"});
  project->set_groomed_domain_types({DomainType::Mesh});
  for (size_t i = 0; i < files.size(); i++) {
    auto subject = std::make_shared<Subject>();
    subject->set_display_name("s" + std::to_string(i));
    subject->set_number_of_domains(1);
    subject->set_groomed_filenames({files[i]});
    project->get_subjects().push_back(subject);
  }
  return project;
}

}  // namespace

TEST_F(OptimizeInputs, ProjectsWithoutASoundModelAreRefused) {
  writeFile("far_plane.json", R"({"planes": [{"points": [[0, 0, 50], [1, 0, 50], [0, 1, 50]]}]})");
  writeFile("no_paint.json", R"({"free_form_constraints": {"field": {"points": [], "scalars": []}}})");
  // Free-form constraints the run would only find unusable once it had started, then log
  // and drop: boundaries that close around no region (on the ellipsoid's tip and on the
  // sphere's top), and paint that allows nothing.
  writeFile("collapsed.json", R"({"free_form_constraints": {"boundaries": [{"points": [[0, 0, 6], [0.01, 0, 6],
            [0, 0.01, 6]]}], "query_point": [0, 0, 6]}})");
  writeFile("collapsed_top.json", R"({"free_form_constraints": {"boundaries": [{"points": [[8, 8, 13],
            [8.01, 8, 13], [8, 8.01, 13]]}], "query_point": [8, 8, 13]}})");
  writeFile("excluding.json", R"({"free_form_constraints": {"field": {"points": [[8, 8, 13], [8, 8, 3]],
            "scalars": [0, 0]}}})");
  auto images = [](Project& p) {
    p.set_groomed_domain_types({DomainType::Image});
    p.get_subjects()[0]->set_groomed_filenames({"s0.nrrd"});
    p.get_subjects()[1]->set_groomed_filenames({"s1.nrrd"});
  };
  struct Case {
    std::function<void(Project&)> edit;
    std::string error;
  };
  auto second = [](Project& p) { return p.get_subjects()[1]; };
  const std::vector<Case> cases = {
      {[&](Project& p) { second(p)->set_groomed_transforms({std::vector<double>(16, 0.0)}); },
       "Subject s1: the alignment transform of e1.vtk is singular or not finite"},
      {[&](Project& p) {
         std::vector<double> t = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
         t[3] = kNaN;
         second(p)->set_groomed_transforms({t});
       },
       "Subject s1: the alignment transform of e1.vtk is singular or not finite"},
      {[&](Project& p) { second(p)->set_groomed_filenames({"flat.vtk"}); },
       "Subject s1: the groomed mesh flat.vtk has no surface: all of its triangles have zero area"},
      {[&](Project& p) { second(p)->set_constraints_filenames({"far_plane.json"}); },
       "Subject s1: the constraints in far_plane.json exclude the whole shape of e1.vtk"},
      {[&](Project& p) { second(p)->set_constraints_filenames({"no_paint.json"}); },
       "Subject s1: the free-form constraint in no_paint.json cannot be applied: it holds no painted points"},
      {[&](Project& p) { second(p)->set_constraints_filenames({"collapsed.json"}); },
       "Subject s1: the free-form constraint in collapsed.json cannot be used on e1.vtk: its boundaries mark no region "
       "on the surface"},
      {[&](Project& p) {
         images(p);
         second(p)->set_constraints_filenames({"collapsed_top.json"});
       },
       "Subject s1: the free-form constraint in collapsed_top.json cannot be used on s1.nrrd: its boundaries mark no "
       "region on the surface"},
      {[&](Project& p) {
         images(p);
         second(p)->set_constraints_filenames({"excluding.json"});
       },
       "Subject s1: the free-form constraint in excluding.json cannot be used on s1.nrrd: it excludes the whole surface"},
      {[&](Project& p) {
         p.set_groomed_domain_types({DomainType::Image});
         p.get_subjects()[0]->set_groomed_filenames({"s0.nrrd"});
         second(p)->set_groomed_filenames({"tiny.nrrd"});
       },
       "Subject s1: the groomed image tiny.nrrd has no zero level set: there is no surface to place particles on"},
      {[&](Project& p) {
         images(p);
         second(p)->set_groomed_filenames({"coarse.nrrd"});
       },
       "Subject s1: the groomed image coarse.nrrd " + kCoarseSpacing},
  };
  for (const auto& c : cases) {
    auto project = meshProject({"e0.vtk", "e1.vtk"});
    c.edit(*project);
    Optimize optimize;
    EXPECT_EQ(exceptionText([&] { OptimizeParameters(project).set_up_optimize(&optimize); }), c.error);
  }

  // Just below that spacing the images are taken.
  auto fine = meshProject({"s0.nrrd", "wide.nrrd"});
  fine->set_groomed_domain_types({DomainType::Image});
  Optimize fine_run;
  EXPECT_TRUE(OptimizeParameters(fine).set_up_optimize(&fine_run));

  // Subjects whose groomed files share a base name write particle files of their own,
  // named in subject order.
  auto project = meshProject({"e0.vtk", "sub/e0.vtk", "e1.vtk"});
  InspectOptimize optimize;
  ASSERT_TRUE(OptimizeParameters(project).set_up_optimize(&optimize));
  EXPECT_EQ(optimize.filenames(), (std::vector<std::string>{"e0", "e02", "e1"}));
  std::vector<std::string> local;
  for (const auto& subject : project->get_subjects()) {
    for (const auto& name : subject->get_local_particle_filenames()) local.push_back(name);
  }
  EXPECT_EQ(local, (std::vector<std::string>{"./study_particles/e0_local.particles",
                                             "./study_particles/e02_local.particles",
                                             "./study_particles/e1_local.particles"}));
}
