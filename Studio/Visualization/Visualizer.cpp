#include "Visualization/Visualizer.h"

#include <vtkLookupTable.h>
#include <vtkTransform.h>

#include <algorithm>

#include "Analyze/Shape.h"
#include "Data/Preferences.h"
#include "Data/Session.h"
#include "Visualization/Lightbox.h"

namespace zorvane {

Visualizer::Visualizer(Preferences& prefs) : preferences_(prefs) {
  glyph_lut_ = vtkSmartPointer<vtkLookupTable>::New();
  connect(&preferences_, &Preferences::glyph_properties_changed, this, &Visualizer::update_viewer_properties);
}

Visualizer::~Visualizer() = default;

void Visualizer::set_session(QSharedPointer<Session> session) {
  session_ = session;
  if (lightbox_) {
    lightbox_->set_session(session_);
  }
  if (session_) {
    connect(session_.data(), &Session::feature_range_changed, this, &Visualizer::handle_feature_range_changed);
  }
}

void Visualizer::set_lightbox(QSharedPointer<Lightbox> lightbox) {
  lightbox_ = lightbox;
  if (lightbox_) {
    lightbox_->set_visualizer(this);
  }
}

void Visualizer::handle_ctrl_click(PickResult result) {
  if (session_) {
    session_->handle_ctrl_click(result);
  }
}

void Visualizer::set_opacities(std::vector<float> opacities) { opacities_ = std::move(opacities); }

void Visualizer::set_domain_particle_visibilities(std::vector<bool> visibilities) {
  domain_particle_visibilities_ = std::move(visibilities);
}

void Visualizer::set_feature_map(const std::string& feature_map) {
  feature_map_ = feature_map;
  feature_range_valid_ = false;
}

void Visualizer::update_feature_range(double* range) { update_feature_range(range[0], range[1]); }

void Visualizer::update_feature_range(double min, double max) {
  if (feature_range_valid_) {
    feature_range_[0] = std::min(feature_range_[0], min);
    feature_range_[1] = std::max(feature_range_[1], max);
  } else {
    feature_range_[0] = min;
    feature_range_[1] = max;
  }
  feature_range_valid_ = true;
  if (lightbox_) {
    lightbox_->update_feature_range();
  }
}

double* Visualizer::get_feature_range() {
  if (session_ && !session_->get_feature_auto_scale()) {
    return feature_manual_range_;
  }
  return feature_range_;
}

void Visualizer::handle_feature_range_changed() {
  if (!session_) {
    return;
  }
  const double min = session_->get_feature_range_min();
  feature_manual_range_[0] = min;
  feature_manual_range_[1] = std::max(session_->get_feature_range_max(), min);
}

vtkSmartPointer<vtkTransform> Visualizer::get_transform(std::shared_ptr<Shape> shape, DisplayMode mode,
                                                        int alignment_domain, int domain) {
  auto transform = vtkSmartPointer<vtkTransform>::New();
  if (!shape) {
    return transform;
  }
  vtkSmartPointer<vtkTransform> source;
  if (mode == DisplayMode::Groomed) {
    if (center_) source = shape->get_alignment(alignment_domain);
  } else if (mode == DisplayMode::Original) {
    if (center_) source = shape->get_transform(alignment_domain);
  } else if (!shape->get_subject()) {
    // A computed shape (the mean, a mode) is placed by its reconstruction whatever the
    // centring says.
    source = shape->get_reconstruction_transform(domain);
  } else if (center_) {
    source = shape->get_alignment(alignment_domain);
  }
  if (source) {
    // A copy: the tiles take it as a user transform and must not share the shape's own.
    transform->DeepCopy(source);
  }
  return transform;
}

vtkSmartPointer<vtkTransform> Visualizer::get_transform(std::shared_ptr<Shape> shape, int alignment_domain,
                                                        int domain) {
  const DisplayMode mode = session_ ? session_->get_display_mode() : DisplayMode::Groomed;
  return get_transform(std::move(shape), mode, alignment_domain, domain);
}

void Visualizer::update_viewer_properties() {
  double glyph_size = preferences_.get_glyph_size();
  if (preferences_.get_glyph_auto_size() && session_) {
    glyph_size = session_->get_auto_glyph_size();
  }
  current_glyph_size_ = glyph_size;
}

}  // namespace zorvane
