/*
 * Operates the data panel by clicking, typing and setting values in child widgets found by object
 * name, then compares what they show with what the session and its subjects hold. Data comes from
 * load, which writes a small study to disk, lets a callback change the project and gives the panel
 * a new session. Calling load a second time in one test therefore checks how a panel in use takes
 * over another session. Two of the tests also limit how long a table with very many columns may
 * take.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Analyze/Shape.h"
#include "DataToolHarness.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/StudioHarness.h"
#include "Studio/WindowHarness.h"

namespace zorvane {
namespace {

using test::DataToolTest;

test::AnalysisStudy smallStudy(int subjects, int domains = 1) {
  test::AnalysisStudy study;
  study.subjects = subjects;
  study.domains = domains;
  study.resolution = 8;
  study.particle_files = false;
  return study;
}

// Looks a column up by its title, since the position depends on the project's headers. It returns
// the first match, or -1 if there is none, which must not be used as an index.
int column(QTableWidget* table, const QString& title) {
  for (int c = 0; c < table->columnCount(); c++) {
    if (table->horizontalHeaderItem(c) && table->horizontalHeaderItem(c)->text() == title) {
      return c;
    }
  }
  return -1;
}

TEST_F(DataToolTest, SectionsSwitchTheEditingModes) {
  load(smallStudy(2));
  auto* landmarks = child<QToolButton>("landmarks_open_button");
  auto* constraints = child<QToolButton>("constraints_open_button");
  EXPECT_TRUE(child<QWidget>("table_content")->isVisible());
  EXPECT_FALSE(child<QWidget>("landmarks_content")->isVisible());
  EXPECT_FALSE(child<QWidget>("constraints_content")->isVisible());
  EXPECT_FALSE(child<QWidget>("notes_content")->isVisible());
  EXPECT_FALSE(session_->get_landmarks_active());
  EXPECT_FALSE(session_->get_planes_active());
  // The section headers in their colour, the table open.
  const QImage panel = test::save_screenshot(&tool_, "data_panel");
  const QWidget* header = child<QWidget>("constraints_header_background");
  // A point 3 pixels from the right edge at half height, translated to the panel's coordinates
  // because the picture shows the whole panel.
  const QPoint corner = header->mapTo(&tool_, QPoint(header->width() - 3, header->height() / 2));
  EXPECT_GT(qRed(panel.pixel(corner)), 120);
  EXPECT_LT(qBlue(panel.pixel(corner)), 60);
  // The subjects table takes the panel's width.
  EXPECT_GT(child<QWidget>("scrollArea")->width(), tool_.width() * 3 / 4);

  struct Step {
    const char* header;
    bool landmarks_open, constraints_open;
  };
  const std::vector<Step> steps = {
      {"landmarks_header", true, false},
      {"constraints_header", false, true},  // expanding Constraints collapses Landmarks
      {"landmarks_header", true, false},    // and the reverse
      {"landmarks_header", false, false},   // collapsing the open one leaves both off
  };
  // The steps build on each other, each starting from the state the previous click left. The
  // button, the visible content and the session's flag have to agree after every click.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.header);
    QTest::mouseClick(child<QPushButton>(step.header), Qt::LeftButton);
    EXPECT_EQ(landmarks->isChecked(), step.landmarks_open);
    EXPECT_EQ(constraints->isChecked(), step.constraints_open);
    EXPECT_EQ(child<QWidget>("landmarks_content")->isVisible(), step.landmarks_open);
    EXPECT_EQ(child<QWidget>("constraints_content")->isVisible(), step.constraints_open);
    EXPECT_EQ(session_->get_landmarks_active(), step.landmarks_open);
    EXPECT_EQ(session_->get_planes_active(), step.constraints_open);
  }

  // A click on a title reaches its header.
  click_through_window(child<QLabel>("notes_label"));
  EXPECT_TRUE(child<QWidget>("notes_content")->isVisible());
  click_through_window(child<QLabel>("table_label"));
  EXPECT_FALSE(child<QWidget>("table_content")->isVisible());

  EXPECT_EQ(child<QLabel>("landmark_help")->text(), "Place landmarks using ctrl+click");
  EXPECT_TRUE(child<QLabel>("plane_contraints_instruction_")->text().contains("using ctrl+click\n"));
}

TEST_F(DataToolTest, ANewSessionShowsItsPaintSettingsOnly) {
  load(smallStudy(1));
  auto* brush = child<QSlider>("ffc_brush_size_");
  auto* included = child<QRadioButton>("ffc_included_mode_");
  auto* excluded = child<QRadioButton>("ffc_excluded_mode_");
  auto* painting = child<QCheckBox>("ffc_active_");
  auto* drag = child<QCheckBox>("landmark_drag_mode");
  auto* labels = child<QCheckBox>("show_landmark_labels");
  EXPECT_EQ(brush->value(), 50);
  EXPECT_TRUE(excluded->isChecked());

  // The controls drive the session they were given.
  brush->setValue(120);
  included->setChecked(true);
  painting->setChecked(true);
  drag->setChecked(true);
  labels->setChecked(true);
  EXPECT_EQ(session_->get_ffc_paint_size(), 120.0);
  EXPECT_TRUE(session_->get_ffc_paint_mode_inclusive());
  EXPECT_TRUE(session_->get_ffc_paint_active());
  EXPECT_TRUE(session_->get_show_landmark_labels());
  // This second shared pointer keeps the first session alive when load replaces session_, so it
  // can still be examined at the end.
  auto old_session = session_;

  // Opened before the change of session, so that the new session has to take over the editing mode
  // from the open section.
  child<QPushButton>("landmarks_header")->click();
  load(smallStudy(1));
  EXPECT_EQ(brush->value(), 50);
  EXPECT_FALSE(included->isChecked());
  EXPECT_TRUE(excluded->isChecked());
  EXPECT_FALSE(painting->isChecked());
  // The two landmark boxes keep their ticks although the new session starts with both settings
  // off; only the paint controls were set back from the session.
  EXPECT_TRUE(drag->isChecked());
  EXPECT_TRUE(labels->isChecked());
  EXPECT_FALSE(session_->get_landmark_drag_mode());
  EXPECT_FALSE(session_->get_show_landmark_labels());
  EXPECT_TRUE(session_->get_landmarks_active());
  // The old session no longer follows the controls.
  brush->setValue(70);
  EXPECT_EQ(session_->get_ffc_paint_size(), 70.0);
  EXPECT_EQ(old_session->get_ffc_paint_size(), 120.0);
}

TEST_F(DataToolTest, SubjectsTableNamesAndNotes) {
  load(smallStudy(3), [](Project& project) { project.get_subjects()[2]->set_notes("<b>x</b>"); });
  auto* table = child<QTableWidget>("table");
  auto* notes = child<QTextEdit>("subject_notes");
  const auto headers = session_->get_project()->get_headers();
  ASSERT_EQ(table->rowCount(), 3);
  ASSERT_EQ(table->columnCount(), static_cast<int>(headers.size()));
  const int name = column(table, "name");
  const int notes_column = column(table, "notes");
  ASSERT_GE(name, 0);
  ASSERT_GE(notes_column, 0);
  int other = 0;
  // Looks for a column that is neither the name nor the notes. The assertion after the loop
  // catches a table that has no third column.
  while (other == name || other == notes_column) {
    other++;
  }
  ASSERT_LT(other, table->columnCount());
  EXPECT_EQ(table->item(1, name)->text(), "s1");

  QSignalSpy annotations(session_.data(), &Session::annotations_changed);
  auto shape = session_->get_shapes()[0];
  table->item(0, name)->setText("first");
  EXPECT_EQ(shape->get_subject()->get_display_name(), "first");
  EXPECT_EQ(shape->get_annotations()[0], "first");
  EXPECT_EQ(annotations.count(), 1);
  // Writing the same name again must not announce another change, so the count stays at 1.
  table->item(0, name)->setText("first");
  EXPECT_EQ(annotations.count(), 1);

  // Only the name and the notes can be edited through the table. Text typed into another column
  // does not reach the subject, and the rebuild puts the stored text back.
  const auto before = session_->get_shapes()[1]->get_subject()->get_table_values();
  const QString stored = table->item(1, other)->text();
  table->item(1, other)->setText("edited");
  EXPECT_EQ(session_->get_shapes()[1]->get_subject()->get_table_values(), before);
  EXPECT_EQ(annotations.count(), 1);
  tool_.update_table(true);
  EXPECT_EQ(table->item(1, other)->text(), stored);

  // Notes with markup are shown as written and stay so.
  table->selectRow(2);
  EXPECT_TRUE(notes->isEnabled());
  // Had the notes been read as HTML, the plain text would be just "x". The subject is checked too,
  // because showing a note must not write it back in another form.
  EXPECT_EQ(notes->toPlainText(), "<b>x</b>");
  EXPECT_EQ(session_->get_shapes()[2]->get_subject()->get_notes(), "<b>x</b>");

  // With two rows selected there is no single subject to edit, so the box is emptied and disabled.
  test::DataToolTest::select_rows(table, {0, 1});
  EXPECT_FALSE(notes->isEnabled());
  EXPECT_TRUE(notes->toPlainText().isEmpty());

  table->selectRow(1);
  notes->setFocus();
  QTest::keyClicks(notes, "ab");
  EXPECT_EQ(session_->get_shapes()[1]->get_subject()->get_notes(), "ab");
  EXPECT_EQ(table->item(1, notes_column)->text(), "ab");
  notes->setPlainText("");  // typed away again
  EXPECT_EQ(session_->get_shapes()[1]->get_subject()->get_notes(), "");

  // Removing asks nothing and keeps the other subjects.
  test::dialogs().reset();
  // Rows on both sides of the one that stays: removing row 0 shifts the rest, and s1 must still be
  // the survivor.
  test::DataToolTest::select_rows(table, {0, 2});
  child<QToolButton>("delete_button")->click();
  EXPECT_TRUE(test::dialogs().shown.empty());
  ASSERT_EQ(session_->get_num_shapes(), 1);
  EXPECT_EQ(session_->get_shapes()[0]->get_subject()->get_display_name(), "s1");
  tool_.update_table(true);
  EXPECT_EQ(table->rowCount(), 1);
}

// Every cell the table wrote ran the edit handler, which scans every column, and Qt
// looked every header label up among all the headers: a subject of 200,000 extra columns
// never finished filling the table (it now takes some 15 seconds, measuring the texts).
TEST_F(DataToolTest, ManyColumnsFillTheTableInLinearTime) {
  constexpr int extra = 20000;
  const auto start = std::chrono::steady_clock::now();
  load(smallStudy(2), [](Project& project) {
    StringMap values;
    for (int i = 0; i < extra; i++) values["extra_" + std::to_string(i)] = std::to_string(i);
    // Only the first subject gets the extra values, so the second one's cells in these columns
    // must come out empty.
    project.get_subjects()[0]->set_extra_values(values);
  });
  tool_.update_table(true);
  tool_.update_table(false);
  // The limit covers writing, loading and both kinds of update. A scan of 20,000 columns for each
  // of 2 * 20,000 cells would mean 800 million look-ups.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
  auto* table = child<QTableWidget>("table");
  ASSERT_GE(table->columnCount(), extra);
  const int last = column(table, "extra_19999");
  ASSERT_GE(last, 0);
  EXPECT_EQ(table->item(0, last)->text(), "19999");
  EXPECT_EQ(table->item(1, last)->text(), "");
  // Edits still reach the subject.
  table->item(1, column(table, "name"))->setText("renamed");
  EXPECT_EQ(session_->get_shapes()[1]->get_subject()->get_display_name(), "renamed");
}

// The window asks for a rebuild of the table several times while it opens a project; for
// a project of many columns each one measured every text again for the column widths.
TEST_F(DataToolTest, RebuildOfUnchangedSubjectsKeepsTheTable) {
  load(smallStudy(2), [](Project& project) {
    StringMap values;
    for (int i = 0; i < 20000; i++) values["extra_" + std::to_string(i)] = std::to_string(i);
    project.get_subjects()[0]->set_extra_values(values);
  });
  auto* table = child<QTableWidget>("table");
  const auto seconds = [](const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // The same project in another session is built anew.
  auto other = QSharedPointer<Session>::create(prefs_);
  ASSERT_TRUE(other->load_project(QString::fromStdString(path("study.zvproj"))));
  session_ = other;
  // The first fill is the yardstick for the second, so the limit below does not depend on the
  // speed of the machine.
  const double first = seconds([&]() { tool_.set_session(session_); });
  const int notes = column(table, "notes");
  table->selectRow(1);
  const double again = seconds([&]() { tool_.update_table(true); });
  EXPECT_LT(again, 0.25 * first) << first << " s, then " << again << " s";
  // The selection would be lost if the table were emptied and filled again, so it shows that the
  // rebuild left the table alone.
  EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);

  // A changed subject is shown.
  session_->get_shapes()[1]->get_subject()->set_notes("changed");
  tool_.update_table(true);
  EXPECT_EQ(table->item(1, notes)->text(), "changed");
  EXPECT_EQ(table->item(0, column(table, "extra_19999"))->text(), "19999");
}

TEST_F(DataToolTest, RefreshOfAShortTableRefillsIt) {
  load(smallStudy(3));
  auto* table = child<QTableWidget>("table");
  // Cuts the table down to a single cell behind the panel's back. Even the update called with
  // false has to notice that the size no longer fits and restore all rows and columns.
  table->setRowCount(1);
  table->setColumnCount(1);
  tool_.update_table(false);
  EXPECT_EQ(table->rowCount(), 3);
  EXPECT_EQ(table->columnCount(), static_cast<int>(session_->get_project()->get_headers().size()));
}

TEST_F(DataToolTest, ProjectWithoutSubjectsAndProjectNotes) {
  auto* project_notes = child<QTextEdit>("notes");
  // Before a session is set, the notes are those of an empty editor. They are compared with a
  // fresh QTextEdit because Qt writes a whole HTML document even for no text.
  EXPECT_EQ(tool_.get_notes(), QTextEdit().toHtml().toStdString());

  load(smallStudy(0));
  auto* table = child<QTableWidget>("table");
  EXPECT_EQ(table->rowCount(), 0);
  EXPECT_EQ(table->columnCount(), 0);
  auto* notes = child<QTextEdit>("subject_notes");
  // Enabled by hand so that the keys arrive although there is no subject; the typed text then has
  // nowhere to go and must do no harm.
  notes->setEnabled(true);
  QTest::keyClicks(notes, "lost");
  EXPECT_EQ(session_->get_num_shapes(), 0);

  session_->parameters().set("notes", std::string("<p>the <b>study</b></p>"));
  tool_.update_notes();
  EXPECT_EQ(project_notes->toPlainText(), "the study");
  // The editor returns HTML in Qt's own wording, where bold appears as a font weight and not as
  // the tag that was put in.
  EXPECT_NE(tool_.get_notes().find("font-weight:600"), std::string::npos);
}

TEST_F(DataToolTest, DomainRowsAndDomainBox) {
  // Three landmarks in domain 0 and one in domain 1, so the number of rows tells which domain the
  // table is showing.
  const auto definitions = [](Project& project) {
    project.new_landmark(0);
    project.new_landmark(0);
    project.new_landmark(0);
    project.new_landmark(1);
  };
  load(smallStudy(2, 2), definitions);
  child<QPushButton>("landmarks_header")->click();
  // This pointer is used again after the second load, so the model has to be kept when the session
  // changes.
  auto* landmarks = child<QTableView>("landmark_table")->model();
  EXPECT_EQ(landmarks->rowCount(), 3);
  child<QComboBox>("landmark_domain_box_")->setCurrentIndex(1);
  EXPECT_EQ(landmarks->rowCount(), 1);
  // A new session keeps the box's domain, and the table shows that domain.
  load(smallStudy(2, 2), definitions);
  EXPECT_EQ(child<QComboBox>("landmark_domain_box_")->currentIndex(), 1);
  EXPECT_EQ(landmarks->rowCount(), 1);
  child<QTableView>("landmark_table")->model()->setData(landmarks->index(0, 2), "in domain 1");
  EXPECT_EQ(session_->get_project()->get_landmarks(1)[0].name_, "in domain 1");

  EXPECT_TRUE(child<QWidget>("landmark_domain_widget_")->isVisible());
  auto* box = child<QComboBox>("landmark_domain_box_");
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(1), "domain1");

  // The altered texts reveal whether the box was refilled. While its two entries match the number
  // of domains they are left alone; a third entry makes the count wrong, and the names come back
  // from the project.
  box->setItemText(0, "a");
  box->setItemText(1, "b");
  tool_.update_domain_box(box);
  EXPECT_EQ(box->itemText(0), "a");
  EXPECT_EQ(box->itemText(1), "b");
  box->addItem("c");
  tool_.update_domain_box(box);
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(1), "domain1");

  load(smallStudy(2, 1));
  EXPECT_FALSE(child<QWidget>("landmark_domain_widget_")->isVisible());
}

TEST_F(DataToolTest, ImportAndActionsButtons) {
  // The add button does no importing of its own here: it emits a signal, and the spy counts it. No
  // project is loaded, so both buttons are exercised on a panel without a session.
  QSignalSpy import(&tool_, &DataTool::import_button_clicked);
  child<QToolButton>("add_button")->click();
  EXPECT_EQ(import.count(), 1);
  tool_.disable_actions();
  EXPECT_FALSE(child<QToolButton>("add_button")->isEnabled());
  EXPECT_FALSE(child<QToolButton>("delete_button")->isEnabled());
  tool_.enable_actions();
  EXPECT_TRUE(child<QToolButton>("delete_button")->isEnabled());
}

}  // namespace
}  // namespace zorvane
