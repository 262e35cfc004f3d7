#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QStringList>

#include <string>

//! The desktop application's user-level settings: a thin typed layer over the user-scope
//! settings store of organisation "Vellmark", application "ZorvaneStudio". Every getter
//! reads the store with its default and every setter writes it at once, so the store
//! holds the only copy of each setting; no setter emits a signal or touches another key.
//! Besides the store the object keeps only the refreshed recent-project lists and the
//! in-memory saved flag. Used on the GUI thread only.
//!
//! The settings file is the user's to edit, so a stored number is used only when it is
//! a number inside the range the application can work with (a colour scheme that
//! exists, a glyph resolution a sphere can be built with), and an output-name template
//! only when it names a folder inside the project folder. Any other stored value is
//! removed from the store with a warning, and the setting reads its default; so is, when
//! the store is opened, an entry that the settings library could not write back.
class Preferences : public QObject {
  Q_OBJECT

 public:
  enum OrientationMarkerType { Medical = 0, Triad = 1, None = 2 };
  enum OrientationMarkerCorner { UpperRight = 0, LowerRight = 1, LowerLeft = 2, UpperLeft = 3 };

  Preferences();

  QByteArray get_window_geometry();
  void set_window_geometry(QByteArray geometry);
  QByteArray get_window_state();
  void set_window_state(QByteArray state);
  QString get_last_directory();
  void set_last_directory(QString directory);

  bool get_cache_enabled();
  void set_cache_enabled(bool enabled);
  bool get_parallel_enabled();
  void set_parallel_enabled(bool enabled);
  int get_memory_cache_percent();
  void set_memory_cache_percent(int percent);
  //! Defaults to the machine's ideal thread count at the time of the read.
  int get_num_threads();
  void set_num_threads(int num_threads);

  float get_glyph_size();
  void set_glyph_size(float size);
  float get_glyph_quality();
  void set_glyph_quality(float quality);
  bool get_glyph_auto_size();
  void set_glyph_auto_size(bool auto_size);
  bool get_glyph_scale_arrows();
  void set_glyph_scale_arrows(bool scale);

  float get_pca_range();
  void set_pca_range(float range);
  int get_pca_steps();
  void set_pca_steps(int steps);

  int get_color_scheme();
  void set_color_scheme(int scheme);
  int get_particle_colors();
  void set_particle_colors(int colors);
  int get_color_map();
  void set_color_map(int map);
  bool get_discrete_color_mode();
  void set_discrete_color_mode(bool discrete);
  bool get_reverse_color_map();
  void set_reverse_color_map(bool reverse);
  bool get_center_checked();
  void set_center_checked(bool checked);

  OrientationMarkerType get_orientation_marker_type();
  void set_orientation_marker_type(OrientationMarkerType type);
  OrientationMarkerCorner get_orientation_marker_corner();
  void set_orientation_marker_corner(OrientationMarkerCorner corner);

  QString get_groom_file_template();
  void set_groom_file_template(QString groom_file_template);
  QString get_optimize_file_template();
  void set_optimize_file_template(QString optimize_file_template);

  QSize get_export_override_size();
  void set_export_override_size(QSize size);
  bool get_export_override_size_enabled();
  void set_export_override_size_enabled(bool enabled);
  bool get_export_show_orientation_marker();
  void set_export_show_orientation_marker(bool show);
  bool get_export_show_color_scale();
  void set_export_show_color_scale(bool show);
  int get_export_num_pca_images();
  void set_export_num_pca_images(int num_images);
  double get_export_pca_range();
  void set_export_pca_range(double range);
  QString get_export_pca_modes();
  void set_export_pca_modes(QString modes);

  int get_geodesic_cache_multiplier();
  void set_geodesic_cache_multiplier(int multiplier);

  bool get_auto_update_check();
  void set_auto_update_check(bool enabled);
  QDateTime get_update_snooze_until();
  void set_update_snooze_until(QDateTime date_time);

  //! The installation's braced UUID, created and stored by the first read.
  QString get_device_id();
  bool get_telemetry_enabled();
  void set_telemetry_enabled(bool enabled);
  bool get_telemetry_asked();
  void set_telemetry_asked(bool asked);
  QStringList get_pending_telemetry_events();
  void set_pending_telemetry_events(QStringList events);

  //! The recent project files (most recent first) and the working folder recorded with
  //! each; both refreshed from the store first (missing files and duplicates dropped).
  QStringList get_recent_files();
  QStringList get_recent_paths();
  //! Rebuilds the two cached lists from the store; writes nothing.
  void update_recent_files();
  //! Puts the file with its folder at the front of both stored lists (at most 64 each).
  void add_recent_file(QString file, QString path);

  //! Clears every setting but the recent-project lists and the user's recorded answer
  //! about usage statistics: restoring defaults never opts a user in.
  void restore_defaults();

  //! Whether `name` can be an output-name template: a relative name with no ".."
  //! component, so that what it names stays inside the project folder. Empty names the
  //! project folder itself.
  static bool is_project_folder_name(const QString& name);
  //! The output folder a panel stores into a project's parameters: the user's
  //! `user_template`, unless the project names a folder outside itself (`in_project`,
  //! "../groomed"), which no template may name: that one stays, and the application's
  //! runs write there as the command line's do.
  static std::string output_folder_to_store(const std::string& in_project, const QString& user_template);

  bool not_saved();
  void set_saved(bool saved = true);

 Q_SIGNALS:
  // Declared for listeners; nothing emits them.
  void color_scheme_changed(int newIndex);
  void glyph_properties_changed();
  void threading_changed_signal();
  void sliders_changed_signal();

 private:
  //! The stored number of `key` when it converts and lies in [minimum, maximum];
  //! `fallback` when nothing is stored; otherwise the entry is dropped with a warning and
  //! `fallback` is returned.
  int read_int(const char* key, int fallback, int minimum, int maximum);
  float read_float(const char* key, float fallback, float minimum, float maximum);
  double read_double(const char* key, double fallback, double minimum, double maximum);
  //! An output-name template, checked with is_project_folder_name.
  QString read_template(const char* key, const QString& fallback);
  //! Drops the stored value of `key` and says why.
  void reject(const QString& key, const QString& reason);

  QStringList recent_files_;
  QStringList recent_paths_;
  QSettings settings_;
  bool saved_ = true;
};
