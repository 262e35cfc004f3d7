/*
 * Holds the random generator that the whole process shares, together with path tests, the split of
 * a 4x4 matrix into its 3x3 part and offset, and a timer.
 */
#include "Common/ZorvaneUtils.h"

#include <sys/stat.h>
#include <itkMatrix.h>
#include <itkVector.h>
#include <vtkMatrix4x4.h>

#include <cstdio>

namespace zorvane {

std::mt19937 ZorvaneUtils::mt_;  // default state: seed 5489
unsigned int ZorvaneUtils::rngSeed_ = std::mt19937::default_seed;

void ZorvaneUtils::setRngSeed(unsigned int seed) {
  // Kept apart because the generator cannot report its seed; the same seed repeats the same
  // sequence.
  rngSeed_ = seed;
  mt_.seed(seed);
}

bool statdatpath(const std::string& path, bool isdir) {
  struct stat info {};
  // stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
  // examined counts as absent.
  if (stat(path.c_str(), &info) != 0) return false;
  return isdir ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

bool ZorvaneUtils::is_directory(const std::string& pathname) { return statdatpath(pathname, true); }

bool ZorvaneUtils::exists(const std::string& filename) { return statdatpath(filename, false); }

itk::Matrix<double, 3u, 3u> ZorvaneUtils::getMatrix(const vtkSmartPointer<vtkMatrix4x4>& mat) {
  itk::Matrix<double, 3u, 3u> m;
  for (unsigned r = 0; r < 3; r++)
    for (unsigned c = 0; c < 3; c++) m[r][c] = mat->GetElement(r, c);
  return m;
}

itk::Vector<double, 3u> ZorvaneUtils::getOffset(const vtkSmartPointer<vtkMatrix4x4>& mat) {
  itk::Vector<double, 3u> v;
  // The translation is the fourth column, beside the 3x3 block that getMatrix reads.
  for (unsigned r = 0; r < 3; r++) v[r] = mat->GetElement(r, 3);
  return v;
}

double ZorvaneUtils::elapsed(time_point start, time_point end, bool print) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
  double seconds = static_cast<double>(ns) * 1e-9;
  if (print) std::printf("Elapsed: %.9f sec\n", seconds);
  return seconds;
}

}  // namespace zorvane
