/*
 * Checks the string helpers on paths, letter case, replacement and file name parts. The expected
 * values pin down the edge cases: names without a dot or slash, empty input, and bytes outside
 * ASCII.
 */
#include <gtest/gtest.h>

#include "Utils/StringUtils.h"

using zorvane::StringUtils;

TEST(StringUtils, PathHelpers) {
  // Without a slash getPath gives the whole input back, as for "noext", but it is empty when the
  // only slash comes first. A leading dot counts as the start of an extension, so removing it from
  // ".hidden" leaves nothing.
  struct Case {
    std::string in, removeExtension, getPath, getFilename;
  } cases[] = {
      {"a/b.c/file", "a/b.c/file", "a/b.c", "file"},  // a dot in a folder name is not an extension
      {"a/b.c", "a/b", "a", "b.c"},
      {"noext", "noext", "noext", "noext"},
      {".hidden", "", ".hidden", ".hidden"},
      {"/file.txt", "/file", "", "file.txt"},
      {"folder/", "folder/", "folder", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringUtils::removeExtension(c.in), c.removeExtension) << c.in;
    EXPECT_EQ(StringUtils::getPath(c.in), c.getPath) << c.in;
    EXPECT_EQ(StringUtils::getFilename(c.in), c.getFilename) << c.in;
  }
  EXPECT_EQ(StringUtils::getBaseFilenameWithoutExtension("/data/shape_01.nrrd"), "shape_01");
  EXPECT_EQ(StringUtils::getFileNamesFromPaths({"/a/x.vtk", "y.nrrd"}), (std::vector<std::string>{"x", "y"}));
}

TEST(StringUtils, CaseAndSuffixes) {
  EXPECT_TRUE(StringUtils::hasSuffix("MESH.VTK", ".vtk"));
  // The text is shorter than the suffix here, so a comparison from the end has no valid start.
  EXPECT_FALSE(StringUtils::hasSuffix("vtk", ".vtk"));
  EXPECT_FALSE(StringUtils::hasSuffix("mesh.vtp", ".vtk"));
  EXPECT_EQ(StringUtils::getLowerExtension("Image.NRRD"), ".nrrd");
  EXPECT_EQ(StringUtils::getLowerExtension("noext"), "");
  EXPECT_EQ(StringUtils::toLower("AbC\xC3\x89"), "abc\xC3\x89");  // bytes above 127 are left alone
}

TEST(StringUtils, ReplaceString) {
  // The search goes on after the inserted text; scanning "aa" again for "a" would never end.
  EXPECT_EQ(StringUtils::replace_string("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(StringUtils::replace_string("a%20b", "%20", " "), "a b");
  EXPECT_EQ(StringUtils::replace_string("abc", "", "x"), "abc");  // empty pattern: unchanged
}

TEST(StringUtils, FileNamePartReplacesSeparatorsAndControlBytesOnly) {
  // Each replaced byte becomes one underscore, so the length stays the same. The explicit length
  // in the third entry keeps its zero byte.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"../../x", ".._.._x"},
      {"a\\b", "a_b"},
      {std::string("a\0b", 3), "a_b"},
      {"tab\there\x1f\x7f", "tab_here__"},
      {"Knee left.v2 \xC3\xA9", "Knee left.v2 \xC3\xA9"},  // blanks, dots and UTF-8 kept
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringUtils::file_name_part(c.in), c.out) << c.in;
  }
}
