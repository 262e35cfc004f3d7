/*
 * Checks the alignment stage of grooming by its geometric result rather than by expected matrices.
 * A test poses a known shape or landmark set, writes it into a temporary folder, records a base
 * transform for each domain and runs the alignment. It then reads the transforms back from the
 * subjects and applies them to the same input, which has to land on the other subjects or on the
 * origin. Transforms travel as 16 row-major values with the shift in elements 3, 7 and 11. A
 * subject with one domain ends up with one entry, and one with two domains gets a third, global
 * entry behind them.
 */
#include <gtest/gtest.h>

#include <vtkMatrix4x4.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <stdexcept>

#include "Common/Logging.h"
#include "GroomFixtures.h"
#include "Mesh/Mesh.h"
#include "Support/LogCapture.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

using Points = std::vector<std::array<double, 3>>;

const std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Its own inverse, and a change of handedness that no rotation, uniform scale or shift can undo.
const std::vector<double> reflectX = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

//! Scale, then rotation by degrees about axis, then translation.
std::vector<double> pose(double degrees, std::array<double, 3> axis, std::array<double, 3> shift, double scale = 1.0) {
  auto t = vtkSmartPointer<vtkTransform>::New();
  // VTK puts each new step before the earlier ones by default, so this call is what makes the
  // steps below run in the order they are written. With scale 2 and shift 1, x = 3 goes to 2 * 3 +
  // 1 = 7; without it the result would be 2 * (3 + 1) = 8.
  t->PostMultiply();
  t->Scale(scale, scale, scale);
  t->RotateWXYZ(degrees, axis.data());
  t->Translate(shift.data());
  return toValues(t);
}

vtkSmartPointer<vtkPolyData> moved(vtkSmartPointer<vtkPolyData> poly, const std::vector<double>& values) {
  auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  filter->SetTransform(toTransform(values));
  filter->SetInputData(poly);
  filter->Update();
  // The returned smart pointer takes its own reference, so the output outlives the local filter.
  return filter->GetOutput();
}

// Keeps the order of the points, on which the index by index comparison in expectSamePoints
// relies.
Points movedPoints(const Points& points, const std::vector<double>& values) {
  Points out;
  for (const auto& p : points) out.push_back(applyValues(values, p));
  return out;
}

std::array<double, 3> centerOf(vtkSmartPointer<vtkPolyData> poly) {
  const auto c = Mesh(poly).centerOfMass();
  return {c[0], c[1], c[2]};
}

// The first four points span a tetrahedron with legs 10, 6 and 4. As the points do not lie in one
// plane, their order and positions fix a rotation completely and tell a mirror image from the
// original.
const Points basePoints = {{0, 0, 0}, {10, 0, 0}, {0, 6, 0}, {0, 0, 4}, {3, 2, 5}};

void expectSamePoints(const Points& a, const Points& b, double tolerance, const std::string& label) {
  // A size mismatch ends this helper before the loop can index past the shorter list, but the
  // calling test carries on after it.
  ASSERT_EQ(a.size(), b.size()) << label;
  for (size_t i = 0; i < a.size(); i++)
    for (int k = 0; k < 3; k++) EXPECT_NEAR(a[i][k], b[i][k], tolerance) << label << " point " << i;
}

// The division is done per term, so an empty list gives the origin and not a division by zero.
std::array<double, 3> meanOf(const Points& points) {
  std::array<double, 3> m{0, 0, 0};
  for (const auto& p : points)
    for (int k = 0; k < 3; k++) m[k] += p[k] / static_cast<double>(points.size());
  return m;
}

// Rigid poses only, since the scale stays at 1, with turns of at most 20 degrees: iterative
// closest point is a local search and needs a start near the solution. The first pose is the
// identity.
const std::vector<std::vector<double>> poses = {pose(0, {0, 0, 1}, {0, 0, 0}), pose(12, {1, 0, 0}, {3, -2, 1}),
                                                pose(20, {0, 1, 1}, {-4, 1, 2}), pose(-15, {1, 1, 0}, {2, 5, -3})};

}  // namespace

// Needs no mesh on disk, because only the stored matrices are combined. Both subjects get the same
// base and the same shift, so the fixed flag alone accounts for their different results.
TEST(GroomAlignment, AssignComposesAfterTheBase) {
  TempDir dir;
  auto project = makeProject(dir.path(), {{"a.vtk"}, {"b.vtk"}});
  project->get_subjects()[0]->set_groomed_transforms({reflectX});
  project->get_subjects()[1]->set_fixed(true);
  project->get_subjects()[1]->set_groomed_transforms({reflectX});
  const std::vector<double> shift = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The order shows in element 3 of the product. Base first takes x = 2 to -2 and then to -1,
  // which is 1 - x; the other way round it would be -(2 + 1) = -3, with -1 in element 3.
  Groom(project).assign_transforms({shift, shift}, 0, false);
  // Mirrored first, then shifted: x -> 1 - x.
  EXPECT_EQ(project->get_subjects()[0]->get_groomed_transforms()[0],
            (std::vector<double>{-1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(project->get_subjects()[1]->get_groomed_transforms()[0], reflectX);  // fixed: untouched
}

// Runs the alignment twice over the same files, once free and once with subject 2 fixed. The check
// is on surface distance, and an ellipsoid is used because, unlike a ball, it shows a wrong
// rotation there.
TEST(GroomAlignment, IcpAlignsEveryDomainMeshOntoTheReference) {
  TempDir dir;
  auto ellipsoid = makeEllipsoidMesh(12, 9, 7, 3);
  std::vector<std::vector<std::string>> inputs;
  for (size_t i = 0; i < poses.size(); i++) {
    const std::string name = dir.file("e" + std::to_string(i) + ".vtk");
    writeMesh(name, moved(ellipsoid, poses[i]));
    inputs.push_back({name});
  }
  for (bool withFixed : {false, true}) {
    // A new project for each pass, so that transforms from the free run do not become the bases of
    // the fixed one.
    auto project = makeProject(dir.path(), inputs);
    setGroomParameters(*project, [](GroomParameters& p) { p.set_alignment_method("Iterative Closest Point"); });
    for (auto& subject : project->get_subjects()) subject->set_groomed_transforms({identity});
    // A fixed subject keeps the frame an earlier run gave it (centred on its mesh).
    const std::vector<double> fixedFrame = pose(0, {0, 0, 1}, {-poses[2][3], -poses[2][7], -poses[2][11]});
    // The frame takes back the shift of poses[2] alone: (-4, 1, 2) there becomes (4, -1, -2) here.
    // The 20 degree turn stays in, so the other subjects have to come to a tilted ellipsoid and
    // not to an upright one.
    if (withFixed) {
      project->get_subjects()[2]->set_fixed(true);
      project->get_subjects()[2]->set_groomed_transforms({fixedFrame});
    }
    ASSERT_TRUE(Groom(project).run_alignment());

    std::vector<vtkSmartPointer<vtkPolyData>> aligned;
    for (size_t i = 0; i < inputs.size(); i++) {
      const auto transforms = project->get_subjects()[i]->get_groomed_transforms();
      ASSERT_EQ(transforms.size(), 1u);
      aligned.push_back(moved(Mesh(inputs[i][0]).polyData(), transforms[0]));
    }
    if (withFixed) {
      // Compared exactly, with no tolerance: the values of a fixed subject must not even be
      // recomputed.
      EXPECT_EQ(project->get_subjects()[2]->get_groomed_transforms()[0], fixedFrame);
    }
    // The test does not know which subject was picked as the reference. It therefore asks that at
    // least one centre be within 1e-4 of the origin, while the loop holds each of them to 0.5.
    bool centred = false;
    for (size_t i = 0; i < aligned.size(); i++) {
      // Without a fixed subject the meshes are compared in a ring, 0 with 1, 1 with 2, 2 with 3
      // and 3 with 0, which favours no reference. With one, each is compared with subject 2, and
      // subject 2 with itself.
      const size_t other = withFixed ? 2 : (i + 1) % aligned.size();
      EXPECT_LT(meanSurfaceDistance(aligned[i], aligned[other]), 0.5) << i;
      const auto c = centerOf(aligned[i]);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(c[k], 0.0, 0.5) << i;
      centred = centred || (std::abs(c[0]) < 1e-4 && std::abs(c[1]) < 1e-4 && std::abs(c[2]) < 1e-4);
    }
    // The reference's mean point lands on the origin exactly.
    EXPECT_TRUE(centred);
  }
}

// With two domains and no alignment between subjects, the domain entries must stay as they were
// and a global entry must be added. That entry takes its rotation or mirror from entry 0 and only
// gets a new shift.
TEST(GroomAlignment, CenteredDomainsGetAGlobalCentring) {
  TempDir dir;
  std::vector<std::vector<std::string>> inputs;
  for (int i = 0; i < 2; i++) {
    const std::string a = dir.file("a" + std::to_string(i) + ".vtk"), b = dir.file("b" + std::to_string(i) + ".vtk");
    writeMesh(a, makeIcosphere(4.0, 2, 10.0 + i, 2.0 * i, 1.0));
    writeMesh(b, makeIcosphere(3.0, 2, -10.0, 1.0, -2.0 * i));
    inputs.push_back({a, b});
  }
  for (bool enabled : {true, false}) {
    auto project = makeProject(dir.path(), inputs, {"outer", "inner"});
    setGroomParameters(*project, [&](GroomParameters& p) {
      p.set_alignment_enabled(enabled);
      // The method is set although alignment is off, so the second pass also shows that the switch
      // wins over the method: both passes expect the same result.
      if (!enabled) p.set_alignment_method("Iterative Closest Point");
    });
    // The two subjects get different bases, a plain shift and the mirror x -> 5 - x, so a global
    // entry built from the wrong subject is noticed.
    const std::vector<std::vector<double>> entry0 = {pose(0, {0, 0, 1}, {1, 2, 3}),
                                                     {-1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    // The 30 degree turn sets this entry apart from entry 0. If the global entry were built from
    // it, the comparison of the 3 x 3 parts below would fail.
    const std::vector<double> entry1 = pose(30, {0, 0, 1}, {0, 0, 0});
    for (int i = 0; i < 2; i++) project->get_subjects()[i]->set_groomed_transforms({entry0[i], entry1});
    ASSERT_TRUE(Groom(project).run_alignment());

    for (int i = 0; i < 2; i++) {
      const auto transforms = project->get_subjects()[i]->get_groomed_transforms();
      ASSERT_EQ(transforms.size(), 3u);
      EXPECT_EQ(transforms[0], entry0[i]);
      EXPECT_EQ(transforms[1], entry1);
      // Both domains moved by entry 0, then centred together.
      Mesh combined(inputs[i][0]);
      combined += Mesh(inputs[i][1]);
      const auto c = centerOf(moved(combined.polyData(), transforms[2]));
      for (int k = 0; k < 3; k++) EXPECT_NEAR(c[k], 0.0, 1e-4) << enabled;
      // Compares the upper left 3 x 3 part only, as 4 * r + col with col below 3 skips the shift
      // in elements 3, 7 and 11, which the centring replaces.
      for (int r = 0; r < 3; r++)
        for (int col = 0; col < 3; col++) EXPECT_NEAR(transforms[2][4 * r + col], entry0[i][4 * r + col], 1e-12);
    }
  }
}

TEST(GroomAlignment, LandmarksAlignSimilarSubjects) {
  // Subject 2 was mirrored by its pipeline: its file holds the mirror image of its pose,
  // and only its recorded base brings it back.
  TempDir dir;
  // Unlike the poses of the ICP tests these also scale, by 1.3 and 0.8, so the landmarks can
  // coincide only if the alignment recovers size as well.
  const std::vector<std::vector<double>> similar = {pose(0, {0, 0, 1}, {0, 0, 0}),
                                                    pose(25, {1, 2, 0}, {4, -1, 3}, 1.3),
                                                    pose(-40, {0, 1, 1}, {-2, 6, 1}, 0.8)};
  const Points innerPoints = {{1, 1, 1}, {-2, 0, 1}, {0, -3, 2}, {1, 2, -2}};
  std::vector<std::vector<std::string>> inputs;
  for (size_t i = 0; i < similar.size(); i++) {
    const std::string n = std::to_string(i);
    writeMesh(dir.file("o" + n + ".vtk"), moved(makeIcosphere(6.0, 2), similar[i]));
    writeMesh(dir.file("i" + n + ".vtk"), moved(makeIcosphere(2.0, 1), similar[i]));
    inputs.push_back({dir.file("o" + n + ".vtk"), dir.file("i" + n + ".vtk")});
  }
  // One domain checks the domain entry and two domains check the global one, with the same meshes
  // in both passes.
  for (int domains : {1, 2}) {
    std::vector<std::vector<std::string>> subjectInputs = inputs;
    std::vector<std::string> names = {"outer", "inner"};
    if (domains == 1) {
      for (auto& list : subjectInputs) list.resize(1);
      names.resize(1);
    }
    auto project = makeProject(dir.path(), subjectInputs, names);
    setGroomParameters(*project, [](GroomParameters& p) { p.set_alignment_method("Landmark"); });
    std::vector<Points> files(similar.size());
    for (size_t i = 0; i < similar.size(); i++) {
      // Rotation, scale and shift cannot turn a mirror image back, so subject 2 can only match the
      // others if its base is applied before the fit.
      const auto base = i == 2 ? reflectX : identity;
      std::vector<std::string> landmarkFiles;
      for (int d = 0; d < domains; d++) {
        const Points truth = movedPoints(d == 0 ? basePoints : innerPoints, similar[i]);
        const Points stored = movedPoints(truth, base);  // the mirror is its own inverse
        const std::string name = dir.file("lm" + std::to_string(i) + "_" + std::to_string(d) + ".particles");
        writeLandmarks(name, stored);
        landmarkFiles.push_back(name);
        // Collects the stored points of the domains in order, 5 for one domain and 5 + 4 = 9 for
        // two, because the global entry has to bring them all into place together.
        files[i].insert(files[i].end(), stored.begin(), stored.end());
      }
      auto subject = project->get_subjects()[i];
      subject->set_landmarks_filenames(landmarkFiles);
      subject->set_groomed_transforms(std::vector<std::vector<double>>(static_cast<size_t>(domains), base));
    }
    ASSERT_TRUE(Groom(project).run_alignment());

    // Per domain (and globally) every subject's landmarks land on the same points,
    // and the reference's mean on the origin.
    const size_t entry = domains == 1 ? 0 : 2;
    std::vector<Points> aligned;
    for (size_t i = 0; i < similar.size(); i++) {
      const auto transforms = project->get_subjects()[i]->get_groomed_transforms();
      ASSERT_EQ(transforms.size(), domains == 1 ? 1u : 3u);
      // Applied to the points as stored, not to the true ones, so the entry must already contain
      // the base.
      aligned.push_back(movedPoints(files[i], transforms[entry]));
    }
    for (size_t i = 1; i < aligned.size(); i++) {
      expectSamePoints(aligned[i], aligned[0], 1e-4, std::to_string(domains) + " domains, subject " + std::to_string(i));
    }
    // Subject 0 stands for the rest here, as the loop above compares the other sets with it to
    // 1e-4.
    const auto m = meanOf(aligned[0]);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(m[k], 0.0, 1e-4);
  }
}

TEST(GroomAlignment, MissingLandmarksNeverMakeTheReference) {
  // Both sets are rigid copies of the same points, so a correct alignment can bring them together
  // exactly.
  const Points a = movedPoints(basePoints, pose(10, {0, 0, 1}, {1, 1, 1}));
  const Points b = movedPoints(basePoints, pose(-10, {0, 1, 0}, {2, 0, 1}));
  auto toVtk = [](const Points& points) {
    auto vtk = vtkSmartPointer<vtkPoints>::New();
    for (const auto& p : points) vtk->InsertNextPoint(p.data());
    return vtk;
  };
  auto empty = vtkSmartPointer<vtkPoints>::New();
  // The empty set comes first, so a search that merely kept its starting index would return 0 and
  // fail here.
  EXPECT_NE(Groom::find_reference_landmarks({empty, toVtk(a), toVtk(b)}), 0);
  EXPECT_EQ(Groom::find_reference_landmarks({toVtk(a), empty}), 0);
  // A distance cannot be negative, so -1 marks a pair that has none and cannot be mistaken for a
  // perfect match of 0.
  EXPECT_EQ(Groom::compute_landmark_distance(toVtk(a), empty), -1.0);
  try {
    // When no set has points the search still hands back an index, and it is the transform step
    // that refuses it with an exception.
    Groom::get_landmark_transforms({empty, empty}, Groom::find_reference_landmarks({empty, empty}));
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Landmark alignment failed: the reference subject has no landmarks");
  }

  // Through the alignment: the subject without a file is warned about and the others align.
  TempDir dir;
  auto project = makeProject(dir.path(), {{"x0.vtk"}, {"x1.vtk"}, {"x2.vtk"}});
  setGroomParameters(*project, [](GroomParameters& p) { p.set_alignment_method("Landmark"); });
  writeLandmarks(dir.file("a.particles"), a);
  writeLandmarks(dir.file("b.particles"), b);
  const std::vector<std::string> landmarkFiles = {dir.file("none.particles"), dir.file("a.particles"),
                                                  dir.file("b.particles")};
  for (size_t i = 0; i < 3; i++) project->get_subjects()[i]->set_landmarks_filenames({landmarkFiles[i]});
  LogCapture log;
  ASSERT_TRUE(Groom(project).run_alignment());
  // The whole list is compared, so a second warning, or one about another file, fails the test
  // too.
  EXPECT_EQ(log.warnings(), std::vector<std::string>{"Landmark file missing or unreadable: " + dir.file("none.particles")});
  const auto t1 = project->get_subjects()[1]->get_groomed_transforms().at(0);
  const auto t2 = project->get_subjects()[2]->get_groomed_transforms().at(0);
  expectSamePoints(movedPoints(a, t1), movedPoints(b, t2), 1e-4, "aligned pair");
  const auto t0 = project->get_subjects()[0]->get_groomed_transforms().at(0);
  // The subject without landmarks still has an entry, as at(0) would throw otherwise, and its
  // values must be usable numbers.
  for (double value : t0) EXPECT_TRUE(std::isfinite(value));

  // A line that is no numbers aligned the subject by the landmarks before it: the
  // alignment now fails naming the file and the line.
  writeFile(dir.file("none.particles"), "1 2 3\n7,5 8,5 9,5\n");
  // The file exists now and its first line is valid, so this is no longer the missing file that
  // only earns a warning. The line number in the message counts from 1.
  try {
    Groom(project).run_alignment();
    FAIL() << "the alignment ran";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to read file: " + dir.file("none.particles") + " (line 2: \"7,5\" is not a number)");
  }
}

// The two domains ask for different methods. The global entry is then judged on both meshes of a
// subject together, which shows the method that the global step followed.
TEST(GroomAlignment, IcpDomainMakesTheGlobalStepIcp) {
  TempDir dir;
  auto ellipsoid = makeEllipsoidMesh(12, 9, 7, 3);
  auto ball = makeIcosphere(3.0, 2, 20.0, 0.0, 0.0);
  std::vector<std::vector<std::string>> inputs;
  for (size_t i = 0; i < 3; i++) {
    const std::string n = std::to_string(i);
    writeMesh(dir.file("e" + n + ".vtk"), moved(ellipsoid, poses[i]));
    writeMesh(dir.file("b" + n + ".vtk"), moved(ball, poses[i]));
    inputs.push_back({dir.file("e" + n + ".vtk"), dir.file("b" + n + ".vtk")});
  }
  auto project = makeProject(dir.path(), inputs, {"body", "ball"});
  // Parameters are kept per domain name and reach the project only through save_to_project, so
  // each domain is edited and saved separately.
  GroomParameters body(project, "body");
  body.set_alignment_method("Iterative Closest Point");
  body.save_to_project();
  GroomParameters landmarks(project, "ball");
  landmarks.set_alignment_method("Landmark");
  landmarks.save_to_project();
  // The same stored landmarks for every subject: aligned by them, the global step
  // would undo the pose correction of the first domain.
  writeLandmarks(dir.file("same.particles"), basePoints);
  for (auto& subject : project->get_subjects()) {
    subject->set_landmarks_filenames({dir.file("same.particles"), dir.file("same.particles")});
    subject->set_groomed_transforms({identity, identity});
  }
  ASSERT_TRUE(Groom(project).run_alignment());

  std::vector<vtkSmartPointer<vtkPolyData>> combined;
  for (size_t i = 0; i < 3; i++) {
    Mesh mesh(inputs[i][0]);
    mesh += Mesh(inputs[i][1]);
    combined.push_back(moved(mesh.polyData(), project->get_subjects()[i]->get_groomed_transforms().at(2)));
  }
  // Subject 0 has the identity pose and serves as the yardstick for the two that were turned and
  // shifted.
  EXPECT_LT(meanSurfaceDistance(combined[1], combined[0]), 0.5);
  EXPECT_LT(meanSurfaceDistance(combined[2], combined[0]), 0.5);
}

TEST(GroomAlignment, AbortStopsBetweenDomains) {
  TempDir dir;
  auto project = makeProject(dir.path(), {{"a.vtk", "b.vtk"}, {"c.vtk", "d.vtk"}}, {"one", "two"});
  GroomParameters first(project, "one");
  first.set_alignment_method("Landmark");
  first.save_to_project();
  writeLandmarks(dir.file("lm.particles"), basePoints);
  for (auto& subject : project->get_subjects()) {
    subject->set_groomed_transforms({identity, identity});
    subject->set_landmarks_filenames({dir.file("lm.particles"), ""});
  }
  // Replaces the list set in the loop. The missing file is what raises the warning that triggers
  // the abort in the second half of the test.
  project->get_subjects()[1]->set_landmarks_filenames({dir.file("missing.particles"), ""});

  {
    Groom groom(project);
    groom.abort();
    // An abort requested before the run makes it return false and leave the stored transforms as
    // they were.
    EXPECT_FALSE(groom.run_alignment());
    EXPECT_EQ(project->get_subjects()[0]->get_groomed_transforms(), (Subject::TransformList{identity, identity}));
  }

  // Aborted during the first domain (by the missing-file warning): it finishes, then
  // the alignment stops without the second domain or the global step.
  Groom groom(project);
  Logging::Instance().set_warning_callback([&](std::string) { groom.abort(); });
  const bool result = groom.run_alignment();
  // The callback holds a reference to the local groom, so it is removed before the checks; a
  // failing ASSERT returns at once and would leave it installed.
  Logging::Instance().set_warning_callback({});
  EXPECT_FALSE(result);
  const auto transforms = project->get_subjects()[0]->get_groomed_transforms();
  // Two entries and not three: the global one was not added.
  ASSERT_EQ(transforms.size(), 2u);
  // Domain one was finished. The mean of its landmarks is (2.6, 1.6, 1.8), so centring alone
  // already moves it away from the identity.
  EXPECT_NE(transforms[0], identity);
  EXPECT_EQ(transforms[1], identity);
}
