#pragma once

#include <QDialog>

#include <memory>

class Preferences;
class QCloseEvent;
class QLineEdit;
class QString;
class QWidget;
class Ui_PreferencesWindow;

namespace zorvane {

//! The preferences dialog: colours, orientation marker, output-name templates, mesh
//! cache and threads, the principal-mode slider, the geodesic cache, update checks and
//! usage statistics, and where the log file is. Some controls write their setting the
//! moment they change; the rest are written together by `save_to_preferences` (OK,
//! closing, or a change of one of the viewer controls). The dialog keeps no state of its
//! own: every value lives in its controls and in the settings store. GUI thread only.
class PreferencesWindow : public QDialog {
  Q_OBJECT

 public:
  //! A top-level window: `parent` is not used.
  PreferencesWindow(QWidget* parent, Preferences& prefs);
  ~PreferencesWindow() override;

  //! Loads every control from the settings; each control whose value changes reacts as
  //! if the user had changed it.
  void set_values_from_preferences();
  //! Shows the thread count, the memory percentage and the geodesic cache multiplier.
  void update_labels();

 Q_SIGNALS:
  void clear_cache();
  void update_view();
  void slider_update();

 public Q_SLOTS:
  void on_mesh_cache_enabled_stateChanged(int state);
  void on_mesh_cache_memory_valueChanged(int value);
  void on_color_scheme_currentIndexChanged(int index);
  void on_pca_range_valueChanged(double value);
  void on_pca_steps_valueChanged(int value);
  void on_parallel_enabled_toggled(bool b);
  void on_num_threads_valueChanged(int i);

  void accept() override;
  void restore_defaults();
  void save_to_preferences();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  //! Whether the template typed in `field` may be stored; a name that leaves the project
  //! folder is refused with a message and the field shows `stored` again.
  bool accept_template(QLineEdit* field, const QString& label, const QString& stored);

  Preferences& preferences_;
  std::unique_ptr<Ui_PreferencesWindow> ui_;
  //! While a load runs, saving the whole dialog waits for its end: the controls not yet
  //! reloaded still show the values of before.
  bool loading_ = false;
  bool save_held_ = false;
};

}  // namespace zorvane
