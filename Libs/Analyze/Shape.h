#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/DisplayMode.h"
#include "Analyze/MeshHandle.h"
#include "Common/EigenForward.h"
#include "Common/ItkForward.h"

// Declared only: the interface passes these by value or by reference, and the files
// that call it include their headers (Shape.h is included all over the application).
template <class T>
class vtkSmartPointer;
class vtkPolyData;
class vtkTransform;

namespace zorvane {

class Constraints;
class Image;
class MeshGroup;
class MeshManager;
class Particles;
class ShapeFileWrites;
class StagedFiles;
class Subject;
class VtkMeshWrapper;

//! One subject of a project as the analysis shows it, or a computed shape (a mean, a
//! sample along a mode) without a subject: one mesh per domain in each display mode,
//! the particles, the transforms that place meshes and particles in a common view, four
//! annotation texts, per-particle feature values, landmarks and constraints.
//!
//! The session, the panels and the viewers use a shape on one thread; statistics jobs
//! also ask it for meshes (waiting), groomed mesh wrappers and particles from their own
//! threads. The mesh groups, the own transform, the wrapper list, the particles and the
//! point features are therefore guarded by a mutex that is never held while a mesh is
//! built or a wrapper constructed. Landmarks, constraints, annotations and the subject
//! binding belong to the interface thread.
class Shape {
 public:
  Shape();
  ~Shape();
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;

  // ---- subject and names ----

  //! Binds the subject: the mesh groups take its domain count (keeping the meshes of
  //! remaining domains) and annotation 0 its display name, else its first input file name.
  void set_subject(std::shared_ptr<Subject> subject);
  std::shared_ptr<Subject> get_subject() const;
  bool is_subject() const;
  void set_mesh_manager(std::shared_ptr<MeshManager> mesh_manager);

  //! The subject's input files become exactly this one; annotation 0 its file name.
  void import_original_file(const std::string& filename);
  //! The subject's display name; empty for a computed shape.
  std::string get_display_name() const;
  //! Annotation 0 becomes the subject's display name when that is not empty.
  void update_name();
  //! Replaces the annotations, unless keep_if_named is set and annotation 0 is not empty.
  void set_annotations(std::vector<std::string> annotations, bool keep_if_named = false);
  std::vector<std::string> get_annotations() const;

  std::string get_original_filename() const;
  std::string get_original_filename_with_path() const;
  std::vector<std::string> get_original_filenames() const;
  std::vector<std::string> get_original_filenames_with_path() const;
  std::string get_groomed_filename() const;
  std::string get_groomed_filename_with_path(int domain) const;

  // ---- transforms ----

  void set_transform(vtkSmartPointer<vtkTransform> transform);
  //! The own transform (identity, or the centring translation of domain 0's mesh).
  vtkSmartPointer<vtkTransform> get_original_transform(int domain = 0);
  //! A new transform from the subject's groomed transform of the domain (a negative
  //! domain takes the last entry, the global one with several domains); null without
  //! subject or entry.
  vtkSmartPointer<vtkTransform> get_groomed_transform(int domain = 0) const;
  //! The groomed transform, else the own transform itself.
  vtkSmartPointer<vtkTransform> get_transform(int domain = 0);
  //! A new inverted copy of get_transform.
  vtkSmartPointer<vtkTransform> get_inverse_transform(int domain = 0);
  //! The groomed transform, else a new identity.
  vtkSmartPointer<vtkTransform> get_alignment(int domain = 0) const;
  bool has_alignment() const;
  //! A new transform from the subject's Procrustes transform; null outside the list.
  vtkSmartPointer<vtkTransform> get_procrustes_transform(int domain) const;
  std::vector<vtkSmartPointer<vtkTransform>> get_procrustes_transforms() const;
  void set_reconstruction_transforms(const std::vector<vtkSmartPointer<vtkTransform>>& transforms);
  //! The stored transform of the domain; a new identity outside the list.
  vtkSmartPointer<vtkTransform> get_reconstruction_transform(int domain) const;

  // ---- particles ----

  //! Takes the particles over (callers that keep theirs pass a copy).
  void set_particles(Particles particles);
  Particles get_particles();
  //! get_particles().get_world_domain_sizes(), without copying the particles.
  std::vector<Eigen::Index> get_world_domain_sizes() const;
  //! Read one world (local) particle file per domain ("" for none) into the particles and
  //! record the names, appended to the shape's list, in the subject. Throws
  //! std::invalid_argument "Unable to import point file: " + name when the reader reports
  //! failure; the reader's own exceptions pass unchanged (the file is then remembered as
  //! not read completely). A named file that holds no particles is logged as an error.
  //! Returns true.
  bool import_global_point_files(const std::vector<std::string>& filenames);
  bool import_local_point_files(const std::vector<std::string>& filenames);
  static bool import_point_file(const std::string& filename, Eigen::VectorXd& points);
  Eigen::VectorXd get_global_correspondence_points();
  Eigen::VectorXd get_local_correspondence_points();
  //! The subject's Procrustes transforms first, then this alignment transform.
  void set_particle_transform(vtkSmartPointer<vtkTransform> transform);
  void set_alignment_type(int alignment_type);
  //! The local particles per domain; a computed shape's moved by its reconstruction transforms.
  std::vector<Eigen::VectorXd> get_particles_for_display();

  // ---- meshes ----

  //! Groomed for Groomed, original for Original, reconstructed otherwise.
  MeshGroup get_meshes(DisplayMode mode, bool wait = false);
  //! The group, after asking the mesh manager for what is missing (waiting or not).
  MeshGroup get_original_meshes(bool wait = false);
  MeshGroup get_groomed_meshes(bool wait = false);
  MeshGroup get_reconstructed_meshes(bool wait = false);
  //! Makes the reconstructed meshes of every shape that lacks them, as
  //! get_reconstructed_meshes(true) makes them, with one call to the mesh generator per
  //! domain (a warp makes all its surfaces in one pass). For shapes of one mesh manager
  //! whose cache is off (the offline analysis); shapes of another manager are left out.
  static void reconstruct_together(const std::vector<std::shared_ptr<Shape>>& shapes);
  //! Asks for one mesh per file into the group; with `center`, domain 0's mesh sets the
  //! own transform to the translation of its centre of mass to the origin.
  void generate_meshes(const std::vector<std::string>& filenames, MeshGroup& group, bool center, bool wait);
  void reset_groomed_mesh();
  void clear_reconstructed_mesh();
  //! One wrapper per groomed mesh (waiting for them), built once. Throws
  //! std::runtime_error "Groomed mesh unavailable for domain " + d (and keeps the list
  //! empty) when a groomed mesh cannot be built.
  std::vector<std::shared_ptr<VtkMeshWrapper>> get_groomed_mesh_wrappers();

  // ---- features ----

  //! Puts the feature on the meshes of the mode (without waiting for them) and on the
  //! particles: from the meshes' own point array, stored values, a feature image of the
  //! subject, or the original meshes.
  void load_feature(DisplayMode mode, const std::string& feature);
  //! Per-particle values from the mesh's point array, by closest vertex.
  void load_feature_from_mesh(const std::string& feature, MeshHandle mesh);
  //! Per-particle values from a text file of numbers; a missing file is ignored. Only a
  //! regular file of at most maxParticleFileBytes (Utils/ParticleCoordinates.h) is read;
  //! anything else is logged as an error ("Unable to open scalar file: <name>
  //! (<reason>)") and leaves the values as they were.
  void load_feature_from_scalar_file(const std::string& filename, const std::string& feature);
  //! Per-particle values sampled from the image (0 outside it).
  //! (The image type is StudioMesh::FeatureImagePointer.)
  void apply_feature_to_points(const std::string& feature, const itk::SmartPointer<itk::Image<float, 3>>& image);
  //! Stores the values and maps them onto the reconstructed meshes when they are ready.
  void set_point_features(const std::string& feature, Eigen::VectorXf values);
  //! A copy of the stored values; empty when there are none.
  Eigen::VectorXf get_point_features(const std::string& feature);
  //! The stored values themselves, without a copy; null when there are none. They stay
  //! as they are while held: storing the feature again replaces them.
  std::shared_ptr<const Eigen::VectorXf> get_shared_point_features(const std::string& feature) const;
  //! The subject's feature image of that name, read through Image; only the last one read
  //! is kept. Null when there is none. Read failures pass as the image's exception.
  std::shared_ptr<Image> get_image_volume(const std::string& feature);
  void set_override_feature(const std::string& feature);
  std::string get_override_feature() const;

  // ---- landmarks and constraints ----

  //! The landmark matrix becomes the points of the files (rows: domain, number, x, y, z).
  //! Throws std::invalid_argument "Unable to load landmarks file: " + name when the
  //! reader reports failure; reader exceptions pass unchanged (the file is then
  //! remembered as not read completely). Returns true.
  bool import_landmarks_files(const std::vector<std::string>& filenames);
  //! Writes one landmark file per domain (default names from the input files) as part of
  //! the set `files`, which replaces them when it is committed, and records the names in
  //! the subject; false when a file cannot be written, with `failure` (when given) set to
  //! what a user is told: "Unable to write <file>: <reason>" with the file system's
  //! reason ("No space left on device") where it gives one, else the writer's own text.
  //! A file not read completely keeps its name and is not written (a warning says so):
  //! what it holds beyond what was read would be lost.
  bool store_landmarks(StagedFiles& files, std::string* failure = nullptr);
  //! What store_landmarks writes, decided now (the names recorded in the subject, the
  //! points copied, a warning for a file left unchanged) and written later, from any
  //! thread, by the result's `write`. The files are named absolutely, and so are they in
  //! the failure's text.
  ShapeFileWrites prepare_landmarks();
  //! True when the import of this particle or landmark file failed: what the shape holds
  //! is not the file's content, and a save must not write it over the file.
  bool is_incompletely_read(const std::string& filename) const;
  Eigen::MatrixXd& landmarks();

  //! Most cutting planes a constraints file may give one domain. The application draws
  //! three handles and a quad per plane and cannot keep up with thousands (nor clip by
  //! more than six); a plane excluding half of space, more than a few make little sense.
  static constexpr size_t max_cutting_planes = 100;

  //! Appends one constraint set per name; false (with the error logged) when a file
  //! cannot be read or holds more than `max_cutting_planes` cutting planes.
  bool import_constraints(const std::vector<std::string>& filenames);
  //! Writes one constraints file per domain once any domain has a constraint, as part of
  //! the set `files` (see store_landmarks), and records the names in the subject; false
  //! (with the error logged, and `failure` set as by store_landmarks) when a write fails.
  bool store_constraints(StagedFiles& files, std::string* failure = nullptr);
  //! What store_constraints writes, decided now and written later (see prepare_landmarks).
  ShapeFileWrites prepare_constraints();
  //! The domain's constraints, the list grown with empty sets as needed.
  Constraints& get_constraints(int domain);
  std::vector<Constraints>& constraints();
  //! Some domain holds a cutting plane with exactly three defining points.
  bool has_planes() const;

 private:
  //! The default file name of a domain: its input file without folder and last
  //! extension, plus the suffix; empty when the domain has no input file.
  std::string default_filename(int domain, const std::string& suffix) const;
  bool import_point_files(const std::vector<std::string>& filenames, bool local);
  //! The subject's original (groomed) meshes into `group`, asked for when it is not
  //! complete; without a subject `missing` goes to standard error.
  MeshGroup file_meshes(MeshGroup& group, bool groomed, bool wait, const char* missing);
  //! False, with an error naming the subject logged once, for a surface whose points the
  //! viewers cannot place (not finite or too large): it stays out of the mesh group.
  bool showable_surface(vtkPolyData* poly_data, const std::string& filename);

  //! Everything the shape holds (Analyze/ShapeState.h), kept out of this header.
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zorvane
