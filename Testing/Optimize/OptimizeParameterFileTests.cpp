/*
 * Feeds small XML texts to the parameter file loader and checks the settings that reach the run
 * object, the text printed on both standard streams and the errors that come back. The fixture
 * moves into a temporary folder and writes the input images and meshes there, so the XML can name
 * them by relative path. Most tests pass their text through load(), which writes params.xml, runs
 * the loader and packs its result, streams and exception text into an Outcome. A run object keeps
 * its inputs from one load to the next, so table-driven tests build a new one for each case.
 */
#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <oneapi/tbb/task_arena.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/Matrix/LinearRegressionShapeMatrix.h"
#include "Optimize/Matrix/MixedEffectsShapeMatrix.h"
#include "Optimize/Matrix/ShapeMatrix.h"
#include "Optimize/OptimizeParameterFile.h"
#include "Optimize/Sampler.h"
#include "Support/ExceptionText.h"
#include "Support/ImageMakers.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Support/UnreadableFiles.h"
#include "OptimizeSettingsAccess.h"

using namespace zorvane;
using namespace zorvane::test;

namespace fs = boost::filesystem;

namespace {

// A load can end in three ways that the tests tell apart: true, false with a message on stderr, or
// a thrown std::invalid_argument. In the last case result keeps its initial false, so a failed
// load looks the same there whether it returned or threw.
struct Outcome {
  bool result = false;
  std::string exception;  // text of a std::invalid_argument, "" when none
  std::string out;
  std::string err;
};

//! Writes params.xml into the current folder and loads it into `run`, capturing both
//! standard streams.
Outcome load(const std::string& xml, InspectOptimize& run) {
  // The file name is fixed, so each call overwrites the text of the call before it in the same
  // folder.
  writeFile("params.xml", xml);
  Outcome outcome;
  // Capturing starts only after the file is written, so the captured text belongs to the load
  // alone. GoogleTest allows one open capture per stream, so each capture started here has to be
  // fetched below before load() can be called again.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    outcome.result = OptimizeParameterFile().load_parameter_file("params.xml", &run);
  } catch (const std::invalid_argument& e) {
    // Only std::invalid_argument is turned into text here. Another exception type leaves this
    // function and fails the test that called it.
    outcome.exception = e.what();
  }
  outcome.out = testing::internal::GetCapturedStdout();
  outcome.err = testing::internal::GetCapturedStderr();
  return outcome;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

//! Runs in a temporary current folder holding three small distance images and two
//! sphere meshes.
class ParameterFile : public ::testing::Test {
 protected:
  // The folder has to change first, because the writes below and the inputs in the XML use bare
  // file names.
  void SetUp() override {
    fs::current_path(dir.path());
    for (const char* name : {"a.nrrd", "b.nrrd", "c.nrrd"}) {
      Image(makeSphereDistance({16, 16, 16}, {1.0, 1.0, 1.0}, 5.0, {8.0, 8.0, 8.0})).write(name);
    }
    // The first argument is the radius: MeshInputsAreCutByTheirPlanes relies on a.vtk reaching
    // down to z = -10.
    Mesh(makeIcosphere(10.0, 2)).write("a.vtk");
    Mesh(makeIcosphere(12.0, 2)).write("b.vtk");
  }

  // Members are destroyed in reverse order, so guard ends while dir still exists. Both are built
  // before SetUp changes the current folder, which lets guard see the folder the test started in.
  TempDir dir;
  CurrentDirGuard guard;
};

// Valid tail for most cases: one particle count, which fits the default of one domain per shape,
// and two inputs. A case that sets domains_per_shape to 2 must bring its own two counts instead,
// or the count check refuses it. The elements stand side by side at the top level, with no element
// around them.
const std::string kImages = "<number_of_particles>32</number_of_particles>\n<inputs>a.nrrd b.nrrd</inputs>\n";

}  // namespace

// Each case pairs an XML text with the load result and a check of the run object. Several texts
// hold values that a different reading rule would turn into a failed load, so the result alone
// already tests part of the rule.
TEST_F(ParameterFile, ReadsEachElementByItsRule) {
  struct Case {
    std::string label;
    std::string xml;
    bool result;
    // Gets the outcome as well as the run, since some rules show only in the printed text.
    std::function<void(InspectOptimize&, const Outcome&)> check;
  };
  const std::vector<Case> cases = {
      {"default verbosity prints progress lines",
       "<domain_type>mesh</domain_type><number_of_particles>32</number_of_particles><inputs>a.vtk</inputs>", true,
       [](InspectOptimize& run, const Outcome& o) {
         // The XML of this case names no verbosity, so 5 is the default, and at that level the
         // progress lines compared below are printed.
         EXPECT_EQ(run.verbosity(), 5);
         EXPECT_EQ(run.GetDomainType(), DomainType::Mesh);
         EXPECT_EQ(o.out, "Reading inputfile: a.vtk...\nffcssize 0\n");
         EXPECT_EQ(run.GetNumShapes(), 1);
       }},
      {"quiet at verbosity 1", "<verbosity>1</verbosity>" + kImages, true,
       [](InspectOptimize& run, const Outcome& o) {
         EXPECT_EQ(o.out, "");
         EXPECT_EQ(run.GetNumShapes(), 2);
         // The stored names have lost their extension: a.nrrd is kept as a.
         EXPECT_EQ(run.filenames(), (std::vector<std::string>{"a", "b"}));
       }},
      {"capital Mesh selects images and skips the visualizer",
       "<verbosity>0</verbosity><domain_type>Mesh</domain_type><visualizer_enable>1</visualizer_enable>" + kImages,
       true,
       [](InspectOptimize& run, const Outcome&) {
         // The domain type is compared with its case, so Mesh does not select meshes and the load
         // falls back to images. That is why the .nrrd inputs of kImages work in this case, and
         // why visualizer_enable has no effect on the next check.
         EXPECT_EQ(run.GetDomainType(), DomainType::Image);
         EXPECT_FALSE(run.GetShowVisualizer());
         EXPECT_EQ(run.GetSampler()->GetDomainList()[0]->GetDomainType(), DomainType::Image);
       }},
      {"screenshots without visualizer_enable are not read",
       "<verbosity>0</verbosity><domain_type>mesh</domain_type><visualizer_screenshot_directory>shots"
       "</visualizer_screenshot_directory><number_of_particles>8</number_of_particles><inputs>a.vtk</inputs>",
       true, [](InspectOptimize&, const Outcome& o) { EXPECT_EQ(o.out, ""); }},
      {"a flag written as true reads false",
       "<verbosity>0</verbosity><procrustes_scaling>true</procrustes_scaling><log_energy>2</log_energy>" + kImages,
       true, [](InspectOptimize& run, const Outcome&) { EXPECT_FALSE(run.procrustes_scaling()); }},
      {"a word that is no number counts 0",
       "<verbosity>0</verbosity><domains_per_shape>2</domains_per_shape><number_of_particles>64 x"
       "</number_of_particles><inputs>a.nrrd b.nrrd</inputs>",
       true,
       [](InspectOptimize& run, const Outcome&) {
         // The text "64 x" must give two entries. If the unreadable word were dropped, the list
         // would hold one count for two domains and the load would fail its count check.
         EXPECT_EQ(run.GetNumberOfParticles(), (std::vector<int>{64, 0}));
       }},
      {"use_xyz ignored without mesh_based_attributes",
       "<verbosity>0</verbosity><use_xyz>1 1 1</use_xyz><use_normals>1</use_normals>" + kImages, true,
       [](InspectOptimize& run, const Outcome&) {
         // Three use_xyz values for one domain would fail the size check if they were read, as the
         // use_xyz case of the failure test shows. The load succeeds because the lists are skipped
         // while mesh_based_attributes is off.
         EXPECT_TRUE(run.GetUseXYZ().empty());
         EXPECT_TRUE(run.GetUseNormals().empty());
         EXPECT_FALSE(run.GetUseMeshBasedAttributes());
       }},
      {"numbers of the run settings",
       "<verbosity>0</verbosity><normal_angle>90</normal_angle><use_shape_statistics_after>64.9"
       "</use_shape_statistics_after><iterations_per_split>1.9</iterations_per_split>"
       "<fixed_landmarks>0 3 0 5</fixed_landmarks>" +
           kImages,
       true,
       [](InspectOptimize& run, const Outcome&) {
         // The angle is given in degrees and kept in radians: 90 * pi / 180 = 1.5707963267948966.
         EXPECT_EQ(run.normal_angle(), 1.5707963267948966);
         // Whole-number settings drop the fraction instead of rounding: 64.9 gives 64, and 1.9
         // below gives 1.
         EXPECT_EQ(run.GetUseShapeStatisticsAfter(), 64);
         EXPECT_EQ(run.iterations_per_split(), 1);
         EXPECT_EQ(run.particle_flags(), (std::vector<int>{0, 3, 0, 5}));
       }},
      {"explanatory values with time points",
       "<verbosity>0</verbosity><timepts_per_subject>2</timepts_per_subject>"
       "<explanatory_variable>0.5 1.5</explanatory_variable>" +
           kImages,
       true,
       [](InspectOptimize& run, const Outcome&) {
         // The explanatory values alone switch regression on. Two time points per subject add the
         // mixed effects model, and both matrices then receive one value per input.
         EXPECT_TRUE(run.use_regression());
         EXPECT_TRUE(run.use_mixed_effects());
         const auto& values = run.GetSampler()->GetLinearRegressionShapeMatrix()->GetExplanatory();
         // ASSERT stops the check here on a wrong size, before the next line indexes the list.
         ASSERT_EQ(values.size(), 2u);
         EXPECT_EQ(values[1], 1.5);
         EXPECT_EQ(run.GetSampler()->GetMixedEffectsShapeMatrix()->GetExplanatory().size(), 2u);
       }},
      {"exponent notation", "<verbosity>0</verbosity><use_shape_statistics_after>1e3</use_shape_statistics_after>" + kImages,
       true, [](InspectOptimize& run, const Outcome&) { EXPECT_EQ(run.GetUseShapeStatisticsAfter(), 1000); }},
      {"1.9 and 0 planes",
       "<verbosity>0</verbosity><num_planes_per_input>1.9 0</num_planes_per_input>"
       "<cutting_planes>0 0 0 1 0 0 0 1 0 5 5 5</cutting_planes>" +
           kImages,
       true,
       [](InspectOptimize& run, const Outcome&) {
         // The count 1.9 is cut to 1, so one plane of nine numbers is needed. Twelve are given and
         // the last three are left over without an error.
         EXPECT_TRUE(run.use_cutting_planes());
         const auto& planes = run.GetSampler()->GetCuttingPlanes();
         // The list grows only as far as the last input that has a plane. The counts are 1 and 0,
         // so there is one entry and none for the second input.
         ASSERT_EQ(planes.size(), 1u);
         ASSERT_EQ(planes[0].size(), 1u);
         // A plane is stored as three points in file order: (0,0,0), (1,0,0) and (0,1,0). Index 2
         // is the third point.
         EXPECT_EQ(planes[0][0][2], (vnl_vector_fixed<double, 3>(0, 1, 0)));
       }},
      {"cutting_planes alone switch planes on",
       "<verbosity>0</verbosity><cutting_planes>0 0 0 1 0 0 0 1 0</cutting_planes>" + kImages, true,
       [](InspectOptimize& run, const Outcome&) {
         // The switch and the data are separate: without num_planes_per_input the nine numbers are
         // assigned to no input and the list stays empty.
         EXPECT_TRUE(run.use_cutting_planes());
         EXPECT_TRUE(run.GetSampler()->GetCuttingPlanes().empty());
       }},
      {"a negative plane count counts 0",
       "<verbosity>0</verbosity><num_planes_per_input>-1 1</num_planes_per_input>"
       "<cutting_planes>0 0 0 1 0 0 0 1 0</cutting_planes>" +
           kImages,
       true,
       [](InspectOptimize& run, const Outcome&) {
         // With -1 counted as 0, the nine numbers cover the single plane of the second input. The
         // first input still gets an empty entry, because the list must reach index 1.
         const auto& planes = run.GetSampler()->GetCuttingPlanes();
         ASSERT_EQ(planes.size(), 2u);
         EXPECT_TRUE(planes[0].empty());
         EXPECT_EQ(planes[1].size(), 1u);
       }},
      {"the distribution plane reaches every listed input",
       "<verbosity>0</verbosity><distribution_plane_id>0</distribution_plane_id>"
       "<distribution_cutting_plane>0 0 0 1 0 0 0 1 0</distribution_cutting_plane>"
       "<num_planes_per_input>1</num_planes_per_input>" +
           kImages,
       true,
       [](InspectOptimize& run, const Outcome&) {
         // One plane count for two inputs is an error when no distribution plane is given, as the
         // plane counts case of the failure test shows. With the distribution plane present the
         // count check does not apply, and the one plane is handed to both inputs.
         EXPECT_EQ(run.GetDistributionDomainID(), 0);
         const auto& planes = run.GetSampler()->GetCuttingPlanes();
         ASSERT_EQ(planes.size(), 2u);
         EXPECT_EQ(planes[0].size(), 1u);
         EXPECT_EQ(planes[1].size(), 1u);
       }},
      {"no multiple-of-domains check with a distribution plane",
       "<verbosity>0</verbosity><distribution_plane_id>1</distribution_plane_id><domains_per_shape>2"
       "</domains_per_shape><number_of_particles>8 8</number_of_particles><inputs>a.nrrd b.nrrd c.nrrd</inputs>",
       true, [](InspectOptimize& run, const Outcome&) { EXPECT_EQ(run.GetNumShapes(), 3); }},
      {"fixed placeholders count for point files",
       "<verbosity>0</verbosity><fixed_domains>0</fixed_domains><point_files>p0 p1</point_files>" + kImages, true,
       [](InspectOptimize& run, const Outcome&) {
         // The first input is fixed and only holds its place, yet it still counts as a shape. Two
         // inputs therefore need two point files, and one would be refused.
         EXPECT_EQ(run.GetNumShapes(), 2);
         // A placeholder has no mesh behind it, so code that walks this list has to expect a null
         // entry at a fixed domain.
         EXPECT_FALSE(run.GetSampler()->GetMeshes()[0]);
         EXPECT_TRUE(run.GetSampler()->GetMeshes()[1]);
         EXPECT_EQ(run.filenames(), (std::vector<std::string>{"a", "b"}));
         EXPECT_EQ(run.GetSampler()->GetPointsFiles(), (std::vector<std::string>{"p0", "p1"}));
       }},
      {"twelve attribute scales",
       "<verbosity>0</verbosity><domain_type>mesh</domain_type><domains_per_shape>2</domains_per_shape>"
       "<number_of_particles>8 8</number_of_particles><inputs>a.vtk b.vtk</inputs>"
       "<mesh_based_attributes>1</mesh_based_attributes><use_xyz>1 1</use_xyz><use_normals>1 0</use_normals>"
       "<attributes_per_domain>2 1</attributes_per_domain>"
       "<attribute_scales>1 1 1 2 2 2 3 3 1 1 1 4</attribute_scales>",
       true,
       [](InspectOptimize& run, const Outcome&) {
         // XYZ and normals take three scales each and every further attribute takes one. Domain 0
         // needs 3 + 3 + 2 = 8, domain 1 needs 3 + 0 + 1 = 4, together the twelve that are given.
         EXPECT_EQ(run.GetUseNormals(), (std::vector<bool>{true, false}));
         EXPECT_EQ(run.GetAttributesPerDomain(), (std::vector<int>{2, 1}));
         EXPECT_EQ(run.GetSampler()->GetGeneralShapeMatrix()->GetAttributeScales(),
                   (std::vector<double>{1, 1, 1, 2, 2, 2, 3, 3, 1, 1, 1, 4}));
       }},
      {"empty elements read as empty text",
       "<verbosity/><domains_per_shape></domains_per_shape><number_of_particles>8</number_of_particles>"
       "<inputs>a.nrrd</inputs><fixed_domains/><output_dir/><narrow_band/>",
       false,
       [](InspectOptimize& run, const Outcome& o) {
         // An element that is present but empty does not fall back to the default: verbosity
         // becomes 0 and not 5. In the same way the empty domains_per_shape no longer matches the
         // one particle count, which is what makes this load fail.
         EXPECT_EQ(run.verbosity(), 0);
         EXPECT_EQ(o.err, "Inconsistency in parameters... m_domains_per_shape != m_number_of_particles.size()\n");
       }},
  };
  for (const auto& c : cases) {
    // A fresh run object is needed per case, because inputs and planes of an earlier load would
    // add to those of the next.
    InspectOptimize run;
    const Outcome o = load(c.xml, run);
    EXPECT_EQ(o.exception, "") << c.label;
    EXPECT_EQ(o.result, c.result) << c.label << "\n" << o.err;
    c.check(run, o);
  }
}

// Each broken text must fail with exactly the given stderr text and exception text. Both are
// compared in full, so a message that moves from one channel to the other fails the test too.
TEST_F(ParameterFile, FailuresAndTheirMessages) {
  struct Case {
    std::string label;
    std::string xml;
    std::string err;
    std::string exception;
  };
  // Start of the message shared by the size checks. The name of the list that did not fit is
  // appended in each case.
  const std::string inconsistent = "Inconsistency in parameters... m_domains_per_shape != ";
  // The channel differs by check: plane counts and plane numbers are printed and also thrown, an
  // input count that is no multiple of the domains is only thrown, and the others are only
  // printed. The no domain case has zero domains and zero counts, so the sizes agree and it must
  // be refused all the same.
  const std::vector<Case> cases = {
      {"malformed", "<number_of_particles>32</number_of", "Could not parse XML\n", ""},
      {"wrapped", "<settings>" + kImages + "</settings>", "Number of particles not specified\n", ""},
      {"particle counts", "<domains_per_shape>2</domains_per_shape>" + kImages,
       inconsistent + "m_number_of_particles.size()\n", ""},
      {"no domain", "<domains_per_shape>0</domains_per_shape><number_of_particles></number_of_particles>",
       inconsistent + "m_number_of_particles.size()\n", ""},
      {"use_xyz", "<mesh_based_attributes>1</mesh_based_attributes><use_xyz>1 1</use_xyz>" + kImages,
       inconsistent + "m_use_xyz.size()\n", ""},
      {"use_normals", "<mesh_based_attributes>1</mesh_based_attributes><use_normals></use_normals>" + kImages,
       inconsistent + "m_use_normals.size()\n", ""},
      {"attributes_per_domain", "<attributes_per_domain>1 2</attributes_per_domain>" + kImages,
       inconsistent + "m_attributes_per_domain.size()\n", ""},
      {"inputs not a multiple of the domains",
       "<domains_per_shape>2</domains_per_shape><number_of_particles>8 8</number_of_particles>"
       "<inputs>a.nrrd b.nrrd c.nrrd</inputs>",
       "", "Error, number of inputs must be a multiple of domains_per_shape"},
      {"plane counts", "<num_planes_per_input>1</num_planes_per_input>" + kImages,
       "ERROR: Incomplete cutting plane data! Number of cutting planes for every input shape is required!!\n",
       "ERROR: Incomplete cutting plane data! Number of cutting planes for every input shape is required!!"},
      {"plane numbers", "<num_planes_per_input>1 1</num_planes_per_input><cutting_planes>1 2 3</cutting_planes>" + kImages,
       "ERROR: Incomplete cutting plane data! No cutting planes will be loaded!!\n",
       "ERROR: Incomplete cutting plane data! No cutting planes will be loaded!!"},
      {"distribution plane",
       "<distribution_plane_id>0</distribution_plane_id><distribution_cutting_plane>1 2</distribution_cutting_plane>" +
           kImages,
       "ERROR: Incomplete cutting plane data for reference shape! No cutting planes will be loaded!!\n", ""},
      {"no inputs", "<number_of_particles>8</number_of_particles>",
       "No input domains have been specified\nNo input images have been specified\n", ""},
      {"no mesh inputs", "<domain_type>mesh</domain_type><number_of_particles>8</number_of_particles>",
       "No input domains have been specified\nNo input meshes have been specified\n", ""},
      {"no contour inputs", "<domain_type>contour</domain_type><number_of_particles>8</number_of_particles>",
       "No input domains have been specified\nNo input contours have been specified\n", ""},
      {"scales", "<mesh_based_attributes>1</mesh_based_attributes><attribute_scales>1 1</attribute_scales>" + kImages,
       "not enough attribute scale values!!!\n", ""},
      {"point files", "<point_files>p0</point_files>" + kImages, "ERROR: incorrect number of point files!\n", ""},
  };
  for (const auto& c : cases) {
    InspectOptimize run;
    // The prefix is a complete element, so the malformed case also shows that readable text ahead
    // of the broken tag does not save the load.
    const Outcome o = load("<verbosity>0</verbosity>" + c.xml, run);
    EXPECT_FALSE(o.result) << c.label;
    EXPECT_EQ(o.err, c.err) << c.label;
    EXPECT_EQ(o.exception, c.exception) << c.label;
  }

  // An input image is checked like any image the program reads: a header ITK's reader
  // would hang on is refused before it is read.
  writeFile("hang.mha", "ObjectType = Image\nNDims = 100000000\nDimSize = 1\nElementDataFile = LOCAL\n");
  {
    InspectOptimize run;
    const Outcome o =
        load("<verbosity>0</verbosity><number_of_particles>8</number_of_particles><inputs>hang.mha</inputs>", run);
    // The header is refused by exception and not by a printed line, so the text arrives in
    // Outcome::exception.
    EXPECT_EQ(o.exception, "the header declares 100000000 dimensions (at most 10)");
  }

  // Nesting deep enough to overflow the XML parser's recursion is refused unparsed.
  {
    std::string nested;
    // The 200,000 elements are never closed, so the text is malformed as well. Getting the depth
    // message and not the parse message shows that the depth is checked before the parser runs.
    for (int i = 0; i < 200000; i++) nested += "<a>";
    InspectOptimize run;
    const Outcome o = load(kImages + nested, run);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.err, "The parameter file nests elements deeper than 256 levels\n");
  }

  // The run object's own entry point adds one line.
  InspectOptimize run;
  // load() is not used here because it calls the loader directly. The first line expected below
  // comes from the loader and the second from the run object.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(run.LoadParameterFile("missing.xml"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not parse XML\nError reading parameter file\n");
}

// A named pipe as the parameter file blocked the run for ever and /dev/zero read until
// the memory ran out; a file the parser would read only in part ran with the elements
// before the stray text, a tag of 300,000 attributes kept the parser busy for hours.
TEST_F(ParameterFile, FilesThatCannotBeReadWholeAndSafelyAreRefusedUnparsed) {
  // The size limit of the loader is passed on, so the helper's files follow the limit if it
  // changes.
  const auto files = unreadableFiles(dir, ".xml", OptimizeParameterFile::max_file_size);
  // Must be in place before the first load: opening a named pipe for reading can block until a
  // writer appears, and then no later line of this test would be reached.
  PipeWatchdog watchdog({files[0].path});
  for (const auto& file : files) {
    SCOPED_TRACE(file.label);
    InspectOptimize run;
    testing::internal::CaptureStderr();
    // Calls the loader directly, because load() would write and read params.xml instead of the
    // prepared path.
    EXPECT_FALSE(OptimizeParameterFile().load_parameter_file(file.path, &run));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to read file: " + file.path + " (" + file.reason + ")\n");
  }
  // False means that no load had to be released by the watchdog, so the refusals above came from
  // the loader itself.
  EXPECT_FALSE(watchdog.fired());

  std::string attributes = "<x";
  // The names are numbered because XML forbids a repeated attribute name. With equal names the
  // text would be malformed for another reason than the count.
  for (int i = 0; i < 300000; i++) attributes += " a" + std::to_string(i) + "=\"1\"";
  attributes += "/>";
  struct Case {
    std::string label, xml, reason;
  };
  // In the first case the three elements are verbosity, number_of_particles and inputs. The stray
  // word follows the first, hence 1 of 3.
  const std::vector<Case> cases = {
      {"stray text", "<verbosity>0</verbosity> stray " + kImages,
       "the parser stopped at text or markup between its elements: only 1 of its 3 elements could be read"},
      {"zero character", "<number_of_particles>32</number_of_particles><inputs>a.nrrd&#0;b.nrrd</inputs>",
       "it holds the character U+0000 (a zero byte or &#0;), which XML does not allow"},
      {"attributes", attributes + kImages, "an element holds more than 1024 attributes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InspectOptimize run;
    // A steady clock is not moved by changes of the system time. The 10 seconds also cover writing
    // the file, and a parser working through all the attributes would exceed them.
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = load(c.xml, run);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.err, "Unable to read file: params.xml (" + c.reason + ")\n");
  }
}

// Loads the same text twice into one run object to separate three behaviours: settings put back to
// a default, settings left alone and lists that grow.
TEST_F(ParameterFile, InputAndOutputSettingsResetOnEveryLoadWhileInputsAccumulate) {
  InspectOptimize run;
  // The XML mentions neither of these two settings. After the load the file name is back at its
  // default, while the interval keeps the value set here.
  run.SetOutputTransformFile("mine");
  run.SetProcrustesInterval(7);
  const std::string xml =
      "<verbosity>0</verbosity><num_planes_per_input>1 0</num_planes_per_input>"
      "<cutting_planes>0 0 0 1 0 0 0 1 0</cutting_planes>" +
      kImages;
  ASSERT_TRUE(load(xml, run).result);
  EXPECT_EQ(run.output_transform_file(), "transform");
  EXPECT_EQ(run.procrustes_interval(), 7);
  ASSERT_TRUE(load(xml, run).result);
  // Two inputs per load make four after the second one.
  EXPECT_EQ(run.GetNumShapes(), 4);
  // The planes of the second load start again at input 0 and join the one already there, giving 1
  // + 1 = 2.
  EXPECT_EQ(run.GetSampler()->GetCuttingPlanes()[0].size(), 2u);
}

TEST_F(ParameterFile, ImagesHandedOverInSeveralBatchesKeepTheirOrder) {
  // In an arena of one thread a batch holds four images: six inputs, one of them a
  // fixed placeholder, make two batches, and every domain is still the input at its place.
  for (const char* name : {"d.nrrd", "e.nrrd", "f.nrrd"}) {
    Image(makeSphereDistance({16, 16, 16}, {1.0, 1.0, 1.0}, 4.0, {8.0, 8.0, 8.0})).write(name);
  }
  InspectOptimize run;
  Outcome outcome;
  // The batch size depends on the threads of the arena the load runs in, so the arena of one
  // thread fixes it at four on any machine: a to d, then e and f.
  oneapi::tbb::task_arena(1).execute([&] {
    outcome = load("<verbosity>0</verbosity><fixed_domains>4</fixed_domains><number_of_particles>32"
                   "</number_of_particles><inputs>a.nrrd b.nrrd c.nrrd d.nrrd e.nrrd f.nrrd</inputs>",
                   run);
  });
  ASSERT_TRUE(outcome.result) << outcome.exception << outcome.err;
  const auto& domains = run.GetSampler()->GetDomainList();
  ASSERT_EQ(domains.size(), 6u);
  EXPECT_EQ(run.GetNumShapes(), 6);
  // The placeholder at index 4 has no domain name, while the file name list checked at the end
  // still holds e. The gap lies in the second batch, so a shift there would show up in f.
  const std::vector<std::string> names = {"a.nrrd", "b.nrrd", "c.nrrd", "d.nrrd", "", "f.nrrd"};
  for (size_t d = 0; d < domains.size(); ++d) {
    // The id has to equal the position. Domains appended in the order their batches or threads
    // finish would break this or the name check below.
    EXPECT_EQ(domains[d]->GetDomainId(), static_cast<int>(d));
    EXPECT_EQ(domains[d]->GetDomainName(), names[d]) << d;
    EXPECT_EQ(run.GetSampler()->GetMeshes()[d] == nullptr, d == 4) << d;
  }
  EXPECT_EQ(run.filenames(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}

TEST_F(ParameterFile, MeshInputsAreCutByTheirPlanes) {
  InspectOptimize run;
  const auto o = load(
      "<verbosity>0</verbosity><domain_type>mesh</domain_type><number_of_particles>8 8</number_of_particles>"
      "<domains_per_shape>2</domains_per_shape><inputs>a.vtk b.vtk</inputs>"
      "<num_planes_per_input>0 1</num_planes_per_input><cutting_planes>0 0 0 1 0 0 0 1 0</cutting_planes>",
      run);
  ASSERT_TRUE(o.result) << o.err;
  // VTK fills the bounds as xmin, xmax, ymin, ymax, zmin, zmax, so index 4 is the lowest z.
  double bounds[6];
  run.GetSampler()->GetMeshes()[0]->GetBounds(bounds);
  // The first mesh has a plane count of 0 and must keep its full depth.
  EXPECT_NEAR(bounds[4], -10.0, 1e-6);
  run.GetSampler()->GetMeshes()[1]->GetBounds(bounds);
  // The plane is z = 0 and its points run so that the normal (1,0,0) x (0,1,0) = (0,0,1) points
  // up. The side the normal points to is kept, so a sphere that would reach z = -12 now ends at 0,
  // within rounding.
  EXPECT_GE(bounds[4], -1e-9);
}
