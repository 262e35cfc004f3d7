#pragma once

class QCheckBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QWidget;

//! The controls of the optimize panel: a framed page with a collapsible header, a grid
//! of the "optimize" parameters (label in column 0, control in column 2) and the run and
//! Restore Defaults buttons. `setupUi` builds them as children of the panel, sets the
//! texts, tooltips and the header's own connections, and connects the panel's
//! "on_<object>_<signal>" slots by name.
class Ui_OptimizeTool {
 public:
  void setupUi(QWidget* tool);

  QFrame* optimize_panel = nullptr;
  QWidget* optimize_header_background = nullptr;
  QPushButton* optimize_header = nullptr;
  QToolButton* optimize_open_button = nullptr;
  QLabel* optimize_label = nullptr;
  QWidget* optimize_content = nullptr;
  QWidget* optimize_panel_contents = nullptr;
  QGroupBox* group_box = nullptr;

  QLabel* label_3 = nullptr;
  QStackedWidget* particle_stack = nullptr;
  QWidget* page = nullptr;
  QLineEdit* number_of_particles = nullptr;
  QWidget* page_2 = nullptr;
  QWidget* domain_widget = nullptr;
  QLabel* label_5 = nullptr;
  QLineEdit* initial_relative_weighting = nullptr;
  QLabel* label_4 = nullptr;
  QLineEdit* relative_weighting = nullptr;
  QLabel* label_10 = nullptr;
  QLineEdit* starting_regularization = nullptr;
  QLabel* label_9 = nullptr;
  QLineEdit* ending_regularization = nullptr;
  QLabel* label_8 = nullptr;
  QLineEdit* iterations_per_split = nullptr;
  QLabel* label_19 = nullptr;
  QLineEdit* optimization_iterations = nullptr;
  QLabel* label_23 = nullptr;
  QCheckBox* use_geodesic_distance = nullptr;
  QLabel* label_20 = nullptr;
  QCheckBox* use_normals = nullptr;
  QLabel* label_21 = nullptr;
  QLineEdit* normals_strength = nullptr;
  QLabel* label_25 = nullptr;
  QCheckBox* use_geodesics_from_landmarks = nullptr;
  QLabel* label_26 = nullptr;
  QLineEdit* geodesics_to_landmarks_weight = nullptr;
  QLabel* label_22 = nullptr;
  QCheckBox* procrustes = nullptr;
  QLabel* label_12 = nullptr;
  QCheckBox* procrustes_scaling = nullptr;
  QLabel* label_16 = nullptr;
  QCheckBox* procrustes_rotation_translation = nullptr;
  QLabel* label_11 = nullptr;
  QLineEdit* procrustes_interval = nullptr;
  QLabel* label_13 = nullptr;
  QCheckBox* multiscale = nullptr;
  QLabel* label_14 = nullptr;
  QLineEdit* multiscale_particles = nullptr;
  QLabel* label_15 = nullptr;
  QCheckBox* use_landmarks = nullptr;
  QLabel* label_24 = nullptr;
  QLineEdit* narrow_band = nullptr;
  QLabel* label_18 = nullptr;
  QCheckBox* use_disentangled_ssm = nullptr;

  QWidget* buttons_widget = nullptr;
  QFrame* line_3 = nullptr;
  QPushButton* run_optimize_button = nullptr;
  QPushButton* restoreDefaults = nullptr;

 private:
  QLabel* add_label(int row, const char* name, const char* text, const char* tooltip);
  QLineEdit* add_field(int row, const char* name, const char* text, const char* tooltip);
  QCheckBox* add_check_box(int row, const char* name, const char* tooltip);

  QGroupBox* grid_parent_ = nullptr;
  QGridLayout* grid_ = nullptr;
};
