#include <gtest/gtest.h>
#include <itkImageFileWriter.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <thread>

#include "Analyze/MeshCache.h"
#include "Analyze/MeshGenerator.h"
#include "Analyze/MeshManager.h"
#include "Analyze/MeshWarperReference.h"
#include "Analyze/MeshWorkItem.h"
#include "Analyze/Particles.h"
#include "Analyze/QMeshWarper.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "AnalyzeTestFiles.h"
#include "CoreApplication.h"
#include "Mesh/MeshWarper.h"
#include "Support/ImageMakers.h"
#include "Support/LogCapture.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;

namespace {

MeshWorkItem fileItem(const std::string& name, int domain = 0) {
  MeshWorkItem item;
  item.filename = name;
  item.domain = domain;
  return item;
}

std::string writeSphere(const test::TempDir& dir, const std::string& name) {
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  writer->SetInputData(test::makeIcosphere(10.0, 2));
  writer->SetFileName(dir.file(name).c_str());
  writer->Write();
  return dir.file(name);
}

int countOf(const std::vector<std::string>& messages, const std::string& text) {
  return static_cast<int>(std::count(messages.begin(), messages.end(), text));
}

int countContaining(const std::vector<std::string>& messages, const std::string& text) {
  return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                        [&](const std::string& m) { return m.find(text) != std::string::npos; }));
}

//! A warper whose preparation stops at its first progress report until it is let go.
class HeldWarper : public QMeshWarper {
 public:
  void update_progress(float progress) override {
    QMeshWarper::update_progress(progress);
    reports++;
    if (!preparing.exchange(true)) {
      while (!let_go) std::this_thread::yield();
    }
  }
  std::atomic<bool> preparing{false};
  std::atomic<bool> let_go{false};
  //! Progress reports: none when the warp was never prepared.
  std::atomic<int> reports{0};
};

//! 64 particles on a sphere of radius 10, flat (x, y, z per particle) and as rows.
struct SphereParticles {
  SphereParticles() : flat(test::flatten(test::fibonacciSpherePoints(64, 10.0))), rows(64, 3) {
    for (Eigen::Index i = 0; i < 64; i++) rows.row(i) = flat.segment<3>(3 * i).transpose();
  }
  Eigen::VectorXd flat;
  Eigen::MatrixXd rows;
};

std::shared_ptr<HeldWarper> heldWarper(const vtkSmartPointer<vtkPolyData>& reference, const Eigen::MatrixXd& rows,
                                       bool held = true) {
  auto warper = std::make_shared<HeldWarper>();
  warper->set_reference_mesh(reference, rows, Eigen::MatrixXd());
  warper->let_go = !held;
  return warper;
}

}  // namespace

// The command-line program's way: no Qt application, no event loop.
TEST(MeshManagerWithoutCache, BuildsAtOnceOnTheCallersThread) {
  test::TempDir dir;
  const std::string file = writeSphere(dir, "sphere.vtk");
  MeshManager manager;
  manager.set_cache_enabled(false);
  int signals_seen = 0;
  QObject::connect(&manager, &MeshManager::new_mesh, [&] { signals_seen++; });
  auto first = manager.get_mesh(fileItem(file), false);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->get_poly_data(), nullptr);
  EXPECT_EQ(first->get_poly_data()->GetNumberOfPoints(), 162);
  // Nothing is cached: a second request builds again.
  auto second = manager.get_mesh(fileItem(file), false);
  EXPECT_NE(second, first);
  EXPECT_EQ(signals_seen, 0);
}

class MeshManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    test::coreApplication();
    sphere_ = writeSphere(dir_, "sphere.vtk");
  }

  test::TempDir dir_;
  std::string sphere_;
};

TEST_F(MeshManagerTest, BuildsOnTheCallersThreadWhenBackgroundBuildsAreOff) {
  for (bool parallel_off : {true, false}) {
    MeshManager manager;
    QSignalSpy spy(&manager, &MeshManager::new_mesh);
    if (parallel_off) {
      manager.set_parallel_enabled(false);
    } else {
      manager.set_num_threads(0);
    }
    auto mesh = manager.get_mesh(fileItem(sphere_), false);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(manager.get_mesh(fileItem(sphere_), false), mesh);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
  }
}

TEST_F(MeshManagerTest, BackgroundBuildIsAnnouncedAndThenServedFromTheCache) {
  MeshManager manager;
  manager.set_cache_memory_percent(10);
  QSignalSpy spy(&manager, &MeshManager::new_mesh);
  EXPECT_EQ(manager.get_mesh(fileItem(sphere_), false), nullptr);
  // Asked again before the first build is delivered (same file, other domain): no second build.
  EXPECT_EQ(manager.get_mesh(fileItem(sphere_, 1), false), nullptr);
  ASSERT_TRUE(spy.wait(20000));
  QTest::qWait(100);
  EXPECT_EQ(spy.count(), 1);

  auto mesh = manager.get_mesh(fileItem(sphere_), false);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->get_poly_data()->GetNumberOfPoints(), 162);
  EXPECT_EQ(manager.get_mesh(fileItem(sphere_), true), mesh);
  QCoreApplication::processEvents();
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(MeshManagerTest, OnlyTheFirstFailureIsReported) {
  MeshManager manager;
  manager.set_cache_memory_percent(10);
  test::LogCapture log;
  // Braces in a file name are text, not a pattern.
  auto failed = manager.get_mesh(fileItem("missing{}.vtk"), true);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->get_poly_data(), nullptr);
  EXPECT_EQ(countOf(log.errors(),
                    "Mesh construction failed:\n\nFile does not exist: missing{}.vtk.\n\nFurther messages will be "
                    "suppressed\n"),
            1);
  // A failed mesh is cached like any other.
  EXPECT_EQ(manager.get_mesh(fileItem("missing{}.vtk"), true), failed);

  QSignalSpy spy(&manager, &MeshManager::new_mesh);
  EXPECT_EQ(manager.get_mesh(fileItem("other.vtk"), false), nullptr);
  ASSERT_TRUE(spy.wait(20000));
  manager.get_mesh(fileItem("third.vtk"), true);
  EXPECT_EQ(countContaining(log.errors(), "Mesh construction failed"), 1);
  // The generator still logs each failure itself.
  EXPECT_EQ(countOf(log.errors(), "File does not exist: other.vtk"), 1);
  EXPECT_EQ(countOf(log.errors(), "File does not exist: third.vtk"), 1);
}

TEST_F(MeshManagerTest, WarperProgressBecomesStatusAndProgress) {
  MeshManager manager;
  std::vector<std::string> statuses;
  std::vector<int> percents;
  QObject::connect(&manager, &MeshManager::status, [&](std::string s) { statuses.push_back(s); });
  QObject::connect(&manager, &MeshManager::progress, [&](int p) { percents.push_back(p); });

  auto third = std::dynamic_pointer_cast<QMeshWarper>(manager.get_mesh_warper(2));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(manager.get_mesh_warper(2), manager.get_mesh_warper(2));
  EXPECT_NE(manager.get_mesh_warper(0), manager.get_mesh_warper(1));
  EXPECT_NE(manager.get_mesh_warper(1), manager.get_mesh_warper(2));
  // Three warpers exist: one finished of three is a third.
  third->update_progress(1.0f);
  EXPECT_EQ(percents.back(), 33);
  EXPECT_EQ(statuses.back(), "Generating Mesh Warp");

  MeshManager two;
  QObject::connect(&two, &MeshManager::status, [&](std::string s) { statuses.push_back(s); });
  QObject::connect(&two, &MeshManager::progress, [&](int p) { percents.push_back(p); });
  auto a = std::dynamic_pointer_cast<QMeshWarper>(two.get_mesh_warper(0));
  auto b = std::dynamic_pointer_cast<QMeshWarper>(two.get_mesh_warper(1));
  a->update_progress(0.5f);
  b->update_progress(1.0f);
  EXPECT_EQ(statuses.back(), "Generating Mesh Warp");
  EXPECT_EQ(percents.back(), 75);
  a->update_progress(1.0f);
  EXPECT_EQ(statuses.back(), "");
  EXPECT_EQ(percents.back(), 100);
}

TEST_F(MeshManagerTest, ANewWarperReplacesTheDomainsAndOnlyTheCurrentWarpersReportProgress) {
  MeshManager manager;
  std::vector<std::string> statuses;
  std::vector<int> percents;
  QObject::connect(&manager, &MeshManager::status, [&](std::string s) { statuses.push_back(s); });
  QObject::connect(&manager, &MeshManager::progress, [&](int p) { percents.push_back(p); });
  const auto first = std::dynamic_pointer_cast<QMeshWarper>(manager.get_mesh_warper(0));
  auto replaced = std::dynamic_pointer_cast<QMeshWarper>(manager.get_mesh_warper(1));
  replaced->update_progress(0.4f);
  EXPECT_EQ(statuses.back(), "Generating Mesh Warp");
  EXPECT_EQ(percents.back(), 20);
  // Set up before it is a domain's: its report is not the domains' progress.
  const auto fresh = manager.new_mesh_warper();
  fresh->update_progress(1.0f);
  EXPECT_EQ(percents.size(), 1u);
  EXPECT_EQ(manager.get_mesh_warper(1), replaced);
  // Replacing a warper in the middle of its preparation ends the status it showed.
  manager.set_mesh_warper(1, fresh);
  EXPECT_EQ(manager.get_mesh_warper(1), fresh);
  EXPECT_EQ(manager.get_mesh_warper(0), first);
  EXPECT_EQ(statuses.back(), "");
  EXPECT_EQ(percents.back(), 100);
  // The replaced warper's preparation may still report, from a worker, and be gone when
  // the report arrives: it no longer counts.
  replaced->update_progress(0.7f);
  std::thread([&] { replaced->update_progress(0.9f); }).join();
  const std::weak_ptr<QMeshWarper> gone = replaced;
  EXPECT_TRUE(replaced.unique());
  replaced.reset();
  ASSERT_TRUE(gone.expired());
  QCoreApplication::processEvents();
  EXPECT_EQ(percents.size(), 2u);
  first->update_progress(0.5f);
  EXPECT_EQ(statuses.back(), "Generating Mesh Warp");
  EXPECT_EQ(percents.back(), 75);
  // A domain past the end gets the warpers below it, as get_mesh_warper gives them.
  const auto third = manager.new_mesh_warper();
  manager.set_mesh_warper(3, third);
  EXPECT_EQ(manager.get_mesh_warper(3), third);
  EXPECT_NE(manager.get_mesh_warper(2), nullptr);
  third->update_progress(1.0f);
  EXPECT_EQ(percents.back(), 62);
}

// A build that began with the domain's warper goes on with it when a new warper replaces
// it: its surface is the old reference's, and the request is built again with the new one,
// on a worker (announced by new_mesh) and for a caller waiting on another thread.
TEST_F(MeshManagerTest, ASurfaceBegunWithAReplacedWarperIsBuiltAgainWithTheCurrentOne) {
  const Eigen::VectorXd particles = test::flatten(test::fibonacciSpherePoints(64, 10.0));
  Eigen::MatrixXd rows(64, 3);
  for (Eigen::Index i = 0; i < 64; i++) rows.row(i) = particles.segment<3>(3 * i).transpose();
  const auto fine = test::makeIcosphere(10.0, 3);
  const auto coarse = test::makeIcosphere(10.0, 2);
  // The number of points of the coarse reference's warp.
  MeshWarper alone;
  alone.set_reference_mesh(coarse, rows, Eigen::MatrixXd());
  const vtkIdType coarse_points = alone.build_mesh(rows)->GetNumberOfPoints();

  for (bool waiting_caller : {false, true}) {
    SCOPED_TRACE(waiting_caller ? "a caller waiting on another thread" : "a mesh worker");
    MeshManager manager;
    manager.set_cache_memory_percent(10);
    QSignalSpy spy(&manager, &MeshManager::new_mesh);
    auto held = std::make_shared<HeldWarper>();
    held->set_reference_mesh(fine, rows, Eigen::MatrixXd());
    manager.set_mesh_warper(0, held);

    MeshHandle waited;
    std::thread caller;
    if (waiting_caller) {
      caller = std::thread([&] { waited = manager.get_mesh(particles, 0, true); });
    } else {
      EXPECT_EQ(manager.get_mesh(particles, 0, false), nullptr);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return held->preparing.load(); }, 20000));
    const auto next = manager.new_mesh_warper();
    next->set_reference_mesh(coarse, rows, Eigen::MatrixXd());
    manager.set_mesh_warper(0, next);
    held->let_go = true;

    if (waiting_caller) {
      caller.join();
      ASSERT_NE(waited, nullptr);
      ASSERT_NE(waited->get_poly_data(), nullptr);
      EXPECT_EQ(waited->get_poly_data()->GetNumberOfPoints(), coarse_points);
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return manager.get_mesh(particles, 0, false) != nullptr; }, 20000));
      // Announced once, for the surface of the current warper.
      EXPECT_EQ(spy.count(), 1);
    }
    const MeshHandle cached = manager.get_mesh(particles, 0, false);
    ASSERT_NE(cached, nullptr);
    ASSERT_NE(cached->get_poly_data(), nullptr);
    EXPECT_EQ(cached->get_poly_data()->GetNumberOfPoints(), coarse_points);
    EXPECT_NE(coarse_points, held->get_reference_mesh()->GetNumberOfPoints());
  }
}

// A queued surface whose warper a new reference replaced while the surface's worker waited for
// another warper's preparation: the worker prepared the replaced warper (seconds, under the lock
// every warper of the process shares) before the request was built again with the current one.
// It prepares nothing now, and every surface comes from the current warper, marked with it by the
// build that used it.
TEST_F(MeshManagerTest, AQueuedSurfaceWhoseWarperWasReplacedPreparesNothing) {
  const SphereParticles sphere;
  const auto reference = test::makeIcosphere(10.0, 3);
  MeshManager manager;
  manager.set_cache_memory_percent(10);
  const auto first = heldWarper(reference, sphere.rows);
  manager.set_mesh_warper(0, first);
  EXPECT_EQ(manager.get_mesh(sphere.flat, 0, false), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->preparing.load(); }, 20000));

  // A second request, queued with the next warper: its worker waits for the first preparation.
  const auto replaced = heldWarper(reference, sphere.rows, false);
  manager.set_mesh_warper(0, replaced);
  const Eigen::VectorXd other = sphere.flat * 1.01;
  EXPECT_EQ(manager.get_mesh(other, 0, false), nullptr);
  QTest::qWait(200);
  const auto last = manager.new_mesh_warper();
  last->set_reference_mesh(reference, sphere.rows, Eigen::MatrixXd());
  manager.set_mesh_warper(0, last);
  first->let_go = true;

  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return manager.get_mesh(sphere.flat, 0, false) && manager.get_mesh(other, 0, false); }, 30000));
  EXPECT_EQ(replaced->reports.load(), 0);
  for (const Eigen::VectorXd& points : {sphere.flat, other}) {
    const MeshHandle cached = manager.get_mesh(points, 0, false);
    ASSERT_NE(cached->get_poly_data(), nullptr);
    EXPECT_TRUE(cached->has_mesh_warper(last));
  }
  // The generator marks a surface with the warper it read for the build.
  EXPECT_TRUE(manager.get_mesh_generator()->build_mesh_from_points(other, 0)->has_mesh_warper(last));
}

// A caller that waits (on another thread) while new references keep replacing the domain's
// warper during its builds: it built again after every replacement, for as long as they came.
// It gets a surface after at most kWaitingBuilds builds; a surface whose warper is no longer the
// domain's is not cached.
TEST_F(MeshManagerTest, ACallerThatWaitsWhileWarpersAreReplacedGetsItsSurfaceAfterBoundedBuilds) {
  const SphereParticles sphere;
  const auto reference = test::makeIcosphere(10.0, 3);
  MeshManager manager;
  manager.set_cache_memory_percent(10);
  auto current = heldWarper(reference, sphere.rows);
  manager.set_mesh_warper(0, current);
  std::atomic<bool> returned{false};
  MeshHandle waited;
  std::thread caller([&] {
    waited = manager.get_mesh(sphere.flat, 0, true);
    returned = true;
  });
  // Each preparation that begins gets a new warper in its place, up to ten times.
  int replacements = 0;
  while (replacements < 10) {
    if (!QTest::qWaitFor([&] { return returned || current->preparing; }, 20000) || returned) break;
    auto next = heldWarper(reference, sphere.rows);
    manager.set_mesh_warper(0, next);
    current->let_go = true;
    current = next;
    replacements++;
  }
  current->let_go = true;
  caller.join();
  EXPECT_EQ(replacements, MeshManager::kWaitingBuilds);
  ASSERT_NE(waited, nullptr);
  ASSERT_NE(waited->get_poly_data(), nullptr);
  EXPECT_GT(waited->get_poly_data()->GetNumberOfPoints(), 0);
  MeshWorkItem item;
  item.points = sphere.flat;
  EXPECT_EQ(manager.get_cache().get_mesh(item), nullptr);
}

TEST_F(MeshManagerTest, DestructionWaitsForRunningWorkers) {
  const std::string blank = dir_.file("blank.nrrd");
  auto writer = itk::ImageFileWriter<test::FloatImage>::New();
  writer->SetInput(test::makeConstantImage({40, 40, 40}, 0.0f));
  writer->SetFileName(blank);
  writer->Update();

  test::LogCapture log;
  auto manager = std::make_unique<MeshManager>();
  EXPECT_EQ(manager->get_mesh(fileItem(blank), false), nullptr);
  manager.reset();
  // The worker's build logs its last message before the manager is gone.
  EXPECT_EQ(countOf(log.errors(), "Mesh generated for " + blank + " with iso-level 0.0001 is empty"), 1);
}

TEST_F(MeshManagerTest, AWarpThatThrowsOnAWorkerBecomesAFailedMesh) {
  // A reference of bare vertices survives the warper's triangulation as vertex cells, and
  // preparing the warp throws on the pool thread.
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto vertices = vtkSmartPointer<vtkCellArray>::New();
  Eigen::MatrixXd particles(4, 3);
  particles << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1;
  for (Eigen::Index i = 0; i < particles.rows(); i++) {
    const vtkIdType id = points->InsertNextPoint(particles(i, 0), particles(i, 1), particles(i, 2));
    vertices->InsertNextCell(1, &id);
  }
  auto reference = vtkSmartPointer<vtkPolyData>::New();
  reference->SetPoints(points);
  reference->SetVerts(vertices);

  MeshManager manager;
  manager.set_cache_memory_percent(10);
  manager.get_mesh_warper(0)->set_reference_mesh(reference, particles, Eigen::MatrixXd());
  const Eigen::VectorXd values = Eigen::Map<const Eigen::VectorXd>(Eigen::MatrixXd(particles.transpose()).data(), 12);

  test::LogCapture log;
  QSignalSpy spy(&manager, &MeshManager::new_mesh);
  EXPECT_EQ(manager.get_mesh(values, 0, false), nullptr);
  ASSERT_TRUE(spy.wait(20000));
  auto failed = manager.get_mesh(values, 0, false);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->get_poly_data(), nullptr);
  EXPECT_EQ(failed->get_error_message(), "Exception: Mesh is not fully triangular");
  EXPECT_EQ(countOf(log.errors(), "Exception: Mesh is not fully triangular"), 1);
  EXPECT_EQ(countContaining(log.errors(), "Mesh construction failed"), 1);
}

// The window's road to a new warp: the cache is cleared and the median shape's groomed
// surface, its particles and the population's become the warpers' reference while the
// mesh workers still warp with what the last reference made. Nothing may crash, every
// request of the last round reaches the cache, and every mesh the cache holds at the end
// is the warp of the last reference and population.
TEST_F(MeshManagerTest, ReferencesAndPopulationsChangedWhileWorkersWarpLeaveOnlyMeshesOfTheLast) {
  constexpr int kParticles = 128;
  constexpr int kRounds = 12;
  constexpr int kRequests = 24;
  // Two references of different resolution: a warp's points tell which one it came from.
  const std::string files[2] = {test::writeMeshFile(test::makeIcosphere(10.0, 4), dir_.file("fine.vtk")),
                                test::writeMeshFile(test::makeIcosphere(10.0, 3), dir_.file("coarse.vtk"))};
  const Eigen::VectorXd sphere = test::flatten(test::fibonacciSpherePoints(kParticles, 10.0));
  const auto make_shape = [&](const std::shared_ptr<MeshManager>& manager, int file, double bump) {
    auto shape = std::make_shared<Shape>();
    shape->set_mesh_manager(manager);
    shape->set_subject(test::makeSubject(1, {}, {files[file]}));
    Eigen::VectorXd points = sphere;
    for (int i = 0; i < kParticles; i++) {
      points.segment<3>(3 * i) *= 1.0 + bump * std::sin(1.7 * i);
    }
    Particles particles;
    particles.set_local_particles(0, points);
    particles.set_world_particles(0, points);
    shape->set_particles(particles);
    return shape;
  };
  // Round r: the reference alternates between the two surfaces, and the population (the
  // reference and three others) has bumps of its own in each round.
  const auto round_shapes = [&](const std::shared_ptr<MeshManager>& manager, int round) {
    std::vector<std::shared_ptr<Shape>> shapes;
    for (int s = 0; s < 4; s++) {
      shapes.push_back(make_shape(manager, round % 2, 0.01 * s * (1 + round % 5)));
    }
    return shapes;
  };
  const auto request = [&](int round, int k) {
    MeshWorkItem item;
    item.points = sphere * (1.0 + 0.001 * (round * kRequests + k));
    item.domain = 0;
    return item;
  };

  auto manager = std::make_shared<MeshManager>();
  manager->set_cache_memory_percent(10);
  std::vector<int> percents;
  QObject::connect(manager.get(), &MeshManager::progress, [&](int p) { percents.push_back(p); });
  std::vector<MeshWorkItem> asked;
  std::vector<std::shared_ptr<Shape>> last;
  for (int round = 0; round < kRounds; round++) {
    manager->clear_cache();
    last = round_shapes(manager, round);
    ASSERT_TRUE(set_mesh_warper_reference(*last[0], last, *manager));
    for (int k = 0; k < kRequests; k++) {
      asked.push_back(request(round, k));
      manager->get_mesh(asked.back(), false);
    }
    // The next change falls on another stage of the work: preparation, warps, deliveries.
    QTest::qWait(10 * (round % 4));
  }
  const auto last_round_cached = [&] {
    for (int k = 0; k < kRequests; k++) {
      if (!manager->get_mesh(request(kRounds - 1, k), false)) return false;
    }
    return true;
  };
  ASSERT_TRUE(QTest::qWaitFor(last_round_cached, 120000));
  // What a late delivery of a dropped build would bring in.
  QTest::qWait(200);

  // The same warp built alone, on the caller's thread.
  auto alone = std::make_shared<MeshManager>();
  alone->set_cache_enabled(false);
  const auto alone_shapes = round_shapes(alone, kRounds - 1);
  ASSERT_TRUE(set_mesh_warper_reference(*alone_shapes[0], alone_shapes, *alone));
  int compared = 0;
  for (const auto& item : asked) {
    const MeshHandle cached = manager->get_cache().get_mesh(item);
    if (!cached) continue;
    compared++;
    const MeshHandle expected = alone->get_mesh(item, true);
    ASSERT_NE(cached->get_poly_data(), nullptr) << cached->get_error_message();
    ASSERT_NE(expected->get_poly_data(), nullptr);
    const vtkIdType points = expected->get_poly_data()->GetNumberOfPoints();
    ASSERT_EQ(cached->get_poly_data()->GetNumberOfPoints(), points);
    for (vtkIdType p = 0; p < points; p++) {
      double a[3], b[3];
      cached->get_poly_data()->GetPoint(p, a);
      expected->get_poly_data()->GetPoint(p, b);
      ASSERT_EQ(a[0], b[0]);
      ASSERT_EQ(a[1], b[1]);
      ASSERT_EQ(a[2], b[2]);
    }
  }
  EXPECT_GE(compared, kRequests);
  // The preparation of the last warp reached the manager.
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
}
