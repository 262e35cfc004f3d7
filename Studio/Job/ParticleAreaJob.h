#pragma once

#include <Eigen/Core>
#include <vtkSmartPointer.h>

#include <QSharedPointer>

#include <memory>
#include <utility>
#include <vector>

#include "Analyze/DisplayMode.h"
#include "Analyze/MeshHandle.h"
#include "Analyze/RgbColor.h"
#include "Job/Job.h"

class vtkDataArray;
class vtkPolyData;

namespace zorvane {

class Session;
class Shape;

//! How much surface each particle stands for, over every shape and domain of a session:
//! per particle the mean and the (population) standard deviation of its area as a
//! percentage of its shape's average particle area (100: an average particle).
//!
//! Runs on a worker thread of its own. The meshes the viewers draw are not touched
//! there: the job paints copies of them (sharing the points and cells, with point
//! arrays of their own) and keeps the three new point arrays of every mesh
//! ("closest_particle", "colors", "particle_area"); `attach_arrays` puts them onto the
//! meshes on the GUI thread once the job has finished. The colours come from the
//! session's glyph colour table as it was when the job was made.
class ParticleAreaJob : public Job {
  Q_OBJECT

 public:
  explicit ParticleAreaJob(QSharedPointer<Session> session);
  ~ParticleAreaJob() override;

  void run() override;
  QString name() override;

  //! One mean area per particle; empty until a run has completed.
  Eigen::VectorXf get_mean_areas() const { return mean_areas_; }
  //! One standard deviation per particle; empty until a run has completed.
  Eigen::VectorXf get_stddev_areas() const { return stddev_areas_; }

  //! Adds the point arrays of a completed run to the meshes they were computed for (GUI
  //! thread, after `finished`); a mesh that was replaced since keeps its own arrays.
  //! Nothing for an aborted or failed run.
  void attach_arrays();

  //! Per row of `areas` (one column per shape), the mean and the population standard
  //! deviation, in single precision; empty without columns.
  static std::pair<Eigen::VectorXf, Eigen::VectorXf> summarize(const Eigen::MatrixXd& areas);

 private:
  struct MeshArrays {
    MeshHandle mesh;
    //! The poly data the arrays were computed for.
    vtkSmartPointer<vtkPolyData> poly_data;
    std::vector<vtkSmartPointer<vtkDataArray>> arrays;
  };

  QSharedPointer<Session> session_;
  Eigen::VectorXf mean_areas_;
  Eigen::VectorXf stddev_areas_;

  // Taken from the session at construction, on the GUI thread.
  std::vector<std::shared_ptr<Shape>> shapes_;
  int domains_per_shape_ = 0;
  int num_particles_ = 0;
  DisplayMode display_mode_ = DisplayMode::Groomed;
  std::vector<RgbColor> colors_;

  //! Written by `run`, read by `attach_arrays` after `finished`.
  std::vector<MeshArrays> mesh_arrays_;
  //! The run went through every shape (not aborted, no error).
  bool arrays_ready_ = false;
};

}  // namespace zorvane
