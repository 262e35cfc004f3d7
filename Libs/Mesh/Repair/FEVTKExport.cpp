/*
 * Turns a mesh into legacy VTK text and, on request, into a VTK object. ExportToStream does all
 * the formatting; the file and string exports only supply a stream, and ExportToVTK parses the
 * string again. The optional blocks come after the geometry, with one value per node in point
 * order.
 */
#include "Mesh/Repair/FEVTKExport.h"

#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "Mesh/Repair/FEMesh.h"

namespace {

// "%15.10lg " per line; an empty line after every ninth value and after the last
void writeValues(std::ostream& out, const std::vector<double>& values) {
  // Ten significant digits with sign and exponent stay far below 64 characters.
  char buf[64];
  const size_t n = values.size();
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof(buf), "%15.10lg ", values[i]);
    out << buf << "\n";
    if ((i + 1) % 9 == 0 || i + 1 == n) {
      if ((i + 1) % 9 == 0 || n % 9 != 0) out << "\n";
    }
  }
}

void writeBlockHeader(std::ostream& out, int N, const char* name) {
  out << "\n";
  out << "POINT_DATA " << N << "\n";
  out << "SCALARS " << name << " float\n";
  out << "LOOKUP_TABLE default\n";
}

}  // namespace

bool FEVTKExport::ExportToStream(FEMesh& mesh, std::ostream& out) {
  const int N = mesh.Nodes();
  out << "# vtk DataFile Version 3.0\n";
  out << "vtk output\n";
  out << "ASCII\n";
  out << "DATASET POLYDATA\n";
  out << "POINTS " << N << " float\n";
  for (int i = 0; i < N; ++i) {
    const vec3d& r = mesh.Node(i).position;
    out << r.x << " " << r.y << " " << r.z << "\n";
  }

  const int NF = mesh.Faces();
  if (NF > 0) {
    // The POLYGONS line needs both totals before the list, so the faces are scanned twice with the
    // same kind filter. S also counts each leading node count: one triangle and one quadrilateral
    // give F = 2 and S = 4 + 5 = 9.
    int F = 0, S = 0;
    for (int i = 0; i < NF; ++i) {
      const int k = mesh.Face(i).kind;
      if (k == 3 || k == 4) {
        ++F;
        S += k + 1;
      }
    }
    out << "POLYGONS " << F << " " << S << "\n";
    for (int i = 0; i < NF; ++i) {
      const FEFace& f = mesh.Face(i);
      if (f.kind != 3 && f.kind != 4) continue;
      out << f.kind;
      for (int j = 0; j < f.kind; ++j) out << " " << f.nodes[j];
      out << "\n";
    }
  }

  if (writeShellThickness) {
    std::vector<double> h(N, 0.0);
    for (int i = 0; i < mesh.Elements(); ++i) {
      const FEElement& e = mesh.ElementRef(i);
      // The first element of another kind ends the scan; nodes not reached by then stay at 0.
      if (e.kind != Quad4 && e.kind != Tri3) break;
      for (int j = 0; j < e.nodeCount; ++j) {
        int n = e.nodes[j];
        // Where elements share a node, the last one scanned sets its value.
        if (n >= 0 && n < N) h[n] = e.thickness[j];
      }
    }
    writeBlockHeader(out, N, "ShellThickness");
    writeValues(out, h);
  }

  if (writeScalarData) {
    std::vector<double> v(N);
    for (int i = 0; i < N; ++i) v[i] = mesh.Node(i).value;
    writeBlockHeader(out, N, "ScalarData");
    writeValues(out, v);
  }
  return true;
}

bool FEVTKExport::Export(FEMesh& mesh, const char* filename) {
  if (filename == nullptr) return false;
  std::ofstream out(filename, std::ios::out | std::ios::trunc);
  if (!out.is_open()) return false;
  ExportToStream(mesh, out);
  // Pushes buffered text out first, so that a failed write shows in the stream state.
  out.flush();
  if (!out.good()) return false;
  out.close();
  return !out.fail();
}

std::string FEVTKExport::ExportToString(FEMesh& mesh) {
  std::ostringstream out;
  ExportToStream(mesh, out);
  return out.str();
}

// The result passes through the text form, so its coordinates carry that rounding and faces of
// other kinds are absent.
vtkSmartPointer<vtkPolyData> FEVTKExport::ExportToVTK(FEMesh& mesh) {
  const std::string text = ExportToString(mesh);
  auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
  reader->SetBinaryInputString(text.c_str(), static_cast<int>(text.size()));
  reader->SetReadFromInputString(1);
  reader->Update();
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  // The copy is independent of the reader, which is released on return.
  poly->DeepCopy(reader->GetOutput());
  return poly;
}
