#pragma once

// The readers of outside input that the fuzz target exercises, shared by the target and
// the seed writer so that both agree on names and file suffixes.

#include <string>
#include <vector>

namespace zorvane {
namespace fuzz {

struct ReaderInfo {
  const char* name;    // value of ZORVANE_FUZZ_READER and name of its seed folder
  const char* suffix;  // suffix of the file the input is written to
};

inline const std::vector<ReaderInfo>& readerInfos() {
  static const std::vector<ReaderInfo> infos = {
      {"mesh-vtk", ".vtk"},        {"mesh-vtp", ".vtp"},       {"mesh-ply", ".ply"},
      {"mesh-stl", ".stl"},        {"mesh-obj", ".obj"},       {"image-nrrd", ".nrrd"},
      {"image-nii", ".nii"},       {"image-mha", ".mha"},      {"image-vtk", ".vtk"},
      {"image-tif", ".tif"},       {"image-png", ".png"},      {"image-jpg", ".jpg"},
      {"project-json", ".zvproj"}, {"project-xlsx", ".xlsx"},  {"landmarks", ".txt"},
      {"particles", ".particles"},  {"particles-vtk", ".vtk"},   {"constraints", ".json"},
      {"parameters", ".xml"},     {"transforms", ".transform"}, {"light-project", ".xml"},
      {"python-setup", ".txt"},   {"telemetry-reply", ".json"},
      {"update-reply", ".json"},    {"quillnet-csv", ".csv"},   {"particle-landmarks", ".particles"},
      {"settings", ".conf"},        {"point-file-list", ".xml"},  {"commit-record", ".rec"},
      {"lock-file", ".lock"},      {"open-sets", ".open"},
  };
  return infos;
}

}  // namespace fuzz
}  // namespace zorvane
