// Importing shape files into the main window: the import action, drag and drop, and what
// a failed import still reports.
#include <gtest/gtest.h>

#include <QVTKOpenGLNativeWidget.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollBar>
#include <QUrl>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QToolButton>
#include <QWheelEvent>
#include <vtkCornerAnnotation.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>

#include <fstream>
#include <map>

#include "Data/DataTool.h"
#include "Model/Session.h"
#include "Studio/StudioHarness.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

using test::dialogs;

// Finds a named child and reports a missing one by its name. The check is not fatal: the test goes
// on and the caller receives the null pointer.
template <class T>
T* child(QObject& window, const char* name) {
  T* found = window.findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

//! Share of a tile's pixels (a margin left out) that differ from the tile's most common
//! colour, the background.
double surfaceShare(const QImage& image, const QRect& tile) {
  // Leaves out 6 pixels on each side so that a tile's border does not count as surface. The loops
  // then take every second pixel in both directions, about a quarter of them, which is enough for
  // a share.
  const QRect inner = tile.adjusted(6, 6, -6, -6);
  std::map<QRgb, int> counts;
  for (int y = inner.top(); y <= inner.bottom(); y += 2) {
    for (int x = inner.left(); x <= inner.right(); x += 2) {
      counts[image.pixel(x, y)]++;
    }
  }
  QRgb background = 0;
  int most = 0;
  // The strict comparison keeps the first of two equally common colours, in the map's order of
  // colour values.
  for (const auto& [color, count] : counts) {
    if (count > most) {
      most = count;
      background = color;
    }
  }
  int total = 0;
  int surface = 0;
  for (const auto& [color, count] : counts) {
    total += count;
    const int difference = std::abs(qRed(color) - qRed(background)) + std::abs(qGreen(color) - qGreen(background)) +
                           std::abs(qBlue(color) - qBlue(background));
    // The three channel distances are added up, so slight shading of the background does not
    // count. Against a background of 50, 50, 50, a pixel of 60, 60, 60 differs by 30 and is left
    // out, while 60, 65, 70 differs by 45 and counts.
    if (difference > 40) {
      surface += count;
    }
  }
  // A tile too small to leave anything inside the margin has no samples and gives 0 instead of a
  // division by zero.
  return total ? static_cast<double>(surface) / total : 0.0;
}

//! Hands a synthetic drop to the window itself: outside a real drag the application
//! routes drops to the drag's current target, which a synthetic event does not have.
void deliver(ZorvaneStudioApp& window, QDropEvent& drop) { static_cast<QObject&>(window).event(&drop); }

// Builds the data a file manager would offer for these local files. The caller owns the result and
// must keep it alive as long as the event using it, since the event holds just a pointer.
QMimeData* urls(const QStringList& files) {
  auto* data = new QMimeData;
  QList<QUrl> list;
  for (const QString& file : files) {
    list << QUrl::fromLocalFile(file);
  }
  data->setUrls(list);
  return data;
}

class ImportFilesTest : public ::testing::Test {
 protected:
  // A skip in SetUp() keeps the test body from running, so the tests can rely on having a display.
  void SetUp() override {
    if (!test::xServerReachable()) {
      GTEST_SKIP() << "no X server reachable (run under xvfb-run)";
    }
  }

  int shapes() { return window_->session()->get_num_shapes(); }

  // Members are destroyed in reverse order: the window goes first while the folder still exists,
  // and the directory guard goes last.
  test::CurrentDirGuard cwd_;
  test::TempDir folder_;
  test::ShownWindow window_;
};

TEST_F(ImportFilesTest, ImportActionFillsTheGridAndSetsTheFolderAndFeatureMapOnce) {
  const QStringList files = test::writeSpheres(folder_.path(), 3);
  // The answer is set before the action is triggered, because the dialog is answered during
  // trigger().
  dialogs().open_names = files;
  child<QAction>(*window_, "action_import")->trigger();

  ASSERT_FALSE(dialogs().shown.empty());
  EXPECT_EQ(dialogs().shown[0].kind, "open files");
  EXPECT_EQ(dialogs().shown[0].title, "Import Files...");
  EXPECT_EQ(dialogs().shown[0].text, "Supported types (*.nrrd *.nii *.nii.gz *.mha *.vtk *.ply *.vtp *.obj *.stl)");
  EXPECT_EQ(shapes(), 3);

  const QStringList history = DisplayTestAccess::history(*window_);
  const int loading = history.indexOf("Loading Files...");
  // indexOf() gives -1 for a missing message. With the start known to be at 0 or later, the next
  // check fails both when the end message is missing and when it comes too early.
  ASSERT_GE(loading, 0);
  EXPECT_GT(history.indexOf("Files loaded"), loading);
  EXPECT_FALSE(child<QProgressBar>(*window_, "progress_bar")->isVisible());

  EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(QString::fromStdString(folder_.path())).canonicalFilePath());
  EXPECT_EQ(window_->prefs().get_last_directory(), QFileInfo(files[0]).absolutePath());
  auto* features = child<QComboBox>(*window_, "features");
  EXPECT_EQ(features->itemText(0), "-none-");
  EXPECT_EQ(features->currentText(), "thickness");
  EXPECT_EQ(window_->get_feature_map(), "thickness");

  // Zoom 2 means a grid of 2 by 2, so the 3 shapes fit into 4 tiles with one left empty and there
  // is nothing to scroll.
  EXPECT_EQ(child<QSlider>(*window_, "zoom_slider")->value(), 2);
  EXPECT_EQ(DisplayTestAccess::lightbox(*window_).get_viewers().size(), 4);
  EXPECT_FALSE(child<QScrollBar>(*window_, "vertical_scroll_bar")->isEnabled());

  // The tiles have to be ready before the screenshot, otherwise the shares below would be measured
  // on unfinished tiles.
  ASSERT_TRUE(test::waitForTiles(*window_));
  const QImage shot = test::save_screenshot(DisplayTestAccess::lightbox(*window_).get_render_window(), "import-3");
  const int w = shot.width() / 2;
  const int h = shot.height() / 2;
  // The picture is cut into quarters, one per tile. The first three must show a surface, over 5
  // percent of the samples, and the lower right one must be practically plain background.
  EXPECT_GT(surfaceShare(shot, QRect(0, 0, w, h)), 0.05);
  EXPECT_GT(surfaceShare(shot, QRect(w, 0, w, h)), 0.05);
  EXPECT_GT(surfaceShare(shot, QRect(0, h, w, h)), 0.05);
  EXPECT_LT(surfaceShare(shot, QRect(w, h, w, h)), 0.005);

  // A second import, from elsewhere, keeps the project folder and the chosen feature map.
  features->setCurrentIndex(0);
  // Confirms that the choice reached the session before the second import; without it the later
  // check could not tell a kept choice from one that was not made.
  ASSERT_EQ(window_->session()->parameters().get("feature_map", "").operator std::string(), "-none-");
  test::TempDir other;
  dialogs().open_names = test::writeSpheres(other.path(), 1, "other");
  // The new file lies in another folder, so an import that set the working folder again would be
  // noticed below.
  child<QAction>(*window_, "action_import")->trigger();
  EXPECT_EQ(shapes(), 4);
  EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(QString::fromStdString(folder_.path())).canonicalFilePath());
  EXPECT_EQ(window_->session()->parameters().get("feature_map", "").operator std::string(), "-none-");
  EXPECT_EQ(features->currentText(), "-none-");

  // A cancelled dialog imports nothing and reports nothing.
  const int messages = DisplayTestAccess::history(*window_).size();
  // An empty list of names stands for the cancelled dialog.
  dialogs().open_names.clear();
  child<QAction>(*window_, "action_import")->trigger();
  EXPECT_EQ(shapes(), 4);
  EXPECT_EQ(DisplayTestAccess::history(*window_).size(), messages);
}

// Shapes added with the data panel's "+" were labelled with their file name ("sphere0.vtk")
// on their tiles while the table named them sphere0, until the project was opened again.
TEST_F(ImportFilesTest, ShapesAddedWithThePlusButtonHaveTheTablesNameOnTheirTiles) {
  const QStringList files = test::writeSpheres(folder_.path(), 2);
  auto* data = window_->findChild<DataTool*>();
  ASSERT_NE(data, nullptr);
  // One dialog per file, so the shapes are added one at a time and in the order of the list, which
  // the row checks below rely on.
  for (const QString& file : files) {
    dialogs().open_names = QStringList{file};
    QTest::mouseClick(child<QToolButton>(*data, "add_button"), Qt::LeftButton);
  }
  ASSERT_EQ(shapes(), 2);
  ASSERT_TRUE(test::waitForTiles(*window_));
  auto* table = child<QTableWidget>(*data, "table");
  // The column is looked up by its header text, so the test does not depend on the order of the
  // columns. A column without a header item gives null and is passed over.
  int name = -1;
  for (int c = 0; c < table->columnCount(); c++) {
    if (table->horizontalHeaderItem(c) && table->horizontalHeaderItem(c)->text() == "name") {
      name = c;
    }
  }
  ASSERT_GE(name, 0);
  ASSERT_EQ(table->rowCount(), 2);

  auto& lightbox = DisplayTestAccess::lightbox(*window_);
  lightbox.redraw();
  test::save_screenshot(lightbox.get_render_window(), "added_shapes");
  // Table row and tile share an index, as the grid is not scrolled and starts with the first
  // shape.
  for (int row = 0; row < 2; row++) {
    SCOPED_TRACE(row);
    // completeBaseName() drops just the last suffix, so sphere0.vtk becomes sphere0.
    EXPECT_EQ(table->item(row, name)->text(), QFileInfo(files[row]).completeBaseName());
    vtkRenderer* renderer = lightbox.get_viewers()[row]->get_renderer();
    vtkCornerAnnotation* label = nullptr;
    vtkCollectionSimpleIterator it;
    renderer->GetViewProps()->InitTraversal(it);
    while (vtkProp* prop = renderer->GetViewProps()->GetNextProp(it)) {
      // Keeps the first corner annotation among the tile's props; SafeDownCast() gives null for
      // props of other types.
      label = label ? label : vtkCornerAnnotation::SafeDownCast(prop);
    }
    ASSERT_NE(label, nullptr);
    // Index 0 is the annotation's lower left corner.
    EXPECT_EQ(std::string(label->GetText(0)), table->item(row, name)->text().toStdString());
  }
}

TEST_F(ImportFilesTest, TwentyShapesScrollRowByRowAndTheWheelMovesTheRows) {
  // With 4 tiles to a row, 20 shapes make 5 rows, of which 4 are visible. That leaves 5 - 4 = 1
  // step for the scroll bar.
  window_->import_files(test::writeSpheres(folder_.path(), 20));
  EXPECT_EQ(child<QSlider>(*window_, "zoom_slider")->value(), 4);
  EXPECT_EQ(DisplayTestAccess::lightbox(*window_).get_num_rows(), 5);
  EXPECT_EQ(DisplayTestAccess::lightbox(*window_).get_num_rows_visible(), 4);
  auto* bar = child<QScrollBar>(*window_, "vertical_scroll_bar");
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 1);
  EXPECT_EQ(bar->pageStep(), 4);

  auto* render = child<QVTKOpenGLNativeWidget>(*window_, "qvtkWidget");
  const QPointF center(render->width() / 2.0, render->height() / 2.0);
  // An angle of -120 is one wheel notch downwards. The pixel delta is left empty, as with an
  // ordinary mouse wheel.
  QWheelEvent wheel(center, QPointF(render->mapToGlobal(center.toPoint())), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(render, &wheel);
  EXPECT_EQ(bar->value(), 1);
  // One row further down means that the first visible shape is number 4, counting from 0.
  EXPECT_EQ(DisplayTestAccess::lightbox(*window_).get_start_shape(), 4);
}

TEST_F(ImportFilesTest, DragEnterAcceptsOnlySupportedShapeFiles) {
  const std::string mesh = test::writeSpheres(folder_.path(), 1)[0].toStdString();
  // The cases fix three rules: the suffix is matched whatever its case, one supported file among
  // others is enough, and an .mha image is refused here although the import dialog offers that
  // type.
  const struct {
    QStringList files;
    bool accepted;
  } cases[] = {
      {{"/data/project.zvproj"}, false},
      {{"/data/project.xlsx"}, false},
      {{"/data/image.mha"}, false},
      {{"/data/notes.txt"}, false},
      {{"/data/A.VTK"}, true},
      {{"/data/notes.txt", QString::fromStdString(mesh)}, true},
  };
  for (const auto& c : cases) {
    std::unique_ptr<QMimeData> data(urls(c.files));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // Starts from an ignored event, so an accepted one can only be the work of the window.
    enter.ignore();
    QApplication::sendEvent(window_.window.get(), &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted) << c.files.join(",").toStdString();
  }
  QMimeData text;
  text.setText("no urls");
  QDragEnterEvent plain(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window_.window.get(), &plain);
  EXPECT_FALSE(plain.isAccepted());
  // Entering with a drag must not import anything, even where the files were accepted.
  EXPECT_EQ(shapes(), 0);
}

TEST_F(ImportFilesTest, DropImportsTheSupportedFilesAndStopsAtAMissingOne) {
  const QStringList meshes = test::writeSpheres(folder_.path(), 2);
  test::writeFile(folder_.file("notes.txt"), "not a shape");
  {
    std::unique_ptr<QMimeData> data(urls({meshes[0], QString::fromStdString(folder_.file("notes.txt"))}));
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    deliver(*window_, drop);
    // One supported file makes the whole drop accepted, while the text file beside it is left out
    // of the count below.
    EXPECT_TRUE(drop.isAccepted());
  }
  EXPECT_EQ(shapes(), 1);

  // The second mesh goes in, the missing file stops the loading, and the import still
  // ends as usual.
  const int before = DisplayTestAccess::history(*window_).size();
  const QString missing = QString::fromStdString(folder_.file("missing.vtk"));
  // The missing file stands between two good ones: a loader that carried on after it would end
  // with 3 shapes instead of 2.
  std::unique_ptr<QMimeData> data(urls({meshes[1], missing, meshes[0]}));
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  deliver(*window_, drop);
  EXPECT_EQ(shapes(), 2);
  const QStringList history = DisplayTestAccess::history(*window_).mid(before);
  int missing_line = -1;
  for (int i = 0; i < history.size(); i++) {
    if (history[i].startsWith("File does not exist: ")) {
      missing_line = i;
    }
  }
  ASSERT_GE(missing_line, 0) << history.join("\n").toStdString();
  // The closing message must be the very last one, and the next check puts the missing file's
  // message before it.
  EXPECT_EQ(history.lastIndexOf("Files loaded"), history.size() - 1);
  EXPECT_GT(history.size() - 1, missing_line);
  EXPECT_FALSE(child<QProgressBar>(*window_, "progress_bar")->isVisible());

  // A drop with nothing supported is ignored.
  std::unique_ptr<QMimeData> text(urls({QString::fromStdString(folder_.file("notes.txt"))}));
  QDropEvent ignored(QPointF(10, 10), Qt::CopyAction, text.get(), Qt::LeftButton, Qt::NoModifier);
  deliver(*window_, ignored);
  EXPECT_FALSE(ignored.isAccepted());
  EXPECT_EQ(shapes(), 2);
}

// The mesh reader reports an unreadable file with std::invalid_argument: the import shows
// the error, keeps the application running and still ends with "Files loaded".
TEST_F(ImportFilesTest, AnUnreadableMeshIsReportedAndTheImportStillEnds) {
  const std::string corrupt = folder_.file("corrupt.vtk");
  // The header promises 3 points, which take 9 numbers, but the data ends after 2, so the reader
  // fails in the middle of the points.
  test::writeFile(corrupt, "# vtk DataFile Version 3.0\nbroken\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n1 2\n");
  window_->import_files({QString::fromStdString(corrupt)});

  // The reader's own text reaches the error popup, just before "Files loaded".
  const QStringList history = DisplayTestAccess::history(*window_);
  // Two messages are needed because the popup's text is compared with the last but one.
  ASSERT_GE(history.size(), 2);
  EXPECT_EQ(history.last(), "Files loaded");
  bool shown = false;
  for (const auto& box : test::boxes()) {
    // Other boxes may have been recorded too, so one match among them is enough.
    shown = shown || (box.kind == "error popup" && box.text == "Error:\n" + history[history.size() - 2]);
  }
  EXPECT_TRUE(shown) << history.join("\n").toStdString();
  EXPECT_FALSE(child<QProgressBar>(*window_, "progress_bar")->isVisible());
}

}  // namespace
}  // namespace zorvane
