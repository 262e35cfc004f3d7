#pragma once

// The comma-separated result files of the network steps, split without Qt so that the
// fuzz target can run the same code over arbitrary bytes.

#include <string>
#include <vector>

namespace zorvane {

//! A result table as the network panel shows it.
struct QuillnetCsvTable {
  //! The first line's parts, untrimmed: their number is the column count.
  std::vector<std::string> titles;
  //! Per row the trimmed non-empty values, filling the columns from the left; values
  //! beyond the column count are dropped.
  std::vector<std::vector<std::string>> rows;
};

//! Splits the bytes of a result table: the text up to the first NUL, without surrounding
//! white space, split at every line feed (empty lines stay rows). With `header` the first
//! line is only the titles; otherwise it is the first row as well.
QuillnetCsvTable split_quillnet_csv(const std::string& bytes, bool header);

//! One line of the augmentation data file.
struct QuillnetSampleLine {
  //! The whole line with its line end.
  std::string line;
  //! The line contains "Generated" somewhere.
  bool generated = false;
  //! The line has a second field.
  bool has_particle_file = false;
  //! The second field as written (nothing trimmed, the line end kept when it is the last).
  std::string particle_file;
};

//! The lines of the augmentation data file in file order, each keeping its line end.
std::vector<QuillnetSampleLine> split_quillnet_samples(const std::string& bytes);

//! The label of a sample: the file name without its folder and without everything from
//! its first dot.
std::string quillnet_sample_label(const std::string& particle_file);

}  // namespace zorvane
