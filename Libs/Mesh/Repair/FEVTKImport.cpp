#include "Mesh/Repair/FEVTKImport.h"

#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkSmartPointer.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Mesh/Repair/FEAutoMesher.h"
#include "Mesh/Repair/FEMesh.h"

namespace {

// Every line goes through a fixed buffer: at most 255 characters and the
// terminator. A longer line leaves the stream failed, which fails the load.
const int LineSize = 256;

bool readLine(std::istream& in, char* buf) {
  in.getline(buf, LineSize);
  return in.good();
}

bool contains(const char* line, const char* word) { return std::strstr(line, word) != nullptr; }

// Reads up to `max` reals from the start of s; stops at the first token that is
// not a number.
int scanReals(const char* s, double* out, int max) {
  int n = 0;
  const char* p = s;
  while (n < max) {
    char* end = nullptr;
    double v = std::strtod(p, &end);
    if (end == p) break;
    out[n++] = v;
    p = end;
  }
  return n;
}

// Reads up to `max` integers from the start of s; a value outside the int
// range ends the scan like a token that is not a number.
int scanInts(const char* s, int* out, int max) {
  int n = 0;
  const char* p = s;
  while (n < max) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) break;
    out[n++] = static_cast<int>(v);
    p = end;
  }
  return n;
}

// the integer at the start of s, 0 when there is none
int leadingInt(const char* s) {
  int v = 0;
  return (scanInts(s, &v, 1) == 1 ? v : 0);
}

bool isBlank(const char* s) {
  for (; *s; ++s) {
    if (!std::isspace(static_cast<unsigned char>(*s))) return false;
  }
  return true;
}

// element group id from a scalar value, truncated toward zero; values
// outside the int range are clamped (NaN gives 0)
int toGroupId(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

FEVTKimport::~FEVTKimport() { Close(); }

void FEVTKimport::Close() {
  if (m_fp) {
    std::fclose(m_fp);
    m_fp = nullptr;
  }
}

bool FEVTKimport::errf(const char* /*format*/, ...) {
  Close();
  return false;
}

FEMesh* FEVTKimport::Load(const char* filename) {
  std::ifstream in;
  if (filename != nullptr) in.open(filename);
  if (filename == nullptr || !in.is_open()) {
    std::cerr << "FEVTKimport: failed to open file: " << (filename ? filename : "") << "\n";
    return nullptr;
  }
  return Load(in);
}

FEMesh* FEVTKimport::Load(vtkPolyData* polyData) {
  if (polyData == nullptr) return nullptr;
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  // the 4.2 layout: one line per cell with the point count first
  writer->SetFileVersion(42);
  writer->SetInputData(polyData);
  writer->SetWriteToOutputString(1);
  writer->Update();
  std::istringstream in(writer->GetOutputStdString());
  return Load(in);
}

FEMesh* FEVTKimport::Load(std::istream& in) {
  char line[LineSize] = {};

  // 1. header
  bool isAscii = false, isPolyData = false, isUGrid = false;
  while (true) {
    if (!readLine(in, line)) {
      errf("unexpected end of file");
      return nullptr;
    }
    if (contains(line, "ASCII")) isAscii = true;
    if (contains(line, "POLYDATA")) isPolyData = true;
    if (contains(line, "UNSTRUCTURED_GRID")) isUGrid = true;
    if (contains(line, "POINTS")) break;
  }
  if (!isAscii) {
    errf("only ASCII files can be read");
    return nullptr;
  }

  // 2. node count
  const int N = (std::strlen(line) >= 6 ? leadingInt(line + 6) : 0);
  if (N <= 0) {
    errf("invalid number of nodes");
    return nullptr;
  }
  std::unique_ptr<FEMesh> mesh(new FEMesh);
  mesh->Create(N, 0, 0, 0);

  // 3. points
  double v[10];
  if (!readLine(in, line)) {
    errf("unexpected end of file");
    return nullptr;
  }
  int nread = scanReals(line, v, 10);
  if (nread > 9) {
    errf("error while reading nodal coordinates");
    return nullptr;
  }
  const int k = nread / 3;
  if (k > 0 && (nread % 3 != 0) && (N / k != 0)) {
    errf("error while reading nodal coordinates");
    return nullptr;
  }
  if (k > 0) {
    const int lines = N / k + (N % k != 0 ? 1 : 0);
    for (int L = 0; L < lines; ++L) {
      // only the values the line holds are taken
      const int have = nread / 3;
      for (int j = 0; j < k && j < have; ++j) {
        const int n = L * k + j;
        if (n >= N) break;
        mesh->Node(n).position = vec3d(v[3 * j], v[3 * j + 1], v[3 * j + 2]);
      }
      if (!readLine(in, line)) {
        errf("unexpected end of file");
        return nullptr;
      }
      nread = scanReals(line, v, 9);
      if ((nread % 3 != 0) && !isBlank(line) && (L + 1 != N / k)) {
        errf("error while reading nodal coordinates");
        return nullptr;
      }
    }
  }

  // 4. cells
  bool cellsKeyword = false;
  while (!contains(line, "POLYGONS") && !(cellsKeyword = contains(line, "CELLS"))) {
    if (!readLine(in, line)) {
      errf("unexpected end of file");
      return nullptr;
    }
  }
  int MS[2] = {0, 0};
  {
    const char* p = line;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    scanInts(p, MS, 2);
  }
  const int M = MS[0], S = MS[1];
  // a negative cell count is as unusable as none
  if (M <= 0 || S == 0) {
    errf("invalid number of cells");
    return nullptr;
  }
  mesh->Create(0, M, 0, 0);
  for (int i = 0; i < M; ++i) {
    FEElement& e = mesh->ElementRef(i);
    e.groupId = 0;
    if (!readLine(in, line)) {
      errf("unexpected end of file");
      return nullptr;
    }
    int c[5] = {0, 0, 0, 0, 0};
    const int nc = scanInts(line, c, 5);
    const int count = (nc > 0 ? c[0] : 0);
    if (count != 3 && count != 4) {
      errf("only triangles, quadrilaterals and tetrahedra are supported");
      return nullptr;
    }
    if (nc < count + 1) {
      errf("cell %d lists too few nodes", i);
      return nullptr;
    }
    for (int j = 1; j <= count; ++j) {
      if (c[j] < 0 || c[j] >= N) {
        errf("cell %d refers to a node that does not exist", i);
        return nullptr;
      }
    }
    if (count == 3) {
      e.SetType(Tri3);
    } else if (isUGrid) {
      e.SetType(Tet4);
    } else if (isPolyData) {
      e.SetType(Quad4);
    } else {
      // no dataset named: the block says what a four-node cell is
      e.SetType(cellsKeyword ? Tet4 : Quad4);
    }
    for (int j = 0; j < count; ++j) e.nodes[j] = c[j + 1];
  }

  // 5. data section
  if (!readLine(in, line)) {
    // the end of the input after the cells completes the mesh; a line that
    // does not fit the buffer does not
    if (!in.eof()) {
      errf("line too long");
      return nullptr;
    }
  } else {
    bool scalars = false, shellThickness = false;
    // Group ids come only from a scalar array of the cell data block: cell normals or
    // other cell arrays without scalars are skipped, and a point data block that
    // follows ends the cell block, so that point scalars never become group ids.
    bool inCellData = false, cellScalars = false;
    int count = 0;
    bool lookupTable = false;
    bool ended = false;
    while (true) {
      if (contains(line, "LOOKUP_TABLE")) {
        lookupTable = true;
        break;
      }
      if (contains(line, "POINT_DATA")) {
        count = leadingInt(line + 10);
        inCellData = false;
      }
      if (contains(line, "CELL_DATA")) {
        count = leadingInt(line + 9);
        inCellData = true;
      }
      if (contains(line, "SCALARS")) {
        scalars = true;
        cellScalars = inCellData;
      }
      if (contains(line, "ShellThickness")) shellThickness = true;
      if (!readLine(in, line)) {
        if (!in.eof()) {
          errf("line too long");
          return nullptr;
        }
        ended = true;
        break;
      }
    }
    const bool cellValues = lookupTable && cellScalars;
    if (!scalars && line[0] != '\0') {
      errf("error while reading the data section");
      return nullptr;
    }

    // 6. shell thickness, per node
    if (shellThickness) {
      if (ended || !readLine(in, line)) {
        errf("unexpected end of file");
        return nullptr;
      }
      double h[10];
      int nh = scanReals(line, h, 10);
      if (nh > 9 || nh == 0) {
        errf("error while reading shell thickness");
        return nullptr;
      }
      const int kh = nh;
      std::vector<double> values;
      const int reps = (count > 0 ? count / kh + (count % kh != 0 ? 1 : 0) : 0);
      for (int r = 0; r < reps; ++r) {
        for (int j = 0; j < kh && j < nh && static_cast<int>(values.size()) < count; ++j) values.push_back(h[j]);
        if (!readLine(in, line)) {
          errf("unexpected end of file");
          return nullptr;
        }
        nh = scanReals(line, h, 10);
        if (nh > 9) {
          if (r + 1 < reps) {
            errf("error while reading shell thickness");
            return nullptr;
          }
          nh = 9;
        }
      }
      const int nv = static_cast<int>(values.size());
      for (int i = 0; i < M; ++i) {
        FEElement& e = mesh->ElementRef(i);
        const int nn = (e.kind == Quad4 ? 4 : 3);
        for (int j = 0; j < nn; ++j) {
          const int n = e.nodes[j];
          if (n < 0 || n >= nv) {
            errf("no shell thickness for node %d", n);
            return nullptr;
          }
          e.thickness[j] = values[n];
        }
      }
    }

    // 7. cell values as element group ids
    if (cellValues && count > 0) {
      int taken = 0;
      while (taken < count) {
        if (!readLine(in, line)) {
          errf("unexpected end of file");
          return nullptr;
        }
        double g[9];
        const int ng = scanReals(line, g, 9);
        for (int j = 0; j < ng && taken < count; ++j, ++taken) {
          // more values than elements: only existing elements take one
          if (taken < M) mesh->ElementRef(taken).groupId = toGroupId(g[j]);
        }
      }
    }
  }

  // 9. derived tables
  Close();
  FEAutoMesher mesher;
  mesher.BuildMesh(mesh.get());
  return mesh.release();
}
