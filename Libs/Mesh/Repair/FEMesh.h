#pragma once

#include <set>
#include <utility>
#include <vector>

#include "Mesh/Repair/FECoreMesh.h"
#include "Mesh/Repair/math3d.h"

class FEMesh;

// A named per-element data field.
class FEElementData {
 public:
  FEElementData() = default;
  FEElementData(const FEElementData&) = default;
  FEElementData& operator=(const FEElementData&) = default;

  // sets the mesh pointer and makes mesh->Elements() copies of value
  void Create(FEMesh* mesh, double value = 0.0);
  // copies the name, truncated to 255 characters
  void SetName(const char* text);
  const char* GetName() const { return name; }
  // every value becomes min + (max - min) * r / 2147483647, r from rand()
  void FillRandomBox(double min, double max);

  int Size() const { return static_cast<int>(values.size()); }
  double& operator[](int i) { return values[i]; }
  double operator[](int i) const { return values[i]; }

  char name[256] = {};
  FEMesh* mesh = nullptr;  // the mesh the field was created for (not owned)
  std::vector<double> values;
};

// The indexed mesh of the repair toolkit: flat lists of nodes, edges, faces
// and elements linked by index (-1 = none).
class FEMesh : public FECoreMesh {
 public:
  FEMesh();
  FEMesh(const FEMesh& m);
  FEMesh& operator=(const FEMesh& m) = default;
  ~FEMesh() override;

  //--- storage
  void Create(int nodes, int elements, int faces, int edges) override;
  void Clear();
  void ShallowCopy(FEMesh* other);

  int Elements() const override { return static_cast<int>(elementList.size()); }
  FEElement& ElementRef(int i) override { return elementList[i]; }
  const FEElement& ElementRef(int i) const { return elementList[i]; }
  FEElement* ElementPtr(int i) override;

  //--- derived relations
  void Update();
  void UpdateElementNeighbors();
  void UpdateFaces();
  void UpdateEdges();
  void UpdateNormals();
  void UpdateNodes();
  // smoothing group ids by the crease angle (degrees)
  void AutoSmooth(double angle);

  //--- adjacency tables
  void BuildNodeElementTable(std::vector<std::vector<int> >& NET);
  void BuildNodeFaceTable(std::vector<std::vector<int> >& NFT);
  void BuildNodeEdgeTable(std::vector<std::vector<int> >& NET);
  void BuildNodeNodeTable(std::vector<std::set<int> >& NNT);
  void BuildSurfaceNodeNodeTable(std::vector<std::set<int> >& NNT);
  void BuildEdgeTable(std::vector<std::pair<int, int> >& ET);
  void BuildFaceTable(std::vector<FEFace>& FT);
  void BuildElementEdgeTable(std::vector<std::vector<int> >& EET, const std::vector<std::pair<int, int> >& ET);
  void BuildFaceEdgeTable(std::vector<std::vector<int> >& FET, const std::vector<std::pair<int, int> >& ET);
  void BuildElementFaceTable(std::vector<std::vector<int> >& EFT, const std::vector<FEFace>& FT);
  void BuildFaceFaceTable(std::vector<int>& FFT, const std::vector<FEFace>& FT);
  void BuildEdgeEdgeTable(std::vector<int>& EET, const std::vector<std::pair<int, int> >& ET);

  //--- element values and data fields
  FEElementData& AddDataField(const char* name, double value = 0.0);
  int DataFields() const { return static_cast<int>(dataFields.size()); }
  FEElementData& GetDataField(int i) { return dataFields[i]; }
  void UpdateValueRange();
  void GetValueRange(double& vmin, double& vmax) const;

  //--- repair and editing
  void FixElementWinding();
  void FixElementWinding2();
  void InvertTaggedElements(int tag);
  void InvertSelectedElements();
  void TagAllElements(int tag);
  void RemoveDuplicateElements();
  void RemoveNonManifoldElements();
  void RemoveIsolatedNodes();
  void DeleteTaggedElements(int tag);
  void DeleteSelectedElements();
  void DeleteSelectedFaces();
  void DeleteSelectedNodes();
  void DeleteTaggedFaces(int tag);
  void DeleteTaggedEdges(int tag);
  void FindDuplicateFaces(std::vector<int>& out);
  void FindDuplicateEdges(std::vector<int>& out);
  // new mesh (owned by the caller) with the selected elements, which leave
  // this mesh; null when nothing is selected
  FEMesh* DetachSelectedMesh();
  void DetachSelectedPart();
  // new mesh (owned by the caller) with one shell element per selected face
  FEMesh* ExtractSelectedFaces();
  void PartitionSelection();

  //--- projection and intersection
  vec3d ProjectToFace(vec3d p, FEFace& face, double& r, double& s);
  vec3d ProjectToEdge(vec3d e1, vec3d e2, vec3d p, double& t);
  vec3d ProjectToSurface(vec3d p, vec3d n);
  int FindFace(FEElement* element, FEFace& f, FEFace& g);
  void FindNodesFromPart(int groupId, std::vector<int>& out);
  bool FindIntersection(FEFace& face, vec3d r, vec3d n, vec3d& q, double& g);
  bool IntersectTri(vec3d* y, vec3d r, vec3d n, vec3d& q, double& g);
  bool IntersectQuad(vec3d* y, vec3d r, vec3d n, vec3d& q, double& g);

  //--- shell thickness tools (FEShellTools.cpp)
  // smallest Jacobian determinant of a Tri3/Quad4 shell over its nodes and
  // both shell surfaces; 0 for other kinds and for an element without a face
  double ShellJacobian(FEElement& el);
  void FixinvertedElements();
  void FixReferenceSurface();
  void InterpolateShellThickness(double threshold);

  std::vector<FEElement> elementList;
  std::vector<double> elementValues;
  double valueMin = 0.0;
  double valueMax = 0.0;
  std::vector<FEElementData> dataFields;

 private:
  bool validNode(int n) const { return n >= 0 && n < static_cast<int>(nodeList.size()); }
  vec3d faceNormal(const FEFace& f) const;
  void keepElements(const std::vector<bool>& keep);
};

// True when the first n node indices of a describe the same face as those of
// b (membership of a's entries in b; the converse is not tested).
bool cmp_fn(const int* a, const int* b, int n);

// t raised to the power -log2(a)
double bias(double a, double t);
double gain(double a, double t);
// area of the triangle of three points
double area_triangle(vec3d r[3]);
