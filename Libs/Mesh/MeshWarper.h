#pragma once

#include <vtkSmartPointer.h>
#include <vtkWeakPointer.h>

#include <Eigen/Core>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "Mesh/WarpReferenceRefinement.h"

class vtkPolyData;

namespace zorvane {

//! Turns particle positions into a triangle surface by deforming one reference
//! surface. The reference is prepared once (cleaned, every particle and landmark
//! inserted as a vertex) and a dense warp matrix W is computed with biharmonic
//! coordinates, so that the surface for any particle set is W times the positions
//! of the usable particles (the handles). Particles that share their nearest vertex are
//! no handles, nor are the pairs and triangles of particles that a shape of the population
//! (set_population) holds turned over against the reference (at most half the handles go
//! for those; the log says how many went). The prepared reference loses its slivers
//! (withoutSlivers) and is refined where the warps onto the population's shapes would
//! still fold it (refineAroundFolds).
//!
//! Preparation of every warper of the process runs under one shared lock; building
//! meshes from a prepared warper takes no lock and may run from several threads.
class MeshWarper {
 public:
  MeshWarper();
  virtual ~MeshWarper();

  //! Sets the reference surface with the particles that lie on it (N x 3) and
  //! optional landmarks (L x 3, may be empty). Re-setting the very same poly data
  //! object with equal particles and landmarks keeps the prepared warp.
  void set_reference_mesh(vtkSmartPointer<vtkPolyData> reference_mesh, const Eigen::MatrixXd& reference_particles,
                          const Eigen::MatrixXd& landmarks);

  //! The particles (N x 3 each) of the shapes the warps are for and of the reference,
  //! all in the one frame in which the shapes are compared (the statistics' world
  //! frame). A pair of neighbouring particles that one of the shapes holds turned over
  //! against the reference (`markFoldedPairs`) is no pair of handles, and of a triangle
  //! of neighbouring particles that a shape turns over one corner is no handle
  //! (`markFoldedTriangles`): a warp carrying them all would fold the surface between.
  //! The reference is refined where the warps onto these shapes, their mean or their
  //! modes within 2 standard deviations still fold it (`refineAroundFolds`). A new
  //! reference forgets the population; equal particles set again keep the prepared warp.
  //! Takes no lock: like the reference, it is set before the warper is handed to threads
  //! that build meshes.
  void set_population(const Eigen::MatrixXd& reference_particles, const std::vector<Eigen::MatrixXd>& shapes);

  //! A reference is set and no preparation or warp has failed since.
  bool get_warp_available() const { return warp_available; }

  //! The reference is a contour (its first cell has two points): it is not warped.
  bool get_is_contour() const { return is_contour; }

  //! Prepares the warp (under the shared lock) when needed.
  bool check_warp_ready();

  //! Prepares the reference and the warp matrix; false when the warp matrix fails.
  bool generate_warp();

  //! The reference warped onto the given particles (N x 3): null when no warp is
  //! available or it produced NaN, an empty poly data for a particle matrix of the
  //! wrong size.
  vtkSmartPointer<vtkPolyData> build_mesh(const Eigen::MatrixXd& particles);

  //! build_mesh of every particle set, in order, with one pass over the warp matrix for
  //! all of them (warpPoints): each surface is the one build_mesh gives, point for point.
  //! A set that produces NaN is null, logged as build_mesh logs it, and so is every set
  //! after it: the warp is no longer available.
  std::vector<vtkSmartPointer<vtkPolyData>> build_meshes(const std::vector<Eigen::MatrixXd>& particle_sets);

  //! Surface with points warp_matrix x handle positions (K x 3) and the prepared faces.
  vtkSmartPointer<vtkPolyData> warp_mesh(const Eigen::MatrixXd& points);

  //! The rows of the particles that serve as handles, in handle order.
  Eigen::MatrixXd remove_bad_particles(const Eigen::MatrixXd& particles);

  //! Landmark positions read off a warped surface: row i holds the mapped vertex of landmark i.
  //! Throws std::invalid_argument "Mesh does not contain the landmark vertices of this
  //! warper" when the surface has fewer points than a landmark's vertex index needs.
  Eigen::MatrixXd extract_landmarks(vtkSmartPointer<vtkPolyData> warped_mesh);

  static vtkSmartPointer<vtkPolyData> prep_mesh(vtkSmartPointer<vtkPolyData> mesh);
  static vtkSmartPointer<vtkPolyData> clean_mesh(vtkSmartPointer<vtkPolyData> mesh);
  //! A copy holding every non-deleted cell (cells deleted in place disappear).
  static vtkSmartPointer<vtkPolyData> recreate_mesh(vtkSmartPointer<vtkPolyData> mesh);

  //! Biharmonic warp matrix for the surface (V, F) and handle positions H, each
  //! handle bound to its nearest vertex. Reads no member.
  bool generate_warp_matrix(Eigen::MatrixXd vertices, Eigen::MatrixXi faces, const Eigen::MatrixXd& handles,
                            Eigen::MatrixXd& warp);

  //! Inserts the positions as vertices of the prepared mesh (splitting triangles or
  //! edges; positions on an existing vertex insert nothing).
  void add_particle_vertices(const Eigen::MatrixXd& positions);
  void split_cell_on_edge(int cell_id, int new_vertex, int v0, int v1,
                          std::vector<std::vector<int>>& new_triangles);
  void find_good_particles();
  bool find_landmarks_vertices_on_ref_mesh();

  vtkSmartPointer<vtkPolyData> get_reference_mesh() const { return prepared_mesh; }
  const Eigen::MatrixXd& get_reference_particles() const { return reference_particles; }
  const Eigen::MatrixXd& get_warp_matrix() const { return warp_matrix; }
  const std::map<int, int>& get_landmarks_map() const { return landmarks_map; }
  const std::vector<int>& get_good_particle_indices() const { return good_particles; }
  //! What the last preparation of the warp found of its handles: how many particles it
  //! follows and leaves out, and whether the bound on those left out stopped it.
  const std::vector<std::string>& get_handle_report() const { return handle_report; }
  //! What the last preparation did to the reference (withoutSlivers, refineAroundFolds).
  const WarpReferenceRefinement& get_reference_refinement() const { return refinement_; }
  //! Logs that report, and what the preparation did to the reference, as messages (a one-off analysis) rather than in the debug log only
  //! (the window, which prepares a warper for every new result). Set before preparation.
  void set_handle_report_logged(bool logged) { handle_report_logged = logged; }
  bool has_bad_particles() const { return good_particles.size() != static_cast<size_t>(reference_particles.rows()); }

 protected:
  //! Preparation progress in [0, 1]; called on the preparing thread.
  virtual void update_progress(float /*progress*/) {}

 private:
  //! A surface of the warped points (V x 3) and the prepared faces.
  vtkSmartPointer<vtkPolyData> surface(const Eigen::MatrixXd& warped) const;

  Eigen::MatrixXi faces;
  Eigen::MatrixXd vertices;
  Eigen::MatrixXd warp_matrix;
  Eigen::MatrixXd landmarks;
  std::vector<int> good_particles;
  // What find_good_particles() found, logged once the warp is made.
  std::vector<std::string> handle_report;
  bool handle_report_logged = false;
  WarpReferenceRefinement refinement_;
  std::atomic<bool> needs_warp{true};
  std::atomic<bool> warp_available{false};
  std::map<int, int> landmarks_map;
  vtkSmartPointer<vtkPolyData> reference_mesh;
  vtkSmartPointer<vtkPolyData> prepared_mesh;
  Eigen::MatrixXd reference_particles;
  bool is_contour = false;
  //! The reference's particles and the population's, in the frame of set_population.
  Eigen::MatrixXd population_reference;
  std::vector<Eigen::MatrixXd> population;
  //! The caller's object last given to set_reference_mesh (reference_mesh is a deep
  //! copy), to recognise a repeated call with the same object.
  vtkWeakPointer<vtkPolyData> given_reference;
};

}  // namespace zorvane
