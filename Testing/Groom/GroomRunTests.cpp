/*
 * Runs Groom over whole projects and checks what the caller gets: the return value or exception,
 * the progress reports, the names and transforms recorded in the subjects, and the files on disk.
 * Settings are stored in the project first, then Groom is built, a ProgressCapture is set up and
 * run() is called. The totals follow one sum: the operations of the enabled steps over subjects
 * and domains, plus 10 for the alignment. The abort and failure tests check that a run that does
 * not complete leaves earlier groomed files alone.
 */
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "GroomFixtures.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Utils/StringUtils.h"
#include "Support/ExceptionText.h"
#include "Support/ImageChecks.h"
#include "Support/ImageMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace fs = boost::filesystem;

namespace {

// Keeps just the running count of each report, so that a test can compare the whole sequence of
// steps in one check.
std::vector<int> doneCounts(const ProgressCapture& progress) {
  std::vector<int> done;
  for (const auto& report : progress.reports()) done.push_back(report.done);
  return done;
}

}  // namespace

TEST(GroomRun, GroomsImageDomainsWithDefaults) {
  TempDir dir;
  const std::vector<std::array<double, 3>> offsets = {{0, 0, 0}, {3, -2, 1}, {-2, 3, -1}};
  const std::vector<std::string> inputs = {dir.file("case00.nrrd"), dir.file("case01.nii.gz"),
                                           dir.file("case02.nrrd")};
  for (size_t i = 0; i < inputs.size(); i++) writeSegmentation(inputs[i], offsets[i]);
  auto project = makeProject(dir.path(), {{inputs[0]}, {inputs[1]}, {inputs[2]}});

  Groom groom(project);
  // With the defaults an image costs 17 operations: 10 for the distance transform and 1 for each
  // of the seven other steps. Three images and the alignment give 51 + 10 = 61.
  EXPECT_EQ(groom.get_total_ops(), 17 * 3 + 10);
  ProgressCapture progress;
  ASSERT_TRUE(groom.run());

  const auto reports = progress.reports();
  ASSERT_FALSE(reports.empty());
  // Both values must rise strictly from report to report, so a listener never sees progress repeat
  // or go back.
  for (size_t i = 1; i < reports.size(); i++) {
    EXPECT_GT(reports[i].done, reports[i - 1].done);
    EXPECT_GT(reports[i].percent, reports[i - 1].percent);
  }
  EXPECT_EQ(reports.back().message, "Grooming (61/61 ops)");
  EXPECT_DOUBLE_EQ(reports.back().percent, 100.0);

  // Just the last extension is removed, so case01.nii.gz keeps its ".nii" in the output name.
  const std::vector<std::string> expected = {dir.file("groomed/case00_DT.nrrd"), dir.file("groomed/case01.nii_DT.nrrd"),
                                             dir.file("groomed/case02_DT.nrrd")};
  for (size_t i = 0; i < expected.size(); i++) {
    const auto subject = project->get_subjects()[i];
    ASSERT_EQ(subject->get_groomed_filenames(), std::vector<std::string>{expected[i]});
    Image groomed(expected[i]);
    const auto com = groomed.centerOfMass(0.0, 1.0);
    const auto transforms = subject->get_groomed_transforms();
    ASSERT_EQ(transforms.size(), 1u);
    // The default alignment is "Center", so the transform is a pure translation by minus the
    // centre of mass of the file that was written.
    const std::vector<double> centring = {1, 0, 0, -com[0], 0, 1, 0, -com[1], 0, 0, 1, -com[2], 0, 0, 0, 1};
    for (int k = 0; k < 16; k++) EXPECT_NEAR(transforms[0][k], centring[k], 1e-9) << i << " " << k;

    // Cleaned (stray blob gone, hole filled), re-based at index 0, in place.
    auto itkImage = groomed.getITKImage();
    // Groomed images are positive inside. One piece above 0 means the stray blob is gone, and one
    // piece at or below 0 means no enclosed hole is left.
    EXPECT_EQ(countComponents(itkImage, [](float v) { return v > 0.0f; }, true), 1);
    EXPECT_EQ(countComponents(itkImage, [](float v) { return v <= 0.0f; }, false), 1);
    EXPECT_EQ(itkImage->GetLargestPossibleRegion().GetIndex()[0], 0);
    // The content keeps its physical place through cropping and padding. For case01 the centre
    // should lie near (22.5, 17.5, 20.5), which is 19.5 plus the offsets 3, -2 and 1.
    for (int k = 0; k < 3; k++) EXPECT_NEAR(com[k], 19.5 + offsets[i][k], 0.75) << i;
  }
  EXPECT_TRUE(project->get_groomed_present());
}

TEST(GroomRun, ProjectsWithoutSubjectsOrDomains) {
  TempDir dir;
  auto empty = makeProject(dir.path(), {});
  Groom emptyGroom(empty);
  EXPECT_THROW(
      {
        try {
          emptyGroom.run();
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "No subjects to groom");
          // Rethrown so that EXPECT_THROW can check the type after the text has been checked here.
          throw;
        }
      },
      std::invalid_argument);

  // Having subjects but no domains is not an error. There are no steps to count, so the total is
  // the alignment's 10 and one report covers it.
  auto noDomains = makeProject(dir.path(), {{}, {}}, {});
  Groom groom(noDomains);
  ProgressCapture progress;
  EXPECT_TRUE(groom.run());
  ASSERT_EQ(progress.reports().size(), 1u);
  EXPECT_EQ(progress.reports()[0].message, "Grooming (10/10 ops)");
  EXPECT_FALSE(fs::exists(dir.file("groomed")));
}

TEST(GroomRun, FixedSubjectsKeepTheirFilesAndTransforms) {
  TempDir dir;
  writeSegmentation(dir.file("a.nrrd"));
  writeSegmentation(dir.file("b.nrrd"));
  auto project = makeProject(dir.path(), {{dir.file("a.nrrd")}, {dir.file("b.nrrd")}});
  // Isolation is left as the one image step, so a subject costs 1 operation and the total is 2 * 1
  // + 10 = 12. The fixed subject's operation is never reported, which is why the last report stops
  // at 11.
  setGroomParameters(*project, [](GroomParameters& p) {
    disableImageSteps(p);
    p.set_isolate_tool(true);
  });
  auto fixed = project->get_subjects()[0];
  fixed->set_fixed(true);
  fixed->set_groomed_filenames({"kept.nrrd"});
  // Neither an identity nor a centring, so a recomputed transform could not be mistaken for the
  // kept one.
  const std::vector<double> kept = {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1};
  fixed->set_groomed_transforms({kept});

  Groom groom(project);
  ProgressCapture progress;
  ASSERT_TRUE(groom.run());
  EXPECT_EQ(fixed->get_groomed_filenames(), std::vector<std::string>{"kept.nrrd"});
  EXPECT_EQ(fixed->get_groomed_transforms(), Subject::TransformList{kept});
  EXPECT_EQ(project->get_subjects()[1]->get_groomed_filenames(), std::vector<std::string>{dir.file("groomed/b_DT.nrrd")});
  // The fixed subject's operations stay in the total.
  EXPECT_EQ(progress.reports().back().message, "Grooming (11/12 ops)");
}

TEST(GroomRun, OutputNames) {
  TempDir dir;
  CurrentDirGuard guard;
  // Some of the names below are relative, such as ./groomed, and asking for a name creates the
  // folder. Working inside the test's own folder keeps those folders there.
  fs::current_path(dir.path());

  auto saved = makeProject(dir.path(), {});
  // One Groom object serves the next calls on purpose: the names already given out are held in it,
  // and the numbering depends on that.
  Groom groom(saved);
  EXPECT_EQ(groom.get_output_filename("a/knee.nrrd", DomainType::Image), dir.file("groomed/knee_DT.nrrd"));
  EXPECT_EQ(groom.get_output_filename("b/knee.nrrd", DomainType::Image), dir.file("groomed/knee2_DT.nrrd"));
  // The name set ignores suffixes: a mesh of the same base name gets the next number.
  EXPECT_EQ(groom.get_output_filename("c/knee.vtk", DomainType::Mesh), dir.file("groomed/knee3_groomed.vtk"));
  EXPECT_EQ(groom.get_output_filename("case01.nii.gz", DomainType::Image), dir.file("groomed/case01.nii_DT.nrrd"));
  EXPECT_TRUE(fs::is_directory(dir.file("groomed")));

  auto bare = makeProject(dir.path(), {});
  // A project file name without a folder part gives a path that starts with "./". The new Groom
  // object begins with an empty name set, so knee has no number again.
  bare->set_filename("study.zvproj");
  EXPECT_EQ(Groom(bare).get_output_filename("x/knee.nrrd", DomainType::Image), "./groomed/knee_DT.nrrd");

  // A project never saved writes beside each input.
  auto unsaved = makeProject(dir.path(), {});
  // Without a project path the output folder is placed beside the input. An input without a folder
  // part falls back to "./".
  unsaved->set_filename("");
  Groom unsavedGroom(unsaved);
  EXPECT_EQ(unsavedGroom.get_output_filename(dir.file("data/knee.nrrd"), DomainType::Image),
            dir.file("data/groomed/knee_DT.nrrd"));
  EXPECT_EQ(unsavedGroom.get_output_filename("knee.nrrd", DomainType::Mesh), "./groomed/knee_groomed.vtk");

  TempDir flat;
  auto noPrefix = makeProject(flat.path(), {});
  // An empty prefix means no subfolder: the groomed file goes directly into the project's folder.
  setGroomParameters(*noPrefix, [](GroomParameters& p) { p.set_groom_output_prefix(""); });
  EXPECT_EQ(Groom(noPrefix).get_output_filename("in/knee.nrrd", DomainType::Image), flat.file("knee_DT.nrrd"));
  // Asking for a name writes no file, and here there is no folder to create either.
  EXPECT_TRUE(fs::is_empty(flat.path()));

  // A plain file already has the folder's name, so the folder cannot be created. The error must
  // name the full path.
  writeFile(flat.file("blocked"), "a file where the folder should go");
  setGroomParameters(*noPrefix, [](GroomParameters& p) { p.set_groom_output_prefix("blocked"); });
  try {
    Groom(noPrefix).get_output_filename("knee.nrrd", DomainType::Image);
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to create groom output directory: \"" + flat.file("blocked") + "\"");
  }
}

TEST(GroomRun, RepeatedBaseNamesAndConvertedMeshes) {
  TempDir dir;
  fs::create_directories(dir.file("a"));
  fs::create_directories(dir.file("b"));
  writeSegmentation(dir.file("a/knee.nrrd"), {0, 0, 0}, false);
  writeSegmentation(dir.file("b/knee.nrrd"), {0, 0, 0}, false);
  auto project = makeProject(dir.path(), {{dir.file("a/knee.nrrd")}, {dir.file("b/knee.nrrd")}});
  setGroomParameters(*project, disableImageSteps);
  ASSERT_TRUE(Groom(project).run());
  // The names are compared as a set, so this check holds whichever subject got which name; the
  // order has its own test below.
  std::set<std::string> names;
  for (const auto& subject : project->get_subjects()) names.insert(subject->get_groomed_filenames().at(0));
  EXPECT_EQ(names, (std::set<std::string>{dir.file("groomed/knee_DT.nrrd"), dir.file("groomed/knee2_DT.nrrd")}));

  auto converted = makeProject(dir.path(), {{dir.file("a/knee.nrrd")}});
  setGroomParameters(*converted, [](GroomParameters& p) {
    disableImageSteps(p);
    p.set_antialias_tool(true);
    p.set_fast_marching(true);
    p.set_convert_to_mesh(true);
  });
  Groom groom(converted);
  EXPECT_EQ(groom.get_total_ops(), 1 + 10 + 1 + 10);  // antialias, distance transform, remesh, alignment
  ASSERT_TRUE(groom.run());
  // The number is 2 although this project has one subject and a new Groom object. Within the run
  // the base name has already been given out once before the converted mesh asks for its own.
  const std::string meshName = dir.file("groomed/knee2_groomed.vtk");
  EXPECT_EQ(converted->get_subjects()[0]->get_groomed_filenames(), std::vector<std::string>{meshName});
  EXPECT_GT(Mesh(meshName).numFaces(), 0);
}

// Names are handed out in subject order, whichever subject finishes first: the first
// subject here is by far the slowest to groom.
TEST(GroomRun, RepeatedBaseNamesFollowSubjectOrder) {
  TempDir dir;
  std::vector<std::vector<std::string>> inputs;
  for (int i = 0; i < 6; i++) {
    const std::string folder = dir.file("s" + std::to_string(i));
    fs::create_directories(folder);
    // The first image has 160^3 = 4,096,000 voxels and the others 12^3 = 1,728, so the first
    // subject finishes last if subjects are groomed side by side. Names given out on completion
    // would then put "knee" on another subject.
    const size_t size = i == 0 ? 160 : 12;
    const double semi = static_cast<double>(size) / 3.0;
    Image(makeEllipsoidSegmentation({size, size, size}, {1, 1, 1}, {semi, semi, semi})).write(folder + "/knee.nrrd");
    inputs.push_back({folder + "/knee.nrrd"});
  }
  auto project = makeProject(dir.path(), inputs);
  setGroomParameters(*project, [](GroomParameters& p) {
    disableImageSteps(p);
    // Gives the subjects work that grows with the image size, which is what makes the first one
    // slow.
    p.set_blur_tool(true);
  });
  ASSERT_TRUE(Groom(project).run());
  for (size_t i = 0; i < inputs.size(); i++) {
    // The first use of a name has no number and the second gets 2, so index 1 expects knee2 and
    // index 5 expects knee6.
    const std::string repeat = i == 0 ? "" : std::to_string(i + 1);
    EXPECT_EQ(project->get_subjects()[i]->get_groomed_filenames(),
              std::vector<std::string>{dir.file("groomed/knee" + repeat + "_DT.nrrd")});
  }
}

TEST(GroomRun, AbortStopsWithoutWriting) {
  TempDir dir;
  writeSegmentation(dir.file("a.nrrd"));
  {
    auto project = makeProject(dir.path(), {{dir.file("a.nrrd")}});
    Groom groom(project);
    // Called before run(), which must not clear the request when it starts.
    groom.abort();
    ProgressCapture progress;
    EXPECT_FALSE(groom.run());
    EXPECT_TRUE(groom.get_aborted());
    // No image step ran, so the alignment's 10 operations are the one report. The count is
    // reported even though the run returns false.
    EXPECT_EQ(doneCounts(progress), std::vector<int>{10});
    EXPECT_FALSE(fs::exists(dir.file("groomed")));
  }
  {
    // Aborted while the distance transform runs: it finishes, the blur does not run.
    auto project = makeProject(dir.path(), {{dir.file("a.nrrd")}});
    Groom groom(project);
    ProgressCapture progress([&](const ProgressCapture::Report& report) {
      // The request is made from inside the progress report, so it takes effect before the next
      // step starts. The count 16 is six steps of 1 operation plus the distance transform's 10.
      if (report.done == 16) groom.abort();
    });
    EXPECT_FALSE(groom.run());
    // The blur would have reported 17. It is missing, and the last report adds the alignment's 10
    // to 16.
    EXPECT_EQ(doneCounts(progress), (std::vector<int>{1, 2, 3, 4, 5, 6, 16, 26}));
    EXPECT_TRUE(project->get_subjects()[0]->get_groomed_filenames().empty());
    EXPECT_FALSE(fs::exists(dir.file("groomed")));
  }
}

// A subject whose domains do not all finish keeps the entries it had, so that it never
// lists fewer groomed files than the project has domains.
TEST(GroomRun, AnAbortedSubjectKeepsItsPreviousEntries) {
  TempDir dir;
  writeSegmentation(dir.file("a.nrrd"));
  writeSegmentation(dir.file("b.nrrd"));
  const std::vector<double> old = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
  struct Case {
    std::vector<std::string> files;
    Subject::TransformList transforms;
  } cases[] = {{{}, {}}, {{"old_a.nrrd", "old_b.nrrd"}, {old, old, old}}};
  for (const auto& c : cases) {
    auto project = makeProject(dir.path(), {{dir.file("a.nrrd"), dir.file("b.nrrd")}}, {"femur", "pelvis"});
    setGroomParameters(*project, [](GroomParameters& p) {
      disableImageSteps(p);
      p.set_isolate_tool(true);
    });
    auto subject = project->get_subjects()[0];
    subject->set_groomed_filenames(c.files);
    subject->set_groomed_transforms(c.transforms);
    Groom groom(project);
    // The first domain is groomed and recorded; the abort stops the second.
    ProgressCapture progress([&](const ProgressCapture::Report& report) {
      // With isolation as the one step, a domain reports 1 operation. The count 1 belongs to the
      // first domain and 2 to the second, so by now the first has been finished.
      if (report.done == 2) groom.abort();
    });
    EXPECT_FALSE(groom.run());
    // The result of the finished first domain must not show here: the subject's old lists come
    // back whole, never a mix of new and old entries.
    EXPECT_EQ(subject->get_groomed_filenames(), c.files);
    EXPECT_EQ(subject->get_groomed_transforms(), c.transforms);
  }
}

TEST(GroomRun, InputFailuresReachTheCaller) {
  TempDir dir;
  writeSegmentation(dir.file("good.nrrd"));
  const std::string good = dir.file("good.nrrd");
  struct Case {
    std::vector<std::vector<std::string>> inputs;
    std::vector<std::string> domains;
    std::string message;  // empty: any text
  };
  // The brackets in the message hold the input path, which is empty in the first case. The wording
  // for a missing file is left open. In the third case subject 0 is complete, yet it must not be
  // groomed either, because the input lists are checked before any subject starts.
  const std::vector<Case> cases = {
      {{{""}}, {"shape"}, "Subject 0 (): Empty pathname"},
      {{{dir.file("missing.nrrd")}}, {"shape"}, ""},
      // A subject without an input for every domain is refused before any work.
      {{{good, good}, {good}}, {"femur", "pelvis"}, "Subject 1 has no input file for domain pelvis"},
  };
  for (const auto& c : cases) {
    // Built with complete lists (the project refuses short ones), then cut short.
    std::vector<std::vector<std::string>> complete = c.inputs;
    // Lengthens a short list with a valid file, so {good} becomes {good, good} for two domains.
    // Lists of the right length stay as they are.
    for (auto& list : complete) list.resize(c.domains.size(), good);
    auto project = makeProject(dir.path(), complete, c.domains);
    // Puts the case's own list back after the project has accepted the complete one, which is how
    // a short list gets as far as Groom.
    for (size_t i = 0; i < c.inputs.size(); i++) project->get_subjects()[i]->set_original_filenames(c.inputs[i]);
    Groom groom(project);
    ProgressCapture progress;
    try {
      groom.run();
      FAIL() << "expected an exception";
    } catch (const std::exception& e) {
      if (!c.message.empty()) EXPECT_EQ(std::string(e.what()), c.message);
    }
    // No step ran, so neither the alignment's share nor anything else was reported.
    EXPECT_TRUE(progress.reports().empty());
    EXPECT_TRUE(project->get_subjects()[0]->get_groomed_filenames().empty());
  }
  EXPECT_FALSE(fs::exists(dir.file("groomed")));
}

// What the image steps cannot take (an image without voxels, a single voxel, only
// background) fails with the subject and its file in the message.
TEST(GroomRun, DegenerateSegmentationsNameTheirSubject) {
  TempDir dir;
  writeSegmentation(dir.file("a.nrrd"));
  // Written by hand: the header declares a size of 0 on the first axis and no voxel data follows
  // it.
  writeFile(dir.file("empty.nrrd"), "NRRD0004\ntype: float\ndimension: 3\nsizes: 0 4 4\nencoding: raw\n\n");
  // With the default settings cropping is on. One foreground voxel has no extent to crop to, and
  // the background image below has no foreground at all, so the two fail with different messages.
  Image(makeConstantImage({1, 1, 1}, 1.0f)).write(dir.file("one.nrrd"));
  Image(makeConstantImage({16, 16, 16}, 0.0f)).write(dir.file("background.nrrd"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty.nrrd", "the header declares a size of 0 (sizes must be positive)"},
      {"one.nrrd", "the segmentation's foreground is a single voxel thick, too thin to crop to"},
      {"background.nrrd", "the segmentation holds no foreground (no voxel of 0.5 or more) to crop to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // A valid subject comes first, so the message has to name subject 1 and its own file rather
    // than the first in the list.
    auto project = makeProject(dir.path(), {{dir.file("a.nrrd")}, {dir.file(c.first)}});
    Groom groom(project);
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { groom.run(); }),
              "Subject 1 (" + dir.file(c.first) + "): " + c.second);
    EXPECT_TRUE(project->get_subjects()[1]->get_groomed_filenames().empty());
  }
}

TEST(GroomRun, VoxelsThatAreNotFiniteAreRefusedAndNeverRecorded) {
  TempDir dir;
  writeSegmentation(dir.file("a.nrrd"));
  {
    Image spoiled(dir.file("a.nrrd"));
    // A single bad voxel in an otherwise valid copy of a.nrrd must be enough for the image to be
    // refused.
    spoiled.getITKImage()->SetPixel({{3, 3, 3}}, std::numeric_limits<float>::quiet_NaN());
    spoiled.write(dir.file("b.nrrd"));
  }
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> inputs;
    double blur;  // 0: no blur
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a NaN in the segmentation (isolate would convert it to a byte)",
       {{dir.file("a.nrrd")}, {dir.file("b.nrrd")}},
       0.0,
       "Subject 1 (" + dir.file("b.nrrd") + "): the segmentation holds voxels that are not finite numbers"},
      {"a blur far wider than the image",
       {{dir.file("a.nrrd")}},
       1e6,
       "Subject 0 (" + dir.file("a.nrrd") +
           "): sigma 1e+06 is too large for this image's spacing (the blurred voxels are not finite)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one folder. Clearing it keeps a file from an earlier case from deciding the
    // check at the end of the loop.
    fs::remove_all(dir.file("groomed"));
    auto project = makeProject(dir.path(), c.inputs);
    setGroomParameters(*project, [&](GroomParameters& params) {
      disableImageSteps(params);
      // Isolation is on so that the NaN has to be caught before that step; converted to a byte it
      // would no longer be seen as a NaN.
      params.set_isolate_tool(true);
      // A blur of 0.0 switches the step off, so the first case fails on its input alone and the
      // second on the result of the blur.
      params.set_blur_tool(c.blur > 0.0);
      params.set_blur_amount(c.blur);
    });
    Groom groom(project);
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { groom.run(); }), c.message);
    // The failing subject is the last one in both cases: b.nrrd as subject 1, then a.nrrd as
    // subject 0.
    const auto failed = project->get_subjects().back();
    EXPECT_TRUE(failed->get_groomed_filenames().empty());
    const std::string stem = StringUtils::getBaseFilenameWithoutExtension(c.inputs.back()[0]);
    // The file must be missing as well as the record, so that a refused result cannot be picked up
    // from the folder later.
    EXPECT_FALSE(fs::exists(dir.file("groomed/" + stem + "_DT.nrrd")));
  }
}

// The groomed files of a run go in as one set at its end: a run that fails after some or
// all of them were written replaces none, and a groomed name that is a link (a folder
// received from someone else) is replaced by the groomed file, never written through.
TEST(GroomRun, GroomedFilesReplaceTheOldOnesOnlyAsAWholeAndNeverThroughALink) {
  TempDir dir, outside;
  writeSegmentation(dir.file("a.nrrd"));
  writeSegmentation(dir.file("b.nrrd"), {1.0, 0.0, 0.0});
  fs::create_directories(dir.file("groomed"));
  writeFile(dir.file("groomed/a_DT.nrrd"), "the last groom's a");
  writeFile(outside.file("precious.nrrd"), "someone else's file");
  // The link has the very name that subject b's groomed file will get. Opening that name for
  // writing would follow the link and overwrite the file in the other folder.
  fs::create_symlink(outside.file("precious.nrrd"), dir.file("groomed/b_DT.nrrd"));
  auto project = makeProject(dir.path(), {{dir.file("a.nrrd")}, {dir.file("b.nrrd")}});
  setGroomParameters(*project, [](GroomParameters& p) {
    disableImageSteps(p);
    // With no landmark files the alignment fails once every groomed file is written.
    p.set_alignment_enabled(true);
    p.set_alignment_method(GroomParameters::GROOM_ALIGNMENT_LANDMARK_C);
  });
  {
    Groom groom(project);
    EXPECT_THROW(groom.run(), std::runtime_error);
  }
  // The alignment failed after the new files were written, yet the old content is still under its
  // name. The new files must not take their final names before the whole run has succeeded.
  EXPECT_EQ(readFile(dir.file("groomed/a_DT.nrrd")), "the last groom's a");
  EXPECT_TRUE(fs::is_symlink(dir.file("groomed/b_DT.nrrd")));
  // Exactly the two earlier entries remain, so the failed run leaves none of its own files behind
  // in the folder.
  EXPECT_EQ(folderEntries(dir.file("groomed")), (std::vector<std::string>{"a_DT.nrrd", "b_DT.nrrd"}));

  setGroomParameters(*project, [](GroomParameters& p) { p.set_alignment_enabled(false); });
  // Both names exist on disk by now, yet the results are not numbered a2 or b2. Numbers come from
  // names given out within a run, not from files already in the folder.
  Groom groom(project);
  ASSERT_TRUE(groom.run());
  EXPECT_NE(readFile(dir.file("groomed/a_DT.nrrd")), "the last groom's a");
  // The link itself was replaced by a regular file, and the next check shows that the file it
  // pointed to kept its content.
  EXPECT_FALSE(fs::is_symlink(dir.file("groomed/b_DT.nrrd")));
  EXPECT_EQ(readFile(outside.file("precious.nrrd")), "someone else's file");
  EXPECT_EQ(folderEntries(dir.file("groomed")), (std::vector<std::string>{"a_DT.nrrd", "b_DT.nrrd"}));
}
