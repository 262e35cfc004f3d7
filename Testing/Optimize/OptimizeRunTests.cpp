#include <gtest/gtest.h>

#include <chrono>

#include "Optimize/Optimize.h"
#include "Optimize/Sampler.h"
#include "Support/OptimizeRuns.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using test::TempDir;

TEST(OptimizeRun, Smoke) {
  TempDir dir;
  Optimize optimize;
  test::addEllipsoidShapes(optimize, {});
  test::setQuickRun(optimize, 32, dir.path());
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(optimize.Run());
  std::cerr << std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() << " s\n";
  auto local = optimize.GetLocalPoints();
  ASSERT_EQ(local.size(), 5u);
  for (auto& l : local) EXPECT_EQ(l.size(), 32u);
  for (auto& f : test::folderEntries(dir.path())) std::cerr << f << "\n";
}

}  // namespace
}  // namespace zorvane
