#include "Mesh/MeshComputeThickness.h"

#include <itkCovariantVector.h>
#include <itkGradientImageFilter.h>
#include <itkVectorLinearInterpolateImageFunction.h>
#include <tbb/blocked_range.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStaticCellLocator.h>
#include <vtkStaticPointLocator.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Common/ParallelFor.h"
#include "Image/Image.h"
#include "Common/Logging.h"

namespace zorvane {

Mesh& Mesh::computeThickness(Image& ct, Image* dt, double maxDist, double medianRadius, std::string distanceMesh) {
  requireMesh();
  mesh::compute_thickness(*this, ct, dt, maxDist, medianRadius, distanceMesh);
  return *this;
}

namespace mesh {

std::mutex cell_mutex;

namespace {

using GradientImageType = itk::Image<itk::CovariantVector<float, 3>, 3>;
using GradientFilterType = itk::GradientImageFilter<Image::ImageType, float, float, GradientImageType>;
using GradientInterpolatorType = itk::VectorLinearInterpolateImageFunction<GradientImageType, double>;

constexpr double outerScanLength = 4.0;
constexpr double innerScanLength = 12.0;
constexpr int distanceMeshMaxSteps = 500;

//! Median of five values: of e and the two middle values of a, b, c, d.
inline double median5(double a, double b, double c, double d, double e) {
  const double lowMiddle = std::max(std::min(a, b), std::min(c, d));
  const double highMiddle = std::min(std::max(a, b), std::max(c, d));
  const double lo = std::min(lowMiddle, highMiddle), hi = std::max(lowMiddle, highMiddle);
  return std::max(lo, std::min(hi, e));
}

//! out[i] = median of in[i - 2 .. i + 2]; windows that reach past an end repeat the end
//! sample there. out must have in's size and be another vector.
void median_smooth_into(const std::vector<double>& in, std::vector<double>& out) {
  const long n = static_cast<long>(in.size());
  auto at = [&](long i) { return in[static_cast<size_t>(std::clamp(i, 0L, n - 1))]; };
  for (long i = 0; i < n; i++) {
    out[static_cast<size_t>(i)] = median5(at(i - 2), at(i - 1), at(i), at(i + 1), at(i + 2));
  }
}

//! Every sample replaced by the median of the five centred on it.
std::vector<double> median_smooth_signal_intensities(std::vector<double> signal) {
  std::vector<double> output(signal.size());
  median_smooth_into(signal, output);
  return output;
}

//! Samples ct along scan lines, steered by the vertex normal or by the gradient of the
//! distance image. Read-only once built, so the per-vertex tasks share one.
class ProfileScanner {
 public:
  ProfileScanner(Image& ct, const GradientInterpolatorType* gradient) : ct_(ct), gradient_(gradient) {}

  bool inside(const Point3& p) const {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
    return ct_.isInside(p) && (!gradient_ || gradient_->IsInsideBuffer(p));
  }

  double sample(const Point3& p) const { return inside(p) ? static_cast<double>(ct_.evaluate(p)) : 0.0; }

  //! Moves p by delta along the outer (outward = true) or inner direction at p; the unit
  //! direction and the step are taken in single precision. A zero direction (a vanishing
  //! gradient or normal) has no way to go: p stays.
  void step(Point3& p, const double normal[3], bool outward, double delta) const {
    float d[3];
    if (gradient_) {
      const auto g = gradient_->Evaluate(p);
      // The distance image grows inward: its gradient points in, the outer way is against it.
      for (int k = 0; k < 3; k++) d[k] = outward ? -static_cast<float>(g[k]) : static_cast<float>(g[k]);
    } else {
      for (int k = 0; k < 3; k++) d[k] = outward ? static_cast<float>(normal[k]) : -static_cast<float>(normal[k]);
    }
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(length > 0.0f) || !std::isfinite(length)) return;
    for (int k = 0; k < 3; k++) {
      const float unit = d[k] / length;
      p[k] += static_cast<float>(delta * unit);
    }
  }

 private:
  Image& ct_;
  const GradientInterpolatorType* gradient_;
};

//! Mean length of the edges of the triangles and quads; an edge of two cells counts twice.
double averageEdgeLength(vtkPolyData* poly) {
  double sum = 0.0;
  long count = 0;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < poly->GetNumberOfCells(); c++) {
    const int type = poly->GetCellType(c);
    if (type != VTK_TRIANGLE && type != VTK_QUAD && type != VTK_POLYGON) continue;
    poly->GetCellPoints(c, ids);
    const vtkIdType k = ids->GetNumberOfIds();
    if (k != 3 && k != 4) continue;
    for (vtkIdType e = 0; e < k; e++) {
      double a[3], b[3];
      poly->GetPoint(ids->GetId(e), a);
      poly->GetPoint(ids->GetId((e + 1) % k), b);
      sum += std::sqrt(vtkMath::Distance2BetweenPoints(a, b));
      count++;
    }
  }
  return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

}  // namespace

double compute_thickness_from_signal(const std::vector<double>& signal, double delta) {
  if (!(delta > 0.0)) {
    throw std::invalid_argument("Spacing cannot b <= 0");
  }
  // Sample counts as the truncations of 1/delta + 1/delta and (1/delta) * 3, kept in
  // double so that a tiny delta cannot overflow an integer.
  const double baselineCount = std::trunc(1.0 / delta + 1.0 / delta);
  const double onsetStart = std::trunc((1.0 / delta) * 3.0);
  const double n = static_cast<double>(signal.size());
  // Too short to hold the baseline and one sample beyond it.
  if (n < baselineCount + 1.0 || baselineCount < 1.0) {
    return 0.0;
  }

  // Eleven median passes, one after the other, between two buffers.
  std::vector<double> s = median_smooth_signal_intensities(signal);
  std::vector<double> scratch(s.size());
  for (int pass = 0; pass < 10; pass++) {
    median_smooth_into(s, scratch);
    s.swap(scratch);
  }
  const size_t size = s.size();

  size_t peak = 0;
  double best = 0.0;
  for (size_t i = 0; i < size; i++) {
    if (s[i] > best) {
      peak = i;
      best = s[i];
    }
  }

  std::vector<double> gradient(size - 1);
  for (size_t k = 0; k + 1 < size; k++) {
    gradient[k] = (s[k + 1] - s[k]) / delta;
  }

  const size_t b = static_cast<size_t>(baselineCount);
  double mean = 0.0;
  for (size_t k = 0; k < b; k++) mean += gradient[k];
  mean /= static_cast<double>(b);
  double variance = 0.0;
  for (size_t k = 0; k < b; k++) variance += (gradient[k] - mean) * (gradient[k] - mean);
  const double stddev = std::sqrt(variance / static_cast<double>(b));
  const double threshold = mean + 4.27 * stddev;

  if (onsetStart > static_cast<double>(size) - 2.0) {
    return 0.0;
  }
  size_t onset = 0;
  bool found = false;
  for (size_t k = static_cast<size_t>(onsetStart); k + 2 <= size; k++) {
    if (gradient[k] > threshold) {
      onset = k;
      found = true;
      break;
    }
  }
  if (!found) {
    return 0.0;
  }

  const double onsetValue = s[onset];
  const double level = onsetValue + 0.605 * (s[peak] - onsetValue);

  size_t start = onset;
  if (!(onsetValue > level)) {
    found = false;
    for (size_t j = onset + 1; j < size; j++) {
      if (s[j] > level) {
        start = j;
        found = true;
        break;
      }
    }
    if (!found) {
      return 0.0;
    }
  }

  for (size_t i = 0; start + i < size; i++) {
    if (s[start + i] < level) {
      return static_cast<double>(i) * delta;
    }
  }
  return 0.0;
}

void compute_thickness(Mesh& mesh, Image& ct, Image* dt, double maxDist, double medianRadius,
                       std::string distanceMesh) {
  ZV_LOG_DEBUG("Computing thickness with max_dist {}", maxDist);

  if (!ct.getITKImage()) {
    throw std::invalid_argument("Image invalid");
  }
  // The scans advance by delta: a spacing that is not positive would never end them.
  const Vector spacing = ct.spacing();
  const double minSpacing = std::min({spacing[0], spacing[1], spacing[2]});
  if (!(minSpacing > 0.0)) {
    throw std::invalid_argument("Spacing cannot b <= 0");
  }
  const double delta = minSpacing / 10.0;

  const int numPoints = mesh.numPoints();
  vtkSmartPointer<vtkDataArray> normals;
  if (numPoints > 0) {
    mesh.computeNormals();
    normals = mesh.getField("Normals", Mesh::Point);
  }
  // Without faces there is no wall to cast rays at (and no locator to build).
  const bool hasFaces = mesh.numFaces() > 0;
  if (hasFaces) {
    mesh.updateCellLocator();
  }

  GradientInterpolatorType::Pointer gradient;
  if (dt) {
    auto filter = GradientFilterType::New();
    filter->SetInput(dt->getITKImage());
    filter->Update();
    gradient = GradientInterpolatorType::New();
    gradient->SetInputImage(filter->GetOutput());
  }
  const ProfileScanner scanner(ct, gradient.GetPointer());

  vtkPoints* points = mesh.polyData()->GetPoints();
  auto positionOf = [points](vtkIdType v) {
    double x[3];
    points->GetPoint(v, x);
    return Point3(x);
  };
  auto normalOf = [&normals](vtkIdType v, double n[3]) {
    for (int k = 0; k < 3; k++) n[k] = normals->GetComponent(v, k);
  };

  // Mean outer profile over all vertices, serially.
  std::vector<double> outerProfile;
  for (int v = 0; v < numPoints; v++) {
    Point3 p = positionOf(v);
    double n[3];
    normalOf(v, n);
    for (size_t i = 0; static_cast<double>(i) <= outerScanLength / delta; i++) {
      if (i == outerProfile.size()) outerProfile.push_back(0.0);
      outerProfile[i] += scanner.sample(p);
      scanner.step(p, n, true, delta);
    }
  }
  for (double& value : outerProfile) value /= static_cast<double>(numPoints);

  // Image::evaluate builds its interpolator on first use. Build it here, on this
  // thread, whether or not the outer scan has already, so that the tasks only read it.
  const Dims dims = ct.dims();
  if (dims[0] > 0 && dims[1] > 0 && dims[2] > 0) {
    ct.evaluate(ct.origin());
  }

  std::vector<double> values(static_cast<size_t>(numPoints), 0.0);
  parallelFor(tbb::blocked_range<int>(0, numPoints, 1), [&](const tbb::blocked_range<int>& range) {
    // Band widths first, without any lock.
    std::vector<double> bandWidths;
    bandWidths.reserve(range.size());
    std::vector<double> signal;
    for (int v = range.begin(); v != range.end(); v++) {
      double n[3];
      normalOf(v, n);
      // The outer profile reversed, without its surface sample, then the inner scan.
      signal.clear();
      for (size_t i = outerProfile.size(); i-- > 1;) signal.push_back(outerProfile[i]);
      Point3 p = positionOf(v);
      for (size_t i = 0; static_cast<double>(i) < innerScanLength / delta; i++) {
        signal.push_back(scanner.sample(p));
        scanner.step(p, n, false, delta);
      }
      bandWidths.push_back(compute_thickness_from_signal(signal, delta));
    }

    // Then half the distance to the opposite wall along the inward normal, through the
    // mesh's cell locator, which takes one caller at a time: one lock for the whole
    // range keeps the threads from queueing on it vertex by vertex.
    std::vector<double> halfWall(range.size(), 0.5 * std::numeric_limits<double>::max());
    if (hasFaces) {
      std::lock_guard<std::mutex> lock(cell_mutex);
      vtkStaticCellLocator* locator = mesh.cellLocator();
      for (int v = range.begin(); v != range.end(); v++) {
        const Point3 x = positionOf(v);
        double n[3];
        normalOf(v, n);
        double start[3], end[3];
        for (int k = 0; k < 3; k++) {
          start[k] = x[k] - 0.001 * n[k];
          end[k] = start[k] - 100.0 * n[k];
        }
        double t = 0.0, hit[3], pcoords[3];
        int subId = 0;
        if (locator->IntersectWithLine(start, end, 0.0, t, hit, pcoords, subId)) {
          halfWall[static_cast<size_t>(v - range.begin())] =
              0.5 * std::sqrt(vtkMath::Distance2BetweenPoints(start, hit));
        }
      }
    }

    for (int v = range.begin(); v != range.end(); v++) {
      const size_t i = static_cast<size_t>(v - range.begin());
      values[static_cast<size_t>(v)] = std::min(halfWall[i], std::min(maxDist, bandWidths[i]));
    }
  });

  auto thickness = vtkSmartPointer<vtkDoubleArray>::New();
  thickness->SetName("thickness");
  thickness->SetNumberOfComponents(1);
  thickness->SetNumberOfTuples(numPoints);
  for (int v = 0; v < numPoints; v++) thickness->SetValue(v, values[static_cast<size_t>(v)]);
  mesh.setField("thickness", thickness, Mesh::Point);

  const double edgeLength = averageEdgeLength(mesh.polyData());
  ZV_LOG_DEBUG("average edge length: {}", edgeLength);

  // Median over the vertices within the radius, always of the unfiltered values.
  const double radius = edgeLength * medianRadius;
  auto filtered = vtkSmartPointer<vtkDoubleArray>::New();
  filtered->SetName("thickness");
  filtered->SetNumberOfComponents(1);
  if (numPoints > 0) {
    auto locator = vtkSmartPointer<vtkStaticPointLocator>::New();
    locator->SetDataSet(mesh.polyData());
    locator->BuildLocator();
    auto neighbours = vtkSmartPointer<vtkIdList>::New();
    std::vector<double> window;
    for (int v = 0; v < numPoints; v++) {
      double x[3];
      points->GetPoint(v, x);
      locator->FindPointsWithinRadius(radius, x, neighbours);
      double value = values[static_cast<size_t>(v)];
      if (neighbours->GetNumberOfIds() > 0) {
        window.clear();
        for (vtkIdType i = 0; i < neighbours->GetNumberOfIds(); i++) {
          window.push_back(values[static_cast<size_t>(neighbours->GetId(i))]);
        }
        std::sort(window.begin(), window.end());
        value = window[window.size() / 2];
      }
      filtered->InsertNextValue(value);
    }
  }
  mesh.setField("thickness", filtered, Mesh::Point);

  if (!distanceMesh.empty()) {
    Mesh moved(mesh);
    vtkPoints* movedPoints = moved.polyData()->GetPoints();
    for (int v = 0; v < numPoints; v++) {
      const double t = filtered->GetValue(v);
      if (!(t > 0.0)) continue;
      Point3 p = positionOf(v);
      double n[3];
      normalOf(v, n);
      double travelled = 0.0;
      for (int i = 0; i < distanceMeshMaxSteps; i++) {
        if (!scanner.inside(p)) break;
        scanner.step(p, n, false, delta);
        travelled += delta;
        if (travelled >= t) break;
      }
      movedPoints->SetPoint(v, p[0], p[1], p[2]);
    }
    if (movedPoints) movedPoints->Modified();
    moved.invalidateLocators();
    moved.write(distanceMesh, false);
  }
}

}  // namespace mesh
}  // namespace zorvane
