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

//! Deepest element nesting the program's XML readers accept; the files they read are
//! one or two levels deep.
constexpr size_t maxXmlNesting = 256;

}  // namespace zorvane
