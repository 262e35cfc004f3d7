#pragma once

#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "Durable/AtomicSave.h"

namespace zorvane {

// The binary object files hold the raw bytes of each object in the machine's order;
// the format is defined as little-endian, so a big-endian build would write files no
// other build reads.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary object files are little-endian");

//! Writes a list of fixed-size objects (4x4 transform matrices) as a binary file: an
//! unsigned 32-bit count, then the raw bytes of every object in order, nothing else.
//! The file is saved through a temporary file, so a failed write keeps the old file.
//! Used by one thread for one Update.
template <class T>
class ObjectWriter {
  static_assert(std::is_trivially_copyable<T>::value, "objects are written as their raw bytes");

 public:
  ObjectWriter() = default;
  virtual ~ObjectWriter() = default;

  void SetFileName(const std::string& name) { m_FileName = name; }
  const std::string& GetFileName() const { return m_FileName; }
  void SetInput(const std::vector<T>& input) { m_Input = input; }
  const std::vector<T>& GetInput() const { return m_Input; }

  //! Writes the file. A file that cannot be created prints "Could not open point file
  //! for output: " + name on standard error and throws std::runtime_error with that
  //! text; a failed write prints and throws "Unable to write file: " + name, keeping
  //! the old file.
  void Update() const {
    const std::string openFailure = "Could not open point file for output: " + m_FileName;
    try {
      AtomicSave::writeStream(
          m_FileName,
          [this](std::ostream& out) {
            // The count is the list length modulo 2^32, as the format defines it.
            const auto count = static_cast<uint32_t>(m_Input.size());
            out.write(reinterpret_cast<const char*>(&count), sizeof(count));
            if (!m_Input.empty()) {
              out.write(reinterpret_cast<const char*>(m_Input.data()),
                        static_cast<std::streamsize>(sizeof(T) * m_Input.size()));
            }
          },
          openFailure, "Unable to write file: " + m_FileName, true);
    } catch (const std::runtime_error& e) {
      std::cerr << e.what() << std::endl;
      throw;
    }
  }

 private:
  std::string m_FileName;
  std::vector<T> m_Input;
};

}  // namespace zorvane
