// The sampler's inputs, modes and set-up sequence, its cutting planes and free-form
// constraints, and the transform and points files it reads; no optimisation runs here.
#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Mesh/Mesh.h"
#include "Optimize/Constraints/Constraints.h"
#include "Optimize/Domain/ImplicitSurfaceDomain.h"
#include "MeshWrapper/VtkMeshWrapper.h"
#include "Optimize/Function/CorrespondenceFunction.h"
#include "Optimize/Function/CurvatureSamplingFunction.h"
#include "Optimize/Function/DisentangledCorrespondenceFunction.h"
#include "Optimize/Function/DualVectorFunction.h"
#include "Optimize/Function/LegacyCorrespondenceFunction.h"
#include "Optimize/Function/VectorFunction.h"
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
#include "Optimize/ProcrustesRegistration.h"
#include "Optimize/Sampler.h"
#include "Particles/ParticleFile.h"
#include "Support/EllipsoidDistance.h"
#include "Support/ExceptionText.h"
#include "Support/ItkPoints.h"
#include "Support/LogCapture.h"
#include "Support/PointFields.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using Point = Sampler::PointType;
using Transform = ParticleSystem::TransformType;
using test::pt;

// Radii and centre both scale with spacing[0], so the surface crosses the same voxels at any
// spacing that is equal on all three axes, as it is in the calls here. The centre 11.5 is the
// middle of voxel indices 0 to 23. At spacing 0.5 the radii become 4, 3.5 and 3 and the centre
// 5.75. Unequal spacings would not stretch the ellipsoid to match.
test::FloatImage::Pointer smallEllipsoid(std::array<double, 3> spacing = {1.0, 1.0, 1.0}) {
  return test::makeExactEllipsoidDistance({24, 24, 24}, spacing, {8.0 * spacing[0], 7.0 * spacing[0], 6.0 * spacing[0]},
                                          {11.5 * spacing[0], 11.5 * spacing[0], 11.5 * spacing[0]});
}

// The default radius of 10 matches the initial points used below, such as (10, 0, 0) and (0, 10,
// 0). A test that changes the radius has to move its points too.
std::shared_ptr<VtkMeshWrapper> sphereWrapper(bool geodesics = false, double radius = 10.0) {
  return std::make_shared<VtkMeshWrapper>(test::makeIcosphere(radius, 2), geodesics);
}

Sampler::PlanePoint v(double x, double y, double z) {
  Sampler::PlanePoint p;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  return p;
}

// Sets up without optimising, as the driver's initialising Execute does.
void setUp(Sampler& sampler) {
  // The flag has to be set before Execute, which otherwise goes on to iterate, as
  // PlainSamplingHasNoEnergySoTheFirstIterationFails relies on. It is not cleared here, so a later
  // Execute on the same sampler is still an initialising one.
  sampler.SetInitializing(true);
  sampler.Execute();
}

// Counts the planes attached to the domain itself, not those recorded in the sampler's
// GetCuttingPlanes list. The difference shows whether a plane has really been applied or is still
// waiting for set-up.
size_t planesOf(const Sampler& sampler, unsigned int d) {
  return sampler.GetDomainList()[d]->GetConstraints()->getPlaneConstraints().size();
}

// A binary transform file: the count, then the matrices' raw bytes, and `extraBytes`
// more bytes of junk.
void writeTransformFile(const std::string& path, uint32_t count, const std::vector<Transform>& matrices,
                        size_t extraBytes = 0) {
  // Binary mode keeps the stream from translating bytes that happen to look like line ends, which
  // would shift the matrices on some platforms.
  std::ofstream out(path, std::ios::binary);
  // The count is written as given and not checked against matrices.size(). The tests for bad files
  // depend on this to claim more matrices than the file holds.
  out.write(reinterpret_cast<const char*>(&count), sizeof(count));
  for (const Transform& m : matrices) {
    // Each matrix takes 16 doubles, 128 bytes, in the row by row order in which vnl stores a fixed
    // matrix. A proper file with two matrices is therefore 4 + 256 = 260 bytes long.
    out.write(reinterpret_cast<const char*>(m.data_block()), sizeof(double) * 16);
  }
  const std::string junk(extraBytes, '\x7f');
  out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// The offsets go into the last column, so points are treated as column vectors with the matrix on
// their left.
Transform translation(double x, double y, double z) {
  Transform m;
  m.set_identity();
  m(0, 3) = x;
  m(1, 3) = y;
  m(2, 3) = z;
  return m;
}

// ---------------------------------------------------------------------------------
// Modes and set-up

TEST(Sampler, NewSamplerDefaultsAndFirstExecuteWiring) {
  Sampler sampler;
  EXPECT_EQ(sampler.GetCorrespondenceMode(), 1);
  EXPECT_EQ(sampler.GetAdaptivityMode(), 0);
  EXPECT_EQ(sampler.GetDomainsPerShape(), 1u);
  EXPECT_EQ(sampler.GetVerbosity(), 0);
  EXPECT_FALSE(sampler.GetSharedBoundaryEnabled());
  EXPECT_EQ(sampler.GetSharedBoundaryWeight(), 0.5);
  // The list starts with one empty name rather than with no entries. SetPointsFile without an
  // index later fills that first slot, and set-up skips names that are empty.
  EXPECT_EQ(sampler.GetPointsFiles(), std::vector<std::string>{""});
  EXPECT_FALSE(sampler.GetInitialized());

  // The mesh comes without initial points, so this also shows that set-up completes for a domain
  // that has no particles yet.
  sampler.AddMesh(sphereWrapper());
  setUp(sampler);
  EXPECT_TRUE(sampler.GetInitialized());
  DualVectorFunction* linking = sampler.GetLinkingFunction();
  // Term A follows the adaptivity mode and term B the correspondence mode. With the defaults 0 and
  // 1 these are the curvature function and the ensemble function in its entropy form, which is why
  // GetUseMeanEnergy is false below.
  EXPECT_EQ(linking->GetTermA(), sampler.GetCurvatureGradientFunction());
  EXPECT_EQ(linking->GetTermB(), sampler.GetEnsembleEntropyFunction());
  EXPECT_FALSE(sampler.GetEnsembleEntropyFunction()->GetUseMeanEnergy());
  EXPECT_TRUE(linking->GetTermAEnabled());
  EXPECT_TRUE(linking->GetTermBEnabled());
  // The optimizer must hold the linking function itself and not one of its terms. Modes swap the
  // terms inside that object, so the optimizer needs no new pointer when a mode changes.
  EXPECT_EQ(sampler.GetOptimizer()->GetGradientFunction(), linking);
  EXPECT_EQ(sampler.GetOptimizer()->GetParticleSystem(), sampler.GetParticleSystem());
  EXPECT_EQ(sampler.GetParticleSystem()->GetNumberOfDomains(), 1u);
  // The sampling terms' neighbourhood radii: the spacing and the largest diameter.
  EXPECT_EQ(sampler.GetCurvatureGradientFunction()->GetMinimumNeighborhoodRadius(), 1.0);
  // With one domain the largest diameter is that domain's own, so the two values can be compared
  // exactly.
  EXPECT_EQ(sampler.GetCurvatureGradientFunction()->GetMaximumNeighborhoodRadius(),
            sampler.GetDomainList()[0]->GetMaxDiameter());
}

TEST(Sampler, CorrespondenceModesInstallTheirTermAndForm) {
  Sampler sampler;
  struct Case {
    int mode;
    VectorFunction* term;  // null: term B stays as it was
    int meanEnergy;        // 1 / 0, or -1 when the form stays as it was
  };
  // The functions are fetched once, before any mode is set. The pointer comparisons below
  // therefore also require that changing modes selects among these objects and does not create new
  // ones.
  LegacyCorrespondenceFunction* ensemble = sampler.GetEnsembleEntropyFunction();
  CorrespondenceFunction* general = sampler.GetGeneralCorrespondenceFunction();
  DisentangledCorrespondenceFunction* disentangled = sampler.GetDisentangledEnsembleEntropyFunction();
  // Even and odd modes do not mean the same form throughout: 0 is mean energy and 1 entropy for
  // the ensemble function, while 5 and 7 are entropy and 6 and 8 mean energy. Modes 2, 9 and -1
  // install nothing, yet their number is still stored.
  const Case cases[] = {
      {0, ensemble, 1},
      {1, ensemble, 0},
      {2, nullptr, -1},
      {3, sampler.GetEnsembleRegressionEntropyFunction(), -1},
      {4, sampler.GetEnsembleMixedEffectsEntropyFunction(), -1},
      {5, general, 0},
      {6, general, 1},
      {7, disentangled, 0},
      {8, disentangled, 1},
      {9, nullptr, -1},
      {-1, nullptr, -1},
  };
  for (const Case& c : cases) {
    // Going back to mode 1 gives every row the same start: the ensemble function in entropy form.
    // For rows without a term, `before` is then the ensemble function, whatever the previous row
    // installed. Row 0 also has to switch the form, because it starts from entropy.
    sampler.SetCorrespondenceMode(1);
    VectorFunction* before = sampler.GetLinkingFunction()->GetTermB();
    sampler.SetCorrespondenceMode(c.mode);
    EXPECT_EQ(sampler.GetCorrespondenceMode(), c.mode);
    VectorFunction* term = sampler.GetLinkingFunction()->GetTermB();
    EXPECT_EQ(term, c.term ? c.term : before) << "mode " << c.mode;
    if (c.meanEnergy >= 0) {
      // The form is asked of each function through its own type. The last branch serves rows 0 and
      // 1, whose term is the ensemble function; the regression rows carry -1 and do not get here.
      const bool meanEnergy = term == general        ? general->GetUseMeanEnergy()
                              : term == disentangled ? disentangled->GetUseMeanEnergy()
                                                     : dynamic_cast<LegacyCorrespondenceFunction*>(term)->GetUseMeanEnergy();
      EXPECT_EQ(meanEnergy, c.meanEnergy == 1) << "mode " << c.mode;
    }
  }
  // The regression and mixed-effects functions keep the mean-energy form they start in.
  EXPECT_TRUE(sampler.GetEnsembleRegressionEntropyFunction()->GetUseMeanEnergy());
  // Their form is read after the loop has gone through all the modes, so switching the ensemble
  // function between its two forms must not have touched these two.
  EXPECT_TRUE(sampler.GetEnsembleMixedEffectsEntropyFunction()->GetUseMeanEnergy());
  // Each function works on its own shape matrix.
  EXPECT_EQ(ensemble->GetShapeMatrix(), sampler.GetShapeMatrix());
  // The disentangled function reads the same matrix object as the ensemble function, so a change
  // to that matrix reaches both. The regression, mixed-effects and general functions each have a
  // separate one.
  EXPECT_EQ(disentangled->GetShapeMatrix(), sampler.GetShapeMatrix());
  EXPECT_EQ(sampler.GetEnsembleRegressionEntropyFunction()->GetShapeMatrix(), sampler.GetLinearRegressionShapeMatrix());
  EXPECT_EQ(sampler.GetEnsembleMixedEffectsEntropyFunction()->GetShapeMatrix(), sampler.GetMixedEffectsShapeMatrix());
  EXPECT_EQ(general->GetShapeMatrix(), sampler.GetGeneralShapeMatrix());
  EXPECT_EQ(general->GetShapeGradientMatrix(), sampler.GetGeneralShapeGradientMatrix());
}

TEST(Sampler, LegacyRegressionAndMixedEffectsMatricesFollowTheParticlesFromTheStart) {
  // The attribute matrices follow only once the driver registers them.
  Sampler sampler;
  // The sampler does not pass this value on to the particle system, so both have to be told. If
  // they disagreed, they would divide the same domains into different numbers of shapes.
  sampler.SetDomainsPerShape(2);
  sampler.GetParticleSystem()->SetDomainsPerShape(2);
  // Four domains at two per shape make two shapes, hence the two columns expected below.
  for (int d = 0; d < 4; ++d) {
    sampler.AddMesh(sphereWrapper());
  }
  sampler.SetInitialPoints({{pt(10, 0, 0)}, {pt(0, 10, 0)}, {pt(10, 0, 0)}, {pt(0, 10, 0)}});
  setUp(sampler);
  EXPECT_EQ(sampler.GetShapeMatrix()->cols(), 2u);
  // A column stacks the particles of all domains of one shape: 2 domains with 1 particle each and
  // 3 coordinates per particle give 6 rows.
  EXPECT_EQ(sampler.GetShapeMatrix()->rows(), 6u);
  EXPECT_EQ(sampler.GetLinearRegressionShapeMatrix()->cols(), 2u);
  EXPECT_EQ(sampler.GetMixedEffectsShapeMatrix()->cols(), 2u);
  // These two matrices are not registered as observers here, so they receive no particle events
  // and stay without columns even though the particles exist.
  EXPECT_EQ(sampler.GetGeneralShapeMatrix()->cols(), 0u);
  EXPECT_EQ(sampler.GetGeneralShapeGradientMatrix()->cols(), 0u);
}

// Modes 1 and 2 share the plain gradient function, so the installed term alone cannot tell them
// apart and the stored mode number is checked as well. Returning to 0 shows that the curvature
// term can be put back.
TEST(Sampler, AdaptivityModesInstallTheirSamplingTerm) {
  Sampler sampler;
  sampler.SetAdaptivityMode(1);
  EXPECT_EQ(sampler.GetLinkingFunction()->GetTermA(), sampler.GetGradientFunction());
  sampler.SetAdaptivityMode(2);
  EXPECT_EQ(sampler.GetAdaptivityMode(), 2);
  EXPECT_EQ(sampler.GetLinkingFunction()->GetTermA(), sampler.GetGradientFunction());
  sampler.SetAdaptivityMode(0);
  EXPECT_EQ(sampler.GetLinkingFunction()->GetTermA(), sampler.GetCurvatureGradientFunction());
}

TEST(Sampler, PlainSamplingHasNoEnergySoTheFirstIterationFails) {
  Sampler sampler;
  sampler.AddMesh(sphereWrapper());
  sampler.SetInitialPoints({{pt(10, 0, 0), pt(0, 10, 0), pt(0, 0, 10)}});
  // Mode 1 swaps the curvature term for the plain gradient function. The optimizer asks for an
  // energy during its first iteration, and this term throws when asked.
  sampler.SetAdaptivityMode(1);
  // One iteration is enough to reach the failure, and it keeps the test short if nothing is
  // thrown.
  sampler.GetOptimizer()->SetMaximumNumberOfIterations(1);
  std::string text;
  try {
    // Execute is called directly instead of through setUp, because an initialising run would stop
    // before the first iteration.
    sampler.Execute();
  } catch (const itk::ExceptionObject& e) {
    // GetDescription gives the bare message, while what() of an ITK exception also contains the
    // source location. If nothing is thrown, `text` stays empty and the comparison below fails.
    text = e.GetDescription();
  }
  EXPECT_EQ(text, "This method not implemented");
}

TEST(Sampler, AttributeSettingsReachTheGeneralFunctionAndBothAttributeMatrices) {
  Sampler sampler;
  // Three domains per shape sets the length of every per-domain list checked below, so this call
  // has to come before the attribute and flag setters.
  sampler.SetDomainsPerShape(3);
  EXPECT_EQ(sampler.GetGeneralCorrespondenceFunction()->GetDomainsPerShape(), 3);
  EXPECT_EQ(sampler.GetShapeMatrix()->GetDomainsPerShape(), 3);
  EXPECT_EQ(sampler.GetGeneralShapeGradientMatrix()->GetDomainsPerShape(), 3);
  // The particle system keeps its own value.
  EXPECT_EQ(sampler.GetParticleSystem()->GetDomainsPerShape(), 1u);

  // An empty list means no attributes for any domain and is stored as one zero per domain, so
  // readers can index it by domain without checking its length.
  sampler.SetAttributesPerDomain({});
  const std::vector<int> zeros{0, 0, 0};
  EXPECT_EQ(sampler.GetAttributesPerDomain(), zeros);
  EXPECT_EQ(sampler.GetGeneralCorrespondenceFunction()->GetAttributesPerDomain(), zeros);
  EXPECT_EQ(sampler.GetGeneralShapeMatrix()->GetAttributesPerDomain(), zeros);
  EXPECT_EQ(sampler.GetGeneralShapeGradientMatrix()->GetAttributesPerDomain(), zeros);
  sampler.SetAttributesPerDomain({2, 0, 1});
  EXPECT_EQ(sampler.GetGeneralShapeMatrix()->GetAttributesPerDomain(), (std::vector<int>{2, 0, 1}));

  // Flag lists sized to the domains per shape, new flags off.
  sampler.SetXYZ(1, true);
  // Only indices 1 and 2 are ever set, one in each list. The others must come out false, and a
  // flag that landed in the wrong list or slot would show, since the two expected lists differ.
  sampler.SetNormals(2, true);
  const std::vector<bool> xyz{false, true, false}, normals{false, false, true};
  EXPECT_EQ(sampler.GetGeneralCorrespondenceFunction()->GetXYZ(), xyz);
  EXPECT_EQ(sampler.GetGeneralShapeMatrix()->GetXYZ(), xyz);
  EXPECT_EQ(sampler.GetGeneralShapeGradientMatrix()->GetXYZ(), xyz);
  EXPECT_EQ(sampler.GetGeneralCorrespondenceFunction()->GetNormals(), normals);
  EXPECT_EQ(sampler.GetGeneralShapeMatrix()->GetNormals(), normals);
  EXPECT_EQ(sampler.GetGeneralShapeGradientMatrix()->GetNormals(), normals);

  // The scales are passed on as given. Their number is not tied here to the attribute counts 2, 0
  // and 1 or to the position and normal flags.
  const std::vector<double> scales{1, 2, 3};
  sampler.SetAttributeScales(scales);
  EXPECT_EQ(sampler.GetGeneralCorrespondenceFunction()->GetAttributeScales(), scales);
  EXPECT_EQ(sampler.GetGeneralShapeMatrix()->GetAttributeScales(), scales);
  EXPECT_EQ(sampler.GetGeneralShapeGradientMatrix()->GetAttributeScales(), scales);

  // This count is used by the mixed-effects matrix alone, whereas the field names below go to the
  // particle system.
  sampler.SetTimeptsPerIndividual(4);
  EXPECT_EQ(sampler.GetMixedEffectsShapeMatrix()->GetTimePointsPerSubject(), 4);

  sampler.SetFieldAttributes({"thickness"});
  EXPECT_EQ(sampler.GetParticleSystem()->GetFieldAttributes(), std::vector<std::string>{"thickness"});
}

TEST(Sampler, SecondExecuteRepeatsNoSetUp) {
  Sampler sampler;
  sampler.AddMesh(sphereWrapper());
  sampler.SetInitialPoints({{pt(10, 0, 0), pt(0, 10, 0)}});
  setUp(sampler);
  ParticleSystem* system = sampler.GetParticleSystem();
  ASSERT_EQ(system->GetNumberOfParticles(0), 2u);
  // If set-up ran again, the mesh would be added a second time, giving 2 domains, and the initial
  // points would be appended again, giving 4 particles in the first one.
  setUp(sampler);
  EXPECT_EQ(system->GetNumberOfDomains(), 1u);
  EXPECT_EQ(system->GetNumberOfParticles(0), 2u);
  EXPECT_EQ(sampler.GetSigmaCache()->size(), 1u);
}

TEST(Sampler, ReInitializeZeroesEveryCacheEntryAfterASplit) {
  // Before the first set-up there are no caches yet: nothing to zero, and no crash.
  Sampler fresh;
  // The call must cope with cache pointers that are still null, since the caches are created
  // during set-up and not with the sampler. It still leaves the curvature term installed.
  fresh.ReInitialize();
  EXPECT_EQ(fresh.GetSigmaCache(), nullptr);
  EXPECT_EQ(fresh.GetLinkingFunction()->GetTermA(), fresh.GetCurvatureGradientFunction());

  Sampler sampler;
  sampler.AddMesh(sphereWrapper());
  sampler.AddMesh(sphereWrapper(false, 12.0));
  sampler.SetInitialPoints({{pt(10, 0, 0), pt(0, 10, 0)}, {pt(12, 0, 0), pt(0, 12, 0)}});
  setUp(sampler);
  // Values as an optimisation leaves them, then a split that appends new particles.
  for (unsigned int d = 0; d < 2; ++d) {
    // Only entries 0 and 1 exist at this point, one per particle. Each cache gets its own value,
    // so a cache that was not zeroed can be recognised by what is left in it.
    for (size_t k = 0; k < 2; ++k) {
      (*(*sampler.GetSigmaCache())[d])[k] = 3.0;
      (*(*sampler.GetSecondSigmaCache())[d])[k] = 4.0;
      (*(*sampler.GetMeanCurvatureCache())[d])[k] = 5.0f;
    }
  }
  // Splitting doubles the particles of each domain from 2 to 4, and the caches grow with them
  // because they follow the particle system's events.
  sampler.GetParticleSystem()->AdvancedAllParticleSplitting(0.5, 1, 0);
  sampler.ReInitialize();
  for (unsigned int d = 0; d < 2; ++d) {
    // Each cache now holds the two entries written above and two added by the split. The size is
    // asserted first so that the reads up to index 3 stay in range.
    ASSERT_EQ((*sampler.GetSigmaCache())[d]->size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ((*(*sampler.GetSigmaCache())[d])[k], 0.0);
      EXPECT_EQ((*(*sampler.GetSecondSigmaCache())[d])[k], 0.0);
      EXPECT_EQ((*(*sampler.GetMeanCurvatureCache())[d])[k], 0.0f);
    }
  }
}

// ---------------------------------------------------------------------------------
// Inputs

TEST(Sampler, InputsBecomeDomainsWithTheirNeighbourhoodsAndSurfaces) {
  Sampler sampler;
  auto flat = sphereWrapper(false);
  auto geodesic = sphereWrapper(true);
  sampler.AddImage(smallEllipsoid({0.5, 0.5, 0.5}), 4.0, "first");
  // The sampler holds one spacing, not one per domain. The image sets it to 0.5 and the mesh added
  // next puts it back to 1.0, so the order of the inputs matters.
  EXPECT_EQ(sampler.GetSpacing(), 0.5);
  sampler.AddMesh(flat);
  EXPECT_EQ(sampler.GetSpacing(), 1.0);
  sampler.AddMesh(geodesic);
  sampler.AddContour(test::makeClosedPolyline(10.0, 32));
  // Null inputs still take a slot. Dropping them would shift the index of every later domain, and
  // constraints, points files and transforms are matched by that index.
  sampler.AddMesh(nullptr);
  sampler.AddImage(nullptr, 4.0, "last");

  const auto& domains = sampler.GetDomainList();
  ASSERT_EQ(domains.size(), 6u);
  ASSERT_EQ(sampler.GetNeighborhoodList().size(), 6u);
  const DomainType types[] = {DomainType::Image, DomainType::Mesh,  DomainType::Mesh,
                              DomainType::Contour, DomainType::Mesh, DomainType::Image};
  // Normal weighting is off for the mesh with geodesics and for the contour, and on for the images
  // and flat meshes. The null mesh counts as a flat one, because it has no geodesics to use.
  const bool weighting[] = {true, true, false, false, true, true};
  for (unsigned int d = 0; d < 6; ++d) {
    EXPECT_EQ(domains[d]->GetDomainType(), types[d]) << "domain " << d;
    EXPECT_EQ(sampler.GetNeighborhoodList()[d]->GetNormalWeighting(), weighting[d]) << "domain " << d;
  }
  // Image domains are numbered by their list position and keep their names.
  EXPECT_EQ(domains[0]->GetDomainId(), 0);
  EXPECT_EQ(domains[5]->GetDomainId(), 5);
  EXPECT_EQ(domains[0]->GetDomainName(), "first");
  EXPECT_EQ(domains[5]->GetDomainName(), "last");
  // The image domain's band and tolerance.
  EXPECT_FLOAT_EQ(std::static_pointer_cast<ImplicitSurfaceDomain<float>>(domains[0])->GetTolerance(), 1e-4f);
  // A mesh input without a mesh is a fixed domain without a surface; so is the null image.
  EXPECT_TRUE(domains[4]->IsFixed());
  EXPECT_TRUE(domains[5]->IsFixed());
  EXPECT_FALSE(domains[1]->IsFixed());

  // One surface per domain that has one, at the domain's own index.
  const auto& meshes = sampler.GetMeshes();
  ASSERT_EQ(meshes.size(), 6u);
  ASSERT_NE(meshes[0], nullptr);
  // An image brings no mesh of its own, so its surface is extracted from the distance values. The
  // bound only checks that a real surface came out, not an exact cell count.
  EXPECT_GT(meshes[0]->GetNumberOfCells(), 100);
  // The pointers are compared, not the contents: the sampler must refer to the wrapper's own
  // surface and not to a copy.
  EXPECT_EQ(meshes[1], flat->GetPolydata());
  EXPECT_EQ(meshes[2], geodesic->GetPolydata());
  EXPECT_EQ(meshes[3], nullptr);
  EXPECT_EQ(meshes[4], nullptr);
  EXPECT_EQ(meshes[5], nullptr);

  // Set-up hands every domain with its neighbourhood to the particle system.
  setUp(sampler);
  ParticleSystem* system = sampler.GetParticleSystem();
  ASSERT_EQ(system->GetNumberOfDomains(), 6u);
  for (unsigned int d = 0; d < 6; ++d) {
    EXPECT_EQ(system->GetDomain(d), domains[d]);
    // The particle system must hold the very neighbourhood object in the sampler's list, so that
    // settings made through the list take effect during a run.
    EXPECT_EQ(system->GetNeighborhood(d), sampler.GetNeighborhoodList()[d].GetPointer());
  }
}

TEST(Sampler, ImagesAddedTogetherAreTheImagesAddedOneByOne) {
  // Set up side by side, a batch gives the domains, names, surfaces and samples that
  // one call per image gives, in the batch's order (a null image included).
  const std::vector<test::FloatImage::Pointer> images = {smallEllipsoid(), nullptr, smallEllipsoid({0.5, 0.5, 0.5}),
                                                         smallEllipsoid({2.0, 2.0, 2.0})};
  const std::vector<std::string> names = {"a", "", "c", "d"};
  Sampler one, batch;
  for (size_t i = 0; i < images.size(); ++i) {
    one.AddImage(images[i], 4.0, names[i]);
  }
  // The braces build a new list from the iterators, so `images` itself stays intact for the null
  // checks in the loop below.
  batch.AddImages({images.begin(), images.end()}, 4.0, names);
  // The images have spacings 1, 0.5 and 2, so equal results mean that the batch settles on the
  // same one as the single calls do.
  EXPECT_EQ(batch.GetSpacing(), one.GetSpacing());
  ASSERT_EQ(batch.GetDomainList().size(), images.size());
  ASSERT_EQ(batch.GetNeighborhoodList().size(), images.size());
  ASSERT_EQ(batch.GetMeshes().size(), images.size());
  for (unsigned int d = 0; d < images.size(); ++d) {
    SCOPED_TRACE("domain " + std::to_string(d));
    const ParticleDomain& a = *one.GetDomainList()[d];
    const ParticleDomain& b = *batch.GetDomainList()[d];
    EXPECT_EQ(b.GetDomainId(), a.GetDomainId());
    EXPECT_EQ(b.GetDomainName(), a.GetDomainName());
    EXPECT_EQ(b.IsFixed(), a.IsFixed());
    // A null image gives a fixed domain without a surface. There is nothing to sample, so the
    // comparison ends here for that domain.
    if (!images[d]) {
      EXPECT_EQ(batch.GetMeshes()[d], nullptr);
      continue;
    }
    ASSERT_NE(batch.GetMeshes()[d], nullptr);
    EXPECT_EQ(batch.GetMeshes()[d]->GetNumberOfPoints(), one.GetMeshes()[d]->GetNumberOfPoints());
    // From here the values are compared exactly, without a tolerance. Both samplers must do the
    // same arithmetic on the same image, so any difference, however small, means that working side
    // by side has changed a result.
    const Point zero = a.GetZeroCrossingPoint();
    EXPECT_EQ(b.GetZeroCrossingPoint(), zero);
    EXPECT_EQ(b.SampleGradientAtPoint(zero, -1), a.SampleGradientAtPoint(zero, -1));
    EXPECT_EQ(b.GetCurvature(zero, -1), a.GetCurvature(zero, -1));
  }
}

TEST(Sampler, ImageSurfaceMeshLiesOnTheZeroLevel) {
  Sampler sampler;
  sampler.AddImage(smallEllipsoid(), 4.0, "");
  auto domain = std::static_pointer_cast<ImplicitSurfaceDomain<float>>(sampler.GetDomainList()[0]);
  vtkPolyData* surface = sampler.GetMeshes()[0];
  // Checking every 37th vertex keeps the loop short while still reaching all parts of the vertex
  // list.
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i += 37) {
    double x[3];
    surface->GetPoint(i, x);
    // The image stores distances, so the sampled value is about how far the vertex lies from the
    // surface: 0.05 is a twentieth of a voxel at this spacing. Interpolation between voxels rules
    // out an exact zero.
    EXPECT_LT(std::fabs(domain->Sample(pt(x[0], x[1], x[2]))), 0.05) << "point " << i;
  }
}

TEST(Sampler, DomainMarkedFixedBeforeSetUpKeepsThePlaceholderNeighbourhood) {
  Sampler sampler;
  sampler.AddMesh(sphereWrapper());
  sampler.AddMesh(sphereWrapper());
  // The flag is set by index while the particle system still has no domains. It has to come before
  // set-up, because that is when the neighbourhoods are handed over.
  sampler.GetParticleSystem()->SetDomainFlag(1);
  setUp(sampler);
  ParticleSystem* system = sampler.GetParticleSystem();
  EXPECT_EQ(system->GetNeighborhood(0), sampler.GetNeighborhoodList()[0].GetPointer());
  // The flagged domain keeps another object, not a null pointer, so code that asks for its
  // neighbourhood still gets one.
  EXPECT_NE(system->GetNeighborhood(1), sampler.GetNeighborhoodList()[1].GetPointer());
  EXPECT_NE(system->GetNeighborhood(1), nullptr);
}

// ---------------------------------------------------------------------------------
// Cutting planes and free-form constraints

TEST(Sampler, CuttingPlanesReachImageDomainsAlwaysAndMeshDomainsOnlyInMeshConstraintMode) {
  for (bool meshMode : {false, true}) {
    // Each mode needs a new sampler, since set-up runs once and the planes it attaches stay on the
    // domains.
    Sampler sampler;
    sampler.AddImage(smallEllipsoid(), 4.0, "");
    sampler.AddMesh(sphereWrapper());
    sampler.AddContour(test::makeClosedPolyline(10.0, 32));
    sampler.SetMeshFFCMode(meshMode);
    for (unsigned int d = 0; d < 3; ++d) {
      // The edges (1, 0, 0) and (0, 1, 0) from the first point have the cross product (0, 0, 1),
      // so this is the plane z = 5 facing up.
      sampler.SetCuttingPlane(d, v(0, 0, 5), v(1, 0, 5), v(0, 1, 5));
    }
    testing::internal::CaptureStdout();
    setUp(sampler);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(planesOf(sampler, 0), 1u);
    EXPECT_EQ(planesOf(sampler, 1), meshMode ? 1u : 0u);
    // The plane for the contour is recorded like the others but is not attached in either mode.
    EXPECT_EQ(planesOf(sampler, 2), 0u);
  }
}

TEST(Sampler, CuttingPlaneAfterSetUpIsAppliedAtOnce) {
  Sampler sampler;
  sampler.AddImage(smallEllipsoid(), 4.0, "");
  testing::internal::CaptureStdout();
  sampler.SetCuttingPlane(0, v(0, 0, 5), v(1, 0, 5), v(0, 1, 5));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Before set-up the plane is only recorded, so the domain has none. It is attached by the setUp
  // call that follows.
  EXPECT_EQ(planesOf(sampler, 0), 0u);

  setUp(sampler);
  EXPECT_EQ(planesOf(sampler, 0), 1u);
  testing::internal::CaptureStdout();
  // The last two points are given in the opposite order from the first plane, which turns the
  // normal round: (0, 1, 0) x (1, 0, 0) = (0, 0, -1). The order of the points thus decides which
  // side is kept.
  sampler.SetCuttingPlane(0, v(0, 0, 7), v(0, 1, 7), v(1, 0, 7));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Initialized plane\n");
  // The new plane is appended after the one from set-up and does not replace it, so it is found at
  // index 1. The sampler's own record grows to two as well.
  ASSERT_EQ(planesOf(sampler, 0), 2u);
  const PlaneConstraint& added = sampler.GetDomainList()[0]->GetConstraints()->getPlaneConstraints()[1];
  EXPECT_EQ(added.getPlaneNormal(), Eigen::Vector3d(0, 0, -1));
  EXPECT_EQ(added.getPlanePoint(), Eigen::Vector3d(0, 0, 7));
  EXPECT_EQ(sampler.GetCuttingPlanes()[0].size(), 2u);
}

TEST(Sampler, SetUpMessagesAtNonZeroVerbosity) {
  Sampler sampler;
  sampler.SetVerbosity(1);
  EXPECT_EQ(sampler.GetOptimizer()->GetVerbosity(), 1);
  sampler.AddImage(smallEllipsoid(), 4.0, "");
  // The edges are two units long here, so their cross product is (0, 0, 4). The message below
  // shows 0 0 1, which means the normal is scaled to unit length.
  sampler.SetCuttingPlane(0, v(0, 0, 5), v(2, 0, 5), v(0, 2, 5));
  // With edges (0, 0, 1) and (0, 1, 0) the cross product is (-1, 0, 0), so this is the plane x = 1
  // facing towards negative x.
  sampler.SetCuttingPlane(0, v(1, 0, 0), v(1, 0, 1), v(1, 1, 0));
  test::LogCapture log;
  testing::internal::CaptureStdout();
  setUp(sampler);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Adding cutting plane constraint to domain 0 shape 0 with normal 0 0 1 and point 0 0 5\n"),
            std::string::npos)
      << out;
  // There is one domain, so the number after "shape" in the message is the index of the plane
  // within that domain. The normal's elements are padded to the width of -1, hence the double
  // spaces.
  EXPECT_NE(out.find("Adding cutting plane constraint to domain 0 shape 1 with normal -1  0  0 and point 1 0 0\n"),
            std::string::npos)
      << out;
}

TEST(Sampler, CollinearPlanePointsAreRefused) {
  testing::internal::CaptureStderr();
  // The edges (1, 1, 1) and (2, 2, 2) are parallel, so their cross product is zero and there is no
  // direction to scale to unit length.
  const std::string text = test::exceptionText<std::runtime_error>(
      [] { Sampler::ComputePlaneNormal(v(0, 0, 0), v(1, 1, 1), v(2, 2, 2)); });
  EXPECT_EQ(text, "Error computing plane normal");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in Sampler::ComputePlaneNormal\nThere was an issue with a cutting plane that was defined. It has "
            "yielded a 0,0,0 vector. Please check the inputs.\n");

  Sampler sampler;
  // No domain has been added: planes are computed from the recorded points alone. Naming index 1
  // first makes the list grow to two entries, with an empty one for domain 0. The edges (0, 3, 0)
  // and (3, 0, 0) give (0, 0, -9), which becomes (0, 0, -1).
  sampler.SetCuttingPlane(1, v(0, 0, 2), v(0, 3, 2), v(3, 0, 2));
  const auto planes = sampler.ComputeCuttingPlanes();
  ASSERT_EQ(planes.size(), 2u);
  EXPECT_TRUE(planes[0].empty());
  ASSERT_EQ(planes[1].size(), 1u);
  EXPECT_EQ(planes[1][0].first, v(0, 0, -1));
  // The second member of each pair is the first of the three points that define the plane.
  EXPECT_EQ(planes[1][0].second, v(0, 0, 2));

  // Two equal points make one edge zero, which leads to the same zero cross product. One such
  // plane makes the whole computation throw, even though domain 1 has a valid one.
  sampler.SetCuttingPlane(0, v(1, 1, 1), v(1, 1, 1), v(0, 0, 0));
  testing::internal::CaptureStderr();
  EXPECT_EQ(test::exceptionText<std::runtime_error>([&] { sampler.ComputeCuttingPlanes(); }),
            "Error computing plane normal");
  testing::internal::GetCapturedStderr();
}

TEST(Sampler, TransformCuttingPlanesCarriesTheReferencePlaneIntoAlignedShapes) {
  // Shape 1 is shape 0 turned by 90 degrees about x, with corresponding particles;
  // Procrustes then gives transforms whose relative rotation is that turn.
  auto sphere = test::makeEllipsoidMesh(10.0, 8.0, 6.0, 2);
  auto turned = vtkSmartPointer<vtkPolyData>::New();
  turned->DeepCopy(sphere);
  // Every vertex (x, y, z) moves to (x, -z, y), so the z axis (0, 0, 1) ends at (0, -1, 0). The
  // plane carried over at the end of the test is expected to make this same move.
  for (vtkIdType i = 0; i < turned->GetNumberOfPoints(); ++i) {
    double x[3];
    sphere->GetPoint(i, x);
    turned->GetPoints()->SetPoint(i, x[0], -x[2], x[1]);
  }
  std::vector<Point> first, second;
  // Indices 0, 3, ... 39 give 14 particles. Procrustes leaves the transforms alone below ten, so a
  // much shorter list would make the test fail for that reason.
  for (vtkIdType i = 0; i < 40; i += 3) {
    double x[3];
    sphere->GetPoint(i, x);
    first.push_back(pt(x[0], x[1], x[2]));
    second.push_back(pt(x[0], -x[2], x[1]));
  }
  Sampler sampler;
  // Without this mode the planes would not be attached to mesh domains, and there would be nothing
  // to transform.
  sampler.SetMeshFFCMode(true);
  sampler.AddMesh(std::make_shared<VtkMeshWrapper>(sphere));
  sampler.AddMesh(std::make_shared<VtkMeshWrapper>(turned));
  sampler.SetInitialPoints({first, second});
  for (unsigned int d = 0; d < 2; ++d) {
    // Both shapes start with the plane z = 1 in their own coordinates, so a different plane on
    // shape 1 at the end can only come from the transforms.
    sampler.SetCuttingPlane(d, v(0, 0, 1), v(1, 0, 1), v(0, 1, 1));
  }

  // Before set-up nothing happens.
  sampler.TransformCuttingPlanes(0);
  EXPECT_TRUE(sampler.GetDomainList()[1]->GetConstraints()->getPlaneConstraints().empty());

  // The order matters from here on: set-up creates the particles and attaches the planes,
  // registration computes the transforms from those particles, and only then can the reference
  // plane be carried across.
  setUp(sampler);
  ProcrustesRegistration procrustes;
  procrustes.SetParticleSystem(sampler.GetParticleSystem());
  procrustes.RunRegistration();
  testing::internal::CaptureStdout();
  sampler.TransformCuttingPlanes(0);
  testing::internal::GetCapturedStdout();

  const PlaneConstraint& reference = sampler.GetDomainList()[0]->GetConstraints()->getPlaneConstraints()[0];
  // The reference shape's plane must come back unchanged, although its own transform need not be
  // the identity.
  EXPECT_LT((reference.getPlaneNormal() - Eigen::Vector3d(0, 0, 1)).norm(), 1e-9);
  EXPECT_LT((reference.getPlanePoint() - Eigen::Vector3d(0, 0, 1)).norm(), 1e-9);
  const PlaneConstraint& carried = sampler.GetDomainList()[1]->GetConstraints()->getPlaneConstraints()[0];
  // The normal (0, 0, 1) and the point (0, 0, 1) both turn into (0, -1, 0). They agree only
  // because the turn is about the origin; with a shift between the shapes the point would move by
  // it and the normal would not.
  EXPECT_LT((carried.getPlaneNormal() - Eigen::Vector3d(0, -1, 0)).norm(), 1e-9);
  EXPECT_LT((carried.getPlanePoint() - Eigen::Vector3d(0, -1, 0)).norm(), 1e-9);
}

TEST(Sampler, FreeFormConstraintGoesOnTheSurfaceOfItsOwnDomain) {
  // A contour adds no surface: the mesh after it must still get its own surface. The
  // image after them gets the constraint on its own surface mesh.
  auto paint = test::makeIcosphere(10.0, 2);
  // The comparison is strict, so vertices exactly on the equator belong to the excluded part.
  test::addFloatPointField(paint, "ffc_paint", [](double, double, double z) { return z > 0 ? 1.0f : 0.0f; });
  FreeFormConstraint ffc;
  ffc.setDefinition(paint);
  ffc.setPainted(true);
  ffc.createInoutPolyData();

  // The wrapper is kept in a variable so that its surface can be compared with the one the
  // constraint ends up on.
  auto wrapper = sphereWrapper();
  Sampler sampler;
  sampler.SetVerbosity(1);
  sampler.SetMeshFFCMode(true);
  // The contour takes domain index 0 but has no surface. A list of surfaces without a gap for it
  // would give the mesh at index 1 the image's surface.
  sampler.AddContour(test::makeClosedPolyline(10.0, 32));
  sampler.AddMesh(wrapper);
  sampler.AddImage(smallEllipsoid(), 4.0, "");
  sampler.AddFreeFormConstraint(1, ffc);
  sampler.AddFreeFormConstraint(2, ffc);
  // The list reaches up to the highest index used, and the entry for domain 0, which was not
  // named, is an unset constraint.
  ASSERT_EQ(sampler.GetFFCs().size(), 3u);
  EXPECT_FALSE(sampler.GetFFCs()[0].isSet());

  test::LogCapture log;
  testing::internal::CaptureStdout();
  setUp(sampler);
  const std::string out = testing::internal::GetCapturedStdout();
  const FreeFormConstraint& onMesh = sampler.GetDomainList()[1]->GetConstraints()->getFreeformConstraint();
  ASSERT_TRUE(onMesh.readyForOptimize());
  // The constraint was painted on another sphere, so its mesh must now be the domain's own surface
  // object; the painted region is carried over to it.
  EXPECT_EQ(onMesh.getMesh()->polyData(), wrapper->GetPolydata());
  // Inside the painted upper half the signed distance is negative, outside positive.
  EXPECT_LT(onMesh.constraintEval(Eigen::Vector3d(0, 0, 10)), 0.0);
  EXPECT_GT(onMesh.constraintEval(Eigen::Vector3d(0, 0, -10)), 0.0);
  const FreeFormConstraint& onImage = sampler.GetDomainList()[2]->GetConstraints()->getFreeformConstraint();
  ASSERT_TRUE(onImage.readyForOptimize());
  EXPECT_EQ(onImage.getMesh()->polyData(), sampler.GetMeshes()[2]);
  // The contour got nothing.
  EXPECT_FALSE(sampler.GetDomainList()[0]->GetConstraints()->isActive());

  // Image domains log their constraint; at non-zero verbosity both print their surface.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Initializing FFCs for domain 2 / 3"});
  // Only domains 1 and 2 have both a surface and a constraint. The counts are read from the
  // sampler's surfaces, so the text does not depend on how finely the image's surface is meshed.
  for (unsigned int d : {1u, 2u}) {
    vtkPolyData* surface = sampler.GetMeshes()[d];
    EXPECT_NE(out.find("dom " + std::to_string(d) + " point count " + std::to_string(surface->GetNumberOfPoints()) +
                       " faces " + std::to_string(surface->GetNumberOfCells()) + "\n"),
              std::string::npos)
        << out;
  }
}

// ---------------------------------------------------------------------------------
// Transform and points files

TEST(Sampler, ReadsTransformsAndPrefixTransformsOnePerDomain) {
  test::TempDir dir;
  // A third matrix more than the domains: ignored.
  writeTransformFile(dir.file("transforms"), 3, {translation(1, 2, 3), translation(4, 5, 6), translation(7, 8, 9)});
  Transform scaled;
  scaled.set_identity();
  // Only x is doubled, so this matrix cannot be confused with the translations. All the matrices
  // in the two files differ, and a swap between domains or between transform and prefix would
  // show.
  scaled(0, 0) = 2.0;
  writeTransformFile(dir.file("prefix"), 2, {scaled, translation(0, 0, -1)});

  Sampler sampler;
  sampler.AddMesh(sphereWrapper());
  sampler.AddMesh(sphereWrapper());
  sampler.SetTransformFile(dir.file("transforms"));
  sampler.SetPrefixTransformFile(dir.file("prefix"));
  setUp(sampler);
  ParticleSystem* system = sampler.GetParticleSystem();
  // The two kinds are stored side by side and not multiplied together, so each reads back exactly
  // as written.
  EXPECT_EQ(system->GetTransform(0), translation(1, 2, 3));
  EXPECT_EQ(system->GetTransform(1), translation(4, 5, 6));
  EXPECT_EQ(system->GetPrefixTransform(0), scaled);
  EXPECT_EQ(system->GetPrefixTransform(1), translation(0, 0, -1));
}

TEST(Sampler, BadTransformFilesFailWithTheirReason) {
  test::TempDir dir;
  writeTransformFile(dir.file("one"), 1, {translation(1, 2, 3)});
  // Claims two matrices but holds one and a half.
  writeTransformFile(dir.file("truncated"), 2, {translation(1, 2, 3)}, 64);
  // Claims 2^32 - 1 matrices in four bytes: must fail before allocating anything.
  writeTransformFile(dir.file("corrupt"), 0xffffffffu, {});
  // Two bytes cannot hold the four-byte count, so this file's error message has no number to
  // report.
  test::writeFile(dir.file("tiny"), "ab");

  struct Case {
    std::string file;
    std::string error;
    // Failures while opening or reading a file are both printed and thrown. A complete file with
    // too few matrices for the domains is only thrown.
    bool toStderr;
  };
  const Case cases[] = {
      {"one", "Transform file " + dir.file("one") + " holds 1 transforms for 2 domains", false},
      {"truncated", "Transform file " + dir.file("truncated") + " is shorter than its count of 2 transforms", true},
      {"corrupt", "Transform file " + dir.file("corrupt") + " is shorter than its count of 4294967295 transforms",
       true},
      {"tiny", "Transform file " + dir.file("tiny") + " is shorter than its count of transforms", true},
      {"missing", "Could not open filename " + dir.file("missing"), true},
  };
  for (const Case& c : cases) {
    // Both setters must lead to the same messages, so every bad file is tried in each role.
    for (bool prefix : {false, true}) {
      Sampler sampler;
      sampler.AddMesh(sphereWrapper());
      sampler.AddMesh(sphereWrapper());
      if (prefix) {
        sampler.SetPrefixTransformFile(dir.file(c.file));
      } else {
        sampler.SetTransformFile(dir.file(c.file));
      }
      // The capture ends in every pass, because exceptionText catches the exception and the check
      // on stderr still runs.
      testing::internal::CaptureStderr();
      EXPECT_EQ(test::exceptionText<std::runtime_error>([&] { setUp(sampler); }), c.error) << c.file;
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.toStderr ? c.error + "\n" : "") << c.file;
    }
  }
}

TEST(ObjectReader, ReadsRecordsBitForBitAndAppendsToItsList) {
  test::TempDir dir;
  Transform odd;
  for (unsigned int i = 0; i < 16; ++i) {
    // Values such as 1/3 and 1/5 have no finite binary form, so a reader that went through text or
    // single precision would not give back the same bits.
    odd.data_block()[i] = 1.0 / (i + 3.0) - 1e-300 * i;
  }
  writeTransformFile(dir.file("two"), 2, {odd, translation(-1, 0, 1)});
  writeTransformFile(dir.file("empty"), 0, {});

  ObjectReader<TransformMatrix> reader;
  reader.SetFileName(dir.file("empty"));
  // A count of zero is a valid file: it adds nothing and raises no error.
  reader.Update();
  EXPECT_TRUE(reader.GetOutput().empty());
  reader.SetFileName(dir.file("two"));
  reader.Update();
  // The second Update reads the same file again and appends its records after the first ones: 0 +
  // 2 + 2 = 4. Index 2 is therefore the first matrix once more.
  reader.Update();
  ASSERT_EQ(reader.GetOutput().size(), 4u);
  EXPECT_EQ(reader.GetOutput()[0], odd);
  EXPECT_EQ(reader.GetOutput()[1], translation(-1, 0, 1));
  EXPECT_EQ(reader.GetOutput()[2], odd);

  // A failed read leaves the list as it was.
  reader.SetFileName(dir.file("missing"));
  testing::internal::CaptureStderr();
  // The failing read also prints to stderr. The capture around it only keeps that text out of the
  // test's output.
  EXPECT_THROW(reader.Update(), std::runtime_error);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(reader.GetOutput().size(), 4u);
}

TEST(Sampler, PointsFilesComeBeforeInitialPositionsAndEmptyNamesAreSkipped) {
  test::TempDir dir;
  particles::write_particles_from_vector(dir.file("zero.particles"), {pt(10, 0, 0), pt(0, 10, 0)});
  particles::write_particles_from_vector(dir.file("two.vtk"), {pt(0, 0, 12), pt(0, 0, -12), pt(12, 0, 0)});

  Sampler sampler;
  for (int d = 0; d < 3; ++d) {
    // The radii are 10, 11 and 12, which the points given for each domain below have to match.
    sampler.AddMesh(sphereWrapper(false, 10.0 + d));
  }
  // The form without an index fills the first slot. Naming index 2 next makes the list grow and
  // leaves an empty name for domain 1.
  sampler.SetPointsFile(dir.file("zero.particles"));
  sampler.SetPointsFile(2, dir.file("two.vtk"));
  EXPECT_EQ(sampler.GetPointsFiles(), (std::vector<std::string>{dir.file("zero.particles"), "", dir.file("two.vtk")}));
  // The list covers two of the three domains, and domain 2 simply gets no further points.
  sampler.SetInitialPoints({{pt(-10, 0, 0)}, {pt(0, -11, 0)}});
  setUp(sampler);

  ParticleSystem* system = sampler.GetParticleSystem();
  // Domain 0 gets 2 points from its file and 1 initial position, domain 1 just its initial
  // position, and domain 2 the 3 from its file.
  ASSERT_EQ(system->GetNumberOfParticles(0), 3u);
  ASSERT_EQ(system->GetNumberOfParticles(1), 1u);
  ASSERT_EQ(system->GetNumberOfParticles(2), 3u);
  // On the surface, in file order, the initial positions after the file's.
  EXPECT_LT(system->GetPosition(0, 0).EuclideanDistanceTo(pt(10, 0, 0)), 0.5);
  EXPECT_LT(system->GetPosition(1, 0).EuclideanDistanceTo(pt(0, 10, 0)), 0.5);
  EXPECT_LT(system->GetPosition(2, 0).EuclideanDistanceTo(pt(-10, 0, 0)), 0.5);
  // GetPosition takes the particle first and the domain second, so these are the first and last
  // points of domain 2.
  EXPECT_LT(system->GetPosition(0, 2).EuclideanDistanceTo(pt(0, 0, 12)), 0.5);
  EXPECT_LT(system->GetPosition(2, 2).EuclideanDistanceTo(pt(12, 0, 0)), 0.5);
  // The shape matrix saw every particle.
  EXPECT_EQ(sampler.GetShapeMatrix()->rows(), 9u);

  Sampler missing;
  missing.AddMesh(sphereWrapper());
  missing.SetPointsFile(dir.file("nothing.particles"));
  // Unlike an empty name, a name whose file cannot be read stops set-up with an exception, and the
  // message includes the path.
  EXPECT_EQ(test::exceptionText<std::runtime_error>([&] { setUp(missing); }),
            "Unable to read file: " + dir.file("nothing.particles"));
}

}  // namespace
}  // namespace zorvane
