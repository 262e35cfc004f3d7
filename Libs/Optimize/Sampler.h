#pragma once

#include <vnl/vnl_fwd.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The parts of a sampler are declared only: callers include the headers of the parts
// they use, and this header stays free of ITK, VTK and the energy terms.
class vtkPolyData;
template <class T>
class vtkSmartPointer;
namespace itk {
template <typename TCoordRep, unsigned int NPointDimension>
class Point;
template <typename TObjectType>
class SmartPointer;
template <typename TPixel, unsigned int VImageDimension>
class Image;
}  // namespace itk

namespace zorvane {

class CorrespondenceFunction;
class CurvatureSamplingFunction;
class DisentangledCorrespondenceFunction;
class DualVectorFunction;
class FreeFormConstraint;
class GradientDescentOptimizer;
class LegacyCorrespondenceFunction;
class LegacyShapeMatrix;
class LinearRegressionShapeMatrix;
class MeshWrapper;
class MixedEffectsShapeMatrix;
class ParticleDomain;
class ParticleSurfaceNeighborhood;
class ParticleSystem;
class SamplingFunction;
class ShapeGradientMatrix;
class ShapeMatrix;
template <class T>
class GenericContainerArray;
template <class TNumericType, unsigned int VDimension>
class MeanCurvatureContainer;

//! One optimisation assembled from its parts: the particle system, the gradient-descent
//! optimizer, the sampling terms, the correspondence terms with their shape matrices,
//! the per-particle caches, and one domain with its neighbourhood per input.
//!
//! The driver adds the inputs (images, meshes, contours, cutting planes, free-form
//! constraints, start particles), chooses the modes and settings and calls Execute,
//! which sets everything up on its first call and then runs the gradient descent.
//! Between multiscale stages the driver splits particles and calls ReInitialize.
//! Inputs are added only before the first Execute, except cutting planes.
//!
//! Correspondence modes (SetCorrespondenceMode): 0 mean energy and 1 ensemble entropy
//! on the legacy shape matrix, 3 regression, 4 mixed effects, 5 and 6 the general
//! function on the attribute matrices (entropy, mean energy), 7 and 8 disentangled
//! (entropy, mean energy); 2 and other values are only stored. Adaptivity modes
//! (SetAdaptivityMode): 0 curvature-adaptive sampling, 1 plain sampling (which has no
//! energy, so an iteration in that mode fails); other values are only stored.
//!
//! Every operation runs on the driver's thread; Execute blocks while the optimizer's
//! parallel iterations run.
class Sampler {
 public:
  using PointType = itk::Point<double, 3>;
  using ImageType = itk::Image<float, 3>;
  using PlanePoint = vnl_vector_fixed<double, 3>;
  //! Three points of a cutting plane, as they were given.
  using CuttingPlaneType = std::array<PlanePoint, 3>;
  //! The normal and the first point of a cutting plane.
  using PlaneNormalPoint = std::pair<PlanePoint, PlanePoint>;
  using SigmaCacheType = GenericContainerArray<double>;
  using MeanCurvatureCacheType = MeanCurvatureContainer<float, 3>;

  Sampler();
  virtual ~Sampler();
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;

  // ---- inputs: one domain each, numbered in the order they are added ----

  //! An image domain on the zero level set of a distance image, keeping the voxels
  //! within narrowBand times the largest voxel spacing; also the image's surface mesh
  //! for a free-form constraint. A null image gives a domain without an image.
  void AddImage(itk::SmartPointer<ImageType> image, double narrowBand, std::string name = "");
  //! AddImage for each image in order, names[i] naming images[i] (missing names are
  //! empty). The domains' grids and surfaces are built side by side, one task per image,
  //! with the same result as one AddImage after the other. When some image cannot be set up,
  //! the first such in order is reported (its exception rethrown) and none is added.
  //! Where partialDerivatives[i] is false, image i's domain is set up without its
  //! normal-derivative images (ImageDomainWithGradN::SetBuildsPartialDerivativeImages);
  //! missing entries build them.
  void AddImages(const std::vector<itk::SmartPointer<ImageType>>& images, double narrowBand,
                 const std::vector<std::string>& names, const std::vector<bool>& partialDerivatives = {});
  //! A mesh domain; its neighbourhood weights neighbours by their normals only when the
  //! mesh has geodesics off. A null wrapper gives a fixed domain without a surface.
  void AddMesh(std::shared_ptr<MeshWrapper> mesh);
  //! A contour domain (its neighbourhood never weights by normals); a null polyline
  //! gives a domain without a curve.
  void AddContour(vtkSmartPointer<vtkPolyData> polyline);

  //! Records the plane through a, b and c for domain d (allowed side: where
  //! (b - a) x (c - a) points). On an initialized sampler it also prints "Initialized
  //! plane" and adds the plane to the domain's constraints at once.
  void SetCuttingPlane(unsigned int d, const PlanePoint& a, const PlanePoint& b, const PlanePoint& c);
  //! Stores a copy as domain d's free-form constraint (the list grows with empty ones).
  void AddFreeFormConstraint(unsigned int d, const FreeFormConstraint& constraint);

  // ---- modes and correspondence attributes ----

  void SetAdaptivityMode(int mode);
  int GetAdaptivityMode() const { return m_AdaptivityMode; }
  void SetCorrespondenceMode(int mode);
  int GetCorrespondenceMode() const { return m_CorrespondenceMode; }

  //! Names of the mesh scalar fields used as correspondence attributes; also handed to
  //! the particle system, where the attribute shape matrices read them.
  void SetFieldAttributes(const std::vector<std::string>& names);
  const std::vector<std::string>& GetFieldAttributes() const { return m_AttributesFieldNames; }
  //! Scalar attributes per domain-within-shape; an empty list means 0 for each.
  void SetAttributesPerDomain(const std::vector<int>& counts);
  const std::vector<int>& GetAttributesPerDomain() const { return m_AttributesPerDomain; }
  //! Whether domain-within-shape d contributes its positions (SetXYZ) or its normals
  //! (SetNormals) to the general correspondence function and its shape matrices.
  void SetXYZ(unsigned int d, bool on);
  void SetNormals(unsigned int d, bool on);
  //! One scale per value kind, domain by domain (positions, normals, then each
  //! attribute), for the general correspondence function and its shape matrices.
  void SetAttributeScales(const std::vector<double>& scales);

  // ---- running ----

  //! On the first call sets everything up (caches, modes, domains and neighbourhoods,
  //! transforms, points files, initial positions, energy terms); then runs the
  //! optimizer unless the initializing switch is set.
  void Execute();
  //! After the particle counts changed: re-applies the modes and settings and zeroes
  //! the sigma and curvature caches.
  void ReInitialize();

  // The set-up steps, in the order Execute runs them.
  void AllocateDataCaches();
  //! Attaches the recorded planes and free-form constraints to the domains and hands
  //! every domain with its neighbourhood to the particle system.
  void AllocateDomainsAndNeighborhoods();
  //! Reads the transform and prefix transform files, when named (one matrix per domain).
  void ReadTransforms();
  //! Adds the particles of every named points file to its domain, then sets every
  //! particle again so that it is projected and its observers see it.
  void ReadPointsFiles();
  void initialize_initial_positions();
  void InitializeOptimizationFunctions();
  //! Gives domain d's constraints its free-form constraint on the domain's surface and
  //! computes the constraint's fields there. False (nothing done) for a domain without
  //! a surface.
  bool initialize_ffcs(unsigned int d);

  // ---- cutting planes ----

  //! Per domain, the recorded planes as (unit normal, first point).
  std::vector<std::vector<PlaneNormalPoint>> ComputeCuttingPlanes() const;
  //! Unit normal of the plane through a, b, c. Collinear or coinciding points write two
  //! lines to standard error and throw std::runtime_error "Error computing plane normal".
  static PlanePoint ComputePlaneNormal(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c);
  //! On an initialized sampler, carries the planes defined in the reference domain's
  //! frame into the frame of every domain that is not fixed.
  void TransformCuttingPlanes(unsigned int reference);

  // ---- settings ----

  //! Here, in the five shape matrices and in the general correspondence function; the
  //! particle system's own value is set separately.
  void SetDomainsPerShape(unsigned int n);
  unsigned int GetDomainsPerShape() const { return m_DomainsPerShape; }
  //! Consecutive shapes that are time points of one subject (mixed effects).
  void SetTimeptsPerIndividual(int n);
  //! The sampler's and the optimizer's.
  void SetVerbosity(int verbosity);
  int GetVerbosity() const { return m_Verbosity; }
  //! Whether mesh domains get their cutting planes and free-form constraints.
  void SetMeshFFCMode(bool on) { m_MeshFFCMode = on; }
  bool GetMeshFFCMode() const { return m_MeshFFCMode; }
  void SetSharedBoundaryEnabled(bool on) { m_IsSharedBoundaryEnabled = on; }
  bool GetSharedBoundaryEnabled() const { return m_IsSharedBoundaryEnabled; }
  void SetSharedBoundaryWeight(double w) { m_SharedBoundaryWeight = w; }
  double GetSharedBoundaryWeight() const { return m_SharedBoundaryWeight; }
  //! Points file of domain i (the list grows to i + 1); an empty name is skipped.
  void SetPointsFile(unsigned int i, const std::string& name);
  void SetPointsFile(const std::string& name) { SetPointsFile(0, name); }
  const std::vector<std::string>& GetPointsFiles() const { return m_PointsFiles; }
  //! One list of start particles per domain.
  void SetInitialPoints(const std::vector<std::vector<PointType>>& points);
  const std::vector<std::vector<PointType>>& GetInitialPoints() const { return m_InitialPositions; }
  void SetTransformFile(const std::string& name) { m_TransformFile = name; }
  const std::string& GetTransformFile() const { return m_TransformFile; }
  void SetPrefixTransformFile(const std::string& name) { m_PrefixTransformFile = name; }
  const std::string& GetPrefixTransformFile() const { return m_PrefixTransformFile; }
  //! While set, Execute only sets up.
  void SetInitializing(bool on) { m_Initializing = on; }
  bool GetInitializing() const { return m_Initializing; }
  //! The first Execute has set everything up.
  bool GetInitialized() const { return m_Initialized; }
  //! Image voxel spacing (x) of the last image, or 1 after a mesh or contour: the
  //! sampling terms' minimum neighbourhood radius.
  double GetSpacing() const { return m_Spacing; }

  // ---- the owned objects ----

  ParticleSystem* GetParticleSystem() const;
  GradientDescentOptimizer* GetOptimizer() const;
  //! The plain sampling term.
  SamplingFunction* GetGradientFunction() const;
  CurvatureSamplingFunction* GetCurvatureGradientFunction() const;
  //! The optimizer's gradient function: term A sampling, term B correspondence.
  DualVectorFunction* GetLinkingFunction() const;
  LegacyCorrespondenceFunction* GetEnsembleEntropyFunction() const;
  LegacyCorrespondenceFunction* GetEnsembleRegressionEntropyFunction() const;
  LegacyCorrespondenceFunction* GetEnsembleMixedEffectsEntropyFunction() const;
  //! The time-series function (time points as the domains of a shape).
  DisentangledCorrespondenceFunction* GetDisentangledEnsembleEntropyFunction() const;
  //! The general correspondence function on the attribute shape matrices.
  CorrespondenceFunction* GetGeneralCorrespondenceFunction() const;
  //! The legacy shape matrix (world positions, one column per shape).
  LegacyShapeMatrix* GetShapeMatrix() const;
  LinearRegressionShapeMatrix* GetLinearRegressionShapeMatrix() const;
  MixedEffectsShapeMatrix* GetMixedEffectsShapeMatrix() const;
  //! The attribute shape matrices; the driver registers them with the particle system
  //! when it uses mesh-based attributes.
  ShapeMatrix* GetGeneralShapeMatrix() const;
  ShapeGradientMatrix* GetGeneralShapeGradientMatrix() const;
  //! The sampling terms' sigma cache, and the second one that only follows the particles.
  SigmaCacheType* GetSigmaCache() const;
  SigmaCacheType* GetSecondSigmaCache() const;
  MeanCurvatureCacheType* GetMeanCurvatureCache() const;
  const std::vector<std::shared_ptr<ParticleDomain>>& GetDomainList() const { return m_DomainList; }
  const std::vector<itk::SmartPointer<ParticleSurfaceNeighborhood>>& GetNeighborhoodList() const {
    return m_NeighborhoodList;
  }
  //! Per domain, the recorded cutting planes as given.
  const std::vector<std::vector<CuttingPlaneType>>& GetCuttingPlanes() const { return m_CuttingPlanes; }
  const std::vector<FreeFormConstraint>& GetFFCs() const { return m_FFCs; }
  //! Per domain, the surface a free-form constraint is prepared on: the image's
  //! surface mesh or the mesh's poly data; null for contours and domains without
  //! geometry.
  const std::vector<vtkSmartPointer<vtkPolyData>>& GetMeshes() const { return m_Meshes; }

 private:
  //! Appends the domain, its neighbourhood and its surface entry (possibly null).
  void AddDomainAndNeighborhood(std::shared_ptr<ParticleDomain> domain,
                                itk::SmartPointer<ParticleSurfaceNeighborhood> neighborhood,
                                vtkSmartPointer<vtkPolyData> surface);
  //! Adds the recorded planes of domain d to its constraints.
  void AddCuttingPlanesToDomain(unsigned int d);

  //! The owned ITK objects: the particle system, the optimizer, the energy terms, the
  //! shape matrices and the caches.
  struct Objects;
  std::unique_ptr<Objects> m_Objects;

  bool m_Initialized = false;
  int m_AdaptivityMode = 0;
  bool m_Initializing = false;
  std::vector<std::shared_ptr<ParticleDomain>> m_DomainList;
  std::vector<itk::SmartPointer<ParticleSurfaceNeighborhood>> m_NeighborhoodList;
  int m_CorrespondenceMode = 1;
  std::vector<std::string> m_PointsFiles{""};
  std::vector<int> m_AttributesPerDomain;
  unsigned int m_DomainsPerShape = 1;
  double m_Spacing = 0.0;
  bool m_IsSharedBoundaryEnabled = false;
  double m_SharedBoundaryWeight = 0.5;
  std::string m_TransformFile;
  std::string m_PrefixTransformFile;
  std::vector<std::vector<CuttingPlaneType>> m_CuttingPlanes;
  std::vector<FreeFormConstraint> m_FFCs;
  std::vector<vtkSmartPointer<vtkPolyData>> m_Meshes;
  bool m_MeshFFCMode = false;
  std::vector<std::string> m_AttributesFieldNames;
  std::vector<std::vector<PointType>> m_InitialPositions;
  int m_Verbosity = 0;
};

}  // namespace zorvane
