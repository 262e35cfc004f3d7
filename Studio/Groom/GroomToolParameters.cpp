// The groom panel's parameter mapping: which domain's "groom" set the form shows and
// stores, and the conversions between the controls and the set's keys.

#include <QSet>
#include <QSignalBlocker>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "Common/Logging.h"
#include "Groom/GroomParameters.h"
#include "Groom/GroomTool.h"
#include "Image/Image.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Utils/FormEdits.h"
#include "ui_GroomTool.h"

namespace zorvane {
namespace {

//! Numbers in line edits: general format with 6 significant digits.
QString number_text(double value) { return QString::number(value, 'g', 6); }

//! A plain parse; text that is not a number reads as 0.
double read_double(const QLineEdit* edit) { return edit->text().toDouble(); }
int read_int(const QLineEdit* edit) { return edit->text().toInt(); }

//! Chooses the item that carries `text`; a text no item carries changes nothing.
void choose_text(QComboBox* box, const std::string& text) {
  const int index = box->findText(QString::fromStdString(text));
  if (index >= 0) {
    box->setCurrentIndex(index);
  }
}

std::string current_text(const QComboBox* box) { return box->currentText().toStdString(); }

}  // namespace

void GroomTool::set_session(QSharedPointer<Session> session) {
  const FormEdits::Filling filling(*form_edits_);
  session_ = session;
  // The current domain named a domain of the previous project: the refill below must not
  // store the form into the new project under that name.
  current_domain_.clear();
  ui_->domain_box->clear();
  update_reflect_choices();
  load_params();
}

void GroomTool::load_params() {
  if (!session_) {
    return;
  }
  const FormEdits::Filling filling(*form_edits_);
  // The column list comes first, so that a stored reflect column can be chosen by its
  // text on the first load of a project.
  update_reflect_columns();
  GroomParameters params(session_->get_project(), current_domain_);
  set_ui_from_params(params);
  update_page();
}

void GroomTool::set_ui_from_params(GroomParameters params) {
  {
    // A loaded value is not the user's choice: storing and spreading it to every domain
    // (what a click does) would write the form's previous values into the project.
    const QSignalBlocker blocker(ui_->apply_to_all_domains);
    ui_->apply_to_all_domains->setChecked(params.get_groom_all_domains_the_same());
  }
  ui_->domain_box->setEnabled(!ui_->apply_to_all_domains->isChecked());
  ui_->current_domain_label->setEnabled(!ui_->apply_to_all_domains->isChecked());

  ui_->alignment_image_checkbox->setChecked(params.get_alignment_enabled());
  choose_text(ui_->alignment_box, params.get_alignment_method());
  ui_->antialias_checkbox->setChecked(params.get_antialias_tool());
  ui_->autopad_checkbox->setChecked(params.get_auto_pad_tool());
  ui_->fastmarching_checkbox->setChecked(params.get_fast_marching());
  ui_->blur_checkbox->setChecked(params.get_blur_tool());
  ui_->isolate_checkbox->setChecked(params.get_isolate_tool());
  ui_->fill_holes_checkbox->setChecked(params.get_fill_holes_tool());
  ui_->mesh_fill_holes->setChecked(params.get_fill_mesh_holes_tool());
  ui_->antialias_iterations->setValue(params.get_antialias_iterations());
  ui_->blur_sigma->setValue(params.get_blur_amount());
  ui_->padding_amount->setValue(params.get_padding_amount());
  ui_->convert_mesh_checkbox->setChecked(params.get_convert_to_mesh());
  choose_text(ui_->mesh_smooth_method, params.get_mesh_smoothing_method());
  ui_->mesh_smooth->setChecked(params.get_mesh_smooth());
  ui_->laplacian_iterations->setText(QString::number(params.get_mesh_vtk_laplacian_iterations()));
  ui_->laplacian_relaxation->setText(number_text(params.get_mesh_vtk_laplacian_relaxation()));
  ui_->sinc_iterations->setText(QString::number(params.get_mesh_vtk_windowed_sinc_iterations()));
  ui_->sinc_passband->setText(number_text(params.get_mesh_vtk_windowed_sinc_passband()));
  ui_->crop_checkbox->setChecked(params.get_crop());
  ui_->reflect_checkbox->setChecked(params.get_reflect());
  choose_text(ui_->reflect_column, params.get_reflect_column());
  choose_text(ui_->reflect_choice, params.get_reflect_choice());
  choose_text(ui_->reflect_axis, params.get_reflect_axis());
  ui_->resample_checkbox->setChecked(params.get_resample());
  ui_->isotropic_checkbox->setChecked(params.get_isotropic());
  ui_->remesh_checkbox->setChecked(params.get_remesh());
  ui_->remesh_percent_checkbox->setChecked(params.get_remesh_percent_mode());
  ui_->remesh_percent_slider->setValue(static_cast<int>(params.get_remesh_percent()));
  ui_->remesh_percent_spinbox->setValue(params.get_remesh_percent());
  ui_->remesh_num_vertices->setText(QString::number(params.get_remesh_num_vertices()));
  ui_->remesh_gradation_slider->setValue(static_cast<int>(params.get_remesh_gradation() * 50.0));
  ui_->remesh_gradation_spinbox->setValue(params.get_remesh_gradation());

  show_spacing(params);
}

void GroomTool::show_spacing(GroomParameters& params) {
  if (!session_) {
    return;
  }
  auto project = session_->get_project();
  const auto& subjects = project->get_subjects();
  if (subjects.empty()) {
    return;
  }
  const int domain = std::max(ui_->domain_box->currentIndex(), 0);
  const auto types = project->get_original_domain_types();
  if (domain >= static_cast<int>(types.size()) || types[static_cast<size_t>(domain)] != DomainType::Image) {
    return;
  }
  if (params.get_iso_spacing() == 0) {
    // Without a stored spacing the first subject's voxel spacing is offered; it reaches
    // the project with the next store.
    const auto files = subjects[0]->get_original_filenames();
    if (domain < static_cast<int>(files.size()) && !files[static_cast<size_t>(domain)].empty()) {
      try {
        const Image image(files[static_cast<size_t>(domain)]);
        const auto spacing = image.spacing();
        params.set_iso_spacing(std::min({spacing[0], spacing[1], spacing[2]}));
        params.set_spacing({spacing[0], spacing[1], spacing[2]});
      } catch (const std::exception& e) {
        ZV_LOG_ERROR("{}", e.what());
      }
    }
  }
  ui_->spacing_iso->setText(number_text(params.get_iso_spacing()));
  const auto spacing = params.get_spacing();
  ui_->spacing_x->setText(number_text(spacing[0]));
  ui_->spacing_y->setText(number_text(spacing[1]));
  ui_->spacing_z->setText(number_text(spacing[2]));
}

void GroomTool::store_form(GroomParameters& params) {
  params.set_alignment_enabled(ui_->alignment_image_checkbox->isChecked());
  params.set_alignment_method(current_text(ui_->alignment_box));
  params.set_antialias_tool(ui_->antialias_checkbox->isChecked());
  params.set_auto_pad_tool(ui_->autopad_checkbox->isChecked());
  params.set_padding_amount(ui_->padding_amount->value());
  params.set_fast_marching(ui_->fastmarching_checkbox->isChecked());
  params.set_blur_tool(ui_->blur_checkbox->isChecked());
  params.set_blur_amount(ui_->blur_sigma->value());
  params.set_isolate_tool(ui_->isolate_checkbox->isChecked());
  params.set_fill_holes_tool(ui_->fill_holes_checkbox->isChecked());
  params.set_fill_mesh_holes_tool(ui_->mesh_fill_holes->isChecked());
  params.set_antialias_iterations(ui_->antialias_iterations->value());
  params.set_groom_output_prefix(output_prefix());
  params.set_convert_to_mesh(ui_->convert_mesh_checkbox->isChecked());
  params.set_mesh_smooth(ui_->mesh_smooth->isChecked());
  params.set_mesh_smoothing_method(current_text(ui_->mesh_smooth_method));
  params.set_mesh_vtk_laplacian_iterations(read_int(ui_->laplacian_iterations));
  params.set_mesh_vtk_laplacian_relaxation(read_double(ui_->laplacian_relaxation));
  params.set_mesh_vtk_windowed_sinc_iterations(read_int(ui_->sinc_iterations));
  params.set_mesh_vtk_windowed_sinc_passband(read_double(ui_->sinc_passband));
  params.set_crop(ui_->crop_checkbox->isChecked());
  params.set_reflect(ui_->reflect_checkbox->isChecked());
  params.set_reflect_column(current_text(ui_->reflect_column));
  params.set_reflect_choice(current_text(ui_->reflect_choice));
  params.set_reflect_axis(current_text(ui_->reflect_axis));
  params.set_resample(ui_->resample_checkbox->isChecked());
  params.set_isotropic(ui_->isotropic_checkbox->isChecked());
  params.set_iso_spacing(read_double(ui_->spacing_iso));
  params.set_spacing({read_double(ui_->spacing_x), read_double(ui_->spacing_y), read_double(ui_->spacing_z)});
  params.set_remesh(ui_->remesh_checkbox->isChecked());
  params.set_remesh_percent_mode(ui_->remesh_percent_checkbox->isChecked());
  // Only whole percentages are kept: the slider holds the stored value.
  params.set_remesh_percent(ui_->remesh_percent_slider->value());
  params.set_remesh_num_vertices(read_int(ui_->remesh_num_vertices));
  params.set_remesh_gradation(ui_->remesh_gradation_spinbox->value());
  params.set_skip_grooming(ui_->skip_grooming->isChecked());
}

std::string GroomTool::output_prefix() const {
  // The groom reads the folder from the set of the empty domain name.
  const std::string in_project = session_ ? GroomParameters(session_->get_project(), "").get_groom_output_prefix() : "";
  return Preferences::output_folder_to_store(in_project, preferences_.get_groom_file_template());
}

void GroomTool::store_params() {
  if (!session_) {
    return;
  }
  auto project = session_->get_project();
  GroomParameters params(project, current_domain_);
  store_form(params);
  params.save_to_project();

  const auto domains = project->get_domain_names();
  if (ui_->apply_to_all_domains->isChecked()) {
    for (const auto& domain : domains) {
      params.set_domain_name(domain);
      params.save_to_project();
    }
    params.set_domain_name("");
    params.save_to_project();
  }

  // The keys that hold for the whole project go into every domain's set.
  const std::string prefix = output_prefix();
  for (const auto& domain : domains) {
    GroomParameters domain_params(project, domain);
    domain_params.set_groom_output_prefix(prefix);
    domain_params.set_groom_all_domains_the_same(ui_->apply_to_all_domains->isChecked());
    domain_params.set_skip_grooming(ui_->skip_grooming->isChecked());
    domain_params.save_to_project();
  }
}

void GroomTool::on_restore_defaults_clicked() {
  if (!session_) {
    return;
  }
  session_->get_project()->clear_parameters("groom");
  load_params();
  // Filling the form with the defaults is the program's; asking for them is the user's edit.
  session_->mark_unsaved();
}

void GroomTool::update_domain_box() {
  if (!session_) {
    return;
  }
  const auto names = session_->get_project()->get_domain_names();
  ui_->domain_panel->setVisible(names.size() > 1);
  if (ui_->domain_box->count() != static_cast<int>(names.size())) {
    ui_->domain_box->clear();
    for (const auto& name : names) {
      ui_->domain_box->addItem(QString::fromStdString(name));
    }
  }
  const bool per_domain = !ui_->apply_to_all_domains->isChecked();
  ui_->domain_box->setEnabled(per_domain);
  ui_->current_domain_label->setEnabled(per_domain);
  if (!per_domain) {
    current_domain_.clear();
    ui_->domain_box->clear();
  }
}

void GroomTool::domain_changed() {
  if (!current_domain_.empty()) {
    store_params();
  }
  current_domain_ = ui_->domain_box->count() > 1 ? current_text(ui_->domain_box) : std::string();
  load_params();
}

void GroomTool::apply_to_all_domains_changed() {
  if (!session_) {
    return;
  }
  store_params();
  auto project = session_->get_project();
  auto domains = project->get_domain_names();
  domains.push_back("");
  for (const auto& domain : domains) {
    GroomParameters params(project, domain);
    params.set_groom_all_domains_the_same(ui_->apply_to_all_domains->isChecked());
    params.save_to_project();
  }
  update_domain_box();
}

void GroomTool::update_reflect_columns() {
  if (!session_ || !session_->get_project()) {
    return;
  }
  QStringList columns;
  for (const auto& header : session_->get_project()->get_headers()) {
    if (!header.empty()) {
      columns.append(QString::fromStdString(header));
    }
  }
  if (columns != reflect_columns_) {
    ui_->reflect_column->clear();
    ui_->reflect_column->addItems(columns);
  }
  reflect_columns_ = columns;
}

void GroomTool::update_reflect_choices() {
  ui_->reflect_choice->clear();
  if (!session_) {
    return;
  }
  const std::string column = current_text(ui_->reflect_column);
  // Each value once, in the order of first appearance. Looked up in a set: a column that
  // names every subject has as many values as there are subjects.
  QStringList values;
  QSet<QString> seen;
  for (const auto& subject : session_->get_project()->get_subjects()) {
    const auto table = subject->get_table_values();
    const auto entry = table.find(column);
    if (entry != table.end()) {
      const QString value = QString::fromStdString(entry->second);
      if (!seen.contains(value)) {
        seen.insert(value);
        values.append(value);
      }
    }
  }
  ui_->reflect_choice->addItems(values);
}

}  // namespace zorvane
