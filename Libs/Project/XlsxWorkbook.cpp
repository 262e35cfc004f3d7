/*
 * Reads and writes spreadsheet workbooks as zip archives of XML parts, holding each cell as text.
 * Loading follows relationships from the package to the workbook part, collects the shared
 * strings, then fills one XlsxWorksheet per sheet element, while running totals of cells, text and
 * inflated bytes are held to caps. Two private exception types carry defects up to load, which
 * turns them into messages with the file name, and the old sheets are replaced only after
 * everything was read. Saving builds all XML strings first, packs them with ArchiveWriter, and
 * only then writes the finished bytes to the target.
 */
#include "Project/XlsxWorkbook.h"

#include "Durable/AtomicSave.h"
#include "Durable/RegularFile.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <pugixml.hpp>
#include <stdexcept>
#include <unordered_map>

namespace zorvane {

namespace {

const char* const main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Loading accepts either relationships namespace on a sheet's id attribute; saving writes only
// this one.
const char* const relationships_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const strict_relationships_ns = "http://purl.oclc.org/ooxml/officeDocument/relationships";
const char* const package_relationships_ns = "http://schemas.openxmlformats.org/package/2006/relationships";

//! Thrown inside loading for any defect of the archive's content; turned into
//! "Invalid workbook: <file>" at the boundary of `load`.
struct InvalidWorkbook {};

//! Thrown inside loading when the content passes a bound on what loading builds; turned
//! into "Workbook too large: <file> <what>" at the boundary of `load`.
struct WorkbookTooLarge {
  std::string what;
};

// ---------------------------------------------------------------------------
// Archive reading

//! Read-only view of a zip archive whose entries are read into memory under the size caps.
class ArchiveReader {
 public:
  explicit ArchiveReader(const std::string& filename) {
    // The archive library opens the file itself: a named pipe would block it and a
    // device such as /dev/zero never end. A file that cannot be opened is left to it.
    try {
      checkRegularFile(filename, XlsxWorkbook::max_archive_size);
    } catch (const RegularFileError& e) {
      // Every other reason ends here with its detail; CannotOpen falls through, so that zip_open
      // fails below and gives the plain message.
      if (e.reason() != RegularFileError::Reason::CannotOpen) {
        throw std::runtime_error("Unable to open workbook: " + filename + " (" + e.detail() + ")");
      }
    }
    int error = 0;
    archive_ = zip_open(filename.c_str(), ZIP_RDONLY, &error);
    if (!archive_) {
      throw std::runtime_error("Unable to open workbook: " + filename);
    }
  }
  // Discarding closes the archive without writing anything back, which is all a read-only view
  // needs.
  ~ArchiveReader() { zip_discard(archive_); }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  bool has(const std::string& name) const { return zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE) >= 0; }

  //! The whole uncompressed entry; throws InvalidWorkbook when it is missing, unreadable
  //! or over a cap. Part names compare case-insensitively, as the package format says.
  std::string read(const std::string& name) {
    zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) {
      throw InvalidWorkbook();
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, index, 0, &stat) != 0) {
      throw InvalidWorkbook();
    }
    // The declared size is checked first so that an oversized entry is refused
    // without inflating it; the read below enforces the caps on the real bytes too.
    if ((stat.valid & ZIP_STAT_SIZE) &&
        (stat.size > XlsxWorkbook::max_entry_size || total_ + stat.size > XlsxWorkbook::max_total_size)) {
      throw InvalidWorkbook();
    }
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (!file) {
      throw InvalidWorkbook();
    }
    std::string data;
    if (stat.valid & ZIP_STAT_SIZE) {
      // The declared size has passed the caps at this point, so a forged size cannot cause a huge
      // reservation.
      data.reserve(stat.size);
    }
    char buffer[65536];
    while (true) {
      zip_int64_t n = zip_fread(file, buffer, sizeof(buffer));
      if (n < 0) {
        zip_fclose(file);
        throw InvalidWorkbook();
      }
      if (n == 0) {
        break;
      }
      data.append(buffer, static_cast<size_t>(n));
      // The total runs over the reader's whole life, across all entries, and a part that is read
      // twice counts twice.
      total_ += static_cast<uint64_t>(n);
      if (data.size() > XlsxWorkbook::max_entry_size || total_ > XlsxWorkbook::max_total_size) {
        // The entry handle has no owner object, so each way out of this loop has to close it by
        // hand.
        zip_fclose(file);
        throw InvalidWorkbook();
      }
    }
    zip_fclose(file);
    return data;
  }

 private:
  zip_t* archive_ = nullptr;
  uint64_t total_ = 0;
};

// ---------------------------------------------------------------------------
// XML helpers (prefix-agnostic: foreign writers choose their own prefixes)

const char* local_name(const char* name) {
  // "x:row" gives "row", and a name without a colon is returned as it stands. The result points
  // into the argument, so it lives only as long as that.
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

std::string prefix_of(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? std::string(name, colon) : std::string();
}

// Only direct children are searched, and the first match wins. When there is none the null node is
// returned; pugixml answers calls on it with empty results, so callers can chain child(...) and
// child_value() without testing in between.
pugi::xml_node child(pugi::xml_node node, const char* name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && std::strcmp(local_name(c.name()), name) == 0) {
      return c;
    }
  }
  return pugi::xml_node();
}

template <typename F>
void for_each_child(pugi::xml_node node, const char* name, F f) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && std::strcmp(local_name(c.name()), name) == 0) {
      f(c);
    }
  }
}

//! Attribute by local name without a prefix (unqualified attributes).
pugi::xml_attribute plain_attribute(pugi::xml_node node, const char* name) {
  // The full name is compared, so asking for "id" does not match "r:id"; that one needs
  // relationship_id.
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (std::strcmp(a.name(), name) == 0) {
      return a;
    }
  }
  return pugi::xml_attribute();
}

//! Namespace bound to a prefix at a node (walking up the tree).
std::string namespace_of(pugi::xml_node node, const std::string& prefix) {
  std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  // The nearest declaration wins, as XML scoping requires, because the walk starts at the node
  // itself and stops at the first hit. An undeclared prefix gives the empty string.
  for (pugi::xml_node n = node; n; n = n.parent()) {
    pugi::xml_attribute a = n.attribute(declaration.c_str());
    if (a) {
      return a.value();
    }
  }
  return std::string();
}

//! The relationship id attribute (r:id with any prefix bound to the relationships namespace).
std::string relationship_id(pugi::xml_node node) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    std::string prefix = prefix_of(a.name());
    // A sheet element can carry both sheetId="1" and r:id="rId1". Unprefixed attributes and
    // namespace declarations are passed over, and the prefix that remains is judged by the
    // namespace it is bound to, since "r" is merely the usual choice.
    if (prefix.empty() || prefix == "xmlns" || std::strcmp(local_name(a.name()), "id") != 0) {
      continue;
    }
    std::string ns = namespace_of(node, prefix);
    if (ns == relationships_ns || ns == strict_relationships_ns) {
      return a.value();
    }
  }
  return std::string();
}

//! A bound on the elements of one name in a part: more than `limit` of them are
//! refused as "holds more than <total> <what>".
struct ElementBound {
  const char* name;  // local name, without a prefix
  // This is the allowance left for the part at hand, not the overall total: load subtracts what
  // earlier parts have used, while the message quotes the full max_cells.
  uint64_t limit;
  const char* what;
};

//! The number of elements in XML text (its start and empty-element tags), and of those
//! whose local name is `name`. Outside comments, CDATA sections and processing
//! instructions every '<' begins markup (text and attribute values cannot hold one), so
//! this counts without parsing.
uint64_t count_elements(const std::string& data, const char* name, uint64_t& named) {
  uint64_t count = 0;
  named = 0;
  const size_t size = data.size();
  const size_t name_length = name ? std::strlen(name) : 0;
  // An unterminated comment, CDATA section or instruction yields the text's size, which ends the
  // loop below.
  auto skip_past = [&](const char* end, size_t from) {
    const size_t found = data.find(end, from);
    return found == std::string::npos ? size : found + std::strlen(end);
  };
  // For <a><!-- <b> --><c/></a> the count is 2: a and c are start tags, the b lies inside a
  // skipped comment, and </a> fails the name test. When no '<' is left, find returns npos, which
  // is not below size.
  for (size_t i = data.find('<'); i < size; i = data.find('<', i)) {
    if (data.compare(i, 4, "<!--") == 0) {
      i = skip_past("-->", i + 4);
    } else if (data.compare(i, 9, "<![CDATA[") == 0) {
      i = skip_past("]]>", i + 9);
    } else if (data.compare(i, 2, "<?") == 0) {
      i = skip_past("?>", i + 2);
    } else {
      i++;
      const unsigned char first = i < size ? static_cast<unsigned char>(data[i]) : 0;
      // What follows '<' must be able to start a name. This drops end tags ('/'), a DOCTYPE ('!')
      // and a '<' at the very end (0), while bytes from 0x80 up are let through as parts of
      // non-ASCII names.
      if (!std::isalpha(first) && first != '_' && first != ':' && first < 0x80) {
        continue;
      }
      count++;
      if (name) {
        // Finds the end of the tag name and the start of its local part. In <x:c r="A1"> the scan
        // stops at the blank with local just after the colon, leaving "c"; <col> leaves three
        // characters and so does not match "c".
        size_t end = i;
        size_t local = i;
        for (; end < size && !std::isspace(static_cast<unsigned char>(data[end])) && data[end] != '/' &&
               data[end] != '>';
             end++) {
          if (data[end] == ':') {
            local = end + 1;
          }
        }
        if (end - local == name_length && data.compare(local, name_length, name) == 0) {
          named++;
        }
      }
    }
  }
  return count;
}

//! Parses a part; with a bound, the number of elements of the bound's name is returned.
uint64_t parse_xml(pugi::xml_document& document, const std::string& data, const ElementBound* bound = nullptr) {
  // The parser's tree takes several times the text's size: a small archive whose part
  // inflates to millions of tiny cells would take gigabytes before any cell is counted.
  uint64_t named = 0;
  if (count_elements(data, bound ? bound->name : nullptr, named) > XlsxWorkbook::max_part_elements) {
    throw WorkbookTooLarge{"holds a part of more than " + std::to_string(XlsxWorkbook::max_part_elements) +
                           " XML elements"};
  }
  if (bound && named > bound->limit) {
    throw WorkbookTooLarge{"holds more than " + std::to_string(XlsxWorkbook::max_cells) + " " + bound->what};
  }
  // No DTD processing and no entity expansion: pugixml skips a DOCTYPE and leaves
  // unknown entity references as they stand. Whitespace-only text is kept when it is
  // the only content of an element (a cell holding a blank).
  pugi::xml_parse_result result = document.load_buffer(data.data(), data.size(),
                                                       pugi::parse_default | pugi::parse_ws_pcdata_single);
  // A text that parses but has no root element is refused too, so callers may use
  // document_element() without a test.
  if (!result || !document.document_element()) {
    throw InvalidWorkbook();
  }
  return named;
}

std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) {
    return std::string();
  }
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// The whole trimmed text must be digits: " 12 " gives 12, while "12x", "-1", "+1", an empty text
// and a number beyond 64 bits give false. The value is meaningful only when true is returned,
// since "12x" has already stored 12.
bool parse_unsigned(const std::string& text, uint64_t& value) {
  std::string t = trim(text);
  if (t.empty()) {
    return false;
  }
  auto result = std::from_chars(t.data(), t.data() + t.size(), value);
  return result.ec == std::errc() && result.ptr == t.data() + t.size();
}

// ---------------------------------------------------------------------------
// Escaped characters of spreadsheet text: a character that XML cannot carry (or
// that XML would normalise, such as a carriage return) is stored as _xHHHH_, and a
// literal text of that shape is protected by escaping its underscore as _x005F_.

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The length test comes first because the other tests index up to i + 6; a complete escape is
// seven characters long, as in "_x000D_".
bool is_escape_at(const std::string& text, size_t i) {
  return i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && is_hex(text[i + 2]) &&
         is_hex(text[i + 3]) && is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_';
}

// Three bytes are the most that is needed, since an escape has four hex digits and so stays at or
// below 0xFFFF. 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC. The caller keeps surrogates out.
void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string decode_text(const std::string& text) {
  if (text.find("_x") == std::string::npos) {
    return text;
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (is_escape_at(text, i)) {
      uint32_t code = static_cast<uint32_t>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
      // A lone surrogate half cannot become UTF-8; such an escape stays as written.
      if (code < 0xD800 || code > 0xDFFF) {
        append_utf8(out, code);
        // Jumping over the whole escape keeps the decoded character from being scanned again:
        // "_x005F_x000D_" yields "_" and then the plain text "x000D_", which together restore the
        // literal "_x000D_".
        i += 7;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// The inverse of decode_text. A carriage return becomes "_x000D_", while the literal text
// "_x000D_" becomes "_x005F_x000D_", so the two stay distinct after loading. Markup characters are
// not handled here; append_escaped does that afterwards.
std::string encode_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Seven characters of the escape plus the terminating null.
  char buffer[8];
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      std::snprintf(buffer, sizeof(buffer), "_x%04X_", c);
      out += buffer;
    } else if (c == '_' && is_escape_at(text, i)) {
      // Only the underscore is replaced; the remaining characters follow in the next rounds, where
      // a closing underscore that also opens another escape shape gets its own protection.
      out += "_x005F_";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

//! Text of a string item (<si> or <is>): plain <t>, or the <t> of each rich-text run;
//! phonetic runs are not part of the text.
std::string string_item_text(pugi::xml_node item) {
  // The runs are joined before decoding, so runs "ab" and "c" give "abc". A null item, from an
  // inline cell without an <is> element, gives an empty text.
  std::string text;
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) {
      continue;
    }
    const char* name = local_name(c.name());
    if (std::strcmp(name, "t") == 0) {
      text += c.child_value();
    } else if (std::strcmp(name, "r") == 0) {
      text += child(c, "t").child_value();
    }
  }
  return decode_text(text);
}

// ---------------------------------------------------------------------------
// Part names and relationships

std::string directory_of(const std::string& part) {
  // The trailing slash is kept so that a relative target can be appended directly:
  // "xl/workbook.xml" gives "xl/", and a part at the root gives the empty string.
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". The empty part name stands for the package
// itself and gives "_rels/.rels", which is how load finds its starting point.
std::string relationships_part_of(const std::string& part) {
  size_t slash = part.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
  return dir + "_rels/" + file + ".rels";
}

//! Resolves a relationship target against the folder of its source part: an absolute
//! target starts at the package root; "." and ".." segments are folded.
std::string resolve_target(const std::string& source_directory, const std::string& target) {
  // From "xl/", the target "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", "../a.xml"
  // becomes "a.xml", and "/xl/b.xml" ignores the source folder. The result has no leading slash,
  // as entry names in the archive have none.
  std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : source_directory + target;
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment == "..") {
      // A ".." above the package root is dropped, so the result cannot climb out of the package.
      if (!segments.empty()) {
        segments.pop_back();
      }
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string::npos) {
      break;
    }
    start = slash + 1;
  }
  std::string result;
  for (const auto& segment : segments) {
    if (!result.empty()) {
      result += '/';
    }
    result += segment;
  }
  return result;
}

struct Relationship {
  std::string type;
  std::string target;  // resolved part name
};

//! Relationships of a part by id; a part without a relationships part has none.
std::unordered_map<std::string, Relationship> read_relationships(ArchiveReader& archive, const std::string& part,
                                                                 bool required) {
  std::unordered_map<std::string, Relationship> result;
  std::string rels = relationships_part_of(part);
  // With required set, a missing relationships part is not caught here but makes archive.read
  // throw InvalidWorkbook.
  if (!required && !archive.has(rels)) {
    return result;
  }
  pugi::xml_document document;
  parse_xml(document, archive.read(rels));
  std::string directory = directory_of(part);
  for_each_child(document.document_element(), "Relationship", [&](pugi::xml_node node) {
    // External targets are addresses outside the package and must not be resolved as part names. A
    // sheet that refers to one finds no entry in the map and is refused by load.
    if (std::strcmp(plain_attribute(node, "TargetMode").value(), "External") == 0) {
      return;
    }
    Relationship relationship;
    relationship.type = plain_attribute(node, "Type").value();
    relationship.target = resolve_target(directory, plain_attribute(node, "Target").value());
    result[plain_attribute(node, "Id").value()] = relationship;
  });
  return result;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ---------------------------------------------------------------------------
// Cell references

//! Parses "B12" into column 2, row 12; false for anything else or beyond XFD1048576.
bool parse_reference(const char* text, uint32_t& column, uint32_t& row) {
  const char* p = text;
  uint64_t col = 0;
  int letters = 0;
  while (std::isalpha(static_cast<unsigned char>(*p))) {
    // The limits of three letters and seven digits keep both accumulators far from overflow before
    // the range is tested at the end.
    if (++letters > 3) {
      return false;
    }
    // Letters are digits of a base-26 system without a zero, A being 1 and Z being 26: "AB" gives
    // 1 * 26 + 2 = 28, and "XFD" gives 24 * 676 + 6 * 26 + 4 = 16384. Lower-case letters count the
    // same.
    col = col * 26 + static_cast<uint64_t>(std::toupper(static_cast<unsigned char>(*p)) - 'A' + 1);
    ++p;
  }
  if (letters == 0) {
    return false;
  }
  uint64_t r = 0;
  int digits = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    if (++digits > 7) {
      return false;
    }
    r = r * 10 + static_cast<uint64_t>(*p - '0');
    ++p;
  }
  // Anything after the digits is refused, so a range such as "A1:B2" fails. The output arguments
  // are written only after all tests have passed.
  if (digits == 0 || *p != '\0' || col > XlsxWorksheet::max_column || r < 1 || r > XlsxWorksheet::max_row) {
    return false;
  }
  column = static_cast<uint32_t>(col);
  row = static_cast<uint32_t>(r);
  return true;
}

// The inverse of the letter part of parse_reference. The subtraction of 1 in both steps accounts
// for the missing zero digit: 28 gives rest 1 ('B') and leaves 1, which gives 'A', so "AB"; 26
// gives rest 25 ('Z') and leaves 0. Column 0 would give an empty text.
std::string column_letters(uint32_t column) {
  std::string letters;
  while (column > 0) {
    uint32_t rest = (column - 1) % 26;
    letters.insert(letters.begin(), static_cast<char>('A' + rest));
    column = (column - 1) / 26;
  }
  return letters;
}

//! Text form of a cell by its stored type.
std::string cell_value_text(pugi::xml_node cell, const std::vector<std::string>& shared_strings) {
  std::string type = plain_attribute(cell, "t").value();
  if (type == "inlineStr") {
    return string_item_text(child(cell, "is"));
  }
  pugi::xml_node v = child(cell, "v");
  std::string value = v.child_value();
  if (type == "s") {
    uint64_t index = 0;
    // A missing or empty value does not parse as an index, so a shared-string cell without one
    // makes the workbook invalid instead of reading as blank.
    if (!parse_unsigned(value, index) || index >= shared_strings.size()) {
      throw InvalidWorkbook();
    }
    return shared_strings[index];
  }
  if (type == "b") {
    std::string t = trim(value);
    if (t == "1" || t == "true") {
      return "true";
    }
    if (t == "0" || t == "false") {
      return "false";
    }
    return value;
  }
  // Strings stored directly in the cell, as for formula results, use the same _xHHHH_ escapes as
  // the shared ones.
  if (type == "str") {
    return decode_text(value);
  }
  if (type.empty() || type == "n") {
    std::string t = trim(value);
    double number = 0.0;
    // Parsing and printing again brings different spellings of one number to a single text: "1E3"
    // becomes "1000" and "0.10000000000000001" becomes "0.1". from_chars ignores the locale. Text
    // that is not entirely a number is returned untrimmed below, as is an empty value.
    auto result = std::from_chars(t.data(), t.data() + t.size(), number);
    if (!t.empty() && result.ec == std::errc() && result.ptr == t.data() + t.size()) {
      return XlsxWorkbook::number_to_text(number);
    }
    return value;
  }
  // "e" (error text such as #N/A), "d" (date text) and anything else: the stored text.
  return value;
}

void read_sheet_cells(XlsxWorksheet& sheet, const pugi::xml_document& document,
                      const std::vector<std::string>& shared_strings, uint64_t& text_size) {
  pugi::xml_node data = child(document.document_element(), "sheetData");
  uint64_t row_number = 0;
  for_each_child(data, "row", [&](pugi::xml_node row) {
    pugi::xml_attribute r = plain_attribute(row, "r");
    // Row and cell references are optional. An explicit row number sets the counter and a row
    // without one continues from it, so a row after r="5" is row 6.
    if (r) {
      if (!parse_unsigned(r.value(), row_number) || row_number < 1 || row_number > XlsxWorksheet::max_row) {
        throw InvalidWorkbook();
      }
    } else if (++row_number > XlsxWorksheet::max_row) {
      throw InvalidWorkbook();
    }
    uint32_t column = 0;
    for_each_child(row, "c", [&](pugi::xml_node cell) {
      // A cell's own reference overrides the row it sits in, but only for that cell, because
      // row_number is left alone.
      uint32_t cell_row = static_cast<uint32_t>(row_number);
      pugi::xml_attribute reference = plain_attribute(cell, "r");
      if (reference) {
        if (!parse_reference(reference.value(), column, cell_row)) {
          throw InvalidWorkbook();
        }
      } else if (++column > XlsxWorksheet::max_column) {
        throw InvalidWorkbook();
      }
      std::string text = cell_value_text(cell, shared_strings);
      // The total runs across all sheets of one load and charges a shared string every time a cell
      // uses it. One long string named by many cells would otherwise grow into far more memory
      // than the archive's parts take.
      text_size += text.size();
      if (text_size > XlsxWorkbook::max_text_size) {
        throw InvalidWorkbook();
      }
      sheet.set_cell_text(column, cell_row, text);
    });
  });
}

// ---------------------------------------------------------------------------
// Writing

void append_escaped(std::string& out, const std::string& text) {
  // Serves both element text and attribute values; an apostrophe can stay because the attributes
  // written here are enclosed in double quotes.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

const char* const xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// build_archive gives its cells no style index, so they fall back to format 0, the single entry in
// cellXfs. The count attributes have to follow any change to the lists.
const char* const styles_xml =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

//! In-memory zip archive; `finish` returns its bytes.
class ArchiveWriter {
 public:
  ArchiveWriter() {
    zip_error_t error;
    zip_error_init(&error);
    source_ = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (source_) {
      // The archive takes over one reference to the source and releases it on closing. This extra
      // reference keeps the buffer alive, so that finish can read the bytes after zip_close.
      zip_source_keep(source_);
      archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error);
    }
    zip_error_fini(&error);
    if (!archive_) {
      // The destructor does not run when a constructor throws, so the cleanup has to be called
      // here.
      release();
      throw std::runtime_error("Unable to create workbook archive");
    }
  }
  ~ArchiveWriter() { release(); }
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  //! The data must stay alive until `finish`.
  void add(const std::string& name, const std::string& data) {
    // The last argument 0 leaves the ownership of the bytes with the caller. libzip keeps the
    // pointer and reads the data only in zip_close, hence the lifetime rule above.
    zip_source_t* part = zip_source_buffer(archive_, data.data(), data.size(), 0);
    if (!part) {
      throw std::runtime_error("Unable to add " + name + " to workbook archive");
    }
    if (zip_file_add(archive_, name.c_str(), part, ZIP_FL_ENC_UTF_8) < 0) {
      // zip_file_add takes ownership of the source only on success; after a failure it still has
      // to be freed here.
      zip_source_free(part);
      throw std::runtime_error("Unable to add " + name + " to workbook archive");
    }
  }

  std::string finish() {
    // Compression happens in this call. When it fails the archive remains open and archive_ stays
    // set, so release discards it.
    int closed = zip_close(archive_);
    if (closed != 0) {
      throw std::runtime_error("Unable to build workbook archive");
    }
    // A successful zip_close has freed the archive; without the null, release would discard it a
    // second time.
    archive_ = nullptr;
    std::string bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_open(source_) != 0) {
      throw std::runtime_error("Unable to build workbook archive");
    }
    if (zip_source_stat(source_, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
      bytes.reserve(stat.size);
    }
    char buffer[65536];
    zip_int64_t n;
    while ((n = zip_source_read(source_, buffer, sizeof(buffer))) > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    }
    zip_source_close(source_);
    // The loop ends with 0 at the end of the data and with a negative value on a read error. The
    // source is closed before the two are told apart.
    if (n < 0) {
      throw std::runtime_error("Unable to build workbook archive");
    }
    return bytes;
  }

 private:
  void release() {
    if (archive_) {
      zip_discard(archive_);
      // Nulling both pointers lets release run again, or run after finish, without freeing
      // anything twice.
      archive_ = nullptr;
    }
    if (source_) {
      zip_source_free(source_);
      source_ = nullptr;
    }
  }

  zip_source_t* source_ = nullptr;
  zip_t* archive_ = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------
// XlsxWorksheet

std::string XlsxWorksheet::cell_text(uint32_t column, uint32_t row) const {
  // A missing cell and a cell holding an empty text both give an empty string; has_cell tells them
  // apart. Lookup by find adds no rows, unlike operator[].
  auto r = rows_.find(row);
  if (r == rows_.end()) {
    return std::string();
  }
  auto c = r->second.find(column);
  return c == r->second.end() ? std::string() : c->second;
}

void XlsxWorksheet::set_cell_text(uint32_t column, uint32_t row, const std::string& text) {
  if (column < 1 || column > max_column || row < 1 || row > max_row) {
    throw std::out_of_range("Cell reference out of range");
  }
  // The column bounds are kept up to date here because rows are ordered by number and finding the
  // outer columns would need a pass over all of them. This test must precede the insertion below,
  // since the first cell sets both bounds: column 4 gives 4 to 4, and a later column 2 gives 2 to
  // 4.
  if (rows_.empty()) {
    lowest_column_ = highest_column_ = column;
  } else {
    lowest_column_ = std::min(lowest_column_, column);
    highest_column_ = std::max(highest_column_, column);
  }
  rows_[row][column] = text;
}

bool XlsxWorksheet::has_cell(uint32_t column, uint32_t row) const {
  auto r = rows_.find(row);
  return r != rows_.end() && r->second.count(column) > 0;
}

// The map is sorted by row number, so its ends are the bounds. An empty sheet reports 1 for both
// rows and columns, which looks like a sheet with the single cell A1; empty() makes the
// difference.
uint32_t XlsxWorksheet::lowest_row() const { return rows_.empty() ? 1 : rows_.begin()->first; }

uint32_t XlsxWorksheet::highest_row() const { return rows_.empty() ? 1 : rows_.rbegin()->first; }

uint32_t XlsxWorksheet::lowest_column() const { return rows_.empty() ? 1 : lowest_column_; }

uint32_t XlsxWorksheet::highest_column() const { return rows_.empty() ? 1 : highest_column_; }

std::vector<uint32_t> XlsxWorksheet::row_numbers() const {
  std::vector<uint32_t> numbers;
  numbers.reserve(rows_.size());
  for (const auto& row : rows_) {
    numbers.push_back(row.first);
  }
  return numbers;
}

const std::map<uint32_t, std::string>& XlsxWorksheet::row_cells(uint32_t row) const {
  // The shared empty map gives the returned reference something to refer to when the row has no
  // cells. For an existing row the reference follows later changes to it.
  static const std::map<uint32_t, std::string> no_cells;
  auto r = rows_.find(row);
  return r == rows_.end() ? no_cells : r->second;
}

// ---------------------------------------------------------------------------
// XlsxWorkbook

XlsxWorkbook::XlsxWorkbook() { sheets_.emplace_back(new XlsxWorksheet("Sheet1", 1)); }

XlsxWorkbook::~XlsxWorkbook() = default;
XlsxWorkbook::XlsxWorkbook(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook& XlsxWorkbook::operator=(XlsxWorkbook&&) noexcept = default;

XlsxWorksheet& XlsxWorkbook::sheet_by_index(size_t index) { return *sheets_.at(index); }

const XlsxWorksheet& XlsxWorkbook::sheet_by_index(size_t index) const { return *sheets_.at(index); }

XlsxWorksheet& XlsxWorkbook::sheet_by_title(const std::string& title) {
  for (auto& sheet : sheets_) {
    if (sheet->title() == title) {
      return *sheet;
    }
  }
  throw std::out_of_range("No sheet titled " + title);
}

const XlsxWorksheet& XlsxWorkbook::sheet_by_title(const std::string& title) const {
  // The cast only reuses the search of the other overload, which changes nothing, and the result
  // is const again.
  return const_cast<XlsxWorkbook*>(this)->sheet_by_title(title);
}

const XlsxWorksheet* XlsxWorkbook::find_sheet_by_id(uint32_t id) const {
  for (const auto& sheet : sheets_) {
    if (sheet->id() == id) {
      return sheet.get();
    }
  }
  return nullptr;
}

bool XlsxWorkbook::contains(const std::string& title) const {
  return std::any_of(sheets_.begin(), sheets_.end(), [&](const auto& sheet) { return sheet->title() == title; });
}

XlsxWorksheet& XlsxWorkbook::create_sheet() {
  // The new id is one above the highest in use, as loaded ids may have gaps, while the title
  // follows the number of sheets: with ids 1 and 7 present, the new sheet is "Sheet3" with id 8.
  // Sheets are held by pointer, so the returned reference survives further additions but not a
  // load.
  uint32_t id = 0;
  for (const auto& sheet : sheets_) {
    id = std::max(id, sheet->id());
  }
  sheets_.emplace_back(new XlsxWorksheet("Sheet" + std::to_string(sheets_.size() + 1), id + 1));
  return *sheets_.back();
}

size_t XlsxWorkbook::index(const XlsxWorksheet& sheet) const {
  for (size_t i = 0; i < sheets_.size(); ++i) {
    // Sheets are compared by address, so a sheet of another workbook is not found even if its
    // title and id are equal.
    if (sheets_[i].get() == &sheet) {
      return i;
    }
  }
  throw std::out_of_range("Sheet does not belong to this workbook");
}

std::vector<std::string> XlsxWorkbook::sheet_titles() const {
  std::vector<std::string> titles;
  for (const auto& sheet : sheets_) {
    titles.push_back(sheet->title());
  }
  return titles;
}

std::string XlsxWorkbook::number_to_text(double value) {
  char buffer[64];
  std::to_chars_result result;
  // Integral values read as integers by whoever takes the text (an iteration count of
  // 1000000 must not turn into 1e+06), so they are written out in full.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e21) {
    result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
  } else {
    // Without a format, to_chars picks the shortest text that reads back as the same double, so
    // 0.1 stays "0.1". The limit of 1e21 above keeps the fixed form at 21 digits, well within the
    // buffer.
    result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  }
  return std::string(buffer, result.ptr);
}

void XlsxWorkbook::load(const std::string& filename) {
  // Opened outside the try block, so a failure to open keeps its own message instead of becoming
  // "Invalid workbook".
  ArchiveReader archive(filename);
  std::vector<std::unique_ptr<XlsxWorksheet>> sheets;
  try {
    // Package relationships name the workbook part.
    std::string workbook_part;
    for (const auto& entry : read_relationships(archive, "", true)) {
      // Only the end of the type is compared, because the part before it differs between the
      // strict and the transitional form of the format.
      if (ends_with(entry.second.type, "/officeDocument")) {
        workbook_part = entry.second.target;
      }
    }
    if (workbook_part.empty()) {
      throw InvalidWorkbook();
    }
    pugi::xml_document workbook;
    parse_xml(workbook, archive.read(workbook_part));
    auto relationships = read_relationships(archive, workbook_part, false);

    // The strings must be complete before any sheet is read, since cells name them by index and an
    // index past the end makes the workbook invalid.
    std::vector<std::string> shared_strings;
    uint64_t text_size = 0;
    uint64_t cells = 0;
    for (const auto& entry : relationships) {
      if (ends_with(entry.second.type, "/sharedStrings")) {
        // Declared inside the loop so that the parser's tree is released before the sheets are
        // parsed; the texts have been copied out by then. The tree of each sheet is likewise gone
        // before the next one is read.
        pugi::xml_document strings;
        // More strings than cells can ever name is no table of ours.
        const ElementBound bound{"si", XlsxWorkbook::max_cells - shared_strings.size(), "shared strings"};
        parse_xml(strings, archive.read(entry.second.target), &bound);
        for_each_child(strings.document_element(), "si",
                       [&](pugi::xml_node item) { shared_strings.push_back(string_item_text(item)); });
      }
    }

    for_each_child(child(workbook.document_element(), "sheets"), "sheet", [&](pugi::xml_node node) {
      uint64_t id = 0;
      if (!parse_unsigned(plain_attribute(node, "sheetId").value(), id) || id > UINT32_MAX) {
        throw InvalidWorkbook();
      }
      auto relationship = relationships.find(relationship_id(node));
      if (relationship == relationships.end()) {
        throw InvalidWorkbook();
      }
      std::unique_ptr<XlsxWorksheet> sheet(
          new XlsxWorksheet(plain_attribute(node, "name").value(), static_cast<uint32_t>(id)));
      pugi::xml_document part;
      // The cell allowance is shared by all sheets: after a first sheet of 300 cells the second
      // may hold max_cells - 300. The subtraction cannot wrap, because parse_xml throws as soon as
      // a part exceeds its bound.
      const ElementBound bound{"c", XlsxWorkbook::max_cells - cells, "cells"};
      cells += parse_xml(part, archive.read(relationship->second.target), &bound);
      read_sheet_cells(*sheet, part, shared_strings, text_size);
      sheets.push_back(std::move(sheet));
    });
  } catch (const InvalidWorkbook&) {
    throw std::runtime_error("Invalid workbook: " + filename);
  } catch (const WorkbookTooLarge& e) {
    throw std::runtime_error("Workbook too large: " + filename + " " + e.what);
  }
  // Reached only when every part was read, so a failed load leaves the previous sheets as they
  // were. References to those sheets end here. A workbook without sheet elements leaves the list
  // empty.
  sheets_ = std::move(sheets);
}

std::string XlsxWorkbook::build_archive() const {
  // Shared strings, numbered in order of first use.
  std::unordered_map<std::string, size_t> string_index;
  // These point at the keys of string_index. An unordered_map does not move its elements when it
  // rehashes, so the pointers stay good while strings are added.
  std::vector<const std::string*> strings;
  size_t string_count = 0;

  std::vector<std::string> sheet_parts;
  for (const auto& sheet : sheets_) {
    std::string xml = xml_declaration;
    xml += "<worksheet xmlns=\"";
    xml += main_ns;
    xml += "\">";
    if (!sheet->empty()) {
      xml += "<dimension ref=\"" + column_letters(sheet->lowest_column()) + std::to_string(sheet->lowest_row()) +
             ":" + column_letters(sheet->highest_column()) + std::to_string(sheet->highest_row()) + "\"/>";
    }
    xml += "<sheetData>";
    // Rows, and the cells within each, come out of sorted maps, which gives the ascending order
    // that spreadsheet readers expect.
    for (const auto& row : sheet->rows_) {
      std::string row_number = std::to_string(row.first);
      xml += "<row r=\"" + row_number + "\">";
      for (const auto& cell : row.second) {
        std::string text = encode_text(cell.second);
        // The next free index is offered, and emplace keeps the old one if the text is known:
        // cells "a", "b", "a" get 0, 1, 0, with string_count 3 and two unique strings.
        auto inserted = string_index.emplace(text, strings.size());
        if (inserted.second) {
          strings.push_back(&inserted.first->first);
        }
        ++string_count;
        // Every cell is written as a shared string, numbers and empty texts included, so loading
        // returns the exact text and has_cell still finds blank cells.
        xml += "<c r=\"" + column_letters(cell.first) + row_number + "\" t=\"s\"><v>" +
               std::to_string(inserted.first->second) + "</v></c>";
      }
      xml += "</row>";
    }
    xml += "</sheetData></worksheet>";
    sheet_parts.push_back(std::move(xml));
  }

  std::string shared_strings;
  // With no cells at all the part is left out. The content type, the relationship and the archive
  // entry below test the same condition, and the three must agree.
  if (!strings.empty()) {
    shared_strings = xml_declaration;
    shared_strings += "<sst xmlns=\"" + std::string(main_ns) + "\" count=\"" + std::to_string(string_count) +
                      "\" uniqueCount=\"" + std::to_string(strings.size()) + "\">";
    for (const std::string* text : strings) {
      // Without the attribute, a reader may drop blanks at the start or end of the text.
      shared_strings += "<si><t xml:space=\"preserve\">";
      append_escaped(shared_strings, *text);
      shared_strings += "</t></si>";
    }
    shared_strings += "</sst>";
  }

  std::string content_types = xml_declaration;
  content_types +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  for (size_t i = 0; i < sheets_.size(); ++i) {
    // The number comes from the sheet's position, not its id, and must match the relationship
    // target and the entry name further down.
    content_types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 1) +
                     ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  }
  content_types +=
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  if (!strings.empty()) {
    content_types +=
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
  }
  content_types += "</Types>";

  std::string package_rels = xml_declaration;
  package_rels += "<Relationships xmlns=\"" + std::string(package_relationships_ns) +
                  "\"><Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                  "Target=\"xl/workbook.xml\"/></Relationships>";

  std::string workbook = xml_declaration;
  workbook += "<workbook xmlns=\"" + std::string(main_ns) + "\" xmlns:r=\"" + relationships_ns +
              "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
  std::string workbook_rels = xml_declaration;
  workbook_rels += "<Relationships xmlns=\"" + std::string(package_relationships_ns) + "\">";
  for (size_t i = 0; i < sheets_.size(); ++i) {
    std::string id = "rId" + std::to_string(i + 1);
    workbook += "<sheet name=\"";
    append_escaped(workbook, sheets_[i]->title());
    workbook += "\" sheetId=\"" + std::to_string(sheets_[i]->id()) + "\" r:id=\"" + id + "\"/>";
    workbook_rels += "<Relationship Id=\"" + id +
                     "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                     "Target=\"worksheets/sheet" +
                     std::to_string(i + 1) + ".xml\"/>";
  }
  workbook += "</sheets></workbook>";
  // The ids continue after those of the sheets: with two sheets, styles.xml gets rId3 and
  // sharedStrings.xml gets rId4.
  size_t next_id = sheets_.size() + 1;
  workbook_rels += "<Relationship Id=\"rId" + std::to_string(next_id++) +
                   "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                   "Target=\"styles.xml\"/>";
  if (!strings.empty()) {
    workbook_rels += "<Relationship Id=\"rId" + std::to_string(next_id++) +
                     "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
                     "Target=\"sharedStrings.xml\"/>";
  }
  workbook_rels += "</Relationships>";
  std::string styles = std::string(xml_declaration) + styles_xml;

  // Declared after all the part strings, so it is destroyed before them; the strings must not be
  // changed between add and finish.
  ArchiveWriter archive;
  archive.add("[Content_Types].xml", content_types);
  archive.add("_rels/.rels", package_rels);
  archive.add("xl/workbook.xml", workbook);
  archive.add("xl/_rels/workbook.xml.rels", workbook_rels);
  archive.add("xl/styles.xml", styles);
  if (!strings.empty()) {
    archive.add("xl/sharedStrings.xml", shared_strings);
  }
  for (size_t i = 0; i < sheet_parts.size(); ++i) {
    archive.add("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheet_parts[i]);
  }
  return archive.finish();
}

void XlsxWorkbook::save(const std::string& filename) const {
  // Building can throw, and doing it first means that such a failure leaves an existing file
  // alone.
  std::string bytes = build_archive();
  // Only now is the target touched.
  const std::string failure = "Unable to open " + filename + " for writing";
  AtomicSave::writeStream(
      filename, [&](std::ostream& out) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); },
      failure, failure);
}

}  // namespace zorvane
