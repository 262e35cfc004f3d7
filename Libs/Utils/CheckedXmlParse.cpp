/*
 * Guards a TinyXML parse on both sides. The raw text is outlined and screened first, then parsed
 * with its line ends normalised, and the elements read are finally compared with the outline's
 * count. The first refusal found is returned, and those made before the parse leave the document
 * untouched.
 */
#include "Utils/CheckedXmlParse.h"

#include <tinyxml.h>

#include "Utils/XmlNesting.h"

namespace zorvane {

namespace {

//! Whether the text holds a character reference to U+0000 (&#0;, &#x00; and the like).
bool hasZeroReference(const std::string& text) {
  for (size_t at = text.find("&#"); at != std::string::npos; at = text.find("&#", at + 2)) {
    size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    i += hex ? 1 : 0;
    const size_t digits = i;
    while (i < text.size() && text[i] == '0') {
      i++;
    }
    // Needs at least one zero with the semicolon right after: "&#x00;" matches, while "&#0065;"
    // stops at the 6 and "&#;" has no digit.
    if (i > digits && i < text.size() && text[i] == ';') {
      return true;
    }
  }
  return false;
}

//! "\r\n" and a lone "\r" as "\n".
std::string withPlainLineEnds(const std::string& text) {
  if (text.find('\r') == std::string::npos) {
    return text;
  }
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\r') {
      // The "\r" of a "\r\n" pair adds nothing, because its "\n" is copied on the next turn:
      // "a\r\nb\rc" becomes "a\nb\nc".
      plain += text[i];
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      plain += '\n';
    }
  }
  return plain;
}

XmlParseResult refused(XmlRefusal refusal, std::string reason) { return XmlParseResult{refusal, std::move(reason)}; }

}  // namespace

XmlParseResult parseCheckedXml(const std::string& text, TiXmlDocument& document) {
  const XmlOutline outline = xmlOutline(text);
  if (outline.depth > maxXmlNesting) {
    return refused(XmlRefusal::TooDeep, "it nests elements deeper than " + std::to_string(maxXmlNesting) + " levels");
  }
  if (outline.mostAttributes > maxXmlAttributes) {
    return refused(XmlRefusal::TooManyAttributes,
                   "an element holds more than " + std::to_string(maxXmlAttributes) + " attributes");
  }
  // This has to precede the parse, which receives a C string and would see nothing after a zero
  // byte.
  if (text.find('\0') != std::string::npos || hasZeroReference(text)) {
    return refused(XmlRefusal::ZeroCharacter,
                   "it holds the character U+0000 (a zero byte or &#0;), which XML does not allow");
  }

  document.Parse(withPlainLineEnds(text).c_str());
  if (document.Error()) {
    return refused(XmlRefusal::NotWellFormed, document.ErrorDesc());
  }
  size_t elements = 0;
  for (const TiXmlElement* element = document.FirstChildElement(); element; element = element->NextSiblingElement()) {
    elements++;
  }
  // Parse can report no error and still have stopped early; with two top-level elements outlined
  // and one read, the text is refused as "only 1 of its 2".
  if (elements < outline.topLevelElements) {
    return refused(XmlRefusal::ReadInPart, "the parser stopped at text or markup between its elements: only " +
                                               std::to_string(elements) + " of its " +
                                               std::to_string(outline.topLevelElements) +
                                               " elements could be read");
  }
  return {};
}

}  // namespace zorvane
