/*
 * Runs the grooming form: it wires the controls, shows or hides the parts that match the chosen
 * options, and marks the session unsaved when the user edits something. Three methods refresh the
 * form from different sources: update_ui from the check boxes, update_page from the type of the
 * selected domain, and enable_actions from whether a groom is running. The constructor does all
 * the wiring once. The session may be absent, so code that uses it checks for null first. Later,
 * activate refreshes the domain box and then the panels that depend on it.
 */
#include "Groom/GroomTool.h"

#include <QDoubleValidator>
#include <QIntValidator>
#include <QLocale>
#include <QMetaType>

#include <algorithm>

#include <cfloat>
#include <climits>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Groom/Groom.h"
#include "Groom/GroomParameters.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Utils/FormEdits.h"
#include "Utils/RunButtonHold.h"
#include "ui_GroomTool.h"

namespace zorvane {
namespace {

using Widgets = std::initializer_list<QWidget*>;

}  // namespace

// The order matters: setupUi creates the widgets that everything after it uses, and watch_edits
// comes last so that the values set while the form is being built are not taken for user edits.
GroomTool::GroomTool(Preferences& prefs, Telemetry& telemetry)
    : preferences_(prefs), telemetry_(telemetry), ui_(std::make_unique<Ui::GroomTool>()) {
  ui_->setupUi(this);

  // Texts travel in queued signals between the worker threads and the windows.
  static const int string_type = qRegisterMetaType<std::string>("std::string");
  // The static makes the registration run once, however many tools are created; its value is not
  // needed, and this line keeps the compiler from warning about that.
  Q_UNUSED(string_type);

  connect_sections();
  connect_controls();
  set_tool_tips();

  // The coupled slider and spin-box pairs; setting a control to the value it already
  // holds sends no change, which ends each exchange.
  connect(ui_->remesh_percent_slider, &QSlider::valueChanged, this,
          [this](int value) { ui_->remesh_percent_spinbox->setValue(value); });
  connect(ui_->remesh_percent_spinbox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
          [this](double value) { ui_->remesh_percent_slider->setValue(static_cast<int>(value)); });
  // The slider holds whole steps of 1/50, as it has no fractions: position 25 shows as 0.5 in the
  // spin box, and 0.5 * 50 leads back to 25, where the exchange stops.
  connect(ui_->remesh_gradation_slider, &QSlider::valueChanged, this,
          [this](int value) { ui_->remesh_gradation_spinbox->setValue(value / 50.0); });
  connect(ui_->remesh_gradation_spinbox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
          [this](double value) { ui_->remesh_gradation_slider->setValue(static_cast<int>(value * 50.0)); });

  // The callbacks read the tool's state when they are called, not now. enable_actions in turn asks
  // run_hold_ while a groom is running, so the pointer has to be set before the first run.
  run_hold_ = new RunButtonHold(
      ui_->run_groom_button, [this] { return groom_is_running_; }, [this] { enable_actions(); });

  install_input_checks();
  // The connected signals report changes only, so the states the form starts with need this one
  // direct call to take effect.
  update_ui();
  watch_edits();
}

// Defined here rather than inline because deleting ui_ needs the complete Ui::GroomTool, which
// ui_GroomTool.h provides in this file.
GroomTool::~GroomTool() = default;

// A click on a header toggles its small open button, and that button's toggled signal shows or
// hides the content. The open state thus lives in the button alone, whichever of the two was
// clicked. The buttons have to be checkable in the form, since otherwise toggled is never sent.
void GroomTool::connect_sections() {
  const std::vector<std::pair<QPushButton*, QToolButton*>> headers = {
      {ui_->domain_header, ui_->domain_open_button},
      {ui_->image_header, ui_->image_open_button},
      {ui_->mesh_header, ui_->mesh_open_button},
      {ui_->alignment_header, ui_->alignment_open_button},
  };
  // Matched to headers by position, so a new section needs an entry at the same place in both
  // lists.
  const std::vector<QWidget*> contents = {ui_->domain_content, ui_->image_content, ui_->mesh_content,
                                          ui_->alignment_content};
  for (size_t i = 0; i < headers.size(); i++) {
    QToolButton* open_button = headers[i].second;
    QWidget* content = contents[i];
    connect(headers[i].first, &QPushButton::clicked, open_button, &QToolButton::toggle);
    connect(open_button, &QToolButton::toggled, content, &QWidget::setVisible);
  }
  // The titles let clicks through to their header buttons.
  for (QLabel* title : {ui_->domain_label, ui_->image_label, ui_->mesh_label, ui_->alignment_label}) {
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

void GroomTool::connect_controls() {
  connect(ui_->domain_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &GroomTool::domain_changed);
  connect(ui_->apply_to_all_domains, &QCheckBox::stateChanged, this, &GroomTool::apply_to_all_domains_changed);
  connect(ui_->skip_grooming, &QCheckBox::toggled, this, &GroomTool::skip_grooming_toggled);
  // Goes to update_page rather than update_ui because this box decides whether an image domain
  // also shows the mesh panel.
  connect(ui_->convert_mesh_checkbox, &QCheckBox::stateChanged, this, &GroomTool::update_page);
  connect(ui_->alignment_image_checkbox, &QCheckBox::stateChanged, this, &GroomTool::alignment_checkbox_changed);
  connect(ui_->alignment_box, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &GroomTool::alignment_option_changed);
  connect(ui_->reflect_checkbox, &QCheckBox::stateChanged, this, &GroomTool::reflect_checkbox_changed);
  connect(ui_->reflect_column, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &GroomTool::reflect_column_changed);
  connect(ui_->reflect_choice, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &GroomTool::reflect_choice_changed);
  connect(ui_->reflect_axis, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &GroomTool::reflect_axis_changed);
  // These signals carry a state that update_ui does not take; Qt drops the surplus argument, and
  // update_ui reads the boxes itself.
  for (QCheckBox* box : {ui_->mesh_smooth, ui_->resample_checkbox, ui_->isotropic_checkbox, ui_->remesh_checkbox}) {
    connect(box, &QCheckBox::stateChanged, this, &GroomTool::update_ui);
  }
  connect(ui_->mesh_smooth_method, qOverload<int>(&QComboBox::currentIndexChanged), this, &GroomTool::update_ui);
  connect(ui_->remesh_percent_checkbox, &QCheckBox::toggled, this, &GroomTool::update_ui);
}

void GroomTool::watch_edits() {
  // Which domain's set the form shows is no edit.
  form_edits_ = new FormEdits(this);
  form_edits_->watch_form(this, {ui_->domain_box});
  connect(form_edits_, &FormEdits::edited, this, [this]() {
    // Edits made before a session is set have nothing to mark and are ignored.
    if (session_) {
      session_->mark_unsaved();
    }
  });
}

void GroomTool::set_tool_tips() {
  const QString gradation =
      "Set the adaptivity of remeshing, higher will allocate more triangles around areas of high curvature.";
  const std::vector<std::pair<QWidget*, QString>> tips = {
      {ui_->isolate_checkbox, "Isolate the largest object in the image segmentation"},
      {ui_->fill_holes_checkbox, "Fill small holes in the image segmentation"},
      {ui_->autopad_checkbox, "Add padding around the edges of the image"},
      {ui_->padding_amount, "Padding amount"},
      {ui_->antialias_checkbox, "Antialias the image segmentation"},
      {ui_->antialias_iterations, "Number of antialias iterations"},
      {ui_->fastmarching_checkbox, "Create distance transform"},
      {ui_->blur_checkbox, "Blur/smooth image segmentation"},
      {ui_->blur_sigma, "Gaussian blur sigma"},
      {ui_->mesh_smooth, "Perform mesh smoothing"},
      {ui_->mesh_smooth_method, "Mesh smoothing type"},
      {ui_->sinc_iterations, "Windowed sinc iterations.  Minimum number of iterations is 2"},
      {ui_->sinc_passband, "Windowed sinc pass band"},
      {ui_->laplacian_iterations, "Number of iterations"},
      {ui_->laplacian_relaxation, "Laplacian relaxation factor"},
      {ui_->remesh_checkbox,
       "Enable remeshing to create a more uniform adaptive mesh.  Also fixes many mesh problems."},
      {ui_->remesh_percent_checkbox,
       "Check this box to set the number of vertices based on a percentage of the mesh's current number of "
       "vertices"},
      {ui_->remesh_percent_slider, "Set the amount of vertices as a percentage of the current number of vertices."},
      {ui_->remesh_num_vertices, "Set the desired number of vertices."},
      {ui_->remesh_gradation_slider, gradation},
      {ui_->remesh_gradation_spinbox, gradation},
      {ui_->alignment_image_checkbox, "Pre-alignment options"},
  };
  for (const auto& tip : tips) {
    tip.first->setToolTip(tip.second);
  }
}

void GroomTool::install_input_checks() {
  // The checks read numbers as the stored values are parsed: in the C locale.
  for (QLineEdit* edit : {ui_->laplacian_iterations, ui_->sinc_iterations}) {
    // The edit is passed as parent because setValidator does not take ownership; the check is
    // deleted together with its field. A cleared field counts as unfinished, not invalid, so the
    // user can still leave it empty.
    auto* check = new QIntValidator(0, INT_MAX, edit);
    check->setLocale(QLocale::c());
    edit->setValidator(check);
  }
  for (QLineEdit* edit : {ui_->laplacian_relaxation, ui_->sinc_passband}) {
    // In practice this refuses negative numbers and text that is no number; the upper bound and
    // the 1000 decimals hardly limit anything. Both 0.01 and 1e-2 are accepted.
    auto* check = new QDoubleValidator(0, DBL_MAX, 1000, edit);
    check->setLocale(QLocale::c());
    edit->setValidator(check);
  }
}

// Works out everything from the current control states and keeps nothing between calls, so any
// signal may trigger it, and calling it twice does no harm.
void GroomTool::update_ui() {
  const bool grooming = !ui_->skip_grooming->isChecked();
  // A bare braced list needs pointers of one type; naming Widgets converts them to QWidget*, so
  // different widget classes can share the loop.
  for (QWidget* widget : Widgets{ui_->alignment_panel, ui_->image_panel, ui_->mesh_panel, ui_->domain_panel,
                                 ui_->run_groom_button}) {
    widget->setEnabled(grooming);
  }

  // The stack's pages have to be in the same order as the entries of the method box, because the
  // index is passed straight across.
  ui_->mesh_smooth_stack->setCurrentIndex(ui_->mesh_smooth_method->currentIndex());
  ui_->mesh_smooth_box->setVisible(ui_->mesh_smooth->isChecked());
  ui_->mesh_smooth_box->setEnabled(ui_->mesh_smooth->isChecked());
  ui_->resample_box->setVisible(ui_->resample_checkbox->isChecked());

  // Either the single spacing or the three per-axis values can be edited, never both.
  const bool isotropic = ui_->isotropic_checkbox->isChecked();
  ui_->spacing_iso->setEnabled(isotropic);
  for (QWidget* widget : Widgets{ui_->spacing_label_x, ui_->spacing_label_y, ui_->spacing_label_z, ui_->spacing_x,
                                 ui_->spacing_y, ui_->spacing_z}) {
    widget->setEnabled(!isotropic);
  }

  const bool reflect = ui_->reflect_checkbox->isChecked();
  for (QWidget* widget : Widgets{ui_->reflect_choice, ui_->reflect_column, ui_->reflect_axis, ui_->reflect_equal,
                                 ui_->reflect_on_label}) {
    widget->setVisible(reflect);
  }

  ui_->remesh_box->setVisible(ui_->remesh_checkbox->isChecked());
  // The vertex target is given either as a percentage or as a number, so exactly one of the two
  // groups is marked visible.
  const bool percent = ui_->remesh_percent_checkbox->isChecked();
  ui_->remesh_percent_label->setVisible(percent);
  ui_->remesh_percent_slider->setVisible(percent);
  ui_->remesh_percent_spinbox->setVisible(percent);
  ui_->remesh_num_vertices_label->setVisible(!percent);
  ui_->remesh_num_vertices->setVisible(!percent);
}

// Not listed in connect_controls: setupUi connects slots named on_<object>_<signal> by itself.
// Renaming the check box in the form would break the link without a compile error. The same goes
// for the blur and autopad slots below. The state is 0 only when the box is unchecked.
void GroomTool::on_antialias_checkbox_stateChanged(int state) {
  ui_->antialias_iterations_label->setEnabled(state != 0);
  ui_->antialias_iterations->setEnabled(state != 0);
}

void GroomTool::on_blur_checkbox_stateChanged(int state) {
  ui_->blur_sigma_label->setEnabled(state != 0);
  ui_->blur_sigma->setEnabled(state != 0);
}

void GroomTool::on_autopad_checkbox_stateChanged(int state) {
  ui_->padding_amount->setEnabled(state != 0);
  ui_->pad_amount_label->setEnabled(state != 0);
}

void GroomTool::alignment_checkbox_changed(int state) { ui_->alignment_box->setEnabled(state != 0); }

// When the box itself sends the signal it already holds this index, so the call changes nothing
// and sends no second signal; a direct call with another index selects that entry. The reflect
// choice and axis slots work the same way.
void GroomTool::alignment_option_changed(int index) { ui_->alignment_box->setCurrentIndex(index); }

void GroomTool::reflect_checkbox_changed(int) { update_ui(); }

void GroomTool::reflect_column_changed(int) { update_reflect_choices(); }

void GroomTool::reflect_choice_changed(int index) { ui_->reflect_choice->setCurrentIndex(index); }

void GroomTool::reflect_axis_changed(int index) { ui_->reflect_axis->setCurrentIndex(index); }

// When idle, the button reads Run Groom and is enabled, and run_hold_ is not asked. During a groom
// it reads Abort Groom and stays disabled until the hold ends.
void GroomTool::enable_actions() {
  ui_->run_groom_button->setText(groom_is_running_ ? "Abort Groom" : "Run Groom");
  // A double click must not start a run and abort it at once.
  ui_->run_groom_button->setEnabled(!(groom_is_running_ && run_hold_->held()));
}

void GroomTool::disable_actions() {}

// The domain box comes first because update_page reads its current index.
void GroomTool::activate() {
  update_domain_box();
  update_page();
}

void GroomTool::update_page() {
  if (!session_) {
    return;
  }
  // An empty box reports -1, which is treated as the first domain.
  const int index = std::max(ui_->domain_box->currentIndex(), 0);
  const auto types = session_->get_project()->get_original_domain_types();
  // Also covers a project without domains: index 0 is then already past the end, and the panels
  // stay as they were.
  if (index >= static_cast<int>(types.size())) {
    return;
  }
  switch (types[static_cast<size_t>(index)]) {
    case DomainType::Image:
      ui_->image_panel->show();
      // An image domain has mesh steps only once it is converted to a mesh, so the mesh panel
      // follows the check box.
      ui_->mesh_panel->setVisible(ui_->convert_mesh_checkbox->isChecked());
      break;
    case DomainType::Mesh:
      ui_->image_panel->hide();
      ui_->mesh_panel->show();
      break;
    default:
      ui_->image_panel->hide();
      ui_->mesh_panel->hide();
      break;
  }
}

}  // namespace zorvane
