#pragma once

#include <vtkSmartPointer.h>

#include <chrono>
#include <random>
#include <string>

class vtkMatrix4x4;

// Callers of getMatrix and getOffset include itkMatrix.h and itkVector.h.
namespace itk {
template <typename T, unsigned int NRows, unsigned int NColumns>
class Matrix;
template <typename T, unsigned int NVectorDimension>
class Vector;
}  // namespace itk

namespace zorvane {

//! Process-wide random generator, file-system tests and small VTK matrix helpers.
class ZorvaneUtils {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  //! Reseeds the process-wide generator.
  static void setRngSeed(unsigned int seed);
  static unsigned int getRngSeed() { return rngSeed_; }
  static std::mt19937& rng() { return mt_; }

  static bool is_directory(const std::string& pathname);
  static bool exists(const std::string& filename);

  static itk::Matrix<double, 3u, 3u> getMatrix(const vtkSmartPointer<vtkMatrix4x4>& mat);
  static itk::Vector<double, 3u> getOffset(const vtkSmartPointer<vtkMatrix4x4>& mat);

  static time_point now() { return std::chrono::steady_clock::now(); }
  static double elapsed(time_point start, time_point end, bool print = true);

 private:
  static std::mt19937 mt_;
  static unsigned int rngSeed_;
};

//! Whether `path` exists and is a directory (isdir) or a regular file (!isdir).
bool statdatpath(const std::string& path, bool isdir);

}  // namespace zorvane
