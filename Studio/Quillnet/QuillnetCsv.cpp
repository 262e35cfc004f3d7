/*
 * Turns the raw bytes of the comma-separated files into table rows or sample lines, and a particle
 * path into a short label. The table path trims the text, splits it into lines and then splits
 * each line into values. The sample path cuts only at line feeds and keeps every byte, so joining
 * its lines gives back the input. The functions share no state.
 */
#include "Quillnet/QuillnetCsv.h"

namespace zorvane {

namespace {

const char* const whiteSpace = " \t\n\v\f\r";

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(whiteSpace);
  if (first == std::string::npos) {
    return "";
  }
  const size_t last = text.find_last_not_of(whiteSpace);
  return text.substr(first, last - first + 1);
}

//! Every part between separators, empty ones included ("a,,b" has three parts).
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    // A trailing separator leaves `start` at the text's end, where `substr` gives an empty part,
    // so the result has at least one entry.
    if (end == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

QuillnetCsvTable split_quillnet_csv(const std::string& bytes, bool header) {
  const std::string text = trimmed(bytes.substr(0, bytes.find('\0')));
  std::vector<std::string> lines = split(text, '\n');

  QuillnetCsvTable table;
  // `front()` is valid even for empty text, which gives one empty title.
  table.titles = split(lines.front(), ',');
  const size_t columns = table.titles.size();
  for (size_t i = header ? 1 : 0; i < lines.size(); i++) {
    std::vector<std::string> row;
    for (const std::string& part : split(lines[i], ',')) {
      std::string value = trimmed(part);
      // Empty values are skipped before the column check, so later ones move left: "a,,b" under
      // three titles gives the row {a, b}.
      if (value.empty()) {
        continue;
      }
      if (row.size() == columns) {
        break;
      }
      row.push_back(std::move(value));
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

std::vector<QuillnetSampleLine> split_quillnet_samples(const std::string& bytes) {
  std::vector<QuillnetSampleLine> samples;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\n', start);
    const size_t next = end == std::string::npos ? bytes.size() : end + 1;
    QuillnetSampleLine sample;
    sample.line = bytes.substr(start, next - start);
    sample.generated = sample.line.find("Generated") != std::string::npos;
    const size_t comma = sample.line.find(',');
    if (comma != std::string::npos) {
      sample.has_particle_file = true;
      const size_t second_end = sample.line.find(',', comma + 1);
      // In "x,p/a.csv,1" the commas are at 1 and 9, so 7 characters from position 2 are taken.
      sample.particle_file = sample.line.substr(
          comma + 1, second_end == std::string::npos ? std::string::npos : second_end - comma - 1);
    }
    samples.push_back(std::move(sample));
    start = next;
  }
  return samples;
}

std::string quillnet_sample_label(const std::string& particle_file) {
  const size_t slash = particle_file.find_last_of('/');
  const std::string name = slash == std::string::npos ? particle_file : particle_file.substr(slash + 1);
  // Without a dot the whole name stays; "p/s1.local.particles" gives "s1".
  return name.substr(0, name.find('.'));
}

}  // namespace zorvane
