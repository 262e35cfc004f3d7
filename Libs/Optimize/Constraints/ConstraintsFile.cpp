// The constraints file: JSON with the library's default (sorted) objects.
//
//   {"free_form_constraints": {"boundaries": [{"points": [[x, y, z], ...]}, ...],
//                              "field": {"points": [[x, y, z], ...], "scalars": [1, 0, ...]} or null,
//                              "query_point": [x, y, z]},
//    "planes": [{"points": [[x, y, z], [x, y, z], [x, y, z]]}, ...]}
//
// A painted constraint is stored as "field"; the older form as "boundaries" and
// "query_point" (required whenever "field" is absent or null).

#include <nlohmann/json.hpp>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "Common/Logging.h"
#include "Optimize/Constraints/Constraints.h"
#include "Durable/AtomicSave.h"
#include "Durable/RegularFile.h"

namespace zorvane {

namespace {

using json = nlohmann::json;

// Checked access throughout: a missing key or element, or a value of the wrong type,
// raises the JSON library's own error.

const json::array_t& arrayAt(const json& object, const char* key) {
  return object.at(key).get_ref<const json::array_t&>();
}

Eigen::Vector3d readPoint(const json& point) {
  return Eigen::Vector3d(point.at(0).get<double>(), point.at(1).get<double>(), point.at(2).get<double>());
}

json writePoint(const Eigen::Vector3d& p) { return json::array({p[0], p[1], p[2]}); }

json writePoint(const double p[3]) { return json::array({p[0], p[1], p[2]}); }

//! Paint values are stored as integers, truncated towards zero; a value that has no
//! integer (not a number) is stored as 0, so the file stays valid JSON.
json paintValue(float value) {
  if (std::isnan(value)) {
    return 0;
  }
  const double limit = static_cast<double>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(std::trunc(std::max(-limit, std::min(limit, static_cast<double>(value)))));
}

vtkSmartPointer<vtkPolyData> readField(const json& field) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (const json& point : arrayAt(field, "points")) {
    const Eigen::Vector3d p = readPoint(point);
    points->InsertNextPoint(p[0], p[1], p[2]);
  }
  auto paint = vtkSmartPointer<vtkFloatArray>::New();
  paint->SetName("ffc_paint");
  paint->SetNumberOfComponents(1);
  for (const json& value : arrayAt(field, "scalars")) {
    paint->InsertNextValue(value.get<float>());
  }
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->SetPoints(points);
  surface->GetPointData()->AddArray(paint);
  return surface;
}

}  // namespace

void Constraints::read(std::string filename) {
  // A named pipe would block the read and a device such as /dev/zero would never end.
  std::string text;
  try {
    text = readRegularFile(filename, maxFileBytes);
  } catch (const RegularFileError& e) {
    if (e.reason() == RegularFileError::Reason::CannotOpen) {
      throw std::runtime_error("Unable to open " + filename + " for reading");
    }
    throw std::runtime_error("Unable to read constraint file " + filename + " (" + e.detail() + ")");
  }

  try {
    const json root = json::parse(text);
    planeConstraints_.clear();

    if (root.is_object() && root.contains("planes")) {
      for (const json& entry : arrayAt(root, "planes")) {
        PlaneConstraint plane;
        if (entry.is_object() && entry.contains("points")) {
          for (const json& point : arrayAt(entry, "points")) {
            plane.points().push_back(readPoint(point));
          }
          if (plane.points().size() != 3) {
            throw std::runtime_error("File: " + filename + ": Planes should have three points");
          }
          plane.updatePlaneFromPoints();
        }
        planeConstraints_.push_back(plane);
      }
    }

    if (root.is_object() && root.contains("free_form_constraints")) {
      const json& ffc = root.at("free_form_constraints");
      FreeFormConstraint& constraint = freeFormConstraint_;
      if (ffc.is_object() && ffc.contains("field") && !ffc.at("field").is_null()) {
        ZV_LOG_DEBUG("Loading free-form constraint from field");
        const json& field = ffc.at("field");
        if (field.is_object() && field.contains("points") && field.contains("scalars")) {
          constraint.setInoutPolyData(readField(field));
        } else {
          ZV_LOG_MESSAGE("Invalid json field for polydata");
          constraint.setInoutPolyData(nullptr);
        }
      } else {
        ZV_LOG_DEBUG("Loading free-form constraint from boundary/query point");
        if (ffc.is_object() && ffc.contains("boundaries")) {
          for (const json& boundary : arrayAt(ffc, "boundaries")) {
            FreeFormConstraint::Boundary polyline;
            for (const json& point : arrayAt(boundary, "points")) {
              polyline.push_back(readPoint(point));
            }
            constraint.boundaries().push_back(std::move(polyline));
          }
        }
        constraint.setQueryPoint(readPoint(ffc.at("query_point")));
      }
    }
  } catch (const json::exception& e) {
    throw std::runtime_error("Unabled to parse constraint file " + filename + " : " + e.what());
  }
}

void Constraints::write(std::string filename) {
  json root;  // null until something worth saving is added

  json planes = json::array();
  for (const PlaneConstraint& plane : planeConstraints_) {
    if (plane.points().size() != 3) {
      ZV_LOG_WARNING("Not saving plane with less than 3 points");
      continue;
    }
    json points = json::array();
    for (const Eigen::Vector3d& p : plane.points()) {
      points.push_back(writePoint(p));
    }
    planes.push_back(json{{"points", points}});
  }
  if (!planes.empty()) {
    root["planes"] = planes;
  }

  FreeFormConstraint& constraint = freeFormConstraint_;
  constraint.computeBoundaries();
  constraint.createInoutPolyData();
  if (constraint.isSet()) {
    json field = nullptr;
    vtkSmartPointer<vtkPolyData> inout = constraint.getInoutPolyData();
    vtkSmartPointer<vtkFloatArray> paint = constraint.getInOutScalars();
    if (inout && paint) {
      json points = json::array();
      double x[3];
      for (vtkIdType i = 0; i < inout->GetNumberOfPoints(); i++) {
        inout->GetPoint(i, x);
        points.push_back(writePoint(x));
      }
      json scalars = json::array();
      for (vtkIdType i = 0; i < paint->GetNumberOfTuples(); i++) {
        scalars.push_back(paintValue(paint->GetTypedComponent(i, 0)));
      }
      field = json{{"points", points}, {"scalars", scalars}};
    }
    json ffc = {{"field", field}};
    if (!constraint.boundaries().empty()) {
      json boundaries = json::array();
      for (const FreeFormConstraint::Boundary& boundary : constraint.boundaries()) {
        json points = json::array();
        for (const Eigen::Vector3d& p : boundary) {
          points.push_back(writePoint(p));
        }
        boundaries.push_back(json{{"points", points}});
      }
      ffc["boundaries"] = boundaries;
      ffc["query_point"] = writePoint(constraint.getQueryPoint());
    }
    // Neither a field nor boundaries would make a file that cannot be read back
    // ("query_point" is required without a field): such a constraint is not saved.
    if (!field.is_null() || !constraint.boundaries().empty()) {
      root["free_form_constraints"] = ffc;
    }
  }

  const std::string text = root.dump(4);
  AtomicSave::writeStream(
      filename, [&](std::ostream& out) { out << text; }, "Unable to open \"" + filename + "\" for writing",
      "Unable to open \"" + filename + "\" for writing", false);
}

}  // namespace zorvane
