/*
 * Helpers that write a mesh or an image to disk, lay points out as one coordinate vector, and
 * build a subject from file names. The two writers return the path they were given, so a call can
 * stand directly where a file name is expected.
 */
#pragma once

// Small files the shape and mesh tests write: meshes, images and subjects.

#include <itkImageFileWriter.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>

#include <Eigen/Core>
#include <memory>
#include <string>
#include <vector>

#include "Project/Subject.h"
#include "Support/ImageMakers.h"
#include "Support/PointSets.h"

namespace zorvane {
namespace test {

inline std::string writeMeshFile(vtkPolyData* mesh, const std::string& file) {
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  writer->SetInputData(mesh);
  writer->SetFileName(file.c_str());
  writer->Write();
  return file;
}

inline std::string writeImageFile(const FloatImage::Pointer& image, const std::string& file) {
  auto writer = itk::ImageFileWriter<FloatImage>::New();
  writer->SetInput(image);
  writer->SetFileName(file);
  writer->Update();
  return file;
}

// Coordinate j of point i lands at 3 * i + j, so the z of point 1 is entry 5. An empty list gives
// a vector of size zero.
inline Eigen::VectorXd flatten(const PointList& points) {
  Eigen::VectorXd values(static_cast<Eigen::Index>(points.size() * 3));
  for (size_t i = 0; i < points.size(); i++) {
    for (int j = 0; j < 3; j++) values[static_cast<Eigen::Index>(i * 3 + j)] = points[i][j];
  }
  return values;
}

//! A subject of `domains` domains with the given input and groomed files.
inline std::shared_ptr<Subject> makeSubject(int domains, const std::vector<std::string>& inputs = {},
                                            const std::vector<std::string>& groomed = {}) {
  auto subject = std::make_shared<Subject>();
  subject->set_number_of_domains(domains);
  subject->set_original_filenames(inputs);
  subject->set_groomed_filenames(groomed);
  return subject;
}

}  // namespace test
}  // namespace zorvane
