/*
 * Checks how a Shape reads and writes landmark and constraint files and keeps the file names held
 * by its Subject in step with them. The tests run inside a fresh temporary folder, so bare names
 * resolve there and a folder listing shows exactly what a store created. Stores go through a
 * StagedFiles object that is committed only after the writer reports success. The position of a
 * name in a list is the domain it belongs to, and an empty name means that the domain has no file.
 * The last test loads a whole subject through load_subject_shape and bounds the time it takes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "Analyze/Shape.h"
#include "Analyze/SubjectShapes.h"
#include "AnalyzeTestFiles.h"
#include "Optimize/Constraints/Constraints.h"
#include "Project/Project.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Durable/StagedFiles.h"

using namespace zorvane;

namespace {

//! Runs in a fresh temporary folder made current (bare file names land there).
class ShapeFiles : public testing::Test {
 protected:
  // If the change of folder fails, the test body must not run: its relative names would land in
  // whatever folder the test program was started from.
  void SetUp() override { ASSERT_EQ(chdir(dir_.path().c_str()), 0); }

  // The subject stays shared with the test, which reads back from it the file names that a store
  // sets. No mesh manager or particles are given, as landmarks and constraints need neither.
  std::shared_ptr<Shape> makeShape(std::shared_ptr<Subject> subject) {
    auto shape = std::make_shared<Shape>();
    shape->set_subject(subject);
    return shape;
  }

  //! Writes the shape's landmark or constraint files as a save does: staged, then
  //! committed when every one was written.
  static bool store(const std::function<bool(StagedFiles&)>& writer) {
    StagedFiles files;
    // A writer that returns false leaves here before commit(), so a failed store never reaches the
    // commit.
    if (!writer(files)) {
      return false;
    }
    files.commit();
    return true;
  }
  // The failure text is optional: only the test that checks the message passes a string, the
  // others leave it null.
  static bool storeLandmarks(Shape& shape, std::string* failure = nullptr) {
    return store([&](StagedFiles& files) { return shape.store_landmarks(files, failure); });
  }
  static bool storeConstraints(Shape& shape) {
    return store([&](StagedFiles& files) { return shape.store_constraints(files); });
  }

  test::TempDir dir_;
  // Declared last: the folder is left before it is removed.
  test::CurrentDirGuard restore_;
};

// Takes at most 3 points, since the index into the three corners is not checked. The corners are
// not on one line, so 3 points fix the plane z = 0, while 2 leave it undetermined;
// ConstraintsListAndPlanes uses such an entry, which has_planes() must not count.
PlaneConstraint planeThrough(int points) {
  PlaneConstraint plane;
  const std::vector<Eigen::Vector3d> corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < points; i++) plane.points().push_back(corners[static_cast<size_t>(i)]);
  // Has to follow the loop, as the plane is worked out from the points stored so far.
  plane.updatePlaneFromPoints();
  return plane;
}

}  // namespace

TEST_F(ShapeFiles, LandmarksAreReadPerDomain) {
  test::writeFile("two.particles", "1 2 3\n4 5 6\n");
  auto shape = makeShape(test::makeSubject(2));
  // The empty first name skips domain 0, so both points of the file belong to domain 1.
  ASSERT_TRUE(shape->import_landmarks_files({"", "two.particles"}));
  // A row holds the domain, the landmark's number within that domain, then x, y and z. The second
  // point of the file becomes 1, 1, 4, 5, 6.
  Eigen::MatrixXd expected(2, 5);
  expected << 1, 0, 1, 2, 3, 1, 1, 4, 5, 6;
  EXPECT_EQ(shape->landmarks(), expected);

  // A file that cannot be read leaves the landmarks as they were.
  EXPECT_THROW(shape->import_landmarks_files({"missing.particles"}), std::runtime_error);
  EXPECT_EQ(shape->landmarks(), expected);
  // An empty list is no failure, unlike the missing file above: it succeeds and clears the
  // landmarks.
  ASSERT_TRUE(shape->import_landmarks_files({}));
  EXPECT_EQ(shape->landmarks().rows(), 0);
}

TEST_F(ShapeFiles, LandmarksAreWrittenUnderDefaultNames) {
  auto subject = test::makeSubject(2, {"/data/seg1.nii.gz", "/data/seg2.vtk"});
  auto shape = makeShape(subject);
  shape->landmarks().resize(1, 5);
  // The only landmark lies in domain 1, so the file of domain 0 is created too but stays empty.
  // The value 1e-07 shows that a small number is written in full rather than rounded to zero.
  shape->landmarks() << 1, 0, 1.5, 2.25, 1e-07;
  ASSERT_TRUE(storeLandmarks(*shape));
  // Only the last extension is dropped from the original's name: seg1.nii.gz becomes seg1.nii,
  // seg2.vtk becomes seg2.
  EXPECT_EQ(subject->get_landmarks_filenames(),
            (std::vector<std::string>{"seg1.nii_landmarks.particles", "seg2_landmarks.particles"}));
  EXPECT_EQ(test::readFile(dir_.file("seg1.nii_landmarks.particles")), "");
  EXPECT_EQ(test::readFile(dir_.file("seg2_landmarks.particles")), "1.5 2.25 1e-07\n");

  // Without landmarks the names go and nothing is written.
  auto empty_subject = test::makeSubject(1, {"/data/other.nrrd"});
  ASSERT_TRUE(storeLandmarks(*makeShape(empty_subject)));
  EXPECT_TRUE(empty_subject->get_landmarks_filenames().empty());
  // The two entries are the files of the first shape; the empty subject added none.
  EXPECT_EQ(test::folderEntries(dir_.path()).size(), 2u);

  // A file that cannot be created.
  subject->set_landmarks_filenames({"no/such/folder/a.particles", ""});
  std::string failure;
  EXPECT_FALSE(storeLandmarks(*shape, &failure));
  EXPECT_NE(failure.find("no/such/folder/a.particles"), std::string::npos) << failure;
}

// A line with decimal commas ended the landmarks there, and the next save wrote the file
// back without the rest: the read is an error now, and the file stays as it is.
TEST_F(ShapeFiles, LandmarkFileNotReadCompletelyIsNeverRewritten) {
  // The second line is the broken one: its first word "7,5" is no number. The valid third line
  // must survive in the file as well.
  const std::string text = "1 2 3\n7,5 8,5 9,5\n4 5 6\n";
  test::writeFile("seg0_landmarks.particles", text);
  test::writeFile("seg1_landmarks.particles", "1 1 1\n");
  auto subject = test::makeSubject(2, {"/data/seg0.nrrd", "/data/seg1.nrrd"});
  subject->set_landmarks_filenames({"seg0_landmarks.particles", "seg1_landmarks.particles"});
  auto shape = makeShape(subject);
  try {
    shape->import_landmarks_files(subject->get_landmarks_filenames());
    // Reached only when nothing was thrown. FAIL() leaves the test at once, so the stores below do
    // not run on a wrong premise.
    FAIL() << "the file was read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to read file: seg0_landmarks.particles (line 2: \"7,5\" is not a number)");
  }
  EXPECT_TRUE(shape->is_incompletely_read("seg0_landmarks.particles"));
  // The mark holds for the file and not for its spelling: the relative and the absolute path both
  // find it.
  EXPECT_TRUE(shape->is_incompletely_read(dir_.file("seg0_landmarks.particles")));
  EXPECT_FALSE(shape->is_incompletely_read("seg1_landmarks.particles"));

  // Without landmarks, and with new ones on both domains: the unread file keeps its name
  // and its content; the other is written.
  for (int rows : {0, 2}) {
    shape->landmarks().resize(rows, 5);
    // The point 9, 9, 9 belongs to domain 0, whose file is locked against writing, so it must not
    // show up there.
    if (rows > 0) shape->landmarks() << 0, 0, 9, 9, 9, 1, 0, 2, 2, 2;
    // Created anew in each pass, so that the comparison below sees the one warning of that store
    // and not those of the pass before.
    test::LogCapture log;
    ASSERT_TRUE(storeLandmarks(*shape));
    EXPECT_EQ(subject->get_landmarks_filenames(),
              (std::vector<std::string>{"seg0_landmarks.particles", "seg1_landmarks.particles"}));
    EXPECT_EQ(test::readFile("seg0_landmarks.particles"), text);
    EXPECT_EQ(test::readFile("seg1_landmarks.particles"), rows > 0 ? "2 2 2\n" : "");
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"Landmark file left unchanged, it could not be read "
                                                       "completely: seg0_landmarks.particles"});
  }
}

TEST_F(ShapeFiles, DomainsWithoutInputFilesGetNoFiles) {
  // An empty list and a list with one empty name both mean "no file", and the store must hand back
  // the form it was given.
  for (const std::vector<std::string>& names : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
    // Only a groomed file is set. Default names derive from the original files, and the groomed
    // name must not step in for them.
    auto subject = test::makeSubject(1, {}, {"/groomed/only.vtk"});
    subject->set_landmarks_filenames(names);
    subject->set_constraints_filenames(names);
    auto shape = makeShape(subject);
    shape->landmarks().resize(1, 5);
    shape->landmarks() << 0, 0, 1, 2, 3;
    // With a landmark and a full plane present there is something to write, so the empty folder at
    // the end comes from the missing name alone.
    shape->get_constraints(0).getPlaneConstraints().push_back(planeThrough(3));
    EXPECT_TRUE(storeLandmarks(*shape));
    EXPECT_TRUE(storeConstraints(*shape));
    EXPECT_EQ(subject->get_landmarks_filenames(), names);
    EXPECT_TRUE(test::folderEntries(dir_.path()).empty());
  }
}

TEST_F(ShapeFiles, ConstraintsAreWrittenForEveryDomainOnceOneHasAny) {
  auto subject = test::makeSubject(2, {"/data/seg1.nii.gz", "/data/seg2.vtk"});
  auto shape = makeShape(subject);
  // One plane in domain 0 is enough for domain 1 to get a file too.
  shape->get_constraints(0).getPlaneConstraints().push_back(planeThrough(3));
  ASSERT_TRUE(storeConstraints(*shape));
  EXPECT_EQ(subject->get_constraints_filenames(),
            (std::vector<std::string>{"seg1.nii_constraints.json", "seg2_constraints.json"}));

  auto reread = makeShape(test::makeSubject(2));
  // The empty name in the middle moves the second file to domain 2, which makes three entries
  // although the subject was made with two domains.
  ASSERT_TRUE(reread->import_constraints({"seg1.nii_constraints.json", "", "seg2_constraints.json"}));
  ASSERT_EQ(reread->constraints().size(), 3u);
  EXPECT_EQ(reread->get_constraints(0).getPlaneConstraints().size(), 1u);
  EXPECT_TRUE(reread->has_planes());
  EXPECT_FALSE(reread->get_constraints(1).hasConstraints());

  // Nothing set anywhere: no names, no files.
  auto unset_subject = test::makeSubject(2, {"/data/a.nrrd", "/data/b.nrrd"});
  unset_subject->set_constraints_filenames({"old.json", ""});
  auto unset = makeShape(unset_subject);
  // Asking for domain 1 creates entries without constraints in them. The list is then not empty,
  // yet it must still count as nothing set, and the old name "old.json" goes.
  unset->get_constraints(1);
  ASSERT_TRUE(storeConstraints(*unset));
  EXPECT_TRUE(unset_subject->get_constraints_filenames().empty());
  // These are the two files written by the first shape.
  EXPECT_EQ(test::folderEntries(dir_.path()).size(), 2u);
}

TEST_F(ShapeFiles, ConstraintsListAndPlanes) {
  auto shape = makeShape(test::makeSubject(1));
  // Asking for an index past the end extends the list up to it: index 3 gives 4 entries, the ones
  // before it empty.
  shape->get_constraints(3);
  EXPECT_EQ(shape->constraints().size(), 4u);
  EXPECT_FALSE(shape->get_constraints(2).hasConstraints());
  EXPECT_FALSE(shape->has_planes());
  // A plane of two points is an entry in the list but not yet a usable plane.
  shape->get_constraints(1).getPlaneConstraints().push_back(planeThrough(2));
  EXPECT_FALSE(shape->has_planes());
  shape->get_constraints(2).getPlaneConstraints().push_back(planeThrough(3));
  EXPECT_TRUE(shape->has_planes());
}

TEST_F(ShapeFiles, UnreadableConstraintsAreLoggedAndKeepEarlierEntries) {
  Constraints written;
  written.getPlaneConstraints().push_back(planeThrough(3));
  written.write("good.json");
  std::string reader_error;
  // A direct read supplies the expected message, so the check below holds whatever wording the
  // reader uses.
  try {
    Constraints().read("missing.json");
  } catch (const std::exception& e) {
    reader_error = e.what();
  }
  ASSERT_FALSE(reader_error.empty());

  auto shape = makeShape(test::makeSubject(2));
  test::LogCapture log;
  EXPECT_FALSE(shape->import_constraints({"good.json", "missing.json"}));
  EXPECT_EQ(log.errors(), std::vector<std::string>{reader_error});
  // The entry from good.json stays although the import as a whole returns false, and the missing
  // file adds no entry of its own.
  ASSERT_EQ(shape->constraints().size(), 1u);
  EXPECT_TRUE(shape->has_planes());
  EXPECT_TRUE(makeShape(test::makeSubject(1))->import_constraints({}));
}

// Thousands of cutting planes left the application drawing handles for hours: a file
// giving a domain more than the limit is refused, like an unreadable one.
TEST_F(ShapeFiles, ConstraintsFilesOfTooManyPlanesAreRefused) {
  // The limit itself is still accepted, one plane more is refused, and 20000 is a count far beyond
  // it.
  for (const size_t planes : {Shape::max_cutting_planes, Shape::max_cutting_planes + 1, size_t(20000)}) {
    SCOPED_TRACE(planes);
    Constraints written;
    for (size_t i = 0; i < planes; i++) written.getPlaneConstraints().push_back(planeThrough(3));
    written.write("planes.json");
    auto shape = makeShape(test::makeSubject(1));
    test::LogCapture log;
    const bool accepted = planes <= Shape::max_cutting_planes;
    EXPECT_EQ(shape->import_constraints({"planes.json"}), accepted);
    if (accepted) {
      EXPECT_TRUE(log.errors().empty());
      ASSERT_EQ(shape->constraints().size(), 1u);
      EXPECT_EQ(shape->constraints()[0].getPlaneConstraints().size(), planes);
    } else {
      // The text spells the limit out as 100, so it has to change together with
      // max_cutting_planes.
      EXPECT_EQ(log.errors(), std::vector<std::string>{"planes.json holds " + std::to_string(planes) +
                                                        " cutting planes, more than the 100 a domain may have"});
      EXPECT_TRUE(shape->constraints().empty());
    }
  }
}

// Every landmark of a subject made the project copy its definitions of that domain:
// 20,000 landmarks took a minute in the analysis.
TEST_F(ShapeFiles, ManyLandmarksLoadInLinearTime) {
  constexpr int points = 20000;
  {
    // The inner block closes the stream, so that the 20000 lines are flushed before the load reads
    // them.
    std::ofstream out("many.particles");
    for (int i = 0; i < points; i++) out << i << " 0 0\n";
    std::ofstream("three.particles") << "0 0 0\n1 0 0\n2 0 0\n";
  }
  auto subject = test::makeSubject(2);
  subject->set_landmarks_filenames({"three.particles", "many.particles"});
  Project project;
  project.set_domain_names({"a", "b"});
  // Domain 0 already has one definition before the load. Its file holds three points, so loading
  // must add two and not three.
  project.new_landmark(0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_NE(load_subject_shape(project, subject, nullptr), nullptr);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
  // One definition per landmark, the one the project had kept first.
  ASSERT_EQ(project.get_landmarks(0).size(), 3u);
  const auto definitions = project.get_landmarks(1);
  ASSERT_EQ(definitions.size(), static_cast<size_t>(points));
  // Names count from 1 within a domain, so the last of 20000 landmarks is called "20000".
  EXPECT_EQ(definitions.back().name_, std::to_string(points));
  EXPECT_EQ(project.get_landmarks(0)[0].name_, "1");
}
