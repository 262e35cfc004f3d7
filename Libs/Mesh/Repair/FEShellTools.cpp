// Shell thickness tools of FEMesh: the shell Jacobian, the repair of folded
// shells, the reference surface shift and the thickness interpolation.

#include <algorithm>
#include <set>
#include <vector>

#include "Mesh/Repair/FEMesh.h"

namespace {

// Shape-function derivatives (dN/dr, dN/ds) at the nodes of a three-node
// triangle (the same at every node) and of a four-node quadrilateral.
const double GTRI[3][3][2] = {
    {{-1, -1}, {1, 0}, {0, 1}},
    {{-1, -1}, {1, 0}, {0, 1}},
    {{-1, -1}, {1, 0}, {0, 1}}};

const double GQUAD[4][4][2] = {
    {{-0.5, -0.5}, {0.5, 0}, {0, 0}, {0, 0.5}},
    {{-0.5, 0}, {0.5, -0.5}, {0, 0.5}, {0, 0}},
    {{0, 0}, {0, -0.5}, {0.5, 0.5}, {-0.5, 0}},
    {{0, -0.5}, {0, 0}, {0.5, 0}, {-0.5, 0.5}}};

// FEElement keeps eight thickness values; nodes beyond that have none.
const int MaxThickness = 8;

int thicknessSlots(const FEElement& e) { return std::max(0, std::min(e.nodeCount, MaxThickness)); }

// nodal thickness: the first non-zero element value of each node
std::vector<double> firstNodalThickness(FEMesh& m) {
  std::vector<double> hn(m.Nodes(), 0.0);
  const int NN = m.Nodes();
  for (int i = 0; i < m.Elements(); ++i) {
    const FEElement& e = m.ElementRef(i);
    for (int j = 0; j < thicknessSlots(e); ++j) {
      int n = e.nodes[j];
      if (n >= 0 && n < NN && hn[n] == 0.0) hn[n] = e.thickness[j];
    }
  }
  return hn;
}

void assignNodalThickness(FEMesh& m, const std::vector<double>& hn) {
  const int NN = m.Nodes();
  for (int i = 0; i < m.Elements(); ++i) {
    FEElement& e = m.ElementRef(i);
    for (int j = 0; j < thicknessSlots(e); ++j) {
      int n = e.nodes[j];
      if (n >= 0 && n < NN) e.thickness[j] = hn[n];
    }
  }
}

}  // namespace

double FEMesh::ShellJacobian(FEElement& el) {
  const int n = el.nodeCount;
  double J = 1e99;
  if (n < 1) return J;
  // only Tri3 and Quad4 have a shell Jacobian; every other kind gives 0
  if (el.kind != Tri3 && el.kind != Quad4) return 0.0;
  // without a face there are no node normals to extrude along
  const int fi = el.faces[0];
  if (fi < 0 || fi >= Faces()) return 0.0;
  const FEFace& F = Face(fi);
  for (int j = 0; j < n; ++j) {
    if (!validNode(el.nodes[j])) return 0.0;
  }

  for (int t = 1; t >= -1; t -= 2) {
    for (int i = 0; i < n; ++i) {
      const double c = el.thickness[i] / 2.0;
      vec3d ar, as;
      for (int j = 0; j < n; ++j) {
        const double* g = (el.kind == Tri3 ? GTRI[i][j] : GQUAD[i][j]);
        vec3d x = Node(el.nodes[j]).position + F.nodeNormals[j] * (t * c);
        ar += x * g[0];
        as += x * g[1];
      }
      vec3d at = F.nodeNormals[i] * c;
      double det = (ar ^ as) * at;
      J = std::min(J, det);
    }
  }
  return J;
}

void FEMesh::FixinvertedElements() {
  const int NN = Nodes();
  std::vector<double> hn(NN, 0.0);
  for (int i = 0; i < Elements(); ++i) {
    const FEElement& e = ElementRef(i);
    for (int j = 0; j < thicknessSlots(e); ++j) {
      int n = e.nodes[j];
      if (n < 0 || n >= NN) continue;
      hn[n] = (hn[n] == 0.0 ? e.thickness[j] : (hn[n] + e.thickness[j]) / 2.0);
    }
  }

  for (int i = 0; i < Elements(); ++i) {
    FEElement& e = ElementRef(i);
    const int ns = thicknessSlots(e);
    for (int j = 0; j < ns; ++j) {
      int n = e.nodes[j];
      if (n >= 0 && n < NN) e.thickness[j] = hn[n];
    }
    if (ShellJacobian(e) < 0.0) {
      // Halving ends at the latest when the thickness underflows to zero,
      // where the determinant is zero.
      while (ShellJacobian(e) < 0.0) {
        for (int j = 0; j < ns; ++j) e.thickness[j] /= 2.0;
      }
      for (int j = 0; j < ns; ++j) {
        int n = e.nodes[j];
        if (n >= 0 && n < NN) hn[n] = e.thickness[j];
      }
    }
  }

  assignNodalThickness(*this, hn);
}

void FEMesh::FixReferenceSurface() {
  const int NN = Nodes();
  std::vector<double> hn = firstNodalThickness(*this);
  for (FENode& node : nodeList) node.tag = 0;
  for (const FEFace& f : faceList) {
    const int k = std::max(0, std::min(f.kind, 9));
    for (int j = 0; j < k; ++j) {
      int n = f.nodes[j];
      if (n < 0 || n >= NN) continue;
      FENode& node = Node(n);
      if (node.tag == 0) {
        node.position -= f.nodeNormals[j] * (hn[n] / 2.0);
        node.tag = 1;
      }
    }
  }
}

void FEMesh::InterpolateShellThickness(double threshold) {
  const int NN = Nodes();
  std::vector<double> hn = firstNodalThickness(*this);

  std::vector<int> L;
  for (int i = 0; i < NN; ++i) {
    if (hn[i] >= threshold) L.push_back(i);
  }

  std::vector<std::set<int> > NNT;
  BuildNodeNodeTable(NNT);

  while (!L.empty()) {
    // one scan in list order; replaced nodes leave the list (compacted in place)
    bool replaced = false;
    size_t keep = 0;
    for (size_t pos = 0; pos < L.size(); ++pos) {
      const int v = L[pos];
      double s = 0.0;
      int m = 0;
      for (int w : NNT[v]) {
        if (hn[w] < threshold) {
          s += hn[w];
          ++m;
        }
      }
      if (!NNT[v].empty() && s != 0.0) {
        hn[v] = s / m;
        replaced = true;
      } else {
        L[keep++] = v;
      }
    }
    L.resize(keep);
    // a scan that replaces nothing would repeat forever: the remaining
    // nodes keep their values
    if (!replaced) break;
  }

  assignNodalThickness(*this, hn);
}
