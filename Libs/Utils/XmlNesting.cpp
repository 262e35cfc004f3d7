/*
 * Measures the shape of an XML text in one pass from '<' to '<', without building a tree or
 * matching tag names. A running depth rises at start tags and falls at end tags, while comments,
 * CDATA sections and quoted values are skipped so that brackets in them do not count. The two
 * depth functions only wrap this scan.
 */
#include "Utils/XmlNesting.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace zorvane {

namespace {

//! The position just past `end` at or after `from`, or the end of the text.
size_t skipPast(const std::string& text, size_t from, const char* end) {
  const size_t found = text.find(end, from);
  return found == std::string::npos ? text.size() : found + std::char_traits<char>::length(end);
}

}  // namespace

XmlOutline xmlOutline(const std::string& text) {
  XmlOutline outline;
  size_t depth = 0;
  // npos exceeds the text size, so finding no further '<' ends the loop.
  size_t i = text.find('<');
  while (i < text.size()) {
    if (text.compare(i, 4, "<!--") == 0) {
      i = skipPast(text, i + 4, "-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      i = skipPast(text, i + 9, "]]>");
    } else if (i + 1 < text.size() && text[i + 1] == '/') {
      // A stray end tag leaves the unsigned depth at 0 instead of wrapping it round.
      depth = depth > 0 ? depth - 1 : 0;
      i = skipPast(text, i + 2, ">");
    } else if (i + 1 < text.size() &&
               (std::isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_' ||
                static_cast<unsigned char>(text[i + 1]) >= 0x80)) {
      // A start tag: up to its '>' outside quoted attribute values.
      size_t j = i + 1;
      size_t attributes = 0;
      char quote = 0;
      for (; j < text.size(); j++) {
        const char c = text[j];
        if (quote) {
          quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          attributes++;
        } else if (c == '>') {
          break;
        }
      }
      outline.mostAttributes = std::max(outline.mostAttributes, attributes);
      if (depth == 0) {
        outline.topLevelElements++;
      }
      // A self-closing tag opens no level, so an element holding one self-closing child has depth
      // 1.
      if (j >= text.size() || text[j - 1] != '/') {
        outline.depth = std::max(outline.depth, ++depth);
      }
      i = j + 1;
    } else {
      // Declarations, processing instructions and other markup end at the next '>'.
      i = skipPast(text, i + 1, ">");
    }
    i = text.find('<', std::min(i, text.size()));
  }
  return outline;
}

size_t xmlNestingDepth(const std::string& text) { return xmlOutline(text).depth; }

size_t xmlFileNestingDepth(const std::string& pathname) {
  // A file that cannot be opened reads as empty text, so the depth is 0.
  std::ifstream in(pathname, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return xmlNestingDepth(content.str());
}

}  // namespace zorvane
