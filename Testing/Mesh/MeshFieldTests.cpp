/*
 * Exercises the named data arrays that a Mesh carries on its points and faces: attaching,
 * fetching, renaming and changing them, the exact error texts, gradients and clipping. Most tests
 * build a new sphere, attach arrays from makeArray and then look at the result both through Mesh
 * and through the VTK data behind it, because a field is the caller's own array and not a copy.
 * The values of makeArray encode tuple and component, so a wrong index shows up as a wrong number.
 * The gradient and clip tests use flat squares instead, where the expected result can be worked
 * out by hand.
 */
#include <gtest/gtest.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "Mesh/Mesh.h"
#include "Support/ExceptionText.h"
#include "Support/ShapeMakers.h"

namespace {

using zorvane::Mesh;
using zorvane::test::invalidArgument;

// Fills tuple i, component c with start + 10 * i + c, so values are distinct for up to ten
// components: with three components, tuple 2 holds 20, 21, 22. The array is left without a name,
// since setField is expected to give it one.
vtkSmartPointer<vtkDoubleArray> makeArray(vtkIdType tuples, int components = 1, double start = 0.0) {
  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetNumberOfComponents(components);
  array->SetNumberOfTuples(tuples);
  for (vtkIdType i = 0; i < tuples; i++) {
    for (int c = 0; c < components; c++) {
      array->SetComponent(i, c, start + i * 10 + c);
    }
  }
  return array;
}

// Each call builds a separate Mesh. The Errors test relies on this: one sphere gets a field while
// the other has to stay without any.
Mesh sphere() { return Mesh(zorvane::test::makeIcosphere(10.0, 2)); }

TEST(MeshFields, SetAndGetShareTheArray) {
  Mesh mesh = sphere();
  auto array = makeArray(mesh.numPoints());
  mesh.setField("f", array, Mesh::Point);

  auto fetched = mesh.getField("f", Mesh::Point);
  // Pointers are compared because equal values would also be found in a copy.
  EXPECT_EQ(array.GetPointer(), fetched.GetPointer());
  // The caller never named the array, so the name can only come from setField.
  EXPECT_STREQ("f", array->GetName());

  // Changes through the mesh show in the caller's array: it is the same object.
  mesh.setFieldValue("f", 3, 42.0);
  EXPECT_EQ(42.0, array->GetComponent(3, 0));

  // Same name again replaces the field.
  auto other = makeArray(mesh.numPoints(), 1, 1000.0);
  mesh.setField("f", other, Mesh::Point);
  // A single name shows that the first array went away rather than staying beside the second.
  EXPECT_EQ(1u, mesh.getFieldNames().size());
  EXPECT_EQ(1000.0, mesh.getFieldValue("f", 0));
}

TEST(MeshFields, RenamingAnAttachedArrayReplacesTheNamedField) {
  for (auto type : {Mesh::Point, Mesh::Face}) {
    Mesh mesh = sphere();
    const int n = type == Mesh::Point ? mesh.numPoints() : mesh.numFaces();
    mesh.setField("a", makeArray(n, 1, 0.0), type);
    mesh.setField("b", makeArray(n, 1, 500.0), type);

    // "a" itself becomes "b"; the old "b" goes.
    auto a = mesh.getField("a", type);
    // The array is still attached as "a" when it is handed back under another name. Renaming it in
    // place without dropping the old "b" would leave two arrays with one name.
    mesh.setField("b", a, type);
    // The casts give both branches the common base type that the conditional operator needs. The
    // arrays are counted in VTK's data because getFieldNames leaves face fields out.
    auto data = type == Mesh::Point ? static_cast<vtkFieldData*>(mesh.polyData()->GetPointData())
                                    : static_cast<vtkFieldData*>(mesh.polyData()->GetCellData());
    ASSERT_EQ(1, data->GetNumberOfArrays()) << type;
    EXPECT_EQ(a.GetPointer(), mesh.getField("b", type).GetPointer());
    EXPECT_STREQ("b", data->GetArrayName(0));
  }
}

TEST(MeshFields, PointCountWarningStillAddsTheField) {
  Mesh mesh = sphere();
  const int n = mesh.numPoints();
  // Capturing has to start before the call that warns. Reading the captured text also ends the
  // capture, so the face case below starts a new one.
  testing::internal::CaptureStderr();
  mesh.setField("short", makeArray(n - 1), Mesh::Point);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("WARNING: Added a mesh field with a different number of elements than points (" + std::to_string(n - 1) +
                " vs " + std::to_string(n) + ")\n",
            err);
  EXPECT_EQ(n - 1, mesh.getField("short", Mesh::Point)->GetNumberOfTuples());

  testing::internal::CaptureStderr();
  // Two tuples too many here, one too few above: both directions warn and both still attach the
  // array. The face warning carries no counts.
  mesh.setField("faces", makeArray(mesh.numFaces() + 2), Mesh::Face);
  EXPECT_EQ("WARNING: Added a mesh field with a different number of elements than points\n",
            testing::internal::GetCapturedStderr());
  EXPECT_NE(nullptr, mesh.getFieldForFaces("faces"));
}

TEST(MeshFields, FaceFieldsLiveInCellData) {
  Mesh mesh = sphere();
  auto array = makeArray(mesh.numFaces(), 3);
  mesh.setField("vff", array, Mesh::Face);
  EXPECT_EQ(array.GetPointer(), mesh.getField("vff", Mesh::Face).GetPointer());
  EXPECT_EQ(array.GetPointer(), mesh.polyData()->GetCellData()->GetArray("vff"));
  // Face fields are not point fields and are not listed.
  EXPECT_TRUE(mesh.getFieldNames().empty());
}

TEST(MeshFields, ValuesOfMultiComponentFields) {
  Mesh mesh = sphere();
  mesh.setField("v", makeArray(mesh.numPoints(), 3), Mesh::Point);
  // The single-value getter reads component 0, so tuple 2 gives 2 * 10 + 0 = 20.
  EXPECT_EQ(20.0, mesh.getFieldValue("v", 2));
  Eigen::VectorXd all = mesh.getMultiFieldValue("v", 2);
  // Stops the test on a wrong size, since the conversion to a fixed Vector3d below needs exactly
  // three entries.
  ASSERT_EQ(3, all.size());
  EXPECT_EQ(Eigen::Vector3d(20, 21, 22), Eigen::Vector3d(all));

  // Only component 0 changes; the others are left as they were.
  mesh.setFieldValue("v", 2, -1.0);
  EXPECT_EQ(Eigen::Vector3d(-1, 21, 22), Eigen::Vector3d(mesh.getMultiFieldValue("v", 2)));
}

TEST(MeshFields, Errors) {
  Mesh bare = sphere();
  Mesh mesh = sphere();
  mesh.setField("f", makeArray(mesh.numPoints()), Mesh::Point);
  const int n = mesh.numPoints();
  // A value that is neither Point nor Face, to reach the branch for unknown types.
  const auto badType = static_cast<Mesh::FieldType>(2);

  // The calls capture the meshes by reference and run only in the loop below, so both meshes must
  // outlive the table and keep their state until then.
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"set bad type", [&] { mesh.setField("x", makeArray(n), badType); }, "Incorrect Mesh::FieldType."},
      {"get bad type", [&] { mesh.getField("f", badType); }, "Incorrect Mesh::FieldType."},
      {"null point array", [&] { mesh.setField("x", nullptr, Mesh::Point); }, "Invalid array."},
      {"null face array", [&] { mesh.setField("x", nullptr, Mesh::Face); }, "Invalid array."},
      {"unnamed point", [&] { mesh.setField("", makeArray(n), Mesh::Point); }, "Provide name for the new field"},
      {"unnamed face", [&] { mesh.setFieldForFaces("", makeArray(n)); }, "Provide name for the new field"},
      {"no point fields", [&] { bare.getField("f", Mesh::Point); }, "Mesh has no fields."},
      {"missing point field", [&] { mesh.getField("g", Mesh::Point); }, "Mesh does not contain a point field called g"},
      {"no face fields", [&] { mesh.getField("f", Mesh::Face); }, "Mesh has no face fields."},
      {"value unnamed", [&] { mesh.getFieldValue("", 0); }, "Provide name for field"},
      {"value no fields", [&] { bare.getFieldValue("f", 0); }, "Mesh has no fields from which to retrieve a value."},
      {"value missing", [&] { mesh.getFieldValue("g", 0); }, "Field does not exist."},
      {"value at n", [&] { mesh.getFieldValue("f", n); }, "Requested index in field is out of range"},
      {"value at -1", [&] { mesh.getFieldValue("f", -1); }, "Requested index in field is out of range"},
      {"multi at n", [&] { mesh.getMultiFieldValue("f", n); }, "Requested index in field is out of range"},
      {"set unnamed", [&] { mesh.setFieldValue("", 0, 1.0); }, "Provide name for the field"},
      {"set no fields", [&] { bare.setFieldValue("f", 0, 1.0); }, "Mesh has no fields for which to set a value."},
      {"set missing", [&] { mesh.setFieldValue("g", 0, 1.0); }, "Field does not exist."},
      {"set at n", [&] { mesh.setFieldValue("f", n, 1.0); }, "Intended index in field is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(invalidArgument(c.call), c.text);
  }

  // Added only after the loop, because the "no face fields" case needs a mesh without any face
  // array. With one present, a wrong name gets the other message.
  mesh.setField("cells", makeArray(mesh.numFaces()), Mesh::Face);
  EXPECT_EQ(invalidArgument([&] { mesh.getField("nope", Mesh::Face); }),
            "Mesh does not contain a cell field called nope");
}

TEST(MeshFields, GradientOnlyForDoubleFields) {
  // f = x on a flat grid: the gradient is (1, 0, 0) everywhere.
  Mesh mesh(zorvane::test::makeFlatSquare(8, 8.0));
  // Both arrays hold the x coordinate and differ in value type, so only the type can explain why
  // one gradient is kept and the other is not.
  auto f = vtkSmartPointer<vtkDoubleArray>::New();
  auto k = vtkSmartPointer<vtkIntArray>::New();
  f->SetNumberOfTuples(mesh.numPoints());
  k->SetNumberOfTuples(mesh.numPoints());
  for (int i = 0; i < mesh.numPoints(); i++) {
    f->SetValue(i, mesh.getPoint(i)[0]);
    k->SetValue(i, static_cast<int>(mesh.getPoint(i)[0]));
  }
  mesh.setField("f", f, Mesh::Point);
  mesh.setField("k", k, Mesh::Point);

  mesh.computeFieldGradient("f");
  auto gradient = mesh.getField("gradient_f", Mesh::Point);
  ASSERT_EQ(3, gradient->GetNumberOfComponents());
  for (int i = 0; i < mesh.numPoints(); i++) {
    EXPECT_NEAR(1.0, gradient->GetComponent(i, 0), 1e-9);
    EXPECT_NEAR(0.0, gradient->GetComponent(i, 1), 1e-9);
  }

  // The gradient of an integer field comes out as integers and is not kept; a missing
  // field gives nothing either.
  mesh.computeFieldGradient("k");
  mesh.computeFieldGradient("missing");
  // The exact list also proves that neither gradient_k nor gradient_missing was added.
  EXPECT_EQ((std::vector<std::string>{"f", "k", "gradient_f"}), mesh.getFieldNames());
}

TEST(MeshFields, ClipByFieldKeepsWholeTrianglesAndAllVertices) {
  Mesh mesh(zorvane::test::makeFlatSquare(4, 4.0));
  auto label = vtkSmartPointer<vtkDoubleArray>::New();
  label->SetNumberOfTuples(mesh.numPoints());
  for (int i = 0; i < mesh.numPoints(); i++) {
    // Points on the line x = 2 get label 1, so the cells between x = 1 and x = 2 have all their
    // corners labelled and are kept whole.
    label->SetValue(i, mesh.getPoint(i)[0] <= 2.0 ? 1.0 : 0.0);
  }
  mesh.setField("label", label, Mesh::Point);
  const int facesBefore = mesh.numFaces();

  auto clipped = mesh.clipByField("label", 1.0);
  // Points no longer used by a triangle stay in the output, so point ids keep their meaning. The
  // loop below depends on that when it looks up ids of the clipped surface in the label array of
  // the input.
  EXPECT_EQ(mesh.numPoints(), clipped->GetNumberOfPoints());
  EXPECT_EQ(0, clipped->GetPointData()->GetNumberOfArrays());
  // Columns x in [0, 2] hold 2 x 4 cells of two triangles each.
  EXPECT_EQ(16, clipped->GetNumberOfCells());
  for (vtkIdType c = 0; c < clipped->GetNumberOfCells(); c++) {
    auto ids = vtkSmartPointer<vtkIdList>::New();
    clipped->GetCellPoints(c, ids);
    ASSERT_EQ(3, ids->GetNumberOfIds());
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(1.0, label->GetValue(ids->GetId(k)));
    }
  }
  // Clipping returns a new surface and must leave the mesh's own faces alone.
  EXPECT_EQ(facesBefore, mesh.numFaces());
}

}  // namespace
