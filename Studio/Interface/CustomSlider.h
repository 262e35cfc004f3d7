#pragma once

#include <QSlider>

class QPaintEvent;

//! The application's slider: a fixed style sheet and tick marks painted by the slider
//! itself (the style sheet would otherwise hide them).
class CustomSlider : public QSlider {
  Q_OBJECT

 public:
  explicit CustomSlider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
