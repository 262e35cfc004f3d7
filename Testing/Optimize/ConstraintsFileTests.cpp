/*
 * Saves constraint sets to JSON files in a temporary folder and reads them back, checking both the
 * file text and the state of the resulting set. Planes are stored as their three points and
 * painted surfaces as points with 0 or 1 scalars, while an older form with boundaries and a query
 * point is read as well. A read replaces the planes but leaves the free-form constraint alone when
 * the file has no entry for it. The later tests feed in damaged, unreadable or incomplete input
 * and compare the exact log or exception text.
 */
#include <gtest/gtest.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <string>

#include "Optimize/Constraints/Constraints.h"
#include "Support/LogCapture.h"
#include "Support/PointFields.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Support/UnreadableFiles.h"

using zorvane::Constraints;
using zorvane::FreeFormConstraint;
using zorvane::PlaneConstraint;
using zorvane::test::LogCapture;
using zorvane::test::readFile;
using zorvane::test::TempDir;
using zorvane::test::writeFile;

namespace {

// The points have to be in place before updatePlaneFromPoints, which derives the normal and the
// plane point from them. Planes made this way keep their points and can therefore be saved, unlike
// those from addPlane.
PlaneConstraint planeFromPoints(std::vector<Eigen::Vector3d> points) {
  PlaneConstraint plane;
  plane.points() = std::move(points);
  plane.updatePlaneFromPoints();
  return plane;
}

//! Runs f and returns the text of the std::runtime_error it throws ("" if none).
template <typename F>
std::string runtimeError(F&& f) {
  // Only std::runtime_error is turned into text. Exceptions of the JSON library are not derived
  // from it, so one that leaves read or write unwrapped passes through and fails the test.
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// Two boundaries of different lengths, three points and one, so that a mix-up of their order or
// sizes shows.
const char* const LEGACY = R"({
  "free_form_constraints": {
    "boundaries": [{"points": [[1, 0, 0], [0, 1, 0], [-1, 0, 0]]}, {"points": [[0, 0, 2.5]]}],
    "query_point": [0, 0, 1]
  }
})";

}  // namespace

TEST(ConstraintsFileTests, GoldenLayout) {
  Constraints set;
  set.getPlaneConstraints().push_back(planeFromPoints({{0, 0, 0}, {1.5, 0, 0}, {0, 1, -0.25}}));
  auto definition = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  // In double precision 0.1 is written as 0.1. A float would widen to a slightly different number
  // and change the expected text.
  points->SetDataTypeToDouble();
  points->InsertNextPoint(0, 0, 0);
  points->InsertNextPoint(2, 0.1, 0);
  points->InsertNextPoint(0, 3, 0);
  definition->SetPoints(points);
  auto paint = vtkSmartPointer<vtkFloatArray>::New();
  paint->SetName("ffc_paint");
  // The three values cover allowed, forbidden and in between. In the text below they become the
  // integers 1, 0 and 0, so 0.5 does not count as allowed.
  for (float v : {1.0f, 0.0f, 0.5f}) {
    paint->InsertNextValue(v);
  }
  definition->GetPointData()->AddArray(paint);
  set.getFreeformConstraint().setDefinition(definition);
  set.getFreeformConstraint().setPainted(true);

  TempDir dir;
  set.write(dir.file("c.json"));
  // The whole text is compared, so key order, the indent of four spaces and the form of numbers
  // are all fixed: coordinates keep a decimal point, scalars are integers. The definition has
  // points but no cells, and neither boundaries nor a query point are written for it.
  EXPECT_EQ(readFile(dir.file("c.json")), R"({
    "free_form_constraints": {
        "field": {
            "points": [
                [
                    0.0,
                    0.0,
                    0.0
                ],
                [
                    2.0,
                    0.1,
                    0.0
                ],
                [
                    0.0,
                    3.0,
                    0.0
                ]
            ],
            "scalars": [
                1,
                0,
                0
            ]
        }
    },
    "planes": [
        {
            "points": [
                [
                    0.0,
                    0.0,
                    0.0
                ],
                [
                    1.5,
                    0.0,
                    0.0
                ],
                [
                    0.0,
                    1.0,
                    -0.25
                ]
            ]
        }
    ]
})");
}

TEST(ConstraintsFileTests, RoundTripOfPlanesAndAPaintedSphere) {
  Constraints set;
  set.getPlaneConstraints().push_back(planeFromPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  // Values such as 0.1 and 6e-7 have no exact binary form, so this plane shows whether the text
  // carries enough digits to restore the same doubles.
  set.getPlaneConstraints().push_back(planeFromPoints({{0.1, 0.2, 0.3}, {-4, 5, 6e-7}, {7, 8, 9}}));
  auto sphere = zorvane::test::makeUVSphere(10.0, 32);
  // The upper half is painted 1, except for a cap at x > 5 with 0.5, and the rest is 0. All three
  // kinds of value thus pass through the file.
  zorvane::test::addFloatPointField(sphere, "ffc_paint",
                                    [](double x, double, double z) { return z > 0 ? (x > 5 ? 0.5f : 1.0f) : 0.0f; });
  set.getFreeformConstraint().setDefinition(sphere);
  set.getFreeformConstraint().setPainted(true);

  TempDir dir;
  set.write(dir.file("c.json"));
  // Saving computed the boundary and the query point from the paint.
  EXPECT_FALSE(set.getFreeformConstraint().boundaries().empty());
  EXPECT_NE(readFile(dir.file("c.json")).find("\"query_point\""), std::string::npos);

  Constraints back;
  back.read(dir.file("c.json"));
  // Reading fills the set without making it active, whereas addPlane does activate it.
  EXPECT_FALSE(back.isActive());
  ASSERT_EQ(back.getPlaneConstraints().size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    const PlaneConstraint& a = set.getPlaneConstraints()[i];
    const PlaneConstraint& b = back.getPlaneConstraints()[i];
    EXPECT_EQ(a.points(), b.points());
    // The file holds only the points, so the normal and the plane point are computed again while
    // reading. Identical points must give identical results, hence no tolerance.
    EXPECT_EQ(a.getPlaneNormal(), b.getPlaneNormal());
    EXPECT_EQ(a.getPlanePoint(), b.getPlanePoint());
  }

  // The paint comes back as the in/out surface: points in order, 1 and 0 as floats,
  // 0.5 written as 0. With a field, the boundaries in the file are not read.
  const FreeFormConstraint& ffc = back.getFreeformConstraint();
  EXPECT_TRUE(ffc.isSet());
  EXPECT_TRUE(ffc.boundaries().empty());
  ASSERT_NE(ffc.getInoutPolyData(), nullptr);
  auto scalars = ffc.getInOutScalars();
  ASSERT_NE(scalars, nullptr);
  // Both counts are checked with ASSERT because the loop below indexes the two point sets and the
  // scalars with the same i.
  ASSERT_EQ(ffc.getInoutPolyData()->GetNumberOfPoints(), sphere->GetNumberOfPoints());
  ASSERT_EQ(scalars->GetNumberOfTuples(), sphere->GetNumberOfPoints());
  for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); i++) {
    double a[3], b[3];
    sphere->GetPoint(i, a);
    ffc.getInoutPolyData()->GetPoint(i, b);
    ASSERT_EQ(Eigen::Vector3d(a), Eigen::Vector3d(b));
    const float painted = static_cast<vtkFloatArray*>(sphere->GetPointData()->GetArray("ffc_paint"))->GetValue(i);
    // Only paint of exactly 1 comes back as 1. The 0.5 region joins the forbidden side, as in the
    // golden layout.
    ASSERT_EQ(scalars->GetValue(i), painted == 1.0f ? 1.0f : 0.0f) << i;
  }
}

TEST(ConstraintsFileTests, LegacyBoundariesAndQueryPoint) {
  TempDir dir;
  writeFile(dir.file("legacy.json"), LEGACY);
  Constraints set;
  set.read(dir.file("legacy.json"));
  const FreeFormConstraint& ffc = set.getFreeformConstraint();
  ASSERT_EQ(ffc.boundaries().size(), 2u);
  EXPECT_EQ(ffc.boundaries()[0],
            (FreeFormConstraint::Boundary{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}));
  EXPECT_EQ(ffc.boundaries()[1], (FreeFormConstraint::Boundary{{0, 0, 2.5}}));
  EXPECT_EQ(ffc.getQueryPoint(), Eigen::Vector3d(0, 0, 1));
  EXPECT_TRUE(ffc.isSet());
  EXPECT_TRUE(set.hasConstraints());

  // Reading the legacy form again adds to the boundaries.
  set.read(dir.file("legacy.json"));
  // Two boundaries from each read make four. This differs from the planes, which a read replaces.
  EXPECT_EQ(set.getFreeformConstraint().boundaries().size(), 4u);

  // Written back (no painted surface): field null, the boundaries and the query point.
  set.write(dir.file("again.json"));
  Constraints back;
  back.read(dir.file("again.json"));
  // All four collected boundaries return in order, which needs a fresh set, since reading into the
  // old one would append to them.
  EXPECT_EQ(back.getFreeformConstraint().boundaries(), set.getFreeformConstraint().boundaries());
  EXPECT_EQ(back.getFreeformConstraint().getQueryPoint(), Eigen::Vector3d(0, 0, 1));
}

TEST(ConstraintsFileTests, EmptySetIsNullAndReadingKeepsTheFreeFormConstraint) {
  TempDir dir;
  Constraints empty;
  empty.write(dir.file("empty.json"));
  // A set with nothing to save gives the JSON value null and not an empty object, and read has to
  // accept that, as checked below.
  EXPECT_EQ(readFile(dir.file("empty.json")), "null");

  writeFile(dir.file("legacy.json"), LEGACY);
  writeFile(dir.file("planes.json"), R"({"planes": [{"points": [[1, 2, 3], [4, 5, 6], [7, 8, 10]]}]})");
  Constraints set;
  set.read(dir.file("legacy.json"));
  // This extra plane tells replacing from adding: after the next read there must be one plane, not
  // two.
  set.getPlaneConstraints().emplace_back();

  // Only planes: they replace the planes, the free-form constraint stays.
  set.read(dir.file("planes.json"));
  ASSERT_EQ(set.getPlaneConstraints().size(), 1u);
  EXPECT_EQ(set.getPlaneConstraints()[0].points()[2], Eigen::Vector3d(7, 8, 10));
  EXPECT_EQ(set.getFreeformConstraint().boundaries().size(), 2u);

  // null: no planes at all, the free-form constraint stays.
  set.read(dir.file("empty.json"));
  // A null file counts as a file without planes, so the plane from the previous read is removed.
  EXPECT_TRUE(set.getPlaneConstraints().empty());
  EXPECT_EQ(set.getFreeformConstraint().boundaries().size(), 2u);
  EXPECT_FALSE(set.isActive());
}

TEST(ConstraintsFileTests, PlanesWithoutThreePointsAreNotSaved) {
  Constraints set;
  // addPlane turns its three arguments into a normal and a point and leaves the plane's own list
  // of points empty, so there is nothing that could be written for it.
  set.addPlane(vnl_vector<double>(3, 0.0), vnl_vector<double>(3, 1.0), vnl_vector<double>(3, 2.0));
  TempDir dir;
  // The capture has to exist before write, where the warning is issued.
  LogCapture log;
  set.write(dir.file("c.json"));
  EXPECT_EQ(log.warnings(), std::vector<std::string>{"Not saving plane with less than 3 points"});
  // The skipped plane was the only content, so the file is the same as for an empty set.
  EXPECT_EQ(readFile(dir.file("c.json")), "null");
}

TEST(ConstraintsFileTests, PlaneEntryWithoutPointsViolatesNothing) {
  TempDir dir;
  // Neither an object without points nor a bare number stops the read. Each still yields a plane,
  // so the number of planes matches the number of entries.
  writeFile(dir.file("c.json"), R"({"planes": [{}, 5]})");
  Constraints set;
  set.read(dir.file("c.json"));
  ASSERT_EQ(set.getPlaneConstraints().size(), 2u);
  for (const PlaneConstraint& plane : set.getPlaneConstraints()) {
    EXPECT_TRUE(plane.points().empty());
    EXPECT_EQ(plane.getPlaneNormal(), Eigen::Vector3d::Zero());
    EXPECT_EQ(plane.getPlanePoint(), Eigen::Vector3d::Zero());
  }
  Constraints::PointType p;
  // With a zero normal the signed distance is 0 for any point, and 0 counts as allowed, so even
  // (-3, -3, -3) violates nothing.
  p.Fill(-3.0);
  EXPECT_FALSE(set.isAnyViolated(p));
}

TEST(ConstraintsFileTests, InvalidFieldIsLoggedAndDropped) {
  TempDir dir;
  writeFile(dir.file("c.json"), R"({"free_form_constraints": {"field": {"points": []}}})");
  Constraints set;
  // A surface is set beforehand so that the null pointer at the end proves it was removed and not
  // merely never created.
  set.getFreeformConstraint().setInoutPolyData(zorvane::test::makeFlatSquare(2));
  LogCapture log;
  set.read(dir.file("c.json"));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Invalid json field for polydata"});
  EXPECT_EQ(set.getFreeformConstraint().getInoutPolyData(), nullptr);
}

TEST(ConstraintsFileTests, PaintWithoutSurfacePaintIsNotWrittenAsAnUnreadableFile) {
  // A painted definition without a float paint gives no field and no boundaries; a
  // free-form entry without either could not be read back ("query_point" missing).
  Constraints set;
  set.getFreeformConstraint().setDefinition(zorvane::test::makeFlatSquare(2));
  set.getFreeformConstraint().setPainted(true);
  TempDir dir;
  set.write(dir.file("c.json"));
  // The painted flag alone does not produce an entry; without usable paint the set is written as
  // empty.
  EXPECT_EQ(readFile(dir.file("c.json")), "null");
  Constraints back;
  EXPECT_NO_THROW(back.read(dir.file("c.json")));
}

TEST(ConstraintsFileTests, DamagedPaintIsNotCarried) {
  // More points than paint values: nothing can be carried, everything stays allowed.
  TempDir dir;
  writeFile(dir.file("c.json"),
            R"({"free_form_constraints": {"field": {"points": [[0, 0, 0], [1, 0, 0]], "scalars": [0]}}})");
  Constraints set;
  set.read(dir.file("c.json"));
  auto target = zorvane::test::makeFlatSquare(2);
  LogCapture log;
  // The mismatch of two points and one scalar surfaces here as a single logged error, while the
  // read above goes through.
  set.getFreeformConstraint().applyToPolyData(target);
  EXPECT_EQ(log.errors().size(), 1u);
  auto paint = vtkFloatArray::SafeDownCast(target->GetPointData()->GetArray("ffc_paint"));
  ASSERT_NE(paint, nullptr);
  // Index 0 of the range is the smallest value, so a minimum of 1 means no point of the target is
  // forbidden.
  EXPECT_EQ(paint->GetRange()[0], 1.0);
}

TEST(ConstraintsFileTests, ReadAndWriteErrors) {
  TempDir dir;
  const std::string missing = dir.file("missing.json");
  Constraints set;
  // One plane is put in first to show that a failed read leaves the existing planes untouched.
  set.getPlaneConstraints().emplace_back();
  EXPECT_EQ(runtimeError([&] { set.read(missing); }), "Unable to open " + missing + " for reading");
  EXPECT_EQ(set.getPlaneConstraints().size(), 1u);

  // A named pipe blocked the read for ever and /dev/zero read until the memory ran out.
  const auto files = zorvane::test::unreadableFiles(dir, ".json", Constraints::maxFileBytes);
  // The watchdog must be running before the first read, and it is given the first path in the
  // list, so that entry has to be the named pipe. If it fired, a read was stuck waiting on the
  // pipe.
  zorvane::test::PipeWatchdog watchdog({files[0].path});
  for (const auto& file : files) {
    EXPECT_EQ(runtimeError([&] { set.read(file.path); }),
              "Unable to read constraint file " + file.path + " (" + file.reason + ")")
        << file.label;
  }
  EXPECT_FALSE(watchdog.fired());
  EXPECT_EQ(set.getPlaneConstraints().size(), 1u);

  // The first character of error selects the expected wording: a colon stands for the program's
  // own check, a space for an error passed on from the JSON library.
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // the message after the file name
  };
  const Case cases[] = {
      {"plane with two points", R"({"planes": [{"points": [[0, 0, 0], [1, 0, 0]]}]})",
       ": Planes should have three points"},
      {"points holding a string", R"({"planes": [{"points": "abc"}]})", " : [json.exception.type_error"},
      {"point with two numbers", R"({"planes": [{"points": [[0, 0], [1, 0, 0], [0, 1, 0]]}]})",
       " : [json.exception.out_of_range"},
      {"missing query point", R"({"free_form_constraints": {"boundaries": []}})", " : [json.exception.out_of_range"},
      {"invalid JSON text", R"({"planes": [)", " : [json.exception.parse_error"},
  };
  for (const Case& c : cases) {
    const std::string file = dir.file("bad.json");
    writeFile(file, c.text);
    // For ": Planes should have three points" the message starts with "File: ", the path and that
    // text. For " : [json.exception.parse_error" it starts with the parse wording, the path and
    // the library's text.
    const std::string prefix =
        c.error[0] == ':' ? "File: " + file : "Unabled to parse constraint file " + file;
    const std::string message = runtimeError([&] { set.read(file); });
    // Only the start is compared, up to the kind of exception, because the rest of the message is
    // worded by the JSON library.
    EXPECT_EQ(message.substr(0, prefix.size() + c.error.size()), prefix + c.error) << c.name << ": " << message;
  }

  // A folder that does not exist cannot be written to; no file appears.
  const std::string unwritable = dir.file("no/such/folder/c.json");
  // The parent folders are not created by write, so opening the file fails and the path is
  // reported in quotes.
  EXPECT_EQ(runtimeError([&] { set.write(unwritable); }), "Unable to open \"" + unwritable + "\" for writing");
}
