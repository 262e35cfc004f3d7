#include <vtkAlgorithm.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkErrorCode.h>
#include <vtkExecutive.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkOBJReader.h>
#include <vtkOBJWriter.h>
#include <vtkPLYReader.h>
#include <vtkPLYWriter.h>
#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkPolyDataWriter.h>
#include <vtkSTLReader.h>
#include <vtkSTLWriter.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLPolyDataWriter.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "Mesh/Mesh.h"
#include "Utils/StringUtils.h"
#include "Common/ZorvaneUtils.h"

namespace zorvane {

namespace {

//! Records the error events of one reader or writer. VTK readers and writers report
//! unreadable content or a failed write through their error output and otherwise
//! carry on, so the caller checks this together with the algorithm's error code.
class ErrorWatch {
 public:
  explicit ErrorWatch(vtkAlgorithm* algorithm) : algorithm_(algorithm), executive_(algorithm->GetExecutive()) {
    ownCallback_->SetClientData(&ownError_);
    ownCallback_->SetCallback(&ErrorWatch::flag);
    executiveCallback_->SetClientData(&executiveError_);
    executiveCallback_->SetCallback(&ErrorWatch::flag);
    observer_ = algorithm_->AddObserver(vtkCommand::ErrorEvent, ownCallback_);
    // A reader that gives up reports it through its pipeline's executive.
    executiveObserver_ = executive_->AddObserver(vtkCommand::ErrorEvent, executiveCallback_);
  }
  ~ErrorWatch() {
    algorithm_->RemoveObserver(observer_);
    executive_->RemoveObserver(executiveObserver_);
  }
  ErrorWatch(const ErrorWatch&) = delete;
  ErrorWatch& operator=(const ErrorWatch&) = delete;

  //! Any error event of the algorithm or its executive, or an error code.
  bool failed() const { return ownError_ || pipelineFailed(); }
  //! The executive's error events and the error code only.
  bool pipelineFailed() const { return executiveError_ || algorithm_->GetErrorCode() != vtkErrorCode::NoError; }

 private:
  static void flag(vtkObject*, unsigned long, void* clientData, void*) { *static_cast<bool*>(clientData) = true; }

  vtkAlgorithm* algorithm_;
  vtkSmartPointer<vtkExecutive> executive_;
  vtkNew<vtkCallbackCommand> ownCallback_;
  vtkNew<vtkCallbackCommand> executiveCallback_;
  unsigned long observer_ = 0;
  unsigned long executiveObserver_ = 0;
  bool ownError_ = false;
  bool executiveError_ = false;
};

//! The XML reader reports an error for a file holding no points at all, which is a
//! valid empty surface; its own flags tell whether the file could really be read.
class CheckedXMLPolyDataReader : public vtkXMLPolyDataReader {
 public:
  static CheckedXMLPolyDataReader* New();
  vtkTypeMacro(CheckedXMLPolyDataReader, vtkXMLPolyDataReader);

  bool readFailed() const { return this->ReadError || this->DataError || this->InformationError; }
};
vtkStandardNewMacro(CheckedXMLPolyDataReader);

//! Runs a reader and returns its output; throws when the reader reported an error.
template <typename Reader>
vtkSmartPointer<vtkPolyData> runReader(Reader* reader, const std::string& pathname) {
  ErrorWatch watch(reader);
  reader->SetFileName(pathname.c_str());
  reader->Update();
  if (watch.failed()) {
    throw std::runtime_error("reader error");
  }
  return reader->GetOutput();
}

//! Runs a writer; throws when it reported an error or Write() failed.
template <typename Writer>
void runWriter(Writer* writer) {
  ErrorWatch watch(writer);
  const int ok = writer->Write();
  if (!ok || watch.failed()) {
    throw std::runtime_error("writer error");
  }
}

std::string readBytes(const std::string& pathname) {
  std::ifstream in(pathname, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) {
    throw std::runtime_error("cannot read " + pathname);
  }
  return bytes.str();
}

bool hasExactSuffix(const std::string& pathname, const std::string& suffix) {
  return pathname.size() >= suffix.size() &&
         pathname.compare(pathname.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

vtkSmartPointer<vtkPolyData> MeshReader::read(const std::string& pathname) {
  if (pathname.empty()) {
    throw std::invalid_argument("Empty pathname");
  }
  if (!ZorvaneUtils::exists(pathname)) {
    throw std::invalid_argument(pathname + " does not exist");
  }

  try {
    if (StringUtils::hasSuffix(pathname, ".vtk")) {
      auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
      reader->SetReadAllScalars(1);
      return runReader(reader.Get(), pathname);
    }
    if (StringUtils::hasSuffix(pathname, ".vtp")) {
      auto reader = vtkSmartPointer<CheckedXMLPolyDataReader>::New();
      ErrorWatch watch(reader);
      reader->SetFileName(pathname.c_str());
      reader->Update();
      if (watch.pipelineFailed() || reader->readFailed()) {
        throw std::runtime_error("reader error");
      }
      return reader->GetOutput();
    }
    if (StringUtils::hasSuffix(pathname, ".stl")) {
      auto reader = vtkSmartPointer<vtkSTLReader>::New();
      return runReader(reader.Get(), pathname);
    }
    if (StringUtils::hasSuffix(pathname, ".obj")) {
      auto reader = vtkSmartPointer<vtkOBJReader>::New();
      return runReader(reader.Get(), pathname);
    }
    if (StringUtils::hasSuffix(pathname, ".ply")) {
      auto reader = vtkSmartPointer<vtkPLYReader>::New();
      if (hasExactSuffix(pathname, ".ply")) {
        return runReader(reader.Get(), pathname);
      }
      // The PLY reader opens "<name>.ply" unless the name ends in lower-case ".ply";
      // handing it the file's bytes keeps names such as "shape.PLY" readable.
      reader->ReadFromInputStringOn();
      reader->SetInputString(readBytes(pathname));
      ErrorWatch watch(reader);
      reader->Update();
      if (watch.failed()) {
        throw std::runtime_error("reader error");
      }
      return reader->GetOutput();
    }
    throw std::invalid_argument("Unsupported file type");
  } catch (const std::exception&) {
    throw std::invalid_argument("Failed to read: " + pathname);
  }
}

Mesh& Mesh::write(const std::string& pathname, bool binaryFile) {
  requireMesh();
  if (pathname.empty()) {
    throw std::invalid_argument("Empty pathname");
  }

  const bool fieldLessFormat = StringUtils::hasSuffix(pathname, ".stl") ||
                               StringUtils::hasSuffix(pathname, ".obj") ||
                               StringUtils::hasSuffix(pathname, ".ply");
  if (fieldLessFormat && !getFieldNames().empty()) {
    std::cerr << "WARNING: Trying to save mesh with new field. Only vtk and vtp files save associated fields\n";
  }

  try {
    if (StringUtils::hasSuffix(pathname, ".vtk")) {
      auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
      // VTK 9.1 writes legacy format 5.1 by default; the files stay at 4.2 so that
      // older readers can open them.
      writer->SetFileVersion(vtkPolyDataWriter::VTK_LEGACY_READER_VERSION_4_2);
      writer->SetFileName(pathname.c_str());
      writer->SetInputData(poly_data_);
      writer->WriteArrayMetaDataOff();
      writer->SetFileType(binaryFile ? VTK_BINARY : VTK_ASCII);
      runWriter(writer.Get());
    } else if (StringUtils::hasSuffix(pathname, ".vtp")) {
      auto writer = vtkSmartPointer<vtkXMLPolyDataWriter>::New();
      writer->SetFileName(pathname.c_str());
      writer->SetInputData(poly_data_);
      writer->SetDataMode(binaryFile ? vtkXMLWriter::Binary : vtkXMLWriter::Ascii);
      runWriter(writer.Get());
    } else if (StringUtils::hasSuffix(pathname, ".stl")) {
      auto writer = vtkSmartPointer<vtkSTLWriter>::New();
      writer->SetFileName(pathname.c_str());
      writer->SetInputData(poly_data_);
      writer->SetFileType(binaryFile ? VTK_BINARY : VTK_ASCII);
      runWriter(writer.Get());
    } else if (StringUtils::hasSuffix(pathname, ".obj")) {
      auto writer = vtkSmartPointer<vtkOBJWriter>::New();
      writer->SetFileName(pathname.c_str());
      writer->SetInputData(poly_data_);
      runWriter(writer.Get());
    } else if (StringUtils::hasSuffix(pathname, ".ply")) {
      auto writer = vtkSmartPointer<vtkPLYWriter>::New();
      writer->SetInputData(poly_data_);
      writer->SetFileType(binaryFile ? VTK_BINARY : VTK_ASCII);
      if (hasExactSuffix(pathname, ".ply")) {
        writer->SetFileName(pathname.c_str());
        runWriter(writer.Get());
      } else {
        // The PLY writer appends ".ply" to a name ending in ".PLY" (or any other case
        // mix): write beside the target under a lower-case name, then rename.
        const std::string temporary = pathname + ".zorvane-tmp.ply";
        writer->SetFileName(temporary.c_str());
        try {
          runWriter(writer.Get());
        } catch (...) {
          std::remove(temporary.c_str());
          throw;
        }
        if (std::rename(temporary.c_str(), pathname.c_str()) != 0) {
          std::remove(temporary.c_str());
          throw std::runtime_error("cannot rename " + temporary);
        }
      }
    } else {
      throw std::invalid_argument("Unsupported file type");
    }
  } catch (const std::exception&) {
    throw std::invalid_argument("Failed to write mesh to " + pathname);
  }
  return *this;
}

std::vector<std::string> Mesh::getSupportedTypes() { return {"vtk", "vtp", "ply", "stl", "obj"}; }

}  // namespace zorvane
