// XML from outside reaches the parser only when the parser can read it whole and safely.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <string>
#include <vector>

#include "Utils/CheckedXmlParse.h"

using namespace zorvane;

namespace {

std::string repeat(const std::string& part, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; i++) text += part;
  return text;
}

//! The top-level elements' names and texts, "name=text" each.
std::vector<std::string> topLevel(const TiXmlDocument& document) {
  std::vector<std::string> found;
  for (const TiXmlElement* e = document.FirstChildElement(); e; e = e->NextSiblingElement()) {
    // `GetText` returns null when the first child is not text or there is no child, and a string
    // must not be built from null. So "<b/>" is listed as "b=".
    found.push_back(e->ValueStr() + "=" + (e->GetText() ? e->GetText() : ""));
  }
  return found;
}

// Four of the rows end in a complete `inputs` element, which a partial read could lose unnoticed.
// In the "stray text" row the parser stops after `verbosity`, hence "only 1 of its 2 elements".
TEST(CheckedXmlParse, RefusesWhatTheParserWouldCrashOnHangOnOrReadInPart) {
  const std::string files = "<inputs>a.nrrd b.nrrd</inputs>";
  std::string attributes = "<x";
  // The names must differ, because a repeated attribute is malformed in itself. TinyXML searches a
  // linear list for each new name, so parsing 300000 of them would take about 45 billion
  // comparisons.
  for (int i = 0; i < 300000; i++) attributes += " a" + std::to_string(i) + "=\"1\"";
  attributes += "/>" + files;
  struct Case {
    std::string label;
    std::string text;
    XmlRefusal refusal;
    std::string reason;
  };
  // Shared by the raw byte and both kinds of reference. The raw byte is built with `std::string(1,
  // '\0')`, since a string made from a literal ends at its first zero.
  const std::string zero = "it holds the character U+0000 (a zero byte or &#0;), which XML does not allow";
  const std::vector<Case> cases = {
      {"deep", repeat("<a>", 200000) + files, XmlRefusal::TooDeep, "it nests elements deeper than 256 levels"},
      {"attributes", attributes, XmlRefusal::TooManyAttributes, "an element holds more than 1024 attributes"},
      {"zero byte", "<inputs>a.nrrd" + std::string(1, '\0') + " b.nrrd</inputs>", XmlRefusal::ZeroCharacter, zero},
      {"zero reference", "<inputs>a.nrrd&#0; b.nrrd</inputs>", XmlRefusal::ZeroCharacter, zero},
      {"zero hex reference", "<inputs>&#x0000;a.nrrd</inputs>", XmlRefusal::ZeroCharacter, zero},
      {"stray text", "<verbosity>0</verbosity> stray " + files, XmlRefusal::ReadInPart,
       "the parser stopped at text or markup between its elements: only 1 of its 2 elements could be read"},
      {"internal declarations", "<!DOCTYPE p [\n<!ELEMENT inputs (#PCDATA)>\n]>\n" + files, XmlRefusal::ReadInPart,
       "the parser stopped at text or markup between its elements: only 0 of its 1 elements could be read"},
      {"malformed", "<inputs>a.nrrd</inp", XmlRefusal::NotWellFormed, ""},
      {"empty", "", XmlRefusal::NotWellFormed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TiXmlDocument document;
    const auto start = std::chrono::steady_clock::now();
    const XmlParseResult result = parseCheckedXml(c.text, document);
    // The time is checked after the call returns, so this catches a slow parse but cannot break
    // off an endless one.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    EXPECT_FALSE(result.parsed());
    EXPECT_EQ(result.refusal, c.refusal);
    if (c.refusal == XmlRefusal::NotWellFormed) {
      EXPECT_FALSE(result.reason.empty());  // the parser's own description
    } else {
      EXPECT_EQ(result.reason, c.reason);
    }
  }
}

// Guards against refusing too much: "&#48;" is the digit 0 and not the zero character, an external
// DOCTYPE is no internal declaration, and exactly 256 levels are still allowed.
TEST(CheckedXmlParse, ReadsWhatThePlainParserReadsWhole) {
  struct Case {
    std::string text;
    // Only the top level is listed, so the 256 nested elements appear as the single entry "c=".
    std::vector<std::string> elements;
  };
  const std::vector<Case> cases = {
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE p SYSTEM \"p.dtd\">\n<!-- list --><?tool x?>\n<a>1</a>\n<b>2 3</b>\n",
       {"a=1", "b=2 3"}},
      {"<a x=\"&#48;\">&#49;</a><b/>", {"a=1", "b="}},
      {repeat("<c>", 256) + repeat("</c>", 256), {"c="}},
      // Line ends as the parser's file loading reads them (only unparsed text keeps them).
      {"<a><![CDATA[1\r\n2\r3]]></a>\r\n<b>4\r\n5</b>", {"a=1\n2\n3", "b=4 5"}},
  };
  for (const Case& c : cases) {
    TiXmlDocument document;
    const XmlParseResult result = parseCheckedXml(c.text, document);
    // The text is cut to 60 characters because the nested row is 1792 characters long.
    EXPECT_TRUE(result.parsed()) << c.text.substr(0, 60) << ": " << result.reason;
    EXPECT_EQ(result.reason, "");
    EXPECT_EQ(topLevel(document), c.elements) << c.text.substr(0, 60);
  }
}

}  // namespace
