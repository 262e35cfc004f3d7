/*
 * Turns the particle positions of a set of shapes into principal modes, scores, group means, a
 * median shape, a multi-level split and a two-group linear discriminant, and writes text tables.
 * ImportPoints, ReadPointFiles and DoPCA store one column per shape and a copy centred on the
 * mean. ComputeModes works on the centred columns; DoPCA calls it itself, after the other two the
 * caller must. PrincipalComponentProjections and FisherLinearDiscriminant need its modes, and
 * WriteCSVFile needs all three results. The multi-level methods keep their own matrices.
 */
#include "Particles/ParticleShapeStatistics.h"

#include <tbb/blocked_range.h>
#include <tinyxml.h>
#include <vnl/vnl_matrix.h>

#include <Eigen/LU>
#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "Common/Logging.h"
#include "Common/ParallelFor.h"
#include "Particles/ParticleFile.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Particles/ShapeEvaluation.h"
#include "Project/Project.h"
#include "Durable/AtomicSave.h"
#include "Utils/CheckedXmlParse.h"
#include "Utils/ParticleCoordinates.h"
#include "Utils/PrincipalModes.h"
#include "Durable/RegularFile.h"

namespace zorvane {

namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

const char* const kGroupIdMismatch = "Group ID list does not match shape list in size.";
const char* const kStaleModes = "Modes must be computed for the current shapes";
const char* const kDiscriminantFile = "LinearDiscriminantsVectors.txt";

//! Sum of |a[i] - b[i]| in four interleaved partial sums, combined in a fixed order:
//! fast, and the same value for (a, b) and (b, a), so a distance computed once serves
//! both shapes of a pair.
double absoluteDifferenceSum(const double* a, const double* b, Index size) {
  // Ten values make two blocks of four, and the last two are added to s0. Swapping a and b changes
  // no term and the additions keep their order, hence the identical result.
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  Index i = 0;
  for (; i + 4 <= size; i += 4) {
    s0 += std::abs(a[i] - b[i]);
    s1 += std::abs(a[i + 1] - b[i + 1]);
    s2 += std::abs(a[i + 2] - b[i + 2]);
    s3 += std::abs(a[i + 3] - b[i + 3]);
  }
  for (; i < size; i++) {
    s0 += std::abs(a[i] - b[i]);
  }
  return (s0 + s1) + (s2 + s3);
}

const char* const kUnusable = "Unable to compute the shape statistics: ";

//! Refuses a shape whose values the statistics cannot square and sum (see
//! Utils/ParticleCoordinates.h): the eigen-solver would abort the process on a
//! non-finite matrix, or never end on one close to overflowing.
[[noreturn]] void refuseShape(size_t shape, Index particle, double value) {
  throw std::invalid_argument(kUnusable + std::string("shape ") + std::to_string(shape) + ", particle " +
                              std::to_string(particle) + ": " + unusableParticleCoordinateText(value));
}

void requireUsableShape(const double* values, Index count, size_t shape) {
  const std::int64_t bad = findUnusableParticleCoordinate(values, count);
  // The index counts single values, so it is divided by 3 to name the particle: value 7 is the y
  // of particle 2. A negative index means that all values can be used.
  if (bad >= 0) {
    refuseShape(shape, bad / 3, values[bad]);
  }
}

//! The principal modes of the data X (r x n, one centred sample per column): the
//! eigenvalues of XᵀX / (n - 1), ascending, and the modes X·V with every column divided
//! by (its norm + 1e-15), so a zero column stays zero (Utils/PrincipalModes.h, which
//! decomposes the r x r covariance instead when it is the smaller).
void gramModes(const MatrixXd& X, MatrixXd& modes, std::vector<double>& values) {
  VectorXd eigenvalues;
  switch (ComputePrincipalModes(X, modes, eigenvalues)) {
    case ModesOutcome::computed:
      break;
    case ModesOutcome::notFinite:
      // The shapes were checked where they came in; this guards the solver against
      // anything that still overflowed on the way.
      throw std::invalid_argument(kUnusable + std::string("the particle values are too large or not finite"));
    case ModesOutcome::notConverged:
      throw std::runtime_error(kUnusable + std::string("the eigen-decomposition of the shapes did not converge"));
  }
  values.assign(eigenvalues.data(), eigenvalues.data() + eigenvalues.size());
}

//! Mean of every column over rows first .. first + count - 1, each summed top to
//! bottom: the whole matrix and a block covering it give the same value bit for bit.
Eigen::RowVectorXd columnMeans(const MatrixXd& m, Index first, Index count) {
  Eigen::RowVectorXd means(m.cols());
  for (Index c = 0; c < m.cols(); c++) {
    double sum = 0.0;
    for (Index r = first; r < first + count; r++) {
      sum += m(r, c);
    }
    means(c) = sum / static_cast<double>(count);
  }
  return means;
}

//! Sum of the columns, added in column order.
VectorXd columnSum(const MatrixXd& m) {
  VectorXd sum = VectorXd::Zero(m.rows());
  for (Index j = 0; j < m.cols(); j++) {
    sum += m.col(j);
  }
  return sum;
}

void writeTable(const std::string& name, const std::function<void(std::ostream&)>& write) {
  AtomicSave::writeStream(name, write, "Unable to open " + name + " for writing", "Unable to write file: " + name,
                          false);
}

std::string textOf(const TiXmlElement* element) {
  const char* text = element ? element->GetText() : nullptr;
  return text ? std::string(text) : std::string();
}

}  // namespace

// ---- shapes, groups and principal modes ------------------------------------------------

ParticleShapeStatistics::ParticleShapeStatistics(std::shared_ptr<Project> project) {
  // Each subject becomes one long shape: its domain files are read in order and laid end to end,
  // so domains of 300 and 150 values give 450 values with the second starting at 300.
  std::vector<VectorXd> shapes;
  std::vector<int> ids;
  for (const auto& subject : project->get_subjects()) {
    std::vector<VectorXd> domains;
    Index length = 0;
    for (const auto& file : subject->get_world_particle_filenames()) {
      domains.emplace_back();
      ParticleSystemEvaluation::ReadParticleFile(file, domains.back());
      length += domains.back().size();
    }
    VectorXd shape(length);
    Index offset = 0;
    for (const auto& domain : domains) {
      shape.segment(offset, domain.size()) = domain;
      offset += domain.size();
    }
    shapes.push_back(std::move(shape));
    ids.push_back(1);
  }
  ImportPoints(std::move(shapes), std::move(ids));
}

// Takes one flat coordinate vector per shape, counted as a single domain, and derives the sizes,
// groups, means and centred columns. The modes are not computed here, so ComputeModes has to
// follow before scores or the discriminant are asked for.
int ParticleShapeStatistics::ImportPoints(std::vector<VectorXd> points, std::vector<int> group_ids) {
  if (points.empty()) {
    throw std::invalid_argument("ImportPoints needs at least one shape");
  }
  for (const auto& shape : points) {
    if (shape.size() != points[0].size()) {
      throw std::invalid_argument("ImportPoints needs shapes of equal length");
    }
  }
  // The checks that throw come before the first member is changed, so a refused shape leaves the
  // object as it was. Values past the last whole triple are neither checked nor used: 302 / 3 * 3
  // is 300.
  for (size_t j = 0; j < points.size(); j++) {
    requireUsableShape(points[j].data(), points[j].size() / 3 * 3, j);
  }

  m_importedShapeList = std::move(points);
  m_groupIdList = std::move(group_ids);
  m_domainsPerShape = 1;
  m_group1Count = 0;
  m_group2Count = 0;
  const auto n = static_cast<uint32_t>(m_importedShapeList.size());
  m_numSamples = n;
  m_shapeLength = static_cast<uint32_t>(m_importedShapeList[0].size() / 3 * 3);

  if (m_groupIdList.size() == n) {
    for (int id : m_groupIdList) {
      (id == 1 ? m_group1Count : m_group2Count)++;
    }
  } else if (!m_groupIdList.empty()) {
    std::cerr << kGroupIdMismatch << std::endl;
    return 1;
  } else {
    // Without ids the first half becomes group 1 and the rest group 2; with 5 shapes n / 2 is 2,
    // which gives 1, 1, 2, 2, 2.
    for (uint32_t j = 0; j < n; j++) {
      const int id = j < n / 2 ? 1 : 2;
      m_groupIdList.push_back(id);
      (id == 1 ? m_group1Count : m_group2Count)++;
    }
  }

  const Index D = m_shapeLength;
  MatrixXd shapes(D, n);
  for (uint32_t j = 0; j < n; j++) {
    shapes.col(j) = m_importedShapeList[j].head(D);
  }
  // This copy must be taken before setShapes, which receives the matrix by move. The compactness,
  // specificity and generalization methods work on it.
  m_evaluationShapes = shapes;
  m_group1Shapes.resize(D, m_group1Count);
  m_group2Shapes.resize(D, m_group2Count);
  for (uint32_t j = 0, c1 = 0, c2 = 0; j < n; j++) {
    if (m_groupIdList[j] == 1) {
      m_group1Shapes.col(c1++) = shapes.col(j);
    } else {
      m_group2Shapes.col(c2++) = shapes.col(j);
    }
  }
  setShapes(std::move(shapes));
  return 0;
}

// Stores the matrix with its overall and group means and its centred form. The group ids must
// already hold an entry per column and both group counts must match them, since they pick the sum
// and the divisor.
void ParticleShapeStatistics::setShapes(MatrixXd shapes) {
  const Index D = shapes.rows();
  const Index n = shapes.cols();
  VectorXd mean = VectorXd::Zero(D);
  VectorXd group1 = VectorXd::Zero(D);
  VectorXd group2 = VectorXd::Zero(D);
  for (Index j = 0; j < n; j++) {
    mean += shapes.col(j);
    (m_groupIdList[static_cast<size_t>(j)] == 1 ? group1 : group2) += shapes.col(j);
  }
  // A group without shapes gets 0 / 0 in every entry, as a project of one group does.
  m_meanShape = mean / static_cast<double>(n);
  m_group1Mean = group1 / static_cast<double>(m_group1Count);
  m_group2Mean = group2 / static_cast<double>(m_group2Count);
  m_groupMeanDifference = m_group2Mean - m_group1Mean;
  m_centredShapes = shapes.colwise() - m_meanShape;
  m_shapeColumns = std::move(shapes);
}

void ParticleShapeStatistics::SetNumberOfParticlesArray(const std::vector<int>& counts) {
  m_domainParticleCounts = counts;
}

// Builds one column per shape from point lists and goes straight on to the modes. The lists come
// shape by shape: list j * domains + d is domain d of shape j. Unlike setShapes it updates no
// group means.
int ParticleShapeStatistics::DoPCA(std::vector<PointList> global_pts, int domainsPerShape) {
  if (domainsPerShape < 1 || global_pts.size() < static_cast<size_t>(domainsPerShape)) {
    throw std::invalid_argument("DoPCA needs at least one shape of domainsPerShape lists");
  }
  const auto domains = static_cast<size_t>(domainsPerShape);
  const size_t n = global_pts.size() / domains;
  const size_t P = global_pts[0].size();
  for (size_t i = 0; i < n * domains; i++) {
    if (global_pts[i].size() != P) {
      throw std::invalid_argument("DoPCA needs point lists of equal length");
    }
  }
  for (size_t j = 0; j < n; j++) {
    for (size_t d = 0; d < domains; d++) {
      for (size_t p = 0; p < P; p++) {
        const auto& point = global_pts[j * domains + d][p];
        for (unsigned k = 0; k < 3; k++) {
          if (!isUsableParticleCoordinate(point[k])) {
            refuseShape(j, static_cast<Index>(d * P + p), point[k]);
          }
        }
      }
    }
  }

  m_domainsPerShape = static_cast<uint32_t>(domainsPerShape);
  m_numSamples = static_cast<uint32_t>(n);
  m_shapeLength = static_cast<uint32_t>(domains * 3 * P);

  std::cout << "VDimension = " << 3 << "-------------\n"
            << "m_numSamples = " << m_numSamples << "-------------\n"
            << "m_domainsPerShape = " << domainsPerShape << "-------------\n"
            << "global_pts.size() = " << global_pts.size() << "-------------\n"
            << std::flush;

  MatrixXd shapes(static_cast<Index>(m_shapeLength), static_cast<Index>(n));
  for (size_t j = 0; j < n; j++) {
    for (size_t d = 0; d < domains; d++) {
      const PointList& points = global_pts[j * domains + d];
      for (size_t p = 0; p < P; p++) {
        for (unsigned k = 0; k < 3; k++) {
          // Coordinates lie domain after domain, then particle after particle: with P = 100, the z
          // of particle 3 in domain 1 goes to row 300 + 9 + 2 = 311.
          shapes(static_cast<Index>(3 * d * P + 3 * p + k), static_cast<Index>(j)) = points[p][k];
        }
      }
    }
  }
  m_meanShape = columnSum(shapes) / static_cast<double>(n);
  m_centredShapes = shapes.colwise() - m_meanShape;
  m_shapeColumns = std::move(shapes);
  return ComputeModes();
}

// Turns every matrix column into one point list and hands over to the other DoPCA. With more than
// one domain per shape, consecutive columns are therefore taken as the domains of the same shape.
int ParticleShapeStatistics::DoPCA(ParticleSystemEvaluation particleSystem, int domainsPerShape) {
  const MatrixXd& matrix = particleSystem.Particles();
  const Index P = matrix.rows() / 3;
  std::vector<PointList> lists(static_cast<size_t>(matrix.cols()));
  for (Index j = 0; j < matrix.cols(); j++) {
    PointList& points = lists[static_cast<size_t>(j)];
    points.resize(static_cast<size_t>(P));
    for (Index p = 0; p < P; p++) {
      for (unsigned k = 0; k < 3; k++) {
        points[static_cast<size_t>(p)][k] = matrix(3 * p + k, j);
      }
    }
  }
  return DoPCA(std::move(lists), domainsPerShape);
}

// Computes the modes of the centred columns and the cumulative share of variance they explain. Run
// it again after new shapes are loaded, before scores are computed or written.
int ParticleShapeStatistics::ComputeModes() {
  if (m_centredShapes.cols() < 2) {
    throw std::invalid_argument("At least two shapes are needed to compute modes");
  }
  gramModes(m_centredShapes, m_modeVectors, m_modeValues);

  // The shares are accumulated in single precision on purpose: callers compare them
  // with values computed this way. Every partial sum is rounded to a float, the total
  // summed from the largest eigenvalue down.
  const size_t n = m_modeValues.size();
  float total = 0.0f;
  for (size_t i = n; i-- > 0;) {
    total = static_cast<float>(total + m_modeValues[i]);
  }
  m_explainedVariance.assign(n, 0.0);
  // Both loops add the same values in the same order, so the last share is exactly 1 when the
  // total is positive. Eigenvalues 0, 2 and 8 give a total of 10 and shares of about 0.8, 1 and 1.
  // A total of 0 makes the shares not a number.
  float running = 0.0f;
  for (size_t i = 0; i < n; i++) {
    running = static_cast<float>(running + m_modeValues[n - 1 - i]);
    m_explainedVariance[i] = static_cast<double>(running / total);
  }
  return 0;
}

// Centring uses up one degree of freedom, so n shapes span at most n - 1 directions, although the
// mode matrix keeps n columns.
int ParticleShapeStatistics::get_num_modes() const { return static_cast<int>(m_numSamples) - 1; }

void ParticleShapeStatistics::checkModes() const {
  const Index D = m_shapeLength;
  const Index n = m_numSamples;
  if (m_modeVectors.rows() != D || m_modeVectors.cols() != n || m_centredShapes.rows() != D ||
      m_centredShapes.cols() != n) {
    throw std::runtime_error(kStaleModes);
  }
}

// Projects every centred shape onto every mode, giving one row per shape and n columns. Without
// shapes the scores become an empty matrix and no modes are required.
int ParticleShapeStatistics::PrincipalComponentProjections() {
  const Index n = m_numSamples;
  if (n == 0) {
    m_pcaScores.resize(0, 0);
    return 0;
  }
  checkModes();
  // Column i of the scores belongs to the i-th largest mode, the last column of the modes.
  m_pcaScores = (m_centredShapes.transpose() * m_modeVectors).rowwise().reverse();
  return 0;
}

double ParticleShapeStatistics::L1Norm(unsigned int a, unsigned int b) {
  const auto shapes = static_cast<unsigned int>(m_shapeColumns.cols());
  if (a >= shapes || b >= shapes) {
    throw std::out_of_range("L1Norm: no shape " + std::to_string(a >= shapes ? a : b));
  }
  return absoluteDifferenceSum(m_shapeColumns.col(a).data(), m_shapeColumns.col(b).data(), m_shapeColumns.rows());
}

// Finds the shape with the smallest summed distance to the other candidates and returns its index
// in the full shape list, or -1 when the group has no shapes. A group of -32 takes all shapes.
int ParticleShapeStatistics::ComputeMedianShape(int group) {
  std::vector<unsigned int> candidates;
  for (size_t i = 0; i < m_groupIdList.size(); i++) {
    if (group == -32 || m_groupIdList[i] == group) {
      candidates.push_back(static_cast<unsigned int>(i));
    }
  }
  if (candidates.empty()) {
    return -1;
  }
  for (unsigned int c : candidates) {
    L1Norm(c, c);  // refuses an id without a shape before any work
  }

  // Every pair's distance once (in parallel: each entry is computed alone, so the
  // values do not depend on the threads), then each candidate's sum in candidate order.
  const size_t m = candidates.size();
  // Only entries with a < b are filled, at a * m + b, so no two threads write the same one. The
  // lookup below swaps the indices for the other half.
  std::vector<double> pairs(m * m, 0.0);
  zorvane::parallelFor(tbb::blocked_range<size_t>(0, m), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t a = range.begin(); a < range.end(); a++) {
      for (size_t b = a + 1; b < m; b++) {
        pairs[a * m + b] = absoluteDifferenceSum(m_shapeColumns.col(candidates[a]).data(),
                                                 m_shapeColumns.col(candidates[b]).data(), m_shapeColumns.rows());
      }
    }
  });
  // The strict comparison below keeps the first candidate on a tie. Shapes whose single differing
  // coordinate is 0, 1 and 5 have sums 6, 5 and 9, so the second one is the median.
  double best = 1e300;
  int median = -1;
  for (size_t a = 0; a < m; a++) {
    double sum = 0.0;
    for (size_t b = 0; b < m; b++) {
      if (b != a) {
        sum += a < b ? pairs[a * m + b] : pairs[b * m + a];
      }
    }
    if (sum < best) {
      best = sum;
      median = static_cast<int>(candidates[a]);
    }
  }
  return median;
}

// Fits the least-squares line through the points (x, y). Different lengths return -1 and leave
// both outputs untouched.
int ParticleShapeStatistics::SimpleLinearRegression(const std::vector<double>& y, const std::vector<double>& x,
                                                    double& intercept, double& slope) const {
  if (y.size() != x.size()) {
    return -1;
  }
  const auto m = static_cast<double>(y.size());
  double sumY = 0.0, sumX = 0.0;
  for (size_t i = 0; i < y.size(); i++) {
    sumY += y[i];
    sumX += x[i];
  }
  const double meanY = sumY / m;
  const double meanX = sumX / m;
  double sxy = 0.0, sxx = 0.0;
  for (size_t i = 0; i < y.size(); i++) {
    sxy += (x[i] - meanX) * (y[i] - meanY);
    sxx += (x[i] - meanX) * (x[i] - meanX);
  }
  // For x = 0, 1, 2 and y = 1, 3, 5, sxy is 4 and sxx is 2, which gives slope 2 and intercept 3 -
  // 2 * 1 = 1. With x = 1, 1 both sums are 0 and the results are not a number.
  slope = sxy / sxx;
  intercept = meanY - slope * meanX;
  return 0;
}

// ImportPoints must have run: it fills m_evaluationShapes, while ReadPointFiles and DoPCA leave
// that matrix alone. The same holds for the next two methods.
Eigen::VectorXd ParticleShapeStatistics::get_compactness(const std::function<void(float)>& progress_callback) const {
  return ShapeEvaluation::ComputeFullCompactness(ParticleSystemEvaluation(m_evaluationShapes), progress_callback);
}

Eigen::VectorXd ParticleShapeStatistics::get_specificity(const std::function<void(float)>& progress_callback) const {
  return ShapeEvaluation::ComputeFullSpecificity(ParticleSystemEvaluation(m_evaluationShapes), progress_callback);
}

Eigen::VectorXd ParticleShapeStatistics::get_generalization(
    const std::function<void(float)>& progress_callback) const {
  return ShapeEvaluation::ComputeFullGeneralization(ParticleSystemEvaluation(m_evaluationShapes), progress_callback);
}

// ---- point-file lists and score tables ---------------------------------------------------

namespace {

//! Parses the point-file list into `document`; false when it cannot be read or parsed.
//! A file the parser could not read whole or safely (it descends by recursion, stops at
//! stray text, ...) is refused unparsed, as is anything but a regular file within the
//! size limit (a named pipe would block the read, /dev/zero never end): these say why
//! as an error through the logging.
bool readListFile(const std::string& listFile, TiXmlDocument& document) {
  std::string text;
  try {
    text = readRegularFile(listFile, ParticleShapeStatistics::maxListFileBytes);
  } catch (const RegularFileError& e) {
    if (e.reason() != RegularFileError::Reason::CannotOpen) {
      ZV_LOG_ERROR("Unable to read file: {} ({})", listFile, e.detail());
    }
    return false;
  }
  const XmlParseResult parsed = parseCheckedXml(text, document);
  if (!parsed.parsed() && parsed.refusal != XmlRefusal::NotWellFormed) {
    ZV_LOG_ERROR("Unable to read file: {} ({})", listFile, parsed.reason);
  }
  return parsed.parsed();
}

}  // namespace

// Reads one column per shape, its domain files stacked in the order of the names: file j * domains
// + d fills domain d of shape j. It changes no member, but m_domainsPerShape and m_numSamples must
// be set before the call.
MatrixXd ParticleShapeStatistics::readShapes(const std::vector<std::string>& names, Index particles) const {
  const Index domains = m_domainsPerShape;
  const Index n = m_numSamples;
  MatrixXd shapes(3 * particles * domains, n);
  for (Index j = 0; j < n; j++) {
    for (Index d = 0; d < domains; d++) {
      const VectorXd values = particles::read_particles(names[static_cast<size_t>(j * domains + d)]);
      if (values.size() / 3 != particles) {
        throw std::runtime_error("ParticleSystemEvaluation files must have the same number of particles");
      }
      shapes.col(j).segment(3 * d * particles, 3 * particles) = values.head(3 * particles);
    }
  }
  return shapes;
}

// Loads the shapes named in an XML list, with an optional domain count and optional group ids.
// Returns 1 for an invalid list or for ids that do not fit; a particle file that cannot be read
// throws.
int ParticleShapeStatistics::ReadPointFiles(const std::string& listFile) {
  TiXmlDocument document(listFile.c_str());
  std::vector<std::string> names;
  int domains = 1;
  const TiXmlElement* groupIds = nullptr;
  bool valid = readListFile(listFile, document);
  if (valid) {
    // Names are split at white space, so a file name cannot contain a space.
    std::istringstream files(textOf(document.FirstChildElement("point_files")));
    for (std::string name; files >> name;) {
      names.push_back(name);
    }
    if (const TiXmlElement* element = document.FirstChildElement("domains_per_shape")) {
      std::istringstream text(textOf(element));
      // A missing element keeps the default of 1. One without a usable number is set to 0 by hand,
      // because extraction from empty text would leave the 1 in place; the check below then
      // rejects it.
      if (!(text >> domains)) {
        domains = 0;
      }
    }
    groupIds = document.FirstChildElement("group_ids");
    valid = !names.empty() && domains >= 1;
  }
  if (!valid) {
    std::cerr << "invalid parameter file..." << std::endl;
    return 1;
  }
  // The first file sets the particle count; reading it before anything changes keeps
  // the object as it was when it cannot be read.
  const Index particles = particles::read_particles(names[0]).size() / 3;

  m_particleFileList.insert(m_particleFileList.end(), names.begin(), names.end());
  m_domainsPerShape = static_cast<uint32_t>(domains);
  m_group1Count = 0;
  m_group2Count = 0;
  const size_t n = names.size() / static_cast<size_t>(domains);
  m_numSamples = static_cast<uint32_t>(n);
  m_shapeLength = static_cast<uint32_t>(3 * particles * domains);

  bool idsMissing = false;
  if (groupIds && n > 0) {
    std::istringstream text(textOf(groupIds));
    size_t read = 0;
    // Reading stops after n ids, so further numbers in the element are ignored, while fewer than n
    // count as missing.
    for (int id; read < n && text >> id; read++) {
      m_groupIdList.push_back(id);
      (id == 1 ? m_group1Count : m_group2Count)++;
    }
    idsMissing = read < n;
  }
  if (idsMissing || m_groupIdList.size() != n) {
    if (idsMissing || !m_groupIdList.empty()) {
      std::cerr << kGroupIdMismatch << std::endl;
      return 1;
    }
    for (size_t j = 0; j < n; j++) {
      const int id = j < n / 2 ? 1 : 2;
      m_groupIdList.push_back(id);
      (id == 1 ? m_group1Count : m_group2Count)++;
    }
  }

  setShapes(readShapes(names, particles));
  return 0;
}

// Reads the known files again, keeping sizes, group ids and group counts. All files are read
// before setShapes runs, so a failure leaves the earlier shapes and means in place. Modes and
// scores are not refreshed.
int ParticleShapeStatistics::ReloadPointFiles() {
  const size_t n = m_numSamples;
  if (m_particleFileList.size() < n * m_domainsPerShape || m_groupIdList.size() < n) {
    throw std::runtime_error("ReloadPointFiles needs a particle file and a group id for every shape");
  }
  const Index particles = m_domainsPerShape == 0 ? 0 : m_shapeLength / (3 * m_domainsPerShape);
  setShapes(readShapes(m_particleFileList, particles));
  return 0;
}

// Writes the scores alone, one line per shape with its group id first.
// PrincipalComponentProjections must have run for the current shapes; this is checked before the
// file is touched.
int ParticleShapeStatistics::WriteCSVFile2(const std::string& fileName) {
  const Index n = m_numSamples;
  if (m_pcaScores.rows() != n || m_pcaScores.cols() != n || m_groupIdList.size() < static_cast<size_t>(n)) {
    throw std::runtime_error("WriteCSVFile2 needs the PCA scores of the current shapes");
  }
  writeTable(fileName, [&](std::ostream& out) {
    out << "Group";
    for (Index i = 0; i < n; i++) {
      out << ",P" << i;
    }
    out << "\n";
    for (Index j = 0; j < n; j++) {
      out << m_groupIdList[static_cast<size_t>(j)];
      for (Index i = 0; i < n; i++) {
        out << "," << m_pcaScores(j, i);
      }
      out << "\n";
    }
  });
  return 0;
}

// ---- multi-level analysis -----------------------------------------------------------------

void ParticleShapeStatistics::ComputeMultiLevelAnalysisStatistics(std::vector<VectorXd> points,
                                                                   unsigned int domains) {
  // Splits every shape into the position of its domains and the deviation of the particles within
  // them, so that the two can be given separate modes. The checks run first and the results are
  // stored only at the end, so a refusal keeps the former analysis.
  if (domains == 0 || m_domainParticleCounts.size() < domains) {
    throw std::invalid_argument("Multi-level analysis needs a particle count for every domain");
  }
  std::vector<Index> first(domains + 1, 0);  // first particle of every domain, then M
  for (unsigned int d = 0; d < domains; d++) {
    if (m_domainParticleCounts[d] < 1) {
      throw std::invalid_argument("Multi-level analysis needs at least one particle in every domain");
    }
    // Running sums: counts of 2 and 1 give 0, 2, 3, so domain d covers particles first[d] up to
    // but not including first[d + 1].
    first[d + 1] = first[d] + m_domainParticleCounts[d];
  }
  const Index M = first[domains];
  for (const auto& shape : points) {
    if (shape.size() < 3 * M) {
      throw std::invalid_argument("Multi-level analysis needs every shape to hold the particles of all domains");
    }
  }
  for (size_t j = 0; j < points.size(); j++) {
    requireUsableShape(points[j].data(), 3 * M, j);
  }

  const auto n = static_cast<Index>(points.size());
  const Index D = domains;
  MatrixXd rows(M, 3 * n);
  for (Index s = 0; s < n; s++) {
    for (Index j = 0; j < M; j++) {
      for (Index k = 0; k < 3; k++) {
        rows(j, 3 * s + k) = points[static_cast<size_t>(s)](3 * j + k);
      }
    }
  }
  const Eigen::RowVectorXd grand = columnMeans(rows, 0, M);
  MatrixXd between(D, 3 * n);
  MatrixXd within(M, 3 * n);
  for (Index d = 0; d < D; d++) {
    const Index count = first[d + 1] - first[d];
    const Eigen::RowVectorXd centroid = columnMeans(rows, first[d], count);
    // Take x values 0 and 2 in the first domain and 7 in the second: the grand mean is 3 and the
    // centroids are 1 and 7, so between holds -2 and 4 and within holds -1, 1 and 0. Grand mean,
    // between and within add up to the original value.
    between.row(d) = centroid - grand;
    within.middleRows(first[d], count) = rows.middleRows(first[d], count).rowwise() - centroid;
  }

  // Rearranged to one column per shape with x, y and z interleaved, since gramModes takes one
  // sample per column.
  MatrixXd deviation(3 * M, n);
  MatrixXd pose(3 * D, n);
  for (Index s = 0; s < n; s++) {
    for (Index k = 0; k < 3; k++) {
      for (Index j = 0; j < M; j++) {
        deviation(3 * j + k, s) = within(j, 3 * s + k);
      }
      for (Index d = 0; d < D; d++) {
        pose(3 * d + k, s) = between(d, 3 * s + k);
      }
    }
  }

  m_multiLevelDomains = domains;
  m_multiLevelShapes = static_cast<uint32_t>(n);
  m_particleRows = std::move(rows);
  m_deviationMean = columnSum(deviation) / static_cast<double>(n);
  m_deviationCentred = deviation.colwise() - m_deviationMean;
  m_poseMean = columnSum(pose) / static_cast<double>(n);
  m_poseCentred = pose.colwise() - m_poseMean;
}

// Gives the modes of how particles move within their domains. ComputeMultiLevelAnalysisStatistics
// has to run first; a single shape is refused, as the division by n - 1 needs two.
int ParticleShapeStatistics::ComputeShapeDevModesForMca() {
  if (m_multiLevelShapes < 2) {
    throw std::invalid_argument("Multi-level analysis needs at least two shapes");
  }
  gramModes(m_deviationCentred, m_deviationModeVectors, m_deviationModeValues);
  return 0;
}

// Does the same for the offsets of the domain centroids from the grand mean. With one domain these
// are all exactly 0, because columnMeans adds in the same order for both.
int ParticleShapeStatistics::ComputeRelPoseModesForMca() {
  if (m_multiLevelShapes < 2) {
    throw std::invalid_argument("Multi-level analysis needs at least two shapes");
  }
  gramModes(m_poseCentred, m_poseModeVectors, m_poseModeValues);
  return 0;
}

// ---- linear discriminant --------------------------------------------------------------------

int ParticleShapeStatistics::FisherLinearDiscriminant(unsigned int numModes) {
  // Separates group 1 from the rest within the numModes largest modes, then writes the direction
  // as one vector per particle. ComputeModes must have run for the current shapes.
  checkModes();
  const Index n = m_numSamples;
  const Index D = m_shapeLength;
  const Index K = numModes;
  if (K == 0 || K > n) {
    throw std::invalid_argument("Invalid number of modes for the linear discriminant");
  }
  // Membership as the ids say; a shape without an id belongs to no group and fails
  // the group sizes below.
  Index n1 = 0, n2 = 0;
  for (Index s = 0; s < n && s < static_cast<Index>(m_groupIdList.size()); s++) {
    (m_groupIdList[static_cast<size_t>(s)] == 1 ? n1 : n2)++;
  }
  if (n1 < 2 || n2 < 2 || n1 + n2 < n) {
    throw std::invalid_argument("Linear discriminant needs at least two shapes in each group");
  }

  // Scores on the K leading modes (the last K columns, largest first).
  const MatrixXd leading = m_modeVectors.rightCols(K).rowwise().reverse();
  const MatrixXd scores = leading.transpose() * m_centredShapes;
  MatrixXd group1(K, n1), group2(K, n2);
  for (Index s = 0, c1 = 0, c2 = 0; s < n; s++) {
    if (m_groupIdList[static_cast<size_t>(s)] == 1) {
      group1.col(c1++) = scores.col(s);
    } else {
      group2.col(c2++) = scores.col(s);
    }
  }
  const VectorXd mean1 = columnSum(group1) / static_cast<double>(n1);
  const VectorXd mean2 = columnSum(group2) / static_cast<double>(n2);
  // From here on the group matrices hold deviations from their own mean, which is what the scatter
  // needs and what the members below store.
  group1.colwise() -= mean1;
  group2.colwise() -= mean2;

  const MatrixXd scatter = group1 * group1.transpose() / static_cast<double>(n1 - 1) +
                           group2 * group2.transpose() / static_cast<double>(n2 - 1);
  // Centring each group costs one dimension, so the scatter has rank n1 + n2 - 2 at most. With 6
  // shapes, 4 modes is therefore the largest number that can give an invertible matrix.
  if (!Eigen::FullPivLU<MatrixXd>(scatter).isInvertible()) {
    throw std::runtime_error("Linear discriminant is undefined: the within-group scatter is singular");
  }
  const VectorXd w = scatter.partialPivLu().inverse() * (mean1 - mean2);
  const double length = w.norm();
  if (length == 0.0) {
    throw std::runtime_error("Linear discriminant is undefined: the group means do not differ");
  }

  // The members are set before the file is written, so they hold the new results even when writing
  // throws.
  m_group1Scores = std::move(group1);
  m_group2Scores = std::move(group2);
  m_group1ScoreMean = mean1;
  m_group2ScoreMean = mean2;
  m_discriminantDirection = w * static_cast<double>(K) / length;
  m_discriminantScores.assign(static_cast<size_t>(n), 0.0);

  // The direction carried onto the shape's coordinates: the leading modes weighted by
  // its components, summed from +0.0 (a zero coordinate stays +0 and so is written
  // negated as "-0").
  VectorXd field = VectorXd::Zero(D);
  for (Index k = 0; k < K; k++) {
    // The modes ascend by eigenvalue, so k = 0 takes the last column: with n = 5 it uses column 4,
    // then 3.
    field += m_discriminantDirection(k) * m_modeVectors.col(n - 1 - k);
  }
  const Index P = D / 3;
  writeTable(kDiscriminantFile, [&](std::ostream& out) {
    out << "NUMBER_OF_POINTS = " << P << "\n"
        << "DIMENSION = " << 3 << "\n"
        << "TYPE = Vector\n";
    for (Index i = 0; i < P; i++) {
      // The direction has a positive product with mean1 - mean2, so it points towards group 1;
      // with the sign reversed, the written vectors point from group 1 to group 2.
      out << -field(3 * i) << " " << -field(3 * i + 1) << " " << -field(3 * i + 2) << " \n";
    }
  });
  return 0;
}

// ComputeModes must run first, then PrincipalComponentProjections and FisherLinearDiscriminant,
// all for the current shapes. The sizes are checked before the file is touched.
int ParticleShapeStatistics::WriteCSVFile(const std::string& filename) {
  const Index n = m_numSamples;
  const auto shapes = static_cast<size_t>(n);
  if (m_discriminantScores.size() < shapes || m_explainedVariance.size() < shapes || m_pcaScores.rows() != n ||
      m_pcaScores.cols() != n || m_groupIdList.size() < shapes) {
    throw std::runtime_error("WriteCSVFile needs the modes, the PCA scores and the discriminant of the current shapes");
  }
  writeTable(filename, [&](std::ostream& out) {
    out << "Group,LDA,PV";
    for (Index j = 0; j < n; j++) {
      out << ",P" << j;
    }
    out << "\n";
    for (Index i = 0; i < n; i++) {
      const auto row = static_cast<size_t>(i);
      // The PV column does not describe the shape of its line: line i carries the cumulative share
      // of the i + 1 largest modes, which fits because there are as many modes as shapes.
      out << m_groupIdList[row] << "," << m_discriminantScores[row] << "," << m_explainedVariance[row];
      for (Index j = 0; j < n; j++) {
        out << "," << m_pcaScores(i, j);
      }
      out << "\n";
    }
  });
  return 0;
}

}  // namespace zorvane
