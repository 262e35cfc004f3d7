#pragma once

#include <Eigen/Core>

#include <QSharedPointer>
#include <QWidget>

#include <memory>
#include <string>

class Ui_ParticleAreaPanel;

namespace zorvane {

class ParticleAreaJob;
class Session;

//! The collapsible "Particle Area Analysis" section at the bottom of the analysis panel:
//! runs the particle area job on a worker thread, shows the per-particle mean or
//! standard deviation of the areas as a box plot, and tells the analysis panel whether
//! to colour the shapes by particle area and with which values. GUI thread only.
class ParticleAreaPanel : public QWidget {
  Q_OBJECT

 public:
  explicit ParticleAreaPanel(QWidget* parent = nullptr);
  ~ParticleAreaPanel() override;

  //! Keeps the session, drops the job and disables "Show Particle Area".
  void set_session(QSharedPointer<Session> session);
  //! Drops the job and disables "Show Particle Area".
  void reset();

  //! "Show Particle Area" is checked and enabled.
  bool get_display_particle_area() const;
  //! The job's mean areas ("Mean") or standard deviations; empty without a job.
  Eigen::VectorXf get_computed_values() const;
  //! "Mean area" or "Stddev of area".
  std::string get_computed_value_name() const;

 public Q_SLOTS:
  void run_clicked();
  void show_particle_area_clicked();
  void display_option_changed();
  void handle_job_progress(double progress);
  void handle_job_complete();

 private:
  void update_run_button();
  void update_graphs();
  //! Started and not yet finished.
  bool job_running() const;
  //! The signal being handled comes from a job this panel no longer holds.
  bool from_earlier_job() const;

  QSharedPointer<Session> session_;
  QSharedPointer<ParticleAreaJob> job_;
  std::unique_ptr<Ui_ParticleAreaPanel> ui_;
  //! The held job has delivered `finished`.
  bool job_finished_ = false;
};

}  // namespace zorvane
