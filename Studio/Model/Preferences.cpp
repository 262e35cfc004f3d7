/*
 * Gives typed access to the user's settings store, which is open to hand editing. The constructor
 * sifts the store first, so the accessors work on entries that can be read and written back.
 * Ranged numbers and name templates go through the read helpers: an absent key yields the default,
 * and a bad value goes to reject, which deletes the entry and logs it, so such a getter can change
 * the store. Setters check nothing; a bad value is caught at the next read. The recent projects
 * are two parallel lists matched by index, rebuilt from the store whenever they are asked for.
 */
#include "Model/Preferences.h"

#include <vtkColorSeries.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QRegularExpression>
#include <QTimeZone>
#include <QThread>
#include <QUuid>
#include <QVariant>

#include "Common/Logging.h"

namespace {
// Both recent lists are capped so that refreshing them (pairwise canonical-path
// comparison) stays cheap.
constexpr int kMaxRecentFiles = 64;
// Entry i of the path list is the folder of entry i of the file list, so a change to one list must
// be made to the other and both written.
const char* const kRecentFiles = "Main/recentFileListNew";
const char* const kRecentPaths = "Main/recentFilePaths";
// The telemetry accessors spell these two keys out again; a renamed key must change in both
// places, or restore_defaults would no longer carry the user's answer over.
const char* const kTelemetryEnabled = "General/telemetry_enabled";
const char* const kTelemetryAsked = "General/telemetry_asked";

// The ranges a stored number must lie in. The index ranges are the lists they index:
// the ten colour schemes, the two particle colourings, the colour maps (six of our own,
// then VTK's predefined colour series), the three orientation markers and the four
// corners. The glyph size and resolution are those of
// the glyph popup's sliders: the resolution becomes a sphere's, whose memory grows with
// its square. The others are generous bounds on what the application can use; the
// preferences dialog still shows a stored value its control cannot take clamped.
constexpr int kColorSchemes = 10;
constexpr int kParticleColorings = 2;
// CUSTOM follows the predefined series in VTK's enumeration, so its value is their number and the
// limit moves with the VTK library built against. Index 6 is the first of the series.
constexpr int kColorMaps = 6 + vtkColorSeries::CUSTOM;
constexpr int kMarkerTypes = 3;
constexpr int kMarkerCorners = 4;
constexpr int kMaxThreads = 1024;
constexpr float kMinGlyphSize = 0.1f;
constexpr float kMaxGlyphSize = 10.0f;
constexpr float kMinGlyphQuality = 1.0f;
constexpr float kMaxGlyphQuality = 20.0f;
constexpr float kMinPcaRange = 0.01f;
constexpr float kMaxPcaRange = 100.0f;
constexpr int kMaxPcaSteps = 1000;
constexpr int kMaxExportSide = 65535;
constexpr int kMaxExportImages = 100;
constexpr double kMaxExportPcaRange = 1000.0;
constexpr int kMaxGeodesicCacheMultiplier = 1000;

//! Whether the settings library can write `value` back. It writes every entry whenever
//! the store changes, and a date-time whose time zone did not load (a damaged or
//! hand-edited entry) crashes it there. Lists and maps are looked through.
bool can_be_written(const QVariant& value, int depth = 0) {
  // Bounds the recursion. The stored value itself is depth 0, so an item nested 33 levels down
  // makes the whole entry count as unwritable.
  if (depth > 32) {
    return false;
  }
  switch (value.userType()) {
    case QMetaType::QDateTime: {
      const QDateTime date_time = value.toDateTime();
      // Local, UTC and fixed-offset times need no zone to be loaded and pass, as does a
      // default-constructed date-time; one tied to a named zone passes if that zone is valid.
      return date_time.timeSpec() != Qt::TimeZone || date_time.timeZone().isValid();
    }
    // One bad item at any level condemns the whole entry, since an entry is kept or dropped as a
    // unit. An empty container passes.
    case QMetaType::QVariantList:
      for (const QVariant& item : value.toList()) {
        if (!can_be_written(item, depth + 1)) {
          return false;
        }
      }
      return true;
    case QMetaType::QVariantMap:
      for (const QVariant& item : value.toMap()) {
        if (!can_be_written(item, depth + 1)) {
          return false;
        }
      }
      return true;
    case QMetaType::QVariantHash:
      for (const QVariant& item : value.toHash()) {
        if (!can_be_written(item, depth + 1)) {
          return false;
        }
      }
      return true;
    // A QStringList is a type of its own and ends up here, not in the list case; it holds text, so
    // there is nothing to look through.
    default:
      return true;
  }
}

QString number_text(double value) { return QString::number(value, 'g', 7); }

// Worded to complete the "it is not ..." of the read helpers, as in "it is not a number from 1 to
// 1024".
QString range_text(double minimum, double maximum) {
  return "a number from " + number_text(minimum) + " to " + number_text(maximum);
}

}  // namespace

// Works in two passes: sort the entries into damaged and kept while the store is untouched, then
// rewrite it if anything was damaged.
Preferences::Preferences()
    : settings_(QSettings::NativeFormat, QSettings::UserScope, "Vellmark", "ZorvaneStudio") {
  // With fallbacks on, lookups would also reach organisation-wide and system-wide settings. Those
  // would be listed below and copied into the user's store, and a value removed by reject could
  // show through again from there.
  settings_.setFallbacksEnabled(false);
  // The settings library writes every entry back whenever the store changes, also those
  // it lists but cannot read back (a group name that holds a line break lists its keys
  // under a name no lookup reaches), and writing some of them crashes it. A store with
  // such an entry is written anew from the entries that can be read and written back.
  QList<QPair<QString, QString>> damaged;
  QList<QPair<QString, QVariant>> kept;
  for (const QString& key : settings_.allKeys()) {
    const QVariant value = settings_.value(key);
    // A key that is listed but not found by contains() reads as an invalid value, so its warning
    // shows empty text.
    if (!settings_.contains(key) || !can_be_written(value)) {
      damaged.append({key, value.toString()});
    } else {
      kept.append({key, value});
    }
  }
  // An undamaged store is left unwritten, so merely opening the settings does not rewrite them.
  if (damaged.isEmpty()) {
    return;
  }
  // Clearing also gets rid of entries whose names no lookup reaches, which removal by key could
  // not do. From here until the loop below ends, the good values exist just in `kept`.
  settings_.clear();
  for (const auto& [key, value] : kept) {
    settings_.setValue(key, value);
  }
  for (const auto& [key, stored] : damaged) {
    // The two-argument arg() fills both places in one pass, so a "%2" inside a key or value is
    // printed as it stands; chained calls would substitute into it. Long values are cut to 100
    // characters.
    zorvane::Logging::Instance().log_warning(
        QString("The setting %1 = \"%2\" is ignored: the entry is damaged. Its default is used instead.")
            .arg(key, stored.left(100))
            .toStdString(),
        __LINE__, __FILE__);
  }
}

QByteArray Preferences::get_window_geometry() { return settings_.value("Studio/window_geometry").toByteArray(); }
void Preferences::set_window_geometry(QByteArray geometry) { settings_.setValue("Studio/window_geometry", geometry); }
QByteArray Preferences::get_window_state() { return settings_.value("Studio/window_state").toByteArray(); }
void Preferences::set_window_state(QByteArray state) { settings_.setValue("Studio/window_state", state); }
// An empty string when no directory was stored, which callers must expect; the folder is not
// checked for existence.
QString Preferences::get_last_directory() { return settings_.value("Studio/last_directory").toString(); }
void Preferences::set_last_directory(QString directory) { settings_.setValue("Studio/last_directory", directory); }

// Boolean settings bypass the read helpers and are never rejected: toBool() takes empty text, "0"
// and "false" as false and other text as true.
bool Preferences::get_cache_enabled() { return settings_.value("Studio/cache_enabled", true).toBool(); }
void Preferences::set_cache_enabled(bool enabled) { settings_.setValue("Studio/cache_enabled", enabled); }
bool Preferences::get_parallel_enabled() { return settings_.value("Studio/parallel_enabled", true).toBool(); }
void Preferences::set_parallel_enabled(bool enabled) { settings_.setValue("Studio/parallel_enabled", enabled); }
int Preferences::get_memory_cache_percent() { return read_int("Studio/memory_cache_percent", 25, 0, 100); }
// Stored unchecked, as in the other setters: 150 would be written here, then dropped with a
// warning by the next read, which returns 25.
void Preferences::set_memory_cache_percent(int percent) { settings_.setValue("Studio/memory_cache_percent", percent); }
int Preferences::get_num_threads() {
  // The fallback is returned without a range check. Where Qt cannot detect the processor count it
  // reports 1, so the default is still a usable number of threads.
  return read_int("Studio/num_threads", QThread::idealThreadCount(), 1, kMaxThreads);
}
void Preferences::set_num_threads(int num_threads) { settings_.setValue("Studio/num_threads", num_threads); }

float Preferences::get_glyph_size() { return read_float("Project/glyph_size", 5.0f, kMinGlyphSize, kMaxGlyphSize); }
void Preferences::set_glyph_size(float size) { settings_.setValue("Project/glyph_size", size); }
float Preferences::get_glyph_quality() {
  return read_float("Project/glyph_quality", 10.0f, kMinGlyphQuality, kMaxGlyphQuality);
}
void Preferences::set_glyph_quality(float quality) { settings_.setValue("Project/glyph_quality", quality); }
bool Preferences::get_glyph_auto_size() { return settings_.value("Project/glyph_auto_size", true).toBool(); }
void Preferences::set_glyph_auto_size(bool auto_size) { settings_.setValue("Project/glyph_auto_size", auto_size); }
bool Preferences::get_glyph_scale_arrows() { return settings_.value("Project/glyph_scale_arrows", true).toBool(); }
void Preferences::set_glyph_scale_arrows(bool scale) { settings_.setValue("Project/glyph_scale_arrows", scale); }

float Preferences::get_pca_range() { return read_float("Analysis/pca_range", 2.0f, kMinPcaRange, kMaxPcaRange); }
void Preferences::set_pca_range(float range) { settings_.setValue("Analysis/pca_range", range); }
int Preferences::get_pca_steps() { return read_int("Analysis/pca_steps", 20, 1, kMaxPcaSteps); }
void Preferences::set_pca_steps(int steps) { settings_.setValue("Analysis/pca_steps", steps); }

// The constants are counts while read_int takes inclusive bounds, hence the - 1: ten schemes allow
// 0 to 9, and a stored 10 is rejected.
int Preferences::get_color_scheme() { return read_int("Studio/color_scheme", 0, 0, kColorSchemes - 1); }
void Preferences::set_color_scheme(int scheme) { settings_.setValue("Studio/color_scheme", scheme); }
int Preferences::get_particle_colors() { return read_int("Studio/particle_colors", 0, 0, kParticleColorings - 1); }
void Preferences::set_particle_colors(int colors) { settings_.setValue("Studio/particle_colors", colors); }
int Preferences::get_color_map() { return read_int("Studio/color_map", 0, 0, kColorMaps - 1); }
void Preferences::set_color_map(int map) { settings_.setValue("Studio/color_map", map); }
bool Preferences::get_discrete_color_mode() { return settings_.value("Studio/discrete_color_mode", false).toBool(); }
void Preferences::set_discrete_color_mode(bool discrete) { settings_.setValue("Studio/discrete_color_mode", discrete); }
bool Preferences::get_reverse_color_map() { return settings_.value("Studio/reverse_color_map", false).toBool(); }
void Preferences::set_reverse_color_map(bool reverse) { settings_.setValue("Studio/reverse_color_map", reverse); }
bool Preferences::get_center_checked() { return settings_.value("Studio/center_checked", true).toBool(); }
void Preferences::set_center_checked(bool checked) { settings_.setValue("Studio/center_checked", checked); }

Preferences::OrientationMarkerType Preferences::get_orientation_marker_type() {
  // The range check comes before the cast, so the result is one of the enumerators. Their numbers
  // are what users' stores hold: renumbering them would change the meaning of saved settings, and
  // a new one needs kMarkerTypes raised.
  return static_cast<OrientationMarkerType>(read_int("Viewer/orientation_marker_type", Medical, 0, kMarkerTypes - 1));
}
void Preferences::set_orientation_marker_type(OrientationMarkerType type) {
  settings_.setValue("Viewer/orientation_marker_type", static_cast<int>(type));
}
Preferences::OrientationMarkerCorner Preferences::get_orientation_marker_corner() {
  return static_cast<OrientationMarkerCorner>(
      read_int("Viewer/orientation_marker_corner", UpperRight, 0, kMarkerCorners - 1));
}
void Preferences::set_orientation_marker_corner(OrientationMarkerCorner corner) {
  settings_.setValue("Viewer/orientation_marker_corner", static_cast<int>(corner));
}

QString Preferences::get_groom_file_template() { return read_template("Studio/groom_file_template", "groomed"); }
void Preferences::set_groom_file_template(QString groom_file_template) {
  settings_.setValue("Studio/groom_file_template", groom_file_template);
}
QString Preferences::get_optimize_file_template() {
  // The "<project>" marker is returned as plain text; nothing in this class replaces it.
  return read_template("Studio/optimize_file_template", "<project>_particles");
}
void Preferences::set_optimize_file_template(QString optimize_file_template) {
  settings_.setValue("Studio/optimize_file_template", optimize_file_template);
}

QSize Preferences::get_export_override_size() {
  const char* const key = "Export/override_size";
  const QSize fallback(1024, 1024);
  if (!settings_.contains(key)) {
    return fallback;
  }
  // A value that is not a size converts to an invalid QSize of -1 by -1, which the test below
  // catches, so no separate conversion flag is needed. A size with one bad side, such as 800 by 0,
  // is rejected whole and not clamped.
  const QSize size = settings_.value(key).toSize();
  if (size.width() < 1 || size.width() > kMaxExportSide || size.height() < 1 || size.height() > kMaxExportSide) {
    reject(key, "it is not a width and height from 1 to " + QString::number(kMaxExportSide));
    return fallback;
  }
  return size;
}
void Preferences::set_export_override_size(QSize size) { settings_.setValue("Export/override_size", size); }
bool Preferences::get_export_override_size_enabled() {
  return settings_.value("Export/override_size_enabled", false).toBool();
}
void Preferences::set_export_override_size_enabled(bool enabled) {
  settings_.setValue("Export/override_size_enabled", enabled);
}
bool Preferences::get_export_show_orientation_marker() {
  return settings_.value("Export/show_orientation_marker", true).toBool();
}
void Preferences::set_export_show_orientation_marker(bool show) {
  settings_.setValue("Export/show_orientation_marker", show);
}
bool Preferences::get_export_show_color_scale() { return settings_.value("Export/show_color_scale", true).toBool(); }
void Preferences::set_export_show_color_scale(bool show) { settings_.setValue("Export/show_color_scale", show); }
int Preferences::get_export_num_pca_images() { return read_int("Export/num_pca_images", 1, 1, kMaxExportImages); }
void Preferences::set_export_num_pca_images(int num_images) { settings_.setValue("Export/num_pca_images", num_images); }
// Zero is accepted here, unlike in get_pca_range, whose lower bound is 0.01.
double Preferences::get_export_pca_range() { return read_double("Export/pca_range", 2.0, 0.0, kMaxExportPcaRange); }
void Preferences::set_export_pca_range(double range) { settings_.setValue("Export/pca_range", range); }
// Free text, handed on unchecked: callers must be ready for anything a user could have put in the
// file.
QString Preferences::get_export_pca_modes() { return settings_.value("Export/pca_modes", "1").toString(); }
void Preferences::set_export_pca_modes(QString modes) { settings_.setValue("Export/pca_modes", modes); }

int Preferences::get_geodesic_cache_multiplier() {
  return read_int("Mesh/geodesic_cache_multiplier", 0, 0, kMaxGeodesicCacheMultiplier);
}
void Preferences::set_geodesic_cache_multiplier(int multiplier) {
  settings_.setValue("Mesh/geodesic_cache_multiplier", multiplier);
}

bool Preferences::get_auto_update_check() { return settings_.value("General/auto_update_check", true).toBool(); }
void Preferences::set_auto_update_check(bool enabled) { settings_.setValue("General/auto_update_check", enabled); }
QDateTime Preferences::get_update_snooze_until() {
  // Without a stored date the result is an invalid QDateTime, so callers must test isValid()
  // before comparing with it.
  return settings_.value("General/update_snooze_until", QDateTime()).toDateTime();
}
void Preferences::set_update_snooze_until(QDateTime date_time) {
  settings_.setValue("General/update_snooze_until", date_time);
}

QString Preferences::get_device_id() {
  // Written back on every read, so the first read stores the identifier.
  const QString fresh = QUuid::createUuid().toString(QUuid::WithBraces);
  // The new UUID serves as the default and is thrown away when an identifier is already stored.
  // restore_defaults does not carry this key over, so the next read after it creates a different
  // identifier.
  const QString id = settings_.value("General/device_id", fresh).toString();
  settings_.setValue("General/device_id", id);
  return id;
}
// True is also what an unanswered question reads as; get_telemetry_asked tells a recorded answer
// from the default.
bool Preferences::get_telemetry_enabled() { return settings_.value("General/telemetry_enabled", true).toBool(); }
void Preferences::set_telemetry_enabled(bool enabled) { settings_.setValue("General/telemetry_enabled", enabled); }
bool Preferences::get_telemetry_asked() { return settings_.value("General/telemetry_asked", false).toBool(); }
void Preferences::set_telemetry_asked(bool asked) { settings_.setValue("General/telemetry_asked", asked); }
QStringList Preferences::get_pending_telemetry_events() {
  return settings_.value("Telemetry/pending_events").toStringList();
}
// Replaces the whole stored list, so adding an event means reading the list, appending and storing
// it again.
void Preferences::set_pending_telemetry_events(QStringList events) {
  settings_.setValue("Telemetry/pending_events", events);
}

QStringList Preferences::get_recent_files() {
  update_recent_files();
  return recent_files_;
}

QStringList Preferences::get_recent_paths() {
  update_recent_files();
  return recent_paths_;
}

void Preferences::update_recent_files() {
  const QStringList files = settings_.value(kRecentFiles).toStringList();
  QStringList paths = settings_.value(kRecentPaths).toStringList();
  // Files without a recorded folder get an empty one, which makes paths[i] below valid: three
  // files with one path gain two empty entries. Surplus paths are never looked at.
  while (paths.size() < files.size()) {
    paths.append("");
  }

  QStringList existing_files;
  QStringList existing_paths;
  for (int i = 0; i < files.size(); i++) {
    // A missing file is left out of the result but stays in the store until add_recent_file or
    // restore_defaults writes the filtered lists back, so it can reappear if its drive returns
    // before then.
    if (QFile::exists(files[i])) {
      existing_files.append(files[i]);
      existing_paths.append(paths[i]);
    }
  }

  // Of several entries for one file (by canonical path) the one nearest the end stays.
  QStringList canonical;
  // Resolved once per file, ahead of the pairwise loop, which then compares strings and does not
  // go to the disk again.
  for (const auto& file : existing_files) {
    canonical.append(QFileInfo(file).canonicalFilePath());
  }
  recent_files_.clear();
  recent_paths_.clear();
  for (int i = 0; i < existing_files.size(); i++) {
    bool later_duplicate = false;
    // The order of the survivors is kept: for A, B and a second spelling of A, the first A is
    // dropped and B and the second spelling remain, the latter with its own folder.
    for (int j = i + 1; j < existing_files.size() && !later_duplicate; j++) {
      later_duplicate = canonical[i] == canonical[j];
    }
    if (!later_duplicate) {
      recent_files_.append(existing_files[i]);
      recent_paths_.append(existing_paths[i]);
    }
  }
}

void Preferences::add_recent_file(QString file, QString path) {
  QStringList files = get_recent_files();
  QStringList paths = get_recent_paths();
  // Keeps the two lists in step, so that removing one index from both takes out a file together
  // with its own folder.
  while (paths.size() < files.size()) {
    paths.append("");
  }
  // Every entry of this project file goes, whatever its spelling (a link, a ".." component):
  // the list holds one entry per file, the newest with the folder it was used from.
  const QString canonical = QFileInfo(file).canonicalFilePath();
  // Runs from the end because removeAt shifts the later entries down; going forward, the entry
  // after a removed one would be skipped.
  for (int index = static_cast<int>(files.size()) - 1; index >= 0; index--) {
    // The plain comparison still matches a file that does not exist, whose canonical path is
    // empty. The isEmpty() guard stops such a file from matching another entry that also resolves
    // to an empty path.
    const bool same =
        files[index] == file || (!canonical.isEmpty() && QFileInfo(files[index]).canonicalFilePath() == canonical);
    if (same) {
      files.removeAt(index);
      if (index < paths.size()) {
        paths.removeAt(index);
      }
    }
  }
  files.prepend(file);
  paths.prepend(path);
  // A new file added to 64 entries makes 65, and the one at the end, the oldest, falls off; the
  // path list is trimmed the same way.
  while (files.size() > kMaxRecentFiles) {
    files.removeLast();
  }
  settings_.setValue(kRecentFiles, files);
  while (paths.size() > kMaxRecentFiles) {
    paths.removeLast();
  }
  // The cached members are not updated here; the next getter rebuilds them from what was just
  // stored.
  settings_.setValue(kRecentPaths, paths);
}

void Preferences::restore_defaults() {
  // These must be read before clear(), since the getters rebuild the lists from the store and
  // would then find nothing. What is written back is the refreshed form, without missing files and
  // duplicates.
  const QStringList files = get_recent_files();
  const QStringList paths = get_recent_paths();
  // The default of "send usage statistics" is on: restoring it would opt in a user who
  // said no, so the recorded answer (and whether it was asked) stays.
  const QVariant telemetry_enabled = settings_.value(kTelemetryEnabled);
  const QVariant telemetry_asked = settings_.value(kTelemetryAsked);
  settings_.clear();
  settings_.setValue(kRecentFiles, files);
  settings_.setValue(kRecentPaths, paths);
  // An absent key gives an invalid QVariant and is left absent, so it goes on reading as its
  // default. A stored false is valid and is written back.
  if (telemetry_enabled.isValid()) {
    settings_.setValue(kTelemetryEnabled, telemetry_enabled);
  }
  if (telemetry_asked.isValid()) {
    settings_.setValue(kTelemetryAsked, telemetry_asked);
  }
}

bool Preferences::is_project_folder_name(const QString& name) {
  // Judged from the text alone; the folder need not exist. The second test catches a name such as
  // "\out", which Qt does not count as absolute on Unix-like systems.
  if (QDir::isAbsolutePath(name) || name.startsWith('\\')) {
    return false;
  }
  // A backslash separates too where the project may be opened next.
  for (const QString& part : name.split(QRegularExpression(R"([/\\])"))) {
    // Whole components are compared, so "a..b" passes, while "sub/../x" is refused even though it
    // would lead back inside. An empty name splits into one empty part and is accepted.
    if (part == "..") {
      return false;
    }
  }
  return true;
}

std::string Preferences::output_folder_to_store(const std::string& in_project, const QString& user_template) {
  // The test is on the project's own value, not on the template: "groomed" or an empty folder
  // gives way to the template, while "../groomed" or an absolute folder is returned unchanged.
  return is_project_folder_name(QString::fromStdString(in_project)) ? user_template.toStdString() : in_project;
}

int Preferences::read_int(const char* key, int fallback, int minimum, int maximum) {
  // Separates a setting that was never stored, which is normal and silent, from a bad one, which
  // is warned about.
  if (!settings_.contains(key)) {
    return fallback;
  }
  bool ok = false;
  const int value = settings_.value(key).toInt(&ok);
  // The flag is needed besides the range: toInt() gives 0 for text such as "abc", and 0 is a legal
  // value for the colour scheme and other settings.
  if (!ok || value < minimum || value > maximum) {
    reject(key, "it is not " + range_text(minimum, maximum));
    return fallback;
  }
  return value;
}

float Preferences::read_float(const char* key, float fallback, float minimum, float maximum) {
  if (!settings_.contains(key)) {
    return fallback;
  }
  bool ok = false;
  // Compared as float on purpose of the bounds: the text "0.1" becomes the same float as
  // kMinGlyphSize and is accepted, whereas the double 0.1 is slightly below the widened 0.1f and
  // would fail.
  const float value = settings_.value(key).toFloat(&ok);
  // Written so that NaN fails too.
  if (!ok || !(value >= minimum && value <= maximum)) {
    reject(key, "it is not " + range_text(minimum, maximum));
    return fallback;
  }
  return value;
}

double Preferences::read_double(const char* key, double fallback, double minimum, double maximum) {
  if (!settings_.contains(key)) {
    return fallback;
  }
  bool ok = false;
  const double value = settings_.value(key).toDouble(&ok);
  // Negated as in read_float: NaN compares false with both bounds, and the text "nan" can convert
  // successfully, so the flag alone would let it through.
  if (!ok || !(value >= minimum && value <= maximum)) {
    reject(key, "it is not " + range_text(minimum, maximum));
    return fallback;
  }
  return value;
}

QString Preferences::read_template(const char* key, const QString& fallback) {
  if (!settings_.contains(key)) {
    return fallback;
  }
  const QString value = settings_.value(key).toString();
  // A stored empty template passes this check and is returned as it is, not replaced by the
  // fallback.
  if (!is_project_folder_name(value)) {
    reject(key, "output files must stay inside the project folder (no \"..\", not absolute)");
    return fallback;
  }
  return value;
}

void Preferences::reject(const QString& key, const QString& reason) {
  // Read before the entry is removed, or the warning would have no value to quote. Returning the
  // default is left to the caller.
  const QString stored = settings_.value(key).toString();
  // Removed, so that the warning is given once and every later read sees the default.
  settings_.remove(key);
  zorvane::Logging::Instance().log_warning(
      QString("The setting %1 = \"%2\" is ignored: %3. Its default is used instead.")
          .arg(key, stored.left(100), reason)
          .toStdString(),
      __LINE__, __FILE__);
}

// The flag starts as saved and is not kept in the store. The setting setters do not touch it, so
// it changes just when a caller uses set_saved.
bool Preferences::not_saved() { return !saved_; }

void Preferences::set_saved(bool saved) { saved_ = saved; }
