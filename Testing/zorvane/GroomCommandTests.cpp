#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <itkImage.h>

#include "Image/Image.h"
#include "Project/Parameters.h"
#include "Project/Project.h"
#include "Support/ImageMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace fs = boost::filesystem;

namespace {

//! folder/data/study.zvproj over three ellipsoid segmentations beside it (one image
//! domain, default grooming: 17 operations per subject plus 10 for the alignment).
//! Returns the project file's text.
std::string writeStudy(const std::string& folder,
                       const std::vector<std::string>& inputs = {"c0.nrrd", "c1.nrrd", "c2.nrrd"},
                       const Parameters& groom = Parameters()) {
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
  project.set_parameters("groom", groom, "seg");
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
  // A project groomed once, then asked to groom again with other settings. The second
  // groom's commit replaces 3 groomed files and the project file: point 0 is before the
  // commit point (every file written, none in place: as a kill half-way through the
  // grooming leaves it), 1..4 before each rename, 5 after the last.
  Parameters first;
  first.set("antialias", "false");
  Parameters second = first;
  second.set("blur_sigma", "3.5");
  second.set("center", "false");
  auto groomed = [](const std::string& folder) {
    std::vector<std::string> files;
    for (const std::string name : {"c0", "c1", "c2"}) files.push_back(readFile(folder + "/data/groomed/" + name + "_DT.nrrd"));
    files.push_back(readFile(folder + "/data/study.zvproj"));
    return files;
  };
  TempDir earlier, later;
  writeStudy(earlier.path(), {"c0.nrrd", "c1.nrrd", "c2.nrrd"}, first);
  ASSERT_EQ(runZorvane({"groom", "--name", "data/study.zvproj"}, earlier.path()).status, 0);
  writeStudy(later.path(), {"c0.nrrd", "c1.nrrd", "c2.nrrd"}, second);
  ASSERT_EQ(runZorvane({"groom", "--name", "data/study.zvproj"}, later.path()).status, 0);
  const auto old_set = groomed(earlier.path());
  const auto new_set = groomed(later.path());
  for (size_t i = 0; i < old_set.size(); i++) ASSERT_TRUE(old_set[i] != new_set[i]) << i;

  for (int point = 0; point <= 5; ++point) {
    SCOPED_TRACE("killed at point " + std::to_string(point));
    TempDir dir;
    copyFolder(earlier.path(), dir.path());
    // The user's new settings, with the groomed files of the first groom named.
    auto project = std::make_shared<Project>();
    project->load(dir.file("data/study.zvproj"));
    project->set_parameters("groom", second, "seg");
    project->save(dir.file("data/study.zvproj"));
    const std::string asked = readFile(dir.file("data/study.zvproj"));

    const auto killed = runZorvaneKilledWhenStopped({"groom", "--name", "data/study.zvproj"}, dir.path(),
                                                    zorvane::test::stopInCommit(point));
    ASSERT_TRUE(killed.killed) << killed.out << killed.err;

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
    std::vector<std::string> hidden;
    for (const auto& name : folderEntries(dir.file("data/groomed"))) {
      if (name[0] == '.') hidden.push_back(name);
    }
    // The killed run's lock file stays (its lock went with the process): the next
    // writer takes it over.
    for (const auto& name : folderEntries(dir.file("data"))) {
      if (name[0] == '.' && name != ".zvlock.study.zvproj") hidden.push_back(name);
    }
    EXPECT_EQ(hidden, std::vector<std::string>{});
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
