/*
 * Shows a preview of the image to be exported and saves that same image. Changes lead to
 * update_preview, at once for the check boxes and through timer_ for typed and stepped values; it
 * stores the options in the preferences, composes a single view or a PCA montage and keeps the
 * result in image_. export_clicked writes image_ without rendering again. A rendering that is not
 * ready yet is shown all the same, and the timer asks for another until it is.
 */
#include "Interface/ExportImageDialog.h"

#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QIntValidator>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "Analysis/AnalysisTool.h"
#include "Analyze/ShapeModel.h"
#include "Common/Logging.h"
#include "Durable/AtomicSave.h"
#include "Interface/PcaMontage.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Utils/StudioDialogs.h"
#include "Visualization/ColorSchemes.h"
#include "Visualization/Visualizer.h"
#include "ui_ExportImageDialog.h"

namespace zorvane {

namespace {

//! The background of the current colour scheme, components 0 .. 1.
ColorScheme current_scheme(Preferences& preferences) {
  const ColorSchemes schemes;
  // The stored index may lie outside the list, so it is brought to the nearest valid one: with 5
  // schemes, 9 becomes 4 and -1 becomes 0.
  const int index = std::clamp(preferences.get_color_scheme(), 0, static_cast<int>(schemes.schemes.size()) - 1);
  return schemes.schemes[static_cast<size_t>(index)];
}

void report_too_large(qint64 width, qint64 height) {
  ZV_LOG_ERROR("{}", "Image too large: " + std::to_string(width) + " x " + std::to_string(height));
}

}  // namespace

ExportImageDialog::ExportImageDialog(QWidget* parent, Preferences& preferences,
                                     QSharedPointer<AnalysisTool> analysis_tool,
                                     QSharedPointer<Visualizer> visualizer, bool pca_mode)
    : QDialog(parent),
      ui_(new Ui_ExportImageDialog),
      visualizer_(visualizer),
      preferences_(preferences),
      pca_mode_(pca_mode),
      analysis_tool_(analysis_tool) {
  ui_->setupUi(this);
  setObjectName("Export Image Dialog");
  setWindowFlags(Qt::Dialog);
  setModal(true);

  // The middle 80 % of the main window.
  if (parent) {
    const QRect frame = parent->geometry();
    const int dx = static_cast<int>(0.1 * frame.width());
    const int dy = static_cast<int>(0.1 * frame.height());
    // Both corners belong to the rectangle: a parent 1000 wide at x = 100 gives dx = 100 and the
    // columns 200 to 999, which are 800.
    setGeometry(QRect(QPoint(frame.left() + dx, frame.top() + dy), QPoint(frame.right() - dx, frame.bottom() - dy)));
  }

  // Limits the characters alone; what a text such as "1-3,5" selects is decided by
  // PcaMontage::choose_modes.
  ui_->pca_modes->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9,\\-]*"), this));
  ui_->override_width->setValidator(new QIntValidator(1, 65535, this));
  ui_->override_height->setValidator(new QIntValidator(1, 65535, this));

  // The widgets are filled before any signal is connected. Otherwise the first value set could
  // start a preview, and update_preview would write the widgets not yet filled over the stored
  // preferences.
  const QSize size = preferences_.get_export_override_size();
  ui_->override_width->setText(QString::number(size.width()));
  ui_->override_height->setText(QString::number(size.height()));
  ui_->override_window_size->setChecked(preferences_.get_export_override_size_enabled());
  ui_->show_corner_widget->setChecked(preferences_.get_export_show_orientation_marker());
  ui_->show_color_scale->setChecked(preferences_.get_export_show_color_scale());
  ui_->pca_num_images->setValue(preferences_.get_export_num_pca_images());
  ui_->pca_range->setValue(preferences_.get_export_pca_range());
  ui_->pca_modes->setText(preferences_.get_export_pca_modes());

  timer_.setSingleShot(true);
  connect(ui_->export_button, &QPushButton::clicked, this, &ExportImageDialog::export_clicked);
  connect(ui_->cancel_button, &QPushButton::clicked, this, &ExportImageDialog::reject);
  connect(&timer_, &QTimer::timeout, this, &ExportImageDialog::update_preview);
  for (QCheckBox* box : {ui_->override_window_size, ui_->transparent_background, ui_->show_corner_widget,
                         ui_->show_color_scale}) {
    connect(box, &QCheckBox::toggled, this, &ExportImageDialog::update_preview);
  }
  for (QLineEdit* edit : {ui_->override_width, ui_->override_height, ui_->pca_modes}) {
    connect(edit, &QLineEdit::textChanged, this, &ExportImageDialog::schedule_preview);
  }
  connect(ui_->pca_num_images, qOverload<int>(&QSpinBox::valueChanged), this, &ExportImageDialog::schedule_preview);
  connect(ui_->pca_range, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
          &ExportImageDialog::schedule_preview);

  ui_->pca_widget->setVisible(pca_mode_);
  ui_->pca_modes_note->hide();
  ui_->progress_widget->hide();
  update_preview();
}

ExportImageDialog::~ExportImageDialog() { delete ui_; }

// Starting a running timer begins its second anew, so a burst of keystrokes makes one rendering,
// one second after the last of them. The progress display appears at once.
void ExportImageDialog::schedule_preview() {
  ui_->progress_widget->show();
  timer_.start(1000);
}

void ExportImageDialog::update_preview() {
  const int width = ui_->override_width->text().toInt();
  const int height = ui_->override_height->text().toInt();
  // The validators let a field be empty or 0 while the user types, and toInt gives 0 for an empty
  // text. Leaving here also keeps such a size out of the preferences.
  if (width <= 0 || height <= 0) {
    ui_->preview->setPixmap(QPixmap(), ui_->preview->size());
    return;
  }

  // The options are stored with each preview, not on export, so they are kept even when the dialog
  // is cancelled. The transparent background is not among them.
  preferences_.set_export_override_size(QSize(width, height));
  preferences_.set_export_override_size_enabled(ui_->override_window_size->isChecked());
  preferences_.set_export_show_orientation_marker(ui_->show_corner_widget->isChecked());
  preferences_.set_export_show_color_scale(ui_->show_color_scale->isChecked());
  preferences_.set_export_num_pca_images(ui_->pca_num_images->value());
  preferences_.set_export_pca_range(ui_->pca_range->value());
  preferences_.set_export_pca_modes(ui_->pca_modes->text());

  QSize tile(width, height);
  if (!ui_->override_window_size->isChecked()) {
    // A default QSize is -1 x -1, so a missing visualizer ends in the same test as a window
    // without an area.
    tile = visualizer_ ? visualizer_->get_render_size() : QSize();
    if (tile.width() <= 0 || tile.height() <= 0) {
      ui_->preview->setPixmap(QPixmap(), ui_->preview->size());
      return;
    }
  }

  bool ready = true;
  QPixmap composed;
  if (pca_mode_) {
    // compose_montage has already logged the reason when it answers false.
    if (!compose_montage(tile, composed, ready)) {
      ui_->progress_widget->hide();
      return;
    }
  } else {
    // A single view is its own tile, so the tile's size is passed as the full size too. The check
    // comes before the rendering.
    const QString error = PcaMontage::size_error(tile, tile.width(), tile.height());
    if (!error.isEmpty()) {
      ZV_LOG_ERROR("{}", error.toStdString());
      ui_->progress_widget->hide();
      return;
    }
    if (visualizer_) {
      composed = visualizer_->export_to_pixmap(tile, ui_->transparent_background->isChecked(),
                                               ui_->show_corner_widget->isChecked(),
                                               ui_->show_color_scale->isChecked(), ready);
    }
    if (composed.isNull()) {
      // The renderer could not give an image of this size.
      report_too_large(tile.width(), tile.height());
      ui_->progress_widget->hide();
      return;
    }
  }

  // Reached only with a composed image, since the failing branches above have returned.
  image_ = composed;
  ui_->progress_widget->setVisible(!ready);
  if (!ready) {
    // Tries again in two seconds. Each pass that is still not ready starts the timer anew, so this
    // goes on until a rendering is complete.
    timer_.start(2000);
  }
  ui_->preview->setPixmap(image_, ui_->preview->size());
}

// Lays out one row per mode and one column per value along it, rendering each tile through the
// visualizer and painting it into one large image. `ready` is only ever set to false here, so the
// caller must pass it in as true. On false, `result` is untouched.
bool ExportImageDialog::compose_montage(QSize tile, QPixmap& result, bool& ready) {
  const int num_images = ui_->pca_num_images->value();
  const double range = ui_->pca_range->value();
  const QVector<int> modes = get_modes(ui_->pca_modes->text());
  show_modes_note(ui_->pca_modes->text());
  const PcaMontage montage(tile, num_images, range, modes.size());

  // Checked before the sizes are cast to int and memory is asked for.
  const QString error = PcaMontage::size_error(tile, montage.width(), montage.height());
  if (!error.isEmpty()) {
    ZV_LOG_ERROR("{}", error.toStdString());
    return false;
  }
  QImage image(static_cast<int>(montage.width()), static_cast<int>(montage.height()), QImage::Format_ARGB32);
  // QImage reports a failed allocation by being null, not by an exception.
  if (image.isNull()) {
    report_too_large(montage.width(), montage.height());
    return false;
  }

  const bool transparent = ui_->transparent_background->isChecked();
  const ColorScheme scheme = current_scheme(preferences_);
  QColor background = QColor::fromRgbF(scheme.background[0], scheme.background[1], scheme.background[2]);
  // Alpha 0 makes the areas around the tiles see-through, which needs the alpha channel of
  // Format_ARGB32.
  background.setAlpha(transparent ? 0 : 255);
  image.fill(background);

  QPainter painter(&image);
  painter.setPen(PcaMontage::text_color(scheme.background[0], scheme.background[1], scheme.background[2]));
  QFont font = painter.font();
  font.setPixelSize(montage.font_pixel_size());
  painter.setFont(font);

  const int last_column = montage.columns() - 1;
  const QSharedPointer<Session> session = analysis_tool_ ? analysis_tool_->get_session() : QSharedPointer<Session>();
  for (int row = 0; row < modes.size(); row++) {
    const int mode = modes[row];
    for (int column = 0; column < montage.columns(); column++) {
      const double value = montage.column_value(column);
      if (session && visualizer_) {
        // Must come before the export below, which renders whatever shape the visualizer holds at
        // that moment.
        visualizer_->display_shape(session->get_shape_model().get_mode_shape(mode, value));
      }
      bool tile_ready = true;
      QPixmap pixmap;
      if (visualizer_) {
        // With 2 modes and 5 columns, the orientation marker goes on the tile at row 0, column 4,
        // and the colour scale on column 4 of both rows.
        pixmap = visualizer_->export_to_pixmap(
            tile, transparent, ui_->show_corner_widget->isChecked() && column == last_column && row == 0,
            ui_->show_color_scale->isChecked() && column == last_column, tile_ready);
      }
      if (pixmap.isNull()) {
        report_too_large(tile.width(), tile.height());
        return false;
      }
      // One unfinished tile makes the whole montage unfinished, so the caller will compose all of
      // it again.
      if (!tile_ready) {
        ready = false;
      }
      painter.drawPixmap(montage.tile_position(row, column), pixmap);
      // The columns have the same values in every row, so their labels are drawn once, with the
      // last row.
      if (row == modes.size() - 1) {
        painter.drawText(montage.column_label_rect(column), Qt::AlignCenter, montage.column_label(column));
      }
    }
    drawRotatedText(painter, PcaMontage::row_label(mode), montage.row_label_origin(row), montage.row_label_rect());
  }
  // The painter must let go of the image before its data is moved away below.
  painter.end();
  // Moved, not copied: the image may hold hundreds of megabytes.
  result = QPixmap::fromImage(std::move(image));
  return true;
}

QVector<int> ExportImageDialog::get_modes(QString text) {
  return PcaMontage::choose_modes(text, available_modes()).modes;
}

int ExportImageDialog::available_modes() const {
  const QSharedPointer<Session> session = analysis_tool_ ? analysis_tool_->get_session() : QSharedPointer<Session>();
  // The statistics of n shapes have n - 1 modes.
  return (session ? session->get_num_shapes() : 0) - 1;
}

void ExportImageDialog::show_modes_note(const QString& text) {
  const int available = available_modes();
  const QString note = PcaMontage::beyond_modes_note(PcaMontage::choose_modes(text, available).beyond, available);
  ui_->pca_modes_note->setText(note);
  ui_->pca_modes_note->setVisible(pca_mode_ && !note.isEmpty());
  // Said once per note, not on every preview that shows it.
  if (!note.isEmpty() && note != logged_note_) {
    ZV_LOG_MESSAGE("{}", note.toStdString());
  }
  // Stored even when empty, so a note that went away and comes back is logged again.
  logged_note_ = note;
}

void ExportImageDialog::drawRotatedText(QPainter& painter, const QString& text, const QPointF& point,
                                        const QRect& rect) {
  painter.save();
  // Moving the origin first makes `point` the pivot. After the turn the local x axis runs up the
  // image: with the point (20, 200), local (30, 0) lands on (20, 170), so `rect` is given in
  // turned coordinates and the text reads from bottom to top.
  painter.translate(point);
  painter.rotate(-90);
  painter.drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter, text);
  painter.restore();
}

void ExportImageDialog::export_clicked() {
  QString filename = StudioDialogs::instance().save_file(this, tr("Export Image"),
                                                          preferences_.get_last_directory() + "/",
                                                          tr("PNG files (*.png);;JPG files (*.jpg);;BMP files (*.bmp)"));
  // A cancelled file choice returns to the open dialog.
  if (filename.isEmpty()) {
    return;
  }
  if (QFileInfo(filename).suffix().isEmpty()) {
    filename += ".png";
  }
  // Made after the suffix was completed, because the format below is taken from it: "shape" has
  // become "shape.png" and is written as png.
  const QFileInfo info(filename);
  preferences_.set_last_directory(info.absolutePath());

  const std::string name = filename.toStdString();
  try {
    // The temporary file keeps the target's suffix, so the format is the same either way.
    AtomicSave save(name);
    const QByteArray format = info.suffix().toLower().toLatin1();
    if (image_.save(QString::fromStdString(save.temporaryPath()), format.constData())) {
      // Committed only after the whole image was written to the temporary file.
      save.commit();
      ZV_LOG_MESSAGE("{}", "Saved: " + name);
    } else {
      ZV_LOG_ERROR("{}", "Error saving: " + name);
    }
  } catch (const std::exception& error) {
    ZV_LOG_ERROR("{}", "Error saving: " + name + " : " + error.what());
  }
  accept();
}

}  // namespace zorvane
