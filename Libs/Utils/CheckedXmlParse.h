#pragma once

// Parsing XML that comes from outside with TinyXML, after refusing what that parser
// handles badly. TinyXML descends into nested elements by recursion, looks every
// attribute up among those already read, ends an element's text at the character
// U+0000, and stops without an error at text or markup it cannot place between the
// elements, dropping every element after it. Each of these would crash the program,
// keep it busy for hours or lose part of the file without a word; the readers of
// outside XML files parse through `parseCheckedXml` instead of calling the parser
// directly, and phrase their own messages around its refusal.

#include <string>

class TiXmlDocument;

namespace zorvane {

//! Why `parseCheckedXml` did not give a whole document.
enum class XmlRefusal {
  None,
  //! Elements nest deeper than maxXmlNesting (Utils/XmlNesting.h): the parser's
  //! recursion would overflow the stack.
  TooDeep,
  //! A start tag holds more than maxXmlAttributes attributes: the parser would take
  //! hours over it.
  TooManyAttributes,
  //! The character U+0000, as a byte or as a character reference (&#0;, &#x00;): the
  //! parser ends the text there, losing the rest of the element.
  ZeroCharacter,
  //! The text is not well-formed XML: the parser's own error.
  NotWellFormed,
  //! The parser stopped at text or markup between the elements and read only some of
  //! the top-level elements.
  ReadInPart,
};

struct XmlParseResult {
  XmlRefusal refusal = XmlRefusal::None;
  //! The refusal in a few words, for a message: for example "an element holds more than
  //! 1024 attributes", or the parser's description of a document that is not
  //! well-formed. Empty when the document was parsed whole.
  std::string reason;

  bool parsed() const { return refusal == XmlRefusal::None; }
};

//! Parses `text` into `document` unless one of the refusals above applies; the checks
//! that look at the text run before the parser sees it. Line ends are read as the
//! parser's own file loading reads them ("\r\n" and "\r" as "\n").
XmlParseResult parseCheckedXml(const std::string& text, TiXmlDocument& document);

}  // namespace zorvane
