#pragma once

// Assembles spreadsheet files from raw XML parts, the way another program would
// write them, so that the workbook reader is tested against files it did not write.

#include <zip.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zorvane {
namespace test {

using ZipParts = std::vector<std::pair<std::string, std::string>>;

//! Writes the parts (name, content) into a new zip archive at path.
inline void writeZip(const std::string& path, const ZipParts& parts) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    throw std::runtime_error("cannot create " + path);
  }
  for (const auto& part : parts) {
    zip_source_t* source = zip_source_buffer(archive, part.second.data(), part.second.size(), 0);
    if (!source || zip_file_add(archive, part.first.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + part.first);
    }
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path);
  }
}

const char* const kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";

//! A worksheet part around the given <sheetData> content.
inline std::string worksheetXml(const std::string& sheetData) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMainNs +
         "\"><sheetData>" + sheetData + "</sheetData></worksheet>";
}

inline std::string inlineCell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

struct SheetPart {
  std::string title;
  int sheetId;
  std::string sheetData;  // content of <sheetData>
};

//! The parts of a plain workbook with inline-string sheets, in the given order.
inline ZipParts workbookParts(const std::vector<SheetPart>& sheets) {
  std::string workbook = std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" +
                         kRelNs + "\"><sheets>";
  std::string rels = std::string("<?xml version=\"1.0\"?><Relationships xmlns=\"") + kPackageRelNs + "\">";
  ZipParts parts;
  for (size_t i = 0; i < sheets.size(); ++i) {
    std::string id = "rId" + std::to_string(i + 1);
    std::string file = "worksheets/sheet" + std::to_string(i + 1) + ".xml";
    workbook += "<sheet name=\"" + sheets[i].title + "\" sheetId=\"" + std::to_string(sheets[i].sheetId) +
                "\" r:id=\"" + id + "\"/>";
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRelNs + "/worksheet\" Target=\"" + file + "\"/>";
    parts.emplace_back("xl/" + file, worksheetXml(sheets[i].sheetData));
  }
  workbook += "</sheets></workbook>";
  rels += "</Relationships>";
  parts.emplace_back("_rels/.rels", std::string("<?xml version=\"1.0\"?><Relationships xmlns=\"") +
                                        kPackageRelNs + "\"><Relationship Id=\"rId1\" Type=\"" + kRelNs +
                                        "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  parts.emplace_back("xl/workbook.xml", workbook);
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels);
  return parts;
}

}  // namespace test
}  // namespace zorvane
