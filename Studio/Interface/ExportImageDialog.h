#pragma once

#include <QDialog>
#include <QPixmap>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QVector>

class QPainter;
class QPointF;
class QRect;
class Preferences;
class Ui_ExportImageDialog;

namespace zorvane {

class AnalysisTool;
class Visualizer;

//! The modal dialog behind "Export Screenshot..." and "Export PCA Montage...": renders
//! the viewer grid offscreen (screenshot) or composes the principal modes from minus to
//! plus a range of standard deviations (montage), shows a live preview while the settings
//! change, remembers the settings and saves the image as PNG, JPG or BMP.
//!
//! The preview follows a second after the last edit of a text or number field, at once
//! after a check box; while viewers are still building meshes it is composed again every
//! two seconds until it is final. GUI thread only.
class ExportImageDialog : public QDialog {
  Q_OBJECT

 public:
  ExportImageDialog(QWidget* parent, Preferences& preferences, QSharedPointer<AnalysisTool> analysis_tool,
                    QSharedPointer<Visualizer> visualizer, bool pca_mode);
  ~ExportImageDialog() override;

  //! Composes the image anew from the controls and shows it. A size beyond what the
  //! export can hold is refused with "Image too large: " + width + " x " + height,
  //! keeping the previous image.
  void update_preview();

  //! The modes the text names (numbers counted from 1, ranges "a-b", separated by
  //! commas), counted from 0, clamped to the modes the session's statistics can have, in
  //! the order of first appearance and without duplicates (PcaMontage::choose_modes).
  QVector<int> get_modes(QString text);

  //! Draws `text` centred in `rect`, rotated by -90 degrees about `point` (it reads
  //! upwards from there).
  static void drawRotatedText(QPainter& painter, const QString& text, const QPointF& point, const QRect& rect);

 public Q_SLOTS:
  void export_clicked();

 private:
  //! An edit of a text or number field: the preview follows a second after the last.
  void schedule_preview();
  //! Renders the montage into `image`; false (and the error logged) when a size or a
  //! tile cannot be had.
  bool compose_montage(QSize tile, QPixmap& image, bool& ready);
  //! The modes the session's statistics can have: one fewer than the shapes.
  int available_modes() const;
  //! Says, under the modes field and once in the log, which of the modes `text` asks for lie
  //! beyond the model's and are shown as its last one; hides the note when none does.
  void show_modes_note(const QString& text);

  Ui_ExportImageDialog* ui_ = nullptr;
  QSharedPointer<Visualizer> visualizer_;
  Preferences& preferences_;
  QPixmap image_;
  bool pca_mode_ = false;
  QTimer timer_;
  QSharedPointer<AnalysisTool> analysis_tool_;
  //! The note last logged by show_modes_note.
  QString logged_note_;
};

}  // namespace zorvane
