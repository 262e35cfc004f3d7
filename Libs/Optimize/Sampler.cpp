#include "Optimize/Sampler.h"

#include <itkImage.h>
#include <vnl/vnl_cross.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "Common/Logging.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Optimize/Constraints/Constraints.h"
#include "Optimize/Domain/ContourDomain.h"
#include "Optimize/Domain/ImplicitSurfaceDomain.h"
#include "Optimize/Domain/MeshDomain.h"
#include "Optimize/ObjectReader.h"
#include "Particles/ParticleFile.h"

namespace zorvane {

Sampler::Sampler() {
  m_Optimizer = GradientDescentOptimizer::New();
  m_GradientFunction = SamplingFunction::New();
  m_CurvatureGradientFunction = CurvatureSamplingFunction::New();
  m_ParticleSystem = ParticleSystem::New();
  m_LinkingFunction = DualVectorFunction::New();
  m_EnsembleEntropyFunction = LegacyCorrespondenceFunction::New();
  m_EnsembleRegressionEntropyFunction = LegacyCorrespondenceFunction::New();
  m_EnsembleMixedEffectsEntropyFunction = LegacyCorrespondenceFunction::New();
  m_DisentangledEnsembleEntropyFunction = DisentangledCorrespondenceFunction::New();
  m_CorrespondenceFunction = CorrespondenceFunction::New();
  m_ShapeMatrix = LegacyShapeMatrix::New();
  m_LinearRegressionShapeMatrix = LinearRegressionShapeMatrix::New();
  m_MixedEffectsShapeMatrix = MixedEffectsShapeMatrix::New();
  m_GeneralShapeMatrix = ShapeMatrix::New();
  m_GeneralShapeGradMatrix = ShapeGradientMatrix::New();

  m_EnsembleEntropyFunction->SetShapeMatrix(m_ShapeMatrix);
  m_DisentangledEnsembleEntropyFunction->SetShapeMatrix(m_ShapeMatrix);
  m_EnsembleRegressionEntropyFunction->SetShapeMatrix(m_LinearRegressionShapeMatrix);
  m_EnsembleMixedEffectsEntropyFunction->SetShapeMatrix(m_MixedEffectsShapeMatrix);
  m_CorrespondenceFunction->SetShapeMatrix(m_GeneralShapeMatrix);
  m_CorrespondenceFunction->SetShapeGradientMatrix(m_GeneralShapeGradMatrix);

  // These shape matrices follow every domain and particle from the first one on; the
  // attribute matrices are registered by the driver when it uses them.
  m_ParticleSystem->RegisterObserver(m_ShapeMatrix);
  m_ParticleSystem->RegisterObserver(m_LinearRegressionShapeMatrix);
  m_ParticleSystem->RegisterObserver(m_MixedEffectsShapeMatrix);
}

Sampler::~Sampler() = default;

// ---------------------------------------------------------------------------------
// Inputs

void Sampler::AddDomainAndNeighborhood(std::shared_ptr<ParticleDomain> domain,
                                       ParticleSurfaceNeighborhood::Pointer neighborhood,
                                       vtkSmartPointer<vtkPolyData> surface) {
  m_NeighborhoodList.push_back(neighborhood);
  m_DomainList.push_back(std::move(domain));
  // Kept per domain index, so that the surface of domain d is entry d whatever the
  // earlier domains were.
  m_Meshes.resize(m_DomainList.size());
  m_Meshes.back() = surface;
}

void Sampler::AddImage(itk::SmartPointer<ImageType> image, double narrowBand, std::string name) {
  auto domain = std::make_shared<ImplicitSurfaceDomain<float>>();
  domain->SetTolerance(1e-4f);
  auto neighborhood = ParticleSurfaceNeighborhood::New();
  vtkSmartPointer<vtkPolyData> surface;
  if (image) {
    const ImageType::SpacingType spacing = image->GetSpacing();
    m_Spacing = spacing[0];
    const double largest = std::max({spacing[0], spacing[1], spacing[2]});
    domain->SetImage(image.GetPointer(), narrowBand * largest);
    surface = Image(image).toMesh(0.0).polyData();
  }
  domain->SetDomainId(static_cast<int>(m_DomainList.size()));
  domain->SetDomainName(name);
  AddDomainAndNeighborhood(domain, neighborhood, surface);
}

void Sampler::AddMesh(std::shared_ptr<MeshWrapper> mesh) {
  auto domain = std::make_shared<MeshDomain>();
  auto neighborhood = ParticleSurfaceNeighborhood::New();
  vtkSmartPointer<vtkPolyData> surface;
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
  if (m_CuttingPlanes.size() < d + 1) {
    m_CuttingPlanes.resize(d + 1);
  }
  m_CuttingPlanes[d].push_back({a, b, c});
  if (m_Initialized) {
    std::cout << "Initialized plane" << std::endl;
    m_DomainList.at(d)->GetConstraints()->addPlane(a.as_vector(), b.as_vector(), c.as_vector());
  }
}

void Sampler::AddFreeFormConstraint(unsigned int d, const FreeFormConstraint& constraint) {
  if (m_FFCs.size() < d + 1) {
    m_FFCs.resize(d + 1);
  }
  m_FFCs[d] = constraint;
}

// ---------------------------------------------------------------------------------
// Modes and attributes

void Sampler::SetAdaptivityMode(int mode) {
  VectorFunction* term = nullptr;
  if (mode == 1) {
    term = m_GradientFunction;
  } else if (mode == 0) {
    term = m_CurvatureGradientFunction;
  }
  if (term) {
    m_LinkingFunction->SetTermA(term);
    term->SetDomainNumber(m_LinkingFunction->GetDomainNumber());
    term->SetParticleSystem(m_LinkingFunction->GetParticleSystem());
  }
  m_AdaptivityMode = mode;
}

void Sampler::SetCorrespondenceMode(int mode) {
  VectorFunction* term = nullptr;
  switch (mode) {
    case 0:
      m_EnsembleEntropyFunction->UseMeanEnergy();
      term = m_EnsembleEntropyFunction;
      break;
    case 1:
      m_EnsembleEntropyFunction->UseEntropy();
      term = m_EnsembleEntropyFunction;
      break;
    case 3:
      // Keeps the form it has (it starts in the mean-energy form).
      term = m_EnsembleRegressionEntropyFunction;
      break;
    case 4:
      term = m_EnsembleMixedEffectsEntropyFunction;
      break;
    case 5:
      m_CorrespondenceFunction->UseEntropy();
      term = m_CorrespondenceFunction;
      break;
    case 6:
      m_CorrespondenceFunction->UseMeanEnergy();
      term = m_CorrespondenceFunction;
      break;
    case 7:
      m_DisentangledEnsembleEntropyFunction->UseEntropy();
      term = m_DisentangledEnsembleEntropyFunction;
      break;
    case 8:
      m_DisentangledEnsembleEntropyFunction->UseMeanEnergy();
      term = m_DisentangledEnsembleEntropyFunction;
      break;
    default:
      break;
  }
  if (term) {
    m_LinkingFunction->SetTermB(term);
    term->SetDomainNumber(m_LinkingFunction->GetDomainNumber());
    term->SetParticleSystem(m_LinkingFunction->GetParticleSystem());
  }
  m_CorrespondenceMode = mode;
}

void Sampler::SetFieldAttributes(const std::vector<std::string>& names) {
  m_AttributesFieldNames = names;
  m_ParticleSystem->SetFieldAttributes(names);
}

void Sampler::SetAttributesPerDomain(const std::vector<int>& counts) {
  std::vector<int> stored = counts;
  if (stored.empty()) {
    stored.assign(static_cast<size_t>(std::max(m_CorrespondenceFunction->GetDomainsPerShape(), 0)), 0);
  }
  m_AttributesPerDomain = stored;
  m_CorrespondenceFunction->SetAttributesPerDomain(stored);
  m_GeneralShapeMatrix->SetAttributesPerDomain(stored);
  m_GeneralShapeGradMatrix->SetAttributesPerDomain(stored);
}

void Sampler::SetXYZ(unsigned int d, bool on) {
  m_CorrespondenceFunction->SetXYZ(static_cast<int>(d), on);
  m_GeneralShapeMatrix->SetXYZ(static_cast<int>(d), on);
  m_GeneralShapeGradMatrix->SetXYZ(static_cast<int>(d), on);
}

void Sampler::SetNormals(unsigned int d, bool on) {
  m_CorrespondenceFunction->SetNormals(static_cast<int>(d), on);
  m_GeneralShapeMatrix->SetNormals(static_cast<int>(d), on);
  m_GeneralShapeGradMatrix->SetNormals(static_cast<int>(d), on);
}

void Sampler::SetAttributeScales(const std::vector<double>& scales) {
  m_CorrespondenceFunction->SetAttributeScales(scales);
  m_GeneralShapeMatrix->SetAttributeScales(scales);
  m_GeneralShapeGradMatrix->SetAttributeScales(scales);
}

// ---------------------------------------------------------------------------------
// Running

void Sampler::Execute() {
  if (!m_Initialized) {
    AllocateDataCaches();
    SetAdaptivityMode(m_AdaptivityMode);
    SetCorrespondenceMode(m_CorrespondenceMode);
    m_Optimizer->SetGradientFunction(m_LinkingFunction);
    m_LinkingFunction->SetTermAEnabled(true);
    m_LinkingFunction->SetTermBEnabled(true);
    AllocateDomainsAndNeighborhoods();
    m_Optimizer->SetParticleSystem(m_ParticleSystem);
    ReadTransforms();
    ReadPointsFiles();
    initialize_initial_positions();
    InitializeOptimizationFunctions();
    m_Initialized = true;
  }
  if (!m_Initializing) {
    m_Optimizer->StartAdaptiveGaussSeidelOptimization();
  }
}

void Sampler::ReInitialize() {
  SetAdaptivityMode(m_AdaptivityMode);
  SetCorrespondenceMode(m_CorrespondenceMode);
  m_Optimizer->SetGradientFunction(m_LinkingFunction);
  m_LinkingFunction->SetTermAEnabled(true);
  m_LinkingFunction->SetTermBEnabled(true);
  InitializeOptimizationFunctions();
  // The caches exist once the first Execute has allocated them.
  if (m_SigmaCache) {
    m_SigmaCache->ZeroAllValues();
    m_SecondSigmaCache->ZeroAllValues();
    m_MeanCurvatureCache->ZeroAllValues();
  }
}

void Sampler::AllocateDataCaches() {
  m_SigmaCache = SigmaCacheType::New();
  m_ParticleSystem->RegisterObserver(m_SigmaCache);
  m_GradientFunction->SetSpatialSigmaCache(m_SigmaCache);
  m_CurvatureGradientFunction->SetSpatialSigmaCache(m_SigmaCache);

  m_SecondSigmaCache = SigmaCacheType::New();
  m_ParticleSystem->RegisterObserver(m_SecondSigmaCache);

  m_MeanCurvatureCache = MeanCurvatureCacheType::New();
  m_MeanCurvatureCache->SetVerbosity(static_cast<unsigned int>(m_Verbosity));
  m_CurvatureGradientFunction->SetMeanCurvatureCache(m_MeanCurvatureCache);
  m_ParticleSystem->RegisterObserver(m_MeanCurvatureCache);
}

void Sampler::AddCuttingPlanesToDomain(unsigned int d) {
  if (d >= m_CuttingPlanes.size()) {
    return;
  }
  Constraints& constraints = *m_DomainList[d]->GetConstraints();
  for (size_t c = 0; c < m_CuttingPlanes[d].size(); ++c) {
    const CuttingPlaneType& plane = m_CuttingPlanes[d][c];
    constraints.addPlane(plane[0].as_vector(), plane[1].as_vector(), plane[2].as_vector());
    if (m_Verbosity != 0) {
      const PlaneConstraint& stored = constraints.getPlaneConstraints().back();
      std::cout << "Adding cutting plane constraint to domain " << d << " shape " << c << " with normal "
                << stored.getPlaneNormal().transpose() << " and point " << stored.getPlanePoint().transpose()
                << std::endl;
    }
  }
}


void Sampler::AllocateDomainsAndNeighborhoods() {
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
    m_ParticleSystem->AddDomain(domain);
    // A domain the driver has already marked fixed keeps the placeholder.
    m_ParticleSystem->SetNeighborhood(d, m_NeighborhoodList[d]);
  }
}

bool Sampler::initialize_ffcs(unsigned int d) {
  const vtkSmartPointer<vtkPolyData>& surface = d < m_Meshes.size() ? m_Meshes[d] : nullptr;
  if (!surface) {
    return false;
  }
  auto mesh = std::make_shared<Mesh>(surface);
  if (m_Verbosity != 0) {
    std::cout << "dom " << d << " point count " << mesh->numPoints() << " faces " << mesh->numFaces() << std::endl;
  }
  if (d < m_FFCs.size() && m_FFCs[d].isSet()) {
    m_DomainList[d]->GetConstraints()->addFreeFormConstraint(mesh);
    m_FFCs[d].computeGradientFields(mesh);
  }
  return true;
}

void Sampler::ReadTransforms() {
  const unsigned int domains = m_ParticleSystem->GetNumberOfDomains();
  if (!m_TransformFile.empty()) {
    const std::vector<TransformMatrix> transforms = ReadDomainTransforms(m_TransformFile, domains);
    for (unsigned int i = 0; i < domains; ++i) {
      m_ParticleSystem->SetTransform(i, transforms[i]);
    }
  }
  if (!m_PrefixTransformFile.empty()) {
    const std::vector<TransformMatrix> transforms = ReadDomainTransforms(m_PrefixTransformFile, domains);
    for (unsigned int i = 0; i < domains; ++i) {
      m_ParticleSystem->SetPrefixTransform(i, transforms[i]);
    }
  }
}

void Sampler::ReadPointsFiles() {
  for (unsigned int i = 0; i < m_PointsFiles.size(); ++i) {
    if (m_PointsFiles[i].empty()) {
      continue;
    }
    const std::vector<PointType> points = particles::read_particles_as_vector(m_PointsFiles[i]);
    m_ParticleSystem->AddPositionList(points, i);
  }
  // Once more through SetPosition: projected through the constraints, seen by the
  // neighbourhoods and the observers.
  for (unsigned int d = 0; d < m_ParticleSystem->GetNumberOfDomains(); ++d) {
    for (uint64_t k = 0; k < m_ParticleSystem->GetNumberOfParticles(d); ++k) {
      m_ParticleSystem->SetPosition(m_ParticleSystem->GetPosition(k, d), k, d);
    }
  }
}

void Sampler::initialize_initial_positions() {
  for (unsigned int i = 0; i < m_InitialPositions.size(); ++i) {
    m_ParticleSystem->AddPositionList(m_InitialPositions[i], i);
  }
}

void Sampler::InitializeOptimizationFunctions() {
  double largestDiameter = -1.0;
  for (const std::shared_ptr<ParticleDomain>& domain : m_ParticleSystem->GetDomains()) {
    if (domain && !domain->IsFixed()) {
      largestDiameter = std::max(largestDiameter, domain->GetMaxDiameter());
    }
  }
  m_GradientFunction->SetMinimumNeighborhoodRadius(m_Spacing);
  m_GradientFunction->SetMaximumNeighborhoodRadius(largestDiameter);
  m_CurvatureGradientFunction->SetMinimumNeighborhoodRadius(m_Spacing);
  m_CurvatureGradientFunction->SetMaximumNeighborhoodRadius(largestDiameter);
  m_CurvatureGradientFunction->SetParticleSystem(m_ParticleSystem);
  m_CurvatureGradientFunction->SetDomainNumber(0);
  if (m_IsSharedBoundaryEnabled) {
    m_CurvatureGradientFunction->SetSharedBoundaryEnabled(true);
    m_CurvatureGradientFunction->SetSharedBoundaryWeight(m_SharedBoundaryWeight);
  }
  m_LinearRegressionShapeMatrix->Initialize();
  m_MixedEffectsShapeMatrix->Initialize();
  m_ShapeMatrix->Initialize();
  m_GeneralShapeMatrix->Initialize();
  m_GeneralShapeGradMatrix->Initialize();
}

// ---------------------------------------------------------------------------------
// Cutting planes

std::vector<std::vector<Sampler::PlaneNormalPoint>> Sampler::ComputeCuttingPlanes() const {
  std::vector<std::vector<PlaneNormalPoint>> planes;
  for (const std::vector<CuttingPlaneType>& domainPlanes : m_CuttingPlanes) {
    std::vector<PlaneNormalPoint> computed;
    for (const CuttingPlaneType& plane : domainPlanes) {
      computed.emplace_back(ComputePlaneNormal(plane[0], plane[1], plane[2]), plane[0]);
    }
    planes.push_back(std::move(computed));
  }
  return planes;
}

Sampler::PlanePoint Sampler::ComputePlaneNormal(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
  const PlanePoint n = vnl_cross_3d(b - a, c - a);
  const double length = n.magnitude();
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
  if (!m_Initialized) {
    return;
  }
  ParticleSystem& system = *m_ParticleSystem;
  const ParticleSystem::TransformType toCommon = system.GetTransform(reference) * system.GetPrefixTransform(reference);
  for (unsigned int j = 0; j < system.GetNumberOfDomains(); ++j) {
    const std::shared_ptr<ParticleDomain>& domain = system.GetDomain(j);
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
  m_DomainsPerShape = n;
  const int dps = static_cast<int>(n);
  m_ShapeMatrix->SetDomainsPerShape(dps);
  m_LinearRegressionShapeMatrix->SetDomainsPerShape(dps);
  m_MixedEffectsShapeMatrix->SetDomainsPerShape(dps);
  m_GeneralShapeMatrix->SetDomainsPerShape(dps);
  m_GeneralShapeGradMatrix->SetDomainsPerShape(dps);
  m_CorrespondenceFunction->SetDomainsPerShape(dps);
}

void Sampler::SetVerbosity(int verbosity) {
  m_Verbosity = verbosity;
  m_Optimizer->SetVerbosity(verbosity);
}

void Sampler::SetPointsFile(unsigned int i, const std::string& name) {
  if (m_PointsFiles.size() < i + 1) {
    m_PointsFiles.resize(i + 1);
  }
  m_PointsFiles[i] = name;
}

}  // namespace zorvane
