/*
 * Drives the image export dialog of a live main window, for plain screenshots and for montages of
 * shape modes, and checks the saved files pixel by pixel. A test sets preferences first, then
 * opens the dialog, edits its widgets by object name, lets the event loop run until the preview is
 * ready, and exports. The preferences are the shared state: the dialog is opened on them and
 * writes edits back, so they must be set before it is created. Parsing of mode texts and the
 * wording of the note are also tested without a window.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <filesystem>
#include <memory>

#include "Interface/ExportImageDialog.h"
#include "Interface/PcaMontage.h"
#include "Studio/ExportHarness.h"
#include "Studio/WindowHarness.h"
#include "Support/ShapePopulations.h"
#include "Utils/ImageLabel.h"
#include "Visualization/ColorSchemes.h"

namespace zorvane {
namespace {

// Tests reach the dialog as a user would, through its child widgets. The helpers share the window
// and the temporary folder of the base class, and a dialog from open() is a local of the test
// body, so it is destroyed before the base class tears the window down.
class ImageExport : public test::ExportWindowTest {
 protected:
  //! Tiles of this size, the override on.
  void tiles(int width, int height) {
    window().prefs().set_export_override_size(QSize(width, height));
    window().prefs().set_export_override_size_enabled(true);
  }
  std::unique_ptr<ExportImageDialog> open(bool montage) {
    // The unique_ptr owns the dialog although the window is handed to it too; a QObject deleted
    // early takes itself off its parent's list, so it is not deleted twice.
    auto dialog = std::make_unique<ExportImageDialog>(window_.get(), window().prefs(),
                                                      ExportTestAccess::analysis(window()),
                                                      ExportTestAccess::visualizer(window()), montage);
    // show() returns at once, where exec() would block the test in a nested event loop.
    dialog->show();
    return dialog;
  }
  template <class T>
  static T* child(QWidget& dialog, const char* name) {
    T* found = dialog.findChild<T*>(name);
    // A non-fatal check, because gtest's ASSERT_ macros can't be used in a function that returns a
    // value.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static qint64 preview_key(QWidget& dialog) {
    // A QPixmap's cache key changes when its contents are replaced, so equal keys mean the preview
    // was not redrawn, without comparing pixels.
    return child<ImageLabel>(dialog, "preview")->pixmap(Qt::ReturnByValue).cacheKey();
  }
  //! Processes events until the preview is settled (no progress row); false on timeout.
  static bool settle(QWidget& dialog, int timeout_ms = 60000) {
    // The dialog must be shown before this is called: in a hidden dialog the progress row is not
    // visible either, and the wait would end at once as if settled.
    QElapsedTimer clock;
    clock.start();
    while (child<QWidget>(dialog, "progress_widget")->isVisible() && clock.elapsed() < timeout_ms) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Visibility is read again instead of looking at the clock, so a preview that finishes in the
    // last round still counts as settled.
    return !child<QWidget>(dialog, "progress_widget")->isVisible();
  }
  //! Saves the image through the Export button under `name` and reads it back.
  QImage export_as(ExportImageDialog& dialog, const std::string& name, const std::string& saved) {
    // The answer for the file dialog has to be in place before the click. `name` and `saved`
    // differ when the export adds a suffix, as in "montage" and "montage.png". A file that can't
    // be read comes back as a null QImage, which callers check through isNull() or size().
    save_as(name);
    QTest::mouseClick(child<QPushButton>(dialog, "export_button"), Qt::LeftButton);
    return QImage(QString::fromStdString(dir_.file(saved)));
  }
  static ColorScheme scheme(Preferences& prefs) {
    // The stored preference is the index into the list of schemes. The scheme is returned by value
    // because the ColorSchemes object is a temporary.
    return ColorSchemes().schemes[static_cast<size_t>(prefs.get_color_scheme())];
  }
};

//! Pixels of `image` within `rect` whose colour is `color` (alpha ignored).
int count_color(const QImage& image, const QRect& rect, const QColor& color, QRect* bounds = nullptr) {
  // A pixel counts when its alpha is above 200 and each channel is less than 8 away from the
  // target, so nearly transparent pixels and the blended edges of letters are left out. `rect`
  // must lie inside the image. QRect's right() and bottom() are inclusive, hence the <= in the
  // loops.
  int count = 0;
  QRect box;
  for (int y = rect.top(); y <= rect.bottom(); y++) {
    for (int x = rect.left(); x <= rect.right(); x++) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() > 200 && std::abs(c.red() - color.red()) < 8 && std::abs(c.green() - color.green()) < 8 &&
          std::abs(c.blue() - color.blue()) < 8) {
        count++;
        // `box` starts as a null rectangle, and united() with a null rectangle gives the other
        // one, so the first hit sets the box. With no hit, `bounds` receives a null rectangle.
        box = box.united(QRect(x, y, 1, 1));
      }
    }
  }
  if (bounds) {
    *bounds = box;
  }
  return count;
}

TEST_F(ImageExport, TheMainWindowOpensEitherKindOverItsMiddle) {
  struct Case {
    const char* action;
    bool montage;
  };
  tiles(32, 32);
  for (const Case c : {Case{"action_export_screenshot", false}, Case{"action_export_pca_montage", true}}) {
    SCOPED_TRACE(c.action);
    bool seen = false;
    // The answer is registered before the action is triggered, because trigger() does not return
    // while the modal dialog is open. `seen` catches the case where no dialog came up and none of
    // the checks inside ran.
    test::answer_next_modal([&](QWidget* dialog) {
      seen = true;
      EXPECT_EQ(dialog->objectName(), "Export Image Dialog");
      EXPECT_EQ(dialog->windowTitle(), "Zorvane Studio Export");
      EXPECT_EQ(child<QWidget>(*dialog, "pca_widget")->isVisible(), c.montage);
      const QRect frame = window().geometry();
      // A tenth of the window is left free on each side. A window 1000 wide with left 0 has right
      // 999, so the dialog spans 100 to 899, which is 800 pixels since both corners are inclusive.
      // The size is compared, not the position.
      const QRect expected(QPoint(frame.left() + frame.width() / 10, frame.top() + frame.height() / 10),
                           QPoint(frame.right() - frame.width() / 10, frame.bottom() - frame.height() / 10));
      EXPECT_EQ(dialog->geometry().size(), expected.size());
      // Closing the dialog from inside the callback is what lets trigger() return.
      QTest::mouseClick(child<QPushButton>(*dialog, "cancel_button"), Qt::LeftButton);
    });
    trigger(c.action);
    EXPECT_TRUE(seen);
  }
}

TEST_F(ImageExport, AfterAMontageThePcaTabShowsItsOwnModeAgain) {
  load_particles(test::twoModePopulation(6, 8).shapes);
  tiles(32, 32);
  window().prefs().set_export_pca_modes("1-2");
  window().on_action_analysis_mode_triggered();
  analysis().set_analysis_mode(AnalysisTool::MODE_PCA_C);
  const QStringList names = {"pcaValueLabel", "pcaEigenValueLabel", "pcaLambdaLabel", "explained_variance",
                             "cumulative_explained_variance"};
  // Reads the texts of the labels anew at each call, so the same figures can be compared before
  // and after the montage.
  const auto figures = [&] {
    QStringList texts;
    for (const QString& name : names) {
      texts << child<QLabel>(analysis(), name.toUtf8().constData())->text();
    }
    return texts;
  };
  const QStringList mode_one = figures();
  // Guards the comparison at the end: two sets of empty labels would be equal too.
  ASSERT_FALSE(mode_one[1].isEmpty());

  // The montage draws modes 1 and 2 from -2 to +2 standard deviations.
  test::answer_next_modal(
      [&](QWidget* dialog) { QTest::mouseClick(child<QPushButton>(*dialog, "cancel_button"), Qt::LeftButton); });
  trigger("action_export_pca_montage");
  // The mode is counted from zero here, so 0 is the mode 1 that the panel showed before the
  // montage.
  EXPECT_EQ(analysis().get_pca_mode(), 0);
  EXPECT_EQ(figures(), mode_one);
}

TEST_F(ImageExport, ModeTextsNameModesCountedFromZero) {
  std::vector<Eigen::VectorXd> shapes;
  // Ten shapes give at most nine modes, one fewer than the shapes, whatever the number of
  // particles.
  for (int s = 0; s < 10; s++) {
    shapes.push_back(Eigen::VectorXd::Constant(6, s));
  }
  load_particles(shapes);
  tiles(16, 16);
  auto dialog = open(false);
  struct Case {
    QString text;
    QVector<int> modes;
  };
  // Modes keep the order in which they are first named and repeats are dropped: "2,1,2,4-5" gives
  // 1, 0, 3, 4. In "9-12", 9 is index 8, and 10 to 12 fall back to that last mode, already listed.
  // A range that runs backwards adds nothing, a range without a start begins at mode 1, and an
  // empty text means the first mode.
  const Case cases[] = {
      {"2,1,2,4-5", {1, 0, 3, 4}},
      {"9-12", {8}},  // ten shapes have modes 0 .. 8
      {"3-1", {}},
      {"-3", {0, 1, 2}},
      {"", {0}},
      {"0,,7", {0, 6}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dialog->get_modes(c.text), c.modes) << c.text.toStdString();
  }
  // The field takes digits, commas and hyphens only.
  auto* modes = child<QLineEdit>(*dialog, "pca_modes");
  modes->clear();
  // The text is typed key by key because setText() would bypass a validator. The letters, the
  // space and the semicolon are dropped one at a time, and the rest still comes through.
  QTest::keyClicks(modes, "1a, 2-3;x");
  EXPECT_EQ(modes->text(), "1,2-3");
}

// A mode beyond the model's was shown as its last one without a word: the dialog says so under
// the modes field, and the log says it once.
TEST_F(ImageExport, AMontageSaysWhichModesItShowsAsTheModelsLast) {
  // Three shapes leave a model of two modes, so 7 in the text lies beyond it.
  load_particles(test::twoModePopulation(3, 8).shapes);
  tiles(16, 16);
  window().prefs().set_export_pca_modes("1,7");
  auto dialog = open(true);
  auto* note = child<QLabel>(*dialog, "pca_modes_note");
  ASSERT_NE(note, nullptr);
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(dialog->get_modes("1,7"), (QVector<int>{0, 1}));
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), "The model has 2 modes: mode 7 is shown as mode 2");
  // A second preview with the same text must not log the note again, hence the count of exactly
  // one.
  dialog->update_preview();
  EXPECT_EQ(messages().count("The model has 2 modes: mode 7 is shown as mode 2"), 1);

  auto* modes = child<QLineEdit>(*dialog, "pca_modes");
  modes->setText("1-2");
  // Called directly so that the note is brought up to date without waiting for the delay after an
  // edit.
  dialog->update_preview();
  EXPECT_FALSE(note->isVisible());
}

// What a montage says of modes asked for beyond the model's, for the texts its field takes.
TEST(PcaMontage, ModesBeyondTheModelsAreNamedAsTheyWereAsked) {
  struct Case {
    const char* text;
    int available;
    QVector<int> modes;
    QString note;
  };
  // Modes beyond the model are sorted for the note whatever their order in the text: "9,4-8,3"
  // with two modes becomes "3 to 9", while 4, 5 and 9 have a gap and are listed. They all turn
  // into the last mode, which is drawn once. A 0 or a backwards range is not reported as beyond,
  // and neither is anything when the model has no modes.
  const Case cases[] = {
      {"1,2", 2, {0, 1}, ""},
      {"7", 2, {1}, "The model has 2 modes: mode 7 is shown as mode 2"},
      {"2-5,9", 3, {1, 2}, "The model has 3 modes: modes 4, 5 and 9 are shown as mode 3"},
      {"9,4-8,3", 2, {1}, "The model has 2 modes: modes 3 to 9 are shown as mode 2"},
      {"5", 1, {0}, "The model has 1 mode: mode 5 is shown as mode 1"},
      {"0,3-1", 2, {0}, ""},
      {"4", 0, {0}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto choice = PcaMontage::choose_modes(c.text, c.available);
    EXPECT_EQ(choice.modes, c.modes);
    EXPECT_EQ(PcaMontage::beyond_modes_note(choice.beyond, c.available), c.note);
  }
}

// The montage of two modes in 1024 x 1024 tiles, after its mode shapes were built: the
// margins hold the labels in the colour that stands out from the scheme's background.
TEST_F(ImageExport, MontageHasATileForEveryModeAndPositionAndItsLabels) {
  test::AnalysisStudy study;
  study.subjects = 4;
  study.particles = 32;
  load_study(study);
  analysis().initialize_mesh_warper();
  // As in the analysis panel's views: the grid shows reconstructed surfaces.
  // The view modes follow the tool: reconstructed surfaces are offered in the analysis tool.
  window().session()->set_tool_state(Session::ANALYSIS_C);
  window().session()->set_display_mode(DisplayMode::Reconstructed);
  lightbox().set_tile_layout(1, 1);
  tiles(1024, 1024);
  window().prefs().set_export_num_pca_images(1);
  window().prefs().set_export_pca_range(2.0);
  window().prefs().set_export_pca_modes("1,2");
  window().prefs().set_export_show_color_scale(false);
  auto dialog = open(true);
  // The mode shapes are still being built: the preview follows by itself.
  EXPECT_TRUE(child<QWidget>(*dialog, "progress_widget")->isVisible());
  // The export must wait for this: the mode shapes are built in the background, and the pixel
  // checks below need the finished montage.
  ASSERT_TRUE(settle(*dialog));

  const QImage image = export_as(*dialog, "montage", "montage.png");
  EXPECT_FALSE(dialog->isVisible());
  ASSERT_FALSE(image.isNull());
  test::save_image(image, "montage");
  // One image on each side of the mean makes three columns, and two modes make two rows. The
  // margins at the left and the bottom are a fifth of a tile, 1024 / 5 = 204, so the size is 3 *
  // 1024 + 204 = 3276 by 2 * 1024 + 204 = 2252.
  EXPECT_EQ(image.size(), QSize(3276, 2252));
  EXPECT_TRUE(messages().contains(QString::fromStdString("Saved: " + dir_.file("montage.png"))));

  const ColorScheme colors = scheme(window().prefs());
  const QColor background = QColor::fromRgbF(colors.background[0], colors.background[1], colors.background[2]);
  const QColor text = PcaMontage::text_color(colors.background[0], colors.background[1], colors.background[2]);
  // The label colour turns on the mean of the three background channels; a mean of exactly 0.5
  // still counts as dark and gets white text.
  const bool dark = (colors.background[0] + colors.background[1] + colors.background[2]) / 3 <= 0.5;
  EXPECT_EQ(text, dark ? QColor(Qt::white) : QColor(Qt::black));
  EXPECT_EQ(count_color(image, QRect(2, 2248, 4, 2), background), 8);  // a bare corner of the margins

  // Column labels under the last row, one per tile; none under the first row.
  const PcaMontage layout(QSize(1024, 1024), 1, 2.0, 2);
  for (int column = 0; column < 3; column++) {
    EXPECT_GT(count_color(image, layout.column_label_rect(column).adjusted(0, 0, -1, -1), text), 100) << column;
  }
  // The row labels run upwards in the left margin: taller than wide, beside their row.
  for (int row = 0; row < 2; row++) {
    QRect bounds;
    // The left margin is 204 pixels wide, and each row's part of it is 1024 high. `bounds` then
    // encloses the text found there, which for row 1 should be centred near y = 1024 + 512 = 1536.
    EXPECT_GT(count_color(image, QRect(0, row * 1024, 204, 1024), text, &bounds), 100) << row;
    EXPECT_GT(bounds.height(), 2 * bounds.width()) << row;
    EXPECT_NEAR(bounds.center().y(), row * 1024 + 512, 60) << row;
  }
  // Every tile shows a shape: a surface differs from the background in its middle.
  for (int row = 0; row < 2; row++) {
    for (int column = 0; column < 3; column++) {
      const QPoint middle = layout.tile_position(row, column) + QPoint(512, 512);
      EXPECT_NE(image.pixelColor(middle).rgb(), background.rgb()) << row << " " << column;
    }
  }
}

TEST_F(ImageExport, TransparentBackgroundKeepsTheLabels) {
  test::AnalysisStudy study;
  study.subjects = 3;
  study.particles = 32;
  load_study(study);
  analysis().initialize_mesh_warper();
  // As in the analysis panel's views: the grid shows reconstructed surfaces.
  // The view modes follow the tool: reconstructed surfaces are offered in the analysis tool.
  window().session()->set_tool_state(Session::ANALYSIS_C);
  window().session()->set_display_mode(DisplayMode::Reconstructed);
  lightbox().set_tile_layout(1, 1);
  tiles(96, 96);
  window().prefs().set_export_pca_modes("1");
  auto dialog = open(true);
  // The click goes near the left edge, onto the box itself: the default position is the centre of
  // the widget, which can lie beyond the text, where a check box does not react.
  QTest::mouseClick(child<QCheckBox>(*dialog, "transparent_background"), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  ASSERT_TRUE(child<QCheckBox>(*dialog, "transparent_background")->isChecked());
  ASSERT_TRUE(settle(*dialog));

  const QImage image = export_as(*dialog, "clear.png", "clear.png");
  ASSERT_FALSE(image.isNull());
  EXPECT_TRUE(image.hasAlphaChannel());
  EXPECT_EQ(image.pixelColor(1, image.height() - 2).alpha(), 0);
  EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() - 2).alpha(), 0);
  // The left margin is 96 / 5 = 19 pixels wide, so x = 21 lies just inside the first tile.
  EXPECT_EQ(image.pixelColor(19 + 2, 2).alpha(), 0);  // a corner of the first tile
  const ColorScheme colors = scheme(window().prefs());
  const QColor text = PcaMontage::text_color(colors.background[0], colors.background[1], colors.background[2]);
  // One mode makes one row, so all below y = 96 is the bottom margin with the column labels. Their
  // colour still follows the scheme's background, even though that background is not drawn.
  EXPECT_GT(count_color(image, QRect(0, 96, image.width(), image.height() - 96), text), 10);
}

TEST_F(ImageExport, WithoutTheOverrideTheRenderSizeIsUsedAndTheFieldsKept) {
  tiles(64, 48);
  auto dialog = open(false);
  QTest::mouseClick(child<QCheckBox>(*dialog, "override_window_size"), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  ASSERT_FALSE(child<QCheckBox>(*dialog, "override_window_size")->isChecked());
  EXPECT_EQ(child<QLineEdit>(*dialog, "override_width")->text(), "64");
  EXPECT_EQ(child<QLineEdit>(*dialog, "override_height")->text(), "48");
  EXPECT_FALSE(window().prefs().get_export_override_size_enabled());
  EXPECT_EQ(window().prefs().get_export_override_size(), QSize(64, 48));

  const QImage image = export_as(*dialog, "window.png", "window.png");
  EXPECT_EQ(image.size(), visualizer().get_render_size());
  // Shows that the render size differs from the override, without which the check above could pass
  // by coincidence.
  EXPECT_GT(image.width(), 64);
}

TEST_F(ImageExport, QuickEditsGiveOnePreviewASecondAfterTheLast) {
  tiles(64, 64);
  auto dialog = open(false);
  auto* width = child<QLineEdit>(*dialog, "override_width");
  qint64 key = preview_key(*dialog);

  QElapsedTimer clock;
  clock.start();
  qint64 last_edit = 0;
  for (int i = 0; i < 5; i++) {
    // The time is taken before the edit, so the delay measured below can't come out shorter than
    // the one the dialog kept.
    last_edit = clock.elapsed();
    width->setText(QString::number(40 + i));
    EXPECT_TRUE(child<QWidget>(*dialog, "progress_widget")->isVisible());
    QTest::qWait(100);
  }
  std::vector<qint64> changes;
  // Watches for three seconds after the last edit, long enough for a surplus second preview to
  // show up as another change of key.
  while (clock.elapsed() < last_edit + 3000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (preview_key(*dialog) != key) {
      key = preview_key(*dialog);
      changes.push_back(clock.elapsed());
    }
  }
  ASSERT_EQ(changes.size(), 1u);
  // The edits are about 100 ms apart. Were the delay not restarted by each one, a preview would
  // come a second after the first edit, only some 600 ms after the last.
  EXPECT_GE(changes[0] - last_edit, 1000);
  EXPECT_FALSE(child<QWidget>(*dialog, "progress_widget")->isVisible());
  EXPECT_EQ(window().prefs().get_export_override_size(), QSize(44, 64));
}

TEST_F(ImageExport, TheSuffixChoosesTheFormat) {
  tiles(40, 30);
  struct Case {
    std::string name;
    std::string saved;
    std::string magic;
  };
  // The first bytes of the saved file are compared too, so a file that merely carries the right
  // suffix over another format fails. A name without a suffix becomes a PNG.
  const Case cases[] = {
      {"plain", "plain.png", "\x89PNG"},
      {"photo.jpg", "photo.jpg", "\xFF\xD8"},
      {"bitmap.bmp", "bitmap.bmp", "BM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh dialog for each case, since exporting closes it.
    auto dialog = open(false);
    const QImage image = export_as(*dialog, c.name, c.saved);
    EXPECT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(read(dir_.file(c.saved)).substr(0, c.magic.size()), c.magic);
    EXPECT_TRUE(messages().contains(QString::fromStdString("Saved: " + dir_.file(c.saved))));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
  }
  EXPECT_TRUE(errors().isEmpty()) << errors().join("\n").toStdString();
}

TEST_F(ImageExport, AFailedSaveIsReportedAndTheDialogCloses) {
  tiles(40, 30);
  // A regular file stands where the path needs a folder, so the save fails whatever the user's
  // rights.
  const std::string blocker = dir_.file("not_a_folder");
  std::ofstream(blocker) << "x";
  auto dialog = open(false);
  test::dialogs().save_name = QString::fromStdString(blocker + "/shot.png");
  QTest::mouseClick(child<QPushButton>(*dialog, "export_button"), Qt::LeftButton);
  ASSERT_EQ(errors().size(), 1);
  EXPECT_TRUE(errors()[0].startsWith(QString::fromStdString("Error saving: " + blocker + "/shot.png")))
      << errors()[0].toStdString();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(std::filesystem::exists(blocker + "/shot.png"));
}

// A size that the export cannot hold is refused; the last image stays and is what Export saves.
TEST_F(ImageExport, AnImageTooLargeKeepsThePreviousPreview) {
  tiles(40, 30);
  auto dialog = open(false);
  const qint64 key = preview_key(*dialog);
  child<QLineEdit>(*dialog, "override_width")->setText("20000");
  child<QLineEdit>(*dialog, "override_height")->setText("20000");
  QElapsedTimer clock;
  clock.start();
  // The refusal comes only after the delay that follows an edit, so the loop waits for the first
  // error, at most five seconds.
  while (errors().isEmpty() && clock.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // Leaves time for a second report or a late preview to appear before the exact comparisons. Both
  // edits fall within one delay, so one error is expected, not one per field.
  QTest::qWait(100);
  EXPECT_EQ(errors(), QStringList({"Image too large: 20000 x 20000"}));
  EXPECT_EQ(preview_key(*dialog), key);
  EXPECT_FALSE(child<QWidget>(*dialog, "progress_widget")->isVisible());
  // The fields still ask for 20000 x 20000, but the saved file holds the kept 40 x 30 image.
  const QImage image = export_as(*dialog, "kept.png", "kept.png");
  EXPECT_EQ(image.size(), QSize(40, 30));
}

}  // namespace
}  // namespace zorvane
