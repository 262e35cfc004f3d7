/*
 * Drives the preferences dialog through its real widgets, found by object name, and compares what
 * the controls show with what the settings store holds. A test builds a Dialog, which couples a
 * Preferences object, a window over it and spies on the window's signals. Values travel two ways:
 * set_values_from_preferences() fills the controls, and save_to_preferences(), the OK button or a
 * control's own handler writes them back. The tests share one user-scope store, so the defaults
 * they expect hold only when it starts out without values left by another test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QThread>
#include <QtTest/QtTest>

#include <memory>
#include <string>
#include <vector>

#include "Common/Logging.h"
#include "Interface/CustomSlider.h"
#include "Interface/PreferencesWindow.h"
#include "Model/Preferences.h"
#include "Studio/StudioHarness.h"
#include "Support/TestSupport.h"
#include "Visualization/ColorMap.h"

namespace {

using zorvane::PreferencesWindow;

// QSettings objects with the same format, scope and names share their data within a process, so
// this one sees at once what the dialog's Preferences wrote, and clearing it empties the store for
// both.
QSettings store() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vellmark", "ZorvaneStudio"); }

//! A dialog over a fresh store, with spies on its three signals.
struct Dialog {
  // The member order matters: the window takes a reference to prefs, and the spies connect to the
  // window. Members are built in this order and destroyed in reverse, so nothing outlives what it
  // refers to.
  Preferences prefs;
  PreferencesWindow window{nullptr, prefs};
  // A spy records only from its construction on, so signals sent while the window was being built
  // are not counted.
  QSignalSpy clear_cache{&window, &PreferencesWindow::clear_cache};
  QSignalSpy update_view{&window, &PreferencesWindow::update_view};
  QSignalSpy slider_update{&window, &PreferencesWindow::slider_update};

  // Looks through the whole widget tree. A missing widget is recorded as a failure but still
  // returned as null, so a caller in a loop has to check before using it. T may be a base class:
  // the sliders are fetched as QSlider here although they are CustomSlider objects.
  template <typename T>
  T* get(const char* name) {
    T* widget = window.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Empties the records and leaves the spies connected, so that a count covers just the steps that
  // follow the call.
  void clear_spies() {
    clear_cache.clear();
    update_view.clear();
    slider_update.clear();
  }
};

//! The eleven settings the whole-dialog save writes.
const std::vector<const char*> savedKeys = {
    "Viewer/orientation_marker_type", "Viewer/orientation_marker_corner", "Studio/groom_file_template",
    "Studio/optimize_file_template",  "Mesh/geodesic_cache_multiplier",   "Studio/color_map",
    "Studio/particle_colors",         "Studio/discrete_color_mode",       "Studio/reverse_color_map",
    "General/auto_update_check",      "General/telemetry_enabled"};

TEST(PreferencesWindow, FormHoldsEveryControlAndLabel) {
  Dialog d;
  EXPECT_EQ(d.window.windowTitle(), "Preferences");
  EXPECT_EQ(d.window.parentWidget(), nullptr);
  const std::vector<std::pair<const char*, const char*>> groups = {
      {"groupBox_2", "Colors"},       {"groupBox_5", "Viewer"},           {"groupBox_6", "Data"},
      {"groupBox_4", "PCA Sliders"},  {"groupBox", "Mesh Cache"},         {"groupBox_7", "Mesh Optimization"},
      {"groupBox_3", ""},             {"groupBox_8", "Misc"}};
  for (const auto& [name, title] : groups) {
    auto* group = d.get<QGroupBox>(name);
    // get() has already reported a missing widget. The check only keeps the loop going, so that
    // the remaining names are tested too.
    if (group) {
      EXPECT_EQ(group->title(), title) << name;
    }
  }
  for (const char* name : {"color_scheme", "particle_colors", "color_map", "orientation_marker_type",
                           "orientation_marker_corner"}) {
    d.get<QComboBox>(name);
  }
  const std::vector<std::pair<const char*, const char*>> checks = {
      {"reverse_color_map", "Reverse Color Map"},
      {"discrete_color_mode", "Discrete Color Mode"},
      {"mesh_cache_enabled", "Enabled"},
      {"parallel_enabled", "Parallel Reconstruction"},
      {"auto_update_checkbox", "Automatically Check for Updates"},
      {"telemetry_enabled", "Send Anonymous Usage Statistics"}};
  for (const auto& [name, text] : checks) {
    auto* box = d.get<QCheckBox>(name);
    if (box) {
      EXPECT_EQ(box->text(), text);
    }
  }
  for (const char* name : {"groom_file_template", "optimize_file_template", "log_location"}) {
    d.get<QLineEdit>(name);
  }
  EXPECT_TRUE(d.get<QLineEdit>("log_location")->isReadOnly());
  for (const char* name : {"mesh_cache_memory", "num_threads", "geodesic_cache_multiplier"}) {
    // Asks for the exact custom class, since the other tests fetch these controls as plain QSlider
    // and would not notice a change of type.
    EXPECT_NE(d.window.findChild<CustomSlider*>(name), nullptr) << name;
  }
  for (const char* name : {"memory_current_value", "threads_current_value",
                           "geodesic_cache_multiplier_current_value", "num_threads_max_label"}) {
    d.get<QLabel>(name);
  }
  d.get<QDoubleSpinBox>("pca_range");
  d.get<QSpinBox>("pca_steps");
  auto* buttons = d.get<QDialogButtonBox>("button_box");
  // Equality means these two buttons and no others: there is no Cancel, so leaving without storing
  // goes through Escape.
  EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::RestoreDefaults);

  // Captions are checked by their text, gathered from all nested labels. Extra labels are allowed,
  // and the order does not matter.
  QStringList labels;
  for (const QLabel* label : d.window.findChildren<QLabel*>()) {
    labels << label->text();
  }
  for (const char* text : {"Color Scheme", "Particle Colors", "Color Map", "Orientation Marker Type",
                           "Orientation Marker Corner", "Groom Output", "Optimize Output", "PCA Range (+/-) : ",
                           "Number of PCA Steps", "Memory to Use :", "0%", "100%", "Threads", "1",
                           "Geodesics Cache Size Multiplier:", "0", "1000", "Log:"}) {
    EXPECT_TRUE(labels.contains(text)) << text;
  }

  auto* schemes = d.get<QComboBox>("color_scheme");
  ASSERT_EQ(schemes->count(), 10);
  EXPECT_EQ(schemes->itemText(0), "Orange on Grey");
  EXPECT_EQ(schemes->itemText(9), "Green on Black");
  auto* range = d.get<QDoubleSpinBox>("pca_range");
  EXPECT_EQ(range->minimum(), 0.01);
  // This upper limit is what turns a stored range of 7.5 into 5.00 in the clamping test.
  EXPECT_EQ(range->maximum(), 5.0);
  EXPECT_EQ(range->decimals(), 2);
  auto* steps = d.get<QSpinBox>("pca_steps");
  EXPECT_EQ(steps->minimum(), 3);
  EXPECT_EQ(steps->maximum(), 40);
  auto* multiplier = d.get<QSlider>("geodesic_cache_multiplier");
  EXPECT_EQ(multiplier->maximum(), 1000);
  EXPECT_EQ(multiplier->pageStep(), 100);
}

TEST(PreferencesWindow, ListsAndThreadsComeFromTheMachineAndTheLog) {
  zorvane::test::TempDir dir;
  // The log is open only while the dialog is built, so the path expected in log_location at the
  // end is the one of that moment.
  zorvane::Logging::Instance().open_file_log(dir.file("studio.log"));
  Dialog d;
  zorvane::Logging::Instance().close_log();

  auto* maps = d.get<QComboBox>("color_map");
  const zorvane::ColorMaps color_maps;
  ASSERT_EQ(maps->count(), static_cast<int>(color_maps.size()));
  // The order counts, not only the names: the preference stores the index of the map, so a list in
  // another order would show a different map for the same stored number.
  for (int i = 0; i < maps->count(); i++) {
    EXPECT_EQ(maps->itemText(i), color_maps[i].name);
  }
  auto* particle_colors = d.get<QComboBox>("particle_colors");
  ASSERT_EQ(particle_colors->count(), 2);
  EXPECT_EQ(particle_colors->itemText(0), "Distinct");
  EXPECT_EQ(particle_colors->itemText(1), "Original");

  // The expected values are read from the machine instead of being written down. With nothing
  // stored, the slider is to stand at its maximum, so on 8 threads the value and both labels read
  // 8.
  const int ideal = QThread::idealThreadCount();
  auto* threads = d.get<QSlider>("num_threads");
  EXPECT_EQ(threads->minimum(), 1);
  EXPECT_EQ(threads->maximum(), ideal);
  EXPECT_EQ(threads->value(), ideal);
  EXPECT_EQ(d.get<QLabel>("num_threads_max_label")->text(), QString::number(ideal));
  EXPECT_EQ(d.get<QLabel>("threads_current_value")->text(), QString::number(ideal));
  EXPECT_EQ(d.get<QLineEdit>("log_location")->text(), QString::fromStdString(dir.file("studio.log")));
}

TEST(PreferencesWindow, ValuesTheControlsCannotShowAreStoredClamped) {
  const int ideal = QThread::idealThreadCount();
  {
    // A separate Preferences object writes the values and is gone before the dialog exists, so
    // they reach the dialog's own object through the shared store.
    Preferences prefs;
    // Always above the slider's maximum, whatever the machine: 8 threads give 32, which the slider
    // can show only as 8.
    prefs.set_num_threads(ideal + 24);
    prefs.set_pca_range(7.5f);
  }
  Dialog d;
  EXPECT_EQ(d.get<QSlider>("num_threads")->value(), ideal);
  // The form's slider starts at 4: the load moves it only on a machine with more threads.
  EXPECT_EQ(d.prefs.get_num_threads(), ideal > 4 ? ideal : ideal + 24);
  EXPECT_EQ(d.get<QDoubleSpinBox>("pca_range")->text(), "5.00");
  EXPECT_EQ(d.prefs.get_pca_range(), 5.0f);
}

TEST(PreferencesWindow, MeshCacheSwitchGovernsItsControls) {
  Dialog d;
  auto* enabled = d.get<QCheckBox>("mesh_cache_enabled");
  auto* memory = d.get<QSlider>("mesh_cache_memory");
  auto* parallel = d.get<QCheckBox>("parallel_enabled");
  auto* threads = d.get<QSlider>("num_threads");
  d.clear_spies();

  enabled->setChecked(false);
  EXPECT_FALSE(memory->isEnabled());
  EXPECT_FALSE(parallel->isEnabled());
  EXPECT_FALSE(threads->isEnabled());
  EXPECT_FALSE(d.prefs.get_cache_enabled());
  EXPECT_EQ(d.clear_cache.count(), 1);

  // Code can change a disabled check box, so this prepares the state in which the cache comes back
  // while parallel reconstruction is off.
  parallel->setChecked(false);
  enabled->setChecked(true);
  EXPECT_TRUE(memory->isEnabled());
  EXPECT_TRUE(parallel->isEnabled());
  EXPECT_TRUE(threads->isEnabled()) << "enabled even with parallel reconstruction off";
  EXPECT_TRUE(d.prefs.get_cache_enabled());

  // The box is already off, and setting it to off again would signal nothing. Going through on
  // first makes the second call a real change, whose handler disables the thread slider.
  parallel->setChecked(true);
  parallel->setChecked(false);
  EXPECT_FALSE(threads->isEnabled());
  EXPECT_FALSE(d.prefs.get_parallel_enabled());
}

TEST(PreferencesWindow, MemorySliderStoresAtOnceAndSignalsNothing) {
  Dialog d;
  d.clear_spies();
  d.get<QSlider>("mesh_cache_memory")->setValue(40);
  EXPECT_EQ(d.get<QLabel>("memory_current_value")->text(), "40%");
  EXPECT_EQ(d.prefs.get_memory_cache_percent(), 40);
  // Counts cannot be negative, so a sum of 0 proves that none of the three signals was sent.
  EXPECT_EQ(d.clear_cache.count() + d.update_view.count() + d.slider_update.count(), 0);
}

TEST(PreferencesWindow, TypedTemplatesAreStoredByOkOrClosingOnly) {
  Dialog d;
  d.window.show();
  auto* groom = d.get<QLineEdit>("groom_file_template");

  groom->setText("typed");
  // Escape hides the dialog and drops the typed text, while close() further down stores it: two
  // ways out with opposite results.
  QTest::keyClick(&d.window, Qt::Key_Escape);
  EXPECT_FALSE(d.window.isVisible());
  EXPECT_EQ(d.prefs.get_groom_file_template(), "groomed");
  // The field still holds the discarded text after Escape. Loading again replaces it with the
  // stored template.
  d.window.set_values_from_preferences();
  EXPECT_EQ(groom->text(), "groomed");

  d.window.show();
  groom->setText("by ok");
  d.get<QDialogButtonBox>("button_box")->button(QDialogButtonBox::Ok)->click();
  EXPECT_FALSE(d.window.isVisible());
  EXPECT_EQ(d.prefs.get_groom_file_template(), "by ok");

  d.window.show();
  groom->setText("by closing");
  d.window.close();
  EXPECT_EQ(d.prefs.get_groom_file_template(), "by closing");
}

TEST(PreferencesWindow, TemplatesThatLeaveTheProjectFolderAreRefused) {
  Dialog d;
  auto* groom = d.get<QLineEdit>("groom_file_template");
  auto* optimize = d.get<QLineEdit>("optimize_file_template");
  // Accepted values that differ from the defaults go in first, so that a refusal that falls back
  // to the stored template can be told from one that falls back to the default. A subfolder, as in
  // \"runs/\", is allowed.
  groom->setText("mine");
  optimize->setText("runs/<project>");
  d.window.save_to_preferences();
  ASSERT_TRUE(zorvane::test::boxes().empty());

  // The last form starts inside the project: \"a\" goes down one level, the first \"..\" returns
  // to the project folder and the second leaves it. Looking only at the start of the text would
  // let it pass.
  for (const QString typed : {"../../x", "/tmp/x", "a/../../b"}) {
    SCOPED_TRACE(typed.toStdString());
    // Drops the boxes of the previous round, so the count of two below belongs to this template
    // alone.
    zorvane::test::dialogs().reset();
    groom->setText(typed);
    optimize->setText(typed);
    d.get<QDialogButtonBox>("button_box")->button(QDialogButtonBox::Ok)->click();

    EXPECT_EQ(d.prefs.get_groom_file_template(), "mine");
    EXPECT_EQ(d.prefs.get_optimize_file_template(), "runs/<project>");
    EXPECT_EQ(groom->text(), "mine") << "the field shows what is stored again";
    EXPECT_EQ(optimize->text(), "runs/<project>");
    const auto boxes = zorvane::test::boxes();
    // One warning for each refused field, the Groom Output first: one bad field does not keep the
    // other from being checked.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, "warning");
    EXPECT_EQ(boxes[0].text, "\"" + typed +
                                 "\" cannot be the Groom Output: output files must stay inside the project folder "
                                 "(no \"..\", not absolute). The Groom Output stays \"mine\".");
    EXPECT_TRUE(boxes[1].text.startsWith("\"" + typed + "\" cannot be the Optimize Output"))
        << boxes[1].text.toStdString();
  }
}

TEST(PreferencesWindow, RestoreDefaultsShowsEveryDefault) {
  Dialog d;
  // The controls are moved away from the values expected after the reset, such as memory 70
  // against 25 or PCA steps 9 against 20, so a control that the reset skipped would show.
  d.get<QComboBox>("color_map")->setCurrentIndex(4);
  d.get<QComboBox>("orientation_marker_type")->setCurrentIndex(2);
  d.get<QComboBox>("orientation_marker_corner")->setCurrentIndex(3);
  d.get<QComboBox>("color_scheme")->setCurrentIndex(5);
  d.get<QCheckBox>("mesh_cache_enabled")->setChecked(false);
  d.get<QSlider>("mesh_cache_memory")->setValue(70);
  d.get<QCheckBox>("parallel_enabled")->setChecked(false);
  d.get<QSlider>("num_threads")->setValue(1);
  d.get<QDoubleSpinBox>("pca_range")->setValue(3.5);
  d.get<QSpinBox>("pca_steps")->setValue(9);
  d.get<QLineEdit>("groom_file_template")->setText("g");
  d.get<QLineEdit>("optimize_file_template")->setText("o");
  d.get<QSlider>("geodesic_cache_multiplier")->setValue(300);
  d.get<QCheckBox>("reverse_color_map")->setChecked(true);
  d.get<QCheckBox>("discrete_color_mode")->setChecked(true);
  d.get<QCheckBox>("telemetry_enabled")->setChecked(false);
  // Typed templates reach the store only by a save, so without this call the reset would have no
  // stored template to replace.
  d.window.save_to_preferences();
  // A file that exists wherever the test runs (recent files list only existing files).
  d.prefs.add_recent_file(QCoreApplication::applicationFilePath(), "/tmp");

  d.get<QDialogButtonBox>("button_box")->button(QDialogButtonBox::RestoreDefaults)->click();

  const int ideal = QThread::idealThreadCount();
  EXPECT_TRUE(d.get<QCheckBox>("mesh_cache_enabled")->isChecked());
  EXPECT_EQ(d.get<QSlider>("mesh_cache_memory")->value(), 25);
  // The label is separate from the slider and follows it through a handler, so it is checked on
  // its own.
  EXPECT_EQ(d.get<QLabel>("memory_current_value")->text(), "25%");
  EXPECT_TRUE(d.get<QCheckBox>("parallel_enabled")->isChecked());
  EXPECT_EQ(d.get<QSlider>("num_threads")->value(), ideal);
  EXPECT_EQ(d.get<QComboBox>("color_scheme")->currentText(), "Orange on Grey");
  EXPECT_EQ(d.get<QComboBox>("color_map")->currentText(), "Rainbow");
  EXPECT_EQ(d.get<QComboBox>("particle_colors")->currentText(), "Distinct");
  EXPECT_FALSE(d.get<QCheckBox>("reverse_color_map")->isChecked());
  EXPECT_FALSE(d.get<QCheckBox>("discrete_color_mode")->isChecked());
  EXPECT_EQ(d.get<QDoubleSpinBox>("pca_range")->text(), "2.00");
  EXPECT_EQ(d.get<QSpinBox>("pca_steps")->value(), 20);
  EXPECT_EQ(d.get<QComboBox>("orientation_marker_type")->currentText(), "Medical");
  EXPECT_EQ(d.get<QComboBox>("orientation_marker_corner")->currentText(), "Upper Right");
  EXPECT_EQ(d.get<QLineEdit>("groom_file_template")->text(), "groomed");
  EXPECT_EQ(d.get<QLineEdit>("optimize_file_template")->text(), "<project>_particles");
  EXPECT_EQ(d.get<QSlider>("geodesic_cache_multiplier")->value(), 0);
  EXPECT_EQ(d.get<QLabel>("geodesic_cache_multiplier_current_value")->text(), "0");
  EXPECT_TRUE(d.get<QCheckBox>("auto_update_checkbox")->isChecked());
  // Restoring defaults never opts in: the user's "no" stays.
  EXPECT_FALSE(d.get<QCheckBox>("telemetry_enabled")->isChecked());
  EXPECT_FALSE(d.prefs.get_telemetry_enabled());

  // The store holds the defaults too (the load wrote back only what the controls show).
  EXPECT_EQ(d.prefs.get_color_map(), 0);
  EXPECT_EQ(d.prefs.get_orientation_marker_type(), Preferences::Medical);
  EXPECT_EQ(d.prefs.get_groom_file_template(), "groomed");
  EXPECT_EQ(d.prefs.get_memory_cache_percent(), 25);
  // The list of recent files is no setting of this dialog and survives the reset.
  EXPECT_EQ(d.prefs.get_recent_files().size(), 1);
}

TEST(PreferencesWindow, ViewerControlsSaveTheWholeDialog) {
  Dialog d;
  d.get<QLineEdit>("groom_file_template")->setText("typed groom");
  d.get<QLineEdit>("optimize_file_template")->setText("typed optimize");
  d.get<QCheckBox>("telemetry_enabled")->setChecked(false);
  // Emptied after the edits, so a key found below was written by the color map change and not by
  // an earlier step.
  store().clear();
  d.clear_spies();

  // The index must differ from the current one, because a combo box signals only real changes.
  // This one change also stores the typed templates, without OK or closing.
  d.get<QComboBox>("color_map")->setCurrentIndex(3);

  EXPECT_EQ(d.update_view.count(), 1);
  QSettings settings = store();
  for (const char* key : savedKeys) {
    EXPECT_TRUE(settings.contains(key)) << key;
  }
  EXPECT_EQ(d.prefs.get_color_map(), 3);
  EXPECT_EQ(d.prefs.get_groom_file_template(), "typed groom");
  EXPECT_EQ(d.prefs.get_optimize_file_template(), "typed optimize");
  EXPECT_FALSE(d.prefs.get_telemetry_enabled());
}

TEST(PreferencesWindow, ALoadNeverWritesBackWhatTheControlsShowedBefore) {
  Dialog d;
  // Changed behind the dialog's back, so its controls still show the old values. If the load saved
  // as soon as the color map control moved to 5, the marker type still showing Medical would be
  // written over the stored None.
  d.prefs.set_color_map(5);
  d.prefs.set_orientation_marker_type(Preferences::None);
  d.prefs.set_groom_file_template("stored groom");
  QSettings settings = store();
  QMap<QString, QVariant> before;
  for (const QString& key : settings.allKeys()) {
    before[key] = settings.value(key);
  }
  d.clear_spies();

  d.window.set_values_from_preferences();

  EXPECT_EQ(d.get<QComboBox>("color_map")->currentIndex(), 5);
  EXPECT_EQ(d.get<QComboBox>("orientation_marker_type")->currentIndex(), 2);
  EXPECT_EQ(d.get<QLineEdit>("groom_file_template")->text(), "stored groom");
  // Only keys present before the load are compared, so the save that follows it may add others.
  // Comparing as text ignores a mere difference in variant type.
  for (auto it = before.begin(); it != before.end(); ++it) {
    EXPECT_EQ(settings.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
  }
  EXPECT_EQ(d.prefs.get_orientation_marker_type(), Preferences::None);
  EXPECT_EQ(d.update_view.count(), 1) << "one save after the load, not one per control";
}

}  // namespace
