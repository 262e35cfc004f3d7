#pragma once

#include <itkSmartPointer.h>

#include <QObject>
#include <QString>

#include <mutex>
#include <vector>

#include "Optimize/Optimize.h"

namespace itk {
class Command;
}

namespace zorvane {

class Particles;

//! The optimizer run of the application: an `Optimize` that is also a `QObject`, so the
//! optimize panel can watch a run executing on a worker thread. After an iteration, at
//! most once per 100 ms (and once more at the end of the run), the run thread copies
//! every domain's local and world particle positions into a snapshot under a mutex and
//! emits `progress`; the panel then pulls the snapshot with `GetParticles` on the GUI
//! thread. The GUI thread never reads the live particle system while the run iterates.
//!
//! The object stays affine to the thread that made it (the GUI thread), so `progress`,
//! emitted on the run thread, reaches the panel queued.
class QOptimize : public QObject, public Optimize {
  Q_OBJECT

 public:
  explicit QOptimize(QObject* parent = nullptr);
  ~QOptimize() override;

  //! Copies of the snapshot, taken under the mutex (any thread).
  std::vector<PointList> GetLocalPoints() override;
  std::vector<PointList> GetGlobalPoints() override;
  //! The transforms of the live particle system, read under the mutex; called when the
  //! run has ended.
  std::vector<std::vector<std::vector<double>>> GetProcrustesTransforms() override;
  //! Refreshes the snapshot under the mutex (run thread; `Run` calls it at its end).
  void UpdateExportablePoints() override;
  //! Observes the run's optimizer with this object's `IterateCallback`, replacing the
  //! observer an earlier call installed.
  void SetIterationCallback() override;
  //! The base per-iteration work, a check for a run that went numerically wrong, and the
  //! throttled snapshot with its signal; nothing at all once the run was aborted.
  //! Throws std::runtime_error "Optimize failed! Please try changing parameters." when
  //! the first domain's transform holds NaN.
  void IterateCallback(itk::Object* caller, const itk::EventObject& event) override;

  //! The snapshot grouped per shape: one `Particles` per shape holding its domains in
  //! order (empty `Particles` before the first snapshot).
  std::vector<Particles> GetParticles();

 Q_SIGNALS:
  //! A new snapshot is ready; always carries 0 and an empty text.
  void progress(int, QString);

 private:
  //! Rebuilds both point lists from the particle system; the caller holds the mutex.
  //! The lists keep their storage from one snapshot to the next.
  void take_snapshot();

  itk::SmartPointer<itk::Command> iterate_command_;
  //! A standard mutex: its hand-over between the run's thread and the GUI thread is seen
  //! by the thread checker, which Qt's own mutex hides from it.
  std::mutex mutex_;
  //! When the last snapshot was taken (on `Optimize::now()`'s clock); touched only by
  //! the run thread.
  bool snapshot_timer_valid_ = false;
  TimePoint snapshot_time_{};
};

}  // namespace zorvane
