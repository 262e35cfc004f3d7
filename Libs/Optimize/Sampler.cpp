/*
 * Assembles a particle optimization and starts it. Surfaces, constraints, files and settings are
 * first collected in lists indexed by domain; the first Execute turns them into domains,
 * neighbourhoods, transforms and particles of one particle system, and later calls go straight to
 * the optimizer. The optimizer follows a linking function with two terms: the adaptivity mode
 * picks term A and the correspondence mode picks term B. ReInitialize applies the modes and
 * function settings again without adding domains or particles a second time.
 */
#include "Optimize/Sampler.h"

#include <itkImage.h>
#include <itkPoint.h>
#include <vnl/vnl_cross.h>
#include <vnl/vnl_vector_fixed.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "Common/Logging.h"
#include "Common/ParallelFor.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Optimize/Constraints/Constraints.h"
#include "Optimize/Constraints/FreeFormConstraint.h"
#include "Optimize/Domain/ContourDomain.h"
#include "Optimize/Domain/ImplicitSurfaceDomain.h"
#include "Optimize/Domain/MeshDomain.h"
#include "MeshWrapper/MeshWrapper.h"
#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/Function/CorrespondenceFunction.h"
#include "Optimize/Function/CurvatureSamplingFunction.h"
#include "Optimize/Function/DisentangledCorrespondenceFunction.h"
#include "Optimize/Function/DualVectorFunction.h"
#include "Optimize/Function/LegacyCorrespondenceFunction.h"
#include "Optimize/Function/SamplingFunction.h"
#include "Optimize/GenericContainerArray.h"
#include "Optimize/GradientDescentOptimizer.h"
#include "Optimize/Matrix/LegacyShapeMatrix.h"
#include "Optimize/Matrix/LinearRegressionShapeMatrix.h"
#include "Optimize/Matrix/MixedEffectsShapeMatrix.h"
#include "Optimize/Matrix/ShapeGradientMatrix.h"
#include "Optimize/Matrix/ShapeMatrix.h"
#include "Optimize/MeanCurvatureContainer.h"
#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"
#include "Optimize/ObjectReader.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/PointFileChecks.h"
#include "Particles/ParticleFile.h"

namespace zorvane {

// Owns the objects that the getters at the end hand out. All are created in the constructor except
// the two sigma caches and the mean-curvature cache, which stay null until the first Execute.
struct Sampler::Objects {
  GradientDescentOptimizer::Pointer m_Optimizer;
  SamplingFunction::Pointer m_GradientFunction;
  CurvatureSamplingFunction::Pointer m_CurvatureGradientFunction;
  SigmaCacheType::Pointer m_SigmaCache;
  SigmaCacheType::Pointer m_SecondSigmaCache;
  MeanCurvatureCacheType::Pointer m_MeanCurvatureCache;
  ParticleSystem::Pointer m_ParticleSystem;
  DualVectorFunction::Pointer m_LinkingFunction;
  LegacyCorrespondenceFunction::Pointer m_EnsembleEntropyFunction;
  LegacyCorrespondenceFunction::Pointer m_EnsembleRegressionEntropyFunction;
  LegacyCorrespondenceFunction::Pointer m_EnsembleMixedEffectsEntropyFunction;
  DisentangledCorrespondenceFunction::Pointer m_DisentangledEnsembleEntropyFunction;
  CorrespondenceFunction::Pointer m_CorrespondenceFunction;
  LegacyShapeMatrix::Pointer m_ShapeMatrix;
  LinearRegressionShapeMatrix::Pointer m_LinearRegressionShapeMatrix;
  MixedEffectsShapeMatrix::Pointer m_MixedEffectsShapeMatrix;
  ShapeMatrix::Pointer m_GeneralShapeMatrix;
  ShapeGradientMatrix::Pointer m_GeneralShapeGradMatrix;
};

// The functions and matrices of every mode are created up front, so changing a mode later only
// exchanges which one the linking function points to.
Sampler::Sampler() : m_Objects(std::make_unique<Objects>()) {
  m_Objects->m_Optimizer = GradientDescentOptimizer::New();
  m_Objects->m_GradientFunction = SamplingFunction::New();
  m_Objects->m_CurvatureGradientFunction = CurvatureSamplingFunction::New();
  m_Objects->m_ParticleSystem = ParticleSystem::New();
  m_Objects->m_LinkingFunction = DualVectorFunction::New();
  m_Objects->m_EnsembleEntropyFunction = LegacyCorrespondenceFunction::New();
  m_Objects->m_EnsembleRegressionEntropyFunction = LegacyCorrespondenceFunction::New();
  m_Objects->m_EnsembleMixedEffectsEntropyFunction = LegacyCorrespondenceFunction::New();
  m_Objects->m_DisentangledEnsembleEntropyFunction = DisentangledCorrespondenceFunction::New();
  m_Objects->m_CorrespondenceFunction = CorrespondenceFunction::New();
  m_Objects->m_ShapeMatrix = LegacyShapeMatrix::New();
  m_Objects->m_LinearRegressionShapeMatrix = LinearRegressionShapeMatrix::New();
  m_Objects->m_MixedEffectsShapeMatrix = MixedEffectsShapeMatrix::New();
  m_Objects->m_GeneralShapeMatrix = ShapeMatrix::New();
  m_Objects->m_GeneralShapeGradMatrix = ShapeGradientMatrix::New();

  // The ensemble and the disentangled function share one shape matrix, while the regression and
  // mixed-effects functions each read their own. A change to m_ShapeMatrix therefore reaches modes
  // 0, 1, 7 and 8 alike.
  m_Objects->m_EnsembleEntropyFunction->SetShapeMatrix(m_Objects->m_ShapeMatrix);
  m_Objects->m_DisentangledEnsembleEntropyFunction->SetShapeMatrix(m_Objects->m_ShapeMatrix);
  m_Objects->m_EnsembleRegressionEntropyFunction->SetShapeMatrix(m_Objects->m_LinearRegressionShapeMatrix);
  m_Objects->m_EnsembleMixedEffectsEntropyFunction->SetShapeMatrix(m_Objects->m_MixedEffectsShapeMatrix);
  m_Objects->m_CorrespondenceFunction->SetShapeMatrix(m_Objects->m_GeneralShapeMatrix);
  m_Objects->m_CorrespondenceFunction->SetShapeGradientMatrix(m_Objects->m_GeneralShapeGradMatrix);

  // These shape matrices follow every domain and particle from the first one on; the
  // attribute matrices are registered by the driver when it uses them.
  m_Objects->m_ParticleSystem->RegisterObserver(m_Objects->m_ShapeMatrix);
  m_Objects->m_ParticleSystem->RegisterObserver(m_Objects->m_LinearRegressionShapeMatrix);
  m_Objects->m_ParticleSystem->RegisterObserver(m_Objects->m_MixedEffectsShapeMatrix);
}

// Defaulted here and not in the class, because destroying the owned Objects needs its full
// definition, which only this source file has.
Sampler::~Sampler() = default;

// ---------------------------------------------------------------------------------
// Inputs

void Sampler::AddDomainAndNeighborhood(std::shared_ptr<ParticleDomain> domain,
                                       ParticleSurfaceNeighborhood::Pointer neighborhood,
                                       vtkSmartPointer<vtkPolyData> surface) {
  // A domain's index is its place in the order of the Add calls. The lists must grow together,
  // since the neighbourhood, domain and surface of one index are later used as belonging to each
  // other.
  m_NeighborhoodList.push_back(neighborhood);
  m_DomainList.push_back(std::move(domain));
  // Kept per domain index, so that the surface of domain d is entry d whatever the
  // earlier domains were.
  m_Meshes.resize(m_DomainList.size());
  m_Meshes.back() = surface;
}

void Sampler::AddImage(itk::SmartPointer<ImageType> image, double narrowBand, std::string name) {
  AddImages({image}, narrowBand, {std::move(name)});
}

void Sampler::AddImages(const std::vector<itk::SmartPointer<ImageType>>& images, double narrowBand,
                        const std::vector<std::string>& names, const std::vector<bool>& partialDerivatives) {
  struct Built {
    std::shared_ptr<ImplicitSurfaceDomain<float>> domain;
    vtkSmartPointer<vtkPolyData> surface;
  };
  // Built in two passes: the parallel one fills a slot per image, and the serial one below appends
  // the slots in input order. Domain indices thus do not depend on which task finishes first.
  std::vector<Built> built(images.size());
  // One task per image; the grid operations inside each run in parallel too, so the
  // workers stay busy instead of waking and sleeping for every small operation.
  zorvane::rethrowFirstFailure(zorvane::parallelForEachIndex(images.size(), [&](size_t i) {
    // Each task writes to its own slot only, so the tasks need no lock. The member lists must not
    // be touched in here.
    Built& b = built[i];
    b.domain = std::make_shared<ImplicitSurfaceDomain<float>>();
    b.domain->SetTolerance(ImplicitSurfaceDomain<float>::SurfaceTolerance);
    // A missing flag counts as true: with three images and flags {false}, image 0 goes without the
    // partial derivative images and images 1 and 2 build them.
    b.domain->SetBuildsPartialDerivativeImages(i >= partialDerivatives.size() || partialDerivatives[i]);
    // A null image still yields a domain, with neither image nor surface, so that the indices of
    // the images after it do not shift.
    if (ImageType* image = images[i].GetPointer()) {
      const ImageType::SpacingType spacing = image->GetSpacing();
      // The band is given in units of the largest voxel edge: spacing (0.5, 0.5, 2) and narrowBand
      // 4 make a band of 8 in world units.
      const double largest = std::max({spacing[0], spacing[1], spacing[2]});
      b.domain->SetImage(image, narrowBand * largest);
      b.surface = Image(images[i]).toMesh(0.0).polyData();
    }
  }));
  for (size_t i = 0; i < images.size(); ++i) {
    // There is one m_Spacing for the whole run, taken from the input added last.
    // InitializeOptimizationFunctions uses it as the minimum neighbourhood radius; meshes and
    // contours, which have no voxels, set it to 1.
    if (images[i]) {
      m_Spacing = images[i]->GetSpacing()[0];
    }
    Built& b = built[i];
    // The size before the append is the index this domain is about to get, so the id must be set
    // before AddDomainAndNeighborhood.
    b.domain->SetDomainId(static_cast<int>(m_DomainList.size()));
    b.domain->SetDomainName(i < names.size() ? names[i] : std::string());
    AddDomainAndNeighborhood(b.domain, ParticleSurfaceNeighborhood::New(), b.surface);
  }
}

void Sampler::AddMesh(std::shared_ptr<MeshWrapper> mesh) {
  auto domain = std::make_shared<MeshDomain>();
  auto neighborhood = ParticleSurfaceNeighborhood::New();
  vtkSmartPointer<vtkPolyData> surface;
  // As with a null image, a null mesh adds an empty domain that holds its index. m_Spacing and the
  // neighbourhood's normal weighting are then left as they were.
  if (mesh) {
    m_Spacing = 1.0;
    domain->SetMesh(mesh);
    surface = mesh->GetPolydata();
    // Geodesic distances already follow the surface; weighting by normals is for
    // straight-line distances.
    neighborhood->SetNormalWeighting(!mesh->IsGeodesicsEnabled());
  }
  AddDomainAndNeighborhood(domain, neighborhood, surface);
}

void Sampler::AddContour(vtkSmartPointer<vtkPolyData> polyline) {
  auto domain = std::make_shared<ContourDomain>();
  auto neighborhood = ParticleSurfaceNeighborhood::New();
  if (polyline) {
    m_Spacing = 1.0;
    domain->SetPolyLine(polyline);
  }
  // A curve has no normals to weight by.
  neighborhood->SetNormalWeighting(false);
  AddDomainAndNeighborhood(domain, neighborhood, nullptr);
}

void Sampler::SetCuttingPlane(unsigned int d, const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
  // Planes may come for the domains in any order; skipped domains get empty lists. A first call
  // with d = 2 makes three entries, of which 0 and 1 are empty.
  if (m_CuttingPlanes.size() < d + 1) {
    m_CuttingPlanes.resize(d + 1);
  }
  m_CuttingPlanes[d].push_back({a, b, c});
  // Before the first Execute the plane only waits in the list, and AllocateDomainsAndNeighborhoods
  // passes it on. Afterwards that step does not run again, so the plane has to go to the domain
  // directly as well.
  if (m_Initialized) {
    std::cout << "Initialized plane" << std::endl;
    m_DomainList.at(d)->GetConstraints()->addPlane(a.as_vector(), b.as_vector(), c.as_vector());
  }
}

void Sampler::AddFreeFormConstraint(unsigned int d, const FreeFormConstraint& constraint) {
  if (m_FFCs.size() < d + 1) {
    m_FFCs.resize(d + 1);
  }
  // A domain has one free-form constraint, so a second call replaces the first, whereas cutting
  // planes add up. The list is read during the first Execute, so the constraint must be given
  // before it.
  m_FFCs[d] = constraint;
}

// ---------------------------------------------------------------------------------
// Modes and attributes

void Sampler::SetAdaptivityMode(int mode) {
  // Modes other than 0 and 1 leave term A as it is, but the number is still stored and applied
  // again by Execute and ReInitialize.
  VectorFunction* term = nullptr;
  if (mode == 1) {
    term = m_Objects->m_GradientFunction;
  } else if (mode == 0) {
    term = m_Objects->m_CurvatureGradientFunction;
  }
  if (term) {
    m_Objects->m_LinkingFunction->SetTermA(term);
    // The new term takes over the domain number and particle system of the linking function.
    // Without this, a term switched in during a run would still work on whatever it was last
    // given.
    term->SetDomainNumber(m_Objects->m_LinkingFunction->GetDomainNumber());
    term->SetParticleSystem(m_Objects->m_LinkingFunction->GetParticleSystem());
  }
  m_AdaptivityMode = mode;
}

void Sampler::SetCorrespondenceMode(int mode) {
  // Modes with no case, such as 2, keep the present term B. The mode is stored all the same, and
  // both matrices below then defer their writes.
  VectorFunction* term = nullptr;
  switch (mode) {
    // Two modes can share one function and differ only in its form. The numbering is not uniform:
    // 0 is mean energy and 1 entropy, but 5 and 7 are entropy and 6 and 8 mean energy. The form is
    // set on each switch because the other mode of the pair may have changed it.
    case 0:
      m_Objects->m_EnsembleEntropyFunction->UseMeanEnergy();
      term = m_Objects->m_EnsembleEntropyFunction;
      break;
    case 1:
      m_Objects->m_EnsembleEntropyFunction->UseEntropy();
      term = m_Objects->m_EnsembleEntropyFunction;
      break;
    case 3:
      // Keeps the form it has (it starts in the mean-energy form).
      term = m_Objects->m_EnsembleRegressionEntropyFunction;
      break;
    case 4:
      term = m_Objects->m_EnsembleMixedEffectsEntropyFunction;
      break;
    case 5:
      m_Objects->m_CorrespondenceFunction->UseEntropy();
      term = m_Objects->m_CorrespondenceFunction;
      break;
    case 6:
      m_Objects->m_CorrespondenceFunction->UseMeanEnergy();
      term = m_Objects->m_CorrespondenceFunction;
      break;
    case 7:
      m_Objects->m_DisentangledEnsembleEntropyFunction->UseEntropy();
      term = m_Objects->m_DisentangledEnsembleEntropyFunction;
      break;
    case 8:
      m_Objects->m_DisentangledEnsembleEntropyFunction->UseMeanEnergy();
      term = m_Objects->m_DisentangledEnsembleEntropyFunction;
      break;
    default:
      break;
  }
  if (term) {
    m_Objects->m_LinkingFunction->SetTermB(term);
    term->SetDomainNumber(m_Objects->m_LinkingFunction->GetDomainNumber());
    term->SetParticleSystem(m_Objects->m_LinkingFunction->GetParticleSystem());
  }
  // The regression and mixed-effects matrices follow every particle move; only the
  // mode that reads one needs its rows written at once.
  m_Objects->m_LinearRegressionShapeMatrix->SetDeferredWrites(mode != 3);
  m_Objects->m_MixedEffectsShapeMatrix->SetDeferredWrites(mode != 4);
  m_CorrespondenceMode = mode;
}

void Sampler::SetFieldAttributes(const std::vector<std::string>& names) {
  m_AttributesFieldNames = names;
  m_Objects->m_ParticleSystem->SetFieldAttributes(names);
}

void Sampler::SetAttributesPerDomain(const std::vector<int>& counts) {
  std::vector<int> stored = counts;
  // An empty list means no attributes on any domain: with two domains per shape it becomes {0, 0}.
  // The count comes from the correspondence function, so SetDomainsPerShape must have run first.
  // The clamp to 0 keeps a negative count from turning into a huge size.
  if (stored.empty()) {
    stored.assign(static_cast<size_t>(std::max(m_Objects->m_CorrespondenceFunction->GetDomainsPerShape(), 0)), 0);
  }
  m_AttributesPerDomain = stored;
  // The correspondence function works on these two matrices, so all three must be told the same.
  // The same holds for SetXYZ, SetNormals and SetAttributeScales below.
  m_Objects->m_CorrespondenceFunction->SetAttributesPerDomain(stored);
  m_Objects->m_GeneralShapeMatrix->SetAttributesPerDomain(stored);
  m_Objects->m_GeneralShapeGradMatrix->SetAttributesPerDomain(stored);
}

void Sampler::SetXYZ(unsigned int d, bool on) {
  m_Objects->m_CorrespondenceFunction->SetXYZ(static_cast<int>(d), on);
  m_Objects->m_GeneralShapeMatrix->SetXYZ(static_cast<int>(d), on);
  m_Objects->m_GeneralShapeGradMatrix->SetXYZ(static_cast<int>(d), on);
}

void Sampler::SetNormals(unsigned int d, bool on) {
  m_Objects->m_CorrespondenceFunction->SetNormals(static_cast<int>(d), on);
  m_Objects->m_GeneralShapeMatrix->SetNormals(static_cast<int>(d), on);
  m_Objects->m_GeneralShapeGradMatrix->SetNormals(static_cast<int>(d), on);
}

void Sampler::SetAttributeScales(const std::vector<double>& scales) {
  m_Objects->m_CorrespondenceFunction->SetAttributeScales(scales);
  m_Objects->m_GeneralShapeMatrix->SetAttributeScales(scales);
  m_Objects->m_GeneralShapeGradMatrix->SetAttributeScales(scales);
}

// ---------------------------------------------------------------------------------
// Running

void Sampler::Execute() {
  // The order of the steps matters. The caches must observe the particle system before domains and
  // particles arrive, the transforms are read for the number of domains then present, and the
  // points files are checked against the domains' bounds.
  if (!m_Initialized) {
    AllocateDataCaches();
    SetAdaptivityMode(m_AdaptivityMode);
    SetCorrespondenceMode(m_CorrespondenceMode);
    m_Objects->m_Optimizer->SetGradientFunction(m_Objects->m_LinkingFunction);
    m_Objects->m_LinkingFunction->SetTermAEnabled(true);
    m_Objects->m_LinkingFunction->SetTermBEnabled(true);
    AllocateDomainsAndNeighborhoods();
    m_Objects->m_Optimizer->SetParticleSystem(m_Objects->m_ParticleSystem);
    ReadTransforms();
    ReadPointsFiles();
    initialize_initial_positions();
    InitializeOptimizationFunctions();
    // Set last: from here on SetCuttingPlane and TransformCuttingPlanes act on the domains
    // themselves, which need to be complete by then.
    m_Initialized = true;
  }
  // With m_Initializing set, the call only prepares the run and returns, so a driver can work on
  // the particle system before any optimization.
  if (!m_Initializing) {
    m_Objects->m_Optimizer->StartAdaptiveGaussSeidelOptimization();
  }
}

void Sampler::ReInitialize() {
  // Applies the stored modes again, which also resets the form of the function behind modes 0, 1
  // and 5 to 8. Domains, transforms and particles stay as they are.
  SetAdaptivityMode(m_AdaptivityMode);
  SetCorrespondenceMode(m_CorrespondenceMode);
  m_Objects->m_Optimizer->SetGradientFunction(m_Objects->m_LinkingFunction);
  m_Objects->m_LinkingFunction->SetTermAEnabled(true);
  m_Objects->m_LinkingFunction->SetTermBEnabled(true);
  InitializeOptimizationFunctions();
  // The caches exist once the first Execute has allocated them.
  if (m_Objects->m_SigmaCache) {
    // AllocateDataCaches creates the three caches together, so testing one is enough. Their values
    // belong to the state before this call and must not carry over.
    m_Objects->m_SigmaCache->ZeroAllValues();
    m_Objects->m_SecondSigmaCache->ZeroAllValues();
    m_Objects->m_MeanCurvatureCache->ZeroAllValues();
  }
}

void Sampler::AllocateDataCaches() {
  // Both sampling functions get the same sigma cache, so a change of adaptivity mode goes on with
  // the values already stored.
  m_Objects->m_SigmaCache = SigmaCacheType::New();
  m_Objects->m_ParticleSystem->RegisterObserver(m_Objects->m_SigmaCache);
  m_Objects->m_GradientFunction->SetSpatialSigmaCache(m_Objects->m_SigmaCache);
  m_Objects->m_CurvatureGradientFunction->SetSpatialSigmaCache(m_Objects->m_SigmaCache);

  // No function is given the second sigma cache here; it follows the particle system as an
  // observer and is reached through GetSecondSigmaCache.
  m_Objects->m_SecondSigmaCache = SigmaCacheType::New();
  m_Objects->m_ParticleSystem->RegisterObserver(m_Objects->m_SecondSigmaCache);

  m_Objects->m_MeanCurvatureCache = MeanCurvatureCacheType::New();
  m_Objects->m_MeanCurvatureCache->SetVerbosity(static_cast<unsigned int>(m_Verbosity));
  m_Objects->m_CurvatureGradientFunction->SetMeanCurvatureCache(m_Objects->m_MeanCurvatureCache);
  m_Objects->m_ParticleSystem->RegisterObserver(m_Objects->m_MeanCurvatureCache);
}

void Sampler::AddCuttingPlanesToDomain(unsigned int d) {
  // The list reaches only to the highest domain that was given a plane, so the domains beyond it
  // have none.
  if (d >= m_CuttingPlanes.size()) {
    return;
  }
  Constraints& constraints = *m_DomainList[d]->GetConstraints();
  for (size_t c = 0; c < m_CuttingPlanes[d].size(); ++c) {
    const CuttingPlaneType& plane = m_CuttingPlanes[d][c];
    constraints.addPlane(plane[0].as_vector(), plane[1].as_vector(), plane[2].as_vector());
    if (m_Verbosity != 0) {
      // Read back from the constraint just added, so the message shows the normal and point that
      // are really in force, not the three input points.
      const PlaneConstraint& stored = constraints.getPlaneConstraints().back();
      std::cout << "Adding cutting plane constraint to domain " << d << " shape " << c << " with normal "
                << stored.getPlaneNormal().transpose() << " and point " << stored.getPlanePoint().transpose()
                << std::endl;
    }
  }
}


void Sampler::AllocateDomainsAndNeighborhoods() {
  // This loop stays serial: AddDomain is called in list order, so index d means the same domain
  // here and in the particle system. Each domain receives its constraints before it is added.
  for (unsigned int d = 0; d < m_DomainList.size(); ++d) {
    const std::shared_ptr<ParticleDomain>& domain = m_DomainList[d];
    switch (domain->GetDomainType()) {
      case DomainType::Image:
        AddCuttingPlanesToDomain(d);
        if (d < m_FFCs.size()) {
          ZV_LOG_MESSAGE("Initializing FFCs for domain {} / {}", d, m_DomainList.size());
          initialize_ffcs(d);
        }
        break;
      case DomainType::Mesh:
        // A mesh domain takes the collected planes and free-form constraint only in this mode. The
        // order is the reverse of the image case: free-form first, planes second.
        if (m_MeshFFCMode) {
          if (d < m_FFCs.size()) {
            initialize_ffcs(d);
          }
          AddCuttingPlanesToDomain(d);
        }
        break;
      default:
        break;
    }
    m_Objects->m_ParticleSystem->AddDomain(domain);
  }
  // The neighbourhoods' empty trees over their domains' boxes, side by side: each takes a
  // millisecond or so, mostly in making its nodes. SetNeighborhood keeps them.
  ParticleSystem& system = *m_Objects->m_ParticleSystem;
  zorvane::rethrowFirstFailure(zorvane::parallelForEachIndex(m_DomainList.size(), [&](size_t d) {
    // Flagged domains are skipped because they do not take up their neighbourhood below, and a
    // tree for them would be wasted work. Each task builds only the tree of its own index.
    if (!system.GetDomainFlag(static_cast<unsigned int>(d))) {
      m_NeighborhoodList[d]->BuildTreeFor(*m_DomainList[d]);
    }
  }));
  for (unsigned int d = 0; d < m_DomainList.size(); ++d) {
    // A domain the driver has already marked fixed keeps the placeholder.
    system.SetNeighborhood(d, m_NeighborhoodList[d]);
  }
}

bool Sampler::initialize_ffcs(unsigned int d) {
  // The conditional yields a temporary smart pointer, not an element of m_Meshes; binding it to a
  // const reference keeps it alive to the end of the function.
  const vtkSmartPointer<vtkPolyData>& surface = d < m_Meshes.size() ? m_Meshes[d] : nullptr;
  if (!surface) {
    // False means only that the domain has no surface, as with a contour or a null input. With a
    // surface the result is true even if no constraint is set for it.
    return false;
  }
  auto mesh = std::make_shared<Mesh>(surface);
  if (m_Verbosity != 0) {
    std::cout << "dom " << d << " point count " << mesh->numPoints() << " faces " << mesh->numFaces() << std::endl;
  }
  // An entry can exist merely because the list was grown for a higher domain, so isSet has to be
  // asked too.
  if (d < m_FFCs.size() && m_FFCs[d].isSet()) {
    m_DomainList[d]->GetConstraints()->addFreeFormConstraint(mesh);
    m_FFCs[d].computeGradientFields(mesh);
  }
  return true;
}

void Sampler::ReadTransforms() {
  const unsigned int domains = m_Objects->m_ParticleSystem->GetNumberOfDomains();
  // Without a file the transforms keep the values they have. Otherwise entry i belongs to domain
  // i, and the reader is told how many domains the run has.
  if (!m_TransformFile.empty()) {
    const std::vector<TransformMatrix> transforms = ReadDomainTransforms(m_TransformFile, domains);
    for (unsigned int i = 0; i < domains; ++i) {
      m_Objects->m_ParticleSystem->SetTransform(i, transforms[i]);
    }
  }
  if (!m_PrefixTransformFile.empty()) {
    const std::vector<TransformMatrix> transforms = ReadDomainTransforms(m_PrefixTransformFile, domains);
    for (unsigned int i = 0; i < domains; ++i) {
      m_Objects->m_ParticleSystem->SetPrefixTransform(i, transforms[i]);
    }
  }
}

void Sampler::ReadPointsFiles() {
  const unsigned int domains = m_Objects->m_ParticleSystem->GetNumberOfDomains();
  for (unsigned int i = 0; i < m_PointsFiles.size(); ++i) {
    // SetPointsFile leaves empty names for domains it skipped; these start without points from a
    // file.
    if (m_PointsFiles[i].empty()) {
      continue;
    }
    // Checked before the file is read and before GetDomain(i), so a surplus file ends in a message
    // naming it and not in an access past the last domain.
    if (i >= domains) {
      throw std::invalid_argument("Points file " + m_PointsFiles[i] + " is given for domain " + std::to_string(i) +
                                  ", but the run has " + std::to_string(domains) + " domains");
    }
    const std::vector<PointType> points = particles::read_particles_as_vector(m_PointsFiles[i]);
    const ParticleDomain& domain = *m_Objects->m_ParticleSystem->GetDomain(i);
    // Finiteness comes first and holds for fixed domains too. A NaN makes every ordered or
    // equality comparison false, so the range and duplicate checks can only be relied on once it
    // is ruled out.
    point_file_checks::RequireFinite(points, "Points", m_PointsFiles[i]);
    // A fixed domain is a placeholder without a surface: its particles are kept as read.
    if (!domain.IsFixed()) {
      point_file_checks::RequireNear(points, domain.GetLowerBound(), domain.GetUpperBound(), "Points",
                                     m_PointsFiles[i], "domain " + std::to_string(i));
      point_file_checks::RequireDistinct(points, "Points", m_PointsFiles[i]);
    }
    m_Objects->m_ParticleSystem->AddPositionList(points, i);
  }
  // Once more through SetPosition: projected through the constraints, seen by the
  // neighbourhoods and the observers.
  for (unsigned int d = 0; d < m_Objects->m_ParticleSystem->GetNumberOfDomains(); ++d) {
    // Each particle is written back to its own index, so the number of particles does not change
    // while the loop runs. Particles from m_InitialPositions are added after this pass and do not
    // take part in it.
    for (uint64_t k = 0; k < m_Objects->m_ParticleSystem->GetNumberOfParticles(d); ++k) {
      m_Objects->m_ParticleSystem->SetPosition(m_Objects->m_ParticleSystem->GetPosition(k, d), k, d);
    }
  }
}

void Sampler::initialize_initial_positions() {
  // Entry i goes to domain i, after the points file of that domain, if it has one, has been read.
  // The list must not be longer than the number of domains.
  for (unsigned int i = 0; i < m_InitialPositions.size(); ++i) {
    m_Objects->m_ParticleSystem->AddPositionList(m_InitialPositions[i], i);
  }
}

void Sampler::InitializeOptimizationFunctions() {
  // The largest domain sets the upper neighbourhood radius for all: diameters 120 and 150 give
  // 150. Fixed domains do not count, and if there are no others the value stays at -1.
  double largestDiameter = -1.0;
  for (const std::shared_ptr<ParticleDomain>& domain : m_Objects->m_ParticleSystem->GetDomains()) {
    if (domain && !domain->IsFixed()) {
      largestDiameter = std::max(largestDiameter, domain->GetMaxDiameter());
    }
  }
  m_Objects->m_GradientFunction->SetMinimumNeighborhoodRadius(m_Spacing);
  m_Objects->m_GradientFunction->SetMaximumNeighborhoodRadius(largestDiameter);
  m_Objects->m_CurvatureGradientFunction->SetMinimumNeighborhoodRadius(m_Spacing);
  m_Objects->m_CurvatureGradientFunction->SetMaximumNeighborhoodRadius(largestDiameter);
  // Set whatever the adaptivity mode is, so the curvature function has its particle system and a
  // starting domain even while it is not term A.
  m_Objects->m_CurvatureGradientFunction->SetParticleSystem(m_Objects->m_ParticleSystem);
  m_Objects->m_CurvatureGradientFunction->SetDomainNumber(0);
  if (m_IsSharedBoundaryEnabled) {
    m_Objects->m_CurvatureGradientFunction->SetSharedBoundaryEnabled(true);
    m_Objects->m_CurvatureGradientFunction->SetSharedBoundaryWeight(m_SharedBoundaryWeight);
  }
  // All five matrices are initialized regardless of the correspondence mode. ReInitialize comes
  // through here too, so this happens again on each restart.
  m_Objects->m_LinearRegressionShapeMatrix->Initialize();
  m_Objects->m_MixedEffectsShapeMatrix->Initialize();
  m_Objects->m_ShapeMatrix->Initialize();
  m_Objects->m_GeneralShapeMatrix->Initialize();
  m_Objects->m_GeneralShapeGradMatrix->Initialize();
}

// ---------------------------------------------------------------------------------
// Cutting planes

std::vector<std::vector<Sampler::PlaneNormalPoint>> Sampler::ComputeCuttingPlanes() const {
  std::vector<std::vector<PlaneNormalPoint>> planes;
  // Domains without planes still add an empty list, so the outer index of the result remains the
  // domain index.
  for (const std::vector<CuttingPlaneType>& domainPlanes : m_CuttingPlanes) {
    std::vector<PlaneNormalPoint> computed;
    for (const CuttingPlaneType& plane : domainPlanes) {
      // The first of the three points serves as the plane's point, which fits the normal because
      // that is built from the edges leaving it.
      computed.emplace_back(ComputePlaneNormal(plane[0], plane[1], plane[2]), plane[0]);
    }
    planes.push_back(std::move(computed));
  }
  return planes;
}

Sampler::PlanePoint Sampler::ComputePlaneNormal(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
  // The order of the points decides which way the normal faces: (0,0,0), (1,0,0), (0,1,0) give
  // (0,0,1), and exchanging the last two gives (0,0,-1).
  const PlanePoint n = vnl_cross_3d(b - a, c - a);
  const double length = n.magnitude();
  // Coincident or collinear points span no plane and give length 0. A NaN length fails this test
  // as well, so both end in the exception and not in a division.
  if (length > 0) {
    return n / length;
  }
  std::cerr << "Error in Sampler::ComputePlaneNormal" << std::endl;
  std::cerr << "There was an issue with a cutting plane that was defined. It has yielded a 0,0,0 vector. Please "
               "check the inputs."
            << std::endl;
  throw std::runtime_error("Error computing plane normal");
}

void Sampler::TransformCuttingPlanes(unsigned int reference) {
  // The particle system receives its domains during the first Execute; before that there is
  // nothing to transform.
  if (!m_Initialized) {
    return;
  }
  ParticleSystem& system = *m_Objects->m_ParticleSystem;
  // Leads from the reference domain's own coordinates to the common space, prefix transform first.
  // Together with fromCommon it carries planes into domain j: if the reference is shifted by +5 in
  // x and domain j by +2, a plane at x = 0 comes to lie at x = 5 - 2 = 3.
  const ParticleSystem::TransformType toCommon = system.GetTransform(reference) * system.GetPrefixTransform(reference);
  for (unsigned int j = 0; j < system.GetNumberOfDomains(); ++j) {
    const std::shared_ptr<ParticleDomain>& domain = system.GetDomain(j);
    // Flagged, null and fixed domains keep the planes they have, since their particles are not
    // being moved.
    if (system.GetDomainFlag(j) || !domain || domain->IsFixed()) {
      continue;
    }
    // (T(j) P(j))^-1 from the stored inverses: zero for a singular transform, which
    // the constraints refuse instead of carrying planes through garbage.
    const ParticleSystem::TransformType fromCommon =
        system.GetInversePrefixTransform(j) * system.GetInverseTransform(j);
    domain->GetConstraints()->transformPlanes(fromCommon * toCommon);
  }
}

// ---------------------------------------------------------------------------------
// Settings

void Sampler::SetDomainsPerShape(unsigned int n) {
  // Each object keeps its own count, so all of them must be told here. Call this before
  // SetAttributesPerDomain with an empty list, which reads the count back from the correspondence
  // function.
  m_DomainsPerShape = n;
  const int dps = static_cast<int>(n);
  m_Objects->m_ShapeMatrix->SetDomainsPerShape(dps);
  m_Objects->m_LinearRegressionShapeMatrix->SetDomainsPerShape(dps);
  m_Objects->m_MixedEffectsShapeMatrix->SetDomainsPerShape(dps);
  m_Objects->m_GeneralShapeMatrix->SetDomainsPerShape(dps);
  m_Objects->m_GeneralShapeGradMatrix->SetDomainsPerShape(dps);
  m_Objects->m_CorrespondenceFunction->SetDomainsPerShape(dps);
}

void Sampler::SetVerbosity(int verbosity) {
  // The mean-curvature cache takes this value when the first Execute creates it; a later change
  // reaches the optimizer and the messages of this class, but not that cache.
  m_Verbosity = verbosity;
  m_Objects->m_Optimizer->SetVerbosity(verbosity);
}

void Sampler::SetPointsFile(unsigned int i, const std::string& name) {
  // Files may be named in any order, and the gaps stay empty and are skipped. The names are read
  // during the first Execute only.
  if (m_PointsFiles.size() < i + 1) {
    m_PointsFiles.resize(i + 1);
  }
  m_PointsFiles[i] = name;
}

// ---------------------------------------------------------------------------------
// The owned objects

ParticleSystem* Sampler::GetParticleSystem() const { return m_Objects->m_ParticleSystem.GetPointer(); }
// The pointers handed out by these getters remain owned by m_Objects, so callers must not delete
// them.
GradientDescentOptimizer* Sampler::GetOptimizer() const { return m_Objects->m_Optimizer.GetPointer(); }
SamplingFunction* Sampler::GetGradientFunction() const { return m_Objects->m_GradientFunction.GetPointer(); }
CurvatureSamplingFunction* Sampler::GetCurvatureGradientFunction() const {
  return m_Objects->m_CurvatureGradientFunction.GetPointer();
}
DualVectorFunction* Sampler::GetLinkingFunction() const { return m_Objects->m_LinkingFunction.GetPointer(); }
LegacyCorrespondenceFunction* Sampler::GetEnsembleEntropyFunction() const {
  return m_Objects->m_EnsembleEntropyFunction.GetPointer();
}
LegacyCorrespondenceFunction* Sampler::GetEnsembleRegressionEntropyFunction() const {
  return m_Objects->m_EnsembleRegressionEntropyFunction.GetPointer();
}
LegacyCorrespondenceFunction* Sampler::GetEnsembleMixedEffectsEntropyFunction() const {
  return m_Objects->m_EnsembleMixedEffectsEntropyFunction.GetPointer();
}
DisentangledCorrespondenceFunction* Sampler::GetDisentangledEnsembleEntropyFunction() const {
  return m_Objects->m_DisentangledEnsembleEntropyFunction.GetPointer();
}
CorrespondenceFunction* Sampler::GetGeneralCorrespondenceFunction() const {
  return m_Objects->m_CorrespondenceFunction.GetPointer();
}
LegacyShapeMatrix* Sampler::GetShapeMatrix() const { return m_Objects->m_ShapeMatrix.GetPointer(); }
LinearRegressionShapeMatrix* Sampler::GetLinearRegressionShapeMatrix() const {
  return m_Objects->m_LinearRegressionShapeMatrix.GetPointer();
}
MixedEffectsShapeMatrix* Sampler::GetMixedEffectsShapeMatrix() const {
  return m_Objects->m_MixedEffectsShapeMatrix.GetPointer();
}
ShapeMatrix* Sampler::GetGeneralShapeMatrix() const { return m_Objects->m_GeneralShapeMatrix.GetPointer(); }
ShapeGradientMatrix* Sampler::GetGeneralShapeGradientMatrix() const {
  return m_Objects->m_GeneralShapeGradMatrix.GetPointer();
}
// The three cache getters return null until the first Execute has run AllocateDataCaches.
Sampler::SigmaCacheType* Sampler::GetSigmaCache() const { return m_Objects->m_SigmaCache.GetPointer(); }
Sampler::SigmaCacheType* Sampler::GetSecondSigmaCache() const { return m_Objects->m_SecondSigmaCache.GetPointer(); }
Sampler::MeanCurvatureCacheType* Sampler::GetMeanCurvatureCache() const {
  return m_Objects->m_MeanCurvatureCache.GetPointer();
}

void Sampler::SetTimeptsPerIndividual(int n) { m_Objects->m_MixedEffectsShapeMatrix->SetTimePointsPerSubject(n); }

// Replaces any earlier list. The points reach the particle system during the first Execute, so
// they must be set before it.
void Sampler::SetInitialPoints(const std::vector<std::vector<PointType>>& points) { m_InitialPositions = points; }

}  // namespace zorvane
