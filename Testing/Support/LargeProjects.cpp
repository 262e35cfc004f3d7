/*
 * Writes a test project whose landmarks, subjects or columns are multiplied by `count`, as JSON
 * built by hand through a stream. The sphere mesh comes first, then the project text, and for
 * landmarks a second file is filled and closed before its entry is added. A failed open, mesh
 * write or close throws, so a returned path means the writes reported success.
 */
#include "Support/LargeProjects.h"

#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkSmartPointer.h>

#include <cmath>
#include <fstream>
#include <stdexcept>

#include "Support/ShapeMakers.h"

namespace zorvane {
namespace test {

namespace {

std::ofstream open_for_writing(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
  return out;
}

// A stream buffers its output, so a full disk may show only at the flush in close(). The failure
// state is sticky, so this one check also covers every earlier write.
void close(std::ofstream& out, const std::string& path) {
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace

std::string writeLargeProject(const std::string& folder, LargeProject kind, int count) {
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  // The landmarks below are placed at the same 10.0 from the origin; change both together.
  writer->SetInputData(makeIcosphere(10.0, 1));
  writer->SetFileName((folder + "/sphere.vtk").c_str());
  if (!writer->Write()) {
    throw std::runtime_error("cannot write " + folder + "/sphere.vtk");
  }

  const std::string name = folder + "/large.zvproj";
  auto out = open_for_writing(name);
  out << "{\"data\": [";
  switch (kind) {
    case LargeProject::landmarks: {
      const std::string landmarks = folder + "/landmarks.particles";
      auto file = open_for_writing(landmarks);
      // Spread evenly over the sphere (a spiral of constant area per turn), so that they
      // are seen on its surface.
      const double golden = M_PI * (3.0 - std::sqrt(5.0));
      for (int i = 0; i < count; i++) {
        // Heights are the middles of `count` equal slices: for 4 they are 0.75, 0.25, -0.25 and
        // -0.75, so no landmark sits on a pole.
        const double z = 1.0 - (2.0 * i + 1.0) / count;
        const double r = std::sqrt(1.0 - z * z);
        file << 10.0 * r * std::cos(golden * i) << ' ' << 10.0 * r * std::sin(golden * i) << ' ' << 10.0 * z << '\n';
      }
      close(file, landmarks);
      out << "{\"name\": \"s0\", \"mesh_shape\": \"sphere.vtk\", \"landmarks_file_shape\": \"landmarks.particles\"}";
      break;
    }
    case LargeProject::subjects:
      for (int i = 0; i < count; i++) {
        out << (i > 0 ? ", " : "") << "{\"name\": \"s" << i << "\", \"mesh_shape\": \"sphere.vtk\"}";
      }
      break;
    case LargeProject::columns:
      for (int s = 0; s < 2; s++) {
        out << (s > 0 ? ", " : "") << "{\"name\": \"s" << s << "\", \"mesh_shape\": \"sphere.vtk\"";
        for (int i = 0; i < count; i++) {
          out << ", \"x" << i << "\": \"" << i << "\"";
        }
        out << "}";
      }
      break;
  }
  out << "]}\n";
  close(out, name);
  return name;
}

}  // namespace test
}  // namespace zorvane
