#pragma once

#include <vnl/vnl_matrix_fixed.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "Durable/RegularFile.h"

namespace zorvane {

//! Reads a binary file of objects of type T: an unsigned 32-bit count n, then n records
//! of sizeof(T) raw bytes each (for a 4x4 matrix of doubles, 16 values row by row, 128
//! bytes). Update appends the records to the output list; a fresh reader starts empty.
//!
//! Only a regular file of at most `maxFileBytes` is opened (a named pipe would block the
//! open, a device never ends). The file size is checked against its count before anything
//! is allocated, so a short
//! file never yields objects filled from undefined memory and a corrupt count never
//! allocates more than the file holds. The messages speak of transforms: the system
//! reads transform files with it.
template <class T>
class ObjectReader {
 public:
  static_assert(std::is_trivially_copyable<T>::value, "records are raw bytes");
  using ObjectType = T;
  using ObjectListType = std::vector<T>;
  //! 2 million 4 x 4 matrices of doubles: far more domains than any run holds.
  static constexpr std::uint64_t maxFileBytes = 256ull << 20;

  ObjectReader() = default;
  virtual ~ObjectReader() = default;

  void SetFileName(const std::string& name) { m_FileName = name; }
  const std::string& GetFileName() const { return m_FileName; }

  //! Opens the file and appends its records to the output list. A file that cannot be
  //! opened, or that is shorter than its count says, writes the message to standard
  //! error and throws std::runtime_error with it; the list is then unchanged.
  void Update() {
    try {
      checkRegularFile(m_FileName, maxFileBytes);
    } catch (const RegularFileError& error) {
      // A missing or closed file gets the open's own message below.
      if (error.reason() != RegularFileError::Reason::CannotOpen) {
        fail("Could not open filename " + m_FileName + " (" + error.detail() + ")");
      }
    }
    std::ifstream in(m_FileName, std::ios::in | std::ios::binary);
    if (!in) {
      fail("Could not open filename " + m_FileName);
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);

    uint32_t count = 0;
    if (size < static_cast<std::streamoff>(sizeof(count)) ||
        !in.read(reinterpret_cast<char*>(&count), sizeof(count))) {
      fail("Transform file " + m_FileName + " is shorter than its count of transforms");
    }
    const uint64_t needed = sizeof(count) + static_cast<uint64_t>(count) * sizeof(T);
    if (static_cast<uint64_t>(size) < needed) {
      fail("Transform file " + m_FileName + " is shorter than its count of " + std::to_string(count) +
           " transforms");
    }

    ObjectListType read(count);
    if (count > 0 && !in.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(count * sizeof(T)))) {
      fail("Transform file " + m_FileName + " is shorter than its count of " + std::to_string(count) +
           " transforms");
    }
    m_Output.insert(m_Output.end(), read.begin(), read.end());
  }

  //! Every object read so far, in file order.
  ObjectListType& GetOutput() { return m_Output; }
  const ObjectListType& GetOutput() const { return m_Output; }

 private:
  [[noreturn]] static void fail(const std::string& message) {
    std::cerr << message << std::endl;
    throw std::runtime_error(message);
  }

  std::string m_FileName;
  ObjectListType m_Output;
};

using TransformMatrix = vnl_matrix_fixed<double, 4, 4>;

//! The transforms of a binary transform file for `domains` domains: the first `domains`
//! matrices of the file, in file order (further matrices are ignored). Throws the
//! reader's errors, std::runtime_error "Transform file <name> holds <k> transforms
//! for <n> domains" when the file holds fewer matrices than there are domains, and the
//! errors of CheckTransform for every matrix used.
std::vector<TransformMatrix> ReadDomainTransforms(const std::string& filename, size_t domains);

//! Refuses a transform read from a file that the particle system cannot use: one with a
//! value that is not finite ("Transform file <name>: transform <k> holds a value that is
//! not finite") or one without a finite inverse ("Transform file <name>: transform <k>
//! has no finite inverse"), as std::runtime_error.
void CheckTransform(const TransformMatrix& matrix, const std::string& filename, size_t index);

}  // namespace zorvane
