#include "Particles/ParticleFile.h"

#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkSmartPointer.h>

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "Mesh/Mesh.h"
#include "Utils/AtomicSave.h"
#include "Utils/StringUtils.h"
#include "Utils/Utils.h"

namespace zorvane {
namespace particles {

namespace {

bool isVtkName(const std::string& filename) { return StringUtils::hasSuffix(filename, ".vtk"); }

[[noreturn]] void throwUnreadable(const std::string& filename) {
  throw std::runtime_error("Unable to read file: " + filename);
}

[[noreturn]] void throwUnwritable(const std::string& filename) {
  throw std::runtime_error("Unable to write file: " + filename);
}

std::string readWholeFile(const std::string& filename) {
  std::FILE* file = std::fopen(filename.c_str(), "rb");
  if (!file) {
    throwUnreadable(filename);
  }
  struct stat status;
  if (::fstat(::fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
    std::fclose(file);
    throwUnreadable(filename);
  }
  std::string content;
  if (S_ISREG(status.st_mode)) {
    content.reserve(static_cast<size_t>(status.st_size));
  }
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    content.append(buffer, n);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    throwUnreadable(filename);
  }
  return content;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

//! Extracts the next number the way `stream >> double` does in the classic locale:
//! skip white space, take the longest prefix of the form [+-] digits [. digits]
//! [(e|E) [+-] digits] (an exponent only after a digit), and convert it; the prefix
//! must convert completely ("1e" does not) and lie in range. Like the stream, the
//! characters of a failed number are consumed. "nan" and "inf" are not numbers.
bool extractNumber(const char*& p, const char* end, double& value) {
  while (p < end && isSpace(*p)) ++p;
  const char* start = p;
  const char* q = p;
  if (q < end && (*q == '+' || *q == '-')) ++q;
  bool digits = false;
  while (q < end && isDigit(*q)) {
    ++q;
    digits = true;
  }
  if (q < end && *q == '.') {
    ++q;
    while (q < end && isDigit(*q)) {
      ++q;
      digits = true;
    }
  }
  if (digits && q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    while (q < end && isDigit(*q)) ++q;
  }
  p = q;
  if (!digits) {
    return false;
  }
  const char* first = *start == '+' ? start + 1 : start;
  const auto result = std::from_chars(first, q, value);
  if (result.ec == std::errc() && result.ptr == q) {
    return true;
  }
  if (result.ec == std::errc::result_out_of_range) {
    // Rare: let the stream decide (it refuses overflow and accepts underflow).
    std::istringstream token(std::string(start, q));
    token.imbue(std::locale::classic());
    token >> value;
    return !token.fail();
  }
  return false;
}

Eigen::VectorXd readText(const std::string& filename) {
  const std::string content = readWholeFile(filename);
  const char* p = content.data();
  const char* end = p + content.size();
  std::vector<double> values;
  double xyz[3];
  while (extractNumber(p, end, xyz[0]) && extractNumber(p, end, xyz[1]) && extractNumber(p, end, xyz[2])) {
    values.insert(values.end(), xyz, xyz + 3);
  }
  return Eigen::Map<const Eigen::VectorXd>(values.data(), static_cast<Eigen::Index>(values.size()));
}

Eigen::VectorXd readVtk(const std::string& filename) {
  vtkSmartPointer<vtkPolyData> poly;
  try {
    poly = MeshReader::read(filename);
  } catch (const std::exception&) {
    throwUnreadable(filename);
  }
  vtkPoints* points = poly ? poly->GetPoints() : nullptr;
  const vtkIdType count = points ? points->GetNumberOfPoints() : 0;
  Eigen::VectorXd out(3 * count);
  for (vtkIdType i = 0; i < count; i++) {
    points->GetPoint(i, out.data() + 3 * i);
  }
  return out;
}

void writeVtk(const std::string& filename, const Eigen::VectorXd& values) {
  const vtkIdType count = static_cast<vtkIdType>(values.size() / 3);
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  points->SetNumberOfPoints(count);
  for (vtkIdType i = 0; i < count; i++) {
    points->SetPoint(i, values[3 * i], values[3 * i + 1], values[3 * i + 2]);
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(points);

  try {
    AtomicSave save(filename);
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetFileName(save.temporaryPath().c_str());
    writer->SetInputData(poly);
    if (!writer->Write() || writer->GetErrorCode() != 0) {
      throwUnwritable(filename);
    }
    save.commit();
  } catch (const std::exception&) {
    throwUnwritable(filename);
  }
}

}  // namespace

Eigen::VectorXd read_particles(std::string filename) {
  return isVtkName(filename) ? readVtk(filename) : readText(filename);
}

void write_particles(std::string filename, const Eigen::VectorXd& points) {
  if (isVtkName(filename)) {
    writeVtk(filename, points);
  } else {
    Utils::writeParticleText(filename, points.data(), static_cast<size_t>(points.size() / 3),
                             "Unable to write file: " + filename);
  }
}

std::vector<itk::Point<double, 3>> read_particles_as_vector(std::string filename) {
  const Eigen::VectorXd values = read_particles(filename);
  std::vector<itk::Point<double, 3>> points(static_cast<size_t>(values.size() / 3));
  for (size_t i = 0; i < points.size(); i++) {
    for (int k = 0; k < 3; k++) points[i][k] = values[static_cast<Eigen::Index>(3 * i + k)];
  }
  return points;
}

void write_particles_from_vector(std::string filename, std::vector<itk::Point<double, 3>> points) {
  Eigen::VectorXd values(static_cast<Eigen::Index>(points.size() * 3));
  for (size_t i = 0; i < points.size(); i++) {
    for (int k = 0; k < 3; k++) values[static_cast<Eigen::Index>(3 * i + k)] = points[i][k];
  }
  write_particles(filename, values);
}

}  // namespace particles
}  // namespace zorvane
