// Element nesting depth of XML text, counted before a recursive parser sees the text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Utils/XmlNesting.h"

using namespace zorvane;

namespace {

std::string repeat(const std::string& part, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; i++) text += part;
  return text;
}

TEST(XmlNesting, CountsOnlyElementsThatNest) {
  struct Case {
    std::string text;
    size_t depth;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"plain text", 0},
      {"<?xml version=\"1.0\"?>\n<a>1</a>\n<b>2 3</b>\n", 1},
      {"<a><b><c/></b></a>", 2},
      {"<a x=\"<b><c>\" y='/>'><d/></a>", 1},
      {"<!-- <a><b><c> --><a></a>", 1},
      {"<a><![CDATA[<b><c><d>]]></a>", 1},
      {"<!DOCTYPE a><a></a>", 1},
      {"</a></a></a><b><c></c></b>", 2},  // stray end tags never go below zero
      {"<a><b><c", 3},                     // unterminated: counted as far as it goes
      {repeat("<a>", 100000) + repeat("</a>", 100000), 100000},
      {repeat("<a/>", 100000), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xmlNestingDepth(c.text), c.depth) << c.text.substr(0, 40);
  }
}

// A comment cannot hide end tags that would make deep nesting look shallow.
TEST(XmlNesting, EndTagsInCommentsAndValuesDoNotCount) {
  const std::string deep = repeat("<a>", 1000);
  EXPECT_EQ(xmlNestingDepth("<!--" + repeat("</a>", 1000) + "-->" + deep), 1000u);
  EXPECT_EQ(xmlNestingDepth("<b v=\"" + repeat("</a>", 1000) + "\">" + deep), 1001u);
}

}  // namespace
