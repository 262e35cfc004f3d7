#include <gtest/gtest.h>
#include <itkImageFileWriter.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "Analyze/MeshCache.h"
#include "Analyze/MeshManager.h"
#include "Analyze/MeshWorkItem.h"
#include "Analyze/QMeshWarper.h"
#include "Analyze/StudioMesh.h"
#include "CoreApplication.h"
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
