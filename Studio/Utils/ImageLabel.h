#pragma once

#include <QLabel>
#include <QPixmap>

class QResizeEvent;

namespace zorvane {

//! A label that shows a pixmap scaled to fit, keeping its aspect ratio. It always scales
//! from the pixmap as given, never from an already scaled copy.
class ImageLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ImageLabel(QWidget* parent = nullptr);

  //! Stores the pixmap and shows it scaled to `size`.
  void setPixmap(const QPixmap& pixmap, const QSize& size);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void show_scaled(const QSize& size);

  QPixmap pixmap_;
};

}  // namespace zorvane
