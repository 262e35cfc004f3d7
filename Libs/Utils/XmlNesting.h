#pragma once

#include <cstddef>
#include <string>

namespace zorvane {

//! The deepest nesting of elements in XML text, counted the way a recursive XML parser
//! descends: one level per start tag that is not self-closing, one back per end tag.
//! Comments, CDATA sections, declarations and processing instructions do not count, and
//! tags inside them or inside quoted attribute values are not tags. Malformed text is
//! counted as far as it goes.
//!
//! TinyXML parses nested elements by recursion: a file nested a few hundred thousand
//! levels deep overflows the stack. Readers call this first and refuse deep files.
size_t xmlNestingDepth(const std::string& text);
//! The same for a file's content; 0 when the file cannot be read (the parser reports it).
size_t xmlFileNestingDepth(const std::string& pathname);

//! What the scan of `xmlNestingDepth` sees of XML text, beyond the depth: how many
//! elements start at the top level (outside every element) and the most attributes one
//! start tag holds (counted by their '=' signs outside quoted values).
//!
//! TinyXML looks up every attribute among those already read (a tag of a few hundred
//! thousand attributes takes hours), and it stops without an error at text or markup
//! it cannot place outside the elements (a document type declaration with internal
//! declarations, stray text), dropping every element after it: a reader compares the
//! top-level elements it got with the count here.
struct XmlOutline {
  size_t depth = 0;
  size_t topLevelElements = 0;
  size_t mostAttributes = 0;
};
XmlOutline xmlOutline(const std::string& text);

//! Most attributes a start tag may hold in the files the program's XML readers accept;
//! theirs hold none or a few.
constexpr size_t maxXmlAttributes = 1024;

//! Deepest element nesting the program's XML readers accept; the files they read are
//! one or two levels deep.
constexpr size_t maxXmlNesting = 256;

}  // namespace zorvane
