#pragma once

#include <vtkSmartPointer.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Groom/GroomParameters.h"
#include "Project/DomainType.h"
#include "Durable/StagedFiles.h"
#include "Utils/UniqueNames.h"

class vtkMatrix4x4;
class vtkPoints;
class vtkTransform;

namespace zorvane {

class Image;
class Mesh;
class Project;
class Subject;

//! The grooming engine: one object grooms one project. `run` grooms every domain of
//! every subject (subjects in a parallel loop, the domains of a subject in order),
//! aligns the groomed subjects on the calling thread, and records the groomed file
//! names and transforms in the subjects; saving the project is left to the caller.
//! The groomed files are written as one set (`StagedFiles`): a run that fails, is
//! aborted or ends half-way replaces none of them.
//!
//! A transform is recorded as 16 doubles, the 4x4 matrix row by row; entry d of a
//! subject's list maps domain d's input into the groomed frame, and with two or more
//! domains entry D holds the global transform of all domains together.
class Groom {
 public:
  using TransformValues = std::vector<double>;
  using TransformList = std::vector<TransformValues>;

  //! Vertex count and gradation that remeshing a mesh uses.
  struct RemeshTarget {
    int vertices = 0;
    double gradation = 0.0;
  };

  explicit Groom(std::shared_ptr<Project> project);

  //! Grooms and aligns the whole project. True when every image domain was groomed,
  //! nothing was aborted and the alignment ran to its end. Throws
  //! std::invalid_argument "No subjects to groom" before any work, and lets the
  //! pipelines' exceptions through (then no alignment and no final progress step).
  bool run();

  //! The groomed files join `files` instead of being committed at the end of a
  //! successful run: the caller commits them together with the project file that
  //! names them. Null (the default): `run` commits them itself.
  void set_output_commit(StagedFiles* files) { output_commit_ = files; }

  //! Sets the abort flag (from any thread); it is never cleared.
  void abort();
  bool get_aborted() const;

  //! Progress operations a run expects: per subject 1 per enabled image step (10 for
  //! the distance transform) and 1 per enabled mesh step, plus 10 for the alignment.
  int get_total_ops();
  //! Adds to the progress counter and reports "Grooming (<done>/<total> ops)".
  void increment_progress(int amount = 1);

  //! A fresh output path for input within this run: <folder>/<prefix>/<base><n><suffix>
  //! with suffix "_groomed.vtk" for 'M' and "_DT.nrrd" otherwise; creates the folder.
  //! `run` hands out the names of its subjects in subject order before its parallel
  //! loop, so which subject gets knee_DT and which knee2_DT never depends on timing.
  std::string get_output_filename(std::string input, DomainType domain_type);

  // ---- image pipeline ----
  bool image_pipeline(std::shared_ptr<Subject> subject, size_t domain);
  //! Runs the enabled image steps in place; false when the abort flag stopped it.
  bool run_image_pipeline(Image& image, GroomParameters params);
  //! Re-bases the image so that its buffer starts at index 0 (voxels stay in place).
  static void fix_origin(Image& image);

  // ---- mesh and contour pipelines ----
  bool mesh_pipeline(std::shared_ptr<Subject> subject, size_t domain);
  bool contour_pipeline(std::shared_ptr<Subject> subject, size_t domain);
  //! Hole filling, remeshing and smoothing as enabled, in place. Throws
  //! std::runtime_error for a mesh that cannot be remeshed.
  bool run_mesh_pipeline(Mesh& mesh, GroomParameters params);
  static RemeshTarget get_remesh_target(const GroomParameters& params, int number_of_points);

  // ---- pipeline transforms (concatenated in VTK's pre-multiplying order) ----
  //! Mirrors on "X", "Y" or "Z" (exact); any other text changes nothing.
  static void add_reflect_transform(vtkSmartPointer<vtkTransform> transform, const std::string& reflect_axis);
  static void add_center_transform(vtkSmartPointer<vtkTransform> transform, const Image& image);
  static void add_center_transform(vtkSmartPointer<vtkTransform> transform, const Mesh& mesh);
  static void add_center_transform(vtkSmartPointer<vtkTransform> transform, vtkSmartPointer<vtkPoints> points);

  // ---- alignment ----
  //! Aligns every domain by its method, then all domains together; false when the
  //! abort flag stopped it between two domains.
  bool run_alignment();
  //! The input of subject s, domain f, as a mesh (an image's iso-surface at 0.5).
  Mesh get_mesh(int subject, int domain);
  //! Per mesh: rigid ICP onto the reference, then minus the reference's centre of mass.
  static TransformList get_icp_transforms(std::vector<Mesh> meshes, size_t reference);
  //! The landmarks of subject s, domain f; empty (with a warning) when the file is
  //! missing or cannot be opened. A file that cannot be read completely throws the
  //! particle reader's std::runtime_error naming the file and the line.
  vtkSmartPointer<vtkPoints> get_landmarks(int subject, int domain);
  //! Per subject, its landmarks of all domains in domain order.
  std::vector<vtkSmartPointer<vtkPoints>> get_combined_points();
  //! The set closest to all others after a similarity fit; a set whose size differs
  //! from another's scores +infinity for that pair, and an empty set is never chosen
  //! while another set has points.
  static int find_reference_landmarks(std::vector<vtkSmartPointer<vtkPoints>> landmarks);
  //! Per set: similarity fit onto the reference, then minus the reference's mean.
  //! Throws std::runtime_error when the reference set has no points.
  static TransformList get_landmark_transforms(std::vector<vtkSmartPointer<vtkPoints>> landmarks,
                                               size_t reference);
  //! Entry index of every non-fixed subject becomes transforms[i] applied after its
  //! base (entry 0 when global, else entry index; a missing entry is the identity).
  void assign_transforms(TransformList transforms, int index, bool global);
  static vtkSmartPointer<vtkMatrix4x4> compute_landmark_transform(vtkSmartPointer<vtkPoints> source,
                                                                  vtkSmartPointer<vtkPoints> target);
  //! Sum of squared distances of corresponding points; -1 when the counts differ.
  static double compute_landmark_distance(vtkSmartPointer<vtkPoints> a, vtkSmartPointer<vtkPoints> b);
  static TransformValues get_identity_transform();

 private:
  //! Entry d of the subject's input files; throws std::invalid_argument when missing.
  std::string get_input_filename(const Subject& subject, int subject_index, size_t domain) const;
  int find_subject_index(const Subject& subject) const;
  //! Applies the reflection rule of the settings to the subject's transform.
  static void apply_reflection(vtkSmartPointer<vtkTransform> transform, const Subject& subject,
                               const GroomParameters& params);
  //! An output path handed out ahead of its pipeline, and the folder to create before
  //! writing it (empty when the output goes into the project's folder itself).
  struct PlannedName {
    std::string path;
    std::string folder;
  };
  //! The output folder of input: <folder>/<prefix>, or <folder> for an empty prefix.
  std::string output_folder(const std::string& input, const std::string& prefix) const;
  //! Creates the groom output folder (with its parents) or throws.
  static void create_output_folder(const std::string& folder);
  //! Claims the output names of every domain that `run` will groom, in subject order
  //! and domain order, as the pipelines would ask for them one after another.
  void plan_output_names(const std::vector<std::shared_ptr<Subject>>& subjects, int domains);
  //! The name planned for the subject's domain and type (creating its folder), else a
  //! fresh name as get_output_filename gives.
  std::string output_filename_for(const Subject& subject, size_t domain, const std::string& input,
                                  DomainType domain_type);
  //! Records the groomed file and transform of one domain, under mutex_.
  void record_domain(Subject& subject, size_t domain, const std::string& filename, const TransformValues& transform);
  //! Shared steps of the mesh and contour pipelines.
  bool mesh_or_contour_pipeline(std::shared_ptr<Subject> subject, size_t domain, bool groom_mesh);
  //! Writes a groomed file through `write(name)`: into the run's set while `run`
  //! runs, else (a pipeline called on its own) in place.
  void write_output(const std::string& output, const std::function<void(const std::string&)>& write);
  //! The subject's groomed transform at index as a transform (identity when missing).
  static vtkSmartPointer<vtkTransform> get_base_transform(const Subject& subject, size_t index);

  std::shared_ptr<Project> project_;
  std::atomic<float> progress_{0.0f};
  std::atomic<int> total_ops_{0};
  std::atomic<int> progress_counter_{0};
  std::atomic<bool> abort_{false};
  //! Guards used_names_, planned_names_, the creation of output folders and every
  //! write into a subject.
  std::mutex mutex_;
  UniqueNames used_names_;
  //! Output paths claimed by plan_output_names, per subject and domain and per type.
  std::map<std::pair<const Subject*, size_t>, std::map<DomainType, PlannedName>> planned_names_;
  //! The run's own set of groomed files, the caller's set that takes its place, and
  //! the set in use while `run` runs.
  StagedFiles outputs_;
  StagedFiles* output_commit_ = nullptr;
  StagedFiles* staging_ = nullptr;
};

}  // namespace zorvane
