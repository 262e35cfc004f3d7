/*
 * Tests XlsxWorkbook from both sides: what it writes must load again unchanged, and files built by
 * hand from raw XML parts must load or be refused with an exact message. Most files go into a
 * TempDir, either through save or through writeZip, and are then loaded into a separate workbook
 * object. The refusal cases tell apart a file that cannot be opened, one with broken content and
 * one past a size bound. Two of them also run the command line program to check its exit status
 * and error text. The last test hands a written file to LibreOffice when that is installed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "Support/ExceptionText.h"
#include "Support/TestSupport.h"
#include "WorkbookParts.h"
#include "Project/XlsxWorkbook.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

// Loads into a fresh workbook on each call, so one case cannot affect the next, and returns the
// message for comparison as a whole.
std::string loadError(const std::string& path) {
  XlsxWorkbook workbook;
  return exceptionText<std::runtime_error>([&] { workbook.load(path); });
}

std::string sheetXmlWithCells(const std::string& cells) { return "<row r=\"1\">" + cells + "</row>"; }

}  // namespace

TEST(XlsxWorkbookTests, NewWorkbookSheets) {
  XlsxWorkbook workbook;
  ASSERT_EQ(workbook.sheet_count(), 1u);
  EXPECT_EQ(workbook.sheet_by_index(0).title(), "Sheet1");
  EXPECT_EQ(workbook.sheet_by_index(0).id(), 1u);
  EXPECT_TRUE(workbook.sheet_by_index(0).empty());

  XlsxWorksheet& second = workbook.create_sheet();
  second.title("groom");
  // Ids start at 1 while indexes start at 0, so the second sheet has id 2 and index 1.
  EXPECT_EQ(second.id(), 2u);
  EXPECT_EQ(workbook.index(second), 1u);
  EXPECT_TRUE(workbook.contains("groom"));
  EXPECT_FALSE(workbook.contains("Sheet2"));
  // Comparing addresses shows that lookups hand out the stored sheet itself, so changes through
  // the result reach the workbook.
  EXPECT_EQ(&workbook.sheet_by_title("groom"), &second);
  EXPECT_EQ(workbook.find_sheet_by_id(2), &second);
  // An unknown id gives a null pointer, whereas an unknown title throws; callers have to handle
  // the two differently.
  EXPECT_EQ(workbook.find_sheet_by_id(3), nullptr);
  EXPECT_THROW(workbook.sheet_by_title("absent"), std::out_of_range);
  EXPECT_THAT(workbook.sheet_titles(), testing::ElementsAre("Sheet1", "groom"));
}

TEST(XlsxWorkbookTests, UsedAreaAndCells) {
  XlsxWorkbook workbook;
  XlsxWorksheet& sheet = workbook.sheet_by_index(0);
  // An empty sheet reports A1 as its used area.
  EXPECT_EQ(sheet.highest_column(), 1u);
  EXPECT_EQ(sheet.highest_row(), 1u);

  // Arguments are column first, then row: this is cell C5.
  sheet.set_cell_text(3, 5, "c5");
  // An empty text still creates the cell, so B2 pulls the lowest row and column down to 2 and
  // shows up in row_numbers.
  sheet.set_cell_text(2, 2, "");
  EXPECT_EQ(sheet.lowest_row(), 2u);
  EXPECT_EQ(sheet.highest_row(), 5u);
  EXPECT_EQ(sheet.lowest_column(), 2u);
  EXPECT_EQ(sheet.highest_column(), 3u);
  EXPECT_TRUE(sheet.has_cell(2, 2));
  EXPECT_FALSE(sheet.has_cell(2, 3));
  EXPECT_EQ(sheet.cell_text(3, 5), "c5");
  // Reading an absent cell gives an empty text, the same as an empty cell; has_cell tells them
  // apart.
  EXPECT_EQ(sheet.cell_text(9, 9), "");
  EXPECT_THAT(sheet.row_numbers(), testing::ElementsAre(2u, 5u));
  // Columns and rows count from 1 up to and including the maximum, so one past either end and
  // column 0 throw.
  EXPECT_THROW(sheet.set_cell_text(XlsxWorksheet::max_column + 1, 1, "x"), std::out_of_range);
  EXPECT_THROW(sheet.set_cell_text(1, XlsxWorksheet::max_row + 1, "x"), std::out_of_range);
  EXPECT_THROW(sheet.set_cell_text(0, 1, "x"), std::out_of_range);
}

TEST(XlsxWorkbookTests, SaveAndLoadKeepsEveryText) {
  TempDir dir;
  // Each text is one that a plain XML round trip could change. Parsers turn "\r\n" into "\n",
  // control characters such as \x01 are not allowed in XML 1.0, "_x0041_" would be decoded to "A"
  // unless it is escaped, and "1.50" or "007" would lose digits if they were stored as numbers.
  const std::vector<std::string> texts = {
      "plain", "", " ", "  leading and trailing  ", "a & b < c > d \"quoted\" 'single'", "line\nbreak",
      "carriage\r\nreturn", "tab\there", std::string("control\x01\x1f", 9), "_x0041_ literal escape",
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "1.50", "007", "TRUE", "#N/A", "=1+1"};
  XlsxWorkbook workbook;
  XlsxWorksheet& first = workbook.sheet_by_index(0);
  first.title("data");
  for (size_t i = 0; i < texts.size(); ++i) {
    first.set_cell_text(1, static_cast<uint32_t>(i + 1), texts[i]);
    first.set_cell_text(2, static_cast<uint32_t>(i + 1), texts[i]);  // repeated texts share one string
  }
  XlsxWorksheet& sparse = workbook.create_sheet();
  sparse.title("sparse & <odd> \"title\"");
  // Column 28 is AB, since 1 * 26 + 2 = 28, the first two-letter range. Together with the very
  // last cell this checks reference writing and parsing at its far end.
  sparse.set_cell_text(28, 40, "AB40");
  sparse.set_cell_text(XlsxWorksheet::max_column, XlsxWorksheet::max_row, "last cell");
  workbook.create_sheet().title("empty");
  workbook.save(dir.file("w.xlsx"));

  XlsxWorkbook loaded;
  loaded.load(dir.file("w.xlsx"));
  // The order of sheets and the markup characters in a title survive, and a sheet without cells is
  // still written.
  ASSERT_THAT(loaded.sheet_titles(), testing::ElementsAre("data", "sparse & <odd> \"title\"", "empty"));
  const XlsxWorksheet& data = loaded.sheet_by_index(0);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(data.cell_text(1, static_cast<uint32_t>(i + 1)), texts[i]) << "row " << i + 1;
    EXPECT_EQ(data.cell_text(2, static_cast<uint32_t>(i + 1)), texts[i]) << "row " << i + 1;
  }
  const XlsxWorksheet& sparseLoaded = loaded.sheet_by_index(1);
  EXPECT_EQ(sparseLoaded.id(), 2u);
  EXPECT_EQ(sparseLoaded.cell_text(28, 40), "AB40");
  EXPECT_EQ(sparseLoaded.cell_text(XlsxWorksheet::max_column, XlsxWorksheet::max_row), "last cell");
  EXPECT_EQ(sparseLoaded.lowest_column(), 28u);
  EXPECT_EQ(sparseLoaded.lowest_row(), 40u);
  EXPECT_TRUE(loaded.sheet_by_index(2).empty());
  // The empty text of B2 exists as a cell after the round trip as well.
  EXPECT_TRUE(data.has_cell(1, 2));
}

TEST(XlsxWorkbookTests, WrittenPartsAreThoseSpreadsheetProgramsExpect) {
  TempDir dir;
  XlsxWorkbook workbook;
  workbook.sheet_by_index(0).set_cell_text(1, 1, "x");
  workbook.save(dir.file("w.xlsx"));
  // Opens the file with libzip directly, so the check does not depend on the reader under test.
  int error = 0;
  zip_t* archive = zip_open(dir.file("w.xlsx").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  for (const char* name : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                           "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml"}) {
    // zip_name_locate gives the index of the entry, or -1 if there is none.
    EXPECT_GE(zip_name_locate(archive, name, 0), 0) << name;
  }
  // Closes the archive without writing anything back.
  zip_discard(archive);
}

TEST(XlsxWorkbookTests, NumberTextIsShortestRoundTrip) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole numbers keep plain digits even where an exponent is shorter: 1000000 is not written as
  // "1e+06". Very large and very small values switch to an exponent, as 1e21 and 1e-7 do. One
  // third needs 16 digits to read back exactly.
  const Case cases[] = {{0.0, "0"},          {1.0, "1"},         {-3.0, "-3"},
                        {1000000.0, "1000000"}, {12345678901.0, "12345678901"}, {0.1, "0.1"},
                        {2.5, "2.5"},        {1.0 / 3.0, "0.3333333333333333"}, {1e-7, "1e-07"},
                        {1.5e300, "1.5e+300"}, {1e21, "1e+21"},   {-0.05, "-0.05"}};
  for (const auto& c : cases) {
    EXPECT_EQ(XlsxWorkbook::number_to_text(c.value), c.text) << c.value;
  }

  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> exponent(-30.0, 30.0);
  for (int i = 0; i < 2000; ++i) {
    // Drawing the exponent rather than the value spreads the samples evenly over magnitudes from
    // 1e-30 to 1e30; odd rounds are negative.
    double value = std::pow(10.0, exponent(random)) * (i % 2 ? -1.0 : 1.0);
    std::string text = XlsxWorkbook::number_to_text(value);
    double back = 0.0;
    // from_chars ignores the locale and rounds correctly, so equality here means that the text
    // identifies exactly this double.
    std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(back, value) << text;
    // No shorter significand reads back the same value.
    char shorter[64];
    // Counts the digits of the significand alone; without an "e", find returns npos and substr
    // takes the whole text.
    int digits = 0;
    for (char ch : text.substr(0, text.find('e'))) {
      digits += std::isdigit(static_cast<unsigned char>(ch)) ? 1 : 0;
    }
    // Plain notation is left out because its leading or trailing zeros would be counted as digits.
    // A single digit is left out because the precision below would become -1, which printf treats
    // as not given.
    if (digits > 1 && text.find('e') != std::string::npos) {
      // "%.*e" prints one digit before the point, so a precision of digits - 2 gives one
      // significant digit fewer. For "1.23e-07" digits is 3, the precision 1 and the result
      // "1.2e-07", which must not read back as the same value.
      std::snprintf(shorter, sizeof(shorter), "%.*e", digits - 2, value);
      EXPECT_NE(std::strtod(shorter, nullptr), value) << text;
    }
  }
}

TEST(XlsxWorkbookTests, ReadsForeignWorkbook) {
  TempDir dir;
  const std::string rel = kRelNs;
  // Uses forms that are legal but differ from what workbookParts builds: a prefixed main
  // namespace, another relationship prefix, absolute targets and one with "..", rows and cells
  // without a reference, rich text runs and an external link. The second row has no number and
  // follows on as row 2, while the next is numbered 4, which leaves row 3 absent.
  ZipParts parts = {
      {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      // Absolute target from the package root.
      {"_rels/.rels", std::string("<Relationships xmlns=\"") + kPackageRelNs + "\"><Relationship Id=\"R9\" Type=\"" +
                          rel + "/officeDocument\" Target=\"/xl/workbook.xml\"/></Relationships>"},
      // The first sheet in order has sheetId 5; the relationship prefix is not "r".
      {"xl/workbook.xml", std::string("<x:workbook xmlns:x=\"") + kMainNs + "\" xmlns:rel=\"" + rel +
                              "\"><x:sheets><x:sheet name=\"params\" sheetId=\"5\" rel:id=\"a\"/>"
                              "<x:sheet name=\"subjects\" sheetId=\"1\" rel:id=\"b\"/></x:sheets></x:workbook>"},
      {"xl/_rels/workbook.xml.rels",
       std::string("<Relationships xmlns=\"") + kPackageRelNs + "\">" + "<Relationship Id=\"a\" Type=\"" + rel +
           "/worksheet\" Target=\"sheets/../worksheets/p.xml\"/>" + "<Relationship Id=\"b\" Type=\"" + rel +
           "/worksheet\" Target=\"/xl/worksheets/s.xml\"/>" + "<Relationship Id=\"c\" Type=\"" + rel +
           "/sharedStrings\" Target=\"strings.xml\"/>" + "<Relationship Id=\"d\" Type=\"" + rel +
           "/hyperlink\" Target=\"http://example.org/\" TargetMode=\"External\"/></Relationships>"},
      {"xl/strings.xml", std::string("<sst xmlns=\"") + kMainNs +
                             "\"><si><t>name</t></si>"
                             "<si><r><rPr><b/></rPr><t>ri</t></r><r><t xml:space=\"preserve\">ch </t></r>"
                             "<r><t>text</t></r><rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh></si>"
                             "<si><t>line_x000D_end</t></si><si><t xml:space=\"preserve\"> </t></si></sst>"},
      {"xl/worksheets/s.xml",
       std::string("<worksheet xmlns=\"") + kMainNs + "\"><sheetData>" +
           "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
           "<c t=\"s\"><v>2</v></c><c t=\"s\"><v>3</v></c></row>"  // cells without a reference follow on
           "<row><c r=\"A2\"><v>3</v></c><c r=\"B2\" t=\"n\"><v>0.1</v></c><c r=\"C2\"><v>1E-3</v></c>"
           "<c r=\"D2\"><v>12345678901</v></c><c r=\"E2\"><v>2.50</v></c></row>"
           "<row r=\"4\"><c r=\"A4\" t=\"b\"><v>1</v></c><c r=\"B4\" t=\"b\"><v>0</v></c>"
           "<c r=\"C4\" t=\"e\"><v>#N/A</v></c><c r=\"D4\" t=\"str\"><v>formula text</v></c>"
           "<c r=\"E4\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
           "<c r=\"F4\" s=\"3\"/><c r=\"G4\"><f>1+1</f><v>2</v></c></row>"
           "</sheetData></worksheet>"},
      {"xl/worksheets/p.xml", worksheetXml(sheetXmlWithCells(inlineCell("A1", "key") + inlineCell("B1", "value")))},
  };
  writeZip(dir.file("foreign.xlsx"), parts);

  XlsxWorkbook workbook;
  workbook.load(dir.file("foreign.xlsx"));
  ASSERT_THAT(workbook.sheet_titles(), testing::ElementsAre("params", "subjects"));
  // Index and sheetId are independent: the order comes from the sheet list in the workbook part,
  // the id from its attribute.
  EXPECT_EQ(workbook.sheet_by_index(0).id(), 5u);
  ASSERT_NE(workbook.find_sheet_by_id(1), nullptr);
  EXPECT_EQ(workbook.find_sheet_by_id(1)->title(), "subjects");
  EXPECT_EQ(workbook.sheet_by_title("params").cell_text(2, 1), "value");

  const XlsxWorksheet& s = workbook.sheet_by_title("subjects");
  struct Expected {
    uint32_t column, row;
    const char* text;
  };
  // Shared string 1 joins its runs and leaves out the phonetic text, and "_x000D_" is decoded to a
  // carriage return. A2 holds 3 without a type, so it is the number 3 and not shared string 3.
  // Numbers are rewritten in shortest form, so "1E-3" becomes "0.001" and "2.50" becomes "2.5". G4
  // gives the stored result 2, not its formula.
  const Expected expected[] = {
      {1, 1, "name"},       {2, 1, "rich text"},      {3, 1, "line\rend"},   {4, 1, " "},
      {1, 2, "3"},          {2, 2, "0.1"},           {3, 2, "0.001"},       {4, 2, "12345678901"},
      {5, 2, "2.5"},        {1, 4, "true"},          {2, 4, "false"},       {3, 4, "#N/A"},
      {4, 4, "formula text"}, {5, 4, "inline"},      {6, 4, ""},            {7, 4, "2"},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(s.cell_text(e.column, e.row), e.text) << e.column << "," << e.row;
  }
  EXPECT_TRUE(s.has_cell(6, 4));  // a cell with a style only still exists
  EXPECT_FALSE(s.has_cell(1, 3));
  EXPECT_EQ(s.highest_column(), 7u);
  EXPECT_EQ(s.highest_row(), 4u);
}

TEST(XlsxWorkbookTests, DoctypeEntitiesAreNotExpanded) {
  TempDir dir;
  ZipParts parts = workbookParts({{"data", 1, ""}});
  for (auto& part : parts) {
    if (part.first == "xl/worksheets/sheet1.xml") {
      // Replaces the sheet with one that declares an internal entity and one that points to a
      // file, and refers to each from a cell.
      part.second = std::string(
                        "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY inner \"EXPANDED\">"
                        "<!ENTITY outer SYSTEM \"file:///etc/hostname\">]><worksheet xmlns=\"") +
                    kMainNs + "\"><sheetData><row r=\"1\">" + inlineCell("A1", "&inner;") +
                    inlineCell("B1", "&outer;") + "</row></sheetData></worksheet>";
    }
  }
  writeZip(dir.file("doctype.xlsx"), parts);
  XlsxWorkbook workbook;
  workbook.load(dir.file("doctype.xlsx"));
  const XlsxWorksheet& sheet = workbook.sheet_by_index(0);
  // The references stay in the cells as written; expansion would give "EXPANDED" in the first and
  // bring file content into the second.
  EXPECT_EQ(sheet.cell_text(1, 1), "&inner;");
  EXPECT_EQ(sheet.cell_text(2, 1), "&outer;");
}

TEST(XlsxWorkbookTests, RefusesBadFiles) {
  TempDir dir;
  writeFile(dir.file("text.xlsx"), "this is not a zip archive");
  // A missing file and one that is no zip archive give the same "Unable to open" message; once the
  // archive opens, faults inside it are reported as "Invalid workbook".
  EXPECT_EQ(loadError(dir.file("missing.xlsx")), "Unable to open workbook: " + dir.file("missing.xlsx"));
  EXPECT_EQ(loadError(dir.file("text.xlsx")), "Unable to open workbook: " + dir.file("text.xlsx"));

  // Returns a copy of the parts in which the named one is replaced, or left out when content is
  // null. A name that matches no part returns the list unchanged, so a misspelt name would make
  // the case test a good file.
  auto withPart = [](ZipParts parts, const std::string& name, const std::string* content) {
    ZipParts result;
    for (auto& part : parts) {
      if (part.first != name) {
        result.push_back(part);
      } else if (content) {
        result.emplace_back(name, *content);
      }
    }
    return result;
  };
  const ZipParts good = workbookParts({{"data", 1, sheetXmlWithCells(inlineCell("A1", "x"))}});
  const std::string malformed = "<worksheet><sheetData></worksheet>";
  // XFE is column 24 * 676 + 6 * 26 + 5 = 16385, one past XFD.
  const std::string badColumn = worksheetXml(sheetXmlWithCells(inlineCell("XFE1", "x")));
  const std::string badRow = worksheetXml("<row r=\"1048577\">" + inlineCell("A1048577", "x") + "</row>");
  // The cell has no reference here, so the row number alone must cause the refusal; in badRow the
  // cell reference is out of range as well.
  const std::string badRowNumber = worksheetXml("<row r=\"1048577\"><c t=\"inlineStr\"><is><t>x</t></is></c></row>");
  const std::string badReference = worksheetXml(sheetXmlWithCells(inlineCell("1A", "x")));
  // The good parts include no shared strings, so even index 0 is out of range.
  const std::string badStringIndex = worksheetXml(sheetXmlWithCells("<c r=\"A1\" t=\"s\"><v>0</v></c>"));
  const std::string noSheetId = std::string("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs +
                                "\"><sheets><sheet name=\"data\" r:id=\"rId1\"/></sheets></workbook>";
  const std::string workbookMalformed = "<workbook";
  struct Case {
    const char* label;
    ZipParts parts;
  };
  const Case cases[] = {
      {"no package relationships", withPart(good, "_rels/.rels", nullptr)},
      {"no workbook part", withPart(good, "xl/workbook.xml", nullptr)},
      {"malformed workbook", withPart(good, "xl/workbook.xml", &workbookMalformed)},
      {"sheet without sheetId", withPart(good, "xl/workbook.xml", &noSheetId)},
      {"no sheet relationships", withPart(good, "xl/_rels/workbook.xml.rels", nullptr)},
      {"no sheet part", withPart(good, "xl/worksheets/sheet1.xml", nullptr)},
      {"malformed sheet", withPart(good, "xl/worksheets/sheet1.xml", &malformed)},
      {"column beyond XFD", withPart(good, "xl/worksheets/sheet1.xml", &badColumn)},
      {"row beyond 1048576", withPart(good, "xl/worksheets/sheet1.xml", &badRow)},
      {"row number beyond 1048576", withPart(good, "xl/worksheets/sheet1.xml", &badRowNumber)},
      {"malformed reference", withPart(good, "xl/worksheets/sheet1.xml", &badReference)},
      {"shared string out of range", withPart(good, "xl/worksheets/sheet1.xml", &badStringIndex)},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same path; writeZip truncates the file first.
    writeZip(dir.file("bad.xlsx"), c.parts);
    EXPECT_EQ(loadError(dir.file("bad.xlsx")), "Invalid workbook: " + dir.file("bad.xlsx")) << c.label;
  }

  // A failed load leaves the workbook as it was.
  XlsxWorkbook workbook;
  workbook.sheet_by_index(0).set_cell_text(1, 1, "kept");
  // bad.xlsx still holds the last case, whose fault sits in a cell behind intact workbook and
  // relationship parts. Sheets must therefore not reach the workbook until everything has been
  // read.
  EXPECT_THROW(workbook.load(dir.file("bad.xlsx")), std::runtime_error);
  EXPECT_EQ(workbook.sheet_by_index(0).cell_text(1, 1), "kept");
}

namespace {

//! A zip source that yields a well-formed worksheet padded with blanks to `size`
//! bytes, without holding them in memory.
struct BlankSource {
  // Total number of bytes to deliver, the head included.
  uint64_t size;
  // Position of the next byte to deliver; kept between read calls, since libzip asks for the data
  // in pieces.
  uint64_t offset = 0;
  // A complete worksheet document. XML allows white space after the root element, so the padding
  // keeps the part well-formed and its size is the one thing out of bounds.
  std::string head = worksheetXml("");

  // Follows the callback protocol of zip_source_function: state is the BlankSource given on
  // creation, and the meaning of data and length depends on the command.
  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<BlankSource*>(state);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        // Each opening starts from the first byte again, so the source can be read more than once.
        self->offset = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        // Limits the piece to what is left; at the end n is 0, which libzip takes as end of data.
        zip_uint64_t n = std::min<zip_uint64_t>(length, self->size - self->offset);
        char* out = static_cast<char*>(data);
        for (zip_uint64_t i = 0; i < n; ++i) {
          uint64_t at = self->offset + i;
          // Computes each byte from its position: the head first, then blanks up to size.
          out[i] = at < self->head.size() ? self->head[at] : ' ';
        }
        self->offset += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = self->size;
        // libzip uses a field of the structure only if its bit is set in valid, so the size needs
        // both lines.
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
      case ZIP_SOURCE_FREE:
        // Nothing to release, because the object belongs to the test function.
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        // Names the commands this callback answers, with -1 ending the argument list. Seeking is
        // not among them, so the data is read from front to back.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        return -1;
    }
  }
};

}  // namespace

TEST(XlsxWorkbookTests, RefusesEntryOverSizeCap) {
  TempDir dir;
  const std::string path = dir.file("huge.xlsx");
  ZipParts parts = workbookParts({{"data", 1, ""}});
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& part : parts) {
    // Adds all parts but the sheet, which follows below from the generated source.
    if (part.first != "xl/worksheets/sheet1.xml") {
      zip_file_add(archive, part.first.c_str(), zip_source_buffer(archive, part.second.data(), part.second.size(), 0),
                   0);
    }
  }
  // The sheet part inflates to one byte more than the cap (a few hundred KiB on disk).
  BlankSource blanks{XlsxWorkbook::max_entry_size + 1};
  // Both this source and the buffers above refer to memory of this test without copying it, so
  // blanks and parts have to live until zip_close.
  zip_int64_t index =
      zip_file_add(archive, "xl/worksheets/sheet1.xml", zip_source_function(archive, BlankSource::callback, &blanks), 0);
  ASSERT_GE(index, 0);
  // Long runs of blanks shrink well even at level 1, the fastest, which keeps the file small and
  // the test quick.
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  // The archive is written at this point, so this call is what drives the callback through all the
  // bytes.
  ASSERT_EQ(zip_close(archive), 0);

  EXPECT_EQ(loadError(path), "Invalid workbook: " + path);
}

// A small archive whose cells all name one long shared string would expand to far more
// text than any entry may hold: loading stops at the text cap instead of running for
// minutes and exhausting memory.
TEST(XlsxWorkbookTests, RefusesSharedStringsExpandingBeyondTheTextCap) {
  TempDir dir;
  const size_t length = size_t(1) << 20;
  // One cell more than fits: with a cap of 10 lengths this gives 11 cells, so the sum passes the
  // cap whatever the remainder of the division.
  const size_t cells = XlsxWorkbook::max_text_size / length + 1;
  std::string sheetData;
  for (size_t row = 1; row <= cells; row++) {
    sheetData += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" t=\"s\"><v>0</v></c></row>";
  }
  ZipParts parts = workbookParts({{"data", 1, sheetData}});
  for (auto& part : parts) {
    if (part.first == "xl/_rels/workbook.xml.rels") {
      // 16 is the length of "</Relationships>"; the new relationship goes in front of the closing
      // tag, which the replacement repeats.
      part.second.replace(part.second.find("</Relationships>"), 16,
                          std::string("<Relationship Id=\"s1\" Type=\"") + kRelNs +
                              "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    }
  }
  parts.emplace_back("xl/sharedStrings.xml",
                     std::string("<sst xmlns=\"") + kMainNs + "\"><si><t>" + std::string(length, 'x') + "</t></si></sst>");
  const std::string path = dir.file("expanding.xlsx");
  writeZip(path, parts);
  EXPECT_EQ(loadError(path), "Invalid workbook: " + path);
  // Runs inside the temporary folder with a relative name, so the expected message contains the
  // bare file name and no folder.
  const auto result = runZorvane({"convert-project", "--name", "expanding.xlsx", "--output", "out.zvproj"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: Invalid workbook: expanding.xlsx\n");
}

// A small archive of millions of tiny cells (half a megabyte inflating to 226 MB) took
// gigabytes to load: a part of too many elements is refused before it is parsed, and
// cells and shared strings past their bound before they are stored.
TEST(XlsxWorkbookTests, RefusesWorkbooksPastTheCellBounds) {
  TempDir dir;
  // Empty cells, filling rows up to the last column.
  auto rows = [](uint64_t cells) {
    std::string full_row = "<row>";
    for (uint32_t c = 0; c < XlsxWorksheet::max_column; c++) full_row += "<c/>";
    full_row += "</row>";
    std::string data;
    for (uint64_t left = cells; left > 0;) {
      if (left >= XlsxWorksheet::max_column) {
        data += full_row;
        left -= XlsxWorksheet::max_column;
      } else {
        data += "<row>";
        for (; left > 0; left--) data += "<c/>";
        data += "</row>";
      }
    }
    return data;
  };
  // Adds a shared strings part with the given number of empty items and the relationship that
  // leads to it.
  auto with_strings = [](ZipParts parts, uint64_t strings) {
    for (auto& part : parts) {
      if (part.first == "xl/_rels/workbook.xml.rels") {
        part.second.replace(part.second.find("</Relationships>"), 16,
                            std::string("<Relationship Id=\"s1\" Type=\"") + kRelNs +
                                "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
      }
    }
    std::string items;
    for (uint64_t i = 0; i < strings; i++) items += "<si/>";
    parts.emplace_back("xl/sharedStrings.xml", std::string("<sst xmlns=\"") + kMainNs + "\">" + items + "</sst>");
    return parts;
  };
  struct Case {
    std::string label;
    ZipParts parts;
    std::string what;
  };
  const std::string more = std::to_string(XlsxWorkbook::max_cells);
  // Each case passes one bound by one and expects the message for that bound. In the two-sheet
  // case neither sheet is over alone, so the count must run across sheets. The halves add up to
  // one too many if max_cells is even: a bound of 10 gives 5 + 6 = 11, but 11 also gives 5 + 6 and
  // would not be passed.
  const std::vector<Case> cases{
      {"part elements", workbookParts({{"data", 1, rows(XlsxWorkbook::max_part_elements + 1)}}),
       "holds a part of more than " + std::to_string(XlsxWorkbook::max_part_elements) + " XML elements"},
      {"cells", workbookParts({{"data", 1, rows(XlsxWorkbook::max_cells + 1)}}), "holds more than " + more + " cells"},
      {"cells over sheets",
       workbookParts({{"a", 1, rows(XlsxWorkbook::max_cells / 2)}, {"b", 2, rows(XlsxWorkbook::max_cells / 2 + 1)}}),
       "holds more than " + more + " cells"},
      {"shared strings", with_strings(workbookParts({{"data", 1, rows(1)}}), XlsxWorkbook::max_cells + 1),
       "holds more than " + more + " shared strings"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("large.xlsx");
    writeZip(path, c.parts);
    EXPECT_EQ(loadError(path), "Workbook too large: " + path + " " + c.what) << c.label;
  }
  // large.xlsx still holds the last case of the loop, so the message expected here changes if the
  // cases are reordered.
  const auto result = runZorvane({"convert-project", "--name", "large.xlsx", "--output", "out.zvproj"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: Workbook too large: large.xlsx holds more than " + more + " shared strings\n");
}

TEST(XlsxWorkbookTests, SaveFailureNamesTheFile) {
  TempDir dir;
  XlsxWorkbook workbook;
  // None of these folders exists, and save is expected to fail rather than create them.
  const std::string target = dir.file("no/such/folder/w.xlsx");
  try {
    workbook.save(target);
    FAIL() << "saving into a missing folder succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to open " + target + " for writing");
  }
}

TEST(XlsxWorkbookTests, LibreOfficeOpensWrittenFile) {
  std::string program;
  // The shell prints the path of the program, or nothing if it is not installed; program then
  // stays empty and the test is skipped.
  if (FILE* which = popen("command -v libreoffice 2>/dev/null", "r")) {
    char line[4096];
    if (std::fgets(line, sizeof(line), which)) {
      program = line;
      // Cuts the line end that fgets keeps. If the line holds nothing else, find_last_not_of gives
      // npos, adding 1 wraps to 0, and the whole text is erased.
      program.erase(program.find_last_not_of("\r\n") + 1);
    }
    pclose(which);
  }
  if (program.empty()) {
    GTEST_SKIP() << "libreoffice is not installed";
  }
  TempDir dir;
  XlsxWorkbook workbook;
  XlsxWorksheet& sheet = workbook.sheet_by_index(0);
  sheet.title("data");
  sheet.set_cell_text(1, 1, "name");
  sheet.set_cell_text(2, 1, "shape_1");
  sheet.set_cell_text(1, 2, "subject & one");
  sheet.set_cell_text(2, 2, "mesh.vtk");
  workbook.create_sheet().title("groom");
  workbook.save(dir.file("w.xlsx"));

  // HOME points into the temporary folder, so LibreOffice keeps its profile there and does not
  // touch that of the user. The CSV takes its name from the workbook and holds the first sheet.
  RunResult result = runProgram({program, "--headless", "--convert-to", "csv", "--outdir", dir.path(),
                                 dir.file("w.xlsx")},
                                dir.path(), {"HOME=" + dir.path()});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  std::string csv = readFile(dir.file("w.csv"));
  EXPECT_THAT(csv, testing::HasSubstr("name,shape_1"));
  // The ampersand has to arrive as a plain character, which shows that another program decodes the
  // escaped text as intended.
  EXPECT_THAT(csv, testing::HasSubstr("subject & one,mesh.vtk"));
}
