/*
 * Keeps the application's options in the user's own QSettings store, one key per value. The option
 * getters read the store at the moment of the call, and the second argument of `value` is what a
 * missing key yields, so defaults live in the getters and are not written to the store. Setters
 * pass their value on without a range check. The recent files take a longer way: two lists are
 * read, filtered and stripped of duplicates by `update_recent_files` before a getter hands them
 * out. The saved flag at the end is held in memory and does not touch the store.
 */
#include "Data/Preferences.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

namespace {
// Both recent lists are capped so that refreshing them (pairwise canonical-path
// comparison) stays cheap.
constexpr int kMaxRecentFiles = 64;
// These two keys hold parallel lists: entry i of the paths belongs to entry i of the files.
// Whatever removes, adds or moves an entry in one has to do the same in the other, or files get
// paired with foreign paths.
const char* const kRecentFiles = "Main/recentFileListNew";
const char* const kRecentPaths = "Main/recentFilePaths";
}  // namespace

Preferences::Preferences()
    : settings_(QSettings::NativeFormat, QSettings::UserScope, "Vellmark", "ZorvaneStudio") {
  // With fallbacks on, QSettings would look up a missing key in the organization-wide and
  // system-wide settings too, and a value found there would take precedence over the defaults
  // given in the getters.
  settings_.setFallbacksEnabled(false);
}

// No default is named, so a missing key gives an empty byte array; the window state and the last
// directory likewise come back empty.
QByteArray Preferences::get_window_geometry() { return settings_.value("Studio/window_geometry").toByteArray(); }
void Preferences::set_window_geometry(QByteArray geometry) { settings_.setValue("Studio/window_geometry", geometry); }
QByteArray Preferences::get_window_state() { return settings_.value("Studio/window_state").toByteArray(); }
void Preferences::set_window_state(QByteArray state) { settings_.setValue("Studio/window_state", state); }
QString Preferences::get_last_directory() { return settings_.value("Studio/last_directory").toString(); }
void Preferences::set_last_directory(QString directory) { settings_.setValue("Studio/last_directory", directory); }

bool Preferences::get_cache_enabled() { return settings_.value("Studio/cache_enabled", true).toBool(); }
void Preferences::set_cache_enabled(bool enabled) { settings_.setValue("Studio/cache_enabled", enabled); }
bool Preferences::get_parallel_enabled() { return settings_.value("Studio/parallel_enabled", true).toBool(); }
void Preferences::set_parallel_enabled(bool enabled) { settings_.setValue("Studio/parallel_enabled", enabled); }
int Preferences::get_memory_cache_percent() { return settings_.value("Studio/memory_cache_percent", 25).toInt(); }
void Preferences::set_memory_cache_percent(int percent) { settings_.setValue("Studio/memory_cache_percent", percent); }
// The default is asked from the machine at every call and is not stored. Until `set_num_threads`
// is called, the result therefore follows the hardware the program runs on.
int Preferences::get_num_threads() {
  return settings_.value("Studio/num_threads", QThread::idealThreadCount()).toInt();
}
void Preferences::set_num_threads(int num_threads) { settings_.setValue("Studio/num_threads", num_threads); }

float Preferences::get_glyph_size() { return settings_.value("Project/glyph_size", 5.0f).toFloat(); }
void Preferences::set_glyph_size(float size) { settings_.setValue("Project/glyph_size", size); }
float Preferences::get_glyph_quality() { return settings_.value("Project/glyph_quality", 10.0f).toFloat(); }
void Preferences::set_glyph_quality(float quality) { settings_.setValue("Project/glyph_quality", quality); }
bool Preferences::get_glyph_auto_size() { return settings_.value("Project/glyph_auto_size", true).toBool(); }
void Preferences::set_glyph_auto_size(bool auto_size) { settings_.setValue("Project/glyph_auto_size", auto_size); }
bool Preferences::get_glyph_scale_arrows() { return settings_.value("Project/glyph_scale_arrows", true).toBool(); }
void Preferences::set_glyph_scale_arrows(bool scale) { settings_.setValue("Project/glyph_scale_arrows", scale); }

float Preferences::get_pca_range() { return settings_.value("Analysis/pca_range", 2.0f).toFloat(); }
void Preferences::set_pca_range(float range) { settings_.setValue("Analysis/pca_range", range); }
int Preferences::get_pca_steps() { return settings_.value("Analysis/pca_steps", 20).toInt(); }
void Preferences::set_pca_steps(int steps) { settings_.setValue("Analysis/pca_steps", steps); }

int Preferences::get_color_scheme() { return settings_.value("Studio/color_scheme", 0).toInt(); }
void Preferences::set_color_scheme(int scheme) { settings_.setValue("Studio/color_scheme", scheme); }
int Preferences::get_particle_colors() { return settings_.value("Studio/particle_colors", 0).toInt(); }
void Preferences::set_particle_colors(int colors) { settings_.setValue("Studio/particle_colors", colors); }
int Preferences::get_color_map() { return settings_.value("Studio/color_map", 0).toInt(); }
void Preferences::set_color_map(int map) { settings_.setValue("Studio/color_map", map); }
bool Preferences::get_discrete_color_mode() { return settings_.value("Studio/discrete_color_mode", false).toBool(); }
void Preferences::set_discrete_color_mode(bool discrete) { settings_.setValue("Studio/discrete_color_mode", discrete); }
bool Preferences::get_reverse_color_map() { return settings_.value("Studio/reverse_color_map", false).toBool(); }
void Preferences::set_reverse_color_map(bool reverse) { settings_.setValue("Studio/reverse_color_map", reverse); }
bool Preferences::get_center_checked() { return settings_.value("Studio/center_checked", true).toBool(); }
void Preferences::set_center_checked(bool checked) { settings_.setValue("Studio/center_checked", checked); }

// The enumerator is stored as its number. Renumbering the enumerators would give a new meaning to
// values that users already have in their settings; the same holds for the marker corner.
Preferences::OrientationMarkerType Preferences::get_orientation_marker_type() {
  return static_cast<OrientationMarkerType>(settings_.value("Viewer/orientation_marker_type", Medical).toInt());
}
void Preferences::set_orientation_marker_type(OrientationMarkerType type) {
  settings_.setValue("Viewer/orientation_marker_type", static_cast<int>(type));
}
Preferences::OrientationMarkerCorner Preferences::get_orientation_marker_corner() {
  return static_cast<OrientationMarkerCorner>(
      settings_.value("Viewer/orientation_marker_corner", UpperRight).toInt());
}
void Preferences::set_orientation_marker_corner(OrientationMarkerCorner corner) {
  settings_.setValue("Viewer/orientation_marker_corner", static_cast<int>(corner));
}

QString Preferences::get_groom_file_template() {
  return settings_.value("Studio/groom_file_template", "groomed").toString();
}
void Preferences::set_groom_file_template(QString groom_file_template) {
  settings_.setValue("Studio/groom_file_template", groom_file_template);
}
// The template is returned as stored, with `<project>` still in it; nothing is replaced here.
QString Preferences::get_optimize_file_template() {
  return settings_.value("Studio/optimize_file_template", "<project>_particles").toString();
}
void Preferences::set_optimize_file_template(QString optimize_file_template) {
  settings_.setValue("Studio/optimize_file_template", optimize_file_template);
}

QSize Preferences::get_export_override_size() {
  return settings_.value("Export/override_size", QSize(1024, 1024)).toSize();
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
int Preferences::get_export_num_pca_images() { return settings_.value("Export/num_pca_images", 1).toInt(); }
void Preferences::set_export_num_pca_images(int num_images) { settings_.setValue("Export/num_pca_images", num_images); }
double Preferences::get_export_pca_range() { return settings_.value("Export/pca_range", 2.0).toDouble(); }
void Preferences::set_export_pca_range(double range) { settings_.setValue("Export/pca_range", range); }
// The modes are kept as text, unlike the number of images, so parsing is left to whoever reads
// them.
QString Preferences::get_export_pca_modes() { return settings_.value("Export/pca_modes", "1").toString(); }
void Preferences::set_export_pca_modes(QString modes) { settings_.setValue("Export/pca_modes", modes); }

int Preferences::get_geodesic_cache_multiplier() {
  return settings_.value("Mesh/geodesic_cache_multiplier", 0).toInt();
}
void Preferences::set_geodesic_cache_multiplier(int multiplier) {
  settings_.setValue("Mesh/geodesic_cache_multiplier", multiplier);
}

bool Preferences::get_auto_update_check() { return settings_.value("General/auto_update_check", true).toBool(); }
void Preferences::set_auto_update_check(bool enabled) { settings_.setValue("General/auto_update_check", enabled); }
// Without a stored time the result is an invalid QDateTime, which a caller can tell apart with
// `isValid()`.
QDateTime Preferences::get_update_snooze_until() {
  return settings_.value("General/update_snooze_until", QDateTime()).toDateTime();
}
void Preferences::set_update_snooze_until(QDateTime date_time) {
  settings_.setValue("General/update_snooze_until", date_time);
}

QString Preferences::get_device_id() {
  // Written back on every read, so the first read stores the identifier.
  const QString fresh = QUuid::createUuid().toString(QUuid::WithBraces);
  // The fresh identifier counts only when the key is missing; otherwise it is discarded and the
  // stored one is written back unchanged. `restore_defaults` clears the key as well, so the next
  // call after it yields a new identifier.
  const QString id = settings_.value("General/device_id", fresh).toString();
  settings_.setValue("General/device_id", id);
  return id;
}
bool Preferences::get_telemetry_enabled() { return settings_.value("General/telemetry_enabled", true).toBool(); }
void Preferences::set_telemetry_enabled(bool enabled) { settings_.setValue("General/telemetry_enabled", enabled); }
bool Preferences::get_telemetry_asked() { return settings_.value("General/telemetry_asked", false).toBool(); }
void Preferences::set_telemetry_asked(bool asked) { settings_.setValue("General/telemetry_asked", asked); }
QStringList Preferences::get_pending_telemetry_events() {
  return settings_.value("Telemetry/pending_events").toStringList();
}
// Replaces the whole list; to add one event, a caller has to read the list, append to it and store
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

// Rebuilds both member lists from the store and leaves the store itself as it is. An entry whose
// file is missing now is merely left out, and shows up again if the file returns before the lists
// are next written.
void Preferences::update_recent_files() {
  const QStringList files = settings_.value(kRecentFiles).toStringList();
  QStringList paths = settings_.value(kRecentPaths).toStringList();
  // Pads missing paths with empty strings so that `paths[i]` below is valid for every file: 3
  // files with 1 path get 2 empty ones. Surplus paths are never looked at.
  while (paths.size() < files.size()) {
    paths.append("");
  }

  QStringList existing_files;
  QStringList existing_paths;
  for (int i = 0; i < files.size(); i++) {
    if (QFile::exists(files[i])) {
      existing_files.append(files[i]);
      existing_paths.append(paths[i]);
    }
  }

  // Of several entries for one file (by canonical path) the one nearest the end stays.
  QStringList canonical;
  // Resolved once per file rather than once per pair. Missing files have to be gone by now: their
  // canonical path is empty, so they would all count as one file.
  for (const auto& file : existing_files) {
    canonical.append(QFileInfo(file).canonicalFilePath());
  }
  recent_files_.clear();
  recent_paths_.clear();
  for (int i = 0; i < existing_files.size(); i++) {
    bool later_duplicate = false;
    // Looks only at later entries and stops at the first match; 64 files need at most 64 * 63 / 2
    // = 2016 comparisons.
    for (int j = i + 1; j < existing_files.size() && !later_duplicate; j++) {
      later_duplicate = canonical[i] == canonical[j];
    }
    if (!later_duplicate) {
      recent_files_.append(existing_files[i]);
      recent_paths_.append(existing_paths[i]);
    }
  }
}

// Puts the file at the front with its path, replacing an entry of the same spelling. The lists
// come from the getters, so entries dropped by the refresh also disappear from the store here.
void Preferences::add_recent_file(QString file, QString path) {
  QStringList files = get_recent_files();
  QStringList paths = get_recent_paths();
  while (paths.size() < files.size()) {
    paths.append("");
  }
  int index;
  // `indexOf` compares the exact text; another spelling of the same file is not found here. The
  // path is removed at the same index to keep the pairs together.
  while ((index = files.indexOf(file)) >= 0) {
    files.removeAt(index);
    if (index < paths.size()) {
      paths.removeAt(index);
    }
  }
  files.prepend(file);
  paths.prepend(path);
  // With 64 entries already kept, the new one makes 65 and the last, the oldest by position, is
  // dropped.
  while (files.size() > kMaxRecentFiles) {
    files.removeLast();
  }
  settings_.setValue(kRecentFiles, files);
  while (paths.size() > kMaxRecentFiles) {
    paths.removeLast();
  }
  settings_.setValue(kRecentPaths, paths);
}

// The recent lists have to be fetched before `clear()`, which removes every key of the
// application, window layout and telemetry answers included. No defaults need writing, since the
// getters supply them.
void Preferences::restore_defaults() {
  const QStringList files = get_recent_files();
  const QStringList paths = get_recent_paths();
  settings_.clear();
  settings_.setValue(kRecentFiles, files);
  settings_.setValue(kRecentPaths, paths);
}

// `Session::save_project` sets this flag once the project file is written, so it speaks of the
// project, not of these settings.
bool Preferences::not_saved() { return !saved_; }

void Preferences::set_saved(bool saved) { saved_ = saved; }
