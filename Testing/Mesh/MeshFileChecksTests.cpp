// Pre-flight checks of surface files: everything the writers produce passes, and the
// malformed headers and bodies the third-party readers cannot survive are refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vtkBitArray.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkIntArray.h>
#include <vtkLongArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkShortArray.h>
#include <vtkStringArray.h>
#include <vtkUnsignedCharArray.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Mesh/Mesh.h"
#include "Mesh/MeshFileChecks.h"
#include "Support/ExceptionText.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Support/UnreadableFiles.h"
#include "Support/VtkSurfaceFiles.h"

namespace zorvane {
namespace {

using test::invalidArgument;

// Runs over the values as one flat sequence: with three components, i = 4 lands in tuple 1,
// component 1. The values alternate between 0 and 1, which every array type used here can hold,
// the bit array included. The data set keeps its own reference, so the array outlives the local
// pointer.
template <typename Array>
void addArray(vtkDataSetAttributes* data, const char* name, int components, vtkIdType tuples) {
  auto array = vtkSmartPointer<Array>::New();
  array->SetName(name);
  array->SetNumberOfComponents(components);
  array->SetNumberOfTuples(tuples);
  for (vtkIdType i = 0; i < tuples * components; i++) {
    array->SetComponent(i / components, static_cast<int>(i % components), static_cast<double>(i % 2));
  }
  data->AddArray(array);
}

//! A small sphere carrying every kind of cell and arrays of many value types.
vtkSmartPointer<vtkPolyData> richSurface() {
  auto poly = test::makeIcosphere(1.0, 1);
  const vtkIdType n = poly->GetNumberOfPoints();
  auto verts = vtkSmartPointer<vtkCellArray>::New();
  verts->InsertNextCell({0});
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  lines->InsertNextCell({0, 1, 2});
  auto strips = vtkSmartPointer<vtkCellArray>::New();
  // One strip of four points stands for two triangles but counts as a single cell.
  strips->InsertNextCell({3, 4, 5, 6});
  poly->SetVerts(verts);
  poly->SetLines(lines);
  poly->SetStrips(strips);
  // Counted only after the vertex, line and strip cells are set, because VTK sums all four kinds.
  // An earlier count would make the cell arrays below too short.
  const vtkIdType cells = poly->GetNumberOfCells();

  vtkPointData* pd = poly->GetPointData();
  addArray<vtkFloatArray>(pd, "f", 1, n);
  addArray<vtkDoubleArray>(pd, "d3", 3, n);
  addArray<vtkIntArray>(pd, "i2", 2, n);
  addArray<vtkLongArray>(pd, "l", 1, n);
  addArray<vtkShortArray>(pd, "s", 1, n);
  addArray<vtkIdTypeArray>(pd, "id", 1, n);
  addArray<vtkUnsignedCharArray>(pd, "rgba", 4, n);
  addArray<vtkBitArray>(pd, "bits", 1, n);
  addArray<vtkDoubleArray>(pd, "t9", 9, n);
  addArray<vtkDoubleArray>(pd, "t6", 6, n);
  // Marking an array as the active tensors, normals or texture coordinates makes the legacy writer
  // put it in a section of its own instead of among the general field arrays, so the checker meets
  // those sections too.
  pd->SetTensors(pd->GetArray("t6"));
  auto names = vtkSmartPointer<vtkStringArray>::New();
  names->SetName("names");
  for (vtkIdType i = 0; i < n; i++) {
    // The strings differ in length, from "p0" to "p10" and beyond, so their size in the file
    // cannot be worked out from the count alone.
    names->InsertNextValue("p" + std::to_string(i));
  }
  pd->AddArray(names);
  addArray<vtkFloatArray>(pd, "normals", 3, n);
  pd->SetNormals(pd->GetArray("normals"));
  addArray<vtkFloatArray>(pd, "tc", 2, n);
  pd->SetTCoords(pd->GetArray("tc"));
  addArray<vtkFloatArray>(poly->GetCellData(), "cf", 1, cells);
  addArray<vtkIntArray>(poly->GetCellData(), "ci", 3, cells);
  return poly;
}

// Guards against a checker that is too strict. Each file is written, checked and then read back,
// so a file that passes the check but loses points or cells is noticed as well.
TEST(MeshFileChecksTests, FilesTheWritersProduceAreAccepted) {
  test::TempDir dir;
  auto poly = richSurface();
  // Two versions, two encodings and metadata on or off give eight files. The version matters
  // because 4.2 stores each cell with its length in front, while 5.1 stores offsets and
  // connectivity apart.
  for (int version : {vtkPolyDataWriter::VTK_LEGACY_READER_VERSION_4_2, vtkPolyDataWriter::VTK_LEGACY_READER_VERSION_5_1}) {
    for (int type : {VTK_ASCII, VTK_BINARY}) {
      for (bool metadata : {false, true}) {
        const std::string name = dir.file("rich" + std::to_string(version) + std::to_string(type) +
                                          std::to_string(metadata) + ".vtk");
        auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
        writer->SetFileVersion(version);
        writer->SetFileType(type);
        writer->SetWriteArrayMetaData(metadata);
        writer->SetInputData(poly);
        writer->SetFileName(name.c_str());
        ASSERT_EQ(writer->Write(), 1);
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(checkLegacyVtkFile(test::readFile(name)));
        const Mesh read(name);
        EXPECT_EQ(read.numPoints(), poly->GetNumberOfPoints());
        // Vertex, line and strip cells count as faces here along with the triangles, so the total
        // must equal that of the whole surface.
        EXPECT_EQ(read.numFaces(), poly->GetNumberOfCells());
      }
    }
  }

  Mesh sphere(test::makeIcosphere(1.0, 2));
  // The upper-case suffix makes sure that the format is still recognised when the letters differ
  // in case. Each file is checked and read right after it is written, so a later one may reuse its
  // name on a file system that ignores case.
  for (const std::string suffix : {".ply", ".stl", ".vtk", ".PLY", ".obj", ".vtp"}) {
    for (bool binary : {false, true}) {
      const std::string name = dir.file(std::string(binary ? "b" : "a") + suffix);
      sphere.write(name, binary);
      SCOPED_TRACE(name);
      EXPECT_NO_THROW(checkMeshFile(name));
      // STL repeats the corners of every triangle, so for that format an equal point count also
      // means that coinciding corners are merged on reading.
      EXPECT_EQ(Mesh(name).numPoints(), sphere.numPoints());
    }
  }
}

// The four lines before the first data section. Version 4.2 selects the older cell layout:
// "POLYGONS 2 8" announces two cells in eight integers, where each triangle takes four, its length
// 3 and three ids.
std::string legacyHeader(const std::string& format) {
  return "# vtk DataFile Version 4.2\nt\n" + format + "\nDATASET POLYDATA\n";
}

// Legacy VTK files store binary numbers with the highest byte first, whatever the machine: 7
// becomes the bytes 0, 0, 0, 7.
std::string bigEndian32(std::vector<int32_t> values) {
  std::string bytes;
  for (int32_t v : values) {
    // Shifting the unsigned form gives the two's complement bytes for negative values too.
    const auto u = static_cast<uint32_t>(v);
    // Appending a list of characters keeps the zero bytes, which a C string would take as its end.
    bytes += {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8), static_cast<char>(u)};
  }
  return bytes;
}

// Three float coordinates per vertex and one id list per face. In the binary form a vertex takes
// 12 bytes and a triangle 13, one for the length and four for each id, and the bodies appended by
// the tests are sized by these numbers.
std::string plyHeader(const std::string& format, int vertices, int faces) {
  return "ply\nformat " + format + " 1.0\nelement vertex " + std::to_string(vertices) +
         "\nproperty float x\nproperty float y\nproperty float z\nelement face " + std::to_string(faces) +
         "\nproperty list uchar int vertex_indices\nend_header\n";
}

// Builds the binary STL layout: 80 header bytes, the triangle count with its lowest byte first,
// then 50 bytes per triangle. Declared and stored counts are separate arguments so that a header
// can promise more than the body holds.
std::string stlBinary(uint32_t declared, int stored) {
  std::string bytes(80, '\0');
  bytes += {static_cast<char>(declared), static_cast<char>(declared >> 8), static_cast<char>(declared >> 16),
            static_cast<char>(declared >> 24)};
  // Bytes of value 1 make every coordinate a tiny but finite float, so nothing but the count can
  // be at fault.
  bytes += std::string(static_cast<size_t>(50 * stored), '\1');
  return bytes;
}

// Each malformed body goes straight to the checker of its format, with no file on disk and no
// reader involved. The whole message is compared, which also pins down which of several possible
// checks refuses the input.
TEST(MeshFileChecksTests, MalformedCountsAndSizesAreRefused) {
  // Twelve numbers for four points, so valid ids are 0 to 3. This section is well formed, which
  // makes the checker get past it to the cells or data that follow.
  const std::string points = "POINTS 4 float\n0 0 0 1 0 0 0 1 0 0 0 1\n";
  // Three vertices, so absolute indices run from 1 to 3 and relative ones from -1 to -3. A
  // relative index counts back from the vertices read so far: after one vertex, -2 is out of range
  // even if more follow.
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  // One row of the table. The checker is a plain function pointer, which works because the
  // checkers for all formats take the bytes and report failure by throwing.
  struct Case {
    const char* what;
    std::string bytes;
    void (*check)(const std::string&);
    std::string message;
  };
  // The limits in the messages follow from the bytes left. A text value needs a digit and a
  // separator, so the 17 bytes after "POLYGONS 4000000000 16", newline included, hold at most 9.
  // In binary, 24 bytes hold two points of 12. Some rows are padded with spaces: without them the
  // truncated cell array would have 13 bytes, room for 7 of its 8 values, and could be refused for
  // its size before the values are walked. Bodies with zero bytes are built with an explicit
  // length, as a literal would end at the first zero.
  const std::vector<Case> cases = {
      {"cell count beyond the data", legacyHeader("ASCII") + points + "POLYGONS 4000000000 16\n3 0 1 2\n3 0 1 3\n",
       checkLegacyVtkFile, "declared 4000000000 cells but the file holds at most 9"},
      {"cell size beyond the declared size", legacyHeader("ASCII") + points + "POLYGONS 2 8\n3 0 1 2\n9 0 1 3 0\n",
       checkLegacyVtkFile, "a cell of 9 points runs past the 8 declared cell ids"},
      {"negative cell size", legacyHeader("ASCII") + points + "POLYGONS 1 4\n-3 0 1 2\n", checkLegacyVtkFile,
       "a cell of -3 points runs past the 4 declared cell ids"},
      {"fewer cells than declared", legacyHeader("ASCII") + points + "POLYGONS 3 8\n3 0 1 2\n3 0 1 3\n",
       checkLegacyVtkFile, "declared 3 cells but the cell ids hold 2"},
      {"truncated ASCII cells", legacyHeader("ASCII") + points + "POLYGONS 2 8\n3 0 1 2\n3 0\n" + std::string(20, ' '),
       checkLegacyVtkFile,
       "the file ends inside a cell array"},
      {"points beyond the file", legacyHeader("ASCII") + "POINTS 400000 float\n0 0 0\n", checkLegacyVtkFile,
       "declared 400000 points but the file holds at most 1"},
      {"binary points beyond the file", legacyHeader("BINARY") + "POINTS 100 float\n" + std::string(24, '\0'),
       checkLegacyVtkFile, "declared 100 points but the file holds at most 2"},
      {"binary cell size beyond the declared size",
       legacyHeader("BINARY") + "POINTS 1 float\n" + std::string(12, '\0') + "\nPOLYGONS 1 2\n" +
           bigEndian32({7, 0}),
       checkLegacyVtkFile, "a cell of 7 points runs past the 2 declared cell ids"},
      {"point data beyond the file",
       legacyHeader("ASCII") + points + "POINT_DATA 4\nSCALARS s float 100000\nLOOKUP_TABLE default\n1 2 3\n",
       checkLegacyVtkFile, "declared 4 data values but the file holds at most 0"},
      {"field arrays beyond the file", legacyHeader("ASCII") + "FIELD FieldData 2000000000\n", checkLegacyVtkFile,
       "declared 2000000000 field arrays but the file holds at most 1"},
      {"offsets that overrun the ids",
       "# vtk DataFile Version 5.1\nt\nASCII\nDATASET POLYDATA\n" + points +
           "POLYGONS 3 6\nOFFSETS vtktypeint64\n0 3 9\nCONNECTIVITY vtktypeint64\n0 1 2 0 1 3\n",
       checkLegacyVtkFile, "the cell offsets do not describe the 6 declared cell ids"},
      {"PLY vertices beyond the file", plyHeader("binary_little_endian 1.0", 1000000, 0) + std::string(24, '\0'),
       checkPlyFile, "declared 1000000 \"vertex\" elements but the file holds at most 2"},
      {"truncated binary PLY face",
       plyHeader("binary_little_endian", 3, 1) + std::string(36, '\0') + std::string(1, '\3') + std::string(8, '\0'),
       checkPlyFile, "declared 1 \"face\" elements but the file holds at most 0"},
      {"ASCII PLY face list longer than its line",
       plyHeader("ascii", 3, 1) + "0 0 0\n1 0 0\n0 1 0\n200 0 1 2\n", checkPlyFile,
       "\"face\" element 0 has a list length of 200 that its line does not hold"},
      {"ASCII PLY vertex line too short", plyHeader("ascii", 2, 0) + "0 0 0\n1 0" + std::string(20, ' ') + "\n", checkPlyFile,
       "\"vertex\" element 1 has too few values"},
      {"PLY property before an element", "ply\nformat ascii 1.0\nproperty float x\nelement vertex 0\nend_header\n", checkPlyFile,
       "a PLY property comes before any element"},
      {"PLY header line too long", "ply\ncomment " + std::string(5000, 'x') + "\nend_header\n", checkPlyFile,
       "a PLY line is longer than 4095 characters"},
      {"binary STL triangle count beyond the file", stlBinary(4000000000u, 2), checkStlFile,
       "declared 4000000000 triangles but the file holds at most 2"},
      {"binary PLY face naming a missing point",
       plyHeader("binary_little_endian", 3, 1) + std::string(36, '\0') + std::string("\3\0\0\0\0\1\0\0\0\7\0\0\0", 13),
       checkPlyFile, "face 0 names point 7 of 3"},
      {"PLY faces without point ids",
       "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float y\nproperty float z\n"
       "element face 1\nproperty list uchar int other\nend_header\n",
       checkPlyFile, "the PLY face element has no vertex_indices list"},
      {"PLY vertices without z", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n0 0\n",
       checkPlyFile, "the PLY vertex element has no z coordinate"},
      {"PLY header without its end", "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n",
       checkPlyFile, "the PLY header has no end_header line"},
      // The PLY reader rewrites some names inside its lines and splits them as C
      // strings; it frees elements it never filled and skips unknown keywords.
      {"PLY value that is not a number", plyHeader("ascii", 3, 0) + "0 0 0\n1 0 0\n0 1.vertex_index5 0\n",
       checkPlyFile, "a PLY value is not a number: '1.vertex_index5'"},
      {"NUL byte in an ASCII PLY line", plyHeader("ascii", 2, 0) + "0 0 0\n1 0" + std::string(1, '\0') + " 0\n",
       checkPlyFile, "a PLY line holds a NUL byte"},
      {"unknown PLY header keyword",
       "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float y\nproperty float z\n"
       "element face 0\nvtkActor list uchar int vertex_indices\nend_header\n",
       checkPlyFile, "unknown PLY header keyword 'vtkActor'"},
      {"PLY element without properties",
       "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float y\nproperty float z\n"
       "element edge 0\nend_header\n",
       checkPlyFile, "the PLY element 'edge' has no properties"},
      // The reader looks elements up by name and would read the second with the first's layout.
      {"PLY element declared twice",
       "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
       "element vertex 1\nproperty float x\nend_header\n",
       checkPlyFile, "the PLY header declares the element 'vertex' twice"},
      // The reader reads vertices, then faces, from the start of the body.
      {"PLY element before the faces",
       "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
       "element edge 1\nproperty int a\nelement face 0\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1\n",
       checkPlyFile, "the PLY element 'edge' comes before the faces, which the reader reads first"},
      // The reader names a property by its third word; a fourth is ignored.
      {"PLY property with a fourth word",
       "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float q z\nend_header\n0 0 0\n",
       checkPlyFile, "the PLY vertex element has no z coordinate"},
      {"PLY magic line with more words", "ply float x\nproperty float y\nend_header\n", checkPlyFile,
       "a PLY property comes before any element"},
      {"legacy version that is not a number", "# vtk DataFile Version 5(1\nt\nASCII\nDATASET POLYDATA\n" + points,
       checkLegacyVtkFile, "the file version is not a number: ' 5(1'"},
      {"metadata with fewer entries than declared",
       legacyHeader("ASCII") + "POINTS 1 float\n0 0 0\nMETADATA\nINFORMATION 2\n"
       "NAME L2_NORM_RANGE LOCATION vtkDataArray\nDATA 2 0 0\n\n",
       checkLegacyVtkFile, "a METADATA block holds fewer than the 2 information entries it declares"},
      {"metadata range without its numbers",
       legacyHeader("ASCII") + "POINTS 1 float\n0 0 0\nMETADATA\nINFORMATION 1\n"
       "NAME L2_NORM_RANGE LOCATION vtkDataArray\nDATA 2 5short\n\n",
       checkLegacyVtkFile, "the METADATA entry L2_NORM_RANGE does not hold its count of numbers"},
      {"OBJ normal index beyond the normals", obj + "vn 0 0 1\nf 1//1 2//1 3//2\n", checkObjFile,
       "an OBJ index 2 names one of 1 \"vn\" entries"},
      {"OBJ relative index before its vertex", "v 0 0 0\nf -1 -2 -1\nv 1 0 0\n", checkObjFile,
       "an OBJ index -2 names one of 1 \"v\" entries"},
      {"VTP points beyond the file",
       R"(<VTKFile type="PolyData"><PolyData><Piece NumberOfPoints="285000000" NumberOfPolys="0">)", checkVtpFile,
       "declared 285000000 points but the file holds at most 87"},
      {"VTP components beyond the file",
       R"(<VTKFile type="PolyData"><PolyData><Piece NumberOfPoints="2"><PointData><DataArray NumberOfComponents="80">)",
       checkVtpFile, "declared 2 tuples of 80 components but the file holds at most 1"},
      {"VTP compressed block larger than the file",
       R"(<VTKFile type="PolyData" compressor="vtkZLibDataCompressor"><PolyData><Piece NumberOfPoints="1">)"
       R"(<Points><DataArray NumberOfComponents="3" format="binary">AQAAAACAAACYAQAA5AAAzA==</DataArray>)",
       checkVtpFile, "declared 3422552292 bytes of compressed data but the file holds at most 190"},
      // Only face, line and point lists continue after a backslash: the face after a
      // comment ending in one is read.
      {"OBJ face after a comment ending in a backslash", obj + "# \\\nf 1 2 19\n", checkObjFile,
       "an OBJ index 19 names one of 3 \"v\" entries"},
      // The reader splits at form feeds and vertical tabs as at spaces.
      {"OBJ face split at a form feed", obj + "\vf\f1 2 19\n", checkObjFile, "an OBJ index 19 names one of 3 \"v\" entries"},
      {"OBJ corner with a trailing slash", obj + "f 1/ 2 3\n", checkObjFile,
       "an OBJ corner is not v, v/t, v//n or v/t/n: '1/'"},
      {"OBJ index zero", obj + "f 0 1 2\n", checkObjFile, "an OBJ index is not a non-zero number: '0'"},
      {"OBJ vertex without coordinates", "v 1 2\n", checkObjFile, "an OBJ \"v\" line has fewer than 3 numbers"},
  };
  // Failures do not stop the loop, and the row's label tells them apart.
  for (const Case& c : cases) {
    EXPECT_EQ(invalidArgument([&] { c.check(c.bytes); }), c.message) << c.what;
  }

  // The legacy reader goes on reading after some of its own failures, so a body it
  // would fail on is refused too; a file of another format is left to the reader.
  const std::vector<std::pair<std::string, std::string>> unreadable = {
      {legacyHeader("ASCII") + "SOMETHING 4 float\n", "unknown keyword 'something'"},
      {legacyHeader("ASCII") + points + "POLYGONS 1 4\n3 0 \x16\x0b 2\n", "a cell value is not an integer: '?'"},
      {legacyHeader("ASCII") + "POINTS 1 float\n0 1.5e 2\n", "a value is not a number: '1.5e'"},
      {legacyHeader("ASCII") + "POINTS 1 quaternion\n0 0 0\n", "unknown data type 'quaternion'"},
      {legacyHeader("ASCII") + "POINTS x float\n", "a count is not a number: 'x'"},
  };
  // The messages show how words are read. Keywords are reported in lower case, a number must be
  // valid to its last character, so "1.5e" fails, and the unprintable byte is shown as "?" while
  // the vertical tab after it only separates.
  for (const auto& [bytes, message] : unreadable) {
    EXPECT_EQ(invalidArgument([&] { checkLegacyVtkFile(bytes); }), message);
  }
  // Without the legacy signature the checker has nothing to judge and lets the text pass.
  EXPECT_NO_THROW(checkLegacyVtkFile("garbage that is no legacy header\n"));
  // With three vertices, -3, -2 and -1 mean 1, 2 and 3. The backslash joins the last corner to the
  // face, which would otherwise have only two.
  EXPECT_NO_THROW(checkObjFile(obj + "vt 0 0\nvt 1 0\nf -3/1 -2/2 \\\n -1/2\n"));
  // The padding makes this text longer than the 84 bytes of a binary header. Read as binary, its
  // four count bytes would all be spaces and declare 538976288 triangles, so the text form has to
  // be recognised first.
  EXPECT_NO_THROW(checkStlFile("solid s\nendsolid s\n" + std::string(100, ' ')));
  // The boundary case: 84 + 2 * 50 bytes are exactly enough for the declared count.
  EXPECT_NO_THROW(checkStlFile(stlBinary(2, 2)));
}

// A named pipe as a surface file blocked the reader for ever; /dev/zero read until the
// memory ran out.
TEST(MeshFileChecksTests, FilesThatAreNoRegularFilesAreRefusedBeforeTheReaderOpensThem) {
  test::TempDir dir;
  const auto files = test::unreadableFiles(dir, ".vtk", maxMeshFileBytes);
  // Watches only the first entry, so the list must begin with the named pipe. It has to exist
  // before the loop, since opening the pipe could otherwise block with nothing to end the wait.
  test::PipeWatchdog watchdog({files[0].path});
  for (const auto& file : files) {
    SCOPED_TRACE(file.label);
    const std::string message = "the file is " + file.reason;
    EXPECT_EQ(invalidArgument([&] { checkMeshFile(file.path); }), message);
    // The constructor must give the same message as the bare check, which shows that the check
    // comes before any reader opens the path.
    EXPECT_EQ(invalidArgument([&] { Mesh mesh(file.path); }), message);
  }
  EXPECT_FALSE(watchdog.fired());
}

//! A tetrahedron whose point 3 lies at (0, 0, z).
vtkSmartPointer<vtkPolyData> tetrahedron(double z) {
  auto poly = test::makeIcosphere(1.0, 0);
  // Overwrites an existing point, so the counts and the cells stay valid and only the z coordinate
  // can cause a refusal.
  poly->GetPoints()->SetPoint(3, 0.0, 0.0, z);
  return poly;
}

// Points that are not finite were read from .vtp, .ply, .stl and binary .vtk files
// (text .vtk and .obj files were refused, each with its own message): every reader
// refuses them, with one message.
TEST(MeshFileChecksTests, PointsThatAreNotFiniteAreRefusedInEveryFormat) {
  test::TempDir dir;
  // Pairs each value with its spelling in the message. That spelling is expected for binary files
  // as well, where the value is stored as bits and not as a word.
  const std::vector<std::pair<double, std::string>> values = {
      {std::nan(""), "nan"}, {HUGE_VAL, "inf"}, {-HUGE_VAL, "-inf"}};
  for (const auto& [value, shown] : values) {
    const auto surface = tetrahedron(value);
    // Five formats in two encodings, less binary OBJ, give nine files for each value and 27 in
    // all.
    for (const std::string suffix : {".vtk", ".vtp", ".ply", ".stl", ".obj"}) {
      for (bool binary : {false, true}) {
        if (suffix == ".obj" && binary) {
          continue;  // OBJ files are text only
        }
        const std::string name = shown + (binary ? "-binary" : "-text") + suffix;
        test::writeWithVtkWriter(surface, dir.file(name), binary);
        EXPECT_EQ(invalidArgument([&] { Mesh mesh(dir.file(name)); }), "a value is not a number: '" + shown + "'")
            << name;
      }
    }
  }
}

// The checks and the point-id check run whenever a mesh is read, and the command line
// reports them as read failures.
TEST(MeshFileChecksTests, ReadMeshReportsRefusedFiles) {
  test::TempDir dir;
  const std::string points = "POINTS 4 float\n0 0 0 1 0 0 0 1 0 0 0 1\n";
  test::writeFile(dir.file("count.vtk"), legacyHeader("ASCII") + points + "POLYGONS 4000000000 16\n3 0 1 2\n");
  // Counts and sizes agree here, two cells of four integers, so the file check lets it pass. Only
  // the later point-id check sees that point 7 does not exist among four, hence its different
  // message below.
  test::writeFile(dir.file("ids.vtk"), legacyHeader("ASCII") + points + "POLYGONS 2 8\n3 0 1 2\n3 0 1 7\n");
  test::writeFile(dir.file("ids.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 9\n");
  // The ids are signed in this header, so -4 is read as a negative number and must be refused like
  // one that is too large.
  test::writeFile(dir.file("ids.ply"), plyHeader("ascii", 3, 1) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 -4\n");
  test::writeFile(dir.file("count.stl"), stlBinary(4000000000u, 1));
  // The three non-finite files cover one text and two binary formats and the three kinds of value.
  test::writeWithVtkWriter(tetrahedron(std::nan("")), dir.file("nan.ply"), false);
  test::writeWithVtkWriter(tetrahedron(HUGE_VAL), dir.file("inf.vtp"), true);
  test::writeWithVtkWriter(tetrahedron(-HUGE_VAL), dir.file("inf.stl"), true);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"count.vtk", "declared 4000000000 cells but the file holds at most 5"},
      {"ids.vtk", "Mesh has invalid point ids"},
      {"ids.obj", "an OBJ index 9 names one of 3 \"v\" entries"},
      {"ids.ply", "face 0 names point -4 of 3"},
      {"count.stl", "declared 4000000000 triangles but the file holds at most 1"},
      {"nan.ply", "a value is not a number: 'nan'"},
      {"inf.vtp", "a value is not a number: 'inf'"},
      {"inf.stl", "a value is not a number: '-inf'"},
  };
  for (const auto& [name, message] : cases) {
    // Names are relative to the temporary directory, where the command runs, so the error repeats
    // the short name. The trailing mesh-info would print to standard output if it ran, and the
    // empty output checked below shows that a failed read ends the chain.
    const auto result = test::runZorvane({"read-mesh", "--name", name, "mesh-info"}, dir.path());
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_EQ(result.err, "exception while reading " + name + ": " + message + "\n") << name;
    EXPECT_EQ(result.out, "") << name;
  }
}

}  // namespace
}  // namespace zorvane

namespace zorvane {
namespace {

TEST(MeshIntegrityTests, CallerSurfacesAreCheckedAndNonFinitePointsBlockSpatialQueries) {
  auto poly = test::makeIcosphere(1.0, 1);
  // Valid ids end at the number of points minus one, so this is the smallest invalid id. Entry 5
  // of the connectivity is the last corner of the second triangle, changed in place in the
  // caller's surface.
  poly->GetPolys()->GetConnectivityArray()->SetTuple1(5, poly->GetNumberOfPoints());
  EXPECT_EQ(test::invalidArgument([&] { Mesh m(poly); }), "Mesh has invalid point ids");
  // A two-point polygon breaks VTK's cell map and crashes the filters that build links.
  auto thin = test::makeIcosphere(1.0, 1);
  // Both ids exist, so the point-id check passes and only the length of the cell is wrong.
  thin->GetPolys()->InsertNextCell({0, 1});
  EXPECT_EQ(test::invalidArgument([&] { Mesh m(thin); }), "Mesh has a cell with too few points");

  auto nan = test::makeIcosphere(1.0, 1);
  // One bad point is enough. The queries below do not ask for point 3: the geodesic runs between
  // points 0 and 1, which shows that the whole mesh is judged and not just the points named.
  nan->GetPoints()->SetPoint(3, std::nan(""), 0.0, 0.0);
  const Mesh mesh(nan);  // constructing and inspecting stays allowed
  EXPECT_EQ(mesh.numPoints(), nan->GetNumberOfPoints());
  // Output arguments that closestPoint requires. Their values are not looked at, because the call
  // is expected to throw.
  double distance = 0;
  vtkIdType face = 0;
  const std::string message = "Mesh has non-finite point coordinates";
  EXPECT_EQ(test::invalidArgument([&] { mesh.closestPoint(Mesh::PointType(0.0), distance, face); }), message);
  EXPECT_EQ(test::invalidArgument([&] { mesh.closestPointId(Mesh::PointType(0.0)); }), message);
  EXPECT_EQ(test::invalidArgument([&] { mesh.geodesicDistance(0, 1); }), message);
}

// A surface an operation took to infinity is refused by the geodesic commands instead
// of overrunning the wrapper's buffers (a file with such points is refused at reading).
TEST(MeshIntegrityTests, GeodesicCommandsRefuseNonFiniteCoordinates) {
  test::TempDir dir;
  // Four triangles over four points form a closed surface with finite coordinates.
  test::writeFile(dir.file("tetra.ply"), plyHeader("ascii", 4, 4) +
                                             "0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 1 2\n3 0 1 3\n3 0 2 3\n3 1 2 3\n");
  // Shows that the file itself reads without error, so the failures below must come from the
  // scaling.
  EXPECT_EQ(test::runZorvane({"read-mesh", "--name", "tetra.ply", "mesh-info"}, dir.path()).status, 0);
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"geodesic-distance", "--v1", "0", "--v2", "1"},
        std::vector<std::string>{"geodesic-distance-landmark", "--x", "0", "--y", "0", "--z", "0"}}) {
    // 1e300 fits in a double but not in a float, whose limit is about 3.4e38. The one point with z
    // = 1 therefore becomes infinite when stored as a float, while the points with z = 0 stay
    // where they are.
    std::vector<std::string> args{"read-mesh", "--name", "tetra.ply", "scale-mesh", "--sz", "1e300"};
    // Read, scale and geodesic run as one chain in one process, so the infinite point is never
    // written to a file, where reading would refuse it first.
    args.insert(args.end(), command.begin(), command.end());
    const auto result = test::runZorvane(args, dir.path());
    EXPECT_EQ(result.status, 1) << command[0];
    // Unlike a failed read, which reports on standard error, a failing command reports on standard
    // output. Only a part is matched, since other text may surround it.
    EXPECT_THAT(result.out, ::testing::HasSubstr("'" + command[0] + "' Error: Mesh has non-finite point coordinates"));
  }
}

}  // namespace
}  // namespace zorvane
