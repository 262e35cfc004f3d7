/*
 * Builds the widget tree of the optimize page in code: a framed panel with a clickable header, a
 * collapsible grid of parameter rows and a strip of buttons below. setupUi() does the whole job
 * from top to bottom, and the three add_ helpers each place one widget in the grid that setupUi()
 * has prepared, so grid_ and grid_parent_ must be set before the first of those calls. Widgets are
 * created with a Qt parent that deletes them, so the stored pointers are for access and own
 * nothing. Signal connections come last, once the widgets and their object names exist.
 */
#include "Optimize/OptimizeToolForm.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Set on the whole page, so it cascades to tool buttons at any depth. The transparent background
// lets the coloured header show through the open button, with grey tints for hover and press.
const char* const page_style =
    "QToolButton {\n"
    "  border: none;\n"
    "  background-color: transparent;\n"
    "}\n"
    "QToolButton:hover {\n"
    "  background-color: rgba(128, 128, 128, 60);\n"
    "}\n"
    "QToolButton:pressed {\n"
    "  background-color: rgba(80, 80, 80, 90);\n"
    "}\n";

// The gradient runs from white at the top to black at the bottom, both at alpha 40 of 255 (about
// 16 percent), so it shades the colour of the widget behind the button instead of replacing it.
const char* const header_style =
    "QPushButton {\n"
    "  border-radius: 3px;\n"
    "  background-color: qlineargradient(spread:pad, x1:0.5, y1:0, x2:0.5, y2:1, stop:0 rgba(255, 255, 255, 40), "
    "stop:1 rgba(0, 0, 0, 40));\n"
    "}\n";

// Shared by the label and the single count field of row 0, so both show the same text.
const char* const number_of_particles_tip = "Number of correspondence points to generate";

}  // namespace

// Grid columns have fixed roles: 0 holds the label, 1 a narrow gap, 2 the editor. The label and
// the editor of one setting are placed by separate calls and line up because both pass the same
// row.
QLabel* Ui_OptimizeTool::add_label(int row, const char* name, const char* text, const char* tooltip) {
  auto* label = new QLabel(grid_parent_);
  label->setObjectName(name);
  label->setText(QString::fromUtf8(text));
  if (tooltip) {
    label->setToolTip(QString::fromUtf8(tooltip));
  }
  grid_->addWidget(label, row, 0);
  return label;
}

// The text is what the field shows until load_params() fills the form from the project. Nothing
// here restricts what can be typed; no validator is attached.
QLineEdit* Ui_OptimizeTool::add_field(int row, const char* name, const char* text, const char* tooltip) {
  auto* field = new QLineEdit(grid_parent_);
  field->setObjectName(name);
  field->setText(QString::fromUtf8(text));
  if (tooltip) {
    field->setToolTip(QString::fromUtf8(tooltip));
  }
  // With an alignment given, the field keeps its preferred size in the middle of the cell instead
  // of stretching over the column.
  grid_->addWidget(field, row, 2, Qt::AlignHCenter | Qt::AlignVCenter);
  return field;
}

// Returns the box, not the container that goes into the grid. The box starts unchecked, since no
// state is set here.
QCheckBox* Ui_OptimizeTool::add_check_box(int row, const char* name, const char* tooltip) {
  // The box sits between two spacers in a container of its own, centred in the column.
  auto* container = new QWidget(grid_parent_);
  // The suffix keeps the container's name apart from the box's: "procrustes" gives
  // "procrustes_widget". Lookups by object name, which the automatic slot connection relies on,
  // then find a single match.
  container->setObjectName(QString::fromUtf8(name) + "_widget");
  auto* layout = new QHBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addItem(new QSpacerItem(10, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto* box = new QCheckBox(container);
  box->setObjectName(name);
  box->setText(QString());
  if (tooltip) {
    box->setToolTip(QString::fromUtf8(tooltip));
  }
  layout->addWidget(box);
  layout->addItem(new QSpacerItem(10, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
  // No alignment here, unlike in add_field(): the container has to fill the cell so that its two
  // expanding spacers can share the free width equally.
  grid_->addWidget(container, row, 2);
  return box;
}

// Call once, on a widget that has no layout yet, because the layout created below installs itself
// on it.
void Ui_OptimizeTool::setupUi(QWidget* tool) {
  // A name the caller has already given is kept.
  if (tool->objectName().isEmpty()) {
    tool->setObjectName("OptimizeTool");
  }
  tool->setStyleSheet(page_style);
  auto* tool_layout = new QVBoxLayout(tool);
  tool_layout->setContentsMargins(3, 3, 3, 3);

  optimize_panel = new QFrame(tool);
  optimize_panel->setObjectName("optimize_panel");
  // The selector names the object because QLabel and QStackedWidget are QFrames too. A plain
  // QFrame rule would draw this border around every label inside the panel. Renaming the object
  // without changing the selector loses the border.
  optimize_panel->setStyleSheet(
      "QFrame#optimize_panel { border: 1px solid rgb(60, 60, 60); border-radius: 4px; }");
  auto* panel_layout = new QVBoxLayout(optimize_panel);
  panel_layout->setContentsMargins(2, 2, 2, 2);
  panel_layout->setSpacing(2);

  // Header: a flat button over a coloured background, carrying the open button and the
  // title; a click anywhere on it toggles the open button.
  optimize_header_background = new QWidget(optimize_panel);
  optimize_header_background->setObjectName("optimize_header_background");
  // Has Qt paint the style sheet's background for this plain container widget.
  optimize_header_background->setAttribute(Qt::WA_StyledBackground, true);
  optimize_header_background->setStyleSheet(
      "QWidget#optimize_header_background { background-color: rgb(192, 92, 0); border-radius: 3px; "
      "border: 1px solid rgb(90, 90, 90); }");
  auto* background_layout = new QVBoxLayout(optimize_header_background);
  background_layout->setContentsMargins(0, 0, 0, 0);
  optimize_header = new QPushButton(optimize_header_background);
  optimize_header->setObjectName("optimize_header");
  // A push button takes its preferred size from its own text and icon, not from a layout placed
  // inside it. The minimum height of 21 leaves room for the open button, which is 21 pixels high.
  optimize_header->setMinimumSize(215, 21);
  optimize_header->setFlat(true);
  optimize_header->setStyleSheet(header_style);
  auto* header_layout = new QHBoxLayout(optimize_header);
  header_layout->setContentsMargins(2, 0, 2, 0);
  optimize_open_button = new QToolButton(optimize_header);
  optimize_open_button->setObjectName("optimize_open_button");
  optimize_open_button->setFixedSize(21, 21);
  optimize_open_button->setText("...");
  // The icon follows the checked state: Off is the right arrow for a collapsed body, On the down
  // arrow for an open one.
  QIcon arrows;
  arrows.addFile(":/Studio/Images/RightArrowWhite.png", QSize(), QIcon::Normal, QIcon::Off);
  arrows.addFile(":/Studio/Images/DownArrowWhite.png", QSize(), QIcon::Normal, QIcon::On);
  optimize_open_button->setIcon(arrows);
  optimize_open_button->setCheckable(true);
  // Checked before the toggled signal is connected, so the body is not told. The two agree because
  // the body starts visible; starting unchecked would also need the body hidden explicitly.
  optimize_open_button->setChecked(true);
  header_layout->addWidget(optimize_open_button);
  optimize_label = new QLabel(optimize_header);
  optimize_label->setObjectName("optimize_label");
  optimize_label->setText("Optimization Parameters");
  optimize_label->setStyleSheet("color: white; font-weight: bold;");
  // Clicks on the title reach the header button beneath it, so the label is no dead spot in the
  // clickable area.
  optimize_label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  header_layout->addWidget(optimize_label);
  header_layout->addStretch(1);
  background_layout->addWidget(optimize_header);
  panel_layout->addWidget(optimize_header_background);

  // Body: the parameter grid.
  optimize_content = new QWidget(optimize_panel);
  optimize_content->setObjectName("optimize_content");
  auto* content_layout = new QVBoxLayout(optimize_content);
  content_layout->setContentsMargins(0, 0, 0, 0);
  optimize_panel_contents = new QWidget(optimize_content);
  optimize_panel_contents->setObjectName("optimize_panel_contents");
  optimize_panel_contents->setMinimumSize(50, 50);
  auto* contents_layout = new QVBoxLayout(optimize_panel_contents);
  contents_layout->setContentsMargins(0, 0, 0, 0);
  group_box = new QGroupBox(optimize_panel_contents);
  group_box->setObjectName("group_box");
  // The add_ helpers read both members: the group box becomes the parent of their widgets and the
  // grid receives them.
  grid_parent_ = group_box;
  grid_ = new QGridLayout(group_box);
  // One fixed item in row 0 is enough to give column 1 its 10 pixel width in all rows.
  grid_->addItem(new QSpacerItem(10, 5, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 1);

  label_3 = add_label(0, "label_3", "Number of Particles", number_of_particles_tip);
  // Row 0 is built by hand because its editor is a stack of two pages: index 0 with a single
  // count, index 1 with a container. The first page added becomes the current one, so the single
  // count shows until the index is changed.
  particle_stack = new QStackedWidget(group_box);
  particle_stack->setObjectName("particle_stack");
  page = new QWidget(particle_stack);
  page->setObjectName("page");
  auto* page_layout = new QHBoxLayout(page);
  page_layout->setContentsMargins(0, 0, 0, 0);
  number_of_particles = new QLineEdit(page);
  number_of_particles->setObjectName("number_of_particles");
  number_of_particles->setText("128");
  number_of_particles->setToolTip(number_of_particles_tip);
  page_layout->addWidget(number_of_particles, 0, Qt::AlignHCenter | Qt::AlignVCenter);
  particle_stack->addWidget(page);
  page_2 = new QWidget(particle_stack);
  page_2->setObjectName("page_2");
  auto* page_2_layout = new QHBoxLayout(page_2);
  page_2_layout->setContentsMargins(0, 0, 0, 0);
  // Gets neither a layout nor children here; the panel creates its per-domain count boxes at run
  // time, as their number depends on the project.
  domain_widget = new QWidget(page_2);
  domain_widget->setObjectName("domain_widget");
  page_2_layout->addWidget(domain_widget);
  particle_stack->addWidget(page_2);
  grid_->addWidget(particle_stack, 0, 2);

  // Position comes from the row argument alone; the numbers in the label names follow no order
  // (label_5 is in row 1, label_4 in row 2). Inserting a setting means raising the row in both
  // calls of each later pair, since two widgets given the same cell would overlap.
  label_5 = add_label(1, "label_5", "Initial Relative Weighting",
                      "Relative weighting of correspondence term during initialization");
  initial_relative_weighting = add_field(1, "initial_relative_weighting", "0.05",
                                         "Relative weighting of correspondence term during initialization");
  label_4 = add_label(2, "label_4", "Relative Weighting", "Relative weighting of correspondence term during optimization");
  relative_weighting =
      add_field(2, "relative_weighting", "1.0", "Relative weighting of correspondence term during optimization");
  label_10 = add_label(3, "label_10", "Starting Regularization",
                       "Starting regularization of correspondence covariance matrix");
  starting_regularization =
      add_field(3, "starting_regularization", "10", "Starting regularization of correspondence covariance matrix");
  label_9 =
      add_label(4, "label_9", "Ending Regularization", "Ending regularization of correspondence covariance matrix");
  ending_regularization =
      add_field(4, "ending_regularization", "1.0", "Ending regularization of correspondence covariance matrix");
  label_8 = add_label(5, "label_8", "Iterations per Split", "Number of iterations for each particle split");
  iterations_per_split = add_field(5, "iterations_per_split", "1000", "Number of iterations for each particle split");
  label_19 = add_label(6, "label_19", "Optimization Iterations", "Number of optimizations to run");
  optimization_iterations = add_field(6, "optimization_iterations", "1000", "Number of optimizations to run");
  // Longer tips are held in a local so that the label and the editor get the same text.
  const char* geodesic_tip =
      "Use geodesic distances for sampling term: may be more effective for capturing thin features. Requires ~10x "
      "more time, and larger memory footprint. Only supported for mesh inputs";
  label_23 = add_label(7, "label_23", "Geodesic Distance", geodesic_tip);
  use_geodesic_distance = add_check_box(7, "use_geodesic_distance", geodesic_tip);
  label_20 = add_label(8, "label_20", "Normals", "Use surface normals as part of optimization");
  use_normals = add_check_box(8, "use_normals", "Use surface normals as part of optimization");
  label_21 = add_label(9, "label_21", "Normals Strength", "Strength of surface normals relative to position");
  normals_strength = add_field(9, "normals_strength", "10", "Strength of surface normals relative to position");
  // A null tip leaves the tooltip unset, as in this row and the next.
  label_25 = add_label(10, "label_25", "Geodesic Distance from Landmarks", nullptr);
  use_geodesics_from_landmarks = add_check_box(10, "use_geodesics_from_landmarks", nullptr);
  label_26 = add_label(11, "label_26", "Landmark Distance Weight", nullptr);
  geodesics_to_landmarks_weight = add_field(11, "geodesics_to_landmarks_weight", "1", nullptr);
  label_22 = add_label(12, "label_22", "Procrustes", "Use procrustes registration during optimization");
  procrustes = add_check_box(12, "procrustes", "Use procrustes registration during optimization");
  label_12 = add_label(13, "label_12", "Procrustes Scaling", "Use procrustes scaling");
  procrustes_scaling = add_check_box(13, "procrustes_scaling", "Use procrustes scaling");
  label_16 = add_label(14, "label_16", "Procrustes Rotation/Translation", "Use procrustes rotation and translation");
  procrustes_rotation_translation =
      add_check_box(14, "procrustes_rotation_translation", "Use procrustes rotation and translation");
  label_11 = add_label(15, "label_11", "Procrustes Interval",
                       "How often to run procrustes during optimization (0 = disabled)");
  procrustes_interval =
      add_field(15, "procrustes_interval", "10", "How often to run procrustes during optimization (0 = disabled)");
  label_13 = add_label(16, "label_13", "Multiscale Mode", "Use multiscale optimization mode");
  multiscale = add_check_box(16, "multiscale", "Use multiscale optimization mode");
  label_14 = add_label(17, "label_14", "Multiscale Start", "Start multiscale optimization after this many particles");
  multiscale_particles =
      add_field(17, "multiscale_particles", "32", "Start multiscale optimization after this many particles");
  label_15 = add_label(18, "label_15", "Use Initial Landmarks", "Use landmarks as initial particles");
  use_landmarks = add_check_box(18, "use_landmarks", "Use landmarks as initial particles");
  const char* narrow_band_tip =
      "Narrow band around distance transforms.  This value should only be changed if an error occurs during "
      "optimization suggesting that it should be increased.  It has no effect on the optimization";
  label_24 = add_label(19, "label_24", "Narrow Band", narrow_band_tip);
  narrow_band = add_field(19, "narrow_band", "000", narrow_band_tip);
  const char* disentangled_tip = "Use disentangled Optimization technique to build spatiotemporal SSM.";
  label_18 = add_label(20, "label_18", "Disentangled Spatiotemporal SSM", disentangled_tip);
  use_disentangled_ssm = add_check_box(20, "use_disentangled_ssm", disentangled_tip);

  contents_layout->addWidget(group_box);
  content_layout->addWidget(optimize_panel_contents);
  panel_layout->addWidget(optimize_content);

  // Buttons below the body, visible while the body is collapsed.
  buttons_widget = new QWidget(optimize_panel);
  buttons_widget->setObjectName("buttons_widget");
  auto* buttons_layout = new QVBoxLayout(buttons_widget);
  buttons_layout->setContentsMargins(0, 0, 0, 0);
  line_3 = new QFrame(buttons_widget);
  line_3->setObjectName("line_3");
  line_3->setFrameShape(QFrame::HLine);
  line_3->setFrameShadow(QFrame::Sunken);
  buttons_layout->addWidget(line_3);
  // Created without a parent; addLayout() below hands it to buttons_layout, which then owns it.
  // The buttons already have buttons_widget as their parent.
  auto* buttons_grid = new QGridLayout();
  run_optimize_button = new QPushButton(buttons_widget);
  run_optimize_button->setObjectName("run_optimize_button");
  // Initial text only: update_run_button() switches the same button between this and "Abort
  // Optimize".
  run_optimize_button->setText("Run Optimize");
  run_optimize_button->setMinimumHeight(22);
  buttons_grid->addWidget(run_optimize_button, 0, 0);
  restoreDefaults = new QPushButton(buttons_widget);
  restoreDefaults->setObjectName("restoreDefaults");
  restoreDefaults->setText("Restore Defaults");
  restoreDefaults->setMinimumHeight(22);
  buttons_grid->addWidget(restoreDefaults, 1, 0);
  buttons_layout->addLayout(buttons_grid);
  panel_layout->addWidget(buttons_widget);

  tool_layout->addWidget(optimize_panel);
  // Takes the spare height below the panel, so the panel stays at the top of the page when the
  // body is collapsed.
  tool_layout->addStretch(1);

  // Hiding optimize_content hides the whole grid with it, while the header and the buttons are its
  // siblings and stay.
  QObject::connect(optimize_open_button, &QToolButton::toggled, optimize_content, &QWidget::setVisible);
  // A header click goes through toggle(), which emits toggled and so reaches the connection above.
  // A click on the open button itself is handled by that button and does not also click the
  // header, so the state flips once.
  QObject::connect(optimize_header, &QPushButton::clicked, optimize_open_button, &QToolButton::toggle);

  // Connects slots of the tool named on_<object name>_<signal> to matching child widgets, here
  // on_run_optimize_button_clicked() and on_restoreDefaults_clicked(). It searches the children
  // that exist at this moment, so it must follow their creation and naming. Renaming either button
  // breaks its link without a compile error, and an additional explicit connect to the same slot
  // would run it twice per click.
  QMetaObject::connectSlotsByName(tool);
}
