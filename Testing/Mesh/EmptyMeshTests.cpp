// A moved-from Mesh (no poly data) refuses every operation with "Mesh invalid"
// instead of dereferencing a null surface.

#include <gtest/gtest.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkPlane.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <functional>
#include <sstream>
#include <utility>

#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Support/ExceptionText.h"
#include "Support/ImageMakers.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;

namespace {

// One row of the operation table. The test runs `call` twice, on a moved-from mesh that must
// refuse it and on a valid one that must accept it, and prints `name` when either check fails.
// Rows are brace-initialised in member order, so a row that omits the third value gets
// `withoutFields` = false.
struct Operation {
  const char* name;
  // Takes a non-const Mesh so that modifying operations and plain queries fit the same signature.
  // Results are dropped, because only the exception matters to the test.
  std::function<void(Mesh&)> call;
  // the repair toolkit's text bridge converts only meshes without cell fields
  bool withoutFields = false;
};

// The component count is set before the tuple count because VTK sizes the storage as tuples times
// components. With 3 components and n tuples, Fill writes 3n copies of `value`.
vtkSmartPointer<vtkDoubleArray> constantArray(const char* name, vtkIdType tuples, int components, double value) {
  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetName(name);
  array->SetNumberOfComponents(components);
  array->SetNumberOfTuples(tuples);
  array->Fill(value);
  return array;
}

//! A small sphere with the point field "value" and the face field "vff", so that
//! every field operation has something to read.
Mesh sphereWithFields() {
  Mesh mesh(test::makeUVSphere(10.0, 8));
  // Point fields need one tuple per vertex and face fields one per face, hence the different
  // counts here and on the next line.
  mesh.setField("value", constantArray("value", mesh.numPoints(), 1, 1.0), Mesh::Point);
  mesh.setField("vff", constantArray("vff", mesh.numFaces(), 3, 0.5), Mesh::Face);
  return mesh;
}

//! Every operation of a mesh, each with arguments that a valid mesh accepts.
std::vector<Operation> allOperations(const Mesh& valid, const Image& ct, const std::string& file) {
  // A vertex of the valid mesh, so the point queries below get a location that lies on its
  // surface. It is read here, once, and not from the mesh under test, which may have no points to
  // give.
  const Mesh::PointType p = valid.getPoint(0);
  const Eigen::Vector3d q(p[0], p[1], p[2]);
  // Passing through the mesh's own centre makes the plane cut the sphere, so both clip operations
  // have real work to do on the valid mesh.
  auto plane = makePlane(valid.center(), makeVector({0, 0, 1}));
  // A new vtkTransform is the identity, which is enough for a call that only has to be accepted.
  auto transform = vtkSmartPointer<vtkTransform>::New();
  const Mesh::VectorType v = makeVector({1, 2, 3});
  // The lambdas outlive this function, so those that need its locals (`p`, `q`, `plane`,
  // `transform`, `v`) capture by value. Those capturing by reference use only `valid` and `ct`,
  // which belong to the caller and must stay alive as long as the returned vector is in use. Keep
  // to this split when adding a row.
  return {
      {"numPoints", [](Mesh& m) { m.numPoints(); }},
      {"numFaces", [](Mesh& m) { m.numFaces(); }},
      {"points", [](Mesh& m) { m.points(); }},
      {"faces", [](Mesh& m) { m.faces(); }},
      {"getPoint", [](Mesh& m) { m.getPoint(0); }},
      {"getFace", [](Mesh& m) { m.getFace(0); }},
      {"getIGLMesh",
       [](Mesh& m) {
         Eigen::MatrixXd V;
         Eigen::MatrixXi F;
         m.getIGLMesh(V, F);
       }},
      {"center", [](Mesh& m) { m.center(); }},
      {"centerOfMass", [](Mesh& m) { m.centerOfMass(); }},
      {"boundingBox", [](Mesh& m) { m.boundingBox(); }},
      {"getFieldNames", [](Mesh& m) { m.getFieldNames(); }},
      {"computeNormals", [](Mesh& m) { m.computeNormals(); }},
      {"+=", [&](Mesh& m) { m += valid; }},
      {"updateCellLocator", [](Mesh& m) { m.updateCellLocator(); }},
      {"updatePointLocator", [](Mesh& m) { m.updatePointLocator(); }},
      {"smooth", [](Mesh& m) { m.smooth(1); }},
      {"smoothSinc", [](Mesh& m) { m.smoothSinc(3); }},
      {"remesh", [](Mesh& m) { m.remesh(50); }},
      {"remeshPercent", [](Mesh& m) { m.remeshPercent(0.5); }},
      {"invertNormals", [](Mesh& m) { m.invertNormals(); }},
      {"reflect", [](Mesh& m) { m.reflect(X); }},
      {"applyTransform", [=](Mesh& m) { m.applyTransform(transform); }},
      {"rotate", [](Mesh& m) { m.rotate(10.0, Z); }},
      {"translate", [=](Mesh& m) { m.translate(v); }},
      {"scale", [=](Mesh& m) { m.scale(v); }},
      {"fillHoles", [](Mesh& m) { m.fillHoles(); }},
      {"clean", [](Mesh& m) { m.clean(); }},
      {"probeVolume", [&](Mesh& m) { m.probeVolume(ct); }},
      {"clip", [=](Mesh& m) { m.clip(plane); }},
      {"clipClosedSurface", [=](Mesh& m) { m.clipClosedSurface(plane); }},
      {"applySubdivisionFilter", [](Mesh& m) { m.applySubdivisionFilter(Mesh::Loop, 1); }},
      {"fixNonManifold", [](Mesh& m) { m.fixNonManifold(); }},
      {"detectNonManifold", [](Mesh& m) { m.detectNonManifold(); }},
      {"detectTriangular", [](Mesh& m) { m.detectTriangular(); }},
      {"fixElement", [](Mesh& m) { m.fixElement(); }, true},
      {"coverage", [](Mesh& m) { m.coverage(Mesh(test::makeUVSphere(10.0, 8)), true, 0.0, 0.0); }, true},
      {"setField", [](Mesh& m) { m.setField("f", constantArray("f", m.numPoints(), 1, 0.0), Mesh::Point); }},
      {"getField", [](Mesh& m) { m.getField("value", Mesh::Point); }},
      {"setFieldForFaces", [](Mesh& m) { m.setFieldForFaces("g", constantArray("g", m.numFaces(), 1, 0.0)); }},
      {"getFieldForFaces", [](Mesh& m) { m.getFieldForFaces("vff"); }},
      {"getFieldValue", [](Mesh& m) { m.getFieldValue("value", 0); }},
      {"getMultiFieldValue", [](Mesh& m) { m.getMultiFieldValue("value", 0); }},
      {"setFieldValue", [](Mesh& m) { m.setFieldValue("value", 0, 2.0); }},
      {"distance", [&](Mesh& m) { m.distance(valid); }},
      {"closestPoint",
       [=](Mesh& m) {
         // Output arguments that the signature requires; their values are not checked.
         double distance = 0.0;
         vtkIdType face = -1;
         m.closestPoint(p, distance, face);
       }},
      {"closestPointId", [=](Mesh& m) { m.closestPointId(p); }},
      {"getClosestFace", [=](Mesh& m) { m.getClosestFace(p); }},
      {"geodesicDistance(ids)", [](Mesh& m) { m.geodesicDistance(0, 1); }},
      {"geodesicDistance(point)", [=](Mesh& m) { m.geodesicDistance(p); }},
      {"geodesicDistance(curve)", [=](Mesh& m) { m.geodesicDistance(std::vector<Mesh::PointType>{p}); }},
      {"computeLandmarkGeodesics", [=](Mesh& m) { m.computeLandmarkGeodesics({p}); }},
      {"curvature", [](Mesh& m) { m.curvature(); }},
      {"computeFieldGradient", [](Mesh& m) { m.computeFieldGradient("value"); }},
      {"computeFieldGradientAtPoint", [=](Mesh& m) { m.computeFieldGradientAtPoint("value", p); }},
      {"computeBarycentricCoordinates", [=](Mesh& m) { m.computeBarycentricCoordinates(q, 0); }},
      {"interpolateFieldAtPoint", [=](Mesh& m) { m.interpolateFieldAtPoint("value", p); }},
      {"getFFCValue", [=](Mesh& m) { m.getFFCValue(q); }},
      {"getFFCGradient", [=](Mesh& m) { m.getFFCGradient(q); }},
      {"clipByField", [](Mesh& m) { m.clipByField("value", 1.0); }},
      {"compare", [&](Mesh& m) { m.compare(valid); }},
      {"compareField", [&](Mesh& m) { m.compareField(valid, "value"); }},
      {"toImage", [](Mesh& m) { m.toImage(); }},
      {"toDistanceTransform", [](Mesh& m) { m.toDistanceTransform(); }},
      {"createRegistrationTransform", [&](Mesh& m) { m.createRegistrationTransform(valid, Mesh::Rigid, 1); }},
      {"createTransform", [&](Mesh& m) { m.createTransform(valid, Mesh::Rigid, 1); }},
      {"computeThickness", [&](Mesh& m) { m.computeThickness(const_cast<Image&>(ct), nullptr, 5.0, 1.0, ""); }},
      {"write", [=](Mesh& m) { m.write(file); }},
      {"operator<<",
       [](Mesh& m) {
         std::ostringstream out;
         out << m;
       }},
  };
}

}  // namespace

TEST(EmptyMesh, EveryOperationRefusesAMovedFromMesh) {
  const Mesh valid = sphereWithFields();
  const Image ct(test::makeShellCT(8.0, 10.0, 1000.0, 1.0, 12.0));
  // Declared outside the loop because the "write" row uses a path in this directory while the loop
  // runs.
  test::TempDir dir;
  for (const Operation& op : allOperations(valid, ct, dir.file("mesh.vtk"))) {
    // Each operation gets its own source, so nothing an earlier call did can affect the next. The
    // move hands the surface to `taken` and leaves `source` without poly data.
    Mesh source(valid);
    Mesh taken(std::move(source));
    EXPECT_EQ(test::invalidArgument([&] { op.call(source); }), "Mesh invalid") << op.name;

    // the valid mesh accepts the same call
    Mesh copy = op.withoutFields ? Mesh(test::makeUVSphere(10.0, 8)) : valid;
    // An empty text means that no exception was reported. Without this half, a row with bad
    // arguments could pass merely by being refused. The call works on a copy because many rows
    // modify their mesh, while `valid` is also an operand of several others.
    EXPECT_EQ(test::invalidArgument([&] { op.call(copy); }), "") << op.name << " on a valid mesh";
  }

  // a moved-from mesh given as the other operand
  Mesh source(valid), moved(valid);
  // From here `moved` has no poly data while `source` is still valid, so a refusal below has to
  // come from a check of the argument and not of the receiver.
  Mesh taken(std::move(moved));
  for (auto& op : std::vector<std::function<void()>>{
           [&] { source += moved; }, [&] { source.distance(moved); },
           [&] { source.coverage(moved, true, 0.0, 0.0); },
           [&] { source.createRegistrationTransform(moved, Mesh::Rigid, 1); }}) {
    EXPECT_EQ(test::invalidArgument(op), "Mesh invalid");
  }
  // the comparisons keep their own texts for a mesh without poly data
  EXPECT_EQ(test::invalidArgument([&] { source.compareAllPoints(moved); }), "invalid meshes");
  // The empty mesh is the receiver here and the argument in the line above. The texts are matched
  // exactly, and they differ in their first letter.
  EXPECT_EQ(test::invalidArgument([&] { moved.compareAllFields(source); }), "Invalid meshes");

  // assignment makes a moved-from mesh valid again
  moved = valid;
  // numPoints() refuses a moved-from mesh, as the first row of the table checks, so getting the
  // right count also shows that the surface is back.
  EXPECT_EQ(moved.numPoints(), valid.numPoints());
}
