#include "Mesh/MeshFileChecks.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Utils/StringUtils.h"

namespace zorvane {

namespace {

//! Thrown inside a walk when the file holds something the walk does not follow: the
//! rest of the file is left to the reader.
struct StopChecking {};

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

//! Bytes per value of a legacy binary array; 0 for a type the walk does not follow.
size_t legacyTypeSize(const std::string& type) {
  static const std::pair<const char*, size_t> sizes[] = {
      {"unsigned_char", 1}, {"signed_char", 1}, {"char", 1},    {"unsigned_short", 2}, {"short", 2},
      {"unsigned_int", 4},  {"int", 4},         {"vtkidtype", 4}, {"unsigned_long", 8},  {"long", 8},
      {"vtktypeint64", 8},  {"vtktypeuint64", 8}, {"vtktypeint32", 4}, {"vtktypeuint32", 4},
      {"vtktypeint16", 2},  {"vtktypeuint16", 2}, {"vtktypeint8", 1},  {"vtktypeuint8", 1},
      {"float", 4},         {"double", 8}};
  for (const auto& entry : sizes) {
    if (type == entry.first) {
      return entry.second;
    }
  }
  return 0;
}

class LegacyVtkWalk {
 public:
  explicit LegacyVtkWalk(const std::string& bytes) : s_(bytes) {}

  void run() {
    const std::string first = s_.line();
    if (first.compare(0, 14, "# vtk DataFile") != 0) {
      return;  // not a legacy file: the reader says so
    }
    const size_t version = first.find("Version");
    if (version != std::string::npos) {
      major_ = std::atoi(first.c_str() + version + 7);
    }
    s_.line();  // title
    const std::string format = lower(s_.token());
    if (startsWith(format, "binary")) {
      binary_ = true;
    } else if (!startsWith(format, "ascii")) {
      return;
    }

    std::string keyword = keywordToken();
    if (startsWith(keyword, "dataset")) {
      if (!startsWith(lower(s_.token()), "polydata")) {
        return;
      }
      keyword = keywordToken();
    }
    while (!keyword.empty()) {
      if (startsWith(keyword, "field")) {
        fieldData();
      } else if (startsWith(keyword, "points")) {
        const uint64_t n = count("points");
        array(lower(s_.token()), n, 3, "points");
      } else if (startsWith(keyword, "vertices") || startsWith(keyword, "lines") ||
                 startsWith(keyword, "polygons") || startsWith(keyword, "triangle_strips")) {
        cells();
      } else if (startsWith(keyword, "cell_data") || startsWith(keyword, "point_data")) {
        attributes(count("data values"));
        return;
      } else {
        return;  // the reader reports the unknown keyword
      }
      keyword = keywordToken();
    }
  }

 private:
  //! Keywords and names are read by the reader into 256-byte buffers.
  std::string keywordToken() {
    std::string token = s_.token();
    if (token.size() > 255) {
      refuse("a keyword or name is longer than 255 characters");
    }
    return lower(token);
  }

  uint64_t count(const std::string& what) {
    int64_t value = 0;
    if (!parseInteger(s_.token(), value)) {
      throw StopChecking();  // the reader fails on a count it cannot read
    }
    if (value < 0) {
      refuse("declared a negative number of " + what);
    }
    return static_cast<uint64_t>(value);
  }

  //! Values a text block of the remaining bytes can hold (one digit and a blank each).
  uint64_t textCapacity() const { return (s_.remaining() + 1) / 2; }

  //! Skips the line break after the keyword line of a binary block.
  void startBinaryBlock() {
    if (s_.lineLength() > 255) {
      refuse("a keyword line is longer than 255 characters");
    }
    s_.line();
  }

  void array(const std::string& type, uint64_t tuples, uint64_t components, const std::string& what) {
    if (components == 0) {
      return;
    }
    if (tuples > std::numeric_limits<uint64_t>::max() / 8 / components) {
      refuseCount(tuples, what, 0);
    }
    const uint64_t values = tuples * components;
    if (type == "string" || type == "utf8_string") {
      if (binary_) {
        throw StopChecking();  // length-prefixed strings: left to the reader
      }
      s_.line();
      for (uint64_t i = 0; i < values; i++) {
        if (s_.atEnd()) {
          refuseCount(tuples, what, i / components);
        }
        s_.line();
      }
      metadata();
      return;
    }
    if (binary_) {
      uint64_t bytes = 0;
      if (type == "bit") {
        bytes = (values + 7) / 8;
      } else {
        const size_t size = legacyTypeSize(type);
        if (size == 0) {
          throw StopChecking();
        }
        bytes = values * size;
      }
      startBinaryBlock();
      if (bytes > s_.remaining()) {
        const uint64_t perTuple = type == "bit" ? 1 : legacyTypeSize(type) * components;
        refuseCount(tuples, what, type == "bit" ? s_.remaining() * 8 / components : s_.remaining() / perTuple);
      }
      s_.skip(bytes);
    } else {
      if (type != "bit" && legacyTypeSize(type) == 0) {
        throw StopChecking();
      }
      if (values > textCapacity()) {
        refuseCount(tuples, what, textCapacity() / components);
      }
      for (uint64_t i = 0; i < values; i++) {
        if (!s_.skipToken()) {
          refuseCount(tuples, what, i / components);
        }
      }
    }
    metadata();
  }

  //! An optional METADATA block after an array ends at an empty line.
  void metadata() {
    const size_t mark = s_.position();
    if (lower(s_.token()) != "metadata") {
      s_.seek(mark);
      return;
    }
    s_.line();
    while (!s_.atEnd()) {
      const std::string text = s_.line();
      if (text.find_first_not_of(" \t\r") == std::string::npos) {
        return;
      }
    }
  }

  //! Integer values of a cell block, as the reader reads them.
  int64_t cellValue(const std::string& type) {
    if (binary_) {
      const size_t size = type.empty() ? 4 : legacyTypeSize(type);
      if (size != 4 && size != 8) {
        throw StopChecking();
      }
      // Legacy binary data is big-endian.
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
      throw StopChecking();
    }
    return value;
  }

  uint64_t cellCapacity(size_t size) const { return binary_ ? s_.remaining() / size : textCapacity(); }

  void cells() {
    const uint64_t first = count("cells");
    const uint64_t second = count("cell ids");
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
        const int64_t points = cellValue("");
        read++;
        if (points < 0 || static_cast<uint64_t>(points) > second - read) {
          refuse("a cell of " + std::to_string(points) + " points runs past the " + std::to_string(second) +
                 " declared cell ids");
        }
        for (int64_t k = 0; k < points; k++) {
          cellValue("");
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
    if (!startsWith(keywordToken(), "offsets")) {
      throw StopChecking();
    }
    const std::string offsetType = lower(s_.token());
    if (binary_) {
      startBinaryBlock();
    }
    const size_t offsetSize = legacyTypeSize(offsetType);
    if (offsetSize == 0) {
      throw StopChecking();
    }
    const uint64_t capacity = cellCapacity(offsetSize);
    if (first > capacity) {
      refuseCount(first > 0 ? first - 1 : 0, "cells", capacity > 0 ? capacity - 1 : 0);
    }
    int64_t previous = 0;
    for (uint64_t i = 0; i < first; i++) {
      const int64_t offset = cellValue(offsetType);
      if ((i == 0 && offset != 0) || offset < previous || static_cast<uint64_t>(offset) > second) {
        refuse("the cell offsets do not describe the " + std::to_string(second) + " declared cell ids");
      }
      previous = offset;
    }
    if (first > 0 ? static_cast<uint64_t>(previous) != second : second != 0) {
      refuse("the cell offsets do not describe the " + std::to_string(second) + " declared cell ids");
    }
    metadata();
    if (!startsWith(keywordToken(), "connectivity")) {
      throw StopChecking();
    }
    array(lower(s_.token()), second, 1, "cell ids");
  }

  void fieldData() {
    s_.token();  // name
    const uint64_t arrays = count("field arrays");
    if (arrays > textCapacity()) {
      refuseCount(arrays, "field arrays", textCapacity());
    }
    for (uint64_t i = 0; i < arrays; i++) {
      const std::string name = keywordToken();
      if (name.empty()) {
        refuseCount(arrays, "field arrays", i);
      }
      if (name == "null_array") {
        continue;
      }
      const uint64_t components = count("components");
      const uint64_t tuples = count("field values");
      array(lower(s_.token()), tuples, components, "field values");
    }
  }

  void attributes(uint64_t n) {
    while (true) {
      const std::string keyword = keywordToken();
      if (keyword.empty()) {
        return;
      }
      if (startsWith(keyword, "scalars")) {
        keywordToken();  // name
        const std::string type = lower(s_.token());
        std::string next = keywordToken();
        uint64_t components = 1;
        if (!startsWith(next, "lookup_table")) {
          int64_t value = 0;
          if (!parseInteger(next, value) || value < 1) {
            return;
          }
          components = static_cast<uint64_t>(value);
          next = keywordToken();
        }
        if (!startsWith(next, "lookup_table")) {
          return;
        }
        keywordToken();  // table name
        array(type, n, components, "data values");
      } else if (startsWith(keyword, "vectors") || startsWith(keyword, "normals")) {
        keywordToken();
        array(lower(s_.token()), n, 3, "data values");
      } else if (startsWith(keyword, "tensors6")) {
        keywordToken();
        array(lower(s_.token()), n, 6, "data values");
      } else if (startsWith(keyword, "tensors")) {
        keywordToken();
        array(lower(s_.token()), n, 9, "data values");
      } else if (startsWith(keyword, "texture_coordinates")) {
        keywordToken();
        const uint64_t dimension = count("texture dimensions");
        if (dimension < 1 || dimension > 3) {
          return;
        }
        array(lower(s_.token()), n, dimension, "data values");
      } else if (startsWith(keyword, "color_scalars")) {
        keywordToken();
        const uint64_t components = count("colour components");
        array(binary_ ? "unsigned_char" : "float", n, components, "data values");
      } else if (startsWith(keyword, "lookup_table")) {
        keywordToken();
        const uint64_t size = count("table entries");
        array(binary_ ? "unsigned_char" : "float", size, 4, "table entries");
      } else if (startsWith(keyword, "global_ids") || startsWith(keyword, "pedigree_ids") ||
                 startsWith(keyword, "edge_flags")) {
        keywordToken();
        array(lower(s_.token()), n, 1, "data values");
      } else if (startsWith(keyword, "field")) {
        fieldData();
      } else if (startsWith(keyword, "point_data") || startsWith(keyword, "cell_data")) {
        n = count("data values");
      } else {
        return;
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

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> result;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
      i++;
    }
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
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

}  // namespace

void checkLegacyVtkFile(const std::string& bytes) {
  try {
    LegacyVtkWalk(bytes).run();
  } catch (const StopChecking&) {
  }
}

void checkPlyFile(const std::string& bytes) {
  Scanner s(bytes);
  if (words(plyLine(s)) != std::vector<std::string>{"ply"}) {
    return;
  }
  enum class Format { Unknown, Ascii, BigEndian, LittleEndian } format = Format::Unknown;
  std::vector<PlyElement> elements;
  bool ended = false;
  while (!s.atEnd() && !ended) {
    const std::vector<std::string> w = words(plyLine(s));
    if (w.empty()) {
      continue;
    }
    if (w[0] == "format" && w.size() >= 2) {
      format = w[1] == "ascii"                  ? Format::Ascii
               : w[1] == "binary_big_endian"    ? Format::BigEndian
               : w[1] == "binary_little_endian" ? Format::LittleEndian
                                                : Format::Unknown;
    } else if (w[0] == "element" && w.size() >= 3) {
      int64_t n = 0;
      if (!parseInteger(w[2], n) || n < 0) {
        refuse("a PLY element count is not a non-negative number: " + w[2]);
      }
      elements.push_back({w[1], static_cast<uint64_t>(n), {}});
    } else if (w[0] == "property") {
      if (elements.empty()) {
        refuse("a PLY property comes before any element");
      }
      PlyProperty property;
      bool itemSigned = false;
      if (w.size() >= 5 && w[1] == "list") {
        property.list = true;
        if (!plyTypeSize(w[2], property.countSize, property.countSigned) ||
            !plyTypeSize(w[3], property.itemSize, itemSigned)) {
          refuse("unknown PLY property type in: property list " + w[2] + " " + w[3]);
        }
      } else if (w.size() >= 3 && w[1] != "list") {
        if (!plyTypeSize(w[1], property.itemSize, itemSigned)) {
          refuse("unknown PLY property type: " + w[1]);
        }
      } else {
        refuse("incomplete PLY property declaration");
      }
      elements.back().properties.push_back(property);
    } else if (w[0] == "end_header") {
      ended = true;
    }
  }
  if (!ended || format == Format::Unknown) {
    return;  // the reader reports a header it cannot use
  }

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
        const std::vector<std::string> w = words(plyLine(s));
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
        s.skip(static_cast<size_t>(length) * property.itemSize);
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
  if (!vtk && !ply && !stl) {
    return;
  }
  std::ifstream in(pathname, std::ios::binary);
  if (!in) {
    return;  // the reader reports a file it cannot open
  }
  std::ostringstream content;
  content << in.rdbuf();
  const std::string bytes = content.str();
  if (vtk) {
    checkLegacyVtkFile(bytes);
  } else if (ply) {
    checkPlyFile(bytes);
  } else {
    checkStlFile(bytes);
  }
}

}  // namespace zorvane
