/*
 * Tests the application's settings both through Preferences and straight from the settings store,
 * so that what is written is checked as well as what is read. One table of keys, getters, setters
 * and defaults drives the round-trip test and the check after a restore. Other tests put raw
 * values or a damaged file into the store and expect a default, one warning and the entry gone.
 * The store is shared by the Preferences objects, so tests clear it where earlier entries would
 * count. Recent projects are kept as two parallel lists, the files and a path for each.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>

#include <functional>
#include <vector>

#include "Model/ParticleColors.h"
#include "Model/Preferences.h"
#include "Studio/StudioHarness.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Visualization/ColorMap.h"
#include "Visualization/ColorSchemes.h"

namespace {

//! The settings store itself, to see exactly what Preferences wrote.
QSettings store() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vellmark", "ZorvaneStudio"); }

// One row of the settings table. Both values are held as QVariant, so settings of different types
// go through the same comparisons.
struct Setting {
  const char* key;
  std::function<QVariant(Preferences&)> get;
  std::function<void(Preferences&)> set;
  QVariant default_value;
  QVariant set_value;
  // Marks the settings stored as whole numbers; the round-trip test also gives these a text that
  // is no number.
  bool is_int;
};

// Builds one row. The getter's result, the default and the other value are cast to the same type,
// so the QVariants compare like with like and an enum setting can be listed as int. The setter
// receives the value without the cast, which keeps an enum argument an enum.
#define SETTING(key, getter, setter, type, def, other, is_int)                                  \
  Setting {                                                                                     \
    key, [](Preferences& p) { return QVariant::fromValue(static_cast<type>(p.getter())); },     \
        [](Preferences& p) { p.setter(other); }, QVariant::fromValue(static_cast<type>(def)),   \
        QVariant::fromValue(static_cast<type>(other)), is_int                                   \
  }

// The second value of a row is meant to differ from its default, so that a setter which stores
// nothing is noticed, and to lie within the accepted range, so that it reads back unchanged. A new
// setting needs a row here to be covered by the round trip and by the restore test.
std::vector<Setting> allSettings() {
  using P = Preferences;
  return {
      SETTING("Studio/window_geometry", get_window_geometry, set_window_geometry, QByteArray, QByteArray(),
              QByteArray("geo"), false),
      SETTING("Studio/window_state", get_window_state, set_window_state, QByteArray, QByteArray(),
              QByteArray("state"), false),
      SETTING("Studio/last_directory", get_last_directory, set_last_directory, QString, QString(), QString("/tmp"),
              false),
      SETTING("Studio/cache_enabled", get_cache_enabled, set_cache_enabled, bool, true, false, false),
      SETTING("Studio/parallel_enabled", get_parallel_enabled, set_parallel_enabled, bool, true, false, false),
      SETTING("Studio/memory_cache_percent", get_memory_cache_percent, set_memory_cache_percent, int, 25, 40, true),
      SETTING("Studio/num_threads", get_num_threads, set_num_threads, int, QThread::idealThreadCount(), 77, true),
      SETTING("Project/glyph_size", get_glyph_size, set_glyph_size, float, 5.0f, 2.5f, false),
      SETTING("Project/glyph_quality", get_glyph_quality, set_glyph_quality, float, 10.0f, 4.0f, false),
      SETTING("Project/glyph_auto_size", get_glyph_auto_size, set_glyph_auto_size, bool, true, false, false),
      SETTING("Project/glyph_scale_arrows", get_glyph_scale_arrows, set_glyph_scale_arrows, bool, true, false, false),
      SETTING("Analysis/pca_range", get_pca_range, set_pca_range, float, 2.0f, 3.5f, false),
      SETTING("Analysis/pca_steps", get_pca_steps, set_pca_steps, int, 20, 9, true),
      SETTING("Studio/color_scheme", get_color_scheme, set_color_scheme, int, 0, 3, true),
      SETTING("Studio/particle_colors", get_particle_colors, set_particle_colors, int, 0, 1, true),
      SETTING("Studio/color_map", get_color_map, set_color_map, int, 0, 4, true),
      SETTING("Studio/discrete_color_mode", get_discrete_color_mode, set_discrete_color_mode, bool, false, true, false),
      SETTING("Studio/reverse_color_map", get_reverse_color_map, set_reverse_color_map, bool, false, true, false),
      SETTING("Studio/center_checked", get_center_checked, set_center_checked, bool, true, false, false),
      SETTING("Viewer/orientation_marker_type", get_orientation_marker_type, set_orientation_marker_type, int,
              P::Medical, P::None, true),
      SETTING("Viewer/orientation_marker_corner", get_orientation_marker_corner, set_orientation_marker_corner, int,
              P::UpperRight, P::LowerLeft, true),
      SETTING("Studio/groom_file_template", get_groom_file_template, set_groom_file_template, QString,
              QString("groomed"), QString("g"), false),
      SETTING("Studio/optimize_file_template", get_optimize_file_template, set_optimize_file_template, QString,
              QString("<project>_particles"), QString("p"), false),
      SETTING("Export/override_size", get_export_override_size, set_export_override_size, QSize, QSize(1024, 1024),
              QSize(640, 480), false),
      SETTING("Export/override_size_enabled", get_export_override_size_enabled, set_export_override_size_enabled,
              bool, false, true, false),
      SETTING("Export/show_orientation_marker", get_export_show_orientation_marker,
              set_export_show_orientation_marker, bool, true, false, false),
      SETTING("Export/show_color_scale", get_export_show_color_scale, set_export_show_color_scale, bool, true, false,
              false),
      SETTING("Export/num_pca_images", get_export_num_pca_images, set_export_num_pca_images, int, 1, 5, true),
      SETTING("Export/pca_range", get_export_pca_range, set_export_pca_range, double, 2.0, 1.25, false),
      SETTING("Export/pca_modes", get_export_pca_modes, set_export_pca_modes, QString, QString("1"),
              QString("1-3"), false),
      SETTING("Mesh/geodesic_cache_multiplier", get_geodesic_cache_multiplier, set_geodesic_cache_multiplier, int, 0,
              6, true),
      SETTING("General/auto_update_check", get_auto_update_check, set_auto_update_check, bool, true, false, false),
      SETTING("General/update_snooze_until", get_update_snooze_until, set_update_snooze_until, QDateTime,
              QDateTime(), QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)), false),
      SETTING("General/telemetry_enabled", get_telemetry_enabled, set_telemetry_enabled, bool, true, false, false),
      SETTING("General/telemetry_asked", get_telemetry_asked, set_telemetry_asked, bool, false, true, false),
      SETTING("Telemetry/pending_events", get_pending_telemetry_events, set_pending_telemetry_events, QStringList,
              QStringList(), QStringList({"a", "b"}), false),
  };
}

TEST(Preferences, EveryKeyReadsItsDefaultAndEachSetterWritesOnlyItsKey) {
  Preferences prefs;
  // The spies are connected before the first setter runs, so their counts cover the whole loop.
  QSignalSpy schemes(&prefs, &Preferences::color_scheme_changed);
  QSignalSpy glyphs(&prefs, &Preferences::glyph_properties_changed);
  QSignalSpy threading(&prefs, &Preferences::threading_changed_signal);
  QSignalSpy sliders(&prefs, &Preferences::sliders_changed_signal);
  for (const auto& setting : allSettings()) {
    SCOPED_TRACE(setting.key);
    // With the store emptied for each row, the keys found below come from this setting alone.
    // Settings objects for the same location in one process share their data, so Preferences sees
    // the change at once.
    store().clear();
    EXPECT_EQ(setting.get(prefs), setting.default_value);
    EXPECT_TRUE(store().allKeys().isEmpty()) << "a getter wrote the store";
    setting.set(prefs);
    // The list must hold exactly this key, so a setter that also wrote another entry would fail
    // here.
    EXPECT_EQ(store().allKeys(), QStringList{setting.key});
    EXPECT_EQ(setting.get(prefs), setting.set_value);
    if (setting.is_int) {
      // A number that is no number reads as the default, as any value out of range does.
      store().setValue(setting.key, "abc");
      EXPECT_EQ(setting.get(prefs), setting.default_value);
    }
  }
  // Counts cannot be negative, so a sum of 0 means that none of the four signals was sent by the
  // setters.
  EXPECT_EQ(schemes.count() + glyphs.count() + threading.count() + sliders.count(), 0);
  EXPECT_FALSE(prefs.not_saved());
}

// Every row is checked with a fresh Preferences object on a store that holds nothing but the value
// under test.
TEST(Preferences, StoredValuesOutsideTheirRangeReadTheDefaultWithAWarning) {
  // Values as a user types them into the settings file.
  struct Case {
    const char* key;
    // Kept as text, the form a settings file has, so that both the conversion and the range check
    // are exercised.
    QString stored;
    std::function<QVariant(Preferences&)> get;
    QVariant expected;
  };
  const auto glyph_quality = [](Preferences& p) { return QVariant(p.get_glyph_quality()); };
  const auto glyph_size = [](Preferences& p) { return QVariant(p.get_glyph_size()); };
  const auto color_scheme = [](Preferences& p) { return QVariant(p.get_color_scheme()); };
  const auto threads = [](Preferences& p) { return QVariant(p.get_num_threads()); };
  const auto cache = [](Preferences& p) { return QVariant(p.get_memory_cache_percent()); };
  const auto groom = [](Preferences& p) { return QVariant(p.get_groom_file_template()); };
  const auto optimize = [](Preferences& p) { return QVariant(p.get_optimize_file_template()); };
  // The default thread count depends on the machine, so the expected value is asked for rather
  // than written down.
  const int ideal = QThread::idealThreadCount();
  // Several rows sit just past a limit: scheme 10 where 0 to 9 are valid, 101 percent, 0 threads.
  // The nan rows matter because comparisons with nan are false, so a check that only asks for too
  // small or too large would let it through. The template a/../../x starts inside the project
  // folder but climbs out: into a, back, then one level above.
  const std::vector<Case> refused = {
      // A sphere of that resolution does not fit in memory.
      {"Project/glyph_quality", "1000000000", glyph_quality, 10.0f},
      {"Project/glyph_quality", "0", glyph_quality, 10.0f},
      {"Project/glyph_quality", "nan", glyph_quality, 10.0f},
      // Invisible glyphs.
      {"Project/glyph_size", "nan", glyph_size, 5.0f},
      {"Project/glyph_size", "inf", glyph_size, 5.0f},
      {"Project/glyph_size", "-1", glyph_size, 5.0f},
      // Indexes past either end of the ten schemes.
      {"Studio/color_scheme", "-7", color_scheme, 0},
      {"Studio/color_scheme", "1000000", color_scheme, 0},
      {"Studio/color_scheme", "10", color_scheme, 0},
      {"Studio/color_scheme", "two", color_scheme, 0},
      {"Studio/particle_colors", "2", [](Preferences& p) { return QVariant(p.get_particle_colors()); }, 0},
      {"Studio/color_map", "68", [](Preferences& p) { return QVariant(p.get_color_map()); }, 0},
      {"Viewer/orientation_marker_type", "3",
       [](Preferences& p) { return QVariant(static_cast<int>(p.get_orientation_marker_type())); }, 0},
      {"Viewer/orientation_marker_corner", "-1",
       [](Preferences& p) { return QVariant(static_cast<int>(p.get_orientation_marker_corner())); }, 0},
      {"Studio/num_threads", "0", threads, ideal},
      {"Studio/num_threads", "1000000", threads, ideal},
      {"Studio/memory_cache_percent", "101", cache, 25},
      {"Studio/memory_cache_percent", "-5", cache, 25},
      {"Analysis/pca_steps", "0", [](Preferences& p) { return QVariant(p.get_pca_steps()); }, 20},
      {"Analysis/pca_range", "inf", [](Preferences& p) { return QVariant(p.get_pca_range()); }, 2.0f},
      {"Export/num_pca_images", "0", [](Preferences& p) { return QVariant(p.get_export_num_pca_images()); }, 1},
      {"Export/pca_range", "nan", [](Preferences& p) { return QVariant(p.get_export_pca_range()); }, 2.0},
      {"Export/override_size", "huge", [](Preferences& p) { return QVariant(p.get_export_override_size()); },
       QSize(1024, 1024)},
      {"Mesh/geodesic_cache_multiplier", "1001",
       [](Preferences& p) { return QVariant(p.get_geodesic_cache_multiplier()); }, 0},
      // Output templates name folders inside the project folder.
      {"Studio/optimize_file_template", "../../x", optimize, "<project>_particles"},
      {"Studio/optimize_file_template", "a/../../x", optimize, "<project>_particles"},
      {"Studio/groom_file_template", "/abs/groomed", groom, "groomed"},
      {"Studio/groom_file_template", "..", groom, "groomed"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toStdString());
    store().clear();
    store().setValue(c.key, c.stored);
    Preferences prefs;
    // Capturing starts after the constructor, so the one warning counted below comes from the
    // read.
    zorvane::test::LogCapture log;
    // The first read meets the bad value, logs its key, removes the entry and returns the default.
    // The second read finds no entry, returns the same default and logs nothing more.
    EXPECT_EQ(c.get(prefs), c.expected);
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_NE(log.warnings()[0].find(c.key), std::string::npos) << log.warnings()[0];
    EXPECT_FALSE(store().contains(c.key)) << "dropped, so the warning comes once";
    EXPECT_EQ(c.get(prefs), c.expected);
    EXPECT_EQ(log.warnings().size(), 1u);
  }

  // The other side of the same limits: scheme 9, 1 thread and 100 percent are accepted. The
  // template ..groomed/.x has components that begin with dots, but none that is exactly two dots,
  // so it stays inside the project folder.
  const std::vector<Case> kept = {
      {"Project/glyph_quality", "20", glyph_quality, 20.0f},
      {"Project/glyph_size", "0.1", glyph_size, 0.1f},
      {"Studio/color_scheme", "9", color_scheme, 9},
      {"Studio/num_threads", "1", threads, 1},
      {"Studio/memory_cache_percent", "100", cache, 100},
      {"Studio/optimize_file_template", "runs/<project>_particles", optimize, "runs/<project>_particles"},
      {"Studio/groom_file_template", "", groom, ""},
      {"Studio/groom_file_template", "..groomed/.x", groom, "..groomed/.x"},
  };
  for (const auto& c : kept) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toStdString());
    store().clear();
    store().setValue(c.key, c.stored);
    Preferences prefs;
    // Nothing may be logged for these rows: a warning would mean that a valid value was treated as
    // out of range.
    zorvane::test::LogCapture log;
    EXPECT_EQ(c.get(prefs), c.expected);
    EXPECT_TRUE(log.warnings().empty());
  }
}

// Ties the accepted ranges to the real lengths of the lists: the last index, count - 1, must be
// kept, and count itself must read as 0. With ten schemes these are 9 and 10. A list that grows
// while its range stays the same fails here.
TEST(Preferences, IndexRangesAreThoseOfTheListsTheyIndex) {
  struct Case {
    const char* key;
    int count;
    std::function<int(Preferences&)> get;
  };
  // keyCount() counts the names of the enum, which equals the number of valid indexes as long as
  // the values run from 0 without gaps or shared values.
  const std::vector<Case> cases = {
      {"Studio/color_scheme", static_cast<int>(zorvane::ColorSchemes().schemes.size()),
       [](Preferences& p) { return p.get_color_scheme(); }},
      {"Studio/color_map", static_cast<int>(zorvane::ColorMaps().size()),
       [](Preferences& p) { return p.get_color_map(); }},
      {"Studio/particle_colors", QMetaEnum::fromType<zorvane::ParticleColors::ParticleColorsType>().keyCount(),
       [](Preferences& p) { return p.get_particle_colors(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Preferences prefs;
    zorvane::test::LogCapture log;
    store().setValue(c.key, c.count - 1);
    EXPECT_EQ(c.get(prefs), c.count - 1);
    // The same capture stays open for both reads, so this check shows that the single warning
    // further down belongs to the index past the end.
    EXPECT_TRUE(log.warnings().empty());
    store().setValue(c.key, c.count);
    EXPECT_EQ(c.get(prefs), 0);
    EXPECT_EQ(log.warnings().size(), 1u);
  }
}

TEST(Preferences, AnEntryTheStoreCannotWriteBackIsDropped) {
  // A damaged date-time entry: its time zone does not load. The settings library writes
  // every entry back whenever the store changes, and writing this one crashed it.
  const std::string damaged =
      "update_snooze_until=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x93(\\0"
      "\xff\xff\xff\xff\xff\xff\xff\xff\\x88\\0)\n";
  store().clear();
  const QDir folder(zorvane::test::settingsFolder() + "/Vellmark");
  // The folder has to exist before the settings file can be written by hand.
  ASSERT_TRUE(folder.mkpath("."));
  const std::string file = folder.filePath("ZorvaneStudio.conf").toStdString();
  // "%General" is how the settings file spells the group "General".
  // The second form: a group header broken by a line break, whose keys the store lists
  // under a name that no lookup reaches.
  for (const auto& [group, listed] : std::vector<std::pair<std::string, std::string>>{
           {"[%General]\n", "General/update_snooze_until"}, {"[\n%General]\n", "/update_snooze_until"}}) {
    SCOPED_TRACE(group);
    // Clearing and syncing first leaves no change pending that the settings library could later
    // write over the file placed here by hand.
    store().clear();
    store().sync();
    // The valid entry after the damaged one shows whether the rest of the file survives the
    // repair.
    zorvane::test::writeFile(file, group + damaged + "[Studio]\ncolor_scheme=4\n");
    // Capturing starts before the constructor, unlike in the range test, so the warning is counted
    // whether it comes on construction or on a later read.
    zorvane::test::LogCapture log;
    {
      Preferences prefs;
      EXPECT_EQ(prefs.get_color_scheme(), 4);
      // Changing any setting makes the library write all entries back, so the damaged one has to
      // be gone by this point.
      prefs.set_glyph_size(2.0f);
      // With its entry dropped, the date reads as its default, an invalid date-time.
      EXPECT_FALSE(prefs.get_update_snooze_until().isValid());
    }
    // The Preferences object is gone by now, so the checks on the store below see what it left
    // behind.
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_NE(log.warnings()[0].find(listed), std::string::npos) << log.warnings()[0];
    EXPECT_EQ(store().value("Studio/color_scheme").toInt(), 4) << "the rest is kept";
    EXPECT_FLOAT_EQ(store().value("Project/glyph_size").toFloat(), 2.0f);
    EXPECT_FALSE(store().contains("General/update_snooze_until"));
    // Only the colour scheme and the new glyph size may remain. The count is needed for the second
    // form, whose damaged entry is listed under a name that the lookup above does not ask for.
    EXPECT_EQ(store().allKeys().size(), 2) << store().allKeys().join(", ").toStdString();
  }
}

TEST(Preferences, DeviceIdIsCreatedOnceAndStored) {
  Preferences prefs;
  const QString id = prefs.get_device_id();
  // 32 hexadecimal digits, 4 dashes and 2 braces make 38 characters.
  EXPECT_EQ(id.size(), 38);
  EXPECT_TRUE(QRegularExpression("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$")
                  .match(id)
                  .hasMatch())
      << id.toStdString();
  EXPECT_EQ(store().value("General/device_id").toString(), id);
  // Asked again, first through the same object and then through a new one, the id has to come from
  // the store instead of being created anew.
  EXPECT_EQ(prefs.get_device_id(), id);
  EXPECT_EQ(Preferences().get_device_id(), id);
}

// Gives each test a folder for project files and its own Preferences object. The projects are real
// files, because the recent list leaves out those that do not exist.
class RecentFiles : public ::testing::Test {
 protected:
  QString project(const std::string& name) {
    const std::string path = folder_.file(name);
    zorvane::test::writeFile(path, "{}");
    return QString::fromStdString(path);
  }
  zorvane::test::TempDir folder_;
  Preferences prefs_;
};

// Path i belongs to file i, so both lists have to move together. Adding a again turns the order b,
// a into a, b and replaces its path /one by /three. When a is already in front, only its path
// changes.
TEST_F(RecentFiles, AddingAFileAgainMovesItToTheFrontWithItsNewPath) {
  const QString a = project("a.zvproj");
  const QString b = project("b.zvproj");
  prefs_.add_recent_file(a, "/one");
  prefs_.add_recent_file(b, "/two");
  prefs_.add_recent_file(a, "/three");
  EXPECT_EQ(prefs_.get_recent_files(), QStringList({a, b}));
  EXPECT_EQ(prefs_.get_recent_paths(), QStringList({"/three", "/two"}));
  prefs_.add_recent_file(a, "/four");
  EXPECT_EQ(prefs_.get_recent_files(), QStringList({a, b}));
  EXPECT_EQ(prefs_.get_recent_paths(), QStringList({"/four", "/two"}));
}

// One project file opened under two spellings (a link, a ".." component) was stored twice,
// and the list read back named the older spelling with the folder it was used from then.
TEST_F(RecentFiles, TwoSpellingsOfOneFileMakeOneEntryTheNewest) {
  const QString real = project("knee.zvproj");
  const QString other = project("other.zvproj");
  const QString link = QString::fromStdString(folder_.file("link.zvproj"));
  // The link is a second name for the same file, so comparing the names as text would not find the
  // duplicate.
  ASSERT_TRUE(QFile::link(real, link));
  // The folder sub has to exist, or the spelling that goes through it and back would lead to no
  // file.
  QDir(QString::fromStdString(folder_.path())).mkdir("sub");
  const QString dotted = QString::fromStdString(folder_.path()) + "/sub/../knee.zvproj";
  prefs_.add_recent_file(real, "/real");
  prefs_.add_recent_file(other, "/other");
  prefs_.add_recent_file(link, "/link");
  // The link leads to the file already listed as real, so the older entry goes and the newest
  // spelling takes the front with its own path. The store is checked too, which shows that the
  // duplicate is removed on writing and not just hidden on reading.
  EXPECT_EQ(store().value("Main/recentFileListNew").toStringList(), QStringList({link, other}));
  EXPECT_EQ(prefs_.get_recent_files(), QStringList({link, other}));
  EXPECT_EQ(prefs_.get_recent_paths(), QStringList({"/link", "/other"}));
  // The same holds for a path with a parent component: dotted replaces link, and other keeps its
  // place behind it.
  prefs_.add_recent_file(dotted, "/dotted");
  EXPECT_EQ(prefs_.get_recent_files(), QStringList({dotted, other}));
  EXPECT_EQ(prefs_.get_recent_paths(), QStringList({"/dotted", "/other"}));
  // A list stored with two entries of one file (by an earlier version) reads as one entry.
  store().setValue("Main/recentFileListNew", QStringList({link, real}));
  // Both lists are written past Preferences, because add_recent_file() would merge the two
  // spellings.
  store().setValue("Main/recentFilePaths", QStringList({"/link", "/real"}));
  // Reading merges the stored pair into a single entry, here the second one.
  EXPECT_EQ(prefs_.get_recent_files(), QStringList({real}));
}

// 65 files go in, so exactly one has to fall out, the oldest, p0. That leaves p64 in front and p1
// at the back, and the path list has to lose its oldest entry as well to stay in step.
TEST_F(RecentFiles, ListsAreCappedAt64) {
  std::vector<QString> files;
  for (int i = 0; i < 65; i++) {
    files.push_back(project("p" + std::to_string(i) + ".zvproj"));
    prefs_.add_recent_file(files.back(), QString::number(i));
  }
  // Read from the store itself, so the cap is shown to hold for what is written and not just for
  // what the getters return.
  const QStringList stored_files = store().value("Main/recentFileListNew").toStringList();
  const QStringList stored_paths = store().value("Main/recentFilePaths").toStringList();
  ASSERT_EQ(stored_files.size(), 64);
  ASSERT_EQ(stored_paths.size(), 64);
  EXPECT_EQ(stored_files.front(), files[64]);
  EXPECT_EQ(stored_files.back(), files[1]);
  EXPECT_EQ(stored_paths.back(), "1");
}

TEST_F(RecentFiles, PathListsOfTheWrongLengthAndMissingFiles) {
  const QString a = project("a.zvproj");
  const QString b = project("b.zvproj");
  const QString gone = QString::fromStdString(folder_.file("gone.zvproj"));
  store().setValue("Main/recentFileListNew", QStringList({a, gone, b}));
  // One path for three files: the file left without a path gets an empty one, so the two lists
  // returned still have the same length.
  store().setValue("Main/recentFilePaths", QStringList({"/a"}));
  EXPECT_EQ(prefs_.get_recent_files(), QStringList({a, b}));
  EXPECT_EQ(prefs_.get_recent_paths(), QStringList({"/a", ""}));
  // Reading never writes: the missing file stays stored.
  EXPECT_EQ(store().value("Main/recentFileListNew").toStringList().size(), 3);

  // Paths are matched to files by position before the missing file is left out, so /gone
  // disappears with its file and b keeps /b. Filtering the files first would pair b with /gone.
  // The fourth path has no file and is dropped.
  store().setValue("Main/recentFilePaths", QStringList({"/a", "/gone", "/b", "/extra"}));
  EXPECT_EQ(prefs_.get_recent_paths(), QStringList({"/a", "/b"}));
}

TEST_F(RecentFiles, RestoringDefaultsKeepsOnlyTheExistingRecentProjects) {
  const QString a = project("a.zvproj");
  const QString b = project("b.zvproj");
  const QString c = project("c.zvproj");
  prefs_.add_recent_file(a, "/a");
  prefs_.add_recent_file(b, "/b");
  prefs_.add_recent_file(c, "/c");
  // A changed setting and a device id give the restore something to remove besides the recent
  // projects.
  prefs_.set_glyph_size(1.0f);
  const QString id = prefs_.get_device_id();
  // Removed after it was added, so b is still stored when the restore runs, and the restore itself
  // has to leave it out.
  ASSERT_TRUE(QFile::remove(b));

  prefs_.restore_defaults();
  // Taken before the getters below, because get_device_id() stores a new id. Sorting makes the
  // comparison independent of the order in which the store lists its keys.
  QStringList keys = store().allKeys();
  keys.sort();
  EXPECT_EQ(keys, QStringList({"Main/recentFileListNew", "Main/recentFilePaths"}));
  // Newest first, the list was c, b, a. Without b, the entries c and a remain in that order, each
  // still with its own path.
  EXPECT_EQ(store().value("Main/recentFileListNew").toStringList(), QStringList({c, a}));
  EXPECT_EQ(store().value("Main/recentFilePaths").toStringList(), QStringList({"/c", "/a"}));
  // The table gives the expected defaults, so a setting that survives the restore is named by its
  // key.
  for (const auto& setting : allSettings()) {
    EXPECT_EQ(setting.get(prefs_), setting.default_value) << setting.key;
  }
  // The old id was removed with the other entries, so this call creates a new one.
  EXPECT_NE(prefs_.get_device_id(), id);
}

// The restore has to bring back the defaults without changing what the user decided about usage
// statistics, neither the choice itself nor the fact that the question was answered.
TEST(Preferences, RestoringDefaultsKeepsTheAnswerAboutUsageStatistics) {
  struct Case {
    const char* name;
    std::function<void(Preferences&)> answer;
    bool enabled;
    bool asked;
  };
  // The two flags are independent: unchecking the box in the dialog turns statistics off without
  // answering the question, so enabled and asked are both false and both have to outlast the
  // restore. Restoring plain defaults would turn enabled back to true in the first two rows.
  const std::vector<Case> cases = {
      {"no to the question", [](Preferences& p) { p.set_telemetry_enabled(false), p.set_telemetry_asked(true); }, false,
       true},
      {"unchecked in the dialog", [](Preferences& p) { p.set_telemetry_enabled(false); }, false, false},
      {"yes to the question", [](Preferences& p) { p.set_telemetry_enabled(true), p.set_telemetry_asked(true); }, true,
       true},
      // Never answered: the default, and the question still to come.
      {"no answer", [](Preferences&) {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store().clear();
    Preferences prefs;
    c.answer(prefs);
    // A setting that has nothing to do with the answer; its return to 0 shows that the restore
    // really took place.
    prefs.set_color_scheme(4);
    prefs.restore_defaults();
    EXPECT_EQ(prefs.get_telemetry_enabled(), c.enabled);
    EXPECT_EQ(prefs.get_telemetry_asked(), c.asked);
    EXPECT_EQ(prefs.get_color_scheme(), 0);
  }
}

}  // namespace
