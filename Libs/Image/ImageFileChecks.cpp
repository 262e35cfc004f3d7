#include "Image/ImageFileChecks.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Utils/RegularFile.h"
#include "Utils/StringUtils.h"

namespace zorvane {

namespace {

//! Longest header line accepted; the files the writers produce stay far below.
constexpr size_t maxLineLength = 8192;
//! Longest NRRD field line and data file path: the NRRD reader formats the text of a
//! field it cannot parse, or the path of a data file it cannot open, into a message
//! buffer of about a thousand characters and aborts the process on a longer text.
constexpr size_t maxNrrdFieldLength = 900;
//! Largest expansion of deflate-compressed data (its limit is about 1032 to 1).
constexpr uint64_t maxDeflateRatio = 1100;

[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument(what); }

void refuseData(uint64_t declared, uint64_t available) {
  refuse("declared " + std::to_string(declared) + " bytes of voxel data but the file holds at most " +
         std::to_string(available));
}

//! A size a text header declares: a positive whole number small enough to convert.
uint64_t wholeSize(double size) {
  if (size < 1 || size != std::floor(size)) {
    refuse("the header declares a size of " + std::to_string(size) + " (sizes must be positive)");
  }
  // Whole numbers beyond 2^53 are not exact in a double, and far beyond any file.
  if (size > 9007199254740992.0) {
    refuse("the header declares a size of " + std::to_string(size) + ", more than any file holds");
  }
  return static_cast<uint64_t>(size);
}

//! A printf pattern with exactly one field for an int ("%d", "%03d", "%5i"; "%%" aside).
bool isNumberPattern(const std::string& pattern) {
  int fields = 0;
  for (size_t i = 0; i < pattern.size(); i++) {
    if (pattern[i] != '%') {
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      i++;
      continue;
    }
    size_t k = i + 1;
    while (k < pattern.size() && (pattern[k] == '0' || pattern[k] == '-')) k++;
    while (k < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[k]))) k++;
    if (k >= pattern.size() || std::string("diuxXo").find(pattern[k]) == std::string::npos) {
      return false;
    }
    fields++;
    i = k;
  }
  return fields == 1;
}

//! Size of a file, or -1 when it does not exist or cannot be examined. Something of that
//! name that is no regular file (a folder, a named pipe, a device) is refused: the reader
//! would wait on a pipe for ever and never reach the end of a device. (The image file
//! itself is checked first, so a refusal here names a data file its header names.)
int64_t fileSize(const std::string& path) {
  try {
    return static_cast<int64_t>(checkRegularFile(path, std::numeric_limits<int64_t>::max()));
  } catch (const RegularFileError& e) {
    if (e.reason() == RegularFileError::Reason::CannotOpen) {
      return -1;
    }
    refuse("the data file '" + StringUtils::shown(path.substr(path.rfind('/') + 1)) + "' is " + e.detail());
  }
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

//! The whitespace-separated numbers of a text; false when one does not read whole.
bool numbers(const std::string& text, std::vector<double>& values) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  std::string word;
  values.clear();
  while (in >> word) {
    if (lower(word) == "nan") {
      values.push_back(std::numeric_limits<double>::quiet_NaN());
      continue;
    }
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size()) {
      return false;
    }
    values.push_back(v);
  }
  return true;
}

//! Voxel count times bytes per voxel, refusing a product beyond 2^62.
uint64_t dataBytes(const std::vector<uint64_t>& sizes, uint64_t bytesPerVoxel) {
  uint64_t total = bytesPerVoxel;
  for (uint64_t size : sizes) {
    if (size != 0 && total > (uint64_t(1) << 62) / size) {
      refuse("the header declares more voxels than can be stored");
    }
    total *= size;
  }
  return total;
}

//! The rows of a square matrix must be finite and independent.
void checkOrientation(const std::vector<std::vector<double>>& rows, const std::string& what) {
  for (const auto& row : rows) {
    for (double v : row) {
      if (!std::isfinite(v)) {
        refuse("the " + what + " is not finite");
      }
    }
  }
  // The readers decompose the matrix in single precision, which does not come back
  // from values near its limits or from lengths a trillion times apart.
  double smallest = std::numeric_limits<double>::infinity(), largest = 0.0;
  for (size_t i = 0; i < rows.size(); i++) {
    double row = 0.0, column = 0.0;
    for (size_t j = 0; j < rows[i].size(); j++) {
      const double v = std::abs(rows[i][j]);
      if (v != 0.0 && (v < 1e-30 || v > 1e30)) {
        refuse("the " + what + " holds a value out of range");
      }
      row += v * v;
      column += j < rows.size() && i < rows[j].size() ? rows[j][i] * rows[j][i] : 0.0;
    }
    for (double length : {row, column}) {
      if (length > 0.0) {
        smallest = std::min(smallest, length);
        largest = std::max(largest, length);
      }
    }
  }
  if (largest > 0.0 && largest / smallest > 1e24) {
    refuse("the " + what + " spans lengths too far apart");
  }
  // Gaussian elimination with partial pivoting, scaled by the row lengths.
  std::vector<std::vector<double>> m = rows;
  const size_t n = m.size();
  for (auto& row : m) {
    double norm = 0.0;
    for (double v : row) norm = std::max(norm, std::abs(v));
    if (norm == 0.0) {
      refuse("the " + what + " is singular");
    }
    for (double& v : row) v /= norm;
  }
  for (size_t k = 0; k < n; k++) {
    size_t pivot = k;
    for (size_t i = k + 1; i < n; i++) {
      if (std::abs(m[i][k]) > std::abs(m[pivot][k])) pivot = i;
    }
    if (std::abs(m[pivot][k]) < 1e-12) {
      refuse("the " + what + " is singular");
    }
    std::swap(m[k], m[pivot]);
    for (size_t i = k + 1; i < n; i++) {
      const double f = m[i][k] / m[k][k];
      for (size_t j = k; j < n; j++) m[i][j] -= f * m[k][j];
    }
  }
}

//! Header lines of a text format, each at most maxLineLength long.
class LineReader {
 public:
  explicit LineReader(const std::string& path, size_t limit = maxLineLength)
      : in_(path, std::ios::binary), limit_(limit) {}
  bool open() const { return static_cast<bool>(in_); }

  //! The next line without its line end; false at the end of the file.
  bool next(std::string& line) {
    line.clear();
    char c;
    bool any = false;
    while (in_.get(c)) {
      any = true;
      consumed_++;
      if (c == '\n') {
        break;
      }
      if (c == '\0') {
        refuse("a header line holds a NUL byte");
      }
      line += c;
      if (line.size() > limit_) {
        refuse("a header line is longer than " + std::to_string(limit_) + " characters");
      }
    }
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    return any;
  }

  //! Bytes read so far: where the data starts once the header is read.
  uint64_t consumed() const { return consumed_; }

 private:
  std::ifstream in_;
  size_t limit_;
  uint64_t consumed_ = 0;
};

//---------------------------------------------------------------------------
// NRRD

uint64_t nrrdTypeSize(const std::string& type) {
  static const std::pair<const char*, uint64_t> types[] = {
      {"signed char", 1}, {"int8", 1}, {"int8_t", 1}, {"uchar", 1}, {"unsigned char", 1}, {"uint8", 1},
      {"uint8_t", 1}, {"short", 2}, {"short int", 2}, {"signed short", 2}, {"signed short int", 2},
      {"int16", 2}, {"int16_t", 2}, {"ushort", 2}, {"unsigned short", 2}, {"unsigned short int", 2},
      {"uint16", 2}, {"uint16_t", 2}, {"int", 4}, {"signed int", 4}, {"int32", 4}, {"int32_t", 4},
      {"uint", 4}, {"unsigned int", 4}, {"uint32", 4}, {"uint32_t", 4}, {"longlong", 8}, {"long long", 8},
      {"long long int", 8}, {"signed long long", 8}, {"signed long long int", 8}, {"int64", 8},
      {"int64_t", 8}, {"ulonglong", 8}, {"unsigned long long", 8}, {"unsigned long long int", 8},
      {"uint64", 8}, {"uint64_t", 8}, {"float", 4}, {"double", 8}};
  for (const auto& entry : types) {
    if (type == entry.first) {
      return entry.second;
    }
  }
  return 0;
}

//! "(a,b,c)" vectors and "none" of a space directions field.
std::vector<std::vector<double>> nrrdVectors(const std::string& text) {
  std::vector<std::vector<double>> vectors;
  size_t pos = 0;
  while (true) {
    const size_t next = text.find_first_not_of(" \t", pos);
    if (next == std::string::npos) {
      break;
    }
    if (text.compare(next, 4, "none") == 0) {
      vectors.emplace_back();
      pos = next + 4;
      continue;
    }
    if (text[next] != '(') {
      refuse("the space directions are not vectors: '" + text.substr(0, 60) + "'");
    }
    const size_t close = text.find(')', next);
    if (close == std::string::npos) {
      refuse("the space directions are not vectors: '" + text.substr(0, 60) + "'");
    }
    std::string inner = text.substr(next + 1, close - next - 1);
    std::replace(inner.begin(), inner.end(), ',', ' ');
    std::vector<double> values;
    if (!numbers(inner, values)) {
      refuse("the space directions are not vectors: '" + text.substr(0, 60) + "'");
    }
    vectors.push_back(values);
    pos = close + 1;
  }
  return vectors;
}

}  // namespace

void checkNrrdFile(const std::string& pathname) {
  LineReader reader(pathname);
  std::string line;
  if (!reader.open() || !reader.next(line) || line.compare(0, 4, "NRRD") != 0) {
    return;  // not a NRRD header: the reader says what it is
  }
  int64_t dimension = -1;
  std::vector<uint64_t> sizes;
  uint64_t typeSize = 0;
  std::string encoding = "raw", dataFile;
  int64_t byteSkip = 0;
  std::vector<std::vector<double>> directions;
  bool attached = true;
  bool listedFiles = false;
  // The fields that hold one value per space axis need the space (or its dimension)
  // declared on an earlier line; the NRRD library refuses them otherwise.
  bool space = false, spaceDimension = false;
  while (reader.next(line)) {
    if (line.empty()) {
      break;  // the data follows
    }
    // The NRRD reader classifies header characters with the C character functions,
    // which index past their tables for bytes above 127.
    if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) > 127; })) {
      refuse("a NRRD header line holds a byte outside ASCII");
    }
    if (line[0] == '#') {
      continue;
    }
    const size_t colon = line.find(':');
    if (colon != std::string::npos && colon + 1 < line.size() && line[colon + 1] == '=') {
      continue;  // key:=value pair: kept as text, never quoted in a message
    }
    // The content field is taken as it stands; every other field can end up quoted.
    const std::string key = colon == std::string::npos ? std::string() : lower(trim(line.substr(0, colon)));
    if (key != "content" && line.size() > maxNrrdFieldLength) {
      refuse("a NRRD header field line is longer than " + std::to_string(maxNrrdFieldLength) + " characters");
    }
    if (listedFiles && folderOf(pathname).size() + line.size() > maxNrrdFieldLength) {
      refuse("a data file path is longer than " + std::to_string(maxNrrdFieldLength) + " characters");
    }
    if (colon == std::string::npos) {
      continue;
    }
    const std::string value = trim(line.substr(colon + 1));
    std::vector<double> values;
    if (key == "space" || key == "space dimension") {
      if (space || spaceDimension) {
        refuse("the NRRD header gives more than one space or space dimension field");
      }
      (key == "space" ? space : spaceDimension) = true;
    } else if ((key == "space directions" || key == "space origin" || key == "space units" ||
                key == "measurement frame") &&
               !space && !spaceDimension) {
      refuse("the NRRD header gives " + key + " before a space or space dimension field");
    }
    if (key == "dimension") {
      if (!numbers(value, values) || values.size() != 1 || values[0] < 1 || values[0] > 16 ||
          values[0] != std::floor(values[0])) {
        refuse("the header declares " + value + " dimensions (at most 16)");
      }
      dimension = static_cast<int64_t>(values[0]);
    } else if (key == "sizes") {
      std::istringstream in(value);
      std::string word;
      sizes.clear();
      while (in >> word) {
        char* end = nullptr;
        const long long size = std::strtoll(word.c_str(), &end, 10);
        if (end != word.c_str() + word.size() || size < 1) {
          refuse("the header declares a size of " + word + " (sizes must be positive)");
        }
        sizes.push_back(static_cast<uint64_t>(size));
      }
    } else if (key == "type") {
      typeSize = nrrdTypeSize(lower(value));
      if (typeSize == 0 && lower(value) != "block") {
        refuse("unknown voxel type '" + value.substr(0, 40) + "'");
      }
    } else if (key == "encoding") {
      encoding = lower(value);
    } else if (key == "data file" || key == "datafile") {
      dataFile = value;
      attached = false;
      // A relative data file is read from the header's folder.
      if (folderOf(pathname).size() + value.size() > maxNrrdFieldLength) {
        refuse("a data file path is longer than " + std::to_string(maxNrrdFieldLength) + " characters");
      }
      // The header's remaining lines name the data files.
      listedFiles = value.compare(0, 4, "LIST") == 0;
    } else if (key == "byte skip" || key == "byteskip") {
      if (!numbers(value, values) || values.size() != 1) {
        refuse("the byte skip is not a number");
      }
      byteSkip = static_cast<int64_t>(values[0]);
    } else if (key == "space directions") {
      directions = nrrdVectors(value);
    } else if (key == "spacings" || key == "space origin" || key == "thicknesses") {
      std::string text = value;
      std::replace(text.begin(), text.end(), '(', ' ');
      std::replace(text.begin(), text.end(), ')', ' ');
      std::replace(text.begin(), text.end(), ',', ' ');
      if (!numbers(text, values)) {
        refuse("the " + key + " are not numbers");
      }
      for (double v : values) {
        if (std::isinf(v) || (key == "spacings" && v == 0.0)) {
          refuse("the " + key + " hold " + std::to_string(v));
        }
      }
    }
  }
  if (dimension < 0) {
    return;  // the reader reports a header without a dimension
  }
  if (static_cast<int64_t>(sizes.size()) != dimension) {
    refuse("the header declares " + std::to_string(dimension) + " dimensions but " + std::to_string(sizes.size()) +
           " sizes");
  }
  // The spatial axes' directions form the orientation.
  std::vector<std::vector<double>> spatial;
  for (const auto& vector : directions) {
    if (!vector.empty()) {
      spatial.push_back(vector);
    }
  }
  if (!spatial.empty()) {
    for (const auto& vector : spatial) {
      if (vector.size() != spatial.size()) {
        if (std::any_of(vector.begin(), vector.end(), [](double v) { return !std::isfinite(v); })) {
          refuse("the space directions are not finite");
        }
        spatial.clear();  // not square: no orientation to check
        break;
      }
    }
    if (!spatial.empty()) {
      checkOrientation(spatial, "space directions matrix");
    }
  }
  if (typeSize == 0 || encoding.find("bz") == 0) {
    return;  // block data and bzip2 data have no size bound
  }

  const uint64_t bytes = dataBytes(sizes, typeSize);
  int64_t available = -1;
  if (attached) {
    available = fileSize(pathname) - static_cast<int64_t>(reader.consumed());
  } else if (dataFile.find('%') == std::string::npos && dataFile.compare(0, 4, "LIST") != 0) {
    const std::string path = dataFile[0] == '/' ? dataFile : folderOf(pathname) + dataFile;
    available = fileSize(path);
  }
  if (available < 0) {
    return;  // the reader reports a data file it cannot open
  }
  if (byteSkip > 0) {
    available = std::max<int64_t>(0, available - byteSkip);
  }
  uint64_t capacity = static_cast<uint64_t>(available);
  if (encoding == "gz" || encoding == "gzip") {
    capacity = capacity * maxDeflateRatio;
  } else if (encoding == "txt" || encoding == "text" || encoding == "ascii") {
    capacity = (capacity + 1) / 2 * typeSize;  // a digit and a separator per value at least
  } else if (encoding == "hex") {
    capacity /= 2;
  }
  if (bytes > capacity) {
    refuseData(bytes, capacity);
  }
}

//---------------------------------------------------------------------------
// MetaImage

namespace {

uint64_t metaTypeSize(std::string type) {
  const std::string suffix = "_ARRAY";
  if (type.size() > suffix.size() && type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0) {
    type.erase(type.size() - suffix.size());
  }
  static const std::pair<const char*, uint64_t> types[] = {
      {"MET_CHAR", 1},  {"MET_UCHAR", 1},     {"MET_ASCII_CHAR", 1}, {"MET_SHORT", 2},      {"MET_USHORT", 2},
      {"MET_INT", 4},   {"MET_UINT", 4},      {"MET_LONG", 4},       {"MET_ULONG", 4},      {"MET_LONG_LONG", 8},
      {"MET_ULONG_LONG", 8}, {"MET_FLOAT", 4}, {"MET_DOUBLE", 8}};
  for (const auto& entry : types) {
    if (type == entry.first) {
      return entry.second;
    }
  }
  return 0;
}

}  // namespace

namespace {

//! Inflates the compressed stream of `path` from byte `offset` once, into a small buffer
//! that is thrown away, and refuses a stream that is damaged, one that ends before its
//! end marker, and one that gives fewer than `skip` + `bytes` bytes (or more, when
//! `exact`). With `members`, a gzip member may follow another, as gzip's own reader
//! takes them. The messages name the file, which may be a data file beside the header.
void checkCompressedData(const std::string& path, uint64_t offset, uint64_t skip, uint64_t bytes, bool exact,
                         bool members) {
  std::ifstream in(path, std::ios::binary);
  if (!in.seekg(static_cast<std::streamoff>(offset))) {
    return;  // the reader reports what it cannot read
  }
  z_stream stream{};
  // 15 + 32: a zlib or a gzip stream, as the readers take either.
  if (inflateInit2(&stream, 15 + 32) != Z_OK) {
    return;
  }
  std::vector<unsigned char> input(1 << 16), output(1 << 16);
  const uint64_t wanted = skip + bytes;
  uint64_t produced = 0;
  int status = Z_OK;
  std::string fault;
  auto refill = [&]() {
    // Moves what is left to the front, then reads after it.
    if (stream.avail_in > 0) {
      std::memmove(input.data(), stream.next_in, stream.avail_in);
    }
    in.read(reinterpret_cast<char*>(input.data()) + stream.avail_in,
            static_cast<std::streamsize>(input.size() - stream.avail_in));
    stream.next_in = input.data();
    stream.avail_in += static_cast<uInt>(in.gcount());
  };
  while (fault.empty()) {
    if (status == Z_STREAM_END) {
      if (!members) {
        break;
      }
      // Another member follows when the next bytes are a gzip header; anything else
      // after the stream is ignored, as gzip's reader ignores it.
      if (stream.avail_in < 2) {
        refill();
      }
      if (stream.avail_in < 2 || stream.next_in[0] != 0x1f || stream.next_in[1] != 0x8b) {
        break;
      }
      inflateReset(&stream);
      status = Z_OK;
    }
    if (stream.avail_in == 0) {
      refill();
      if (stream.avail_in == 0) {
        fault = "ends early";
        break;
      }
    }
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    status = inflate(&stream, Z_NO_FLUSH);
    produced += output.size() - stream.avail_out;
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      fault = std::string("is damaged: ") + (stream.msg ? stream.msg : "unknown error");
    } else if (exact && produced > wanted) {
      fault = "holds more than the " + std::to_string(bytes) + " bytes the header declares";
    }
  }
  inflateEnd(&stream);
  if (fault.empty() && produced < wanted) {
    fault = "holds " + std::to_string(produced > skip ? produced - skip : 0) + " of the " + std::to_string(bytes) +
            " bytes the header declares";
  }
  if (!fault.empty()) {
    refuse("the compressed voxel data in '" + StringUtils::shown(path.substr(path.rfind('/') + 1)) + "' " + fault);
  }
}

}  // namespace

void checkMetaImageFile(const std::string& pathname) {
  // The MetaImage reader copies keys and values into buffers of 255 characters,
  // without checking their length.
  LineReader reader(pathname, 250);
  if (!reader.open()) {
    return;
  }
  int64_t dims = -1;
  std::vector<double> dimSize, spacing, matrix, channels;
  uint64_t typeSize = 0;
  bool compressed = false, binary = false;
  double compressedSize = 0;
  std::string dataFile;
  int64_t headerSize = 0;
  std::string line;
  bool ended = false;
  while (!ended && reader.next(line)) {
    // The reader takes the header as a stream of words, a key and its value may be on
    // different lines; this check reads lines, so every line must hold a whole entry.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      if (trim(line).empty()) {
        continue;
      }
      refuse("a MetaImage header line holds no '=': '" + StringUtils::shown(trim(line)) + "'");
    }
    const std::string key = trim(line.substr(0, equals));
    if (key.empty()) {
      refuse("a MetaImage header line has no key before its '='");
    }
    const std::string value = trim(line.substr(equals + 1));
    std::vector<double> values;
    const bool numeric = numbers(value, values);
    auto finite = [&]() {
      if (!numeric || std::any_of(values.begin(), values.end(), [](double v) { return !std::isfinite(v); })) {
        refuse("the " + key + " values are not finite numbers");
      }
    };
    if (key == "NDims") {
      if (!numeric || values.size() != 1 || values[0] != std::floor(values[0]) || values[0] < 1 || values[0] > 10) {
        refuse("the header declares " + value.substr(0, 40) + " dimensions (at most 10)");
      }
      dims = static_cast<int64_t>(values[0]);
    } else if (key == "DimSize") {
      finite();
      dimSize = values;
    } else if (key == "ElementSpacing" || key == "ElementSize") {
      finite();
      if (std::any_of(values.begin(), values.end(), [](double v) { return v == 0.0; })) {
        refuse("the " + key + " holds a zero");
      }
      spacing = values;
    } else if (key == "Offset" || key == "Origin" || key == "Position" || key == "CenterOfRotation") {
      finite();
    } else if (key == "TransformMatrix" || key == "Rotation" || key == "Orientation") {
      finite();
      matrix = values;
    } else if (key == "ElementNumberOfChannels") {
      finite();
      channels = values;
    } else if (key == "ElementType") {
      typeSize = metaTypeSize(value);
      if (typeSize == 0) {
        refuse("unknown voxel type '" + value.substr(0, 40) + "'");
      }
    } else if (key == "CompressedData") {
      compressed = lower(value) == "true";
    } else if (key == "CompressedDataSize") {
      // The reader allocates this many bytes before it reads the data.
      if (!numeric || values.empty() || !std::isfinite(values[0]) || values[0] < 0) {
        refuse("the CompressedDataSize values are not finite numbers");
      }
      compressedSize = values[0];
    } else if (key == "BinaryData") {
      binary = lower(value) == "true";
    } else if (key == "HeaderSize") {
      finite();
      headerSize = values.empty() ? 0 : static_cast<int64_t>(values[0]);
    } else if (key == "ElementDataFile") {
      dataFile = value;
      ended = true;
    }
  }
  if (dims < 0) {
    refuse("the MetaImage header declares no NDims");
  }
  if (static_cast<int64_t>(dimSize.size()) != dims) {
    refuse("the header declares " + std::to_string(dims) + " dimensions but " + std::to_string(dimSize.size()) +
           " sizes");
  }
  std::vector<uint64_t> sizes;
  for (double size : dimSize) {
    sizes.push_back(wholeSize(size));
  }
  if (!matrix.empty()) {
    if (static_cast<int64_t>(matrix.size()) != dims * dims) {
      refuse("the orientation matrix holds " + std::to_string(matrix.size()) + " values for " + std::to_string(dims) +
             " dimensions");
    }
    std::vector<std::vector<double>> rows(static_cast<size_t>(dims));
    for (size_t i = 0; i < matrix.size(); i++) {
      rows[i / static_cast<size_t>(dims)].push_back(matrix[i]);
    }
    checkOrientation(rows, "orientation matrix");
  }
  uint64_t components = 1;
  if (!channels.empty()) {
    if (channels[0] < 1 || channels[0] != std::floor(channels[0]) || channels[0] > 1e6) {
      refuse("the header declares " + std::to_string(channels[0]) + " channels");
    }
    components = static_cast<uint64_t>(channels[0]);
  }
  // A file-name pattern ("slice%03d.raw 1 10 1") is followed by its first, last and
  // step numbers; the reader divides by what it takes for them, so anything but whole
  // numbers with a step other than 0 is refused.
  if (dataFile.find('%') != std::string::npos) {
    std::istringstream words(dataFile);
    std::string word;
    words >> word;
    const std::string pattern = word;
    // The reader hands the pattern to printf with one whole number: anything but one
    // such field (and "%%") would read or write memory that is not there.
    if (!isNumberPattern(word)) {
      refuse("the data file pattern '" + StringUtils::shown(word) +
             "' must hold one whole-number field such as %03d and no other % field");
    }
    // The reader overruns a buffer on patterns of about 90 characters.
    if (word.size() > 64) {
      refuse("the data file pattern is longer than 64 characters");
    }
    std::vector<long long> numbers;
    while (words >> word) {
      char* end = nullptr;
      errno = 0;
      const long long n = std::strtoll(word.c_str(), &end, 10);
      if (*end != '\0' || errno != 0 || numbers.size() == 3) {
        numbers.clear();
        numbers.push_back(0);
        numbers.push_back(0);
        numbers.push_back(0);
        break;
      }
      numbers.push_back(n);
    }
    // Given only in part, the reader divides by zero; a step away from the last number
    // makes it loop for ever.
    if (numbers.size() == 1 || numbers.size() == 2 || (numbers.size() == 3 && numbers[2] == 0)) {
      refuse("the data file pattern must be followed by whole first, last and step numbers, the step not 0");
    }
    if (numbers.size() == 3 && (numbers[1] - static_cast<double>(numbers[0])) / static_cast<double>(numbers[2]) < 0) {
      refuse("the data file pattern's numbers name no file (first " + std::to_string(numbers[0]) + ", last " +
             std::to_string(numbers[1]) + ", step " + std::to_string(numbers[2]) + ")");
    }
    // The reader fills the slices of files it cannot open with zeros and reports
    // success: every file the numbers name must be there.
    if (numbers.size() == 3) {
      const std::string folder = pattern[0] == '/' ? "" : folderOf(pathname);
      const double count = std::floor((static_cast<double>(numbers[1]) - static_cast<double>(numbers[0])) /
                                      static_cast<double>(numbers[2])) + 1;
      if (count > 100000) {
        refuse("the data file pattern names more than 100000 files");
      }
      for (long long n = 0; n < static_cast<long long>(count); n++) {
        const long long i = numbers[0] + n * numbers[2];
        char name[160];
        // One whole-number field, checked above; the reader formats an int too.
        std::snprintf(name, sizeof(name), pattern.c_str(), static_cast<int>(i));
        if (fileSize(folder + name) < 0) {
          refuse("the data file '" + StringUtils::shown(name) + "' does not exist");
        }
      }
    }
  }
  if (typeSize == 0 || dataFile.empty()) {
    return;
  }
  sizes.push_back(components);
  // Voxel data as text takes at least two characters a value, a digit and a separator;
  // compressed data is inflated to binary values.
  const uint64_t binaryBytes = dataBytes(sizes, typeSize);
  const uint64_t bytes = binary || compressed ? binaryBytes : dataBytes(sizes, 2);
  int64_t available = -1;
  if (dataFile == "LOCAL") {
    available = fileSize(pathname) - static_cast<int64_t>(reader.consumed());
  } else if (dataFile.find('%') == std::string::npos && dataFile.compare(0, 4, "LIST") != 0 &&
             dataFile.find(' ') == std::string::npos) {
    available = fileSize(dataFile[0] == '/' ? dataFile : folderOf(pathname) + dataFile);
    // The reader does not always fail on a data file it cannot open: it may read on
    // from nothing past its buffer.
    if (available < 0) {
      refuse("the data file '" + StringUtils::shown(dataFile) + "' does not exist");
    }
  }
  if (available < 0) {
    return;
  }
  if (headerSize > 0) {
    available = std::max<int64_t>(0, available - headerSize);
  }
  if (compressed && compressedSize > static_cast<double>(available)) {
    refuse("declared " + std::to_string(static_cast<uint64_t>(std::min(compressedSize, 1.8e19))) +
           " bytes of compressed data but the file holds at most " + std::to_string(available));
  }
  const uint64_t capacity = static_cast<uint64_t>(available) * (compressed ? maxDeflateRatio : 1);
  if (bytes > capacity) {
    refuseData(bytes, capacity);
  }
  if (compressed && headerSize <= 0) {
    const bool local = dataFile == "LOCAL";
    // The reader inflates compressed voxel data in a loop that never ends on a damaged
    // stream or one that holds more than the header declares.
    checkCompressedData(local ? pathname : dataFile[0] == '/' ? dataFile : folderOf(pathname) + dataFile,
                        local ? reader.consumed() : 0, 0, binaryBytes, true, false);
  }
}

//---------------------------------------------------------------------------
// NIfTI

namespace {

uint64_t niftiTypeSize(int64_t datatype) {
  switch (datatype) {
    case 2: case 256: return 1;     // uint8, int8
    case 4: case 512: return 2;     // int16, uint16
    case 8: case 16: case 768: case 2304: return 4;  // int32, float32, uint32, rgba32
    case 32: case 64: case 1024: case 1280: return 8;  // complex64, float64, int64, uint64
    case 128: return 3;             // rgb24
    case 1536: case 1792: return 16;  // float128, complex128
    case 2048: return 32;           // complex256
    default: return 0;
  }
}

//! Reads the first bytes of a file, through gzip for ".gz" names.
std::string headerBytes(const std::string& path, size_t count) {
  std::string bytes(count, '\0');
  gzFile file = gzopen(path.c_str(), "rb");  // also reads uncompressed files
  if (!file) {
    return "";
  }
  const int n = gzread(file, &bytes[0], static_cast<unsigned>(count));
  gzclose(file);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

//! Whether a file begins as gzip data does.
bool holdsGzipData(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  return in.read(magic, 2) && magic[0] == '\x1f' && magic[1] == '\x8b';
}

class Fields {
 public:
  Fields(const std::string& bytes, bool swap) : bytes_(bytes), swap_(swap) {}

  template <typename T>
  T at(size_t offset) const {
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    if (swap_) {
      auto* p = reinterpret_cast<unsigned char*>(&value);
      std::reverse(p, p + sizeof(T));
    }
    return value;
  }

 private:
  const std::string& bytes_;
  bool swap_;
};

}  // namespace

void checkNiftiFile(const std::string& pathname) {
  const std::string bytes = headerBytes(pathname, 540);
  if (bytes.size() < 348) {
    return;  // too short for a header: the reader fails on it
  }
  int32_t sizeofHeader;
  std::memcpy(&sizeofHeader, bytes.data(), 4);
  bool swap = false;
  if (sizeofHeader != 348 && sizeofHeader != 540) {
    swap = true;
    auto* p = reinterpret_cast<unsigned char*>(&sizeofHeader);
    std::reverse(p, p + 4);
    if (sizeofHeader != 348 && sizeofHeader != 540) {
      // The reader takes the byte order from the dimension count and reads such a
      // header all the same.
      refuse("the header size field holds neither 348 nor 540");
    }
  }
  const bool two = sizeofHeader == 540;
  if (two && bytes.size() < 540) {
    refuse("the NIfTI-2 header is cut short");
  }
  const Fields f(bytes, swap);

  int64_t dim[8];
  double pixdim[8];
  for (int i = 0; i < 8; i++) {
    dim[i] = two ? f.at<int64_t>(16 + 8 * i) : f.at<int16_t>(40 + 2 * i);
    pixdim[i] = two ? f.at<double>(104 + 8 * i) : f.at<float>(76 + 4 * i);
  }
  const int64_t datatype = two ? f.at<int16_t>(12) : f.at<int16_t>(70);
  const double voxOffset = two ? static_cast<double>(f.at<int64_t>(168)) : f.at<float>(108);
  const int64_t qformCode = two ? f.at<int32_t>(344) : f.at<int16_t>(252);
  const int64_t sformCode = two ? f.at<int32_t>(348) : f.at<int16_t>(254);

  if (dim[0] < 1 || dim[0] > 7) {
    refuse("the header declares " + std::to_string(dim[0]) + " dimensions (1 to 7)");
  }
  std::vector<uint64_t> sizes;
  for (int i = 1; i <= dim[0]; i++) {
    if (dim[i] < 1) {
      refuse("the header declares a size of " + std::to_string(dim[i]) + " along dimension " + std::to_string(i));
    }
    sizes.push_back(static_cast<uint64_t>(dim[i]));
  }
  const uint64_t typeSize = niftiTypeSize(datatype);
  if (typeSize == 0) {
    refuse("unknown voxel type " + std::to_string(datatype));
  }
  for (int i = 0; i <= std::min<int64_t>(dim[0], 3); i++) {
    // Zero, or out of the range the reader's single-precision decomposition survives.
    if (!std::isfinite(pixdim[i]) ||
        (i > 0 && (pixdim[i] == 0.0 || std::abs(pixdim[i]) < 1e-30 || std::abs(pixdim[i]) > 1e30))) {
      refuse("the voxel spacing holds " + std::to_string(pixdim[i]));
    }
  }
  if (qformCode > 0) {
    for (int k = 0; k < 6; k++) {
      const double v = two ? f.at<double>(352 + 8 * k) : f.at<float>(256 + 4 * k);
      if (!std::isfinite(v)) {
        refuse("the quaternion orientation is not finite");
      }
    }
  }
  if (sformCode > 0) {
    std::vector<std::vector<double>> rows(3);
    for (int r = 0; r < 3; r++) {
      for (int c = 0; c < 4; c++) {
        const double v = two ? f.at<double>(400 + 32 * r + 8 * c) : f.at<float>(280 + 16 * r + 4 * c);
        if (!std::isfinite(v)) {
          refuse("the orientation matrix is not finite");
        }
        if (c < 3) {
          rows[r].push_back(v);
        }
      }
    }
    checkOrientation(rows, "orientation matrix");
  }
  if (!std::isfinite(voxOffset) || voxOffset < 0 || voxOffset > 9.0e18) {
    refuse("the voxel data offset is not a valid position");
  }

  const uint64_t data = dataBytes(sizes, typeSize);
  const bool gz = StringUtils::hasSuffix(pathname, ".gz");
  std::string dataPath = pathname;
  uint64_t offset = static_cast<uint64_t>(voxOffset);
  if (StringUtils::hasSuffix(pathname, ".hdr") || StringUtils::hasSuffix(pathname, ".hdr.gz")) {
    // The voxels are in the image file beside the header.
    dataPath = pathname.substr(0, pathname.size() - (gz ? 7 : 4)) + (gz ? ".img.gz" : ".img");
    if (fileSize(dataPath) < 0) {
      dataPath = pathname.substr(0, pathname.size() - (gz ? 7 : 4)) + (gz ? ".IMG.gz" : ".IMG");
    }
  }
  const int64_t size = fileSize(dataPath);
  if (size < 0) {
    return;  // the reader reports a missing image file
  }
  uint64_t capacity = static_cast<uint64_t>(size) * (gz ? maxDeflateRatio : 1);
  capacity = capacity > offset ? capacity - offset : 0;
  if (data > capacity) {
    refuseData(data, capacity);
  }
  // The reader fills what a gzip stream does not give with zeros: a stream cut short,
  // damaged or too short for the voxels is refused. (A file of that name that is not
  // gzip data at all is read as it is.)
  if (gz && holdsGzipData(dataPath)) {
    checkCompressedData(dataPath, 0, offset, data, false, true);
  }
}

void checkPngFile(const std::string& pathname) {
  // libpng allocates each chunk by the length its header declares before reading it:
  // every chunk up to the end marker must fit in the file.
  {
    std::ifstream in(pathname, std::ios::binary);
    const int64_t size = fileSize(pathname);
    int64_t at = 8;
    unsigned char head[8];
    while (at + 8 <= size && in.seekg(at) && in.read(reinterpret_cast<char*>(head), 8)) {
      const uint64_t length = (uint64_t(head[0]) << 24) | (uint64_t(head[1]) << 16) | (uint64_t(head[2]) << 8) | head[3];
      const std::string type(reinterpret_cast<const char*>(head) + 4, 4);
      const uint64_t room = static_cast<uint64_t>(size - at - 12 > 0 ? size - at - 12 : 0);
      if (length > room) {
        refuse("the PNG chunk '" + StringUtils::shown(type) + "' declares " + std::to_string(length) +
               " bytes but the file holds at most " + std::to_string(room));
      }
      if (type == "IEND") {
        break;
      }
      at += 12 + static_cast<int64_t>(length);
    }
  }
  // ITK's PNG reader leaves libpng's errors to its default handler, which aborts the
  // program; the file is decoded once here with the error-safe interface first.
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, pathname.c_str())) {
    refuse(std::string("the PNG file is damaged: ") + image.message);
  }
  image.format = PNG_FORMAT_RGBA;
  const uint64_t bytes = static_cast<uint64_t>(image.width) * image.height * 4;
  const int64_t size = fileSize(pathname);
  if (bytes > static_cast<uint64_t>(std::max<int64_t>(size, 0)) * maxDeflateRatio) {
    png_image_free(&image);
    refuseData(bytes, static_cast<uint64_t>(std::max<int64_t>(size, 0)) * maxDeflateRatio);
  }
  std::vector<unsigned char> buffer(bytes);
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    refuse("the PNG file is damaged: " + message);
  }
}

//---------------------------------------------------------------------------
// TIFF

void checkTiffFile(const std::string& pathname) {
  std::ifstream in(pathname, std::ios::binary);
  char head[16] = {};
  if (!in.read(head, 8)) {
    return;
  }
  const bool little = head[0] == 'I' && head[1] == 'I';
  if (!little && !(head[0] == 'M' && head[1] == 'M')) {
    return;  // not a TIFF file: the reader says so
  }
  const int64_t size = fileSize(pathname);
  // Unsigned integers of the file's byte order at an offset; false past the end.
  auto number = [&](uint64_t offset, size_t bytes, uint64_t& value) {
    unsigned char b[8] = {};
    if (offset > static_cast<uint64_t>(std::max<int64_t>(size, 0)) || bytes > 8) {
      return false;
    }
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(reinterpret_cast<char*>(b), static_cast<std::streamsize>(bytes))) {
      return false;
    }
    value = 0;
    for (size_t i = 0; i < bytes; i++) {
      value = (value << 8) | b[little ? bytes - 1 - i : i];
    }
    return true;
  };
  uint64_t version = 0;
  number(2, 2, version);
  const bool big = version == 43;
  if (version != 42 && !big) {
    return;
  }
  uint64_t offset = 0;
  if (!number(big ? 8 : 4, big ? 8 : 4, offset)) {
    return;
  }
  const size_t countSize = big ? 8 : 2, entrySize = big ? 20 : 12, valueCountSize = big ? 8 : 4;
  // The reader reads every page of a multi-page file into one volume laid out by the
  // first page: a page of another size or pixel type overflows it, and so does a page
  // of another subfile type (a reduced-resolution copy among full pages). Subfile
  // type (new and old), width, length, bits per sample,
  // photometric interpretation, samples per pixel, planar configuration and sample
  // format of each page, as stated (type, count and first value) or absent.
  using PageLayout = std::array<std::array<uint64_t, 3>, 9>;
  const std::array<uint64_t, 9> layoutTags = {254, 255, 256, 257, 258, 262, 277, 284, 339};
  std::vector<PageLayout> pages;
  std::set<uint64_t> visited;
  // Every directory the reader may visit, as far as the file holds them.
  while (offset != 0 && visited.size() <= 65536) {
    // The reader counts the directories by following the chain, without end on a loop.
    if (!visited.insert(offset).second) {
      refuse("the TIFF directories form a loop (directory at byte " + std::to_string(offset) + " comes again)");
    }
    uint64_t entries = 0;
    if (!number(offset, countSize, entries)) {
      return;
    }
    PageLayout layout{};
    for (uint64_t k = 0; k < std::min<uint64_t>(entries, 65536); k++) {
      const uint64_t entry = offset + countSize + k * entrySize;
      uint64_t tag = 0, type = 0, count = 0;
      if (!number(entry, 2, tag) || !number(entry + 2, 2, type) || !number(entry + 4, valueCountSize, count)) {
        return;
      }
      for (size_t t = 0; t < layoutTags.size(); t++) {
        if (tag == layoutTags[t]) {
          // A value kept in the entry itself; one kept elsewhere (several bits per
          // sample values) is compared by its type and count only.
          const uint64_t bytes = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
          uint64_t first = 0;
          if (bytes > 0 && count <= (big ? 8 : 4) / bytes) {
            number(entry + 4 + valueCountSize, bytes, first);
          }
          layout[t] = {type + 1, count, first};
        }
      }
      // The reader copies the 20 characters a date and time take, however many the
      // file stores.
      if (tag == 306 && count < 20) {
        refuse("the TIFF date and time tag holds " + std::to_string(count) + " characters (20 expected)");
      }
      // The reader takes text values as C strings: one must end in a NUL byte.
      if (type == 2 && count > 0) {
        const uint64_t inline_ = big ? 8 : 4;
        uint64_t at = entry + 4 + valueCountSize;
        if (count > inline_ && !number(at, inline_, at)) {
          return;
        }
        uint64_t last = 1;
        if (count <= static_cast<uint64_t>(std::max<int64_t>(size, 0)) && number(at + count - 1, 1, last) &&
            last != 0) {
          refuse("a TIFF text tag does not end in a NUL byte");
        }
      }
    }
    pages.push_back(layout);
    if (pages.size() > 1 && pages.back() != pages.front()) {
      refuse("the pages of the TIFF file differ in kind, size or pixel type");
    }
    if (!number(offset + countSize + entries * entrySize, big ? 8 : 4, offset)) {
      return;
    }
  }
}

//---------------------------------------------------------------------------
// Legacy VTK structured points

namespace {

uint64_t vtkTypeSize(const std::string& type) {
  static const std::pair<const char*, uint64_t> types[] = {
      {"unsigned_char", 1}, {"char", 1},  {"unsigned_short", 2}, {"short", 2},
      {"unsigned_int", 4}, {"int", 4},           {"unsigned_long", 8}, {"long", 8},   {"float", 4},
      {"double", 8},       {"vtktypeint64", 8},  {"vtktypeuint64", 8},
  };
  for (const auto& [name, size] : types) {
    if (type == name) {
      return size;
    }
  }
  return 0;
}

}  // namespace

void checkVtkImageFile(const std::string& pathname) {
  LineReader reader(pathname);
  if (!reader.open()) {
    return;
  }
  std::string line;
  std::vector<std::string> head;
  // Version, title and format lines. The reader takes any first line, so every line
  // after these is checked, whatever the file claims to be.
  for (int i = 0; i < 3 && reader.next(line); i++) {
    head.push_back(trim(line));
  }
  if (head.size() < 3) {
    return;  // too short for the reader to take
  }
  const bool binary = lower(head[2]) == "binary";
  std::vector<uint64_t> sizes;
  uint64_t typeSize = 0, components = 1;
  while (reader.next(line)) {
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) {
      continue;
    }
    keyword = lower(keyword);
    // The reader finds its geometry keywords anywhere in a line ("SPACING*1.5 nan 2"
    // is a spacing line to it) and takes the words after the first as the values.
    const std::string lowered = lower(line);
    for (const char* geometry : {"dimensions", "spacing", "aspect_ratio", "origin"}) {
      if (lowered.find(geometry) != std::string::npos) {
        keyword = geometry;
        break;
      }
    }
    std::string rest;
    std::getline(words, rest);
    std::vector<double> values;
    const bool numeric = numbers(rest, values);
    auto finite = [&]() {
      if (!numeric || values.size() < 3 ||
          std::any_of(values.begin(), values.end(), [](double v) { return !std::isfinite(v); })) {
        refuse("the " + keyword + " values are not finite numbers");
      }
    };
    if (keyword == "dimensions") {
      finite();
      for (double size : values) {
        sizes.push_back(wholeSize(size));
      }
    } else if (keyword == "spacing" || keyword == "aspect_ratio") {
      finite();
      if (std::any_of(values.begin(), values.end(), [](double v) { return v == 0.0; })) {
        refuse("the " + keyword + " holds a zero");
      }
    } else if (keyword == "origin") {
      finite();
    } else if (keyword == "scalars" || keyword == "vectors" || keyword == "tensors" ||
               keyword == "color_scalars") {
      std::istringstream fields(rest);
      std::string name, type;
      fields >> name >> type;
      double count = keyword == "vectors" ? 3 : keyword == "tensors" ? 9 : 1;
      if (keyword == "scalars" || keyword == "color_scalars") {
        std::string text;
        if (keyword == "color_scalars") {
          text = type;
          type = "unsigned_char";
        } else {
          fields >> text;
        }
        if (!text.empty()) {
          std::vector<double> n;
          if (!numbers(text, n) || n.size() != 1 || !(n[0] >= 1 && n[0] <= 1e6) || n[0] != std::floor(n[0])) {
            refuse("the header declares " + text.substr(0, 40) + " components per voxel");
          }
          count = n[0];
        }
      }
      components = static_cast<uint64_t>(count);
      typeSize = vtkTypeSize(lower(type));
      break;
    }
  }
  if (sizes.empty() || typeSize == 0) {
    return;
  }
  sizes.push_back(components);
  // An ASCII value takes at least two characters, a digit and a separator.
  const uint64_t bytes = dataBytes(sizes, binary ? typeSize : 2);
  const int64_t available = fileSize(pathname) - static_cast<int64_t>(reader.consumed());
  if (available >= 0 && bytes > static_cast<uint64_t>(available) + (binary ? 0 : 1)) {
    refuseData(bytes, static_cast<uint64_t>(available));
  }
}

//---------------------------------------------------------------------------
// JPEG

namespace {

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpegFail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

//! Decodes the whole file, row by row; the library's message when it fails, empty
//! otherwise. Only plain C objects live across the jump.
void decodeJpeg(std::FILE* file, uint64_t maxSamples, char* message, uint64_t* samples) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  // Changed after the jump is set: volatile, so that the jump back sees its value.
  JSAMPROW volatile row = nullptr;
  message[0] = '\0';
  errors.message[0] = '\0';
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegFail;
  errors.manager.emit_message = jpegQuiet;
  if (setjmp(errors.jump)) {
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message[0] ? errors.message : "unknown error");
    std::free(row);
    jpeg_destroy_decompress(&info);
    return;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  *samples = static_cast<uint64_t>(info.image_width) * info.image_height * static_cast<uint64_t>(info.num_components);
  if (*samples > maxSamples) {
    jpeg_destroy_decompress(&info);
    return;
  }
  jpeg_start_decompress(&info);
  row = static_cast<JSAMPROW>(std::malloc(static_cast<size_t>(info.output_width) * info.output_components + 1));
  JSAMPROW rows[1] = {row};
  while (rows[0] && info.output_scanline < info.output_height) {
    jpeg_read_scanlines(&info, rows, 1);
  }
  jpeg_finish_decompress(&info);
  std::free(row);
  jpeg_destroy_decompress(&info);
}

}  // namespace

void checkJpegFile(const std::string& pathname) {
  // ITK's JPEG reader does not survive the library's errors (the program crashes
  // inside the decoder), so the file is decoded once here with an error-safe handler.
  std::FILE* file = std::fopen(pathname.c_str(), "rb");
  if (!file) {
    return;  // the reader reports a file it cannot open
  }
  const uint64_t available = static_cast<uint64_t>(std::max<int64_t>(fileSize(pathname), 0)) * maxDeflateRatio;
  char message[JMSG_LENGTH_MAX];
  uint64_t samples = 0;
  decodeJpeg(file, available, message, &samples);
  std::fclose(file);
  if (message[0]) {
    refuse(std::string("the JPEG file is damaged: ") + message);
  }
  if (samples > available) {
    refuseData(samples, available);
  }
}

CheckedImageFormat checkImageFile(const std::string& pathname) {
  // Only regular files are read, of any size: the readers read what the header declares,
  // which the checks below hold to the size of the file. A file that does not exist or
  // may not be opened is left to the reader, whose message says so.
  try {
    checkRegularFile(pathname, std::numeric_limits<uint64_t>::max());
  } catch (const RegularFileError& e) {
    if (e.reason() != RegularFileError::Reason::CannotOpen) {
      refuse("the file is " + e.detail());
    }
  }
  // Some of ITK's readers pick files by their content, whatever the name.
  {
    std::ifstream in(pathname, std::ios::binary);
    char magic[8] = {};
    if (in.read(magic, 8) && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) {
      checkPngFile(pathname);
      return CheckedImageFormat::Png;
    }
    // The decoder needs only the start-of-image marker before it looks for the next.
    const std::string lowered = StringUtils::toLower(pathname);
    if (std::memcmp(magic, "\xff\xd8", 2) == 0 || StringUtils::hasSuffix(lowered, ".jpg") ||
        StringUtils::hasSuffix(lowered, ".jpeg")) {
      checkJpegFile(pathname);
      return CheckedImageFormat::Jpeg;
    }
    if (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0 ||
        std::memcmp(magic, "II+\0", 4) == 0 || std::memcmp(magic, "MM\0+", 4) == 0) {
      checkTiffFile(pathname);
      return CheckedImageFormat::Tiff;
    }
  }
  const std::string name = StringUtils::toLower(pathname);
  auto ends = [&name](const char* suffix) { return StringUtils::hasSuffix(name, suffix); };
  if (ends(".nii") || ends(".nii.gz") || ends(".hdr") || ends(".hdr.gz")) {
    checkNiftiFile(pathname);
    return CheckedImageFormat::Nifti;
  }
  if (ends(".nrrd") || ends(".nhdr")) {
    checkNrrdFile(pathname);
    return CheckedImageFormat::Nrrd;
  }
  if (ends(".mha") || ends(".mhd")) {
    checkMetaImageFile(pathname);
    return CheckedImageFormat::MetaImage;
  }
  if (ends(".vtk")) {
    checkVtkImageFile(pathname);
    return CheckedImageFormat::Vtk;
  }
  return CheckedImageFormat::Other;
}

}  // namespace zorvane
