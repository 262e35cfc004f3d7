/*
 * Spreads corresponding particles over a set of shapes, driving a Sampler from the settings
 * through to the written files. Callers hand over settings and inputs, much of which goes straight
 * to the sampler, and then call Run, which checks them and loads the domains through a first
 * Sampler::Execute. The phases Initialize, AddAdaptivity and RunOptimize then each set weights and
 * an iteration budget, execute the same sampler again and write results. Domains are ordered shape
 * by shape: domain d is kind d % m_domains_per_shape of shape d / m_domains_per_shape. Copies
 * share one sampler, and with it the particle system and the optimizer.
 */
#include "Optimize/Optimize.h"

#include <Eigen/Core>
#include <itkCommand.h>
#include <itkImage.h>
#include <itkPoint.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <vnl/vnl_matrix_fixed.h>
#include <vnl/vnl_vector_fixed.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "Common/Logging.h"
#include "Mesh/Mesh.h"
#include "Optimize/Constraints/Constraints.h"
#include "Optimize/Constraints/FreeFormConstraint.h"
#include "Optimize/Domain/MeshDomain.h"
#include "Optimize/Domain/ParticleDomain.h"
#include "MeshWrapper/VtkMeshWrapper.h"
#include "Optimize/Function/CorrespondenceFunction.h"
#include "Optimize/Function/CurvatureSamplingFunction.h"
#include "Optimize/Function/DisentangledCorrespondenceFunction.h"
#include "Optimize/Function/DualVectorFunction.h"
#include "Optimize/Function/LegacyCorrespondenceFunction.h"
#include "Optimize/Function/SamplingFunction.h"
#include "Optimize/GradientDescentOptimizer.h"
#include "Optimize/Matrix/LinearRegressionShapeMatrix.h"
#include "Optimize/Matrix/MixedEffectsShapeMatrix.h"
#include "Optimize/Matrix/ShapeGradientMatrix.h"
#include "Optimize/Matrix/ShapeMatrix.h"
#include "Optimize/ObjectReader.h"
#include "Optimize/ParticleGoodBadAssessment.h"
#include "Optimize/ParticleSystem.h"
#include "Durable/ProjectLock.h"
#include "Optimize/ProcrustesRegistration.h"
#include "Optimize/Sampler.h"
#include "Project/Project.h"

namespace zorvane {

namespace {

//! The thread budget of a run: oneTBB's default, or TBB_NUM_THREADS read as an integer
//! (text that is not a number reads as 0), at least 1.
int threadBudget() {
  const char* text = std::getenv("TBB_NUM_THREADS");
  if (!text) {
    return oneapi::tbb::info::default_concurrency();
  }
  // strtol reports overflow only through errno and leaves it alone on success, so an old ERANGE
  // has to be cleared before the call.
  errno = 0;
  long value = std::strtol(text, nullptr, 10);
  // Out-of-range text comes back as the nearest long with ERANGE, and a 64-bit long can also hold
  // values an int cannot. Both are clamped here, before the cast: "99999999999" becomes INT_MAX
  // and a huge negative number becomes 1.
  if (errno == ERANGE || value > INT_MAX) {
    value = value < 0 ? 1 : INT_MAX;
  }
  // Lifts zero, small negative numbers and unreadable text to one thread, since the result is used
  // as the parallelism limit of the run.
  return static_cast<int>(std::max(1L, value));
}

//! The integer part of log2(t); 0 for t <= 1.
int splitCount(int t) {
  int n = 0;
  // Goes on while the next power of two still fits into t. For t = 100, 64 fits and 128 does not,
  // so the result is 6; for t = 128 it is 7. The shift is done in 64 bits because 1 << 31 does not
  // fit an int when t is close to INT_MAX.
  while (t > 1 && (int64_t{1} << (n + 1)) <= t) {
    n++;
  }
  return n;
}

}  // namespace

// The sampler exists from construction on, so the setters below can forward to it before any input
// is added.
Optimize::Optimize() : m_sampler(std::make_shared<Sampler>()) {}

// Copies the sampler pointer, not the sampler, so settings made through a copy also reach the
// original. The observer owner is copied too and still names the original, which is why destroying
// the copy leaves the original's observer in place.
Optimize::Optimize(const Optimize& other) = default;

Optimize::~Optimize() {
  // The optimizer may outlive this object (copies share the sampler): an observer bound
  // to this object must not stay behind.
  if (m_iteration_observer_owner == this && m_sampler) {
    m_sampler->GetOptimizer()->RemoveObserver(m_iteration_observer_tag);
  }
}

Optimize::TimePoint Optimize::now() const { return std::chrono::system_clock::now(); }

// ---------------------------------------------------------------------------
// settings and inputs

void Optimize::SetDomainsPerShape(int domains_per_shape) {
  // Kept here for planning and for mapping a domain to its kind, and passed on at once;
  // SetParameters sends it again to the sampler and also to the particle system.
  m_domains_per_shape = domains_per_shape;
  m_sampler->SetDomainsPerShape(domains_per_shape);
}

void Optimize::SetUseMeshBasedAttributes(bool use_mesh_based_attributes) {
  m_mesh_based_attributes = use_mesh_based_attributes;
  // The two general matrices are registered at most once, however often attributes are switched
  // on. Switching them off clears the setting but leaves the observers registered, so switching on
  // again must not add them a second time.
  if (use_mesh_based_attributes && !m_attribute_observers_registered) {
    m_sampler->GetParticleSystem()->RegisterObserver(m_sampler->GetGeneralShapeMatrix());
    m_sampler->GetParticleSystem()->RegisterObserver(m_sampler->GetGeneralShapeGradientMatrix());
    m_attribute_observers_registered = true;
  }
}

void Optimize::SetAttributesPerDomain(std::vector<int> attributes_per_domain) {
  m_attributes_per_domain = attributes_per_domain;
  m_sampler->SetAttributesPerDomain(attributes_per_domain);
}

void Optimize::SetAttributeScales(std::vector<double> scales) { m_sampler->SetAttributeScales(scales); }

void Optimize::SetFieldAttributes(std::vector<std::string> field_attributes) {
  m_sampler->SetFieldAttributes(field_attributes);
}

void Optimize::SetCuttingPlane(unsigned int i, const vnl_vector_fixed<double, 3>& va,
                               const vnl_vector_fixed<double, 3>& vb, const vnl_vector_fixed<double, 3>& vc) {
  m_sampler->SetCuttingPlane(i, va, vb, vc);
}

std::vector<std::vector<std::pair<vnl_vector_fixed<double, 3>, vnl_vector_fixed<double, 3>>>>
Optimize::ComputeCuttingPlanes() const {
  return m_sampler->ComputeCuttingPlanes();
}

void Optimize::AddFreeFormConstraint(unsigned int i, const FreeFormConstraint& constraint) {
  m_sampler->AddFreeFormConstraint(i, constraint);
}

std::vector<FreeFormConstraint> Optimize::GetFreeFormConstraints() const { return m_sampler->GetFFCs(); }

void Optimize::SetMeshFFCMode(bool mesh_ffc_mode) {
  m_mesh_ffc_mode = mesh_ffc_mode;
  m_sampler->SetMeshFFCMode(mesh_ffc_mode);
}

void Optimize::SetPrefixTransform(unsigned int i, const vnl_matrix_fixed<double, 4, 4>& transform) {
  m_sampler->GetParticleSystem()->SetPrefixTransform(i, transform);
}

void Optimize::SetExplanatoryVariables(const std::vector<double>& values) {
  // Both regression matrices get the values, because whether the plain or the mixed effects model
  // is used is decided later, in SetCorrespondenceModeForOptimization.
  m_sampler->GetLinearRegressionShapeMatrix()->SetExplanatory(values);
  m_sampler->GetMixedEffectsShapeMatrix()->SetExplanatory(values);
}

void Optimize::SetFixedDomains(std::vector<int> flags) {
  m_domain_flags = std::move(flags);
  // The mark is only ever raised here: passing an empty list later empties the flags but leaves
  // GetNarrowBand at its value for fixed domains.
  if (!m_domain_flags.empty()) {
    m_fixed_domains_present = true;
  }
}

double Optimize::GetNarrowBand() const {
  // Fixed domains take precedence even over a narrow band set explicitly. AddImages reads this
  // value while adding, so fixed domains and the narrow band have to be set before the images they
  // should affect.
  if (m_fixed_domains_present) {
    return 1e10;
  }
  return m_narrow_band_set ? m_narrow_band : 4.0;
}

void Optimize::SetShowVisualizer(bool show) {
  // The cast makes a negative verbosity a very large number, so it counts as the most talkative
  // level. The other verbosity tests in this class work the same way.
  if (show && static_cast<unsigned int>(m_verbosity_level) > 0) {
    std::cout << "WARNING Using the visualizer will increase run time!\n";
  }
  m_show_visualizer = show;
}

void Optimize::SetCutPlanes(std::vector<std::array<PointType, 3>> cut_planes) { m_cut_planes = std::move(cut_planes); }

void Optimize::SetSharedBoundaryEnabled(bool enabled) { m_sampler->SetSharedBoundaryEnabled(enabled); }

void Optimize::SetSharedBoundaryWeight(double weight) { m_sampler->SetSharedBoundaryWeight(weight); }

bool Optimize::DomainUsesNormals(unsigned int d) const {
  // Maps a domain of any shape to its kind: with 2 domains per shape, domain 5 is kind 1 of the
  // third shape. The lower bound of 1 keeps the modulo defined before a valid domain count is set.
  // Kinds past the end of the list have their normals off.
  const unsigned int k = d % static_cast<unsigned int>(std::max(1, m_domains_per_shape));
  return k < m_use_normals.size() && m_use_normals[k];
}

void Optimize::AddImage(itk::SmartPointer<ImageType> image, std::string name) {
  AddImages({image}, {std::move(name)});
}

void Optimize::AddImages(const std::vector<itk::SmartPointer<ImageType>>& images,
                         const std::vector<std::string>& names) {
  // Only the normals read a domain's normal-derivative images: a domain whose normals
  // are off is set up without them (Run releases them there anyway).
  const size_t first = m_sampler->GetDomainList().size();
  std::vector<bool> partial_derivatives(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    // The index has to continue from the domains already in the sampler. With 3 domains present,
    // the first image of this batch is domain 3, and its kind is derived from that number rather
    // than from its place in the batch.
    partial_derivatives[i] = DomainUsesNormals(static_cast<unsigned int>(first + i));
  }
  m_sampler->AddImages(images, GetNarrowBand(), names, partial_derivatives);
  for (const auto& image : images) {
    // Counts inputs, that is domains, not shapes with all their domains. A null image is counted
    // as well but leaves the spacing alone.
    m_num_shapes++;
    if (image) {
      // Five voxels along the first axis, for instance 2.5 for a voxel size of 0.5. The value is
      // overwritten by each input, so the last one added decides the distance that Initialize
      // passes to the particle splitting.
      m_spacing = image->GetSpacing()[0] * 5;
    }
  }
}

void Optimize::AddMesh(vtkSmartPointer<vtkPolyData> mesh) {
  if (mesh) {
    // The wrapper refuses a surface that is not made of triangles before anything is
    // added or counted.
    auto wrapper = std::make_shared<VtkMeshWrapper>(mesh, m_geodesics_enabled, m_geodesic_cache_size_multiplier);
    m_sampler->AddMesh(wrapper);
  } else {
    // A missing mesh is still handed on and counted, so m_num_shapes stays in step with the number
    // of inputs given.
    m_sampler->AddMesh(nullptr);
  }
  m_num_shapes++;
  // Meshes and contours have no voxel size to derive a splitting distance from, so a fixed one is
  // used.
  m_spacing = 0.5;
}

void Optimize::AddContour(vtkSmartPointer<vtkPolyData> contour) {
  m_sampler->AddContour(contour);
  m_num_shapes++;
  m_spacing = 0.5;
}

void Optimize::SetPointFiles(const std::vector<std::string>& point_files) {
  for (size_t i = 0; i < point_files.size(); i++) {
    // The position in the list is the domain index, so the files must be in the order in which the
    // inputs were added.
    m_sampler->SetPointsFile(static_cast<unsigned int>(i), point_files[i]);
  }
}

void Optimize::SetInitialPoints(std::vector<PointList> initial_points) {
  m_sampler->SetInitialPoints(std::move(initial_points));
}

// ---------------------------------------------------------------------------
// queries

Eigen::MatrixXd Optimize::GetParticleSystem() const {
  // Copies the general shape matrix element by element from the vnl type to Eigen. The result is a
  // snapshot that does not follow later particle moves.
  const auto& shape_matrix = *m_sampler->GetGeneralShapeMatrix();
  Eigen::MatrixXd matrix(shape_matrix.rows(), shape_matrix.cols());
  for (unsigned int i = 0; i < shape_matrix.rows(); i++) {
    for (unsigned int j = 0; j < shape_matrix.cols(); j++) {
      matrix(i, j) = shape_matrix(i, j);
    }
  }
  return matrix;
}

vnl_vector_fixed<double, 3> Optimize::TransformPoint(int domain, vnl_vector_fixed<double, 3> input) {
  // Both files must be named for a point to be transformed; with only one of them the input is
  // returned unchanged.
  if (m_prefix_transform_file.empty() || m_transform_file.empty()) {
    return input;
  }
  auto* system = m_sampler->GetParticleSystem();
  // The transforms of a domain exist only once the run has registered it with the
  // particle system; until then the point is used as given.
  if (domain < 0 || static_cast<unsigned int>(domain) >= system->GetNumberOfDomains()) {
    return input;
  }
  // With the point as a column on the right, the prefix transform acts first and the domain's own
  // transform second. Swapping the factors would give another result as soon as rotation and
  // translation mix.
  const auto transform = system->GetTransform(domain) * system->GetPrefixTransform(domain);
  PointType p;
  p[0] = input[0];
  p[1] = input[1];
  p[2] = input[2];
  const PointType q = ParticleSystem::TransformPoint(p, transform);
  return vnl_vector_fixed<double, 3>(q[0], q[1], q[2]);
}

double Optimize::GetMinNeighborhoodRadius() {
  double radius = 0.0;
  auto* system = m_sampler->GetParticleSystem();
  for (unsigned int d = 0; d < system->GetNumberOfDomains(); d++) {
    const double area = system->GetDomain(d)->GetSurfaceArea();
    const double count = static_cast<double>(system->GetNumberOfParticles(d));
    // Radius of a disc that covers one particle's share of the surface; the largest over the
    // domains is returned. An area of 314.16 with 100 particles gives sqrt(314.16 / 314.16) = 1.
    // The domains need particles, as a count of zero makes the result infinite.
    radius = std::max(radius, std::sqrt(area / (count * M_PI)));
  }
  return radius;
}

void Optimize::AddSinglePoint() {
  auto* system = m_sampler->GetParticleSystem();
  if (system->GetNumberOfDomains() == 0) {
    return;
  }
  // One seed from the first domain serves all of them: each empty domain gets its valid location
  // nearest to it, so the first particles start at matching places. Domains that already hold
  // particles, such as those from point files, are left as they are.
  const PointType seed = system->GetDomain(0)->GetZeroCrossingPoint();
  for (unsigned int d = 0; d < system->GetNumberOfDomains(); d++) {
    if (system->GetNumberOfParticles(d) > 0) {
      continue;
    }
    system->AddPosition(system->GetDomain(d)->GetValidLocationNear(seed), d);
  }
}

void Optimize::PrintStartMessage(std::string message, unsigned int vlevel) const {
  // A message appears only if its level is below the verbosity: level 0 needs verbosity 1 or more,
  // level 1 needs 2 or more.
  if (vlevel < static_cast<unsigned int>(m_verbosity_level)) {
    std::cout << message;
    std::cout.flush();
  }
}

void Optimize::PrintDoneMessage(unsigned int vlevel) const {
  if (vlevel < static_cast<unsigned int>(m_verbosity_level)) {
    std::cout << "Done." << std::endl;
  }
}

// ---------------------------------------------------------------------------
// the run

bool Optimize::Run() {
  // The run returns false only when SetParameters refuses the settings; an aborted run returns
  // true. Problems with locks, input fields, point files or constraints are thrown as exceptions,
  // so everything that must be undone is held by guard objects.
  m_start_time = now();
  m_last_update_time = m_start_time;
  // Aborted while the inputs were loading: nothing is set up, and the inputs may be
  // incomplete (none at all), which is no error of the run's settings.
  if (GetAborted()) {
    return true;
  }

  // The output folder's particle files are staged until the run ends (see
  // CommitParticleFiles); the mark goes on every way out.
  struct RunningMark {
    bool& running;
    explicit RunningMark(bool& flag) : running(flag) { running = true; }
    ~RunningMark() { running = false; }
  } running_mark(m_running);
  // A script's run writes the files of a project: it holds the project's lock through
  // its commit, and finishes first what an interrupted save of the project left (which
  // would otherwise be completed later, over this run's files).
  std::unique_ptr<ProjectLock> project_lock;
  if (!m_output_commit && m_file_output_enabled && !m_locked_project_file.empty()) {
    project_lock = std::make_unique<ProjectLock>(m_locked_project_file, "zorvane_py optimize");
    const auto earlier =
        StagedFiles::recover(boost::filesystem::path(m_locked_project_file).parent_path().string());
    // Either message stops the run before it has staged or changed anything. When both are filled,
    // the one in going is reported.
    if (!earlier.going.empty() || !earlier.incomplete.empty()) {
      throw std::runtime_error(earlier.going.empty() ? earlier.incomplete : earlier.going);
    }
  }
  PrepareParticleCommit();
  // A run that ends without its commit lets go of what it staged, and of the folders
  // it holds for that (a later writer of them is refused while they are held).
  struct DiscardUncommitted {
    StagedFiles& files;
    // Runs on each way out, after a commit too. The guard is declared after the project lock and
    // is therefore destroyed before it, so the staged files are let go while the project is still
    // locked.
    ~DiscardUncommitted() { files.discard(); }
  } discard_uncommitted{m_staged_particle_files};

  // The cap holds for the whole run and is released on every way out.
  const int threads = threadBudget();
  ZV_LOG_DEBUG("TBB using {} threads", threads);
  oneapi::tbb::global_control thread_cap(oneapi::tbb::global_control::max_allowed_parallelism,
                                         static_cast<size_t>(threads));

  // The hook comes before the settings are checked and the domains are set up, so these steps see
  // the state it leaves behind.
  if (!m_python_filename.empty()) {
    RunScriptHook();
  }

  RequireFieldAttributesOnMeshes();
  if (!SetParameters()) {
    return false;
  }

  // The counters start over, so that a second run of the same object does not report progress on
  // top of the first.
  m_iteration_count = 0;
  m_split_number = 0;
  m_particle_iterations = 0;
  m_remaining_time.reset();
  m_remaining_time_message.clear();
  // Has to run after SetParameters, which guarantees a non-empty target list and may lower
  // m_use_shape_statistics_after, and before the targets are capped below, because the plan covers
  // the full targets.
  ComputeTotalIterations();

  const std::vector<int> final_number_of_particles = m_number_of_particles;
  // With this setting the particles grow in rounds. The first round stops at the threshold and
  // initializes without shape statistics. With a target of 256 and a threshold of 64, the rounds
  // end at 64, 128 and 256 particles, and each goes through the processing phases again.
  if (m_use_shape_statistics_after > 0) {
    m_use_shape_statistics_in_init = false;
    for (int& count : m_number_of_particles) {
      count = std::min(count, m_use_shape_statistics_after);
    }
  }

  RunProcessingPhases();

  if (m_use_shape_statistics_after > 0) {
    if (m_save_init_splits) {
      WriteSplitFiles("pts_w_opt");
    }
    // Later rounds use shape statistics while splitting too. Iterations completed earlier count
    // against the first round only, so the following rounds get the full number of optimization
    // iterations.
    m_use_shape_statistics_in_init = true;
    m_optimization_iterations_completed = 0;
    // An aborted run starts no further round.
    while (!GetAborted()) {
      m_sampler->ReInitialize();
      if (m_number_of_particles.empty()) {
        break;
      }
      bool doubled = false;
      for (size_t i = 0; i < m_number_of_particles.size(); i++) {
        // Only kinds still below their final target are doubled. Doubling may pass the target: 64
        // becomes 128 for a final 100, which fits the splitting, as that doubles counts as well.
        // When no kind is below its target the rounds end.
        if (m_number_of_particles[i] < final_number_of_particles[i]) {
          m_number_of_particles[i] *= 2;
          doubled = true;
        }
      }
      if (!doubled) {
        break;
      }
      RunProcessingPhases();
    }
  }

  // A run aborted during the phases arrives here too, so the particles it reached are published
  // and committed like those of a complete run.
  UpdateExportablePoints();
  CommitParticleFiles();
  if (!m_python_filename.empty()) {
    // Drops the callback at the end of a scripted run, so that it does not outlast the run.
    m_iter_callback = nullptr;
  }
  // Follows the commit on purpose: if the commit throws, the project keeps the transforms that
  // belong to the files already there.
  UpdateProject();
  return true;
}

void Optimize::RunProcessingPhases() {
  // An aborted run starts no further phase: each would only set up passes that return at
  // once (the splits of the initialization alone take seconds at thousands of particles).
  if (m_processing_mode >= 0 && !GetAborted()) {
    Initialize();
  }
  if ((m_processing_mode > 0 || m_processing_mode == -1) && !GetAborted()) {
    AddAdaptivity();
  }
  if ((m_processing_mode > 1 || m_processing_mode == -2) && !GetAborted()) {
    RunOptimize();
  }
}

bool Optimize::SetParameters() {
  // An empty target list (or no domain per shape) has no largest target to plan with.
  if (m_domains_per_shape < 1 || m_number_of_particles.empty() ||
      m_number_of_particles.size() != static_cast<size_t>(m_domains_per_shape)) {
    ZV_LOG_ERROR("Inconsistency in parameters... m_domains_per_shape != m_number_of_particles.size()");
    return false;
  }
  // Settings a parameter file gives as numbers: a distribution domain outside the inputs
  // would index past the particle system's transforms, and an adaptivity mode without a
  // sampling term leaves the optimizer with none to call.
  if (m_distribution_domain_id >= m_num_shapes) {
    ZV_LOG_ERROR("Distribution domain {} is not one of the {} inputs", m_distribution_domain_id, m_num_shapes);
    return false;
  }
  if (m_adaptivity_mode != 0 && m_adaptivity_mode != 1) {
    ZV_LOG_ERROR("Adaptivity mode {} is not supported (0 or 1)", m_adaptivity_mode);
    return false;
  }
  if (!CheckSettings()) {
    return false;
  }
  // Without a display VTK ends the process when the window opens, and a machine without
  // OpenGL cannot load the window's library; the run itself does not need the window.
  if (m_show_visualizer) {
    const std::string unavailable = OptimizationVisualizer::WindowUnavailableReason();
    if (!unavailable.empty()) {
      ZV_LOG_WARNING("{}: the optimization runs without the visualizer", unavailable);
      m_show_visualizer = false;
    }
  }

  // Keeps the threshold from exceeding the smallest target, so that all kinds finish the first
  // round with the same count. With targets 128 and 32 and a threshold of 64, the threshold
  // becomes 32.
  const int smallest_target = *std::min_element(m_number_of_particles.begin(), m_number_of_particles.end());
  if (smallest_target < m_use_shape_statistics_after) {
    m_use_shape_statistics_after = smallest_target;
  }

  auto* system = m_sampler->GetParticleSystem();
  const unsigned int dps = static_cast<unsigned int>(m_domains_per_shape);
  m_sampler->SetDomainsPerShape(dps);
  system->SetDomainsPerShape(dps);
  m_sampler->SetTimeptsPerIndividual(m_timepts_per_subject);
  m_sampler->SetVerbosity(m_verbosity_level);

  for (unsigned int i = 0; i < dps; i++) {
    // Kinds without an entry fall back to using positions and not using normals.
    m_sampler->SetXYZ(i, i < m_use_xyz.size() ? static_cast<bool>(m_use_xyz[i]) : true);
    m_sampler->SetNormals(i, i < m_use_normals.size() ? static_cast<bool>(m_use_normals[i]) : false);
  }

  // A new registration object for each run, so its settings come from the current values only.
  m_procrustes = std::make_shared<ProcrustesRegistration>();
  m_procrustes->SetDomainsPerShape(m_domains_per_shape);
  m_procrustes->SetParticleSystem(system);
  m_procrustes->SetScaling(m_procrustes_scaling);
  m_procrustes->SetRotationTranslation(m_procrustes_rotation_translation);

  SetIterationCallback();

  PrintStartMessage("Initializing variables...");
  // Domains and particle counts exist in the particle system only after this call. The checks and
  // loops below that go by the number of domains would find nothing if they were moved above it.
  InitializeSampler();
  PrintDoneMessage(0);
  RequireStartingCountsWithinTargets();

  // Images a domain no longer needs: the derivative images serve only the normals. A
  // domain set up while its normals were off has none: made now if they were turned on.
  auto normals_on = [this](unsigned int d) { return DomainUsesNormals(d); };
  for (unsigned int d = 0; d < system->GetNumberOfDomains(); d++) {
    if (m_use_normals.empty() || !normals_on(d)) {
      system->GetDomain(d)->DeletePartialDerivativeImages();
    } else {
      system->GetDomain(d)->BuildPartialDerivativeImages();
    }
  }
  for (int k : m_domain_flags) {
    // InitializeSampler ignores negative flags, and a flag may also exceed the number of domains,
    // so both are skipped before indexing.
    if (k < 0 || static_cast<unsigned int>(k) >= system->GetNumberOfDomains()) {
      continue;
    }
    const auto& domain = system->GetDomain(static_cast<unsigned int>(k));
    // Fixed domains release more than the others: with normals on they give up the derivative
    // images, and with normals off all their images.
    if (!m_use_normals.empty() && normals_on(static_cast<unsigned int>(k))) {
      domain->DeletePartialDerivativeImages();
    } else {
      domain->DeleteImages();
    }
  }

  if (static_cast<unsigned int>(m_verbosity_level) >= 2) {
    PrintParamInfo();
  }

  m_good_bad = std::make_shared<ParticleGoodBadAssessment>();
  m_good_bad->set_shape_domain_count(m_domains_per_shape);
  m_good_bad->set_base_angle(m_normal_angle);

  m_energy_a.clear();
  m_energy_b.clear();
  m_total_energy.clear();

  // The transform files are read last because the number of transforms to expect is the number of
  // loaded domains. The prefix file replaces prefixes set earlier through SetPrefixTransform.
  if (!m_transform_file.empty()) {
    ReadTransformFile();
  }
  if (!m_prefix_transform_file.empty()) {
    ReadPrefixTransformFile(m_prefix_transform_file);
  }
  return true;
}

void Optimize::RequireStartingCountsWithinTargets() const {
  // Splitting only adds particles: a domain that starts above its target would be
  // optimised with every surplus particle, which for many coincident landmarks runs
  // for minutes without converging.
  auto* system = m_sampler->GetParticleSystem();
  const auto& files = m_sampler->GetPointsFiles();
  const unsigned int dps = static_cast<unsigned int>(m_domains_per_shape);
  for (unsigned int d = 0; d < system->GetNumberOfDomains() && d < files.size(); d++) {
    // Domains without a points file are skipped, since they start from a single seeded particle
    // rather than from given points.
    if (files[d].empty()) {
      continue;
    }
    const uint64_t count = system->GetNumberOfParticles(d);
    // Targets are listed per kind, not per domain, so the third domain with 2 kinds is compared
    // with the first target.
    const int target = m_number_of_particles[d % dps];
    if (count > static_cast<uint64_t>(std::max(0, target))) {
      throw std::invalid_argument(fmt::format("Points file {} holds {} points, more than the {} particles requested",
                                              files[d], count, target));
    }
  }
}

void Optimize::RequireFieldAttributesOnMeshes() const {
  // The attribute rows of mesh-based correspondence read field j of every mesh by name
  // at every iteration; a missing name or field is refused here, before the run.
  if (m_attributes_per_domain.empty() || m_domains_per_shape < 1) {
    return;
  }
  const auto& domains = m_sampler->GetDomainList();
  const auto& names = m_sampler->GetFieldAttributes();
  const unsigned int dps = static_cast<unsigned int>(m_domains_per_shape);
  for (unsigned int d = 0; d < domains.size(); d++) {
    // Kinds past the end of the list want no attributes. With attributes 2 and 0 for two kinds,
    // domains 0, 2, 4 and so on must have the first two named fields, and the odd domains are not
    // looked at.
    const int wanted = d % dps < m_attributes_per_domain.size() ? m_attributes_per_domain[d % dps] : 0;
    const auto* domain = dynamic_cast<const MeshDomain*>(domains[d].get());
    const std::shared_ptr<Mesh> mesh = domain ? domain->GetSurfaceMesh() : nullptr;
    // Images, contours and missing meshes come out of the cast without a surface mesh and are
    // passed over.
    if (wanted <= 0 || !mesh) {
      continue;
    }
    const std::string input = d < m_filenames.size() ? m_filenames[d] : "domain " + std::to_string(d);
    if (static_cast<size_t>(wanted) > names.size()) {
      throw std::invalid_argument(fmt::format(
          "Mesh {} is to supply {} field attributes (attributes_per_domain), but only {} field names are given",
          input, wanted, names.size()));
    }
    const std::vector<std::string> fields = mesh->getFieldNames();
    for (int j = 0; j < wanted; j++) {
      if (std::find(fields.begin(), fields.end(), names[j]) == fields.end()) {
        throw std::invalid_argument(fmt::format("Mesh {} has no field \"{}\" (field attribute {})", input, names[j], j));
      }
    }
  }
}

bool Optimize::CheckSettings() const {
  // Every value here would otherwise reach the run and end in particles that are not
  // numbers (a regularization schedule of log(0) or NaN), in one particle per domain
  // where none was asked for, or in a run with nothing to place particles on.
  if (m_num_shapes == 0) {
    ZV_LOG_ERROR("No inputs to optimize");
    return false;
  }
  for (size_t d = 0; d < m_number_of_particles.size(); d++) {
    if (m_number_of_particles[d] < 1) {
      ZV_LOG_ERROR("Invalid number_of_particles for domain {}: {} (at least 1 is needed)", d,
                   m_number_of_particles[d]);
      return false;
    }
  }
  const std::pair<const char*, double> positive[] = {{"starting_regularization", m_starting_regularization},
                                                     {"ending_regularization", m_ending_regularization}};
  for (const auto& [name, value] : positive) {
    if (!std::isfinite(value) || value <= 0.0) {
      ZV_LOG_ERROR("Invalid {}: {} (a finite number above 0 is needed)", name, value);
      return false;
    }
  }
  // Tested only if a band was set; otherwise GetNarrowBand supplies its own value and the stored
  // one is not used.
  if (m_narrow_band_set && (!std::isfinite(m_narrow_band) || m_narrow_band <= 0.0)) {
    ZV_LOG_ERROR("Invalid narrow_band: {} (a finite number above 0 is needed)", m_narrow_band);
    return false;
  }
  // Unlike the regularization values these may be zero or negative, since no logarithm is taken of
  // them; they only have to be finite.
  const std::pair<const char*, double> finite[] = {{"relative_weighting", m_relative_weighting},
                                                   {"initial_relative_weighting", m_initial_relative_weighting},
                                                   {"adaptivity_strength", m_adaptivity_strength},
                                                   {"normal_angle", m_normal_angle}};
  for (const auto& [name, value] : finite) {
    if (!std::isfinite(value)) {
      ZV_LOG_ERROR("Invalid {}: {} (a finite number is needed)", name, value);
      return false;
    }
  }
  return true;
}

void Optimize::CheckConstrainedSurfaces() const {
  auto* system = m_sampler->GetParticleSystem();
  for (unsigned int d = 0; d < system->GetNumberOfDomains(); d++) {
    const auto& domain = system->GetDomain(d);
    // Only image domains look for a start point that satisfies the constraints; mesh
    // domains are cut by theirs when they are loaded.
    if (!domain || domain->GetDomainType() != DomainType::Image || domain->IsFixed() || system->GetDomainFlag(d)) {
      continue;
    }
    // Testing one point is enough because it is the start point the domain settled on.
    // InitializeSampler refreshes these points immediately before this check, and the answer
    // depends on that order.
    if (domain->GetConstraints()->isAnyViolated(domain->GetZeroCrossingPoint())) {
      const std::string name = d < m_filenames.size() ? m_filenames[d] : "domain " + std::to_string(d);
      throw std::runtime_error(fmt::format(
          "The constraints of {} exclude the whole shape: no point of its surface satisfies them", name));
    }
  }
}

void Optimize::SetIterationCallback() {
  auto* optimizer = m_sampler->GetOptimizer();
  // One observer per run object: a second run must not count every iteration twice.
  if (m_iteration_observer_owner) {
    optimizer->RemoveObserver(m_iteration_observer_tag);
  }
  auto command = itk::MemberCommand<Optimize>::New();
  command->SetCallbackFunction(this, &Optimize::IterateCallback);
  m_iteration_observer_tag = optimizer->AddObserver(itk::IterationEvent(), command);
  m_iteration_observer_owner = this;
}

// Calls apply once for each correspondence function of the sampler. Callers pass a lambda with an
// auto pointer parameter, which is instantiated separately for each function type, so a setter
// used inside must exist on all of them.
template <class F>
void Optimize::ForEachCorrespondenceFunction(F&& apply) {
  apply(m_sampler->GetEnsembleEntropyFunction());
  apply(m_sampler->GetEnsembleRegressionEntropyFunction());
  apply(m_sampler->GetEnsembleMixedEffectsEntropyFunction());
  apply(m_sampler->GetDisentangledEnsembleEntropyFunction());
  apply(m_sampler->GetGeneralCorrespondenceFunction());
}

void Optimize::InitializeSampler() {
  // The flat cutoff is the single-precision 0.3 carried to double.
  const double flat_cutoff = static_cast<double>(0.3f);
  m_sampler->GetGradientFunction()->SetFlatCutoff(flat_cutoff);
  m_sampler->GetCurvatureGradientFunction()->SetFlatCutoff(flat_cutoff);
  m_sampler->GetGradientFunction()->SetNeighborhoodToSigmaRatio(3.0);
  m_sampler->GetCurvatureGradientFunction()->SetNeighborhoodToSigmaRatio(3.0);

  ForEachCorrespondenceFunction([this](auto* function) {
    function->SetMinimumVariance(m_starting_regularization);
    function->SetRecomputeCovarianceInterval(1);
    function->SetHoldMinimumVariance(false);
  });

  m_sampler->GetOptimizer()->SetTimeStep(1.0);
  m_sampler->GetLinkingFunction()->SetTermAEnabled(true);
  m_sampler->GetLinkingFunction()->SetTermBEnabled(true);
  m_sampler->SetAdaptivityMode(m_adaptivity_mode);

  ForEachCorrespondenceFunction([this](auto* function) {
    function->SetRecomputeCovarianceInterval(m_recompute_regularization_interval);
  });

  auto* system = m_sampler->GetParticleSystem();
  for (int k : m_domain_flags) {
    // The domains are allocated by the first Execute below, so the flag list grows to
    // cover k; a negative index would wrap around to a write far out of range.
    if (k < 0) {
      ZV_LOG_WARNING("Fixed domain {} is out of range and is ignored", k);
      continue;
    }
    system->SetDomainFlag(static_cast<unsigned int>(k));
  }

  // This first execution loads the inputs and creates their particles while the sampler is marked
  // as initializing. The particle flags below need those counts to be checked, so they cannot be
  // set earlier, whereas the domain flags above have to be in place before it.
  m_sampler->SetInitializing(true);
  m_sampler->Execute();
  m_sampler->SetInitializing(false);

  m_sampler->GetOptimizer()->SetTolerance(0.0);

  // The list holds pairs of domain and particle: 0, 5, 1, 7 fixes particle 5 of domain 0 and
  // particle 7 of domain 1. Writing the limit as i + 1 ignores an odd entry at the end and avoids
  // an unsigned underflow for an empty list.
  for (size_t i = 0; i + 1 < m_particle_flags.size(); i += 2) {
    const int d = m_particle_flags[i];
    const int p = m_particle_flags[i + 1];
    // A pair outside the domains of a shape or past the particles of that domain kind
    // would be written out of range.
    if (d < 0 || d >= m_domains_per_shape || static_cast<unsigned int>(d) >= system->GetNumberOfDomains() || p < 0 ||
        static_cast<uint64_t>(p) >= system->GetNumberOfParticles(static_cast<unsigned int>(d))) {
      ZV_LOG_WARNING("Fixed particle ({}, {}) is out of range and is ignored", d, p);
      continue;
    }
    system->SetFixedParticleFlag(static_cast<unsigned int>(d), static_cast<unsigned int>(p));
  }

  for (const auto& domain : system->GetDomains()) {
    if (domain) {
      // The start points are brought up to date here for two users: the constraint check that
      // follows, and AddSinglePoint, which seeds from the first domain's point.
      domain->UpdateZeroCrossingPoint();
    }
  }
  CheckConstrainedSurfaces();
}

void Optimize::ComputeTotalIterations() {
  // The largest target; SetParameters guarantees a non-empty list.
  int largest = 0;
  for (size_t i = 0; i < m_number_of_particles.size(); i++) {
    if (i == 0 || m_number_of_particles[i] > largest) {
      largest = m_number_of_particles[i];
    }
  }
  const int splits = splitCount(largest);
  // Summed in 64 bits: large iteration counts would overflow an int; the progress
  // report only needs the total's order of magnitude, so it is capped.
  const int64_t total_iterations = static_cast<int64_t>(splits) * m_iterations_per_split + m_optimization_iterations;
  m_total_iterations = static_cast<int>(std::min<int64_t>(total_iterations, std::numeric_limits<int>::max()));

  auto add_pass = [this](int64_t iterations, int64_t c) {
    int64_t sum = 0;
    for (int target : m_number_of_particles) {
      // Work is measured as iterations times particles, summed over the kinds of one shape. A kind
      // stops growing at its target: with targets 128 and 32, a pass of 1000 iterations at c = 64
      // adds 1000 * (64 + 32) = 96000.
      sum += iterations * std::min<int64_t>(target, c);
    }
    return sum;
  };
  int64_t total = 0;
  // The first split turns one particle into two, so the first pass runs with 2 particles per
  // domain and the count doubles from there.
  int64_t c = 2;
  for (int i = 0; i < splits; i++) {
    total += add_pass(m_iterations_per_split, c);
    // With a threshold each round ends in an optimization of its own. For a target of 128 and a
    // threshold of 64, this adds one pass at 64 and another at 128, matching the rounds in Run.
    if (m_use_shape_statistics_after > 0 && c >= m_use_shape_statistics_after) {
      total += add_pass(m_optimization_iterations, c);
    }
    c *= 2;
  }
  if (m_use_shape_statistics_after <= 0) {
    // Without a threshold there is a single optimization at the end. By now c is larger than the
    // largest target, so each kind is counted with its full target.
    total += add_pass(m_optimization_iterations, c);
  }
  m_total_particle_iterations = total;

  if (static_cast<unsigned int>(m_verbosity_level) > 0) {
    ZV_LOG_MESSAGE("Total number of iterations: {}", m_total_iterations);
  }
}

void Optimize::ResetParticlePositions() {
  auto* system = m_sampler->GetParticleSystem();
  for (unsigned int d = 0; d < system->GetNumberOfDomains(); d++) {
    for (uint64_t k = 0; k < system->GetNumberOfParticles(d); k++) {
      // Sends each particle through SetPosition again at the place it already has. Initialize does
      // this before seeding, after seeding and after each split, before the sampler works on the
      // particles.
      system->SetPosition(system->GetPosition(k, d), k, d);
    }
  }
}

void Optimize::SetCorrespondenceModeForInit() {
  if (m_use_shape_statistics_in_init) {
    if (m_mesh_based_attributes) {
      m_sampler->SetCorrespondenceMode(5);
      ZV_LOG_DEBUG("Setting correspondence mode: mesh-based general entropy");
    } else {
      m_sampler->SetCorrespondenceMode(1);
      ZV_LOG_DEBUG("Setting correspondence mode: ensemble entropy");
    }
    // The factor that leads from the starting to the ending value when applied once per iteration
    // of a split: from 100 to 1 in 2 iterations it is 0.1, giving 100, 10, 1. CheckSettings has
    // ensured that both values are finite and positive, so the logarithm is defined.
    const double decay =
        std::exp(std::log(m_ending_regularization / m_starting_regularization) / m_iterations_per_split);
    auto schedule = [this, decay](auto* function) {
      function->SetMinimumVarianceDecay(decay);
      function->SetMinimumVariance(m_starting_regularization);
      function->SetHoldMinimumVariance(false);
    };
    // No branch of this method selects a regression mode, so those two functions get no schedule
    // here; RunOptimize sets it for all five.
    schedule(m_sampler->GetEnsembleEntropyFunction());
    schedule(m_sampler->GetDisentangledEnsembleEntropyFunction());
    schedule(m_sampler->GetGeneralCorrespondenceFunction());
  } else {
    // An empty list has no maximum to dereference, so it counts as zero attributes.
    const int most_attributes = m_attributes_per_domain.empty()
                                    ? 0
                                    : *std::max_element(m_attributes_per_domain.begin(), m_attributes_per_domain.end());
    if (most_attributes > 0 || m_mesh_based_attributes) {
      m_sampler->SetCorrespondenceMode(6);
      ZV_LOG_DEBUG("Setting correspondence mode: mesh-based mean energy");
    } else {
      m_sampler->SetCorrespondenceMode(0);
      ZV_LOG_DEBUG("Setting correspondence mode: mean energy");
    }
  }
}

void Optimize::SetCorrespondenceModeForOptimization() {
  const int most_attributes = m_attributes_per_domain.empty()
                                  ? 0
                                  : *std::max_element(m_attributes_per_domain.begin(), m_attributes_per_domain.end());
  // The order of the branches is the precedence: the disentangled model wins over attributes,
  // attributes over regression, and regression over the choice by regularization. Equal starting
  // and ending values mean there is no schedule to follow, which leads to the mean energy mode in
  // the last branch.
  if (m_use_disentangled_ssm) {
    m_sampler->SetCorrespondenceMode(m_starting_regularization == m_ending_regularization ? 8 : 7);
  } else if (most_attributes > 0 || m_mesh_based_attributes) {
    m_sampler->SetCorrespondenceMode(5);
    ZV_LOG_DEBUG("Setting correspondence mode: mesh-based general entropy");
  } else if (m_use_regression) {
    m_sampler->SetCorrespondenceMode(m_use_mixed_effects ? 4 : 3);
  } else if (m_starting_regularization != m_ending_regularization) {
    m_sampler->SetCorrespondenceMode(1);
    ZV_LOG_DEBUG("Setting correspondence mode: ensemble energy");
  } else {
    m_sampler->SetCorrespondenceMode(0);
    ZV_LOG_DEBUG("Setting correspondence mode: mean energy");
  }
  // Overrides the choice made above: with a single domain there are no other shapes to gather
  // statistics from.
  if (m_sampler->GetParticleSystem()->GetNumberOfDomains() == 1) {
    m_sampler->SetCorrespondenceMode(0);
  }
}

void Optimize::Initialize() {
  const bool verbose = static_cast<unsigned int>(m_verbosity_level) > 0;
  if (verbose) {
    ZV_LOG_MESSAGE("------------------------------");
    ZV_LOG_MESSAGE("*** Initialize Step ***");
    ZV_LOG_MESSAGE("------------------------------");
  }
  auto* system = m_sampler->GetParticleSystem();
  const unsigned int dps = static_cast<unsigned int>(m_domains_per_shape);

  // Aligns particles that were loaded before the phase began. A kind with 10 particles or fewer is
  // left unaligned. The first shape's count decides for its kind in all shapes.
  if (m_procrustes_interval != 0) {
    for (unsigned int i = 0; i < dps && i < system->GetNumberOfDomains(); i++) {
      if (system->GetNumberOfParticles(i) > 10) {
        m_procrustes->RunRegistration(static_cast<int>(i));
      }
    }
    WritePointFiles();
    WriteTransformFile();
    WriteTransformFiles();
  }

  ResetParticlePositions();
  // Curvature has no influence while the particles are being split; AddAdaptivity and RunOptimize
  // switch it on with the configured strength.
  m_sampler->GetCurvatureGradientFunction()->SetAdaptivityStrength(0.0);
  m_sampler->GetLinkingFunction()->SetTermBEnabled(true);
  SetCorrespondenceModeForInit();
  m_sampler->GetLinkingFunction()->SetRelativeGradientScaling(m_initial_relative_weighting);
  m_sampler->GetLinkingFunction()->SetRelativeEnergyScaling(m_initial_relative_weighting);

  // Splitting needs a particle to start from: doubling zero stays at zero, and the loop below
  // would never reach its target.
  AddSinglePoint();
  ResetParticlePositions();

  auto below_target = [&]() {
    for (unsigned int d = 0; d < system->GetNumberOfDomains(); d++) {
      // Looks at the domains of all shapes, not only the first, so one domain short of its target
      // keeps the loop going. The lower bound keeps a negative target from turning into a huge
      // unsigned number.
      if (system->GetNumberOfParticles(d) < static_cast<uint64_t>(std::max(0, m_number_of_particles[d % dps]))) {
        return true;
      }
    }
    return false;
  };
  // Splitting doubles domain kind k in every shape at once, so the loop ends only when
  // every shape starts with the first shape's counts.
  auto check_equal_counts = [&]() {
    for (unsigned int d = dps; d < system->GetNumberOfDomains(); d++) {
      const uint64_t first = system->GetNumberOfParticles(d % dps);
      if (system->GetNumberOfParticles(d) != first) {
        throw std::runtime_error(fmt::format("Domain {} of shape {} holds {} particles, the first shape holds {}",
                                             d % dps, d / dps, system->GetNumberOfParticles(d), first));
      }
    }
  };

  if (system->GetNumberOfDomains() > 0 && below_target() && !GetAborted()) {
    auto* optimizer = m_sampler->GetOptimizer();
    do {
      check_equal_counts();
      for (unsigned int k = 0; k < dps; k++) {
        // Kinds that reached their target sit out while the others go on. Since a split doubles,
        // the final count can exceed the target: from one particle, a target of 100 ends at 128.
        if (system->GetNumberOfParticles(k) < static_cast<uint64_t>(std::max(0, m_number_of_particles[k]))) {
          system->AdvancedAllParticleSplitting(m_spacing, dps, k);
        }
      }
      ResetParticlePositions();
      m_split_number++;

      if (verbose) {
        std::cout << "split number = " << m_split_number << std::endl;
        std::cout << std::endl << "Particle count: ";
        for (unsigned int k = 0; k < dps; k++) {
          std::cout << system->GetNumberOfParticles(k) << "  ";
        }
        std::cout << std::endl;
      }

      if (m_save_init_splits) {
        WriteSplitFiles("pts_wo_init");
      }

      m_energy_a.clear();
      m_energy_b.clear();
      m_total_energy.clear();
      // Names the energy log after the split and the counts of each kind. The third split with 8
      // and 4 particles gives "split3_8_4pts_init", which keeps the splits apart.
      m_str_energy = "split" + std::to_string(m_split_number);
      for (unsigned int k = 0; k < dps; k++) {
        m_str_energy += "_" + std::to_string(system->GetNumberOfParticles(k));
      }
      m_str_energy += "pts_init";

      // The budget and the iteration number are both set before each execution. Without going back
      // to 0, the passes after the first split would begin with their iterations already used up.
      optimizer->SetMaximumNumberOfIterations(static_cast<unsigned int>(std::max(0, m_iterations_per_split)));
      optimizer->SetNumberOfIterations(0);
      m_sampler->Execute();

      if (m_save_init_splits) {
        WriteSplitFiles("pts_w_init");
      }
      WritePointFiles();
      WritePointFilesWithFeatures();
      WriteEnergyFiles();
      WriteTransformFile();
      WriteTransformFiles();
      // After an abort no further split: the passes it would prepare return at once.
    } while (below_target() && !GetAborted());
  }

  // Written once more outside the loop, because the loop is skipped entirely when the loaded
  // points already meet the targets.
  WritePointFiles();
  WritePointFilesWithFeatures();
  WriteTransformFile();
  WriteTransformFiles();
  WriteCuttingPlanePoints();

  if (verbose) {
    ZV_LOG_MESSAGE("Finished initialization");
  }
}

void Optimize::AddAdaptivity() {
  const bool verbose = static_cast<unsigned int>(m_verbosity_level) > 0;
  if (verbose) {
    std::cout << "------------------------------\n";
    std::cout << "*** AddAdaptivity Step\n";
    std::cout << "------------------------------\n";
  }
  // Initialize has just run with zero strength, so another pass with zero would only repeat its
  // settings. Returning here saves the iterations and leaves the files as they were written.
  if (m_adaptivity_strength == 0.0) {
    return;
  }
  m_sampler->GetCurvatureGradientFunction()->SetAdaptivityStrength(m_adaptivity_strength);
  m_sampler->GetLinkingFunction()->SetRelativeGradientScaling(m_initial_relative_weighting);
  m_sampler->GetLinkingFunction()->SetRelativeEnergyScaling(m_initial_relative_weighting);

  auto* optimizer = m_sampler->GetOptimizer();
  // Adaptivity has no iteration setting of its own and takes the budget of one split.
  optimizer->SetMaximumNumberOfIterations(static_cast<unsigned int>(std::max(0, m_iterations_per_split)));
  optimizer->SetNumberOfIterations(0);
  m_sampler->Execute();

  WritePointFiles();
  WritePointFilesWithFeatures();
  WriteTransformFile();
  WriteTransformFiles();
  WriteCuttingPlanePoints();

  if (verbose) {
    std::cout << "Finished adaptivity!!!" << std::endl;
  }
}

void Optimize::RunOptimize() {
  const bool verbose = static_cast<unsigned int>(m_verbosity_level) > 0;
  if (verbose) {
    std::cout << "------------------------------\n";
    std::cout << "*** Optimize Step\n";
    std::cout << "------------------------------\n";
  }
  // Set before the sampler runs, so the iteration callback can tell this phase from the earlier
  // ones. It stays set when the method returns.
  m_optimizing = true;
  auto* linking = m_sampler->GetLinkingFunction();
  m_sampler->GetCurvatureGradientFunction()->SetAdaptivityStrength(m_adaptivity_strength);
  // From here on the final weighting replaces the initial one that the two earlier phases share.
  linking->SetRelativeGradientScaling(m_relative_weighting);
  linking->SetRelativeEnergyScaling(m_relative_weighting);

  if (m_procrustes_interval != 0) {
    m_procrustes->RunRegistration();
    WritePointFiles();
    WriteTransformFile();
    WriteTransformFiles();
    // The planes follow the transforms, so this has to come after the registration has updated
    // them.
    if (m_use_cutting_planes && m_distribution_domain_id > -1) {
      m_sampler->TransformCuttingPlanes(static_cast<unsigned int>(m_distribution_domain_id));
    }
  }

  // A resumed run does only what is left: with 1000 iterations planned and 400 completed, the
  // optimizer gets 600.
  const int remaining_iterations = m_optimization_iterations - m_optimization_iterations_completed;
  // The regularization goes through its whole range within the remaining iterations, not the
  // planned ones, so a resumed run still ends at the ending value.
  const double decay = std::exp(std::log(m_ending_regularization / m_starting_regularization) / remaining_iterations);
  // All the functions get the schedule, because the mode that decides which of them is used is
  // chosen only afterwards.
  ForEachCorrespondenceFunction([this, decay](auto* function) {
    function->SetMinimumVarianceDecay(decay);
    function->SetMinimumVariance(m_starting_regularization);
    function->SetHoldMinimumVariance(false);
  });
  linking->SetTermBEnabled(true);

  SetCorrespondenceModeForOptimization();

  auto* optimizer = m_sampler->GetOptimizer();
  optimizer->SetMaximumNumberOfIterations(static_cast<unsigned int>(std::max(0, remaining_iterations)));

  // The energy lists are emptied, so the log named "opt" holds the values of this phase and not
  // those of the last split.
  m_energy_a.clear();
  m_energy_b.clear();
  m_total_energy.clear();
  m_str_energy = "opt";
  optimizer->SetNumberOfIterations(0);
  optimizer->SetTolerance(0.0);
  m_sampler->Execute();

  WritePointFiles();
  WritePointFilesWithFeatures();
  WriteEnergyFiles();
  WriteTransformFile();
  WriteTransformFiles();
  WriteModes();
  WriteCuttingPlanePoints();
  WriteParameters();

  if (verbose) {
    std::cout << "Finished optimization!!!" << std::endl;
  }
}

void Optimize::UpdateProject() {
  // The project is optional, and without one there is nothing to update. With one, only the object
  // in memory changes here; nothing is written to disk.
  if (!m_project) {
    return;
  }
  const auto transforms = GetProcrustesTransforms();
  auto& subjects = m_project->get_subjects();
  // Bounded by both lists, so subjects without computed transforms keep the ones they have.
  for (size_t i = 0; i < subjects.size() && i < transforms.size(); i++) {
    // A fixed subject keeps the transforms that its particle files, which the run leaves
    // as they are, were written with.
    if (!subjects[i]->is_fixed()) {
      subjects[i]->set_procrustes_transforms(transforms[i]);
    }
  }
}

void Optimize::ReadTransformFile() {
  auto* system = m_sampler->GetParticleSystem();
  // The number of domains tells the reader how many transforms are needed, and the loop relies on
  // getting at least that many.
  const auto transforms = ReadDomainTransforms(m_transform_file, system->GetNumberOfDomains());
  for (unsigned int i = 0; i < system->GetNumberOfDomains(); i++) {
    system->SetTransform(i, transforms[i]);
  }
}

void Optimize::ReadPrefixTransformFile(const std::string& name) {
  auto* system = m_sampler->GetParticleSystem();
  const auto transforms = ReadDomainTransforms(name, system->GetNumberOfDomains());
  for (unsigned int i = 0; i < system->GetNumberOfDomains(); i++) {
    system->SetPrefixTransform(i, transforms[i]);
  }
}

void Optimize::PrintParamInfo() {
  if (static_cast<unsigned int>(m_verbosity_level) < 2) {
    return;
  }
  auto& out = std::cout;
  const size_t dps = static_cast<size_t>(std::max(0, m_domains_per_shape));
  out << "---------------------" << std::endl;
  out << "   I/O parameters" << std::endl;
  out << "---------------------" << std::endl << std::endl;

  out << "Domains per shape = " << m_domains_per_shape << std::endl;
  out << m_filenames.size() << " image files provided!!!" << std::endl;

  if (!m_domain_flags.empty()) {
    out << "Following " << m_domain_flags.size() << " domains have been declared fixed: " << std::endl;
    for (int d : m_domain_flags) {
      out << d;
      // Flags that match no input are still listed, but without a file name, as the list is
      // printed as it was given.
      if (d >= 0 && static_cast<size_t>(d) < m_filenames.size()) {
        out << "\t" << m_filenames[d];
      }
      out << std::endl;
    }
    out << std::endl;
  }

  if (m_adaptivity_mode == 3) {
    out << std::endl << std::endl << "*****Using constraints on shapes*****" << std::endl;
  }

  out << "Target number of particles = ";
  if (m_domains_per_shape == 1) {
    if (!m_number_of_particles.empty()) {
      out << m_number_of_particles[0];
    }
  } else {
    for (size_t i = 0; i < dps && i < m_number_of_particles.size(); i++) {
      out << "domain " << i << " : " << m_number_of_particles[i] << ", ";
    }
  }
  out << std::endl;

  if (!m_particle_flags.empty()) {
    // Two entries describe one particle, hence the division.
    out << "Total " << m_particle_flags.size() / 2 << " particles have been declared fixed." << std::endl;
  }

  if (m_mesh_based_attributes) {
    out << std::endl << std::endl << "*****Using attributes*****" << std::endl;
    out << "Domain(s) using XYZ: ";
    for (size_t i = 0; i < dps && i < m_use_xyz.size(); i++) {
      if (m_use_xyz[i]) {
        out << i << " ";
      }
    }
    out << std::endl;
    out << "Domain(s) using Normals: ";
    for (size_t i = 0; i < dps && i < m_use_normals.size(); i++) {
      if (m_use_normals[i]) {
        out << i << " ";
      }
    }
    out << std::endl;
    if (!m_attributes_per_domain.empty()) {
      out << "Other attributes per domain:" << std::endl;
      for (size_t i = 0; i < dps && i < m_attributes_per_domain.size(); i++) {
        out << i << ":" << m_attributes_per_domain[i] << "  ";
      }
      out << std::endl;
    }
  }

  if (!m_transform_file.empty()) {
    out << "m_transform_file = " << m_transform_file << std::endl;
  }
  if (!m_prefix_transform_file.empty()) {
    out << "m_prefix_transform_file = " << m_prefix_transform_file << std::endl;
  }
  out << "Output path = " << m_output_dir << std::endl;
  out << "Output transform filename = " << m_output_transform_file << std::endl;
  out << std::endl;

  out << "------------------------------" << std::endl;
  out << "   Optimization parameters" << std::endl;
  out << "------------------------------" << std::endl;

  out << "Processing modes = ";
  // These conditions mirror the ones in RunProcessingPhases, and a change to the modes there has
  // to be repeated here. Adaptivity is listed only with a strength above zero.
  if (m_processing_mode >= 0) {
    out << "Initialization";
  }
  if ((m_processing_mode > 0 || m_processing_mode == -1) && m_adaptivity_strength > 0.0) {
    out << ", Adaptivity";
  }
  if (m_processing_mode > 1 || m_processing_mode == -2) {
    out << ", Optimization";
  }
  out << std::endl;

  if (m_adaptivity_strength > 0.0) {
    out << "adaptivity_strength = " << m_adaptivity_strength << std::endl;
  }

  out << "m_optimization_iterations = " << m_optimization_iterations << std::endl;
  out << "m_optimization_iterations_completed = " << m_optimization_iterations_completed << std::endl;
  out << "m_iterations_per_split = " << m_iterations_per_split << std::endl;
  out << "m_use_shape_statistics_in_init = " << m_use_shape_statistics_in_init << std::endl;
  out << "m_procrustes_interval = " << m_procrustes_interval << std::endl;
  out << "m_procrustes_scaling = " << m_procrustes_scaling << std::endl;
  out << "m_relative_weighting = " << m_relative_weighting << std::endl;
  out << "m_initial_relative_weighting = " << m_initial_relative_weighting << std::endl;
  out << "m_starting_regularization = " << m_starting_regularization << std::endl;
  out << "m_ending_regularization = " << m_ending_regularization << std::endl;
  out << "m_recompute_regularization_interval = " << m_recompute_regularization_interval << std::endl;
  out << "m_save_init_splits = " << m_save_init_splits << std::endl;
  out << "m_checkpointing_interval = " << m_checkpointing_interval << std::endl;
  out << "m_keep_checkpoints = " << m_keep_checkpoints << std::endl;
  out << std::endl;

  if (m_perform_good_bad) {
    out << "Debug: Bad particles will be reported during optimization, expect significant delays!!! " << std::endl;
  }
  if (m_log_energy) {
    out << "Debug: Write energy logs, might increase runtime!!! " << std::endl;
  }
}

}  // namespace zorvane
