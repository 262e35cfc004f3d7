#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TiXmlHandle;

namespace zorvane {

class Optimize;

//! Reader of the legacy XML optimizer parameter file: a flat sequence of top-level
//! elements, one per setting, looked up by name (order does not matter, only the first
//! element of a name counts, nested and unknown elements are ignored). It configures an
//! Optimize directly through its setters and input operations; settings the file does
//! not give keep the optimizer's values, except the input and output settings, which are
//! reset to the reader's defaults on every load. Inputs and cutting planes are appended
//! to what the optimizer already holds.
//!
//! Messages go to standard error (progress lines, at verbosity above 1, to standard
//! output). A false result leaves everything applied so far in the optimizer.
//!
//! The file is outside input: it is read only when it is a regular file of at most
//! `max_file_size` bytes, and refused unparsed when the XML parser could not read it
//! whole or safely (Utils/CheckedXmlParse.h), with "Unable to read file: <name>
//! (<reason>)". A file that does not exist, may not be opened or is not well-formed gives
//! "Could not parse XML", one nested too deeply for the parser "The parameter file nests
//! elements deeper than 256 levels".
class OptimizeParameterFile {
 public:
  //! Largest parameter file read: the inputs and three cutting planes of each of 100,000
  //! shapes take about 50 MiB.
  static constexpr std::uint64_t max_file_size = std::uint64_t(256) << 20;

  OptimizeParameterFile() = default;

  //! True when every step succeeded. Raises std::invalid_argument for cutting-plane
  //! data that does not fit the inputs and for a number outside its range (read through
  //! Utils/CheckedNumbers.h: what the type cannot hold, non-finite reals, negative
  //! iteration counts, cache multipliers and attribute counts), and passes on the image
  //! and mesh readers' exceptions.
  bool load_parameter_file(std::string filename, Optimize* optimize);

 private:
  bool set_visualizer_parameters(TiXmlHandle* doc_handle, Optimize* optimize);
  bool set_io_parameters(TiXmlHandle* doc_handle, Optimize* optimize);
  bool set_optimization_parameters(TiXmlHandle* doc_handle, Optimize* optimize);
  bool set_debug_parameters(TiXmlHandle* doc_handle, Optimize* optimize);
  bool read_explanatory_variables(TiXmlHandle* doc_handle, Optimize* optimize);
  bool read_flag_particles(TiXmlHandle* doc_handle, Optimize* optimize);
  bool read_flag_domains(TiXmlHandle* doc_handle, Optimize* optimize);
  bool read_constraints(TiXmlHandle* doc_handle, Optimize* optimize);
  bool read_distribution_cutting_plane(TiXmlHandle* doc_handle, Optimize* optimize);
  bool read_cutting_planes(TiXmlHandle* doc_handle, Optimize* optimize);
  bool read_image_inputs(TiXmlHandle* doc_handle, Optimize* optimize);
  bool read_mesh_inputs(TiXmlHandle* doc_handle, Optimize* optimize);
  bool read_contour_inputs(TiXmlHandle* doc_handle, Optimize* optimize);
  bool read_mesh_attributes(TiXmlHandle* doc_handle, Optimize* optimize);
  bool read_point_files(TiXmlHandle* doc_handle, Optimize* optimize);

  //! The number of words of "inputs" (0 when absent).
  int get_num_inputs(TiXmlHandle* doc_handle);
  //! Integers of the named element up to the first that cannot be read; empty when absent.
  std::vector<int> read_int_list(TiXmlHandle* doc_handle, std::string name);

  int verbosity_level_ = 0;
};

}  // namespace zorvane
