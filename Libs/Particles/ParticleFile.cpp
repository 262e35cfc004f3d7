#include "Particles/ParticleFile.h"

#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkSmartPointer.h>

#include <charconv>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "Mesh/Mesh.h"
#include "Mesh/MeshIntegrity.h"
#include "Utils/AtomicSave.h"
#include "Utils/ParticleCoordinates.h"
#include "Utils/RegularFile.h"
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

[[noreturn]] void throwUnreadable(const std::string& filename, const std::string& reason) {
  throw std::runtime_error("Unable to read file: " + filename + " (" + reason + ")");
}

//! A file that cannot be opened keeps the plain message; any other refusal gives its reason.
[[noreturn]] void throwUnreadable(const std::string& filename, const RegularFileError& e) {
  if (e.reason() == RegularFileError::Reason::CannotOpen) {
    throwUnreadable(filename);
  }
  throwUnreadable(filename, e.detail());
}

//! The file's bytes, from a regular file within the size limit only: a named pipe
//! would block the open and a device such as /dev/zero would never end.
std::string readWholeFile(const std::string& filename) {
  try {
    return readRegularFile(filename, maxParticleFileBytes);
  } catch (const RegularFileError& e) {
    throwUnreadable(filename, e);
  }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

//! A token as a message shows it: at most 40 characters, unprintable bytes as '?'.
std::string quoted(const char* begin, const char* end) {
  constexpr std::ptrdiff_t kShown = 40;
  std::string text;
  for (const char* c = begin; c < end && c - begin < kShown; ++c) {
    text.push_back(*c >= 0x20 && *c < 0x7f ? *c : '?');
  }
  if (end - begin > kShown) {
    text += "...";
  }
  return "\"" + text + "\"";
}

enum class Token { Number, NotANumber, TooLarge };

//! Converts one white-space delimited token in the classic locale, as `stream >> double`
//! reads a decimal number ([+-] digits [. digits] [(e|E) [+-] digits], at least one
//! digit before the exponent), but the whole token must be the number: "7,5" and "1-2"
//! are not numbers (a stream would read 7 and 1, -2). "nan" and "inf" are not numbers;
//! a number beyond the largest particle coordinate, or beyond the range of a double,
//! is too large. Numbers too small for a double read as the nearest one, as a stream
//! reads them.
Token convertToken(const char* begin, const char* end, double& value) {
  const char* q = begin;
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
    const char* exponent = q;
    while (q < end && isDigit(*q)) ++q;
    if (q == exponent) {
      return Token::NotANumber;
    }
  }
  if (!digits || q != end) {
    return Token::NotANumber;
  }
  const char* first = *begin == '+' ? begin + 1 : begin;
  const auto result = std::from_chars(first, end, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: the stream tells them apart (it refuses overflow and reads
    // underflow as the nearest double).
    std::istringstream token(std::string(begin, end));
    token.imbue(std::locale::classic());
    token >> value;
    if (token.fail()) {
      return Token::TooLarge;
    }
  } else if (result.ec != std::errc() || result.ptr != end) {
    return Token::NotANumber;
  }
  return isUsableParticleCoordinate(value) ? Token::Number : Token::TooLarge;
}

//! Numbers separated by white space, three per particle. Every token must be a usable
//! coordinate and the numbers must make whole particles: a file that cannot be read
//! completely is refused, naming the line, rather than read as fewer particles.
Eigen::VectorXd readText(const std::string& filename) {
  const std::string content = readWholeFile(filename);
  const char* p = content.data();
  const char* end = p + content.size();
  std::vector<double> values;
  size_t line = 1;
  size_t lastLine = 1;
  for (;;) {
    while (p < end && isSpace(*p)) {
      line += *p == '\n' ? 1 : 0;
      ++p;
    }
    if (p == end) {
      break;
    }
    const char* start = p;
    while (p < end && !isSpace(*p)) ++p;
    double value = 0.0;
    switch (convertToken(start, p, value)) {
      case Token::Number:
        values.push_back(value);
        lastLine = line;
        break;
      case Token::NotANumber:
        throwUnreadable(filename, "line " + std::to_string(line) + ": " + quoted(start, p) + " is not a number");
      case Token::TooLarge:
        throwUnreadable(filename, "line " + std::to_string(line) + ": " + quoted(start, p) +
                                      " is too large: " + particleCoordinateRangeText());
    }
  }
  if (values.size() % 3 != 0) {
    throwUnreadable(filename, "line " + std::to_string(lastLine) + ": the file ends within a particle (" +
                                  std::to_string(values.size()) + " numbers do not make whole x y z triples)");
  }
  return Eigen::Map<const Eigen::VectorXd>(values.data(), static_cast<Eigen::Index>(values.size()));
}

Eigen::VectorXd readVtk(const std::string& filename) {
  // The VTK reader opens the file by name: what the name leads to is checked first.
  try {
    checkRegularFile(filename, maxParticleFileBytes);
  } catch (const RegularFileError& e) {
    throwUnreadable(filename, e);
  }
  vtkSmartPointer<vtkPolyData> poly;
  try {
    poly = MeshReader::read(filename);
  } catch (const NonFinitePointError& e) {
    throwUnreadable(filename, "point " + std::to_string(e.point()) + ": " + unusableParticleCoordinateText(e.value()));
  } catch (const std::exception&) {
    throwUnreadable(filename);
  }
  vtkPoints* points = poly ? poly->GetPoints() : nullptr;
  const vtkIdType count = points ? points->GetNumberOfPoints() : 0;
  Eigen::VectorXd out(3 * count);
  for (vtkIdType i = 0; i < count; i++) {
    points->GetPoint(i, out.data() + 3 * i);
  }
  const std::int64_t bad = findUnusableParticleCoordinate(out.data(), out.size());
  if (bad >= 0) {
    throwUnreadable(filename, "point " + std::to_string(bad / 3) + ": " + unusableParticleCoordinateText(out[bad]));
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
