#pragma once

#include <vnl/vnl_fwd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/EigenForward.h"
#include "Optimize/OptimizationVisualizer.h"
#include "Optimize/RemainingTimeEstimate.h"
#include "Project/DomainType.h"
#include "Durable/StagedFiles.h"

// Declared only, to keep ITK and VTK headers out of every file that includes this one:
// callers include the headers of the types they use.
class vtkPolyData;
template <class T>
class vtkSmartPointer;

namespace itk {
class Object;
class EventObject;
template <typename TCoordRep, unsigned int NPointDimension>
class Point;
template <typename TObjectType>
class SmartPointer;
template <typename TPixel, unsigned int VImageDimension>
class Image;
}  // namespace itk

namespace zorvane {

class FreeFormConstraint;
class ParticleGoodBadAssessment;
class ProcrustesRegistration;
class Project;
class Sampler;

//! One particle-optimisation run: its settings, its inputs (one domain per image, mesh
//! or contour, shape by shape: domain i is domain i % (domains per shape) of shape
//! i / (domains per shape)), the sampler that carries the particle system, energy terms
//! and optimizer, and the state that the phases and the per-iteration callback update.
//!
//! Filled by the project set-up or the XML parameter reader through the setters below,
//! then `Run` executes the phases (initialization by splitting, adaptivity,
//! optimization, multiscale rounds) on the calling thread; after every optimizer
//! iteration `IterateCallback` reports progress, writes checkpoints and diagnostics.
//! Output files are written only while file output is enabled.
//!
//! Concurrency: configured and run on one thread. `AbortOptimization` and
//! `OptimizerStop` may be called from any thread while `Run` runs; everything else
//! (the export operations included) is unsynchronised: a subclass that reads results
//! on another thread guards them with its own lock.
class Optimize {
 public:
  using PointType = itk::Point<double, 3>;
  using PointList = std::vector<PointType>;
  using ImageType = itk::Image<float, 3>;
  using TimePoint = std::chrono::system_clock::time_point;

  Optimize();
  //! Member-wise copy: shares the sampler, the Procrustes registration, the bad-particle
  //! assessment and the project with `other`; copies settings, lists, counters, times,
  //! the user iteration callback and the visualizer.
  Optimize(const Optimize& other);
  Optimize& operator=(const Optimize&) = delete;
  virtual ~Optimize();

  // ---- results (virtual slots a subclass may override) ----

  //! Copies of the local and the world particle lists (one list per domain) as last
  //! rebuilt by UpdateExportablePoints.
  virtual std::vector<PointList> GetLocalPoints();
  virtual std::vector<PointList> GetGlobalPoints();
  //! Registers IterateCallback as observer of the optimizer's iteration event,
  //! replacing the observer an earlier call registered.
  virtual void SetIterationCallback();
  //! The work between two optimizer iterations; both arguments are ignored.
  virtual void IterateCallback(itk::Object* caller, const itk::EventObject& event);
  //! Rebuilds the local and world point lists from the particle system.
  virtual void UpdateExportablePoints();
  //! Per shape, per domain, the domain's current transform as 16 numbers row by row;
  //! empty per-shape lists before the first UpdateExportablePoints.
  virtual std::vector<std::vector<std::vector<double>>> GetProcrustesTransforms();

  // ---- the run ----

  //! The whole run; false only when the settings are inconsistent. Exceptions of the
  //! script hook, the sampler and the file readers and writers pass through. After an abort
  //! (AbortOptimization, also one that came before the run started) no further split, phase
  //! or multiscale round is started: the run ends with the particles it has.
  bool Run();
  //! Checks the settings and hands them to the sampler; false after logging the
  //! inconsistency error.
  bool SetParameters();
  void ComputeTotalIterations();
  void InitializeSampler();
  void Initialize();
  void AddAdaptivity();
  void RunOptimize();
  void UpdateProject();
  void PrintParamInfo();
  //! Refuses a points file that starts a domain with more particles than its target.
  void RequireStartingCountsWithinTargets() const;
  //! Refuses attributes per domain that a mesh cannot supply: too few field names, or a
  //! named field the mesh does not hold. Run calls it before SetParameters.
  void RequireFieldAttributesOnMeshes() const;
  void ReadTransformFile();
  void ReadPrefixTransformFile(const std::string& name);

  //! Sets the aborted flag and stops the optimizer for good; safe from any thread.
  void AbortOptimization();
  //! Ends only the current optimizer pass; safe from any thread.
  void OptimizerStop();
  bool GetAborted() const { return m_aborted.load(); }

  // ---- inputs ----

  void AddImage(itk::SmartPointer<ImageType> image, std::string name = "");
  //! AddImage for each image in order, their domains set up side by side (see
  //! Sampler::AddImages); a failure adds none of them.
  void AddImages(const std::vector<itk::SmartPointer<ImageType>>& images, const std::vector<std::string>& names);
  //! Throws std::runtime_error "Mesh input was not triangular" (before anything is
  //! added) for a surface that is not made of triangles.
  void AddMesh(vtkSmartPointer<vtkPolyData> mesh);
  void AddContour(vtkSmartPointer<vtkPolyData> contour);
  void SetPointFiles(const std::vector<std::string>& point_files);
  void SetInitialPoints(std::vector<PointList> initial_points);
  //! The number of inputs added: domains, not shapes.
  int GetNumShapes() const { return m_num_shapes; }

  // ---- project ----

  void SetProject(std::shared_ptr<Project> project) { m_project = std::move(project); }
  //! The run's particle files join `files` instead of being committed at the end of
  //! Run: the caller commits them together with the project file that names them, as
  //! one set. Null (the default): Run commits them itself, anchored at the project.
  void SetOutputCommit(StagedFiles* files) { m_output_commit = files; }

  // ---- parameter sources ----

  //! Fills the run from a legacy XML parameter file (OptimizeParameterFile); prints
  //! "Error reading parameter file" on standard error when the reader fails.
  bool LoadParameterFile(std::string filename);
  //! Fills the run from the project's "optimize" parameters and subjects
  //! (OptimizeParameters::set_up_optimize); does not attach the project. A later `Run`
  //! that writes its particle files itself takes the lock of the project's file first
  //! (std::runtime_error "Another run or save of <project> is going ..." while another
  //! writer holds it) and finishes an interrupted save of the project's folder.
  bool SetUpOptimize(std::shared_ptr<Project> project);

  //! Called first in every IterateCallback; an empty function removes it.
  void SetIterationCallbackFunction(const std::function<void()>& f) { m_iter_callback = f; }

  // ---- queries ----

  //! A copy of the sampler's general shape matrix (empty without mesh-based attributes).
  Eigen::MatrixXd GetParticleSystem() const;
  //! p mapped by transform(domain) x prefix transform(domain) when both transform file
  //! names are set and the particle system holds the domain; p otherwise.
  vnl_vector_fixed<double, 3> TransformPoint(int domain, vnl_vector_fixed<double, 3> input);
  //! Largest sqrt(area / (count x pi)) over the domains; 0 without domains. The image
  //! and contour domains' area errors pass through.
  double GetMinNeighborhoodRadius();
  void AddSinglePoint();
  void PrintStartMessage(std::string message, unsigned int vlevel = 0) const;
  void PrintDoneMessage(unsigned int vlevel = 0) const;
  const std::shared_ptr<Sampler>& GetSampler() const { return m_sampler; }
  OptimizationVisualizer* GetVisualizer() { return &m_visualizer; }

  // ---- output files (nothing at all while file output is disabled) ----

  void WritePointFiles(int iter = -1);
  void WritePointFiles(std::string iter_prefix);
  void WritePointFilesWithFeatures(int iter = -1);
  void WritePointFilesWithFeatures(std::string iter_prefix);
  void WriteTransformFile(int iter = -1) const;
  void WriteTransformFile(std::string iter_prefix) const;
  void WriteTransformFiles(int iter = -1) const;
  void WriteTransformFiles(std::string iter_prefix) const;
  void WriteEnergyFiles();
  void WriteModes();
  void WriteParameters(std::string output_dir = "");
  void WriteCuttingPlanePoints(int iter = -1);
  void WriteSplitFiles(std::string name);

  // ---- per-iteration work ----

  void UpdateProgress();
  void ReportBadParticles();
  void ComputeEnergyAfterIteration();
  //! Checkpoint folder for this moment of the run; creates its parent folder.
  std::string GetCheckpointDir();

  // ---- settings ----

  void SetVerbosity(int verbosity_level) { m_verbosity_level = verbosity_level; }
  void SetDomainsPerShape(int domains_per_shape);
  int GetDomainsPerShape() const { return m_domains_per_shape; }
  void SetDomainType(DomainType type) { m_domain_type = type; }
  DomainType GetDomainType() const { return m_domain_type; }
  void SetNumberOfParticles(std::vector<int> number_of_particles) {
    m_number_of_particles = std::move(number_of_particles);
  }
  std::vector<int> GetNumberOfParticles() const { return m_number_of_particles; }
  void SetTransformFile(std::string filename) { m_transform_file = std::move(filename); }
  std::string GetTransformFile() const { return m_transform_file; }
  void SetPrefixTransformFile(std::string prefix_transform_file) {
    m_prefix_transform_file = std::move(prefix_transform_file);
  }
  std::string GetPrefixTransformFile() const { return m_prefix_transform_file; }
  void SetOutputDir(std::string output_dir) { m_output_dir = std::move(output_dir); }
  void SetOutputTransformFile(std::string output_transform_file) {
    m_output_transform_file = std::move(output_transform_file);
  }
  void SetOutputIndividualTransformFiles(bool value) { m_output_transform_files = value; }
  //! true also registers the sampler's general shape matrix and shape gradient matrix
  //! with the particle system; false unregisters nothing.
  void SetUseMeshBasedAttributes(bool use_mesh_based_attributes);
  bool GetUseMeshBasedAttributes() const { return m_mesh_based_attributes; }
  void SetUseXYZ(std::vector<bool> use_xyz) { m_use_xyz = std::move(use_xyz); }
  std::vector<bool> GetUseXYZ() const { return m_use_xyz; }
  void SetUseNormals(std::vector<bool> use_normals) { m_use_normals = std::move(use_normals); }
  std::vector<bool> GetUseNormals() const { return m_use_normals; }
  void SetAttributesPerDomain(std::vector<int> attributes_per_domain);
  std::vector<int> GetAttributesPerDomain() const { return m_attributes_per_domain; }
  void SetAttributeScales(std::vector<double> scales);
  void SetFieldAttributes(std::vector<std::string> field_attributes);
  void SetDistributionDomainID(int distribution_domain_id) { m_distribution_domain_id = distribution_domain_id; }
  int GetDistributionDomainID() const { return m_distribution_domain_id; }
  void SetOutputCuttingPlaneFile(std::string output_cutting_plane_file) {
    m_output_cutting_plane_file = std::move(output_cutting_plane_file);
  }
  void SetUseCuttingPlanes(bool use_cutting_planes) { m_use_cutting_planes = use_cutting_planes; }
  void SetCuttingPlane(unsigned int i, const vnl_vector_fixed<double, 3>& va, const vnl_vector_fixed<double, 3>& vb,
                       const vnl_vector_fixed<double, 3>& vc);
  //! Per domain, the cutting planes given so far as (unit normal, first point).
  std::vector<std::vector<std::pair<vnl_vector_fixed<double, 3>, vnl_vector_fixed<double, 3>>>>
  ComputeCuttingPlanes() const;
  //! Stores a copy as the free-form constraint of domain i (over all inputs).
  void AddFreeFormConstraint(unsigned int i, const FreeFormConstraint& constraint);
  //! A copy of the free-form constraints given so far, one per domain.
  std::vector<FreeFormConstraint> GetFreeFormConstraints() const;
  //! Whether mesh domains take their cutting planes and free-form constraints as domain
  //! constraints (on) or are clipped by them when a parameter file reads them (off);
  //! the sampler keeps its own copy.
  void SetMeshFFCMode(bool mesh_ffc_mode);
  bool GetMeshFFCMode() const { return m_mesh_ffc_mode; }
  //! The prefix transform of domain i (over all inputs), acting on column vectors.
  void SetPrefixTransform(unsigned int i, const vnl_matrix_fixed<double, 4, 4>& transform);
  //! The explanatory values of the regression and the mixed-effects shape matrices.
  void SetExplanatoryVariables(const std::vector<double>& values);
  void SetProcessingMode(int mode) { m_processing_mode = mode; }
  void SetAdaptivityMode(int adaptivity_mode) { m_adaptivity_mode = adaptivity_mode; }
  void SetAdaptivityStrength(double adaptivity_strength) { m_adaptivity_strength = adaptivity_strength; }
  void SetTimePtsPerSubject(int time_pts_per_subject) { m_timepts_per_subject = time_pts_per_subject; }
  int GetTimePtsPerSubject() const { return m_timepts_per_subject; }
  void SetOptimizationIterations(int optimization_iterations) { m_optimization_iterations = optimization_iterations; }
  void SetOptimizationIterationsCompleted(int optimization_iterations_completed) {
    m_optimization_iterations_completed = optimization_iterations_completed;
  }
  void SetIterationsPerSplit(int iterations_per_split) { m_iterations_per_split = iterations_per_split; }
  void SetUseShapeStatisticsInInit(bool use_shape_statistics_in_init) {
    m_use_shape_statistics_in_init = use_shape_statistics_in_init;
  }
  void SetProcrustesInterval(int procrustes_interval) { m_procrustes_interval = procrustes_interval; }
  void SetProcrustesScaling(bool procrustes_scaling) { m_procrustes_scaling = procrustes_scaling; }
  void SetProcrustesRotationTranslation(bool procrustes_rotation_translation) {
    m_procrustes_rotation_translation = procrustes_rotation_translation;
  }
  void SetRelativeWeighting(double relative_weighting) { m_relative_weighting = relative_weighting; }
  void SetInitialRelativeWeighting(double initial_relative_weighting) {
    m_initial_relative_weighting = initial_relative_weighting;
  }
  void SetStartingRegularization(double starting_regularization) {
    m_starting_regularization = starting_regularization;
  }
  void SetEndingRegularization(double ending_regularization) { m_ending_regularization = ending_regularization; }
  void SetRecomputeRegularizationInterval(int recompute_regularization_interval) {
    m_recompute_regularization_interval = recompute_regularization_interval;
  }
  void SetSaveInitSplits(bool save_init_splits) { m_save_init_splits = save_init_splits; }
  void SetCheckpointingInterval(int checkpointing_interval) { m_checkpointing_interval = checkpointing_interval; }
  void SetKeepCheckpoints(int keep_checkpoints) { m_keep_checkpoints = keep_checkpoints; }
  void SetUseRegression(bool use_regression) { m_use_regression = use_regression; }
  void SetUseMixedEffects(bool use_mixed_effects) { m_use_mixed_effects = use_mixed_effects; }
  void SetUseDisentangledSpatiotemporalSSM(bool value) { m_use_disentangled_ssm = value; }
  bool GetUseDisentangledSpatiotemporalSSM() const { return m_use_disentangled_ssm; }
  void SetNormalAngle(double normal_angle) { m_normal_angle = normal_angle; }
  void SetPerformGoodBad(bool perform_good_bad) { m_perform_good_bad = perform_good_bad; }
  void SetLogEnergy(bool log_energy) { m_log_energy = log_energy; }
  //! Pairs (domain within shape, particle index) of particles held fixed.
  void SetParticleFlags(std::vector<int> flags) { m_particle_flags = std::move(flags); }
  //! Domains (over all inputs) whose particles do not move; a non-empty list also
  //! switches the narrow band to 1e10 for good.
  void SetFixedDomains(std::vector<int> flags);
  std::vector<int> GetDomainFlags() const { return m_domain_flags; }
  void SetNarrowBand(double narrow_band) {
    m_narrow_band = narrow_band;
    m_narrow_band_set = true;
  }
  //! 1e10 once fixed domains were given, else the value set, else 4.
  double GetNarrowBand() const;
  void SetUseShapeStatisticsAfter(int num_particles) { m_use_shape_statistics_after = num_particles; }
  int GetUseShapeStatisticsAfter() const { return m_use_shape_statistics_after; }
  void SetPythonFile(std::string filename) { m_python_filename = std::move(filename); }
  void SetGeodesicsEnabled(bool is_enabled) { m_geodesics_enabled = is_enabled; }
  void SetGeodesicsCacheSizeMultiplier(size_t n) { m_geodesic_cache_size_multiplier = n; }
  //! One name per input, naming the per-domain output files.
  void SetFilenames(const std::vector<std::string>& filenames) { m_filenames = filenames; }
  //! Switching it on at a verbosity above 0 prints a warning first.
  void SetShowVisualizer(bool show);
  bool GetShowVisualizer() const { return m_show_visualizer; }
  void SetFileOutputEnabled(bool enabled) { m_file_output_enabled = enabled; }
  //! Whether the output folder receives the local and world particle files of fixed
  //! domains too (the default). A run set up from a project leaves them out: a fixed
  //! subject's particles are an input of the run, and its files stay as they are.
  void SetFixedDomainParticleFilesWritten(bool written) { m_fixed_domain_particle_files_written = written; }
  //! Extension of the particle files written ("particles" by default).
  void SetParticleFormat(std::string format) { m_particle_format = std::move(format); }
  std::string GetParticleFormat() const { return m_particle_format; }
  void SetSharedBoundaryEnabled(bool enabled);
  void SetSharedBoundaryWeight(double weight);
  //! Stored only; nothing in the run reads it.
  void SetCutPlanes(std::vector<std::array<PointType, 3>> cut_planes);

 protected:
  //! The clock of the progress report (microsecond resolution); tests replace it.
  virtual TimePoint now() const;

  //! A flag set from other threads; copied by value with the object.
  struct AtomicFlag {
    std::atomic<bool> value{false};
    AtomicFlag() = default;
    AtomicFlag(const AtomicFlag& other) : value(other.value.load()) {}
    AtomicFlag& operator=(const AtomicFlag& other) {
      value.store(other.value.load());
      return *this;
    }
    bool load() const { return value.load(); }
    void store(bool v) { value.store(v); }
  };

  //! The domain count of the first shape's domains summed, i.e. the particles the
  //! progress counts per iteration.
  uint64_t FirstShapeParticleCount() const;
  //! Sets every particle of every domain to its own position again.
  void ResetParticlePositions();
  void SetCorrespondenceModeForInit();
  void SetCorrespondenceModeForOptimization();
  void RunProcessingPhases();
  //! Applies `apply` to each of the sampler's five correspondence functions.
  template <class F>
  void ForEachCorrespondenceFunction(F&& apply);
  void RunScriptHook();
  //! Logs the first setting with which a run cannot give a sound model (a target
  //! below one particle, a regularization or weight that is not a finite number, no
  //! input) and returns false; true when the run may start.
  bool CheckSettings() const;
  //! Whether domain d's normals are used (use_normals of its place in the shape).
  bool DomainUsesNormals(unsigned int d) const;
  //! Throws when the constraints of an image domain leave none of its surface: every
  //! particle would start outside them.
  void CheckConstrainedSurfaces() const;
  //! The local and world particle files into `folder`; `staged`: under hidden names
  //! (the target's name behind a dot and "running."), remembered for the commit;
  //! `skip_fixed`: none for the fixed domains.
  void WritePointFilesTo(const std::string& folder, bool staged, bool skip_fixed);
  //! Renames the staged particle files over their targets (unless the caller commits
  //! them, SetOutputCommit). While `Run` runs, the output folder's particle files are
  //! staged, so that a run that fails keeps the files of the last good one.
  void CommitParticleFiles();
  //! Empties the run's own set of staged files and anchors it at the project file.
  void PrepareParticleCommit();
  //! Throws before any per-domain file is written when a domain has no base name.
  void CheckFilenameCount() const;
  bool FileOutputEnabled() const { return m_file_output_enabled; }

  std::shared_ptr<Sampler> m_sampler;
  std::shared_ptr<ProcrustesRegistration> m_procrustes;
  std::shared_ptr<ParticleGoodBadAssessment> m_good_bad;
  OptimizationVisualizer m_visualizer;
  std::shared_ptr<Project> m_project;
  //! The project file of a run set up by SetUpOptimize (a script's run): `Run` holds its
  //! lock (ProjectLock) unless the caller commits the files (SetOutputCommit) and so
  //! holds it.
  std::string m_locked_project_file;
  std::function<void()> m_iter_callback;
  // The iteration observer on the (possibly shared) optimizer and the object it calls.
  unsigned long m_iteration_observer_tag = 0;
  const Optimize* m_iteration_observer_owner = nullptr;
  bool m_attribute_observers_registered = false;

  // settings
  int m_verbosity_level = 0;
  int m_domains_per_shape = 1;
  DomainType m_domain_type = DomainType::Image;
  std::vector<int> m_number_of_particles;
  std::string m_transform_file;
  std::string m_prefix_transform_file;
  std::string m_output_dir;
  std::string m_output_transform_file;
  bool m_output_transform_files = false;
  bool m_mesh_based_attributes = false;
  std::vector<bool> m_use_xyz;
  std::vector<bool> m_use_normals;
  std::vector<int> m_attributes_per_domain;
  int m_distribution_domain_id = -1;
  std::string m_output_cutting_plane_file;
  bool m_use_cutting_planes = false;
  int m_processing_mode = 3;
  int m_adaptivity_mode = 0;
  double m_adaptivity_strength = 0.0;
  bool m_mesh_ffc_mode = false;
  int m_timepts_per_subject = 1;
  int m_optimization_iterations = 2000;
  int m_optimization_iterations_completed = 0;
  int m_iterations_per_split = 1000;
  bool m_use_shape_statistics_in_init = false;
  int m_procrustes_interval = 3;
  bool m_procrustes_scaling = true;
  bool m_procrustes_rotation_translation = true;
  double m_relative_weighting = 1.0;
  double m_initial_relative_weighting = 0.05;
  double m_starting_regularization = 1000.0;
  double m_ending_regularization = 1.0;
  int m_recompute_regularization_interval = 1;
  bool m_save_init_splits = false;
  int m_checkpointing_interval = 50;
  int m_keep_checkpoints = 0;
  bool m_use_regression = false;
  bool m_use_mixed_effects = false;
  bool m_use_disentangled_ssm = false;
  double m_normal_angle = 1.5707963267948966;
  bool m_perform_good_bad = false;
  bool m_log_energy = false;
  std::vector<int> m_particle_flags;
  std::vector<int> m_domain_flags;
  double m_narrow_band = 0.0;
  bool m_narrow_band_set = false;
  bool m_fixed_domains_present = false;
  int m_use_shape_statistics_after = -1;
  std::string m_python_filename;
  bool m_geodesics_enabled = false;
  size_t m_geodesic_cache_size_multiplier = 0;
  std::vector<std::string> m_filenames;
  bool m_show_visualizer = false;
  bool m_file_output_enabled = true;
  bool m_fixed_domain_particle_files_written = true;
  std::string m_particle_format = "particles";

  // inputs
  int m_num_shapes = 0;
  double m_spacing = 0.0;

  // run state
  std::vector<PointList> m_local_points;
  std::vector<PointList> m_global_points;
  int m_iteration_count = 0;
  int m_split_number = 0;
  int64_t m_particle_iterations = 0;
  int m_total_iterations = 0;
  int64_t m_total_particle_iterations = 0;
  int m_checkpoint_counter = 0;
  int m_procrustes_counter = 0;
  bool m_optimizing = false;
  AtomicFlag m_aborted;
  std::vector<double> m_energy_a;
  std::vector<double> m_energy_b;
  std::vector<double> m_total_energy;
  std::string m_str_energy;
  std::vector<std::vector<int>> m_bad_ids;
  std::vector<std::array<PointType, 3>> m_cut_planes;
  TimePoint m_start_time{};
  TimePoint m_last_update_time{};
  TimePoint m_last_remaining_update_time{};
  RemainingTimeEstimate m_remaining_time;
  std::string m_remaining_time_message;
  //! Set while Run runs; the particle files written meanwhile, by their hidden names.
  bool m_running = false;
  StagedFiles m_staged_particle_files;
  StagedFiles* m_output_commit = nullptr;
};

}  // namespace zorvane
