/*
 * Table-driven checks of how a folder and a name are joined as text, and of when one path counts
 * as inside another.
 */
#include <gtest/gtest.h>

#include "Durable/PathJoin.h"

TEST(PathJoin, EmptyFolderIsTheCurrentFolder) {
  // A slash is added even after a trailing one, so "out/" and "a" give "out//a".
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

TEST(PathJoin, InsideGoesByWholeComponents) {
  // "/a/bc" starts with the text "/a/b" yet is outside it; a path is inside itself.
  struct Case {
    std::string inner, outer;
    bool inside;
  } cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b/c", "/a/b", true}, {"/a/bc", "/a/b", false},
      {"/a", "/a/b", false},    {"/a", "/", true},        {"/", "/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zorvane::pathInside(c.inner, c.outer), c.inside) << c.inner << " in " << c.outer;
  }
}
