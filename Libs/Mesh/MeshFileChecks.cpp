#include "Mesh/MeshFileChecks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "Mesh/MeshIntegrity.h"
#include "Utils/RegularFile.h"
#include "Utils/StringUtils.h"

namespace zorvane {

namespace {

[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument(what); }

[[noreturn]] void refuseCount(uint64_t declared, const std::string& what, uint64_t atMost) {
  refuse("declared " + std::to_string(declared) + " " + what + " but the file holds at most " +
         std::to_string(atMost));
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

//! A whole-token integer, or false.
bool parseInteger(const std::string& token, int64_t& value) {
  if (token.empty()) {
    return false;
  }
  size_t i = (token[0] == '+' || token[0] == '-') ? 1 : 0;
  if (i == token.size()) {
    return false;
  }
  uint64_t magnitude = 0;
  for (; i < token.size(); i++) {
    if (!std::isdigit(static_cast<unsigned char>(token[i]))) {
      return false;
    }
    const uint64_t digit = static_cast<uint64_t>(token[i] - '0');
    if (magnitude > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - digit) / 10) {
      return false;
    }
    magnitude = magnitude * 10 + digit;
  }
  value = token[0] == '-' ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

//! Position in a file's bytes with the two kinds of reads the text formats use.
class Scanner {
 public:
  explicit Scanner(const std::string& bytes) : bytes_(bytes) {}

  size_t remaining() const { return bytes_.size() - pos_; }
  bool atEnd() const { return pos_ >= bytes_.size(); }
  size_t position() const { return pos_; }
  void seek(size_t pos) { pos_ = pos; }
  const char* here() const { return bytes_.data() + pos_; }

  //! The rest of the current line without its line break; the break is consumed.
  std::string line() {
    const size_t end = bytes_.find('\n', pos_);
    const size_t stop = end == std::string::npos ? bytes_.size() : end;
    std::string text = bytes_.substr(pos_, stop - pos_);
    pos_ = end == std::string::npos ? bytes_.size() : end + 1;
    return text;
  }

  //! Length of the current line without consuming it.
  size_t lineLength() const {
    const size_t end = bytes_.find('\n', pos_);
    return (end == std::string::npos ? bytes_.size() : end) - pos_;
  }

  //! The next run of non-blank characters; empty at the end of the file.
  std::string token() {
    while (pos_ < bytes_.size() && isBlank(bytes_[pos_])) {
      pos_++;
    }
    const size_t start = pos_;
    while (pos_ < bytes_.size() && !isBlank(bytes_[pos_])) {
      pos_++;
    }
    return bytes_.substr(start, pos_ - start);
  }

  //! Skips a token without copying it; false at the end of the file.
  bool skipToken() {
    while (pos_ < bytes_.size() && isBlank(bytes_[pos_])) {
      pos_++;
    }
    if (pos_ >= bytes_.size()) {
      return false;
    }
    while (pos_ < bytes_.size() && !isBlank(bytes_[pos_])) {
      pos_++;
    }
    return true;
  }

  void skip(size_t count) { pos_ += count; }

 private:
  const std::string& bytes_;
  size_t pos_ = 0;
};

//---------------------------------------------------------------------------
// Legacy VTK

//! Bytes per value of a legacy binary array; 0 for an unknown type.
size_t legacyTypeSize(const std::string& type) {
  static const std::pair<const char*, size_t> sizes[] = {
      {"unsigned_char", 1}, {"signed_char", 1},   {"char", 1},          {"unsigned_short", 2},
      {"short", 2},         {"unsigned_int", 4},  {"int", 4},           {"vtkidtype", 4},
      {"unsigned_long", 8}, {"long", 8},          {"vtktypeint64", 8},  {"vtktypeuint64", 8},
      {"vtktypeint32", 4},  {"vtktypeuint32", 4}, {"vtktypeint16", 2},  {"vtktypeuint16", 2},
      {"vtktypeint8", 1},   {"vtktypeuint8", 1},  {"float", 4},         {"double", 8}};
  for (const auto& entry : sizes) {
    if (type == entry.first) {
      return entry.second;
    }
  }
  return 0;
}

//! A token that reads whole as a number that is not finite ("nan", "-Infinity"),
//! refused with the message every format gives such a value; other tokens pass.
void refuseNonFiniteToken(const std::string& token) {
  if (token.empty()) {
    return;
  }
  char* end = nullptr;
  const double value = std::strtod(token.c_str(), &end);
  if (end == token.c_str() + token.size() && !std::isfinite(value)) {
    refuse(notANumberMessage(value));
  }
}

bool isFloatType(const std::string& type) { return type == "float" || type == "double"; }

//! A decimal number as the reader's text input takes it: sign, digits, point, exponent.
bool isDecimal(const std::string& token) {
  size_t i = (!token.empty() && (token[0] == '+' || token[0] == '-')) ? 1 : 0;
  size_t digits = 0;
  while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]))) {
    i++, digits++;
  }
  if (i < token.size() && token[i] == '.') {
    i++;
    while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]))) {
      i++, digits++;
    }
  }
  if (digits == 0) {
    return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    i++;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
      i++;
    }
    size_t exponent = 0;
    while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]))) {
      i++, exponent++;
    }
    if (exponent == 0) {
      return false;
    }
  }
  return i == token.size();
}

//! The words of a line, split at any of `separators`.
std::vector<std::string> words(const std::string& line, const char* separators = " \t\r");

//! Walks a legacy file the way the reader does. The reader does not survive some of
//! its own read failures (it goes on reading from a closed stream), so everything that
//! would make it fail inside the body is refused here; only a file that is not a
//! legacy file at all is left to the reader's own message.
class LegacyVtkWalk {
 public:
  explicit LegacyVtkWalk(const std::string& bytes) : s_(bytes) {}

  void run() {
    const std::string first = s_.line();
    if (first.compare(0, 14, "# vtk DataFile") != 0) {
      return;  // not a legacy file: the reader says so
    }
    // The cell layout depends on the version; one that does not read as <major>.<minor>
    // would leave the reader and this walk guessing differently.
    const size_t version = first.find("Version");
    if (version != std::string::npos) {
      const std::vector<std::string> number = words(first.substr(version + 7));
      const size_t point = number.empty() ? std::string::npos : number[0].find('.');
      int64_t major = 0, minor = 0;
      if (number.size() != 1 || point == std::string::npos || !parseInteger(number[0].substr(0, point), major) ||
          !parseInteger(number[0].substr(point + 1), minor) || major < 0 || minor < 0) {
        refuse("the file version is not a number: '" + StringUtils::shown(first.substr(version + 7)) + "'");
      }
      major_ = static_cast<int>(std::min<int64_t>(major, 1000));
    }
    s_.line();  // title
    const std::string format = word();
    if (startsWith(format, "binary")) {
      binary_ = true;
    } else if (!startsWith(format, "ascii")) {
      refuse("the file is neither ASCII nor BINARY: '" + StringUtils::shown(format) + "'");
    }

    std::string keyword = word();
    if (startsWith(keyword, "dataset")) {
      const std::string type = word();
      if (!startsWith(type, "polydata")) {
        refuse("the file holds no poly data but '" + StringUtils::shown(type) + "'");
      }
      keyword = word();
    }
    while (!keyword.empty()) {
      if (startsWith(keyword, "field")) {
        fieldData();
      } else if (startsWith(keyword, "points")) {
        const uint64_t n = count();
        array(word(), n, 3, "points");
      } else if (startsWith(keyword, "vertices") || startsWith(keyword, "lines") ||
                 startsWith(keyword, "polygons") || startsWith(keyword, "triangle_strips")) {
        cells();
      } else if (startsWith(keyword, "cell_data") || startsWith(keyword, "point_data")) {
        attributes(count());
        return;
      } else {
        unknownKeyword(keyword);
      }
      keyword = word();
    }
  }

 private:
  [[noreturn]] void unknownKeyword(const std::string& keyword) { refuse("unknown keyword '" + StringUtils::shown(keyword) + "'"); }

  //! A keyword, name or type, lower-cased. The reader reads them into 256-byte buffers.
  std::string word() {
    std::string token = s_.token();
    if (token.size() > 255) {
      refuse("a keyword or name is longer than 255 characters");
    }
    return lower(token);
  }

  uint64_t count() {
    const std::string token = word();
    int64_t value = 0;
    if (!parseInteger(token, value)) {
      refuse("a count is not a number: '" + StringUtils::shown(token) + "'");
    }
    if (value < 0) {
      refuse("a count is negative: " + token);
    }
    return static_cast<uint64_t>(value);
  }

  //! Values a text block of the remaining bytes can hold (one digit and a blank each).
  uint64_t textCapacity() const { return (s_.remaining() + 1) / 2; }

  //! Skips the rest of the keyword line before a binary block.
  void startBinaryBlock() {
    if (s_.lineLength() > 255) {
      refuse("a keyword line is longer than 255 characters");
    }
    s_.line();
  }

  void textValue(bool decimal, uint64_t tuples, uint64_t components, uint64_t index, const std::string& what) {
    const std::string token = s_.token();
    if (token.empty()) {
      refuseCount(tuples, what, index / components);
    }
    int64_t integer = 0;
    if (decimal ? !isDecimal(token) : !parseInteger(token, integer)) {
      refuseNonFiniteToken(token);
      refuse("a value is not a number: '" + StringUtils::shown(token) + "'");
    }
  }

  void binaryStrings(uint64_t values, uint64_t tuples, uint64_t components, const std::string& what) {
    // Each string is its length, in 1, 2, 4 or 8 big-endian bytes whose top two bits
    // say which, followed by its bytes.
    for (uint64_t i = 0; i < values; i++) {
      if (s_.remaining() < 1) {
        refuseCount(tuples, what, i / components);
      }
      const auto* p = reinterpret_cast<const unsigned char*>(s_.here());
      const size_t header = p[0] >> 6 == 3 ? 1 : p[0] >> 6 == 2 ? 2 : p[0] >> 6 == 1 ? 4 : 8;
      if (s_.remaining() < header) {
        refuseCount(tuples, what, i / components);
      }
      uint64_t length = p[0] & 0x3f;
      for (size_t k = 1; k < header; k++) {
        length = (length << 8) | p[k];
      }
      s_.skip(header);
      if (length > s_.remaining()) {
        refuseCount(tuples, what, i / components);
      }
      s_.skip(static_cast<size_t>(length));
    }
  }

  void array(const std::string& type, uint64_t tuples, uint64_t components, const std::string& what) {
    if (components == 0) {
      refuse("an array of " + what + " has no components");
    }
    if (tuples > std::numeric_limits<uint64_t>::max() / 8 / components) {
      refuseCount(tuples, what, 0);
    }
    const uint64_t values = tuples * components;
    if (type == "string" || type == "utf8_string") {
      if (binary_) {
        startBinaryBlock();
        binaryStrings(values, tuples, components, what);
      } else {
        s_.line();
        for (uint64_t i = 0; i < values; i++) {
          if (s_.atEnd()) {
            refuseCount(tuples, what, i / components);
          }
          s_.line();
        }
      }
      metadata(components);
      return;
    }
    const size_t size = legacyTypeSize(type);
    if (type != "bit" && size == 0) {
      refuse("unknown data type '" + StringUtils::shown(type) + "'");
    }
    if (binary_) {
      const uint64_t bytes = type == "bit" ? (values + 7) / 8 : values * size;
      startBinaryBlock();
      if (bytes > s_.remaining()) {
        refuseCount(tuples, what, type == "bit" ? s_.remaining() * 8 / components : s_.remaining() / (size * components));
      }
      s_.skip(bytes);
    } else {
      if (values > textCapacity()) {
        refuseCount(tuples, what, textCapacity() / components);
      }
      const bool decimal = isFloatType(type);
      for (uint64_t i = 0; i < values; i++) {
        textValue(decimal, tuples, components, i, what);
      }
    }
    metadata(components);
  }

  //! An optional METADATA block after an array ends at an empty line. The reader
  //! reads as many information entries (a NAME line and a DATA line each) as the block
  //! declares and does not come back from a block that holds fewer.
  void metadata(uint64_t components = 1) {
    const size_t mark = s_.position();
    if (lower(s_.token()) != "metadata") {
      s_.seek(mark);
      return;
    }
    s_.line();
    while (!s_.atEnd()) {
      const std::vector<std::string> w = words(s_.line());
      if (w.empty()) {
        return;
      }
      if (w[0] == "COMPONENT_NAMES") {
        for (uint64_t c = 0; c < components; c++) {
          if (s_.atEnd()) {
            refuse("a METADATA block ends inside its component names");
          }
          s_.line();
        }
        continue;
      }
      if (w[0] != "INFORMATION") {
        refuse("unknown METADATA line '" + StringUtils::shown(w[0]) + "'");
      }
      int64_t entries = 0;
      if (w.size() != 2 || !parseInteger(w[1], entries) || entries < 0) {
        refuse("a METADATA block declares '" + StringUtils::shown(w.size() > 1 ? w[1] : "") + "' information entries");
      }
      for (int64_t k = 0; k < entries; k++) {
        const std::vector<std::string> name = words(s_.line());
        const std::vector<std::string> data = words(s_.line());
        if (name.size() != 4 || name[0] != "NAME" || name[2] != "LOCATION" || data.empty() || data[0] != "DATA") {
          refuse("a METADATA block holds fewer than the " + std::to_string(entries) + " information entries it declares");
        }
        // Vectors of numbers: "DATA <count> <values>".
        if (name[1] == "L2_NORM_RANGE" || name[1] == "L2_NORM_FINITE_RANGE") {
          int64_t count = 0;
          bool valid = data.size() >= 2 && parseInteger(data[1], count) && count == static_cast<int64_t>(data.size()) - 2;
          for (size_t i = 2; valid && i < data.size(); i++) {
            valid = isDecimal(data[i]);
          }
          if (!valid) {
            refuse("the METADATA entry " + name[1] + " does not hold its count of numbers");
          }
        }
      }
    }
  }

  //! One integer of a cell block; binary blocks are big-endian.
  int64_t cellValue(size_t size) {
    if (binary_) {
      const auto* p = reinterpret_cast<const unsigned char*>(s_.here());
      uint64_t value = 0;
      for (size_t i = 0; i < size; i++) {
        value = (value << 8) | p[i];
      }
      s_.skip(size);
      return size == 4 ? static_cast<int64_t>(static_cast<int32_t>(value)) : static_cast<int64_t>(value);
    }
    const std::string token = s_.token();
    if (token.empty()) {
      refuse("the file ends inside a cell array");
    }
    int64_t value = 0;
    if (!parseInteger(token, value)) {
      refuse("a cell value is not an integer: '" + StringUtils::shown(token) + "'");
    }
    return value;
  }

  uint64_t cellCapacity(size_t size) const { return binary_ ? s_.remaining() / size : textCapacity(); }

  void cells() {
    const uint64_t first = count();
    const uint64_t second = count();
    if (major_ < 5) {
      // "<n> <size>": n cells, each its point count followed by its ids, size values in all.
      if (binary_) {
        startBinaryBlock();
      }
      const uint64_t capacity = cellCapacity(4);
      if (first > std::min(second, capacity)) {
        refuseCount(first, "cells", std::min(second, capacity));
      }
      if (second > capacity) {
        refuseCount(second, "cell ids", capacity);
      }
      uint64_t read = 0;
      uint64_t cellsFound = 0;
      while (read < second) {
        const int64_t points = cellValue(4);
        read++;
        if (points < 0 || static_cast<uint64_t>(points) > second - read) {
          refuse("a cell of " + std::to_string(points) + " points runs past the " + std::to_string(second) +
                 " declared cell ids");
        }
        for (int64_t k = 0; k < points; k++) {
          cellValue(4);
        }
        read += static_cast<uint64_t>(points);
        cellsFound++;
      }
      if (cellsFound != first) {
        refuse("declared " + std::to_string(first) + " cells but the cell ids hold " + std::to_string(cellsFound));
      }
      metadata();
      return;
    }

    // "<offsets> <ids>" followed by an OFFSETS array and a CONNECTIVITY array.
    const std::string offsets = word();
    if (!startsWith(offsets, "offsets")) {
      refuse("expected OFFSETS but found '" + StringUtils::shown(offsets) + "'");
    }
    const std::string offsetType = word();
    const size_t offsetSize = legacyTypeSize(offsetType);
    if (offsetSize == 0 || isFloatType(offsetType)) {
      refuse("unknown offset type '" + StringUtils::shown(offsetType) + "'");
    }
    if (binary_) {
      startBinaryBlock();
    }
    const uint64_t capacity = cellCapacity(offsetSize);
    if (first > capacity) {
      refuseCount(first > 0 ? first - 1 : 0, "cells", capacity > 0 ? capacity - 1 : 0);
    }
    int64_t previous = 0;
    for (uint64_t i = 0; i < first; i++) {
      const int64_t offset = cellValue(offsetSize);
      if ((i == 0 && offset != 0) || offset < previous || static_cast<uint64_t>(offset) > second) {
        refuse("the cell offsets do not describe the " + std::to_string(second) + " declared cell ids");
      }
      previous = offset;
    }
    if (first > 0 ? static_cast<uint64_t>(previous) != second : second != 0) {
      refuse("the cell offsets do not describe the " + std::to_string(second) + " declared cell ids");
    }
    metadata();
    const std::string connectivity = word();
    if (!startsWith(connectivity, "connectivity")) {
      refuse("expected CONNECTIVITY but found '" + StringUtils::shown(connectivity) + "'");
    }
    const std::string idType = word();
    if (isFloatType(idType)) {
      refuse("unknown connectivity type '" + StringUtils::shown(idType) + "'");
    }
    array(idType, second, 1, "cell ids");
  }

  void fieldData() {
    word();  // name
    const uint64_t arrays = count();
    if (arrays > textCapacity()) {
      refuseCount(arrays, "field arrays", textCapacity());
    }
    for (uint64_t i = 0; i < arrays; i++) {
      const std::string name = word();
      if (name.empty()) {
        refuseCount(arrays, "field arrays", i);
      }
      if (name == "null_array") {
        continue;
      }
      const uint64_t components = count();
      const uint64_t tuples = count();
      array(word(), tuples, components, "field values");
    }
  }

  void attributes(uint64_t n) {
    while (true) {
      const std::string keyword = word();
      if (keyword.empty()) {
        return;
      }
      if (startsWith(keyword, "scalars")) {
        word();  // name
        const std::string type = word();
        std::string next = word();
        uint64_t components = 1;
        if (!startsWith(next, "lookup_table")) {
          int64_t value = 0;
          if (!parseInteger(next, value) || value < 1) {
            refuse("a number of components is not a positive number: '" + StringUtils::shown(next) + "'");
          }
          components = static_cast<uint64_t>(value);
          next = word();
        }
        if (!startsWith(next, "lookup_table")) {
          refuse("expected LOOKUP_TABLE but found '" + StringUtils::shown(next) + "'");
        }
        word();  // table name
        array(type, n, components, "data values");
      } else if (startsWith(keyword, "vectors") || startsWith(keyword, "normals")) {
        word();
        array(word(), n, 3, "data values");
      } else if (startsWith(keyword, "tensors6")) {
        word();
        array(word(), n, 6, "data values");
      } else if (startsWith(keyword, "tensors")) {
        word();
        array(word(), n, 9, "data values");
      } else if (startsWith(keyword, "texture_coordinates")) {
        word();
        const uint64_t dimension = count();
        if (dimension < 1 || dimension > 3) {
          refuse("texture coordinates of dimension " + std::to_string(dimension));
        }
        array(word(), n, dimension, "data values");
      } else if (startsWith(keyword, "color_scalars")) {
        word();
        const uint64_t components = count();
        array(binary_ ? "unsigned_char" : "float", n, components, "data values");
      } else if (startsWith(keyword, "lookup_table")) {
        word();
        const uint64_t size = count();
        array(binary_ ? "unsigned_char" : "float", size, 4, "table entries");
      } else if (startsWith(keyword, "global_ids") || startsWith(keyword, "pedigree_ids") ||
                 startsWith(keyword, "edge_flags")) {
        word();
        array(word(), n, 1, "data values");
      } else if (startsWith(keyword, "field")) {
        fieldData();
      } else if (startsWith(keyword, "point_data") || startsWith(keyword, "cell_data")) {
        n = count();
      } else {
        unknownKeyword(keyword);
      }
    }
  }

  Scanner s_;
  bool binary_ = false;
  int major_ = 0;
};

//---------------------------------------------------------------------------
// PLY

// The PLY reader reads lines into buffers of this size.
constexpr size_t plyLineLimit = 4095;

struct PlyProperty {
  bool list = false;
  size_t countSize = 0;
  bool countSigned = false;
  size_t itemSize = 0;
  bool itemSigned = false;
  //! The face list whose items the reader uses as point ids, unchecked.
  bool pointIds = false;
  std::string name;
};

struct PlyElement {
  std::string name;
  uint64_t count = 0;
  std::vector<PlyProperty> properties;
};

bool plyTypeSize(const std::string& type, size_t& size, bool& isSigned) {
  static const struct {
    const char* name;
    size_t size;
    bool isSigned;
  } types[] = {{"char", 1, true},    {"uchar", 1, false},   {"short", 2, true},   {"ushort", 2, false},
               {"int", 4, true},     {"uint", 4, false},    {"float", 4, true},   {"double", 8, true},
               {"int8", 1, true},    {"uint8", 1, false},   {"int16", 2, true},   {"uint16", 2, false},
               {"int32", 4, true},   {"uint32", 4, false},  {"float32", 4, true}, {"float64", 8, true}};
  for (const auto& entry : types) {
    if (type == entry.name) {
      size = entry.size;
      isSigned = entry.isSigned;
      return true;
    }
  }
  return false;
}

std::vector<std::string> words(const std::string& line, const char* separators) {
  std::vector<std::string> result;
  auto separates = [separators](char c) { return c != '\0' && std::strchr(separators, c) != nullptr; };
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && separates(line[i])) {
      i++;
    }
    const size_t start = i;
    while (i < line.size() && !separates(line[i])) {
      i++;
    }
    if (i > start) {
      result.push_back(line.substr(start, i - start));
    }
  }
  return result;
}

std::string plyLine(Scanner& s) {
  if (s.lineLength() > plyLineLimit) {
    refuse("a PLY line is longer than " + std::to_string(plyLineLimit) + " characters");
  }
  return s.line();
}

//! A list length as stored in a binary body.
int64_t readBinaryCount(const unsigned char* p, size_t size, bool isSigned, bool bigEndian) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; i++) {
    const size_t k = bigEndian ? i : size - 1 - i;
    value = (value << 8) | p[k];
  }
  if (!isSigned) {
    return static_cast<int64_t>(value);
  }
  switch (size) {
    case 1:
      return static_cast<int8_t>(value);
    case 2:
      return static_cast<int16_t>(value);
    case 4:
      return static_cast<int32_t>(value);
    default:
      return static_cast<int64_t>(value);
  }
}

//! Decodes base64 text until `count` bytes are produced or the text ends.
std::string base64Prefix(const std::string& text, size_t start, size_t count) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = start; i < text.size() && out.size() < count; i++) {
    const char c = text[i];
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '=' || c == '<') break;
    else continue;  // white space
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

//! Reads the little- or big-endian words of a binary block header.
uint64_t headerWord(const std::string& bytes, size_t index, size_t size, bool bigEndian) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; i++) {
    const size_t k = bigEndian ? i : size - 1 - i;
    value = (value << 8) | static_cast<unsigned char>(bytes[index * size + k]);
  }
  return value;
}

}  // namespace

void checkLegacyVtkFile(const std::string& bytes) { LegacyVtkWalk(bytes).run(); }

void checkPlyFile(const std::string& bytes) {
  Scanner s(bytes);
  // The reader compares its lines as C strings, which end at a NUL byte.
  // The reader takes a file whose first word is "ply" for one, whatever follows it.
  const std::string first = plyLine(s);
  const std::vector<std::string> magic = words(first.substr(0, first.find('\0')));
  if (magic.empty() || magic[0] != "ply") {
    return;
  }
  if (first.find('\0') != std::string::npos) {
    refuse("a PLY header line holds a NUL byte");
  }
  enum class Format { Unknown, Ascii, BigEndian, LittleEndian } format = Format::Unknown;
  std::vector<PlyElement> elements;
  bool ended = false;
  // The PLY reader does not survive a header it cannot parse (it frees what it never
  // allocated), so the header is checked line by line.
  while (!s.atEnd() && !ended) {
    const std::string line = plyLine(s);
    if (line.find('\0') != std::string::npos) {
      refuse("a PLY header line holds a NUL byte");
    }
    const std::vector<std::string> w = words(line);
    if (w.empty()) {
      refuse("a PLY header line is empty");
    }
    if (w[0] == "format") {
      if (w.size() < 3) {
        refuse("incomplete PLY format line");
      }
      format = w[1] == "ascii"                  ? Format::Ascii
               : w[1] == "binary_big_endian"    ? Format::BigEndian
               : w[1] == "binary_little_endian" ? Format::LittleEndian
                                                : Format::Unknown;
      if (format == Format::Unknown) {
        refuse("unknown PLY format '" + StringUtils::shown(w[1]) + "'");
      }
    } else if (w[0] == "element") {
      int64_t n = 0;
      if (w.size() < 3 || !parseInteger(w[2], n) || n < 0 || n > std::numeric_limits<int32_t>::max()) {
        refuse("a PLY element declaration is not a name and a count");
      }
      // The reader looks elements up by name: a second one of a name would be read
      // with the first one's layout.
      if (std::any_of(elements.begin(), elements.end(), [&w](const PlyElement& e) { return e.name == w[1]; })) {
        refuse("the PLY header declares the element '" + StringUtils::shown(w[1]) + "' twice");
      }
      elements.push_back({w[1], static_cast<uint64_t>(n), {}});
    } else if (w[0] == "property") {
      if (elements.empty()) {
        refuse("a PLY property comes before any element");
      }
      PlyProperty property;
      property.list = w.size() >= 2 && w[1] == "list";
      if (w.size() < (property.list ? 5u : 3u)) {
        refuse("incomplete PLY property declaration");
      }
      // The reader takes the name from its place in the line and ignores further words.
      property.name = property.list ? w[4] : w[2];
      if (property.list) {
        property.pointIds = elements.back().name == "face" && (w[4] == "vertex_indices" || w[4] == "vertex_index");
        if (!plyTypeSize(w[2], property.countSize, property.countSigned) ||
            !plyTypeSize(w[3], property.itemSize, property.itemSigned)) {
          refuse("unknown PLY property type in: property list " + StringUtils::shown(w[2]) + " " + StringUtils::shown(w[3]));
        }
      } else {
        if (!plyTypeSize(w[1], property.itemSize, property.itemSigned)) {
          refuse("unknown PLY property type: " + StringUtils::shown(w[1]));
        }
        if (elements.back().name == "face" && (w[2] == "vertex_indices" || w[2] == "vertex_index")) {
          refuse("the PLY face property " + w[2] + " is not a list");
        }
      }
      elements.back().properties.push_back(property);
    } else if (w[0] == "end_header") {
      ended = true;
    } else if (w[0] != "comment" && w[0] != "obj_info") {
      // The reader skips what it does not know, and a property line it skips leaves an
      // element it cannot free.
      refuse("unknown PLY header keyword '" + StringUtils::shown(w[0]) + "'");
    }
  }
  if (!ended) {
    refuse("the PLY header has no end_header line");
  }
  if (format == Format::Unknown) {
    refuse("the PLY header has no format line");
  }
  for (const PlyElement& element : elements) {
    if (element.properties.empty()) {
      refuse("the PLY element '" + StringUtils::shown(element.name) + "' has no properties");
    }
  }
  if (std::none_of(elements.begin(), elements.end(), [](const PlyElement& e) { return e.name == "vertex"; })) {
    refuse("the PLY file has no vertex element");
  }
  // The reader reads the vertices from the start of the body and the faces right after
  // them, whatever the header's order: other elements must come after both.
  const bool hasFaces = std::any_of(elements.begin(), elements.end(), [](const PlyElement& e) { return e.name == "face"; });
  for (size_t i = 0; i < elements.size(); i++) {
    const char* expected = i == 0 ? "vertex" : i == 1 && hasFaces ? "face" : nullptr;
    if (expected && elements[i].name != expected) {
      refuse("the PLY element '" + StringUtils::shown(elements[i].name) + "' comes before the " +
             (i == 0 ? "vertices" : "faces") + ", which the reader reads first");
    }
  }
  uint64_t vertices = 0;
  bool verticesFound = false;
  for (const PlyElement& element : elements) {
    if (element.name == "vertex" && !verticesFound) {
      // The reader looks its coordinates up without checking that they are there.
      for (const char* axis : {"x", "y", "z"}) {
        if (std::none_of(element.properties.begin(), element.properties.end(),
                         [axis](const PlyProperty& property) { return !property.list && property.name == axis; })) {
          refuse("the PLY vertex element has no " + std::string(axis) + " coordinate");
        }
      }
      vertices = element.count;
      verticesFound = true;
    }
    // The reader frees the point id lists of the faces even when it never read any.
    if (element.name == "face" &&
        std::none_of(element.properties.begin(), element.properties.end(),
                     [](const PlyProperty& property) { return property.pointIds; })) {
      refuse("the PLY face element has no vertex_indices list");
    }
  }
  auto checkPointId = [vertices](int64_t id, uint64_t face) {
    if (id < 0 || static_cast<uint64_t>(id) >= vertices) {
      refuse("face " + std::to_string(face) + " names point " + std::to_string(id) + " of " +
             std::to_string(vertices));
    }
  };

  if (format == Format::Ascii) {
    for (const PlyElement& element : elements) {
      const uint64_t capacity = s.remaining() / (2 * std::max<size_t>(element.properties.size(), 1));
      if (element.count > capacity) {
        refuseCount(element.count, "\"" + element.name + "\" elements", capacity);
      }
      for (uint64_t i = 0; i < element.count; i++) {
        if (s.atEnd()) {
          refuseCount(element.count, "\"" + element.name + "\" elements", i);
        }
        std::string line = plyLine(s);
        // The reader splits its lines as C strings, on spaces and tabs: a NUL byte or a
        // carriage return inside a line would hide values from it that are counted here.
        if (line.find('\0') != std::string::npos) {
          refuse("a PLY line holds a NUL byte");
        }
        if (!line.empty() && line.back() == '\r') {
          line.pop_back();
        }
        if (line.find('\r') != std::string::npos) {
          refuse("a PLY line holds a carriage return");
        }
        const std::vector<std::string> w = words(line);
        // The reader rewrites some names inside its lines before it splits them (and
        // loses values doing so): a body holds numbers only.
        for (const std::string& value : w) {
          const std::string low = lower(value);
          const std::string bare = !low.empty() && (low[0] == '-' || low[0] == '+') ? low.substr(1) : low;
          if (!isDecimal(value) && bare != "nan" && bare != "inf" && bare != "infinity") {
            refuse("a PLY value is not a number: '" + StringUtils::shown(value) + "'");
          }
        }
        size_t next = 0;
        for (const PlyProperty& property : element.properties) {
          if (next >= w.size()) {
            refuse("\"" + element.name + "\" element " + std::to_string(i) + " has too few values");
          }
          if (property.list) {
            int64_t length = 0;
            if (!parseInteger(w[next], length) || length < 0 ||
                static_cast<uint64_t>(length) > w.size() - next - 1) {
              refuse("\"" + element.name + "\" element " + std::to_string(i) + " has a list length of " + w[next] +
                     " that its line does not hold");
            }
            if (property.pointIds) {
              for (int64_t k = 1; k <= length; k++) {
                int64_t id = 0;
                if (!parseInteger(w[next + static_cast<size_t>(k)], id)) {
                  refuse("a PLY point id is not a number: '" + StringUtils::shown(w[next + static_cast<size_t>(k)]) + "'");
                }
                checkPointId(id, i);
              }
            }
            next += 1 + static_cast<size_t>(length);
          } else {
            next++;
          }
        }
      }
    }
    return;
  }

  const bool bigEndian = format == Format::BigEndian;
  for (const PlyElement& element : elements) {
    size_t minimum = 0;
    for (const PlyProperty& property : element.properties) {
      minimum += property.list ? property.countSize : property.itemSize;
    }
    if (minimum == 0) {
      continue;
    }
    const uint64_t capacity = s.remaining() / minimum;
    if (element.count > capacity) {
      refuseCount(element.count, "\"" + element.name + "\" elements", capacity);
    }
    for (uint64_t i = 0; i < element.count; i++) {
      for (const PlyProperty& property : element.properties) {
        if (!property.list) {
          if (s.remaining() < property.itemSize) {
            refuseCount(element.count, "\"" + element.name + "\" elements", i);
          }
          s.skip(property.itemSize);
          continue;
        }
        if (s.remaining() < property.countSize) {
          refuseCount(element.count, "\"" + element.name + "\" elements", i);
        }
        const int64_t length = readBinaryCount(reinterpret_cast<const unsigned char*>(s.here()), property.countSize,
                                               property.countSigned, bigEndian);
        s.skip(property.countSize);
        if (length < 0) {
          refuse("\"" + element.name + "\" element " + std::to_string(i) + " has a negative list length");
        }
        if (static_cast<uint64_t>(length) > s.remaining() / property.itemSize) {
          refuseCount(element.count, "\"" + element.name + "\" elements", i);
        }
        if (property.pointIds) {
          for (int64_t k = 0; k < length; k++) {
            const auto* p = reinterpret_cast<const unsigned char*>(s.here()) + k * property.itemSize;
            checkPointId(readBinaryCount(p, property.itemSize, property.itemSigned, bigEndian), i);
          }
        }
        s.skip(static_cast<size_t>(length) * property.itemSize);
      }
    }
  }
}

void checkObjFile(const std::string& bytes) {
  // The OBJ reader copies texture coordinates and normals by the indices the faces
  // give, unchecked: every index must name an entry the file defines.
  struct Family {
    const char* keyword;
    size_t numbers;
    uint64_t count = 0;
  };
  Family families[] = {{"v", 3}, {"vt", 2}, {"vn", 3}};
  struct Reference {
    int64_t index;
    size_t family;
    uint64_t definedSoFar;
  };
  std::vector<Reference> references;
  Scanner s(bytes);
  while (!s.atEnd()) {
    auto nextLine = [&s]() {
      std::string text = s.line();
      if (!text.empty() && text.back() == '\r') {
        text.pop_back();
      }
      return text;
    };
    // The reader splits at every white-space character, form feeds and vertical tabs too.
    const char* space = " \t\r\v\f";
    std::string line = nextLine();
    std::vector<std::string> w = words(line, space);
    if (w.empty()) {
      continue;
    }
    // A face, line or point list ending in a backslash continues on the next line;
    // other lines (comments too) end where they end, as the reader takes them.
    if (w[0] == "f" || w[0] == "l" || w[0] == "p") {
      while (!line.empty() && line.back() == '\\' && !s.atEnd()) {
        line.back() = ' ';
        line += nextLine();
      }
      w = words(line, space);
    }
    bool defined = false;
    for (Family& family : families) {
      if (w[0] == family.keyword) {
        if (w.size() < family.numbers + 1) {
          refuse("an OBJ \"" + w[0] + "\" line has fewer than " + std::to_string(family.numbers) + " numbers");
        }
        for (size_t k = 1; k <= family.numbers; k++) {
          if (!isDecimal(w[k])) {
            refuseNonFiniteToken(w[k]);
            refuse("an OBJ value is not a number: '" + StringUtils::shown(w[k]) + "'");
          }
        }
        family.count++;
        defined = true;
      }
    }
    if (defined || (w[0] != "f" && w[0] != "l" && w[0] != "p")) {
      continue;
    }
    for (size_t k = 1; k < w.size(); k++) {
      // A corner is v, v/t, v//n or v/t/n; the reader crashes on other forms ("24/").
      std::vector<std::string> parts;
      for (size_t start = 0;;) {
        const size_t slash = std::min(w[k].find('/', start), w[k].size());
        parts.push_back(w[k].substr(start, slash - start));
        if (slash == w[k].size()) {
          break;
        }
        start = slash + 1;
      }
      if (parts.size() > 3 || parts.back().empty() || (parts.size() == 2 && parts[1].empty())) {
        refuse("an OBJ corner is not v, v/t, v//n or v/t/n: '" + StringUtils::shown(w[k]) + "'");
      }
      for (size_t part = 0; part < parts.size(); part++) {
        if (parts[part].empty() && part == 1) {
          continue;  // v//n
        }
        int64_t index = 0;
        if (!parseInteger(parts[part], index) || index == 0) {
          refuse("an OBJ index is not a non-zero number: '" + StringUtils::shown(w[k]) + "'");
        }
        references.push_back({index, part, families[part].count});
      }
    }
  }
  for (const Reference& reference : references) {
    // Negative indices count back from the entries defined so far.
    const uint64_t defined = reference.index < 0 ? reference.definedSoFar : families[reference.family].count;
    const uint64_t magnitude = static_cast<uint64_t>(reference.index < 0 ? -reference.index : reference.index);
    if (magnitude > defined) {
      refuse("an OBJ index " + std::to_string(reference.index) + " names one of " + std::to_string(defined) + " \"" +
             families[reference.family].keyword + "\" entries");
    }
  }
}

void checkVtpFile(const std::string& bytes) {
  // The XML reader allocates every array by the counts the markup declares before it
  // reads the data. Stored data takes at least a byte per value, or a ten-thousandth
  // of one when compressed, so larger counts cannot be backed by the file.
  const size_t end = std::min(bytes.find("<AppendedData"), bytes.size());
  const bool compressed = bytes.find("compressor=", 0) < end;
  const uint64_t capacity = std::max<uint64_t>(compressed ? uint64_t(bytes.size()) * 10000 : bytes.size(), 64);
  uint64_t points = 0, cells = 0, section = 0;
  uint64_t kinds[4] = {0, 0, 0, 0};  // verts, lines, strips, polys
  size_t wordSize = 4;
  bool bigEndian = false;
  // Binary data starts with a header of sizes (a block count, the block sizes and the
  // compressed sizes when compressed) that the reader allocates by.
  auto checkBlockHeader = [&](const std::string& header) {
    const size_t words = compressed ? 3 : 1;
    if (header.size() < words * wordSize) {
      return;  // too short to hold a header: the reader fails on it
    }
    const uint64_t first = headerWord(header, 0, wordSize, bigEndian);
    if (!compressed) {
      if (first > capacity) {
        refuseCount(first, "bytes of array data", capacity);
      }
      return;
    }
    const uint64_t blockSize = headerWord(header, 1, wordSize, bigEndian);
    const uint64_t lastSize = headerWord(header, 2, wordSize, bigEndian);
    if (first > capacity || blockSize > capacity || lastSize > capacity ||
        (blockSize > 0 && first > capacity / blockSize)) {
      refuse("a compressed array declares " + std::to_string(first) + " blocks of " + std::to_string(blockSize) +
             " bytes, more than the file can hold");
    }
    // The compressed size of each block follows; the blocks are stored in the file.
    for (size_t k = 0; k < first && (3 + k + 1) * wordSize <= header.size(); k++) {
      const uint64_t stored = headerWord(header, 3 + k, wordSize, bigEndian);
      if (stored > bytes.size()) {
        refuseCount(stored, "bytes of compressed data", bytes.size());
      }
    }
  };
  const size_t appended = bytes.find("<AppendedData");
  const size_t appendedStart = appended == std::string::npos ? std::string::npos : bytes.find('_', appended);
  bool appendedRaw = appended != std::string::npos && bytes.find("encoding=\"raw\"", appended) < appendedStart;
  size_t pos = 0;
  while ((pos = bytes.find('<', pos)) < end) {
    const size_t close = std::min(bytes.find('>', pos), end);
    const std::string tag = bytes.substr(pos + 1, close - pos - 1);
    pos = close;
    const size_t nameEnd = std::min(tag.find_first_of(" \t\r\n/"), tag.size());
    const std::string name = tag.substr(0, nameEnd);
    // Attributes as name="value" or name='value'.
    std::vector<std::pair<std::string, std::string>> attributes;
    for (size_t i = nameEnd; i < tag.size();) {
      const size_t equals = tag.find('=', i);
      if (equals == std::string::npos || equals + 1 >= tag.size()) {
        break;
      }
      const char quote = tag[equals + 1];
      const size_t valueEnd = (quote == '"' || quote == '\'') ? tag.find(quote, equals + 2) : std::string::npos;
      if (valueEnd == std::string::npos) {
        break;
      }
      const size_t nameStart = tag.find_last_of(" \t\r\n", equals) + 1;
      attributes.emplace_back(tag.substr(nameStart, equals - nameStart), tag.substr(equals + 2, valueEnd - equals - 2));
      i = valueEnd + 1;
    }
    auto number = [&](const std::string& key, uint64_t fallback) {
      for (const auto& [k, v] : attributes) {
        if (k == key) {
          int64_t n = 0;
          if (!parseInteger(v, n) || n < 0) {
            refuse("the attribute " + key + " is not a count: '" + StringUtils::shown(v) + "'");
          }
          if (static_cast<uint64_t>(n) > capacity) {
            refuseCount(static_cast<uint64_t>(n), key.compare(0, 8, "NumberOf") == 0 ? lower(key.substr(8)) : "values",
                        capacity);
          }
          return static_cast<uint64_t>(n);
        }
      }
      return fallback;
    };
    auto text = [&](const std::string& key) {
      for (const auto& [k, v] : attributes) {
        if (k == key) {
          return v;
        }
      }
      return std::string();
    };
    if (name == "VTKFile") {
      wordSize = text("header_type") == "UInt64" ? 8 : 4;
      bigEndian = text("byte_order") == "BigEndian";
    } else if (name == "Piece") {
      points = number("NumberOfPoints", 0);
      const char* keys[] = {"NumberOfVerts", "NumberOfLines", "NumberOfStrips", "NumberOfPolys"};
      cells = 0;
      for (int k = 0; k < 4; k++) {
        kinds[k] = number(keys[k], 0);
        cells += kinds[k];
      }
    } else if (name == "PointData" || name == "Points") {
      section = points;
    } else if (name == "CellData") {
      section = cells;
    } else if (name == "Verts" || name == "Lines" || name == "Strips" || name == "Polys") {
      section = kinds[name == "Verts" ? 0 : name == "Lines" ? 1 : name == "Strips" ? 2 : 3];
    } else if (name == "FieldData") {
      section = 0;
    } else if (name == "DataArray") {
      const uint64_t components = number("NumberOfComponents", 1);
      const uint64_t tuples = number("NumberOfTuples", section);
      if (components > 0 && tuples > capacity / components) {
        refuseCount(tuples, "tuples of " + std::to_string(components) + " components", capacity / components);
      }
      const std::string format = text("format");
      if (format == "ascii") {
        // The reader cannot read infinite values as VTK's writer writes them
        // ("Infinity") and reads "-inf" as +inf: such a file is refused for its value.
        // NaN values read as written.
        const size_t dataEnd = std::min(bytes.find('<', close + 1), end);
        for (size_t at = close + 1; at < dataEnd;) {
          while (at < dataEnd && isBlank(bytes[at])) at++;
          const size_t tokenEnd = std::min(bytes.find_first_of(" \t\r\n\f\v<", at), dataEnd);
          // strtod stops at the blank or the '<' that ends the token.
          const double value = at < tokenEnd ? std::strtod(bytes.c_str() + at, nullptr) : 0.0;
          if (std::isinf(value)) {
            refuse(notANumberMessage(value));
          }
          at = tokenEnd;
        }
      }
      // The header: three words and one per block (a few blocks are enough to check
      // the sizes the reader allocates first).
      const size_t words = (compressed ? 3 + 64 : 1) * wordSize;
      if (format == "binary") {
        checkBlockHeader(base64Prefix(bytes, close + 1, words));
      } else if (format == "appended" && appendedStart != std::string::npos) {
        int64_t offset = 0;
        if (!parseInteger(text("offset"), offset) || offset < 0 ||
            static_cast<uint64_t>(offset) >= bytes.size() - appendedStart) {
          refuse("an appended array's offset lies outside the file");
        }
        const size_t at = appendedStart + 1 + static_cast<size_t>(offset);
        checkBlockHeader(appendedRaw ? bytes.substr(at, words) : base64Prefix(bytes, at, words));
      }
    } else {
      for (const auto& [k, v] : attributes) {
        if (k == "length" || k.compare(0, 8, "NumberOf") == 0) {
          number(k, 0);
        }
      }
    }
  }
}

void checkStlFile(const std::string& bytes) {
  // The reader takes a file for binary when enough of its first bytes are not text;
  // a text file passes unchecked.
  if (bytes.size() < 84) {
    return;
  }
  const size_t probe = std::min<size_t>(bytes.size(), 256);
  size_t text = 0;
  for (size_t i = 0; i < probe; i++) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if ((c >= 0x20 && c < 0x80) || c == '\n' || c == '\r' || c == '\t') {
      text++;
    }
  }
  if ((probe - text) * 20 < probe) {
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + 80);
  const uint64_t triangles = uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24;
  const uint64_t capacity = (bytes.size() - 84) / 50;
  if (triangles > capacity) {
    refuseCount(triangles, "triangles", capacity);
  }
}

void checkMeshFile(const std::string& pathname) {
  const bool vtk = StringUtils::hasSuffix(pathname, ".vtk");
  const bool ply = StringUtils::hasSuffix(pathname, ".ply");
  const bool stl = StringUtils::hasSuffix(pathname, ".stl");
  const bool obj = StringUtils::hasSuffix(pathname, ".obj");
  const bool vtp = StringUtils::hasSuffix(pathname, ".vtp");
  if (!vtk && !ply && !stl && !obj && !vtp) {
    return;
  }
  // A named pipe would block the read (and the reader after it), a device never end.
  std::string bytes;
  try {
    bytes = readRegularFile(pathname, maxMeshFileBytes);
  } catch (const RegularFileError& e) {
    if (e.reason() == RegularFileError::Reason::CannotOpen) {
      return;  // the reader reports a file it cannot open
    }
    refuse("the file is " + e.detail());
  }
  if (vtk) {
    checkLegacyVtkFile(bytes);
  } else if (ply) {
    checkPlyFile(bytes);
  } else if (obj) {
    checkObjFile(bytes);
  } else if (vtp) {
    checkVtpFile(bytes);
  } else {
    checkStlFile(bytes);
  }
}

}  // namespace zorvane
