// Hole filling of a 10-vertex ring (the exhaustive search) and centroidal-Voronoi
// decimation of a 100k-node sphere to 10%. Each case runs a VTK filter doing the same
// job on the same input in the same iteration and reports the ratio of the two times:
// vtkFillHolesFilter closing the same hole, vtkQuadricDecimation to the same count.

#include <benchmark/benchmark.h>
#include <vtkCellArray.h>
#include <vtkFillHolesFilter.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkQuadricDecimation.h>

#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "Mesh/Repair/FEAutoMesher.h"
#include "Mesh/Repair/FECVDDecimationModifier.h"
#include "Mesh/Repair/FEFillHole.h"
#include "Mesh/Repair/FEMesh.h"
#include "Common/ZorvaneUtils.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Surface {
  std::vector<vec3d> points;
  std::vector<std::array<int, 3> > triangles;
};

FEMesh toFEMesh(const Surface& s) {
  FEMesh m;
  m.Create(static_cast<int>(s.points.size()), static_cast<int>(s.triangles.size()), 0, 0);
  for (size_t i = 0; i < s.points.size(); ++i) m.Node(static_cast<int>(i)).position = s.points[i];
  for (size_t i = 0; i < s.triangles.size(); ++i) {
    FEElement& e = m.ElementRef(static_cast<int>(i));
    e.SetType(Tri3);
    for (int j = 0; j < 3; ++j) e.nodes[j] = s.triangles[i][j];
  }
  FEAutoMesher mesher;
  mesher.BuildMesh(&m);
  return m;
}

vtkSmartPointer<vtkPolyData> toPolyData(const Surface& s) {
  auto pts = vtkSmartPointer<vtkPoints>::New();
  pts->SetDataTypeToDouble();
  for (const vec3d& p : s.points) pts->InsertNextPoint(p.x, p.y, p.z);
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& t : s.triangles) {
    const vtkIdType ids[3] = {t[0], t[1], t[2]};
    polys->InsertNextCell(3, ids);
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  poly->SetPolys(polys);
  return poly;
}

//! Flat elliptic ring around a 10-vertex hole (inner points 0..9).
Surface holedRing() {
  const int n = 10;
  Surface s;
  for (int ring = 0; ring < 2; ++ring) {
    for (int k = 0; k < n; ++k) {
      const double t = 2.0 * 3.141592653589793 * k / n;
      s.points.push_back(vec3d((3.0 + 2 * ring) * std::cos(t), (1.0 + 2 * ring) * std::sin(t), 0.0));
    }
  }
  for (int k = 0; k < n; ++k) {
    const int a = k, b = (k + 1) % n;
    s.triangles.push_back({a, n + a, n + b});
    s.triangles.push_back({a, n + b, b});
  }
  return s;
}

//! Sphere of radius 10 from a cube with n x n cells per side projected onto it:
//! 6 n^2 + 2 nodes (n = 129: 99 848), every node with at most six triangles.
Surface cubeSphere(int n) {
  Surface s;
  std::map<std::array<int, 3>, int> ids;
  auto point = [&](const std::array<int, 3>& g) {
    auto it = ids.find(g);
    if (it != ids.end()) return it->second;
    vec3d p(2.0 * g[0] / n - 1.0, 2.0 * g[1] / n - 1.0, 2.0 * g[2] / n - 1.0);
    p = p.Normalized() * 10.0;
    const int id = static_cast<int>(s.points.size());
    s.points.push_back(p);
    ids[g] = id;
    return id;
  };
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (int side = 0; side < 2; ++side) {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          std::array<int, 3> g[4] = {};
          const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
          int q[4];
          for (int c = 0; c < 4; ++c) {
            g[c][axis] = side * n;
            g[c][u] = i + du[c];
            g[c][v] = j + dv[c];
            q[c] = point(g[c]);
          }
          if (side == 0) std::swap(q[1], q[3]);
          s.triangles.push_back({q[0], q[1], q[2]});
          s.triangles.push_back({q[0], q[2], q[3]});
        }
      }
    }
  }
  return s;
}

//! Reported time: FindEdgeRing + DivideRing of the hole. Counters: both times, ratio.
void BM_FillTenVertexRing(benchmark::State& state) {
  const Surface ring = holedRing();
  FEMesh mesh = toFEMesh(ring);
  auto poly = toPolyData(ring);
  double fillSeconds = 0, vtkSeconds = 0;
  size_t triangles = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    FEFillHole filler;
    FEFillHole::EdgeRing edgeRing;
    filler.FindEdgeRing(mesh, 0, edgeRing);
    std::vector<FEFillHole::FACE> faces;
    filler.DivideRing(edgeRing, faces);
    const double t = secondsSince(start);
    triangles = faces.size();
    fillSeconds += t;
    state.SetIterationTime(t);

    start = Clock::now();
    auto fill = vtkSmartPointer<vtkFillHolesFilter>::New();
    fill->SetInputData(poly);
    fill->SetHoleSize(3.5);  // the inner hole only
    fill->Update();
    vtkSeconds += secondsSince(start);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["fill_s"] = fillSeconds / state.iterations();
  state.counters["vtkFillHoles_s"] = vtkSeconds / state.iterations();
  state.counters["ratio"] = fillSeconds / vtkSeconds;
}
BENCHMARK(BM_FillTenVertexRing)->UseManualTime()->Unit(benchmark::kMicrosecond);

//! Reported time: FECVDDecimationModifier::Apply to 10% of the nodes (curvature power
//! as the argument). Counters: both times, their ratio and the node counts.
void BM_CVDDecimateSphere(benchmark::State& state) {
  static const Surface sphere = cubeSphere(129);
  static FEMesh mesh = toFEMesh(sphere);
  static auto poly = toPolyData(sphere);
  const double power = static_cast<double>(state.range(0));
  double cvdSeconds = 0, vtkSeconds = 0;
  int nodes = 0;
  vtkIdType vtkNodes = 0;
  for (auto _ : state) {
    zorvane::ZorvaneUtils::setRngSeed(42);
    auto start = Clock::now();
    FECVDDecimationModifier mod;
    mod.percentage = 0.1;
    mod.curvaturePower = power;
    std::unique_ptr<FEMesh> out(mod.Apply(&mesh));
    const double t = secondsSince(start);
    if (!out) {
      state.SkipWithError("decimation failed");
      return;
    }
    nodes = out->Nodes();
    cvdSeconds += t;
    state.SetIterationTime(t);

    start = Clock::now();
    auto decimate = vtkSmartPointer<vtkQuadricDecimation>::New();
    decimate->SetInputData(poly);
    decimate->SetTargetReduction(0.9);
    decimate->Update();
    vtkSeconds += secondsSince(start);
    vtkNodes = decimate->GetOutput()->GetNumberOfPoints();
  }
  state.counters["input_nodes"] = static_cast<double>(mesh.Nodes());
  state.counters["nodes"] = nodes;
  state.counters["vtk_nodes"] = static_cast<double>(vtkNodes);
  state.counters["cvd_s"] = cvdSeconds / state.iterations();
  state.counters["vtkQuadric_s"] = vtkSeconds / state.iterations();
  state.counters["ratio"] = cvdSeconds / vtkSeconds;
}
BENCHMARK(BM_CVDDecimateSphere)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
