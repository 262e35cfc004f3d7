/*
 * Marks which nodes of one mesh are covered by another: a ray leaves each surface node along its
 * normal, and the node gets 1.0 if the ray meets the second surface within the accepted range,
 * otherwise 0. Apply first builds both surfaces, then refreshes their positions and normals, and
 * only then casts rays. That order matters because building a surface sizes the arrays the refresh
 * writes to. Building also overwrites the node tags of the mesh.
 */
#include "Mesh/Repair/FEAreaCoverage.h"

#include <algorithm>

#include "Mesh/Repair/FEMesh.h"

//===========================================================================
// Surface
//===========================================================================
void FEAreaCoverage::Surface::Create(std::shared_ptr<FEMesh> m) {
  mesh = m;
  if (!mesh) return;
  FEMesh& M = *mesh;
  const int NF = M.Faces();
  const int NN = M.Nodes();
  // A face list filled beforehand restricts the surface to those faces; an empty one selects the
  // whole mesh.
  if (faces.empty()) {
    faces.resize(NF);
    for (int i = 0; i < NF; ++i) faces[i] = i;
  }
  const int SF = static_cast<int>(faces.size());
  faceNormals.assign(SF, vec3d());

  // number the surface nodes in order of first appearance
  for (int i = 0; i < NN; ++i) M.Node(i).tag = -1;
  nodes.clear();
  for (int fi : faces) {
    const FEFace& f = M.Face(fi);
    const int k = std::max(0, std::min(f.kind, 9));
    for (int j = 0; j < k; ++j) {
      int n = f.nodes[j];
      if (n < 0 || n >= NN) continue;
      // The tag holds the node's index in the surface list, or -1 until it is met. A first face
      // with nodes 7, 2, 9 gives them tags 0, 1, 2.
      if (M.Node(n).tag == -1) {
        M.Node(n).tag = static_cast<int>(nodes.size());
        nodes.push_back(n);
      }
    }
  }
  const int SN = static_cast<int>(nodes.size());
  positions.assign(SN, vec3d());

  // Four slots per face, so face i starts at 4 * i; a triangle repeats its third node in the last
  // slot.
  faceNodes.assign(4 * SF, 0);
  auto surfaceNode = [&](int n) { return (n >= 0 && n < NN ? M.Node(n).tag : 0); };
  for (int i = 0; i < SF; ++i) {
    const FEFace& f = M.Face(faces[i]);
    int* fn = &faceNodes[4 * i];
    if (f.kind == 3) {
      fn[0] = surfaceNode(f.nodes[0]);
      fn[1] = surfaceNode(f.nodes[1]);
      fn[2] = surfaceNode(f.nodes[2]);
      fn[3] = fn[2];
    } else if (f.kind == 4) {
      for (int j = 0; j < 4; ++j) fn[j] = surfaceNode(f.nodes[j]);
    }
  }

  nodeFaces.resize(SN);
  for (int fi : faces) {
    const FEFace& f = M.Face(fi);
    const int k = std::max(0, std::min(f.kind, 9));
    for (int j = 0; j < k; ++j) {
      int n = f.nodes[j];
      if (n >= 0 && n < NN) nodeFaces[M.Node(n).tag].push_back(fi);
    }
  }
}

//===========================================================================
// FEAreaCoverage
//===========================================================================
void FEAreaCoverage::UpdateSurface(Surface& s) {
  if (!s.mesh) return;
  FEMesh& M = *s.mesh;
  const int SN = s.Nodes();
  const int SF = s.Faces();
  for (int i = 0; i < SN; ++i) s.positions[i] = M.Node(s.nodes[i]).position;

  s.faceNormals.assign(SF, vec3d());
  s.nodeNormals.assign(SN, vec3d());
  for (int i = 0; i < SF; ++i) {
    const int* fn = &s.faceNodes[4 * i];
    const vec3d& p0 = s.positions[fn[0]];
    const vec3d& p1 = s.positions[fn[1]];
    const vec3d& p2 = s.positions[fn[2]];
    // The cross product enters the node normals unscaled, at twice the area of p0 p1 p2, so larger
    // faces weigh more. A quad's normal comes from its first three corners.
    vec3d N = (p1 - p0) ^ (p2 - p0);
    s.faceNormals[i] = N.Normalized();
    const int kind = M.Face(s.faces[i]).kind;
    const int nn = (kind == 4 ? 4 : 3);
    for (int j = 0; j < nn; ++j) s.nodeNormals[fn[j]] += N;
  }
  for (vec3d& n : s.nodeNormals) n.Normalize();
}

bool FEAreaCoverage::faceIntersect(Surface& s, const Ray& ray, int f, Intersection& q) {
  q.face = -1;
  const FEFace& face = s.mesh->Face(s.faces[f]);
  const int* fn = &s.faceNodes[4 * f];
  bool hit = false;
  if (face.kind == 3) {
    Triangle tri;
    tri.corner[0] = s.positions[fn[0]];
    tri.corner[1] = s.positions[fn[1]];
    tri.corner[2] = s.positions[fn[2]];
    tri.normal = s.faceNormals[f];
    if (IntersectTriangle(ray, tri, q, false)) {
      // The ray must run against the face normal: with a threshold of 0.1, a dot product of -0.5
      // passes and 0.3 does not.
      hit = (ray.direction * tri.normal < -m_angleThreshold);
    }
  } else if (face.kind == 4) {
    Quad quad;
    for (int j = 0; j < 4; ++j) quad.corner[j] = s.positions[fn[j]];
    hit = FastIntersectQuad(ray, quad, q);
  }
  // Unless back hits are allowed, the point must lie strictly ahead, so one at the origin itself
  // is dropped.
  if (hit && !m_backIntersect && !((q.point - ray.origin) * ray.direction > 0.0)) hit = false;
  return hit;
}

bool FEAreaCoverage::intersect(const vec3d& origin, const vec3d& direction, Surface& s, Intersection& q) {
  Ray ray;
  ray.origin = origin;
  ray.direction = direction;
  bool found = false;
  double dmin = 0.0;
  Intersection tmp;
  for (int f = 0; f < s.Faces(); ++f) {
    if (!faceIntersect(s, ray, f, tmp)) continue;
    double d = (tmp.point - origin).Length();
    // Distance is unsigned, so a hit 1 behind beats one 3 ahead; q is written only when something
    // is hit.
    if (!found || d < dmin) {
      found = true;
      dmin = d;
      q = tmp;
    }
  }
  return found;
}

std::vector<double> FEAreaCoverage::Apply(std::shared_ptr<FEMesh> mesh1, std::shared_ptr<FEMesh> mesh2) {
  // Indexed by mesh node, so nodes off the surface keep 0.
  std::vector<double> result(mesh1 ? mesh1->Nodes() : 0, 0.0);
  if (!mesh1 || !mesh2) return result;

  m_surf1.Create(mesh1);
  m_surf2.Create(mesh2);
  UpdateSurface(m_surf1);
  UpdateSurface(m_surf2);

  for (int i = 0; i < m_surf1.Nodes(); ++i) {
    const int m = m_surf1.nodes[i];
    const vec3d origin = mesh1->Node(m).position;
    const vec3d dir = m_surf1.nodeNormals[i];
    Intersection q;
    if (!intersect(origin, dir, m_surf2, q)) continue;
    vec3d v = q.point - origin;
    double s = (v * dir >= 0.0 ? v.Length() : -v.Length());
    // Hits ahead count at any distance. With a radius of 2, s = -1.5 counts and -3 does not; a
    // radius of 0 or less lifts the limit.
    if (s >= 0.0 || m_backSearchRadius <= 0.0 || -s <= m_backSearchRadius) result[m] = 1.0;
  }
  return result;
}
