#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <itkImage.h>

#include "Image/Image.h"
#include "Project/Parameters.h"
#include "Project/Project.h"
#include "Support/FlockHeld.h"
#include "Support/ImageMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace fs = boost::filesystem;

namespace {

//! Gives the one domain of `project` the groom settings `groom`, with `output_prefix` as
//! its "groom_output_prefix" unless empty: the prefix is read from the settings of the
//! empty domain name, which a one-domain project reads for its domain too.
void setGroom(Project& project, const Parameters& groom, const std::string& output_prefix = "") {
  Parameters settings = groom;
  if (!output_prefix.empty()) {
    settings.set("groom_output_prefix", output_prefix);
    project.set_parameters("groom", settings, "");
  }
  project.set_parameters("groom", settings, "seg");
}

//! folder/data/study.zvproj over three ellipsoid segmentations beside it (one image
//! domain, default grooming: 17 operations per subject plus 10 for the alignment).
//! Returns the project file's text.
//! `output_prefix`, when given, is the project's "groom_output_prefix" (see withPrefix).
std::string writeStudy(const std::string& folder,
                       const std::vector<std::string>& inputs = {"c0.nrrd", "c1.nrrd", "c2.nrrd"},
                       const Parameters& groom = Parameters(), const std::string& output_prefix = "") {
  const std::string data = folder + "/data";
  fs::create_directories(data);
  std::vector<std::shared_ptr<Subject>> subjects;
  for (size_t i = 0; i < inputs.size(); i++) {
    const double r = 8.0 + static_cast<double>(i);
    if (inputs[i].find('<') == std::string::npos) {
      Image(makeEllipsoidSegmentation({32, 32, 32}, {1.0, 1.0, 1.0}, {r, 7.0, 6.0})).write(data + "/" + inputs[i]);
    }
    auto subject = std::make_shared<Subject>();
    subject->set_display_name("c" + std::to_string(i));
    subject->set_number_of_domains(1);
    subject->set_original_filenames({inputs[i]});
    subjects.push_back(subject);
  }
  Project project;
  project.set_domain_names({"seg"});
  project.set_subjects(subjects);
  setGroom(project, groom, output_prefix);
  project.save(data + "/study.zvproj");
  return readFile(data + "/study.zvproj");
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) result.push_back(line);
  return result;
}

}  // namespace

TEST(GroomCommand, GroomsTheProjectInItsFolderAndSavesIt) {
  TempDir dir;
  writeStudy(dir.path());
  auto result = runZorvane({"groom", "--name", "data/study.zvproj", "--progress"}, dir.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("Grooming (61/61 ops) (100.0%)        \r"), std::string::npos) << result.out;
  ASSERT_GE(result.out.size(), 2u);
  EXPECT_EQ(result.out.substr(result.out.size() - 2), "\r\n");

  const std::string saved = readFile(dir.file("data/study.zvproj"));
  for (const std::string name : {"c0", "c1", "c2"}) {
    EXPECT_TRUE(fs::exists(dir.file("data/groomed/" + name + "_DT.nrrd"))) << name;
    EXPECT_NE(saved.find("\"./groomed/" + name + "_DT.nrrd\""), std::string::npos) << saved;
  }
  EXPECT_FALSE(fs::exists(dir.file("groomed")));

  // A name without '/' runs in the current folder.
  TempDir other;
  writeStudy(other.path());
  auto bare = runZorvane({"groom", "--name", "study.zvproj"}, other.file("data"));
  ASSERT_EQ(bare.status, 0) << bare.out << bare.err;
  EXPECT_EQ(bare.out, "");
  EXPECT_TRUE(fs::exists(other.file("data/groomed/c0_DT.nrrd")));
}

// The groomed files are one set written in place: the output folder is scanned and
// flushed as often for two subjects as for four, and each groomed file is flushed once.
TEST(GroomCommand, EachSubjectMoreCostsTheOutputFolderOneFlushAndNoScan) {
  std::vector<FolderCalls> calls;
  for (const size_t subjects : {2, 4}) {
    std::vector<std::string> inputs;
    for (size_t i = 0; i < subjects; i++) inputs.push_back("c" + std::to_string(i) + ".nrrd");
    TempDir dir;
    writeStudy(dir.path(), inputs);
    fs::create_directories(dir.file("data/groomed"));
    const auto result = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(),
                                   countFolderCalls(dir.file("data/groomed"), dir.file("calls.txt")));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    ASSERT_TRUE(fs::exists(dir.file("data/groomed/c" + std::to_string(inputs.size() - 1) + "_DT.nrrd")));
    calls.push_back(readFolderCalls(dir.file("calls.txt")));
    ASSERT_GT(calls.back().scans, 0);
  }
  EXPECT_EQ(calls[1].scans, calls[0].scans);
  EXPECT_EQ(calls[1].folder_flushes, calls[0].folder_flushes);
  EXPECT_EQ(calls[1].file_flushes - calls[0].file_flushes, 2);
}

// Without antialiasing the binary segmentations still give distance transforms with an
// inside: positive on the ellipsoid, negative around it.
TEST(GroomCommand, WithoutAntialiasTheDistanceTransformsHoldTheShape) {
  TempDir dir;
  Parameters groom;
  groom.set("antialias", "false");
  writeStudy(dir.path(), {"c0.nrrd"}, groom);
  auto result = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  Image groomed(dir.file("data/groomed/c0_DT.nrrd"));
  const auto image = groomed.getITKImage();
  Image::ImageType::IndexType centre;
  ASSERT_TRUE(image->TransformPhysicalPointToIndex(Image::ImageType::PointType(15.5), centre));
  EXPECT_GT(image->GetPixel(centre), 2.0f);
  EXPECT_LT(image->GetPixel({{0, 0, 0}}), -2.0f);
}

TEST(GroomCommand, XmlConsoleReportsOnlyXmlElements) {
  const std::regex status(R"(<xml><status>Grooming \(\d+/61 ops\)</status><progress>\d+\.\d</progress></xml>)");
  for (bool withProgress : {false, true}) {
    TempDir dir;
    writeStudy(dir.path());
    std::vector<std::string> args = {"groom", "--name", "data/study.zvproj", "--xmlconsole"};
    if (withProgress) args.push_back("--progress");
    auto result = runZorvane(args, dir.path());
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    auto printed = lines(result.out);
    if (withProgress) {
      // The closing line feed of --progress still comes after the run.
      ASSERT_FALSE(printed.empty());
      EXPECT_EQ(printed.back(), "");
      printed.pop_back();
    }
    ASSERT_FALSE(printed.empty());
    for (const auto& line : printed) EXPECT_TRUE(std::regex_match(line, status)) << line;
    EXPECT_EQ(printed.back(), "<xml><status>Grooming (61/61 ops)</status><progress>100.0</progress></xml>");
  }
}

TEST(GroomCommand, ASegmentationOfOnlyBackgroundNamesItsSubject) {
  TempDir dir;
  const std::string before = writeStudy(dir.path(), {"c0.nrrd", "c1.nrrd"});
  Image(makeConstantImage({16, 16, 16}, 0.0f)).write(dir.file("data/c1.nrrd"));
  auto result = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("[error] Subject 1 (c1.nrrd): the segmentation holds no foreground (no voxel of 0.5 or "
                            "more) to crop to\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(readFile(dir.file("data/study.zvproj")), before);
}

// A compressed segmentation cut short was groomed as a shape whose missing part is
// background, and the groom exited 0.
TEST(GroomCommand, ACompressedImageCutShortIsRefusedNamingIt) {
  TempDir dir;
  const std::string before = writeStudy(dir.path(), {"c0.nii.gz", "c1.nii.gz"});
  const std::string whole = readFile(dir.file("data/c1.nii.gz"));
  writeFile(dir.file("data/c1.nii.gz"), whole.substr(0, whole.size() / 2));
  auto result = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("[error] Subject 1 (c1.nii.gz): the compressed voxel data in 'c1.nii.gz' ends early\n"),
            std::string::npos)
      << result.out << result.err;
  EXPECT_EQ(readFile(dir.file("data/study.zvproj")), before);
}

TEST(GroomCommand, FailuresLeaveTheProjectFileAlone) {
  TempDir dir;
  const std::string before = writeStudy(dir.path(), {"c0.nrrd", "a&<b>.nrrd"});

  auto plain = runZorvane({"groom", "--name", "data/study.zvproj", "--progress"}, dir.path());
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.out.find("a&<b>.nrrd"), std::string::npos) << plain.out;
  EXPECT_EQ(readFile(dir.file("data/study.zvproj")), before);

  auto xml = runZorvane({"groom", "--name", "data/study.zvproj", "--xmlconsole"}, dir.path());
  EXPECT_EQ(xml.status, 1);
  const auto start = xml.out.find("<xml><error>");
  ASSERT_NE(start, std::string::npos) << xml.out;
  const std::string element = xml.out.substr(start, xml.out.find("</error></xml>\n", start) - start);
  EXPECT_NE(element.find("a&amp;&lt;b&gt;.nrrd"), std::string::npos) << element;
  EXPECT_EQ(element.find("<b>"), std::string::npos) << element;
  EXPECT_EQ(readFile(dir.file("data/study.zvproj")), before);

  auto missing = runZorvane({"groom", "--name", "data/none.zvproj"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE((missing.out + missing.err).find("Project file does not exist: data/none.zvproj"), std::string::npos)
      << missing.out << missing.err;

  auto noName = runZorvane({"groom", "--progress"}, dir.path());
  EXPECT_EQ(noName.status, 1);
  EXPECT_EQ(noName.err, "Must specify project name with --name <project.xlsx|.zvproj>\n");
  EXPECT_EQ(noName.out, "");
}

// A groom whose folder runs out of room names the groomed file it could not write and
// the reason, and leaves the project file as it was.
TEST(GroomCommand, AFullDiskNamesTheFileAndTheReason) {
  TinyFilesystem disk(1024);
  const std::string before = writeStudy(disk.path(), {"c0.nrrd"});
  std::unique_ptr<FileSizeLimit> limit;
  if (disk.mounted()) {
    // Room for the groom's small files (its commit record), none for a distance transform.
    const auto room = fs::space(disk.path()).available;
    ASSERT_GT(room, 64u * 1024);
    writeFile(disk.file(".filler"), std::string(room - 32 * 1024, 'x'));
  } else {
    limit = std::make_unique<FileSizeLimit>(4096);  // inherited by the program
  }
  auto result = runZorvane({"groom", "--name", "data/study.zvproj"}, disk.path());
  limit.reset();
  EXPECT_EQ(result.status, 1);
  const std::string reason = disk.mounted() ? "No space left on device" : "File too large";
  EXPECT_NE(result.out.find("[error] Unable to write ./groomed/c0_DT.nrrd: " + reason + "\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(readFile(disk.file("data/study.zvproj")), before);
}

TEST(GroomCommand, AGroomKilledInItsCommitLeavesTheWholeEarlierOrTheWholeNewResult) {
  // A project groomed once, then asked to groom again with other settings, its groomed
  // files in the project's folder's "groomed" or in a "../groomed" beside it. The second
  // groom's commit replaces 3 groomed files and the project file: point 0 is before the
  // commit point (every file written, none in place: as a kill half-way through the
  // grooming leaves it), 1..4 before each rename, 5 after the last, 6 after the record
  // of the groomed folder went.
  Parameters first;
  first.set("antialias", "false");
  Parameters second = first;
  second.set("blur_sigma", "3.5");
  second.set("center", "false");
  struct Layout {
    std::string prefix;
    std::string groomed;  // the groomed folder, in the test's folder
  };
  for (const Layout& layout : {Layout{"", "data/groomed"}, Layout{"../groomed", "groomed"}}) {
    SCOPED_TRACE("groomed files in " + layout.groomed);
    auto groomed = [&](const std::string& folder) {
      std::vector<std::string> files;
      for (const std::string name : {"c0", "c1", "c2"}) {
        files.push_back(readFile(folder + "/" + layout.groomed + "/" + name + "_DT.nrrd"));
      }
      files.push_back(readFile(folder + "/data/study.zvproj"));
      return files;
    };
    TempDir earlier, later;
    writeStudy(earlier.path(), {"c0.nrrd", "c1.nrrd", "c2.nrrd"}, first, layout.prefix);
    ASSERT_EQ(runZorvane({"groom", "--name", "data/study.zvproj"}, earlier.path()).status, 0);
    writeStudy(later.path(), {"c0.nrrd", "c1.nrrd", "c2.nrrd"}, second, layout.prefix);
    ASSERT_EQ(runZorvane({"groom", "--name", "data/study.zvproj"}, later.path()).status, 0);
    const auto old_set = groomed(earlier.path());
    const auto new_set = groomed(later.path());
    for (size_t i = 0; i < old_set.size(); i++) ASSERT_TRUE(old_set[i] != new_set[i]) << i;

    int points = 0;
    for (int point = 0;; ++point) {
      SCOPED_TRACE("killed at point " + std::to_string(point));
      TempDir dir;
      copyFolder(earlier.path(), dir.path());
      // The user's new settings, with the groomed files of the first groom named.
      auto project = std::make_shared<Project>();
      project->load(dir.file("data/study.zvproj"));
      setGroom(*project, second, layout.prefix);
      project->save(dir.file("data/study.zvproj"));
      const std::string asked = readFile(dir.file("data/study.zvproj"));

      const auto killed = runZorvaneKilledWhenStopped({"groom", "--name", "data/study.zvproj"}, dir.path(),
                                                      zorvane::test::stopInCommit(static_cast<size_t>(point)));
      if (!killed.killed) {
        EXPECT_EQ(killed.status, 0) << killed.out << killed.err;
        points = point;
        break;
      }

      // The next open of the project finishes the groom's commit one way or the other.
      const auto opened = runZorvane({"convert-project", "--name", "data/study.zvproj", "--output", "copy.zvproj"},
                                     dir.path());
      EXPECT_EQ(opened.status, 0) << opened.out << opened.err;
      EXPECT_NE(opened.out.find(point == 0 ? ": it was undone, the earlier files are all kept"
                                           : ": its new files are all in place"),
                std::string::npos)
          << opened.out;
      auto found = groomed(dir.path());
      if (point == 0) {
        EXPECT_EQ(found.back(), asked);
        found.back() = old_set.back();
      }
      EXPECT_TRUE(found == (point == 0 ? old_set : new_set));
      // The killed run's lock files stay (their locks went with the process): the next
      // writer takes them over.
      EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
    }
    EXPECT_EQ(points, 7);
  }
}

TEST(GroomCommand, ASecondWriterIsRefusedWhileAGroomCommitsAndAReaderSaysSo) {
  // A groom stops in the middle of its renames, alive and holding the project. An
  // optimize of the same project started meanwhile is refused at once, as is a second
  // groom; an analysis says that the files are being replaced instead of reading the mix.
  TempDir dir;
  writeStudy(dir.path());
  ASSERT_EQ(runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path()).status, 0);
  Parameters second;
  second.set("antialias_iterations", Variant(10));
  auto project = std::make_shared<Project>();
  project->load(dir.file("data/study.zvproj"));
  project->set_parameters("groom", second, "seg");
  project->save(dir.file("data/study.zvproj"));

  auto groom = startZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(), stopInCommit(2));
  ASSERT_TRUE(groom->waitUntilStopped());
  const std::string holder = " (zorvane groom, process " + std::to_string(groom->pid()) + " on " + hostName() + ")";
  for (const std::string command : {"optimize", "groom"}) {
    SCOPED_TRACE(command);
    const auto refused = runZorvane({command, "--name", "data/study.zvproj"}, dir.path());
    EXPECT_NE(refused.status, 0);
    EXPECT_NE((refused.out + refused.err)
                  .find("Another run or save of data/study.zvproj is going" + holder + "; try again when it ends"),
              std::string::npos)
        << refused.out << refused.err;
  }
  const auto reader = runZorvane({"analyze", "--name", "data/study.zvproj", "--output", "a.json"}, dir.path());
  EXPECT_NE(reader.status, 0);
  EXPECT_NE(reader.err.find("Error: A save of " + dir.file("data/study.zvproj") +
                            " is putting its new files in place (process " + std::to_string(groom->pid()) + " on " +
                            hostName() + "); open the project again when it ends"),
            std::string::npos)
      << reader.out << reader.err;

  const auto finished = groom->resume();
  EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
  EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir.file("data/.zvlock.study.zvproj")));
  // The groom's result whole: the project names its groomed files, which are its own.
  project->load(dir.file("data/study.zvproj"));
  EXPECT_EQ(static_cast<int>(project->get_parameters("groom", "seg").get("antialias_iterations", Variant(0))), 10);
}

TEST(GroomCommand, ShapeNamesTooLongForTheirGroomedFilesFailBeforeAnythingIsReplaced) {
  // Legal 255-byte names, whose groomed files ("_DT.nrrd" in place of ".nrrd") cannot be.
  TempDir dir;
  std::vector<std::string> inputs;
  for (int i = 0; i < 3; i++) inputs.push_back(std::string(249, 'g') + std::to_string(i) + ".nrrd");
  ASSERT_EQ(inputs[0].size(), 255u);
  const std::string text = writeStudy(dir.path(), inputs);
  const auto before = folderEntries(dir.file("data"));
  const auto result = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path());
  EXPECT_NE(result.status, 0);
  EXPECT_NE((result.out + result.err).find("_DT.nrrd (File name too long)"), std::string::npos)
      << result.out << result.err;
  EXPECT_EQ(readFile(dir.file("data/study.zvproj")), text);
  std::vector<std::string> after;
  for (const auto& name : folderEntries(dir.file("data"))) {
    if (name != "groomed") after.push_back(name);
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
  // The next open has nothing to warn about.
  const auto opened = runZorvane({"convert-project", "--name", "data/study.zvproj", "--output", "copy.zvproj"},
                                 dir.path());
  EXPECT_EQ(opened.status, 0);
  EXPECT_EQ(opened.out.find("interrupted save"), std::string::npos) << opened.out;
}

TEST(GroomCommand, TheProgramHasNoStopHookOfItsOwn) {
  // Only the tests' preloaded library reads ZV_TEST_STOP_IN_COMMIT.
  TempDir dir;
  writeStudy(dir.path());
  const auto result = runZorvaneKilledWhenStopped({"groom", "--name", "data/study.zvproj"}, dir.path(),
                                                  {"ZV_TEST_STOP_IN_COMMIT=1"});
  EXPECT_FALSE(result.killed);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
}

TEST(GroomCommand, OutputFoldersBesideTheProjectAreGroomedOptimizedAndAnalyzed) {
  // The groomed files in "../groomed" and the particle files in "../particles", beside
  // the project's folder: each run writes there with the project file as one commit, and
  // the analysis reads the result.
  TempDir dir;
  writeStudy(dir.path(), {"c0.nrrd", "c1.nrrd", "c2.nrrd"}, Parameters(), "../groomed");
  const auto groom = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path());
  ASSERT_EQ(groom.status, 0) << groom.out << groom.err;
  for (const std::string name : {"c0", "c1", "c2"}) EXPECT_TRUE(fs::exists(dir.file("groomed/" + name + "_DT.nrrd")));
  EXPECT_FALSE(fs::exists(dir.file("data/groomed")));

  auto project = std::make_shared<Project>();
  ASSERT_TRUE(project->load(dir.file("data/study.zvproj")));
  Parameters optimize;
  optimize.set("number_of_particles", Variant(std::vector<int>{16}));
  optimize.set("iterations_per_split", Variant(5));
  optimize.set("optimization_iterations", Variant(5));
  optimize.set("optimize_output_prefix", "../particles");
  project->set_parameters("optimize", optimize);
  project->save(dir.file("data/study.zvproj"));
  const auto optimized = runZorvane({"optimize", "--name", "data/study.zvproj"}, dir.path());
  ASSERT_EQ(optimized.status, 0) << optimized.out << optimized.err;
  EXPECT_TRUE(fs::exists(dir.file("particles/c0_DT_world.particles")));

  const auto analyzed = runZorvane({"analyze", "--name", "data/study.zvproj", "--output", "analysis.json"}, dir.path());
  EXPECT_EQ(analyzed.status, 0) << analyzed.out << analyzed.err;
  EXPECT_TRUE(fs::exists(dir.file("analysis.json")));
  EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
}

TEST(GroomCommand, TwoProjectsInOneFolderNeverMixTheirGroomedFiles) {
  // A copy saved beside the project (to try other settings) writes the same groomed
  // folder. While a groom of the project has its files written and not yet in place, a
  // groom of the copy is refused at once, saying who writes there (else the first would
  // put its files over the copy's); once the first ended, it runs.
  TempDir dir;
  writeStudy(dir.path());
  fs::copy_file(dir.file("data/study.zvproj"), dir.file("data/study_copy.zvproj"));
  auto first = startZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(), stopInCommit(0));
  ASSERT_TRUE(first->waitUntilStopped());
  const auto refused = runZorvane({"groom", "--name", "data/study_copy.zvproj"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("Another run or save of " + dir.file("data/study.zvproj") + " is writing into " +
                             dir.file("data/groomed") + " (process " + std::to_string(first->pid()) + " on " +
                             hostName() + "); try again when it ends"),
            std::string::npos)
      << refused.out << refused.err;
  const auto finished = first->resume();
  EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
  const auto second = runZorvane({"groom", "--name", "data/study_copy.zvproj"}, dir.path());
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
}

TEST(GroomCommand, ARecordThatARecoveryTookOrRemovedBeforeItsLockIsMadeAgain) {
  // A recovery opened the groom's new record before the groom locked it, and let it go
  // right after; or a recovery on another host, which cannot check the process id a record
  // in the making carries, removed it before that lock. Either way the groom makes its
  // record again, locked, so that a reader meanwhile (here one that stops the groom before
  // its commit point) leaves the living set alone.
  for (const std::string mode : {"taken-once", "removed-once"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    writeStudy(dir.path());
    std::vector<std::string> env = stopInCommit(0);
    for (const auto& assignment : flockRefused(mode)) env.push_back(assignment);
    auto groom = startZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(), env);
    ASSERT_TRUE(groom->waitUntilStopped()) << groom->resume().out;
    const auto reader = runZorvane({"convert-project", "--name", "data/study.zvproj", "--output", "copy.zvproj"},
                                   dir.path());
    EXPECT_EQ(reader.status, 0) << reader.out << reader.err;
    EXPECT_EQ(reader.out.find("interrupted save"), std::string::npos) << reader.out;
    const auto finished = groom->resume();
    EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
    for (const std::string name : {"c0", "c1", "c2"}) {
      EXPECT_TRUE(fs::exists(dir.file("data/groomed/" + name + "_DT.nrrd")));
    }
    EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
  }
}

TEST(GroomCommand, WhereTheFileSystemKeepsNoLocksLockFilesKeepWritersApart) {
  // On a share whose locks fail (no lock service; EBADF where it refuses them for the way
  // a file is open), runs and saves still work: the lock is a file made exclusively, said
  // once in a warning.
  for (const std::string error : {"ENOLCK", "EOPNOTSUPP", "ENOSYS", "EBADF"}) {
    SCOPED_TRACE(error);
    TempDir dir;
    writeStudy(dir.path());
    const auto groom = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(), flockRefused(error));
    EXPECT_EQ(groom.status, 0) << groom.out << groom.err;
    const std::string warning = " keeps no locks (";
    EXPECT_NE(groom.out.find(warning), std::string::npos) << groom.out;
    EXPECT_EQ(groom.out.find(warning), groom.out.rfind(warning)) << groom.out;
    EXPECT_TRUE(fs::exists(dir.file("data/groomed/c0_DT.nrrd")));
    EXPECT_EQ(folderEntries(dir.file("data")), (std::vector<std::string>{"c0.nrrd", "c1.nrrd", "c2.nrrd", "groomed",
                                                                         "study.zvproj"}));
  }

  TempDir dir;
  writeStudy(dir.path());
  const std::string busy = "Another run or save of data/study.zvproj is going";
  // A second writer is refused while the first holds the lock file; once the first is
  // killed (its file stays), a writer of this host sees that it ended and goes on.
  auto first = startZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(),
                            [] {
                              auto env = stopInCommit(2);
                              for (const auto& assignment : flockRefused()) env.push_back(assignment);
                              return env;
                            }());
  ASSERT_TRUE(first->waitUntilStopped());
  const auto refused = runZorvane({"optimize", "--name", "data/study.zvproj"}, dir.path(), flockRefused());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find(busy + " (zorvane groom, process " + std::to_string(first->pid()) + " on " + hostName() +
                             "); try again when it ends\n"),
            std::string::npos)
      << refused.out;
  // A reader on another host than the run's cannot tell whether it still runs: it says
  // where to complete the save.
  const std::string record = [&] {
    for (const auto& name : folderEntries(dir.file("data"))) {
      if (name.rfind(".zvcommit-", 0) == 0) return dir.file("data/" + name);
    }
    return std::string();
  }();
  ASSERT_FALSE(record.empty());
  const std::string text = readFile(record);
  const std::string owner = "\nowner " + hostName() + " " + std::to_string(first->pid()) + "\n";
  ASSERT_NE(text.find(owner), std::string::npos) << text;
  std::string elsewhere = text;
  elsewhere.replace(elsewhere.find(owner), owner.size(), "\nowner far-host " + std::to_string(first->pid()) + "\n");
  first->kill();
  writeFile(record, elsewhere);
  const auto reader = runZorvane({"convert-project", "--name", "data/study.zvproj", "--output", "copy.zvproj"},
                                 dir.path(), flockRefused());
  EXPECT_EQ(reader.status, 1);
  EXPECT_NE(reader.err.find("Error: A save of " + dir.file("data/study.zvproj") + " is putting its new files in place "
                            "(process " + std::to_string(first->pid()) + " on far-host); open the project again when "
                            "it ends (this file system keeps no locks: if that process no longer runs, opening the "
                            "project on far-host completes the save)\n"),
            std::string::npos)
      << reader.out << reader.err;
  writeFile(record, text);
  const auto next = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(), flockRefused());
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_NE(next.out.find(": its new files are all in place"), std::string::npos) << next.out;
  EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});

  // A lock file of another host is not taken over: the refusal says how to release it.
  const std::string lock_file = dir.file("data/.zvlock.study.zvproj");
  writeFile(lock_file, "zorvane groom\tfar-host\t4242\n");
  const auto far = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(), flockRefused());
  EXPECT_EQ(far.status, 1);
  EXPECT_NE(far.out.find(busy + " (zorvane groom, process 4242 on far-host); try again when it ends. This file system "
                                "keeps no locks: if process 4242 on far-host no longer runs, remove " +
                         lock_file + ", then try again\n"),
            std::string::npos)
      << far.out;
  fs::remove(lock_file);
  EXPECT_EQ(runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(), flockRefused()).status, 0);
  EXPECT_FALSE(fs::exists(lock_file));
}

namespace {

//! The entries of `folder` and the folders below it whose names begin with `prefix`.
std::vector<std::string> filesBelow(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) found.push_back(it->path().string());
  }
  return found;
}

//! The process id of a process of this host that has ended.
std::string endedProcess() {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  return std::to_string(gone);
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

//! Every regular file below `folder` with its text, by name relative to it.
std::map<std::string, std::string> filesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
    if (fs::is_regular_file(fs::symlink_status(it->path()))) {
      files[fs::relative(it->path(), folder).string()] = readFile(it->path().string());
    }
  }
  return files;
}

//! A run of `command` over data/study.zvproj whose output folder `out` lies beside data/
//! ("../<out>"), killed at every point of its commit up to `points`, each time in a copy
//! of `earlier` (the project with an earlier result, asking for a new one). At the next
//! open the output folder is away: not mounted (moved out of reach), moved (renamed), or,
//! where the run wrote through a link "<out>" to "disk/<out>", the link's target away;
//! at the open after, it is back. Past the commit point the first open refuses, naming
//! the folder, and changes nothing; the second finds `found` (in the run's folder) saying
//! "old" at point 0 and "new" past it, never a mix. At the last point the output folder's
//! part is finished and its record gone, which the set's record says: nothing waits for
//! it, the first open completes the set.
void expectAnAwayOutputFolderIsWaitedFor(const std::string& command, const std::string& out,
                                         const std::string& earlier, size_t points,
                                         const std::function<std::string(const std::string&)>& found) {
  for (size_t point = 0; point < points; ++point) {
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(command + " killed at point " + std::to_string(point) + (linked ? ", written through a link" : ""));
      TempDir dir;
      copyFolder(earlier, dir.path());
      if (linked) {
        fs::create_directories(dir.file("disk"));
        fs::rename(dir.file(out), dir.file("disk/" + out));
        fs::create_directory_symlink("disk/" + out, dir.file(out));
      }
      const auto killed =
          runZorvaneKilledWhenStopped({command, "--name", "data/study.zvproj"}, dir.path(), stopInCommit(point));
      ASSERT_TRUE(killed.killed) << killed.out << killed.err;
      const auto left = filesBelow(dir.path());
      const std::string project = dir.file("data/study.zvproj");
      const std::string named = dir.file(linked ? "disk/" + out : out);

      TempDir shelf;
      struct Away {
        std::string from, to;
      };
      const std::vector<Away> forms = linked ? std::vector<Away>{{dir.file("disk"), dir.file("disk.away")}}
                                             : std::vector<Away>{{dir.file(out), shelf.file(out)},
                                                                 {dir.file(out), dir.file(out + ".moved")}};
      for (const auto& away : forms) {
        SCOPED_TRACE("away as " + away.to);
        fs::rename(away.from, away.to);
        const auto opened =
            runZorvane({"convert-project", "--name", "data/study.zvproj", "--output", "copy.zvproj"}, dir.path());
        fs::rename(away.to, away.from);
        if (point == 0 || point + 1 == points) {
          // Not committed: undone in the project's folder at the first open, in the output
          // folder once it is back. Finished in the output folder: completed.
          EXPECT_EQ(opened.status, 0) << opened.out << opened.err;
          EXPECT_EQ(opened.out.find(point == 0 ? ": it was undone, the earlier files are all kept"
                                               : ": its new files are all in place") != std::string::npos,
                    &away == &forms.front())
              << opened.out;
          continue;
        }
        EXPECT_EQ(opened.status, 1) << opened.out << opened.err;
        EXPECT_NE(opened.err.find("Error: An interrupted save of " + project + " could not be completed: " + named +
                                  " is not there: mount it or put it back, then open the project again; if it is "
                                  "gone for good, make an empty folder of that name holding an empty file .zvgone-"),
                  std::string::npos)
            << opened.out << opened.err;
        EXPECT_TRUE(filesBelow(dir.path()) == left);
      }

      const auto back =
          runZorvane({"convert-project", "--name", "data/study.zvproj", "--output", "copy.zvproj"}, dir.path());
      EXPECT_EQ(back.status, 0) << back.out << back.err;
      if (point + 1 != points) {
        EXPECT_NE(back.out.find("Recovered an interrupted save of " + project +
                                (point == 0 ? ": it was undone, the earlier files are all kept"
                                            : ": its new files are all in place")),
                  std::string::npos)
            << back.out;
      }
      EXPECT_EQ(found(dir.path()), point == 0 ? "old" : "new");
      EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
    }
  }
}

}  // namespace

TEST(GroomCommand, OnNfsLocksAreKeptAndARecordThatAKilledRunOfAnotherHostLeftIsFinished) {
  // NFS stands in byte-range locks for `flock`, which then fails on a folder and on a
  // file open for reading only (EBADF). Runs go on with the locks kept (no warning), and
  // the records of a run of another host killed past its commit point are finished at
  // the next open: nobody holds their locks, which the file system keeps between hosts.
  TempDir dir;
  writeStudy(dir.path());
  const auto groom = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(), flockRefused("nfs"));
  ASSERT_EQ(groom.status, 0) << groom.out << groom.err;
  EXPECT_EQ(groom.out.find(" keeps no locks ("), std::string::npos) << groom.out;
  const auto killed = runZorvaneKilledWhenStopped({"groom", "--name", "data/study.zvproj"}, dir.path(),
                                                  joined(stopInCommit(2), flockRefused("nfs")));
  ASSERT_TRUE(killed.killed) << killed.out << killed.err;
  const std::vector<std::string> records = filesBelow(dir.path(), ".zvcommit-");
  ASSERT_FALSE(records.empty());
  for (const auto& record : records) {
    std::string text = readFile(record);
    const std::string owner = "\nowner " + hostName() + " ";
    ASSERT_NE(text.find(owner), std::string::npos) << text;
    text.replace(text.find(owner), owner.size(), "\nowner far-host ");
    writeFile(record, text);
  }
  const auto reader = runZorvane({"convert-project", "--name", "data/study.zvproj", "--output", "copy.zvproj"},
                                 dir.path(), flockRefused("nfs"));
  EXPECT_EQ(reader.status, 0) << reader.out << reader.err;
  EXPECT_NE(reader.out.find(": its new files are all in place"), std::string::npos) << reader.out << reader.err;
  EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
}

TEST(GroomCommand, WhereLocksAreNotKeptALockOfThisHostIsTakenOverOnlyWhenItsProcessIsShownToHaveEnded) {
  // A lock file names its holder's process with when it started, the boot of its host and
  // its PID namespace: a process that has the holder's id but started at another time
  // (the id was taken again, after a reboot say) is no holder. A line of an earlier build
  // says neither: while a process has its id, the refusal says how to release the lock.
  // A holder of another PID namespace (another container with the host's name) cannot be
  // looked up here, whatever its id reads: never taken for an ended one.
  TempDir held_dir;
  writeStudy(held_dir.path());
  auto holder = startZorvane({"groom", "--name", "data/study.zvproj"}, held_dir.path(),
                             joined(stopInCommit(0), flockRefused()));
  ASSERT_TRUE(holder->waitUntilStopped());
  const std::string held = readFile(held_dir.file("data/.zvlock.study.zvproj"));
  const std::string first = held.substr(0, held.find('\n') + 1);
  std::smatch parts;
  const std::string second = held.substr(first.size());
  ASSERT_TRUE(std::regex_match(second, parts,
                               std::regex("process started ([0-9]+) after boot ([0-9a-f-]+)\npid namespace ([0-9]+)\n")))
      << held;
  const std::string ticks = parts[1], boot = parts[2], pid_namespace = parts[3];
  const std::string gone = endedProcess();
  const std::string ended_line = "zorvane groom\t" + hostName() + "\t" + gone + "\nprocess started " + ticks +
                                 " after boot " + boot + "\n";
  const std::string process = "process " + std::to_string(holder->pid()) + " on " + hostName();
  const std::string busy = "Another run or save of data/study.zvproj is going (zorvane groom, " + process +
                           "); try again when it ends";
  struct Row {
    std::string form;
    std::string line;
    //! "" where the lock is taken over.
    std::string refused;
  };
  const std::vector<Row> rows = {
      {"its holder, as it started", held, busy + "\n"},
      {"a line of an earlier build whose process id is in use", first,
       busy + ". This file system keeps no locks: if " + process +
           " is not that run or save (a later process may have its number), remove "},
      {"a process with its id that started later", first + "process started " +
           std::to_string(std::stoull(ticks) + 1) + " after boot " + boot + "\n", ""},
      {"a process of an earlier boot", first + "process started " + ticks +
           " after boot 00000000-0000-0000-0000-000000000000\n", ""},
      {"an ended process of this namespace", ended_line + "pid namespace " + pid_namespace + "\n", ""},
      {"a process of another namespace whose id no process here has", ended_line + "pid namespace 1\n",
       "Another run or save of data/study.zvproj is going (zorvane groom, process " + gone + " on " + hostName() +
           "); try again when it ends. This file system keeps no locks: if process " + gone + " on " + hostName() +
           ", of another PID namespace (another container of that host), no longer runs, remove "},
      {"a process of another namespace whose id a later process here has", first + "process started " +
           std::to_string(std::stoull(ticks) + 1) + " after boot " + boot + "\npid namespace 1\n",
       busy + ". This file system keeps no locks: if " + process +
           ", of another PID namespace (another container of that host), no longer runs, remove "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.form);
    TempDir dir;
    writeStudy(dir.path());
    const std::string lock_file = dir.file("data/.zvlock.study.zvproj");
    writeFile(lock_file, row.line);
    const auto groom = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(), flockRefused());
    if (row.refused.empty()) {
      EXPECT_EQ(groom.status, 0) << groom.out << groom.err;
      EXPECT_FALSE(fs::exists(lock_file));
    } else {
      EXPECT_EQ(groom.status, 1);
      const std::string said = row.refused + (row.refused.back() == '\n' ? "" : lock_file + ", then try again\n");
      EXPECT_NE(groom.out.find(said), std::string::npos) << groom.out;
      EXPECT_EQ(readFile(lock_file), row.line);
    }
  }
  holder->kill();
}

TEST(GroomCommand, WhereLocksAreNotKeptABreakFileKeepsOthersFromADeadLockFileUntilItsWriterEnds) {
  // Two writers that find one dead lock file must never both take it over: the one that
  // makes "<lock>.break" exclusively does. Another writer leaves the lock alone while that
  // file is there and says so (naming the writer taking it over where that one is shown
  // to run, and how to release it where it cannot be); one whose writer ended goes.
  const std::string dead = "zorvane groom\t" + hostName() + "\t" + endedProcess() + "\n";
  const std::string self = std::to_string(::getpid());
  // The lines of a writer that runs, as it wrote them.
  TempDir running_dir;
  writeStudy(running_dir.path());
  auto running = startZorvane({"groom", "--name", "data/study.zvproj"}, running_dir.path(),
                              joined(stopInCommit(0), flockRefused()));
  ASSERT_TRUE(running->waitUntilStopped());
  const std::string running_lines = readFile(running_dir.file("data/.zvlock.study.zvproj"));
  const std::string runner = std::to_string(running->pid());
  struct Row {
    std::string form;
    std::string breaking;
    //! "" where the lock is taken over.
    std::string refused;
  };
  const std::vector<Row> rows = {
      {"a writer shown to run is taking it over", running_lines,
       " is being taken over by another run or save (zorvane groom, process " + runner + " on " + hostName() +
           "); try again when it ends)"},
      {"a line whose process cannot be shown to be its writer", "zorvane optimize\t" + hostName() + "\t" + self + "\n",
       " cannot be taken over while <lock>.break exists: if no run or save is going, remove it, then try again)"},
      {"the writer that took it over ended", "zorvane optimize\t" + hostName() + "\t" + endedProcess() + "\n", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.form);
    TempDir dir;
    writeStudy(dir.path());
    const std::string lock_file = dir.file("data/.zvlock.study.zvproj");
    writeFile(lock_file, dead);
    writeFile(lock_file + ".break", row.breaking);
    const auto groom = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(), flockRefused());
    if (row.refused.empty()) {
      EXPECT_EQ(groom.status, 0) << groom.out << groom.err;
      EXPECT_FALSE(fs::exists(lock_file + ".break"));
      EXPECT_FALSE(fs::exists(lock_file));
    } else {
      EXPECT_EQ(groom.status, 1) << groom.out << groom.err;
      std::string refused = row.refused;
      if (refused.find("<lock>") != std::string::npos) refused.replace(refused.find("<lock>"), 6, lock_file);
      EXPECT_NE(groom.out.find("Unable to write file: data/study.zvproj (its lock cannot be taken: " + lock_file +
                               refused),
                std::string::npos)
          << groom.out;
      EXPECT_EQ(readFile(lock_file), dead);
      EXPECT_EQ(readFile(lock_file + ".break"), row.breaking);
    }
  }
  running->kill();
}

TEST(GroomCommand, WhereLocksAreNotKeptWritersStartedTogetherOnADeadLockFileAndADeadBreakFileLeaveOneWriter) {
  // Writers that find one dead lock file and one dead "<lock>.break" at once: the one that
  // holds the lock stops in its commit, every other one is refused naming it (never with
  // advice to remove what a living writer holds).
  const std::string dead = "zorvane groom\t" + hostName() + "\t" + endedProcess() + "\n";
  const std::string dead_break = "zorvane optimize\t" + hostName() + "\t" + endedProcess() + "\n";
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    writeStudy(dir.path());
    const std::string lock_file = dir.file("data/.zvlock.study.zvproj");
    writeFile(lock_file, dead);
    writeFile(lock_file + ".break", dead_break);
    std::vector<std::unique_ptr<StartedProgram>> writers;
    for (int i = 0; i < 3; ++i) {
      writers.push_back(startZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(),
                                     joined(stopInCommit(0), flockRefused())));
    }
    int holding = 0;
    std::vector<RunResult> refused;
    for (auto& writer : writers) {
      if (writer->waitUntilStopped()) {
        ++holding;
      } else {
        refused.push_back(writer->resume());
      }
    }
    EXPECT_EQ(holding, 1);
    for (const auto& loser : refused) {
      EXPECT_EQ(loser.status, 1) << loser.out << loser.err;
      EXPECT_NE(loser.out.find("Another run or save of data/study.zvproj is going (zorvane groom, process "),
                std::string::npos)
          << loser.out;
      EXPECT_EQ(loser.out.find(", remove "), std::string::npos) << loser.out;
    }
    for (auto& writer : writers) writer->kill();
  }
}

TEST(GroomCommand, WhereLocksAreNotKeptALockFileFoundEmptyIsWaitedForUntilItsWriterNamesItself) {
  // A writer makes its lock file exclusively and writes its line next: one that finds the
  // file in between waits for the line, and names that writer instead of saying that the
  // file may be removed.
  TempDir dir;
  writeStudy(dir.path());
  auto holder = startZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(),
                             joined(stopInCommit(0), flockRefused()));
  ASSERT_TRUE(holder->waitUntilStopped());
  const std::string lock_file = dir.file("data/.zvlock.study.zvproj");
  const std::string line = readFile(lock_file);
  writeFile(lock_file, "");
  auto loser = startZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(), flockRefused());
  // The line is written once the second writer has had the file open for a while (it
  // waits for the line), or once it ended (it did not wait).
  const std::string proc = "/proc/" + std::to_string(loser->pid());
  const auto running = [&] {
    const std::string stat = fs::exists(proc + "/stat") ? readFile(proc + "/stat") : "";
    const size_t end = stat.rfind(") ");
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
  };
  const std::string fds = proc + "/fd";
  int open_for = 0;  // polls in a row that found it open
  while (open_for < 200 && running()) {
    bool open = false;
    boost::system::error_code error;
    for (fs::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
      if (fs::read_symlink(it->path(), error) == fs::path(lock_file)) open = true;
    }
    open_for = open ? open_for + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writeFile(lock_file, line);
  const auto refused = loser->resume();
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("Another run or save of data/study.zvproj is going (zorvane groom, process " +
                             std::to_string(holder->pid()) + " on " + hostName() + "); try again when it ends\n"),
            std::string::npos)
      << refused.out;
  holder->kill();
}

TEST(GroomCommand, AWriterOfAnEarlierBuildHoldingFlockKeepsTheRunOutAndNothingChanges) {
  // Builds before this one's locks held `flock` alone on the project's lock file and on
  // each output folder: the run refuses while one holds either, and replaces nothing.
  for (const std::string held : {"data/.zvlock.study.zvproj", "data/groomed"}) {
    SCOPED_TRACE(held);
    TempDir dir;
    writeStudy(dir.path());
    ASSERT_EQ(runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path()).status, 0);
    const auto before = filesBelow(dir.path());
    {
      FlockHeld earlier(dir.file(held));
      const auto groom = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path());
      EXPECT_EQ(groom.status, 1) << groom.out << groom.err;
      EXPECT_NE((groom.out + groom.err).find("Another run or save"), std::string::npos) << groom.out << groom.err;
      EXPECT_NE((groom.out + groom.err).find("; try again when it ends"), std::string::npos) << groom.out;
      auto after = filesBelow(dir.path());
      after.erase("data/.zvlock.study.zvproj");  // made empty by the earlier writer
      EXPECT_TRUE(after == before);
    }
    EXPECT_EQ(runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path()).status, 0);
  }
}

TEST(GroomCommand, WhereOpenFileDescriptionLocksAreUnknownLockFilesStandIn) {
  // An old kernel or an emulation layer answers them with EINVAL: as where the file
  // system keeps no locks, the run goes on with lock files, and says so once.
  TempDir dir;
  writeStudy(dir.path());
  auto holder = startZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(),
                             joined(stopInCommit(0), flockRefused("ofd-EINVAL")));
  ASSERT_TRUE(holder->waitUntilStopped());
  const auto refused = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(), flockRefused("ofd-EINVAL"));
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("Another run or save of data/study.zvproj is going (zorvane groom, process " +
                             std::to_string(holder->pid())),
            std::string::npos)
      << refused.out;
  holder->kill();
  const auto groom = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(), flockRefused("ofd-EINVAL"));
  EXPECT_EQ(groom.status, 0) << groom.out << groom.err;
  EXPECT_NE(groom.out.find(" keeps no locks (Invalid argument)"), std::string::npos) << groom.out;
  EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
}

TEST(GroomCommand, WhereLocksAreNotKeptAWriterOfAnotherPidNamespaceIsNeverTakenForAnEndedOne) {
  // Two containers that share the host's name: the writer outside holds the project's
  // lock file; its process id means nothing in the container's namespace, where a run is
  // refused with how to release the lock instead of taking it over.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process in a PID namespace of its own";
  TempDir dir;
  writeStudy(dir.path());
  auto holder = startZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(),
                             joined(stopInCommit(0), flockRefused()));
  ASSERT_TRUE(holder->waitUntilStopped());
  const std::string lock_file = dir.file("data/.zvlock.study.zvproj");
  const std::string line = readFile(lock_file);
  const auto inside = runProgram({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", zorvaneExecutable(), "groom",
                                  "--name", "data/study.zvproj"},
                                 dir.path(), flockRefused());
  if (inside.err.find("unshare failed") != std::string::npos) {
    holder->kill();
    GTEST_SKIP() << "a PID namespace cannot be made here: " << inside.err;
  }
  EXPECT_EQ(inside.status, 1) << inside.out << inside.err;
  const std::string process = "process " + std::to_string(holder->pid()) + " on " + hostName();
  EXPECT_NE(inside.out.find("Another run or save of data/study.zvproj is going (zorvane groom, " + process +
                            "); try again when it ends. This file system keeps no locks: if " + process +
                            ", of another PID namespace (another container of that host), no longer runs, remove " +
                            lock_file + ", then try again\n"),
            std::string::npos)
      << inside.out << inside.err;
  EXPECT_EQ(readFile(lock_file), line);
  holder->kill();
}

TEST(GroomCommand, ALockFileThatAnotherUserLeftInASharedFolderIsTakenOverOrNamedWithWhoMayRemoveIt) {
  // A folder that all users write holds the projects of two. A run of root's project
  // killed before its commit point, or an earlier build's, leaves root's lock file of the
  // folder (".zvlock.folder"), which in a sticky folder (1777) only root may remove. Where
  // the run is shown to have ended and the other user may take the file over, it keeps
  // nobody out; where not, the refusal names the file, who owns it and what to do.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string gone = endedProcess();
  struct Row {
    std::string form;
    std::string shim;
    mode_t folder_mode;
    bool earlier_build;
    bool runs;
  };
  const std::vector<Row> rows = {
      {"no locks kept, left by a killed run of this build", "ENOLCK", 01777, false, true},
      {"no locks kept, an earlier build's file", "ENOLCK", 01777, true, false},
      {"NFS, an earlier build's file", "nfs", 01777, true, false},
      {"NFS, an earlier build's file in a folder that is not sticky", "nfs", 0777, true, true},
      {"locks kept, an earlier build's file", "", 01777, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.form);
    TempDir dir;
    writeStudy(dir.path(), {"c0.nrrd", "c1.nrrd", "c2.nrrd"}, Parameters(), "groomed_b");
    std::string roots = readFile(dir.file("data/study.zvproj"));
    for (size_t at; (at = roots.find("groomed_b")) != std::string::npos;) roots.replace(at, 9, "groomed_a");
    writeFile(dir.file("data/root.zvproj"), roots);
    ASSERT_EQ(::chmod(dir.file("data").c_str(), row.folder_mode), 0);
    ASSERT_EQ(::chown(dir.file("data/study.zvproj").c_str(), 65534, 65534), 0);
    const std::vector<std::string> env = row.shim.empty() ? std::vector<std::string>() : flockRefused(row.shim);
    const std::string lock_file = dir.file("data/.zvlock.folder");
    if (row.earlier_build) {
      writeFile(lock_file, "zorvane groom\t" + hostName() + "\t" + gone + "\n");
      ASSERT_EQ(::chmod(lock_file.c_str(), 0644), 0);
    } else {
      const auto killed =
          runZorvaneKilledWhenStopped({"groom", "--name", "data/root.zvproj"}, dir.path(), joined(stopInCommit(0), env));
      ASSERT_TRUE(killed.killed) << killed.out << killed.err;
      ASSERT_TRUE(fs::exists(lock_file));
    }
    TempDir home;
    ASSERT_EQ(::chmod(home.path().c_str(), 0777), 0);
    const auto groom = runZorvaneAs("nobody", {"groom", "--name", "data/study.zvproj"}, dir.path(),
                                    joined(env, {"HOME=" + home.path()}));
    if (groom.status == kUserNotTaken) GTEST_SKIP() << "the test cannot act as another user here: " << groom.err;
    EXPECT_EQ((groom.out + groom.err).find("Resource temporarily unavailable"), std::string::npos) << groom.out;
    if (row.runs) {
      EXPECT_EQ(groom.status, 0) << groom.out << groom.err;
      EXPECT_TRUE(fs::exists(dir.file("data/groomed_b/c0_DT.nrrd")));
    } else {
      EXPECT_EQ(groom.status, 1);
      EXPECT_NE((groom.out + groom.err)
                    .find(lock_file + ", left by a run or save that has ended (zorvane groom, process " + gone + " on " +
                          hostName() + "), cannot be taken over by this user: root, who owns it, can remove it (in " +
                          dir.file("data") + " only the owner of a file or root may remove it), then try again"),
                std::string::npos)
          << groom.out << groom.err;
    }
    if (!row.earlier_build) {
      // Marked free for its owner, whose next run takes it.
      EXPECT_EQ(readFile(lock_file), "released\n");
      const auto next = runZorvane({"groom", "--name", "data/root.zvproj"}, dir.path(), env);
      EXPECT_EQ(next.status, 0) << next.out << next.err;
    }
  }
}

TEST(GroomCommand, AProjectFileThatCannotBeSavedFailsTheRunAndKeepsTheEarlierFiles) {
  // The writer of the project file reports a failure by its result, after writing half
  // the file: the run fails, and neither the project file nor the groomed files it
  // would have named are replaced.
  TempDir dir;
  writeStudy(dir.path());
  ASSERT_EQ(runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path()).status, 0);
  const std::string saved = readFile(dir.file("data/study.zvproj"));
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("data/groomed/c0_DT.nrrd").c_str(), &before), 0);
  const auto failed = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path(), projectSaveRefused());
  EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
  EXPECT_NE((failed.out + failed.err)
                .find("Unable to write file: data/study.zvproj (the project could not be saved); the earlier files are "
                      "all kept"),
            std::string::npos)
      << failed.out << failed.err;
  EXPECT_EQ(readFile(dir.file("data/study.zvproj")), saved);
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("data/groomed/c0_DT.nrrd").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
}

TEST(GroomCommand, AGroomWhoseOutputFolderIsAwayAtTheNextOpenIsNeverMixed) {
  // A groom into "../groomed" replaces 3 groomed files and the project file: points 0..6
  // (see AGroomKilledInItsCommitLeavesTheWholeEarlierOrTheWholeNewResult).
  Parameters first;
  first.set("antialias", "false");
  Parameters second = first;
  second.set("blur_sigma", "3.5");
  second.set("center", "false");
  TempDir earlier, later;
  writeStudy(earlier.path(), {"c0.nrrd", "c1.nrrd", "c2.nrrd"}, first, "../groomed");
  ASSERT_EQ(runZorvane({"groom", "--name", "data/study.zvproj"}, earlier.path()).status, 0);
  writeStudy(later.path(), {"c0.nrrd", "c1.nrrd", "c2.nrrd"}, second, "../groomed");
  ASSERT_EQ(runZorvane({"groom", "--name", "data/study.zvproj"}, later.path()).status, 0);
  auto groomed = [](const std::string& folder) {
    std::vector<std::string> files;
    for (const std::string name : {"c0", "c1", "c2"}) files.push_back(readFile(folder + "/groomed/" + name + "_DT.nrrd"));
    return files;
  };
  const auto old_set = groomed(earlier.path());
  const auto new_set = groomed(later.path());
  const std::string new_project = readFile(later.file("data/study.zvproj"));
  // The user's new settings, with the groomed files of the first groom named.
  auto project = std::make_shared<Project>();
  project->load(earlier.file("data/study.zvproj"));
  setGroom(*project, second, "../groomed");
  project->save(earlier.file("data/study.zvproj"));
  const std::string asked = readFile(earlier.file("data/study.zvproj"));

  expectAnAwayOutputFolderIsWaitedFor("groom", "groomed", earlier.path(), 7, [&](const std::string& folder) {
    const auto files = groomed(folder);
    const std::string text = readFile(folder + "/data/study.zvproj");
    if (files == old_set && text == asked) return "old";
    if (files == new_set && text == new_project) return "new";
    return "a mix";
  });
}

TEST(GroomCommand, AnOptimizeWhoseOutputFolderIsAwayAtTheNextOpenIsNeverMixed) {
  // An optimize into "../particles" asking for 32 particles where 16 were: 6 particle
  // files and the project file, points 0..9 (0; 1..7 before each rename; 8 after the last;
  // 9 after the record of the particle folder is removed).
  TempDir earlier;
  writeStudy(earlier.path(), {"c0.nrrd", "c1.nrrd", "c2.nrrd"}, Parameters(), "../groomed");
  ASSERT_EQ(runZorvane({"groom", "--name", "data/study.zvproj"}, earlier.path()).status, 0);
  auto optimize_for = [&](int particles) {
    auto project = std::make_shared<Project>();
    ASSERT_TRUE(project->load(earlier.file("data/study.zvproj")));
    Parameters optimize;
    optimize.set("number_of_particles", Variant(std::vector<int>{particles}));
    optimize.set("iterations_per_split", Variant(5));
    optimize.set("optimization_iterations", Variant(5));
    optimize.set("optimize_output_prefix", "../particles");
    project->set_parameters("optimize", optimize);
    project->save(earlier.file("data/study.zvproj"));
  };
  optimize_for(16);
  ASSERT_EQ(runZorvane({"optimize", "--name", "data/study.zvproj"}, earlier.path()).status, 0);
  optimize_for(32);

  expectAnAwayOutputFolderIsWaitedFor("optimize", "particles", earlier.path(), 10, [](const std::string& folder) {
    // The project file names the same particle files either way: their counts tell.
    std::map<std::string, size_t> counts;
    for (const auto& entry : fs::directory_iterator(folder + "/particles")) {
      if (entry.path().extension() != ".particles") continue;
      const std::string text = readFile(entry.path().string());
      counts[entry.path().filename().string()] = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    std::set<size_t> found;
    for (const auto& [name, count] : counts) found.insert(count);
    if (counts.size() == 6 && found == std::set<size_t>{16}) return std::string("old");
    if (counts.size() == 6 && found == std::set<size_t>{32}) return std::string("new");
    std::string mix = "a mix:";
    for (const auto& [name, count] : counts) mix += " " + name + " " + std::to_string(count);
    return mix;
  });
}

TEST(GroomCommand, AnotherUsersGroomOfRootsProjectInAStickyFolderReplacesNothingAndSaysWhoCan) {
  // Root's project and groomed files lie in a folder that all users write (mode 1777),
  // where only a file's owner may replace it. Another user's groom is refused before it
  // replaces anything; after root's own groom was killed past its commit point, the other
  // user is told that the interrupted save is root's and that root completes it by
  // opening the project, and nothing is moved meanwhile.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "root's groom killed past its commit point" : "root's groom finished");
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    writeStudy(dir.path());
    ASSERT_EQ(runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path()).status, 0);
    for (const std::string folder : {"data", "data/groomed"}) {
      ASSERT_EQ(::chmod(dir.file(folder).c_str(), 01777), 0);
    }
    if (killed) {
      // A second groom of other parameters, killed after its first rename.
      Parameters second;
      second.set("antialias_iterations", Variant(3));
      Project project;
      ASSERT_TRUE(project.load(dir.file("data/study.zvproj")));
      project.set_parameters("groom", second, "seg");
      ASSERT_TRUE(project.save(dir.file("data/study.zvproj")));
      const auto stopped = runZorvaneKilledWhenStopped({"groom", "--name", "data/study.zvproj"}, dir.path(),
                                                       stopInCommit(2));
      ASSERT_TRUE(stopped.killed) << stopped.out << stopped.err;
    }
    // The set's files; lock files are taken over, as they may be.
    const auto shown = [&] {
      auto files = filesBelow(dir.path());
      for (auto it = files.begin(); it != files.end();) {
        it = fs::path(it->first).filename().string().rfind(".zvlock.", 0) == 0 ? files.erase(it) : std::next(it);
      }
      return files;
    };
    const auto left = shown();
    TempDir home;
    ASSERT_EQ(::chmod(home.path().c_str(), 0777), 0);
    const auto other = runZorvaneAs("nobody", {"groom", "--name", "data/study.zvproj"}, dir.path(),
                                    {"HOME=" + home.path()});
    if (other.status == kUserNotTaken) GTEST_SKIP() << "the test cannot act as another user here: " << other.err;
    EXPECT_EQ(other.status, 1) << other.out << other.err;
    const std::string reason =
        "Operation not permitted: it belongs to root, in a shared folder where only a file's owner may replace it";
    if (killed) {
      const std::regex said("\\[error\\] An interrupted save of " + dir.file("data/study.zvproj") +
                            " could not be completed: " + dir.file("data/groomed/") + "c[0-9]_DT\\.nrrd: " + reason +
                            "; the save is root's: root can complete it by opening the project\n");
      EXPECT_TRUE(std::regex_search(other.out, said)) << other.out << other.err;
    } else {
      EXPECT_NE((other.out + other.err).find("(" + reason + ")"), std::string::npos) << other.out << other.err;
    }
    EXPECT_TRUE(shown() == left);
    // Root's own open completes or keeps root's set.
    const auto own = runZorvane({"groom", "--name", "data/study.zvproj"}, dir.path());
    EXPECT_EQ(own.status, 0) << own.out << own.err;
  }
}
