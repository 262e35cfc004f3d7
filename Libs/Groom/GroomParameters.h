#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Project/Parameters.h"

namespace zorvane {

class Project;

//! The typed view of one domain's "groom" parameter set of a project. The view keeps
//! a copy of the set taken at construction; setters change only that copy, and
//! nothing reaches the project before save_to_project. A key missing from the set
//! reads as its default.
class GroomParameters {
 public:
  static const std::string GROOM_SMOOTH_VTK_LAPLACIAN_C;
  static const std::string GROOM_SMOOTH_VTK_WINDOWED_SINC_C;
  static const std::string GROOM_ALIGNMENT_CENTER_C;
  static const std::string GROOM_ALIGNMENT_ICP_C;
  static const std::string GROOM_ALIGNMENT_LANDMARK_C;

  //! Reads the domain's set (the empty name for the project-wide set) and warns once
  //! per construction about every key it does not know; unknown keys are kept.
  GroomParameters(std::shared_ptr<Project> project, std::string domain_name = "");

  //! Changes the domain that a later save_to_project writes; the set is kept.
  void set_domain_name(const std::string& domain_name);
  //! Removes every key from the set; the project is untouched.
  void restore_defaults();
  //! Stores a copy of the whole set in the project's "groom" group under the domain
  //! name (the project stores a one-domain project's set under the empty name).
  void save_to_project();

  bool get_isolate_tool() const;
  void set_isolate_tool(bool value);
  bool get_fill_holes_tool() const;
  void set_fill_holes_tool(bool value);
  bool get_crop() const;
  void set_crop(bool value);
  bool get_auto_pad_tool() const;
  void set_auto_pad_tool(bool value);
  int get_padding_amount() const;
  void set_padding_amount(int value);
  bool get_antialias_tool() const;
  void set_antialias_tool(bool value);
  int get_antialias_iterations() const;
  void set_antialias_iterations(int value);
  bool get_resample() const;
  void set_resample(bool value);
  bool get_isotropic() const;
  void set_isotropic(bool value);
  double get_iso_spacing() const;
  void set_iso_spacing(double value);
  //! Three numbers; a stored list of any other length reads as 0 0 0.
  std::vector<double> get_spacing() const;
  void set_spacing(const std::vector<double>& value);
  bool get_fast_marching() const;
  void set_fast_marching(bool value);
  bool get_blur_tool() const;
  void set_blur_tool(bool value);
  double get_blur_amount() const;
  void set_blur_amount(double value);
  bool get_convert_to_mesh() const;
  void set_convert_to_mesh(bool value);

  bool get_fill_mesh_holes_tool() const;
  void set_fill_mesh_holes_tool(bool value);
  bool get_remesh() const;
  void set_remesh(bool value);
  bool get_remesh_percent_mode() const;
  void set_remesh_percent_mode(bool value);
  double get_remesh_percent() const;
  void set_remesh_percent(double value);
  int get_remesh_num_vertices() const;
  void set_remesh_num_vertices(int value);
  double get_remesh_gradation() const;
  void set_remesh_gradation(double value);
  bool get_mesh_smooth() const;
  void set_mesh_smooth(bool value);
  std::string get_mesh_smoothing_method() const;
  void set_mesh_smoothing_method(const std::string& value);
  int get_mesh_vtk_laplacian_iterations() const;
  void set_mesh_vtk_laplacian_iterations(int value);
  double get_mesh_vtk_laplacian_relaxation() const;
  void set_mesh_vtk_laplacian_relaxation(double value);
  int get_mesh_vtk_windowed_sinc_iterations() const;
  void set_mesh_vtk_windowed_sinc_iterations(int value);
  double get_mesh_vtk_windowed_sinc_passband() const;
  void set_mesh_vtk_windowed_sinc_passband(double value);

  bool get_reflect() const;
  void set_reflect(bool value);
  std::string get_reflect_column() const;
  void set_reflect_column(const std::string& value);
  std::string get_reflect_choice() const;
  void set_reflect_choice(const std::string& value);
  std::string get_reflect_axis() const;
  void set_reflect_axis(const std::string& value);

  bool get_alignment_enabled() const;
  void set_alignment_enabled(bool value);
  //! The stored method; without one, older projects' "icp" and then "center" flags
  //! decide, else "Center".
  std::string get_alignment_method() const;
  void set_alignment_method(const std::string& value);
  bool get_use_icp() const;
  bool get_use_center() const;
  bool get_use_landmarks() const;

  std::string get_groom_output_prefix() const;
  void set_groom_output_prefix(const std::string& value);
  bool get_groom_all_domains_the_same() const;
  void set_groom_all_domains_the_same(bool value);
  bool get_skip_grooming() const;
  void set_skip_grooming(bool value);

 private:
  template <typename T>
  T read(const char* key, const T& default_value) const;

  Parameters params_;
  std::shared_ptr<Project> project_;
  std::string domain_name_;
};

}  // namespace zorvane
