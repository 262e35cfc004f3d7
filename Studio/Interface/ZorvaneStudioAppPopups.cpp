// The popups of the control bar's tool buttons: glyph size and detail with the domain
// visibilities, the surface opacities, and the compare overlay.
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

#include "Analyze/DisplayMode.h"
#include "Interface/CompareWidget.h"
#include "Interface/CustomSlider.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Visualizer.h"
#include "ui_ZorvaneStudioApp.h"

namespace zorvane {

namespace {

//! A stored number as the popups show it: general format, 6 significant digits.
QString number_text(double value) { return QString::number(value, 'g', 6); }

// The slider is returned without a parent, so the caller has to put it in a layout whose widget
// then owns it. The range is fixed here, before a caller sets a value, and Qt clamps later values
// to it.
CustomSlider* make_slider(int minimum, int maximum, int page_step, int tick_interval) {
  auto* slider = new CustomSlider();
  slider->setOrientation(Qt::Horizontal);
  slider->setRange(minimum, maximum);
  slider->setPageStep(page_step);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setTickInterval(tick_interval);
  slider->setMinimumWidth(200);
  return slider;
}

//! Puts `widget` into a new popup of `button`; the popup it replaces goes with its widgets.
void set_popup(QToolButton* button, QWidget* widget) {
  // Ownership runs from the button to the menu, and the widget action takes over the widget, so
  // deleting the menu frees the whole popup.
  auto* menu = new QMenu(button);
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(widget);
  menu->addAction(action);
  // The old menu is fetched before setMenu replaces it, since a tool button does not own or delete
  // the menu it is given. deleteLater keeps it alive until control returns to the event loop, in
  // case one of its own widgets is still handling an event.
  QMenu* previous = button->menu();
  button->setMenu(menu);
  if (previous) {
    previous->deleteLater();
  }
}

}  // namespace

// Builds the popup anew from the preferences and the project's domain names. The member pointers
// are moved to the new widgets before set_popup retires the old ones, so they do not point into a
// deleted popup.
void ZorvaneStudioApp::create_glyph_submenu() {
  // The popup shows the open project's domains; it is built once a session exists.
  if (!session_) {
    return;
  }
  auto* widget = new QWidget();
  auto* layout = new QGridLayout(widget);

  glyph_size_label_ = new QLabel("....");
  glyph_size_label_->setMinimumWidth(50);
  glyph_quality_label_ = new QLabel("....");
  glyph_quality_label_->setMinimumWidth(50);
  // The size slider counts in tenths: positions 1 to 100 stand for glyph sizes 0.1 to 10. The
  // detail slider holds its value directly.
  glyph_size_slider_ = make_slider(1, 100, 10, 10);
  glyph_quality_slider_ = make_slider(1, 20, 3, 1);
  glyph_auto_size_ = new QCheckBox("Auto");
  glyph_arrow_scale_ = new QCheckBox("Scale arrows");

  layout->addWidget(new QLabel("Glyph Size: "), 0, 0);
  layout->addWidget(glyph_size_label_, 0, 1);
  layout->addWidget(glyph_size_slider_, 0, 2);
  layout->addWidget(glyph_auto_size_, 0, 3);
  layout->addWidget(new QLabel("Glyph Detail: "), 1, 0);
  layout->addWidget(glyph_quality_label_, 1, 1);
  layout->addWidget(glyph_quality_slider_, 1, 2);
  layout->addWidget(glyph_arrow_scale_, 2, 0);

  // The controls are filled before their signals are connected; otherwise the first setValue would
  // run handle_glyph_changed and store half-filled controls as preferences. A stored size of 2.5
  // puts the size slider at 25.
  glyph_quality_slider_->setValue(static_cast<int>(preferences_.get_glyph_quality()));
  glyph_size_slider_->setValue(static_cast<int>(preferences_.get_glyph_size() * 10.0));
  glyph_auto_size_->setChecked(preferences_.get_glyph_auto_size());
  glyph_arrow_scale_->setChecked(preferences_.get_glyph_scale_arrows());
  glyph_size_slider_->setEnabled(!glyph_auto_size_->isChecked());
  glyph_size_label_->setText(number_text(preferences_.get_glyph_size()));
  glyph_quality_label_->setText(number_text(preferences_.get_glyph_quality()));

  connect(glyph_size_slider_, &QSlider::valueChanged, this, &ZorvaneStudioApp::handle_glyph_changed);
  connect(glyph_quality_slider_, &QSlider::valueChanged, this, &ZorvaneStudioApp::handle_glyph_changed);
  // The check boxes use clicked, which setChecked does not emit, so code can set them without
  // running the slot.
  connect(glyph_auto_size_, &QCheckBox::clicked, this, &ZorvaneStudioApp::handle_glyph_changed);
  connect(glyph_arrow_scale_, &QCheckBox::clicked, this, &ZorvaneStudioApp::handle_glyph_changed);

  // The boxes listed so far belong to the popup about to be replaced. The list is refilled in
  // domain order, the order in which apply_glyph_settings passes the visibilities on; with a
  // single domain it stays empty.
  glyph_visible_buttons_.clear();
  const std::vector<std::string> domains = session_->get_project()->get_domain_names();
  if (domains.size() > 1) {
    auto* line = new QFrame();
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // Rows 0 to 2 hold the glyph controls, so the line takes row 3 across all four columns and
    // domain i goes to row 4 + i.
    layout->addWidget(line, 3, 0, 1, 4);
    for (size_t i = 0; i < domains.size(); i++) {
      auto* box = new QCheckBox(QString::fromStdString("Show " + domains[i]));
      box->setChecked(true);
      layout->addWidget(box, static_cast<int>(4 + i), 0);
      connect(box, &QCheckBox::clicked, this, &ZorvaneStudioApp::handle_glyph_changed);
      glyph_visible_buttons_.push_back(box);
    }
  }
  set_popup(ui_->glyphs_visible_button, widget);
  glyph_size_label_->setText(number_text(preferences_.get_glyph_size()));
  glyph_quality_label_->setText(number_text(preferences_.get_glyph_quality()));
}

// Makes one slider per domain, kept in domain order for handle_opacity_changed. Each is set to 100
// before it is connected, so building the popup sends no opacities to the visualizer.
void ZorvaneStudioApp::create_iso_submenu() {
  if (!session_) {
    return;
  }
  auto* widget = new QWidget();
  auto* layout = new QGridLayout(widget);
  iso_opacity_sliders_.clear();
  const std::vector<std::string> domains = session_->get_project()->get_domain_names();
  for (size_t i = 0; i < domains.size(); i++) {
    const QString text = domains.size() == 1 ? QString("Opacity") : QString::fromStdString(domains[i] + " opacity: ");
    layout->addWidget(new QLabel(text), static_cast<int>(i), 0);
    CustomSlider* slider = make_slider(1, 100, 10, 10);
    slider->setValue(100);
    layout->addWidget(slider, static_cast<int>(i), 1);
    connect(slider, &QSlider::valueChanged, this, &ZorvaneStudioApp::handle_opacity_changed);
    iso_opacity_sliders_.push_back(slider);
  }
  set_popup(ui_->surface_visible_button, widget);
}

void ZorvaneStudioApp::handle_glyph_changed() {
  // The new glyphs, the refill and the layout each redraw the grid: draw it once.
  Lightbox::RenderHold hold(*lightbox_);
  // The settings go first because the refill draws with them.
  apply_glyph_settings();
  apply_refreshes(WindowRefreshes::refill());
}

// Carries the state of the buttons and the popup to the preferences and the visualizer without
// asking for a refresh. That lets apply_pass call it in the middle of a pass, where
// handle_glyph_changed would start another one.
void ZorvaneStudioApp::apply_glyph_settings() {
  visualizer_->set_show_surface(ui_->surface_visible_button->isChecked());
  visualizer_->set_show_glyphs(ui_->glyphs_visible_button->isChecked());

  // Before the first popup exists only the two buttons count.
  if (glyph_size_slider_) {
    preferences_.set_glyph_size(static_cast<float>(glyph_size_slider_->value() / 10.0));
    preferences_.set_glyph_quality(static_cast<float>(glyph_quality_slider_->value()));
    preferences_.set_glyph_auto_size(glyph_auto_size_->isChecked());
    preferences_.set_glyph_scale_arrows(glyph_arrow_scale_->isChecked());

    glyph_size_slider_->setEnabled(!glyph_auto_size_->isChecked());
    if (glyph_auto_size_->isChecked() && session_ && session_->get_auto_glyph_size() > 0) {
      // The stored size follows the automatic size to a tenth. The slider's own signal
      // would run this whole slot (and its redisplay) a second time: store the value here.
      const QSignalBlocker blocker(glyph_size_slider_);
      // The cast cuts to whole tenths and the slider clamps the result: an automatic size of 2.37
      // gives position 23 and a stored size of 2.3, while 14 gives position 100 and 10. Reading
      // the size back from the slider keeps the two equal.
      glyph_size_slider_->setValue(static_cast<int>(session_->get_auto_glyph_size() * 10.0));
      preferences_.set_glyph_size(static_cast<float>(glyph_size_slider_->value() / 10.0));
    }
    glyph_size_label_->setText(number_text(preferences_.get_glyph_size()));
    glyph_quality_label_->setText(number_text(preferences_.get_glyph_quality()));
  }

  std::vector<bool> visibilities;
  for (QCheckBox* box : glyph_visible_buttons_) {
    visibilities.push_back(box->isChecked());
  }
  visualizer_->set_domain_particle_visibilities(visibilities);

  visualizer_->update_viewer_properties();
}

// The opacities of all domains are sent on each change, in domain order. Position 50 becomes 0.5,
// and the lowest position, 1, becomes 0.01.
void ZorvaneStudioApp::handle_opacity_changed() {
  std::vector<float> opacities;
  for (CustomSlider* slider : iso_opacity_sliders_) {
    opacities.push_back(static_cast<float>(slider->value() / 100.0));
  }
  visualizer_->set_opacities(opacities);
}

// Needs no session, unlike the other two popups. The button's toggled signal also fires when code
// changes its state, which is why update_compare_menu blocks it.
void ZorvaneStudioApp::create_compare_submenu() {
  compare_widget_ = new CompareWidget(this);
  connect(compare_widget_, &CompareWidget::settings_changed, this, &ZorvaneStudioApp::handle_compare_settings_changed);
  connect(ui_->compare, &QToolButton::toggled, this, &ZorvaneStudioApp::handle_compare_settings_changed);
  auto* menu = new QMenu(this);
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(compare_widget_);
  menu->addAction(action);
  ui_->compare->setMenu(menu);
}

void ZorvaneStudioApp::update_compare_menu() {
  if (!compare_widget_) {
    return;
  }
  // The session keeps its compare settings to the kinds offered (offered_compare_settings):
  // the popup and the button show them, and the popup's own check finds nothing to move.
  const CompareSettings settings = session_ ? session_->get_compare_settings() : compare_widget_->get_settings();
  compare_widget_->set_settings(settings);
  // The combo box entries 0, 1 and 2 are taken as original, groomed and reconstructed, and the
  // cast below relies on the same order. The kind on display is switched off after these calls, as
  // they would otherwise switch it on again.
  compare_widget_->set_available(DisplayMode::Original, is_view_combo_item_enabled(0));
  compare_widget_->set_available(DisplayMode::Groomed, is_view_combo_item_enabled(1));
  compare_widget_->set_available(DisplayMode::Reconstructed, is_view_combo_item_enabled(2));
  compare_widget_->set_mean_shape_available(is_view_combo_item_enabled(2));
  // The kind on display cannot be its own overlay.
  compare_widget_->set_available(static_cast<DisplayMode>(ui_->view_mode_combobox->currentIndex()), false);

  // Asked once the availabilities are final, since the answer decides whether the button can be
  // used.
  const bool any = compare_widget_->check_any_available();
  if (session_) {
    // Without the blocker, setChecked would run handle_compare_settings_changed and write the
    // settings back to the session while they are being shown. With no session that slot returns
    // early, so the other branch needs no blocker.
    const QSignalBlocker blocker(ui_->compare);
    ui_->compare->setChecked(settings.compare_enabled_);
  } else if (!any) {
    ui_->compare->setChecked(false);
  }
  ui_->compare->setEnabled(any);
}

// The way back from the widgets to the session. The on/off state is read from the button and
// overrides whatever the popup's settings hold for it.
void ZorvaneStudioApp::handle_compare_settings_changed() {
  if (!session_ || !compare_widget_) {
    return;
  }
  CompareSettings settings = compare_widget_->get_settings();
  settings.compare_enabled_ = ui_->compare->isChecked();
  session_->set_compare_settings(settings);
}

}  // namespace zorvane
