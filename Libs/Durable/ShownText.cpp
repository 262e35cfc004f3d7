/*
 * Escapes control bytes one at a time and passes backslashes unchanged, so the result cannot be
 * reliably decoded back.
 */
#include "Durable/ShownText.h"

#include <cstdio>

namespace zorvane {

std::string shownText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would otherwise compare as negative and be
    // escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      // Four characters and the terminator need five bytes: 0x1b gives \x1b.
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\x%02x", static_cast<unsigned>(byte));
      shown += escape;
    }
  }
  return shown;
}

}  // namespace zorvane
