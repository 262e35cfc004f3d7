/*
 * Runs the worker for each kind of task on a thread of its own and compares the signals it emits
 * and the lines it logs with a table of cases. runOnThread() does the wiring a panel would do,
 * waits for the thread to end and only then delivers the queued signals, so the returned list
 * keeps their order. Failures are injected from inside the task: through the optimizer's iteration
 * callback, or just before a domain is reconstructed. The tests change the process's current
 * directory, so they rely on guards to restore it.
 */
#include <gtest/gtest.h>

#include <itkMacro.h>

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Analyze/MeshManager.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/SurfaceReconstructor.h"
#include "Groom/Groom.h"
#include "Job/WorkerThreads.h"
#include "Job/ZorvaneWorker.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Optimize/Optimize.h"
#include "Optimize/OptimizeParameters.h"
#include "Project/Project.h"
#include "Studio/AnalysisSessions.h"
#include "Support/AnalysisProjects.h"
#include "Support/EllipsoidPopulation.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  // Compares whole lines: a logged text with an extra prefix doesn't count as a match.
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

//! Runs the worker as a panel does (own thread, listed) and returns its emitted in order.
std::vector<std::string> runOnThread(ZorvaneWorker* worker) {
  std::vector<std::string> emitted;
  // Lives on the calling thread, so signals from the worker's thread are queued for it. The list
  // is therefore filled by processEvents() below and needs no lock.
  QObject receiver;
  QObject::connect(worker, &ZorvaneWorker::result_ready, &receiver, [&] { emitted.push_back("result_ready"); });
  QObject::connect(worker, &ZorvaneWorker::failure, &receiver, [&] { emitted.push_back("failure"); });
  QObject::connect(worker, &ZorvaneWorker::finished, &receiver, [&] { emitted.push_back("finished"); });
  QObject::connect(worker, &ZorvaneWorker::finished, worker, &QObject::deleteLater);
  auto* thread = new QThread();
  // Moved before the start, so that the thread's started signal runs process() there and not on
  // the calling thread.
  worker->moveToThread(thread);
  QObject::connect(thread, &QThread::started, worker, &ZorvaneWorker::process);
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  QPointer<ZorvaneWorker> alive = worker;
  // Listed before it starts, so that wait_all() can't miss it.
  WorkerThreads::add(thread);
  thread->start();
  // No event of this thread is processed until the run has ended: its thread must end
  // on its own.
  EXPECT_TRUE(WorkerThreads::wait_all(120000));
  // This delivers the recorded signals and the thread's deleteLater call. The deletion itself
  // needs the next line, because processEvents() leaves deferred deletes for an event loop.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Holds for every outcome, including runs that emit failure without finished.
  EXPECT_TRUE(alive.isNull());
  return emitted;
}

//! An optimizer whose iteration callback does what the test asks.
class CallbackOptimize : public Optimize {
 public:
  std::function<void(Optimize&)> on_iteration;
  void IterateCallback(itk::Object* caller, const itk::EventObject& event) override {
    // Runs on the worker's thread in the middle of the optimization. What the hook throws passes
    // through the optimizer to the worker, and the base callback is then skipped.
    if (on_iteration) {
      on_iteration(*this);
    }
    Optimize::IterateCallback(caller, event);
  }
};

class ZorvaneWorkerRuns : public ::testing::Test {
 protected:
  ZorvaneWorkerRuns() { QDir::setCurrent(QString::fromStdString(dir_.path())); }

  // The order of these two members matters: the guard is created before the constructor body
  // changes the directory, and destroyed before the folder is.
  test::TempDir dir_;
  test::CurrentDirGuard guard_;
};

TEST_F(ZorvaneWorkerRuns, GroomRuns) {
  struct Case {
    std::string name;
    int subjects;
    bool abort;
    std::vector<std::string> emitted;
    std::string error;
    std::string message;
  };
  // A groom that fails or is aborted emits failure alone, while the optimizer's table below
  // expects finished after it.
  const std::vector<Case> cases = {
      {"tiny mesh project", 2, false, {"result_ready", "finished"}, "", ""},
      {"no subjects", 0, false, {"failure"}, "No subjects to groom", ""},
      {"aborted", 2, true, {"failure"}, "", "Groom Aborted!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::AnalysisStudy study;
    study.subjects = c.subjects;
    study.resolution = 8;
    study.particle_files = false;
    study.original_files = true;
    auto project = test::makeAnalysisProject(dir_.path(), study);
    project->update_subjects();
    auto groom = QSharedPointer<Groom>::create(project);
    if (c.abort) {
      // Aborted before the run starts, so the result doesn't depend on timing.
      groom->abort();
    }
    test::LogCapture log;
    const auto emitted = runOnThread(new ZorvaneWorker(ZorvaneWorker::GroomType, groom, nullptr, nullptr, nullptr));
    EXPECT_EQ(emitted, c.emitted);
    // An empty text means that nothing is checked here, not that the log must be empty.
    if (!c.error.empty()) {
      EXPECT_TRUE(contains(log.errors(), c.error));
    }
    if (!c.message.empty()) {
      EXPECT_TRUE(contains(log.messages(), c.message));
    }
  }
}

TEST_F(ZorvaneWorkerRuns, OptimizeRuns) {
  struct Case {
    std::string name;
    int subjects;
    std::function<void(Optimize&)> on_iteration;
    std::vector<std::string> emitted;
    std::string error;     // logged error; empty: none
    std::string stderr_;   // expected on the standard error stream; empty: not checked
    std::string message;   // a logged message
  };
  // What is thrown decides the logged text: a standard exception gets the prefix "Error: ", an ITK
  // one "ITK Exception: ", and a plain int, which carries no text, gives a fixed sentence. An
  // abort logs a message and no error.
  const std::vector<Case> cases = {
      {"two spheres", 2, nullptr, {"result_ready", "finished"}, "", "", "Optimizing correspondence..."},
      {"runtime error", 2, [](Optimize&) { throw std::runtime_error("bad step"); }, {"failure", "finished"},
       "Error: bad step", "Exception: bad step\n", ""},
      {"ITK exception",
       2,
       [](Optimize&) { throw itk::ExceptionObject(__FILE__, __LINE__, "broken filter", "here"); },
       {"failure", "finished"},
       "ITK Exception: broken filter",
       "",
       ""},
      {"no subjects", 0, nullptr, {"failure", "finished"}, "No subjects to optimize", "", ""},
      {"not an exception", 2, [](Optimize&) { throw 42; }, {"failure", "finished"}, "Error during optimization!", "",
       ""},
      {"aborted", 2, [](Optimize& o) { o.AbortOptimization(); }, {"failure", "finished"}, "", "",
       "Optimization Aborted!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::CurrentDirGuard back;
    // A new folder for each case, so files written by one run can't be picked up by the next.
    test::TempDir folder;
    QDir::setCurrent(QString::fromStdString(folder.path()));
    test::AnalysisStudy study;
    study.subjects = c.subjects;
    study.resolution = 12;
    study.particle_files = false;
    auto project = test::makeAnalysisProject(folder.path(), study);
    project->update_subjects();
    auto parameters = QSharedPointer<OptimizeParameters>::create(project);
    // Few particles and iterations keep the run short, yet at least one iteration has to happen
    // for the hook to be called.
    parameters->set_number_of_particles({8});
    parameters->set_iterations_per_split(5);
    parameters->set_optimization_iterations(5);
    parameters->set_verbosity(0);
    auto optimize = QSharedPointer<CallbackOptimize>::create();
    optimize->on_iteration = c.on_iteration;
    test::LogCapture log;
    testing::internal::CaptureStderr();
    const auto emitted = runOnThread(
        new ZorvaneWorker(ZorvaneWorker::OptimizeType, nullptr, optimize, parameters, nullptr));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(emitted, c.emitted);
    // Without subjects the run fails early, so the loading message isn't required.
    if (c.subjects > 0) {
      EXPECT_TRUE(contains(log.messages(), "Loading data..."));
    }
    if (c.error.empty()) {
      EXPECT_TRUE(log.errors().empty()) << log.errors().front();
    } else {
      // The list may be empty when this check fails, so front() is called only after testing for
      // that.
      EXPECT_TRUE(contains(log.errors(), c.error)) << (log.errors().empty() ? "" : log.errors().front());
    }
    if (!c.stderr_.empty()) {
      EXPECT_NE(err.find(c.stderr_), std::string::npos) << err;
    }
    if (!c.message.empty()) {
      EXPECT_TRUE(contains(log.messages(), c.message));
    }
  }
}

//! A reconstruction run that records the domains it initialises and can fail one.
class RecordingWorker : public ZorvaneWorker {
 public:
  RecordingWorker(QSharedPointer<Session> session, std::function<void(int)> before)
      : ZorvaneWorker(ZorvaneWorker::ReconstructType, nullptr, nullptr, nullptr, session, 45.0, 0.3f, 5),
        before_(std::move(before)) {}
  // Owned by the test, which must set it before the run. The worker's thread fills it and the test
  // reads it after that thread has ended, so no lock is used.
  std::vector<int>* domains = nullptr;

 protected:
  void initialize_reconstruction(int domain) override {
    // Recorded before the hook runs, so a domain that fails is listed too: the failure case
    // expects {0}, not an empty list.
    domains->push_back(domain);
    if (before_) {
      before_(domain);
    }
    ZorvaneWorker::initialize_reconstruction(domain);
  }

 private:
  std::function<void(int)> before_;
};

TEST_F(ZorvaneWorkerRuns, ReconstructionRuns) {
  Preferences prefs;
  auto session = test::ellipsoidSession(prefs, dir_.path());
  ASSERT_FALSE(session.isNull());
  auto manager = session->get_mesh_manager();
  // Without the cache, repeated requests for the same points have to reach the reconstructor.
  manager->set_cache_enabled(false);
  const auto old0 = manager->get_surface_reconstructor(0);
  const Eigen::VectorXd points = session->get_shapes()[0]->get_particles().get_local_particles(0);

  struct Case {
    std::string name;
    std::function<void(int)> before;
    std::vector<int> domains;
    std::vector<std::string> emitted;
    std::string warning;
    std::string error;
    bool installed;
  };
  const std::string warning = "Warning! ZadoVE failed, but a dense mean was computed by VTK.";
  // The exact warning text is what lets a run go on: thrown for domain 0, it still leads to domain
  // 1 and an installed result. Other exceptions end the run at domain 0 and emit only finished,
  // without failure.
  const std::vector<Case> cases = {
      {"both domains", nullptr, {0, 1}, {"result_ready", "finished"}, "", "", true},
      {"warning on domain 0",
       [&warning](int d) {
         if (d == 0) throw std::runtime_error(warning);
       },
       {0, 1}, {"result_ready", "finished"}, warning, "", true},
      {"failure",
       [](int) { throw std::runtime_error("Reconstruction failed!"); },
       {0}, {"finished"}, "", "Reconstruction failed!", false},
      {"not an exception", [](int) { throw 42; }, {0}, {"finished"}, "", "Error during reconstruction!", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    std::vector<int> domains;
    // Taken anew for each case, as an earlier case may have installed another reconstructor.
    const auto before0 = manager->get_surface_reconstructor(0);
    auto* worker = new RecordingWorker(session, c.before);
    worker->domains = &domains;
    // Meshes are requested from another thread all along: a reconstructor being set up
    // must never serve them.
    std::atomic<bool> done{false};
    std::thread requests([&] {
      while (!done) {
        for (int d = 0; d < 2; d++) {
          // The meshes are discarded; the calls are there to overlap with the setup on the
          // worker's thread.
          manager->get_mesh(points, d, true);
        }
      }
    });
    const auto emitted = runOnThread(worker);
    done = true;
    // Joined before any check. The thread uses local variables, and leaving the loop body with it
    // still joinable would end the program.
    requests.join();
    EXPECT_EQ(domains, c.domains);
    EXPECT_EQ(emitted, c.emitted);
    EXPECT_TRUE(contains(log.messages(), "Warping to mean space..."));
    if (!c.warning.empty()) {
      // Compares the full list, so a second warning would fail as well.
      EXPECT_EQ(log.warnings(), std::vector<std::string>{c.warning});
    }
    if (c.error.empty()) {
      EXPECT_TRUE(log.errors().empty()) << log.errors().front();
    } else {
      EXPECT_EQ(log.errors(), std::vector<std::string>{c.error});
    }
    // A failed run must leave the previous reconstructor in place.
    EXPECT_EQ(manager->get_surface_reconstructor(0) != before0, c.installed);
    if (c.installed) {
      // Domain 1 is the one to ask, since its setup succeeds in both installed cases, while domain
      // 0 throws in one of them.
      EXPECT_TRUE(manager->get_surface_reconstructor(1)->get_surface_reconstruction_available());
    }
  }
  EXPECT_NE(manager->get_surface_reconstructor(0), old0);
}

TEST_F(ZorvaneWorkerRuns, UnknownTypeOnlyReportsSuccess) {
  // The pointers are all null, so this also shows that an unknown type uses none of them.
  const auto emitted =
      runOnThread(new ZorvaneWorker(static_cast<ZorvaneWorker::ThreadType>(3), nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(emitted, (std::vector<std::string>{"result_ready", "finished"}));
}

}  // namespace
}  // namespace zorvane
