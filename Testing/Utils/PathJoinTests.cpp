/*
 * Checks that joinPath puts one slash between folder and name, none when the folder is empty, and
 * keeps slashes already there: "/" and "a" give "//a".
 */
#include <gtest/gtest.h>

#include "Utils/PathJoin.h"

TEST(PathJoin, EmptyFolderIsTheCurrentFolder) {
  struct Case {
    std::string folder, name, joined;
  } cases[] = {
      {"", "a.particles", "a.particles"},
      {"", " _sparse.particles", " _sparse.particles"},  // names are kept byte for byte
      {"out", "a.particles", "out/a.particles"},
      {"/", "a", "//a"},
      {"out/", "a", "out//a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zorvane::joinPath(c.folder, c.name), c.joined) << "'" << c.folder << "'";
  }
}
