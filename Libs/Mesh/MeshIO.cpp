#include <vtkAlgorithm.h>
#include <vtkCallbackCommand.h>
#include <vtkCellData.h>
#include <vtkCommand.h>
#include <vtkDataArray.h>
#include <vtkErrorCode.h>
#include <vtkExecutive.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkOBJReader.h>
#include <vtkOBJWriter.h>
#include <vtkPLYReader.h>
#include <vtkPLYWriter.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkPolyDataWriter.h>
#include <vtkSTLReader.h>
#include <vtkSTLWriter.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLPolyDataWriter.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "Mesh/Mesh.h"
#include "Mesh/MeshFileChecks.h"
#include "Mesh/MeshIntegrity.h"
#include "Utils/AtomicSave.h"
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

//! Runs a writer that can only write to a named file and returns the bytes it wrote.
//! The writer writes into a named pipe that a thread drains into memory: writing to a
//! pipe cannot run out of disk space or over a file-size limit, which some writers
//! would not notice. The pipe's name ends with `suffix` for writers that insist on one.
template <typename Writer>
std::string captureWriter(Writer* writer, const std::string& suffix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvane-XXXXXX";
  if (!::mkdtemp(&folder[0])) {
    throw std::runtime_error("no temporary folder");
  }
  const std::string path = folder + "/mesh" + suffix;
  auto removeFolder = [&]() {
    std::remove(path.c_str());
    ::rmdir(folder.c_str());
  };
  if (::mkfifo(path.c_str(), 0600) != 0) {
    removeFolder();
    throw std::runtime_error("no pipe");
  }
  // Our own write end keeps the pipe open until the writer is done, so the reader sees
  // the end only after everything the writer wrote.
  const int readEnd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int keepOpen = readEnd < 0 ? -1 : ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (readEnd < 0 || keepOpen < 0) {
    if (readEnd >= 0) ::close(readEnd);
    removeFolder();
    throw std::runtime_error("cannot open the pipe");
  }
  ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) & ~O_NONBLOCK);
  std::string bytes;
  bool readFailed = false;
  std::thread drain([&]() {
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(readEnd, buffer, sizeof(buffer))) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        readFailed = true;
        break;
      }
      bytes.append(buffer, static_cast<size_t>(n));
    }
  });
  bool writeFailed = false;
  try {
    writer->SetFileName(path.c_str());
    runWriter(writer);
  } catch (...) {
    writeFailed = true;
  }
  ::close(keepOpen);
  drain.join();
  ::close(readEnd);
  removeFolder();
  if (writeFailed || readFailed) {
    throw std::runtime_error("writer error");
  }
  return bytes;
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

//! Throws std::invalid_argument "Failed to write mesh to <path>: the point field <name>
//! holds inf at point 7, which a text file cannot hold (a binary one can)" for the
//! first value of a point, face or data-set field that is infinite, or NaN unless
//! `infinitiesOnly`.
void refuseTextUnfitFields(vtkPolyData* polyData, const std::string& pathname, bool infinitiesOnly) {
  const std::pair<vtkFieldData*, const char*> kinds[] = {
      {polyData->GetPointData(), "point"}, {polyData->GetCellData(), "face"}, {polyData->GetFieldData(), nullptr}};
  for (const auto& [fields, element] : kinds) {
    for (int k = 0; fields && k < fields->GetNumberOfArrays(); k++) {
      vtkDataArray* array = fields->GetArray(k);
      const long long bad = firstNonFiniteValue(array, infinitiesOnly);
      if (bad < 0) {
        continue;
      }
      const int components = array->GetNumberOfComponents();
      const double value = array->GetComponent(bad / components, static_cast<int>(bad % components));
      const std::string name = StringUtils::shown(array->GetName() ? array->GetName() : "default");
      std::ostringstream text;
      text << "Failed to write mesh to " << pathname << ": the " << (element ? element : "data set") << " field "
           << name << " holds " << value << " at " << (element ? element : "tuple") << " " << bad / components
           << ", which a text file cannot hold (a binary one can)";
      throw std::invalid_argument(text.str());
    }
  }
}

bool hasExactSuffix(const std::string& pathname, const std::string& suffix) {
  return pathname.size() >= suffix.size() &&
         pathname.compare(pathname.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

namespace {

vtkSmartPointer<vtkPolyData> readBySuffix(const std::string& pathname) {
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

}  // namespace

vtkSmartPointer<vtkPolyData> MeshReader::read(const std::string& pathname) {
  if (pathname.empty()) {
    throw std::invalid_argument("Empty pathname");
  }
  // Counts the third-party readers would trust are checked first, and every cell's
  // ids and the points' coordinates after reading: each fault is reported with its own
  // message. The check comes before the test for a regular file, so that a named pipe
  // or a folder is called what it is rather than missing.
  checkMeshFile(pathname);
  if (!ZorvaneUtils::exists(pathname)) {
    throw std::invalid_argument(pathname + " does not exist");
  }
  vtkSmartPointer<vtkPolyData> polyData = readBySuffix(pathname);
  checkMeshCells(polyData);
  // The binary forms and some text readers take NaN and infinite coordinates in; every
  // operation after would spread them or lose them from its sums.
  refuseNonFinitePointsRead(polyData);
  return polyData;
}

Mesh& Mesh::write(const std::string& pathname, bool binaryFile) {
  requireMesh();
  if (pathname.empty()) {
    throw std::invalid_argument("Empty pathname");
  }

  // A surface an operation has taken to infinity or NaN would be written and then
  // refused by the reader: it is refused here, before anything is written, for every
  // front end that saves through this method.
  const long long bad = firstNonFinitePoint(poly_data_);
  if (bad >= 0) {
    double point[3];
    poly_data_->GetPoint(static_cast<vtkIdType>(bad), point);
    std::ostringstream text;
    text << "Failed to write mesh to " << pathname << ": point " << bad << " is not finite (" << point[0] << ", "
         << point[1] << ", " << point[2] << ")";
    throw std::invalid_argument(text.str());
  }

  // The text forms hold field values the reader cannot read back: the legacy reader
  // takes no NaN or infinity, the XML reader no infinity as its writer writes it. Such a
  // file is refused before anything is written; the binary forms hold every value.
  if (!binaryFile) {
    const bool legacy = StringUtils::hasSuffix(pathname, ".vtk");
    if (legacy || StringUtils::hasSuffix(pathname, ".vtp")) {
      refuseTextUnfitFields(poly_data_, pathname, !legacy);
    }
  }

  const bool fieldLessFormat = StringUtils::hasSuffix(pathname, ".stl") ||
                               StringUtils::hasSuffix(pathname, ".obj") ||
                               StringUtils::hasSuffix(pathname, ".ply");
  if (fieldLessFormat && !getFieldNames().empty()) {
    std::cerr << "WARNING: Trying to save mesh with new field. Only vtk and vtp files save associated fields\n";
  }

  // The file's bytes are made in memory first and then saved through a checked stream
  // into a temporary file renamed over the target: some writers ignore a failed write
  // (a full disk) and all of them would destroy the old file on one.
  try {
    std::string bytes;
    if (StringUtils::hasSuffix(pathname, ".vtk")) {
      auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
      // VTK 9.1 writes legacy format 5.1 by default; the files stay at 4.2 so that
      // older readers can open them.
      writer->SetFileVersion(vtkPolyDataWriter::VTK_LEGACY_READER_VERSION_4_2);
      writer->SetInputData(poly_data_);
      writer->WriteArrayMetaDataOff();
      writer->SetFileType(binaryFile ? VTK_BINARY : VTK_ASCII);
      writer->WriteToOutputStringOn();
      runWriter(writer.Get());
      bytes.assign(writer->GetOutputString(), static_cast<size_t>(writer->GetOutputStringLength()));
    } else if (StringUtils::hasSuffix(pathname, ".vtp")) {
      auto writer = vtkSmartPointer<vtkXMLPolyDataWriter>::New();
      writer->SetInputData(poly_data_);
      writer->SetDataMode(binaryFile ? vtkXMLWriter::Binary : vtkXMLWriter::Ascii);
      writer->WriteToOutputStringOn();
      runWriter(writer.Get());
      bytes = writer->GetOutputString();
    } else if (StringUtils::hasSuffix(pathname, ".stl")) {
      auto writer = vtkSmartPointer<vtkSTLWriter>::New();
      writer->SetInputData(poly_data_);
      writer->SetFileType(binaryFile ? VTK_BINARY : VTK_ASCII);
      bytes = captureWriter(writer.Get(), ".stl");
    } else if (StringUtils::hasSuffix(pathname, ".obj")) {
      auto writer = vtkSmartPointer<vtkOBJWriter>::New();
      writer->SetInputData(poly_data_);
      bytes = captureWriter(writer.Get(), ".obj");
    } else if (StringUtils::hasSuffix(pathname, ".ply")) {
      // Written in memory, names such as "shape.PLY" stay as given.
      auto writer = vtkSmartPointer<vtkPLYWriter>::New();
      writer->SetInputData(poly_data_);
      writer->SetFileType(binaryFile ? VTK_BINARY : VTK_ASCII);
      bytes = captureWriter(writer.Get(), ".ply");
    } else {
      throw std::invalid_argument("Unsupported file type");
    }
    AtomicSave::writeStream(
        pathname, [&bytes](std::ostream& out) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); },
        "open", "write");
  } catch (const std::exception&) {
    throw std::invalid_argument("Failed to write mesh to " + pathname);
  }
  return *this;
}

std::vector<std::string> Mesh::getSupportedTypes() { return {"vtk", "vtp", "ply", "stl", "obj"}; }

}  // namespace zorvane
