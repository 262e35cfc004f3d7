/*
 * Checks that indexing a GenericContainer past its end enlarges it and that the new entries,
 * numbers and points alike, start at zero.
 */
#include <gtest/gtest.h>

#include "Optimize/GenericContainer.h"
#include "Optimize/GenericContainerArray.h"
#include "Support/ItkPoints.h"

namespace zorvane {
namespace {

TEST(GenericContainer, GrowsOnAccessWithZeroEntries) {
  auto numbers = GenericContainer<double>::New();
  EXPECT_EQ(numbers->GetSize(), 0u);
  // Reading index 5 of an empty container creates entries 0 to 5; later access within them leaves
  // the size alone.
  EXPECT_EQ((*numbers)[5], 0.0);
  EXPECT_EQ(numbers->GetSize(), 6u);
  (*numbers)[2] = 4.5;
  EXPECT_EQ((*numbers)[2], 4.5);
  EXPECT_EQ(numbers->GetSize(), 6u);

  auto points = GenericContainer<itk::Point<double, 3>>::New();
  (*points)[3] = test::pt(1, 2, 3);
  for (unsigned int k = 0; k < 3; ++k) {
    EXPECT_EQ((*points)[k], test::pt(0, 0, 0));
  }
  EXPECT_STREQ(points->GetNameOfClass(), "ParticleContainer");
  EXPECT_STREQ(points->CreateAnother()->GetNameOfClass(), "ParticleContainer");
}

}  // namespace
}  // namespace zorvane
