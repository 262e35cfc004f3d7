/*
 * Chooses a VTK writer by the path's suffix, sets its format options and passes it to one shared
 * template that writes the file. Failures are recorded by gtest checks that do not throw or
 * return, so the caller carries on after one.
 */
#include "Support/VtkSurfaceFiles.h"

#include <gtest/gtest.h>
#include <vtkOBJWriter.h>
#include <vtkPLYWriter.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkSTLWriter.h>
#include <vtkSmartPointer.h>
#include <vtkXMLPolyDataWriter.h>

namespace zorvane {
namespace test {

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
  // The size test comes first because the unsigned subtraction would wrap for a text shorter than
  // the suffix. Case matters: ".VTK" does not match ".vtk".
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A template, because VTK's XML writer and its other writers share no base class that declares
// these calls.
template <typename Writer>
void write(Writer* writer, vtkPolyData* surface, const std::string& path) {
  writer->SetInputData(surface);
  writer->SetFileName(path.c_str());
  EXPECT_EQ(writer->Write(), 1) << path;
}

}  // namespace

void writeWithVtkWriter(vtkPolyData* surface, const std::string& path, bool binary) {
  if (endsWith(path, ".vtk")) {
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetFileVersion(vtkPolyDataWriter::VTK_LEGACY_READER_VERSION_4_2);
    writer->SetFileType(binary ? VTK_BINARY : VTK_ASCII);
    write(writer.Get(), surface, path);
  } else if (endsWith(path, ".vtp")) {
    auto writer = vtkSmartPointer<vtkXMLPolyDataWriter>::New();
    writer->SetDataMode(binary ? vtkXMLWriter::Binary : vtkXMLWriter::Ascii);
    write(writer.Get(), surface, path);
  } else if (endsWith(path, ".ply")) {
    auto writer = vtkSmartPointer<vtkPLYWriter>::New();
    writer->SetFileType(binary ? VTK_BINARY : VTK_ASCII);
    write(writer.Get(), surface, path);
  } else if (endsWith(path, ".stl")) {
    auto writer = vtkSmartPointer<vtkSTLWriter>::New();
    writer->SetFileType(binary ? VTK_BINARY : VTK_ASCII);
    write(writer.Get(), surface, path);
  } else if (endsWith(path, ".obj")) {
    // `binary` has no effect here, as OBJ is a text format.
    auto writer = vtkSmartPointer<vtkOBJWriter>::New();
    write(writer.Get(), surface, path);
  } else {
    ADD_FAILURE() << "no VTK writer for " << path;
  }
}

}  // namespace test
}  // namespace zorvane
