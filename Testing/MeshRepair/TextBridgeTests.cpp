/*
 * Checks the round trip between meshes and legacy ASCII VTK text. FEVTKExport turns an FEMesh into
 * text, a file or vtkPolyData; fromText, fromPoly and FEVTKimport turn those back into an FEMesh,
 * with null for input that is refused. Export tests compare text literally, so digits, column
 * widths and blank lines count as part of the format. Load tests assemble small texts from a
 * common header, a point block and a cell block. Meshes put together by hand with elements go
 * through built before they are exported.
 */
#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>

#include <cmath>
#include <sstream>
#include <string>

#include "BridgeHelpers.h"
#include "Mesh/Repair/FEAutoMesher.h"
#include "RepairMeshes.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

using namespace repairtest;

namespace {

const char* header = "# vtk DataFile Version 3.0\nvtk output\nASCII\nDATASET POLYDATA\n";

// text of one triangle over three points, with optional tail
std::string triangleText(const std::string& tail = "") {
  // The 4 after the cell count is the length of the list that follows: the corner count 3 plus
  // three indices. The cell line ends in a newline, and the tail starts right after it.
  return std::string(header) + "POINTS 3 float\n0 0 0 1 0 0 0 1 0\nPOLYGONS 1 4\n3 0 1 2\n" + tail;
}

FEMesh built(FEMesh m) {
  FEAutoMesher mesher;
  mesher.BuildMesh(&m);
  return m;
}

// the lines after the first "LOOKUP_TABLE default" line
std::string afterLookup(const std::string& text) {
  // The key includes the line break, so the result starts at the first value line. Anything after
  // that table stays in the result, and a text without a table gives an empty string.
  const std::string key = "LOOKUP_TABLE default\n";
  size_t p = text.find(key);
  return p == std::string::npos ? std::string() : text.substr(p + key.size());
}

}  // namespace

TEST(TextBridge, ExportWritesPointsAndPolygons) {
  FEMesh m = built(makeTriMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {12.3456789, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}));
  FEVTKExport ex;
  // Coordinates are written with six significant digits, so 12.3456789 becomes 12.3457. The list
  // size is 8 because each of the two triangles takes a count and three indices.
  EXPECT_EQ(ex.ExportToString(m),
            std::string(header) +
                "POINTS 4 float\n0 0 0\n1 0 0\n1 1 0\n12.3457 1 0\nPOLYGONS 2 8\n3 0 1 2\n3 0 2 3\n");
}

TEST(TextBridge, ExportCountsTrianglesAndQuadsInTheListSize) {
  FEMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}}, Quad4, {{1, 4, 5, 2}});
  // Makes room for two more elements. The expected text still begins its cells with the quad 1 4 5
  // 2, so the call has to leave element 0 and the nodes as they are.
  m.Create(0, 3, 0, 0);
  for (int i : {1, 2}) {
    FEElement& e = m.ElementRef(i);
    e.SetType(Tri3);
    const int n[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int j = 0; j < 3; ++j) e.nodes[j] = n[i - 1][j];
  }
  // BuildMesh runs once the new elements have their type and nodes, so that it sees all three. The
  // list size is then (4 + 1) + 2 * (3 + 1) = 13.
  m = built(m);
  const std::string text = FEVTKExport().ExportToString(m);
  EXPECT_NE(text.find("POLYGONS 3 13\n4 1 4 5 2\n3 0 1 2\n3 0 2 3\n"), std::string::npos) << text;
}

TEST(TextBridge, ExportWithoutFacesOrNodes) {
  FEMesh empty;
  EXPECT_EQ(FEVTKExport().ExportToString(empty), std::string(header) + "POINTS 0 float\n");
  EXPECT_EQ(fromText(FEVTKExport().ExportToString(empty)), nullptr);

  FEMesh nodesOnly;
  nodesOnly.Create(2, 0, 0, 0);
  const std::string text = FEVTKExport().ExportToString(nodesOnly);
  EXPECT_EQ(text.find("POLYGONS"), std::string::npos);
  EXPECT_EQ(fromText(text), nullptr);
}

TEST(TextBridge, ScalarBlockLayout) {
  FEMesh two;
  two.Create(2, 0, 0, 0);
  two.Node(0).value = 1.0;
  FEVTKExport ex;
  ex.writeScalarData = true;
  const std::string text = ex.ExportToString(two);
  EXPECT_NE(text.find("\n\nPOINT_DATA 2\nSCALARS ScalarData float\nLOOKUP_TABLE default\n"), std::string::npos);
  // Each value is right-aligned in 15 columns and followed by a space, so a value line has 17
  // characters with its line break; the thickness test relies on this when it compares 4 * 17 = 68
  // characters.
  EXPECT_EQ(afterLookup(text), "              1 \n              0 \n\n");

  // an empty line after every ninth value and after the last one
  // ('v' value line, 'e' empty line)
  const std::pair<int, std::string> cases[] = {
      {9, std::string(9, 'v') + "e"}, {10, std::string(9, 'v') + "eve"}, {18, std::string(9, 'v') + "e" + std::string(9, 'v') + "e"}};
  // A multiple of nine gets one empty line at its end, not two: 9 values give nine v and one e,
  // while 10 give nine v, e, v, e. getline reports no extra line after the final line break, so
  // each e stands for an empty line really written.
  for (const auto& c : cases) {
    FEMesh m;
    m.Create(c.first, 0, 0, 0);
    std::istringstream in(afterLookup(ex.ExportToString(m)));
    std::string line, layout;
    while (std::getline(in, line)) layout += (line.empty() ? 'e' : 'v');
    EXPECT_EQ(layout, c.second) << c.first;
  }
}

TEST(TextBridge, ShellThicknessBlockComesFirstAndTakesTheLastElement) {
  FEMesh m = built(makeTriMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}));
  // All corners of an element get the same value, so the number written for a shared node tells
  // which element set it: 1 for element 0, 2 for element 1.
  for (int j = 0; j < 3; ++j) {
    m.ElementRef(0).thickness[j] = 1.0;
    m.ElementRef(1).thickness[j] = 2.0;
  }
  m.Node(3).value = 5.0;
  FEVTKExport ex;
  ex.writeShellThickness = true;
  ex.writeScalarData = true;
  const std::string text = ex.ExportToString(m);
  const size_t st = text.find("SCALARS ShellThickness float");
  const size_t sd = text.find("SCALARS ScalarData float");
  ASSERT_NE(st, std::string::npos);
  ASSERT_NE(sd, std::string::npos);
  EXPECT_LT(st, sd);
  // node 1 only in element 0; nodes 0 and 2 last set by element 1; node 3 by element 1
  EXPECT_EQ(afterLookup(text.substr(st)).substr(0, 68),
            "              2 \n              1 \n              2 \n              2 \n");
}

TEST(TextBridge, ExportedTextLoadsBack) {
  FEMesh m = built(makeTriMesh({{0.123456789, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-7654.321987, 1, 3.3333333}},
                               {{0, 1, 2}, {0, 2, 3}}));
  auto back = fromText(FEVTKExport().ExportToString(m));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Nodes(), 4);
  ASSERT_EQ(back->Elements(), 2);
  // The expected values are the inputs rounded to six significant digits, for example -7654.321987
  // to -7654.32. EXPECT_DOUBLE_EQ allows only four units in the last place, so the loaded numbers
  // have to be held in double precision.
  EXPECT_DOUBLE_EQ(back->Node(0).position.x, 0.123457);
  EXPECT_DOUBLE_EQ(back->Node(3).position.x, -7654.32);
  EXPECT_DOUBLE_EQ(back->Node(3).position.z, 3.33333);
  EXPECT_EQ(elementNodes(back->ElementRef(1)), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(back->ElementRef(1).kind, Tri3);
  // the load ends with a rebuild: faces and normals are there
  EXPECT_EQ(back->Faces(), 2);
  EXPECT_NEAR(back->Face(0).normal.z, 1.0, 1e-12);
}

TEST(TextBridge, LoadFailures) {
  const std::string longLine(256, 'x');
  const std::string maxLine(255, 'x');
  struct Case {
    const char* what;
    std::string text;
  };
  const std::string pts3 = "POINTS 3 float\n0 0 0 1 0 0 0 1 0\n";
  // Each text has to be refused as a whole, with null rather than a partial mesh. The padded lines
  // pass the limit of 255 characters through trailing blanks alone: 17 + 250 = 267 for the points
  // and 7 + 250 = 257 for the cell. The unterminated cell lacks just its line break, and the
  // thickness block that ends with the text lacks the closing empty line that a loadable one has.
  const Case cases[] = {
      {"no ASCII line", "# vtk DataFile Version 3.0\nvtk output\nDATASET POLYDATA\n" + pts3 + "POLYGONS 1 4\n3 0 1 2\n"},
      {"no POINTS line", std::string(header)},
      {"zero points", std::string(header) + "POINTS 0 float\nPOLYGONS 1 4\n3 0 1 2\n"},
      {"ten numbers on the first point line",
       std::string(header) + "POINTS 4 float\n0 0 0 1 0 0 0 1 0 1\n1 1 0\nPOLYGONS 1 4\n3 0 1 2\n"},
      {"cell of five", std::string(header) + pts3 + "POLYGONS 1 6\n5 0 1 2 0 1\n"},
      {"cell of two", std::string(header) + pts3 + "POLYGONS 1 3\n2 0 1\n"},
      {"zero cells", std::string(header) + pts3 + "POLYGONS 0 4\n"},
      {"zero list size", std::string(header) + pts3 + "POLYGONS 1 0\n3 0 1 2\n"},
      {"no cell block", std::string(header) + pts3},
      {"long header line", "# " + longLine + "\nvtk output\nASCII\nDATASET POLYDATA\n" + pts3 + "POLYGONS 1 4\n3 0 1 2\n"},
      {"long point line", std::string(header) + "POINTS 3 float\n0 0 0 1 0 0 0 1 0" + std::string(250, ' ') +
                              "\nPOLYGONS 1 4\n3 0 1 2\n"},
      {"long cell line", std::string(header) + pts3 + "POLYGONS 1 4\n3 0 1 2" + std::string(250, ' ') + "\n"},
      {"unterminated last cell", std::string(header) + pts3 + "POLYGONS 1 4\n3 0 1 2"},
      {"thickness ends with the text", triangleText("POINT_DATA 3\nSCALARS ShellThickness float\n"
                                                    "LOOKUP_TABLE default\n1\n1\n1\n")},
      // mended parser faults
      {"node index past the end", std::string(header) + pts3 + "POLYGONS 1 4\n3 0 1 3\n"},
      {"negative node index", std::string(header) + pts3 + "POLYGONS 1 4\n3 0 -1 2\n"},
      {"negative cell count", std::string(header) + pts3 + "POLYGONS -1 4\n3 0 1 2\n"},
      {"cell line too short", std::string(header) + pts3 + "POLYGONS 1 4\n3 0 1\n"},
      {"thickness without a number", triangleText("POINT_DATA 3\nSCALARS ShellThickness float\n"
                                                  "LOOKUP_TABLE default\nnone\n1\n1\n\n")},
      {"thickness missing for a used node", triangleText("POINT_DATA 2\nSCALARS ShellThickness float\n"
                                                         "LOOKUP_TABLE default\n1\n1\n\n")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fromText(c.text), nullptr) << c.what;
  }
  // the limit itself: 255 characters fit
  EXPECT_NE(fromText("# " + maxLine.substr(2) + "\nASCII\nDATASET POLYDATA\n" + pts3 + "POLYGONS 1 4\n3 0 1 2\n"),
            nullptr);
}

TEST(TextBridge, LoadSuccesses) {
  // the text may end right after the last cell line
  auto tri = fromText(triangleText());
  // The plain text loads as it stands, so the failing cases made with triangleText fail because of
  // their tails.
  ASSERT_NE(tri, nullptr);
  EXPECT_EQ(tri->Elements(), 1);
  EXPECT_EQ(tri->ElementRef(0).groupId, 0);

  // four-index cells: quadrilaterals in poly data, tetrahedra in an unstructured grid
  const std::string pts4 = "POINTS 4 float\n0 0 0 1 0 0 1 1 0\n0 1 0\n";
  // The fourth point stands on a line of its own because a tenth number on the first point line is
  // refused, while nine, that is three points, are accepted. The list size is 5, a count plus four
  // indices.
  auto quad = fromText(std::string(header) + pts4 + "POLYGONS 1 5\n4 0 1 2 3\n");
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(quad->ElementRef(0).kind, Quad4);
  // The cell line is the same as for the quad, so the element kind has to come from the kind of
  // data set and not from the number of indices.
  auto tet = fromText("# vtk DataFile Version 3.0\nvtk output\nASCII\nDATASET UNSTRUCTURED_GRID\n"
                      "POINTS 4 float\n0 0 0 1 0 0 0 1 0\n0 0 1\nCELLS 1 5\n4 0 1 2 3\n");
  ASSERT_NE(tet, nullptr);
  EXPECT_EQ(tet->ElementRef(0).kind, Tet4);

  // one point per line, blank lines between the blocks
  auto perLine = fromText(std::string(header) + "POINTS 3 float\n0 0 0\n2 0 0\n0 2 0\n\nPOLYGONS 1 4\n3 2 1 0\n");
  ASSERT_NE(perLine, nullptr);
  EXPECT_DOUBLE_EQ(perLine->Node(1).position.x, 2.0);
  EXPECT_EQ(elementNodes(perLine->ElementRef(0)), (std::vector<int>{2, 1, 0}));
}

TEST(TextBridge, LoadsThicknessPerNodeAndCellValuesAsGroups) {
  // Values are read in sequence however they are spread over lines: 0.5 and 1.5 share one, 2.5 has
  // its own. The triangle's corners are nodes 0, 1 and 2, so each corner gets the value of the
  // same index.
  auto m = fromText(triangleText("POINT_DATA 3\nSCALARS ShellThickness float\nLOOKUP_TABLE default\n"
                                 "0.5 1.5\n2.5\n\n"));
  ASSERT_NE(m, nullptr);
  EXPECT_DOUBLE_EQ(m->ElementRef(0).thickness[0], 0.5);
  EXPECT_DOUBLE_EQ(m->ElementRef(0).thickness[1], 1.5);
  EXPECT_DOUBLE_EQ(m->ElementRef(0).thickness[2], 2.5);

  // lines without a number are skipped; values are truncated toward zero
  const std::string two = std::string(header) +
                          "POINTS 4 float\n0 0 0 1 0 0 1 1 0\n0 1 0\nPOLYGONS 2 8\n3 0 1 2\n3 0 2 3\n";
  // The word is passed over, then 3.9 gives group 3 and -2.7 gives -2; rounding would give 4 and
  // -3.
  auto groups = fromText(two + "CELL_DATA 2\nSCALARS part float\nLOOKUP_TABLE default\nnothing\n3.9 -2.7\n");
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(groups->ElementRef(0).groupId, 3);
  EXPECT_EQ(groups->ElementRef(1).groupId, -2);
  // Two cells need two values, so a single one makes the load fail instead of leaving a cell
  // without a group.
  EXPECT_EQ(fromText(two + "CELL_DATA 2\nSCALARS part float\nLOOKUP_TABLE default\n3\n"), nullptr);

  // Only cell scalars become group ids: cell normals alone, or point scalars after an
  // empty cell block, load with every group id 0.
  const std::string normalsOnly = "CELL_DATA 2\nNORMALS Normals float\n0 0 1 0 0 1\n";
  // The point values start with 7 and 8, so taking them for cell data would show up as groups 7
  // and 8 instead of 0.
  for (const std::string& tail :
       {normalsOnly, normalsOnly + "POINT_DATA 4\nSCALARS s float\nLOOKUP_TABLE default\n7 8 9 6\n",
        std::string("CELL_DATA 2\nPOINT_DATA 4\nSCALARS s float\nLOOKUP_TABLE default\n7 8 9 6\n")}) {
    auto m = fromText(two + tail);
    ASSERT_NE(m, nullptr) << tail;
    EXPECT_EQ(m->ElementRef(0).groupId, 0) << tail;
    EXPECT_EQ(m->ElementRef(1).groupId, 0) << tail;
  }
  // cell normals before the cell scalars
  auto both = fromText(two + normalsOnly + "SCALARS part int\nLOOKUP_TABLE default\n4 5\n");
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->ElementRef(1).groupId, 5);
}

TEST(TextBridge, PolyDataWithCellNormalsLoads) {
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(zorvane::test::makeUVSphere(2.0, 12));
  normals->ComputeCellNormalsOn();
  normals->Update();
  vtkPolyData* sphere = normals->GetOutput();
  ASSERT_NE(sphere->GetCellData()->GetNormals(), nullptr);
  auto m = fromPoly(sphere);
  ASSERT_NE(m, nullptr);
  // The counts are compared with the filter's output, not with the sphere put in, because
  // vtkPolyDataNormals may split points at sharp edges.
  EXPECT_EQ(m->Nodes(), sphere->GetNumberOfPoints());
  EXPECT_EQ(m->Elements(), sphere->GetNumberOfCells());
}

TEST(TextBridge, PolyDataRoundTripKeepsSixDigits) {
  auto sphere = zorvane::test::makeUVSphere(12.3456789, 16);
  ASSERT_NE(sphere->GetPointData()->GetNormals(), nullptr);  // normals without scalars load
  auto m = fromPoly(sphere);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Nodes(), sphere->GetNumberOfPoints());
  EXPECT_EQ(m->Elements(), sphere->GetNumberOfCells());

  auto back = FEVTKExport().ExportToVTK(*m);
  ASSERT_EQ(back->GetNumberOfPoints(), sphere->GetNumberOfPoints());
  ASSERT_EQ(back->GetNumberOfPolys(), sphere->GetNumberOfPolys());
  EXPECT_EQ(back->GetPointData()->GetNumberOfArrays(), 0);
  for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); ++i) {
    double a[3], b[3];
    sphere->GetPoint(i, a);
    back->GetPoint(i, b);
    // Six significant digits leave an error of at most half a unit in the sixth digit: 12.3456789
    // is written as 12.3457, off by about 1.1e-5, and the tolerance there is 5e-6 * 12.35, about
    // 6.2e-5. Below 1 the tolerance stays at 5e-6.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 5e-6 * std::max(1.0, std::fabs(a[k]))) << i;
  }
  auto ids = vtkSmartPointer<vtkIdList>::New();
  back->GetCellPoints(5, ids);
  auto ids0 = vtkSmartPointer<vtkIdList>::New();
  sphere->GetCellPoints(5, ids0);
  // Asserted before the loop, which reads three ids from each list. Comparing them in order also
  // checks the winding.
  ASSERT_EQ(ids->GetNumberOfIds(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ids->GetId(k), ids0->GetId(k));
}

TEST(TextBridge, ExportToVTKCarriesScalarData) {
  FEMesh m = built(makeTriMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  m.Node(1).value = 1.0;
  FEVTKExport ex;
  ex.writeScalarData = true;
  auto poly = ex.ExportToVTK(m);
  ASSERT_EQ(poly->GetPointData()->GetNumberOfArrays(), 1);
  auto* arr = poly->GetPointData()->GetArray("ScalarData");
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(arr->GetTuple1(0), 0.0);
  EXPECT_EQ(arr->GetTuple1(1), 1.0);
}

TEST(TextBridge, FileExportAndOpenFailure) {
  zorvane::test::TempDir dir;
  FEMesh m = built(makeTriMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  const std::string path = dir.file("tri.vtk");
  EXPECT_TRUE(FEVTKExport().Export(m, path.c_str()));
  EXPECT_EQ(zorvane::test::readFile(path), FEVTKExport().ExportToString(m));
  FEVTKimport importer;
  std::unique_ptr<FEMesh> back(importer.Load(path.c_str()));
  EXPECT_NE(back, nullptr);

  // The directory is not there, so the file cannot be opened; Export has to report this by
  // returning false.
  EXPECT_FALSE(FEVTKExport().Export(m, dir.file("missing/tri.vtk").c_str()));

  const std::string missing = dir.file("none.vtk");
  // Capturing starts before the load because the message is written to stderr during the call. The
  // importer is the one that has just loaded a file, so that earlier success must not affect this
  // result.
  testing::internal::CaptureStderr();
  std::unique_ptr<FEMesh> none(importer.Load(missing.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "FEVTKimport: failed to open file: " + missing + "\n");
  EXPECT_EQ(none, nullptr);
}
