/*
 * Turns particle and id text files into lists and back, and holds small geometry, formatting and
 * angle routines. Reading loads the whole file into a string stream and then parses it, throwing
 * with the file name on bad content. Both point writers flatten their input into one array and
 * share writeParticleText, which saves through AtomicSave. The functions keep no state between
 * calls, though randperm draws on the process-wide rand() sequence.
 */
#include "Utils/Utils.h"

#include "Durable/AtomicSave.h"
#include "Utils/ParticleCoordinates.h"
#include "Durable/RegularFile.h"

#include <vtkPoints.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

[[noreturn]] void throwCannotOpen(const char* filename) {
  throw std::runtime_error(std::string("Could not open file for output: ") + filename);
}

[[noreturn]] void throwInvalid(const char* filename, const std::string& reason) {
  throw std::runtime_error(std::string("Invalid particle file: ") + filename + " (" + reason + ")");
}

// An empty line counts as blank, and so does the lone carriage return that getline leaves from a
// Windows line ending.
bool isBlank(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); });
}

//! The file's text as a stream, read from a regular file within the particle file size
//! limit only (a named pipe would block, a device never end).
std::istringstream openText(const char* filename) {
  std::string content;
  try {
    content = zorvane::readRegularFile(filename, zorvane::maxParticleFileBytes);
  } catch (const zorvane::RegularFileError& e) {
    if (e.reason() == zorvane::RegularFileError::Reason::CannotOpen) {
      throwCannotOpen(filename);
    }
    throwInvalid(filename, e.detail());
  }
  std::istringstream in(std::move(content));
  in.imbue(std::locale::classic());
  return in;
}

void checkCoordinates(const char* filename, const std::array<double, 3>& t, const std::string& where) {
  for (double v : t) {
    if (!zorvane::isUsableParticleCoordinate(v)) {
      throwInvalid(filename, where + ": " + zorvane::unusableParticleCoordinateText(v));
    }
  }
}

// Reads particle coordinates into a flat list of triples. A count below 1 reads
// every non-blank line (the last one too when it has no final newline); each line
// must hold at least three numbers and nothing else. Otherwise exactly `count`
// triples are read, ignoring line breaks. Every coordinate must be usable
// (Utils/ParticleCoordinates.h).
std::vector<std::array<double, 3>> readTriples(const char* filename, int count) {
  std::istringstream in = openText(filename);
  std::vector<std::array<double, 3>> triples;
  if (count < 1) {
    std::string line;
    // Blank lines are counted too, so an error names the line a text editor shows.
    for (size_t number = 1; std::getline(in, line); number++) {
      if (isBlank(line)) {
        continue;
      }
      std::istringstream ss(line);
      ss.imbue(std::locale::classic());
      std::vector<double> values;
      double v;
      while (ss >> v) {
        values.push_back(v);
      }
      const std::string where = "line " + std::to_string(number);
      // For "1 2 3 # x" extraction stops at '#' before the end, so eof() is false and the line is
      // refused. "1 2 3 4" passes, and its fourth number is dropped.
      if (!ss.eof() || values.size() < 3) {
        throwInvalid(filename, where + " does not hold three numbers");
      }
      triples.push_back({values[0], values[1], values[2]});
      checkCoordinates(filename, triples.back(), where);
    }
  } else {
    // The cap keeps a huge count from claiming memory before the file has shown that it holds that
    // many triples.
    triples.reserve(static_cast<size_t>(std::min(count, 1 << 20)));
    for (int i = 0; i < count; i++) {
      std::array<double, 3> t;
      if (!(in >> t[0] >> t[1] >> t[2])) {
        throwInvalid(filename, "particle " + std::to_string(i) + " of " + std::to_string(count) +
                                   " cannot be read");
      }
      checkCoordinates(filename, t, "particle " + std::to_string(i));
      triples.push_back(t);
    }
  }
  return triples;
}

template <typename Writer>
void writeLines(const char* filename, Writer write_all) {
  const std::string failure = std::string("Could not open file for output: ") + filename;
  zorvane::AtomicSave::writeStream(
      filename, [&](std::ostream& out) { write_all(out); }, failure, failure, false);
}

}  // namespace

// An existing point set is refilled in place, so its other holders see the new points. It is
// emptied before reading, so a throw leaves it without points. A vtkPoints made here stores floats
// by default and loses digits that the PointListType overload keeps.
void Utils::readSparseShape(vtkSmartPointer<vtkPoints>& points, const char* filename, int number_of_particles) {
  if (!points) {
    points = vtkSmartPointer<vtkPoints>::New();
  }
  points->Reset();
  for (const auto& t : readTriples(filename, number_of_particles)) {
    points->InsertNextPoint(t[0], t[1], t[2]);
  }
  std::cout << "total number of correspondences read: " << points->GetNumberOfPoints() << std::endl;
}

void Utils::readSparseShape(PointListType& points, const char* filename, int number_of_particles) {
  points.clear();
  for (const auto& t : readTriples(filename, number_of_particles)) {
    PointType p;
    p[0] = t[0];
    p[1] = t[1];
    p[2] = t[2];
    points.push_back(p);
  }
  std::cout << "total number of correspondences read: " << points.size() << std::endl;
}

// A null pointer counts as zero points and saves an empty file.
void Utils::writeSparseShape(const char* filename, vtkSmartPointer<vtkPoints> particles) {
  const vtkIdType count = particles ? particles->GetNumberOfPoints() : 0;
  std::vector<double> xyz(static_cast<size_t>(count) * 3);
  for (vtkIdType i = 0; i < count; i++) {
    particles->GetPoint(i, &xyz[static_cast<size_t>(i) * 3]);
  }
  writeParticleText(filename, xyz.data(), static_cast<size_t>(count),
                    std::string("Could not open file for output: ") + filename);
  std::cout << "total number of correspondences saved: " << count << std::endl;
}

void Utils::writeSparseShape(const char* filename, const PointListType& particles) {
  std::vector<double> xyz;
  xyz.reserve(particles.size() * 3);
  for (const auto& p : particles) {
    xyz.insert(xyz.end(), {p[0], p[1], p[2]});
  }
  writeParticleText(filename, xyz.data(), particles.size(),
                    std::string("Could not open file for output: ") + filename);
  std::cout << "total number of correspondences saved: " << particles.size() << std::endl;
}

void Utils::writeParticleText(const std::string& filename, const double* xyz, size_t count,
                              const std::string& failure) {
  // std::to_chars with a precision formats exactly as printf's %.6g, which is what a
  // default-state stream writes, and is many times faster than stream insertion.
  constexpr size_t kChunk = 1 << 16;
  zorvane::AtomicSave::writeStream(
      filename,
      [&](std::ostream& out) {
        std::string buffer;
        // The flush follows a whole line, so the buffer can overshoot kChunk by one line. A finite
        // number takes at most 13 characters, as in -1.23457e-300, so a line needs at most 42 and
        // the buffer does not regrow.
        buffer.reserve(kChunk + 128);
        char number[64];
        for (size_t i = 0; i < count; i++) {
          for (int k = 0; k < 3; k++) {
            const auto r =
                std::to_chars(number, number + sizeof(number), xyz[3 * i + k], std::chars_format::general, 6);
            buffer.append(number, r.ptr);
            buffer.push_back(k < 2 ? ' ' : '\n');
          }
          if (buffer.size() >= kChunk) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
          }
        }
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      },
      failure, failure, false);
}

// Only the first integer of each non-blank line is taken, so "7 left" yields 7. A value outside
// the range of int throws as text does.
std::vector<int> Utils::readParticleIds(const char* filename) {
  std::istringstream in = openText(filename);
  std::vector<int> ids;
  std::string line;
  for (size_t number = 1; std::getline(in, line); number++) {
    if (isBlank(line)) {
      continue;
    }
    std::istringstream ss(line);
    int id;
    if (!(ss >> id)) {
      throwInvalid(filename, "line " + std::to_string(number) + " does not hold an integer");
    }
    ids.push_back(id);
  }
  return ids;
}

void Utils::writeParticleIds(const char* filename, const std::vector<int>& ids) {
  writeLines(filename, [&](std::ostream& out) {
    for (int id : ids) {
      out << id << "\n";
    }
  });
}

void Utils::computeCenterOfMassForShape(const PointListType& points, PointType& center) {
  double sum[3] = {0.0, 0.0, 0.0};
  for (const auto& p : points) {
    for (int i = 0; i < 3; i++) sum[i] += p[i];
  }
  // No points: 0 / 0 on every axis.
  const double n = static_cast<double>(points.size());
  for (int i = 0; i < 3; i++) center[i] = sum[i] / n;
}

// Each shape weighs the same however many points it has: x values 0, 0, 0 in one shape and 4 in
// another give 2, where pooling would give 1. One empty shape, or an empty list, makes the result
// NaN.
void Utils::computeCenterOfMassForShapeEnsemble(const std::vector<PointListType>& points_list, PointType& center) {
  double sum[3] = {0.0, 0.0, 0.0};
  for (const auto& shape : points_list) {
    PointType c;
    computeCenterOfMassForShape(shape, c);
    for (int i = 0; i < 3; i++) sum[i] += c[i];
  }
  const double n = static_cast<double>(points_list.size());
  for (int i = 0; i < 3; i++) center[i] = sum[i] / n;
}

void Utils::getBoundingBoxForShape(const PointListType& points, double& min_x, double& min_y, double& min_z,
                                   double& max_x, double& max_y, double& max_z) {
  getBoundingBoxForShapeEnsemble({points}, min_x, min_y, min_z, max_x, max_y, max_z);
}

void Utils::getBoundingBoxForShapeEnsemble(const std::vector<PointListType>& points_list, double& min_x,
                                           double& min_y, double& min_z, double& max_x, double& max_y,
                                           double& max_z) {
  min_x = min_y = min_z = 1e10;
  max_x = max_y = max_z = -1e10;
  for (const auto& shape : points_list) {
    for (const auto& p : shape) {
      updateMin(p[0], min_x);
      updateMin(p[1], min_y);
      updateMin(p[2], min_z);
      updateMax(p[0], max_x);
      updateMax(p[1], max_y);
      updateMax(p[2], max_z);
    }
  }
}

void Utils::updateMin(double value, double& current) {
  if (value < current) current = value;
}

void Utils::updateMax(double value, double& current) {
  if (value > current) current = value;
}

// The second input is the angle from the z axis, the third the angle about it. The arrays must not
// overlap, because out[0] is written while in[0] is still needed.
void Utils::spherical2cartesian(const double* in, double* out) {
  out[0] = in[0] * std::sin(in[1]) * std::cos(in[2]);
  out[1] = in[0] * std::sin(in[1]) * std::sin(in[2]);
  out[2] = in[0] * std::cos(in[1]);
}

void Utils::cartesian2spherical(const double* in, double* out) {
  const double x = in[0], y = in[1], z = in[2];
  const double r = std::sqrt(x * x + y * y + z * z);
  out[0] = r;
  out[1] = r != 0.0 ? std::acos(z / r) : 0.0;
  // Negating both arguments and adding pi moves atan2's range from [-pi, pi] to [0, 2 pi] without
  // changing the direction: (0, -1, 0) gives pi/2 + pi = 3 pi/2. On the z axis phi is set to 0.
  out[2] = (x * x + y * y) != 0.0 ? std::atan2(-y, -x) + kPi : 0.0;
}

namespace {
// A null input counts as having no points, so only a count of 0 passes and gives an empty list.
template <typename Map>
vtkSmartPointer<vtkPoints> mapPoints(vtkSmartPointer<vtkPoints> particles, int number_of_particles, Map map) {
  const vtkIdType available = particles ? particles->GetNumberOfPoints() : 0;
  if (number_of_particles < 0 || number_of_particles > available) {
    throw std::invalid_argument("number of particles out of range: " + std::to_string(number_of_particles));
  }
  auto out = vtkSmartPointer<vtkPoints>::New();
  for (int i = 0; i < number_of_particles; i++) {
    double p[3];
    particles->GetPoint(i, p);
    double q[3];
    for (int k = 0; k < 3; k++) q[k] = map(k, p[k]);
    out->InsertNextPoint(q);
  }
  return out;
}
}  // namespace

vtkSmartPointer<vtkPoints> Utils::convertToPhysicalCoordinates(vtkSmartPointer<vtkPoints> particles,
                                                               int number_of_particles,
                                                               const itk::Vector<double, 3u>& spacing,
                                                               const PointType& origin) {
  return mapPoints(particles, number_of_particles,
                   [&](int k, double v) { return origin[k] + spacing[k] * v; });
}

vtkSmartPointer<vtkPoints> Utils::convertToImageCoordinates(vtkSmartPointer<vtkPoints> particles,
                                                            int number_of_particles,
                                                            const itk::Vector<double, 3u>& spacing,
                                                            const PointType& origin) {
  return mapPoints(particles, number_of_particles,
                   [&](int k, double v) { return (v - origin[k]) / spacing[k]; });
}

std::string Utils::num2str(float value) {
  std::ostringstream ss;
  ss << value;
  return ss.str();
}

std::string Utils::num2str(int value) { return std::to_string(value); }

std::string Utils::int2str(int n, int number_of_digits) {
  std::ostringstream ss;
  ss << std::setw(number_of_digits) << std::setfill('0') << n;
  return ss.str();
}

std::vector<double> Utils::linspace(double a, double b, size_t N) {
  std::vector<double> values;
  if (N == 0) {
    return values;
  }
  values.reserve(N);
  // N points have N - 1 gaps: 0 to 1 with N = 5 steps by 0.25. For a single point the test avoids
  // dividing by zero.
  const double step = N > 1 ? (b - a) / static_cast<double>(N - 1) : 0.0;
  double v = a;
  for (size_t i = 0; i < N; i++) {
    values.push_back(v);
    v += step;
  }
  return values;
}

std::vector<int> Utils::randperm(int n) {
  std::vector<int> perm;
  if (n <= 0) {
    return perm;
  }
  perm.resize(n);
  for (int i = 0; i < n; i++) perm[i] = i;
  // Position i swaps with one of i to n - 1, so settled places are not touched again and the list
  // stays a permutation. For n = 4 and i = 1, rand() % 3 picks position 1, 2 or 3.
  for (int i = 0; i < n; i++) {
    std::swap(perm[i], perm[i + std::rand() % (n - i)]);
  }
  return perm;
}

// Subtracts the nearest whole number of turns, so the result can be negative: 5 / (2 pi) + 0.5 is
// 1.296, cut to 1, giving 5 - 6.283 = -1.283. The cast cuts towards zero, so x must not be
// negative, and the number of turns must fit an int.
double Utils::mod2pi_pos(double x) { return x - kTwoPi * static_cast<int>(x / kTwoPi + 0.5); }

// Negative angles are mirrored to meet the precondition of mod2pi_pos: -5 becomes 1.283.
double Utils::mod2pi(double x) { return x >= 0 ? mod2pi_pos(x) : -mod2pi_pos(-x); }

// Shifts angle by whole turns to the copy nearest reference: 0.1 seen from 6 becomes 6.383.
double Utils::mod2pi(double reference, double angle) { return reference + mod2pi(angle - reference); }

double Utils::computeMSE(const std::vector<double>& angles, double mean) {
  double sum = 0.0;
  for (double a : angles) {
    const double d = mod2pi(a - mean);
    sum += d * d;
  }
  return sum / static_cast<double>(angles.size());
}

// Tries 0, dtheta, 2 dtheta and so on below one full turn and keeps the angle with the least
// computeMSE, the first one on a tie. dtheta must be positive, because only the growth of theta
// ends the loop, and its size limits the precision.
double Utils::averageThetaBruteForce(const std::vector<double>& angles, double dtheta) {
  if (angles.empty()) {
    return 0.0;
  }
  double best_theta = 0.0;
  double best = 1e10;
  double theta = 0.0;
  while (true) {
    const double mse = computeMSE(angles, theta);
    if (mse < best) {
      best = mse;
      best_theta = theta;
    }
    if (!(theta + dtheta < kTwoPi)) {
      break;
    }
    theta += dtheta;
  }
  return mod2pi(best_theta);
}

// Adds the angles as unit vectors and takes the direction of the sum, whose length does not
// matter. 0.1 and 6.183 give nearly 0, where a plain mean gives 3.14.
double Utils::averageThetaChord(const std::vector<double>& angles) {
  double s = 0.0, c = 0.0;
  for (double a : angles) {
    s += std::sin(a);
    c += std::cos(a);
  }
  return std::atan2(s, c);
}

double Utils::averageThetaArc(const std::vector<double>& angles) {
  if (angles.empty()) {
    return -1.0;
  }
  std::vector<double> w;
  w.reserve(angles.size());
  for (double a : angles) w.push_back(mod2pi(a));
  // The loop below relies on this order: moving a growing run of the smallest angles keeps the
  // moved ones together.
  std::sort(w.begin(), w.end());
  const double n = static_cast<double>(w.size());

  double s = 0.0, q = 0.0;
  for (double v : w) {
    s += v;
    q += v * v;
  }
  double m = s / n;
  // The sum of (v - m)^2 written out, so s and q suffice and no candidate needs another pass over
  // the angles.
  double var = n * m * m + q - 2 * m * s;
  double best_mean = -1.0;
  double best_var = 1e10;
  if (var < 1e10) {
    best_mean = m;
    best_var = var;
  }
  // Moving the smallest angles up by one turn, one after the other, visits every
  // place where the cut of the circle can sit.
  for (double v : w) {
    s += kTwoPi;
    // (v + 2 pi)^2 - v^2 is 4 pi v + 4 pi^2, which updates the sum of squares. For -3 and 3, var
    // starts at 18 around mean 0; after moving -3 up, s is 6.283, q is 19.779 and var is 0.040, so
    // the mean near pi wins.
    q += 12.566370614359172 * v + 39.47841760435743;
    m = s / n;
    var = n * m * m + q - 2 * m * s;
    if (var < best_var) {
      best_mean = m;
      best_var = var;
    }
  }
  return mod2pi(best_mean);
}
