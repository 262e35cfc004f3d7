/*
 * Pins down how mesh requests are compared, queued and cached. A request names either a file or a
 * vector of particle values, and its equality and ordering decide which requests count as the same
 * one. The queue hands out the newest request first and remembers it until it is removed; the
 * cache stores finished meshes by request and evicts by estimated memory. Most cache tests use
 * requests padded to exactly 3 MiB, so that totals and evictions can be followed in whole numbers.
 */
#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <limits>

#include "Analyze/MeshCache.h"
#include "Analyze/MeshWorkQueue.h"
#include "Support/LogCapture.h"
#include "Support/ShapeMakers.h"

using namespace zorvane;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

MeshWorkItem fileItem(const std::string& name, int domain = 0) {
  MeshWorkItem item;
  item.filename = name;
  item.domain = domain;
  return item;
}

// The vector is taken by value because a non-const Eigen map needs a mutable buffer. No memory
// estimate is set on the request.
MeshWorkItem pointItem(std::vector<double> values, int domain = 0) {
  MeshWorkItem item;
  item.points = Eigen::Map<Eigen::VectorXd>(values.data(), static_cast<Eigen::Index>(values.size()));
  item.domain = domain;
  return item;
}

MeshHandle sphereMesh() {
  auto mesh = std::make_shared<StudioMesh>();
  mesh->set_poly_data(test::makeIcosphere(10.0, 2));
  return mesh;
}

constexpr uint64_t MiB = 1024 * 1024;

//! A request whose built mesh is estimated at exactly 3 MiB: the particle values make up
//! what the poly data lacks. `tag` tells requests apart.
MeshWorkItem threeMiBItem(const StudioMesh& mesh, double tag) {
  // With no particle values the estimate covers the poly data alone. Each value adds 16 bytes, so
  // the remainder divided by 16 is the number of values needed. The poly data must stay below 3
  // MiB, since the unsigned subtraction would otherwise wrap.
  const uint64_t poly_bytes = MeshCache::estimate_memory_size(mesh, Eigen::VectorXd());
  MeshWorkItem item;
  item.points = Eigen::VectorXd::Zero(static_cast<Eigen::Index>((3 * MiB - poly_bytes) / 16));
  // Requests with different tags agree in length and in all values but the last, so only a
  // comparison that reaches the end tells them apart.
  item.points[item.points.size() - 1] = tag;
  item.memory_size = MeshCache::estimate_memory_size(mesh, item.points);
  return item;
}

}  // namespace

TEST(MeshWorkItem, Order) {
  struct Case {
    const char* name;
    MeshWorkItem a, b;
    bool same;
  };
  // The domain is ignored between two file requests but counts between two particle requests.
  const std::vector<Case> cases = {
      {"same file, different domains", fileItem("a.vtk", 0), fileItem("a.vtk", 3), true},
      {"different files", fileItem("a.vtk"), fileItem("b.vtk"), false},
      {"last value differs", pointItem({1, 2, 3}), pointItem({1, 2, 4}), false},
      {"only the domain differs", pointItem({1, 2, 3}, 0), pointItem({1, 2, 3}, 1), false},
      {"different lengths", pointItem({1, 2, 3}), pointItem({1, 2, 3, 4, 5, 6}), false},
      {"NaN at the same index", pointItem({1, NaN, 3}), pointItem({1, NaN, 3}), true},
      {"NaN against a number", pointItem({1, NaN, 3}), pointItem({1, 2, 3}), false},
      {"file against particles", fileItem("a.vtk"), pointItem({1, 2, 3}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.same) << c.name;
    EXPECT_EQ(c.b == c.a, c.same) << c.name;
    // A strict weak order: at most one is before the other, exactly one when different.
    EXPECT_FALSE(c.a < c.b && c.b < c.a) << c.name;
    // Ordered containers treat two keys as one when neither is before the other, so that relation
    // has to agree with ==.
    EXPECT_EQ((c.a < c.b) || (c.b < c.a), !c.same) << c.name;
  }
  // NaN sorts after every number, so a NaN request is a usable key.
  EXPECT_TRUE(pointItem({1, 1e300, 3}) < pointItem({1, NaN, 3}));
  // The NaNs at index 1 count as equal, and the comparison goes on to the last value, 0 against 3.
  EXPECT_TRUE(pointItem({1, NaN, 0}) < pointItem({1, NaN, 3}));
}

TEST(MeshWorkQueue, LastInFirstOut) {
  MeshWorkQueue queue;
  for (const char* name : {"a", "b", "c"}) queue.push(fileItem(name));
  EXPECT_EQ(queue.size(), 3);
  for (const char* name : {"c", "b", "a"}) {
    auto item = queue.get_next_work_item();
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->filename, name);
  }
  EXPECT_FALSE(queue.get_next_work_item().has_value());
  // Emptiness concerns waiting requests only: all three have been taken, yet none has been
  // removed.
  EXPECT_TRUE(queue.is_empty());
  // Taken requests are still inside until removed.
  EXPECT_TRUE(queue.is_inside(fileItem("b", 2)));
}

TEST(MeshWorkQueue, RemoveClearsPendingAndProcessing) {
  MeshWorkQueue queue;
  queue.push(pointItem({1, 2, 3}));
  // Taking the request moves it to processing, so the next push leaves the same request both in
  // processing and waiting.
  queue.get_next_work_item();
  queue.push(pointItem({1, 2, 3}));
  queue.push(pointItem({4, 5, 6}));
  ASSERT_TRUE(queue.is_inside(pointItem({1, 2, 3})));
  queue.remove(pointItem({1, 2, 3}));
  EXPECT_FALSE(queue.is_inside(pointItem({1, 2, 3})));
  EXPECT_TRUE(queue.is_inside(pointItem({4, 5, 6})));
  EXPECT_FALSE(queue.is_inside(pointItem({4, 5, 6}, 1)));
  // Only {4, 5, 6} still waits; a copy of {1, 2, 3} left behind would make this 2.
  EXPECT_EQ(queue.size(), 1);
}

// Looking up an identical request does not find one that holds a NaN, although the size still
// counts it. The cache does find such requests, as NaNRequestsAreKeys shows.
TEST(MeshWorkQueue, ARequestWithANaNIsNeverFound) {
  MeshWorkQueue queue;
  queue.push(pointItem({1, NaN, 3}));
  EXPECT_FALSE(queue.is_inside(pointItem({1, NaN, 3})));
  EXPECT_EQ(queue.size(), 1);
}

TEST(MeshCache, EvictsTheNewestEntryFirst) {
  auto mesh = sphereMesh();
  const MeshWorkItem first = threeMiBItem(*mesh, 1), second = threeMiBItem(*mesh, 2), third = threeMiBItem(*mesh, 3);
  ASSERT_EQ(first.memory_size, 3 * MiB);

  MeshCache cache;
  cache.set_max_memory_size(10 * MiB);
  cache.set_memory_percent(100);
  test::LogCapture log;
  // The new request counts twice in the check, once in the total and once as the amount asked for:
  // 3 + 3 = 6 MiB here and 6 + 3 = 9 MiB for the second, both within 10. The shared mesh is
  // counted in full for each request.
  cache.insert_mesh(first, mesh);
  cache.insert_mesh(second, mesh);
  EXPECT_TRUE(log.messages().empty());
  // 9 MiB counted plus 3 MiB asked for exceed 10 MiB: the newest entry before it goes.
  cache.insert_mesh(third, mesh);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"erasing item for 3072kb savings"});
  EXPECT_NE(cache.get_mesh(first), nullptr);
  EXPECT_EQ(cache.get_mesh(second), nullptr);
  EXPECT_NE(cache.get_mesh(third), nullptr);
  EXPECT_EQ(cache.get_current_memory_size(), 6 * MiB);
}

TEST(MeshCache, ReinsertingReplacesTheMeshAndListsItTwice) {
  auto one = sphereMesh(), two = sphereMesh();
  const MeshWorkItem item = threeMiBItem(*one, 1);
  MeshCache cache;
  cache.set_max_memory_size(100 * MiB);
  cache.set_memory_percent(100);
  cache.insert_mesh(item, one);
  cache.insert_mesh(item, two);
  EXPECT_EQ(cache.get_mesh(item), two);
  // The total counts both insertions, 3 + 3 MiB, though only the second mesh can be fetched.
  EXPECT_EQ(cache.get_current_memory_size(), 6 * MiB);
  // Evicting the newer list entry removes the one stored mesh.
  cache.set_memory_percent(0);
  cache.insert_mesh(threeMiBItem(*one, 2), one);
  EXPECT_EQ(cache.get_mesh(item), nullptr);
}

// Even a limit of zero does not evict the mesh being inserted, so each insertion removes just the
// one before it.
TEST(MeshCache, ZeroPercentKeepsOnlyTheLatestMesh) {
  MeshCache cache;
  auto mesh = sphereMesh();
  std::vector<MeshWorkItem> items;
  for (double tag : {1.0, 2.0, 3.0}) {
    items.push_back(threeMiBItem(*mesh, tag));
    cache.insert_mesh(items.back(), mesh);
  }
  EXPECT_EQ(cache.get_mesh(items[0]), nullptr);
  EXPECT_EQ(cache.get_mesh(items[1]), nullptr);
  EXPECT_EQ(cache.get_mesh(items[2]), mesh);
}

TEST(MeshCache, NaNRequestsAreKeys) {
  MeshCache cache;
  cache.set_memory_percent(100);
  auto a = sphereMesh(), b = sphereMesh();
  cache.insert_mesh(pointItem({1, NaN, 3}), a);
  EXPECT_EQ(cache.get_mesh(pointItem({1, NaN, 3})), a);
  // With plain < on doubles a NaN is neither before nor after 2, and this request would be taken
  // for the stored one.
  EXPECT_EQ(cache.get_mesh(pointItem({1, 2, 3})), nullptr);
  cache.insert_mesh(pointItem({1, 2, 3}), b);
  EXPECT_EQ(cache.get_mesh(pointItem({1, NaN, 3})), a);
  EXPECT_EQ(cache.get_mesh(pointItem({1, 2, 3})), b);
}

TEST(MeshCache, ClearAndSwitch) {
  MeshCache cache;
  auto mesh = sphereMesh();
  const MeshWorkItem item = threeMiBItem(*mesh, 1);
  cache.insert_mesh(item, mesh);
  cache.clear();
  EXPECT_EQ(cache.get_mesh(item), nullptr);
  EXPECT_EQ(cache.get_current_memory_size(), 0u);
  test::LogCapture log;
  // Inserting the same request again without an eviction message shows that clearing left no old
  // entry or size behind.
  cache.insert_mesh(item, mesh);
  EXPECT_TRUE(log.messages().empty());
  EXPECT_EQ(cache.get_mesh(item), mesh);

  cache.set_cache_enabled(false);
  EXPECT_EQ(cache.get_mesh(item), nullptr);
  cache.insert_mesh(threeMiBItem(*mesh, 2), mesh);
  // The cache is switched on again before the lookup, because a disabled cache returns null for
  // any request and would hide a stored mesh.
  cache.set_cache_enabled(true);
  EXPECT_EQ(cache.get_mesh(threeMiBItem(*mesh, 2)), nullptr);

  // A failed mesh (no poly data) is cached with the estimate its request carried.
  auto failed = std::make_shared<StudioMesh>();
  failed->set_error_message("File does not exist: x.vtk");
  cache.insert_mesh(fileItem("x.vtk"), failed);
  EXPECT_EQ(cache.get_mesh(fileItem("x.vtk")), failed);
}

TEST(MeshCache, MemoryBase) {
  // This is 2^62 bytes, far above the memory of ordinary machines, so the smaller of the two
  // sizes, which is also the default cache limit, is normally the physical memory.
  EXPECT_EQ(MeshCache::get_total_addressable_memory(), 4611686018427387904ull);
  EXPECT_GT(MeshCache::get_total_physical_memory(), 0u);
  EXPECT_EQ(MeshCache::get_total_addressable_physical_memory(),
            std::min(MeshCache::get_total_physical_memory(), MeshCache::get_total_addressable_memory()));
  EXPECT_EQ(MeshCache().get_max_memory_size(), MeshCache::get_total_addressable_physical_memory());
}
