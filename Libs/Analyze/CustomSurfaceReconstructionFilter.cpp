/*
 * Turns a cloud of points without surface connectivity into a float volume of signed distances,
 * whose zero level follows the surface the points lie on. Each point gets a plane fitted to its
 * neighbourhood, the plane normals are then flipped until neighbours agree on a side, and each
 * grid sample measures its height above the plane of its closest point. These stages depend on
 * each other in that order and share one vector of records indexed by input point id. The small
 * vector and matrix helpers at the end serve the plane fit and the sampling.
 */
#include "Analyze/CustomSurfaceReconstructionFilter.h"

#include <vtkDataSet.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkMath.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPointLocator.h>
#include <vtkPoints.h>
#include <vtkStreamingDemandDrivenPipeline.h>

#include <cmath>
#include <vector>

namespace zorvane {

vtkStandardNewMacro(CustomSurfaceReconstructionFilter);

namespace {

// One record per input point, stored at the index equal to its point id, so neighbour ids index
// the same vector directly.
struct ReconstructionPoint {
  double location[3] = {0, 0, 0};
  double centroid[3] = {0, 0, 0};
  // Unit length from the eigenvector solver, but its sign is arbitrary until the orientation pass
  // has visited the point.
  double normal[3] = {0, 0, 0};
  std::vector<vtkIdType> neighbors;
  // Runs parallel to `neighbors`: costs[k] belongs to the pair formed with neighbors[k].
  std::vector<double> costs;
  bool visited = false;
};

//! The largest grid the filter allocates: beyond this the input is refused instead of
//! exhausting memory (points 10^4 units apart at spacing 1 would ask for 10^12 values).
constexpr double MAX_GRID_POINTS = 512.0 * 512.0 * 512.0;

}  // namespace

CustomSurfaceReconstructionFilter::CustomSurfaceReconstructionFilter() = default;

void CustomSurfaceReconstructionFilter::PrintSelf(ostream& os, vtkIndent indent) {
  this->Superclass::PrintSelf(os, indent);
  os << indent << "Neighborhood Size:" << this->NeighborhoodSize << "\n";
  os << indent << "Sample Spacing:" << this->SampleSpacing << "\n";
}

int CustomSurfaceReconstructionFilter::FillInputPortInformation(int, vtkInformation* info) {
  info->Set(vtkAlgorithm::INPUT_REQUIRED_DATA_TYPE(), "vtkDataSet");
  return 1;
}

int CustomSurfaceReconstructionFilter::RequestInformation(vtkInformation*, vtkInformationVector**,
                                                          vtkInformationVector* outputVector) {
  vtkInformation* outInfo = outputVector->GetInformationObject(0);
  // The real grid is only known once the points are read; announce a placeholder.
  const double origin[3] = {0, 0, 0};
  const double spacing[3] = {1, 1, 1};
  const int extent[6] = {0, 1, 0, 1, 0, 1};
  outInfo->Set(vtkDataObject::ORIGIN(), origin, 3);
  outInfo->Set(vtkDataObject::SPACING(), spacing, 3);
  outInfo->Set(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), extent, 6);
  // Has to match the single float component that RequestData allocates.
  vtkDataObject::SetPointDataActiveScalarInfo(outInfo, VTK_FLOAT, 1);
  return 1;
}

// An empty input or an oversized grid reports an error and returns 1 with an empty image; a failed
// internal check returns 0.
int CustomSurfaceReconstructionFilter::RequestData(vtkInformation*, vtkInformationVector** inputVector,
                                                   vtkInformationVector* outputVector) {
  vtkDataSet* input = vtkDataSet::GetData(inputVector[0]);
  vtkInformation* outInfo = outputVector->GetInformationObject(0);
  vtkImageData* output = vtkImageData::GetData(outputVector);
  // Dropping earlier results first means the early returns below leave no stale volume behind.
  output->Initialize();

  const vtkIdType count = input ? input->GetNumberOfPoints() : 0;
  if (count == 0) {
    vtkErrorMacro("No points to reconstruct");
    return 1;
  }

  // Neighbourhoods, made symmetric (an entry may repeat).
  std::vector<ReconstructionPoint> points(static_cast<size_t>(count));
  {
    auto locator = vtkSmartPointer<vtkPointLocator>::New();
    locator->SetDataSet(input);
    locator->BuildLocator();
    auto found = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType i = 0; i < count; i++) {
      input->GetPoint(i, points[i].location);
      // The query point is itself an input point, so it normally takes one of the requested places
      // and is skipped below.
      locator->FindClosestNPoints(this->NeighborhoodSize, points[i].location, found);
      for (vtkIdType k = 0; k < found->GetNumberOfIds(); k++) {
        const vtkIdType j = found->GetId(k);
        if (j != i) {
          points[i].neighbors.push_back(j);
          // Adding the reverse link keeps the graph walkable both ways. Two points that find each
          // other are listed twice in both records, so they count double in the centroid and
          // covariance.
          points[j].neighbors.push_back(i);
        }
      }
    }
  }

  // Local planes: the normal is the covariance eigenvector of the smallest eigenvalue.
  double** covariance = CustomSRMatrix(0, 2, 0, 2);
  // The index bounds are inclusive, so 0 to 2 gives three rows and columns. The buffers are
  // allocated once and reused for every point.
  double** eigenvectors = CustomSRMatrix(0, 2, 0, 2);
  double* eigenvalues = CustomSRVector(0, 2);
  for (auto& point : points) {
    // The point itself counts as a member of its neighbourhood, hence the extra 1.
    const double k = static_cast<double>(point.neighbors.size() + 1);
    CustomCopyBToA(point.centroid, point.location);
    for (vtkIdType j : point.neighbors) {
      CustomAddBToA(point.centroid, points[j].location);
    }
    CustomDivideBy(point.centroid, k);

    // Needed for every point, because the outer products accumulate and the solver overwrites its
    // input matrix.
    CustomSRMakeZero(covariance, 0, 2, 0, 2);
    double offset[3];
    CustomCopyBToA(offset, point.location);
    CustomSubtractBFromA(offset, point.centroid);
    CustomSRAddOuterProduct(covariance, offset);
    for (vtkIdType j : point.neighbors) {
      CustomCopyBToA(offset, points[j].location);
      CustomSubtractBFromA(offset, point.centroid);
      CustomSRAddOuterProduct(covariance, offset);
    }
    // Scaling changes the eigenvalues only; the plane's direction stays the same.
    CustomSRMultiply(covariance, 1.0 / k, 0, 2, 0, 2);
    vtkMath::Jacobi(covariance, eigenvalues, eigenvectors);
    for (int r = 0; r < 3; r++) {
      // The solver sorts eigenvalues in decreasing order and stores eigenvectors as columns, so
      // column 2 is the direction in which the neighbourhood spreads least.
      point.normal[r] = eigenvectors[r][2];
    }
  }
  CustomSRFreeVector(eigenvalues, 0, 2);
  CustomSRFreeMatrix(eigenvectors, 0, 2, 0, 2);
  CustomSRFreeMatrix(covariance, 0, 2, 0, 2);

  for (auto& point : points) {
    point.costs.resize(point.neighbors.size());
    for (size_t k = 0; k < point.neighbors.size(); k++) {
      // The absolute value ignores the still arbitrary signs: parallel planes cost 0 and
      // perpendicular ones 1. Flipping a normal later therefore leaves these costs valid.
      point.costs[k] = 1.0 - std::fabs(vtkMath::Dot(point.normal, points[point.neighbors[k]].normal));
    }
  }

  // Orientation: a greedy spanning tree from point 0, always adding the candidate whose
  // plane agrees best with a visited neighbour's (a cost below 0.1 is taken at once).
  {
    std::vector<vtkIdType> candidates;
    std::vector<char> listed(static_cast<size_t>(count), 0);
    // The seed keeps the sign the solver gave it, and that choice decides which side of the whole
    // connected surface is positive.
    points[0].visited = true;
    for (vtkIdType j : points[0].neighbors) {
      // Neighbour lists may repeat an id; the flag keeps each candidate in the list once.
      if (!listed[j]) {
        candidates.push_back(j);
        listed[j] = 1;
      }
    }
    vtkIdType cheapest = 0;
    vtkIdType anchor = 0;
    while (!candidates.empty()) {
      double lowest = 1.0e299;
      bool done = false;
      for (size_t c = 0; c < candidates.size() && !done; c++) {
        const ReconstructionPoint& candidate = points[candidates[c]];
        for (size_t k = 0; k < candidate.neighbors.size(); k++) {
          const vtkIdType neighbor = candidate.neighbors[k];
          if (points[neighbor].visited && candidate.costs[k] < lowest) {
            cheapest = candidates[c];
            anchor = neighbor;
            // A cost of 0.05 means the normals' dot product is 0.95 in magnitude, which ends both
            // loops even if a later candidate would cost less.
            if (candidate.costs[k] < 0.1) {
              done = true;
              break;
            }
            lowest = candidate.costs[k];
          }
        }
      }
      // Both start at 0, so they are still equal if the first search found no usable cost, for
      // instance when costs are NaN.
      if (cheapest == anchor) {
        vtkErrorMacro("Internal error in CustomSurfaceReconstructionFilter");
        return 0;
      }
      // The anchor's sign is already settled, so flipping here, before the point is marked
      // visited, passes one consistent side along the tree.
      if (vtkMath::Dot(points[cheapest].normal, points[anchor].normal) < 0) {
        CustomMultiplyBy(points[cheapest].normal, -1.0);
      }
      // Candidates are unvisited, so a visited one is a leftover from the previous round, meaning
      // this search selected nothing.
      if (points[cheapest].visited) {
        vtkErrorMacro("Internal error in CustomSurfaceReconstructionFilter");
        return 0;
      }
      points[cheapest].visited = true;
      for (size_t c = 0; c < candidates.size(); c++) {
        if (candidates[c] == cheapest) {
          candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(c));
          break;
        }
      }
      listed[cheapest] = 0;
      for (vtkIdType j : points[cheapest].neighbors) {
        if (!points[j].visited && !listed[j]) {
          candidates.push_back(j);
          listed[j] = 1;
        }
      }
    }
  }

  // The grid: the bounds widened by three spacings on every side.
  double bounds[6];
  input->GetBounds(bounds);
  if (this->SampleSpacing <= 0.0) {
    // Gives each point one cubic cell on average: 1000 points in a 10 x 10 x 10 box yield a
    // spacing of 1. A flat box yields 0, and the finite check below then refuses the grid.
    this->SampleSpacing = std::cbrt((bounds[1] - bounds[0]) * (bounds[3] - bounds[2]) * (bounds[5] - bounds[4]) /
                                    static_cast<double>(count));
  }
  const double spacing = this->SampleSpacing;
  double counts[3];
  for (int axis = 0; axis < 3; axis++) {
    bounds[2 * axis] -= 3 * spacing;
    bounds[2 * axis + 1] += 3 * spacing;
    // In that example each axis spans 16 units after widening, giving 16 samples at -3 to 12 for a
    // box that starts at 0.
    counts[axis] = (bounds[2 * axis + 1] - bounds[2 * axis]) / spacing;
  }
  const double total = counts[0] * counts[1] * counts[2];
  // Must come before the casts to int, which are undefined for values out of range. The negated
  // comparison also refuses a NaN total.
  if (!std::isfinite(counts[0]) || !std::isfinite(counts[1]) || !std::isfinite(counts[2]) || !(total <= MAX_GRID_POINTS)) {
    vtkErrorMacro("Sample grid too large");
    return 1;
  }
  const int dims[3] = {static_cast<int>(counts[0]), static_cast<int>(counts[1]), static_cast<int>(counts[2])};
  const int extent[6] = {0, dims[0] - 1, 0, dims[1] - 1, 0, dims[2] - 1};
  const double origin[3] = {bounds[0], bounds[2], bounds[4]};
  const double spacings[3] = {spacing, spacing, spacing};
  // Replaces the placeholder grid announced by RequestInformation with the real one.
  outInfo->Set(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), extent, 6);
  outInfo->Set(vtkStreamingDemandDrivenPipeline::UPDATE_EXTENT(), extent, 6);
  outInfo->Set(vtkDataObject::SPACING(), spacings, 3);
  outInfo->Set(vtkDataObject::ORIGIN(), origin, 3);
  output->SetExtent(const_cast<int*>(extent));
  output->SetSpacing(spacings[0], spacings[1], spacings[2]);
  output->SetOrigin(origin[0], origin[1], origin[2]);
  output->AllocateScalars(VTK_FLOAT, 1);
  auto* values = vtkFloatArray::SafeDownCast(output->GetPointData()->GetScalars());

  // Signed distance to the plane of the closest input point.
  auto inserted = vtkSmartPointer<vtkPointLocator>::New();
  auto inserted_points = vtkSmartPointer<vtkPoints>::New();
  // Double precision: the closest point is decided on the exact locations (and reading
  // them back needs no conversion in the million queries below).
  inserted_points->SetDataTypeToDouble();
  // The widened bounds matter: the locator answers -1 for a query outside them, and the samples
  // reach into the margin.
  inserted->InitPointInsertion(inserted_points, bounds, count);
  for (vtkIdType i = 0; i < count; i++) {
    // Inserting under the input id lets the search result index `points` directly.
    inserted->InsertPoint(i, points[i].location);
  }
  vtkIdType index = 0;
  for (int z = 0; z < dims[2]; z++) {
    for (int y = 0; y < dims[1]; y++) {
      // x runs fastest, matching the order of VTK image scalars, so a running index is enough.
      for (int x = 0; x < dims[0]; x++, index++) {
        const double p[3] = {origin[0] + x * spacing, origin[1] + y * spacing, origin[2] + z * spacing};
        const vtkIdType closest = inserted->FindClosestInsertedPoint(p);
        if (closest < 0) {
          vtkErrorMacro("Internal error");
          return 0;
        }
        const ReconstructionPoint& point = points[closest];
        double offset[3];
        CustomCopyBToA(offset, p);
        CustomSubtractBFromA(offset, point.location);
        // Only the offset along the normal counts: a sample at (2, 0, 3) from a point with normal
        // (0, 0, 1) gets 3. The value is positive on the side the normal faces.
        values->SetValue(index, static_cast<float>(vtkMath::Dot(offset, point.normal)));
      }
    }
  }
  return 1;
}

void CustomCopyBToA(double* a, const double* b) {
  for (int i = 0; i < 3; i++) a[i] = b[i];
}

void CustomSubtractBFromA(double* a, const double* b) {
  for (int i = 0; i < 3; i++) a[i] -= b[i];
}

void CustomAddBToA(double* a, const double* b) {
  for (int i = 0; i < 3; i++) a[i] += b[i];
}

void CustomMultiplyBy(double* a, double s) {
  for (int i = 0; i < 3; i++) a[i] *= s;
}

void CustomDivideBy(double* a, double s) {
  for (int i = 0; i < 3; i++) a[i] /= s;
}

// Rows and entries below the first index are allocated but unused, so every address is
// inside its allocation.
double** CustomSRMatrix(long nrl, long nrh, long, long nch) {
  // The upper bounds are inclusive, hence the + 1. Row pointers below `nrl` stay null.
  double** m = new double*[static_cast<size_t>(nrh + 1)]();
  for (long i = nrl; i <= nrh; i++) {
    m[i] = new double[static_cast<size_t>(nch + 1)]();
  }
  return m;
}

double* CustomSRVector(long, long nh) { return new double[static_cast<size_t>(nh + 1)](); }

// Takes the same row bounds as the allocation; a narrower range would leak rows.
void CustomSRFreeMatrix(double** m, long nrl, long nrh, long, long) {
  for (long i = nrl; i <= nrh; i++) {
    delete[] m[i];
  }
  delete[] m;
}

void CustomSRFreeVector(double* v, long, long) { delete[] v; }

void CustomSRMakeZero(double** a, int i_min, int i_max, int j_min, int j_max) {
  for (int i = i_min; i <= i_max; i++) {
    for (int j = j_min; j <= j_max; j++) {
      a[i][j] = 0.0;
    }
  }
}

void CustomSRMultiply(double** a, double f, int i_min, int i_max, int j_min, int j_max) {
  for (int i = i_min; i <= i_max; i++) {
    for (int j = j_min; j <= j_max; j++) {
      a[i][j] *= f;
    }
  }
}

// Adds to what the matrix holds, so it must be zeroed before a new sum. For v = (1, 2, 0) it adds
// 1 and 4 on the diagonal and 2 at both [0][1] and [1][0], keeping the matrix symmetric as the
// eigenvector solver requires.
void CustomSRAddOuterProduct(double** m, const double* v) {
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      m[i][j] += v[i] * v[j];
    }
  }
}

}  // namespace zorvane
