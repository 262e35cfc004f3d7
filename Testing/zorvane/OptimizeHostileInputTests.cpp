// The optimize command on inputs that once ended the process or overflowed in it: it
// now ends with a message naming the key or file, or runs on without the visualizer.

#include <gtest/gtest.h>

#include <string>

#include "Mesh/Mesh.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(OptimizeCommandHostileInput, LegacyParameterFiles) {
  struct Case {
    const char* label;
    std::string extra;  // elements added to a small mesh run
    int status;
    std::string output;  // expected in standard output or error
  } cases[] = {
      // VTK ended the process when it opened the window without a display.
      {"visualizer without a display", "<visualizer_enable>1</visualizer_enable>", 0,
       "No display is available: the optimization runs without the visualizer"},
      // The completed count was subtracted from the iterations and overflowed.
      {"completed iterations below zero", "<optimization_iterations_completed>-2147483648</optimization_iterations_completed>",
       1, "Parameter \"optimization_iterations_completed\" is -2147483648, outside the range 0 to 2147483647"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const char* name : {"a.vtk", "b.vtk", "c.vtk"}) {
      Mesh(makeEllipsoidMesh(10.0, 8.0, 6.0, 2)).write(dir.file(name));
    }
    writeFile(dir.file("params.xml"),
              "<domain_type>mesh</domain_type>\n<inputs>a.vtk b.vtk c.vtk</inputs>\n"
              "<number_of_particles>16</number_of_particles>\n<iterations_per_split>5</iterations_per_split>\n"
              "<optimization_iterations>5</optimization_iterations>\n<verbosity>0</verbosity>\n"
              "<output_dir>out</output_dir>\n" +
                  c.extra + "\n");
    const auto result = runZorvane({"optimize", "--name", "params.xml"}, dir.path(), {"DISPLAY="});
    EXPECT_EQ(result.status, c.status) << c.label << "\n" << result.out << result.err;
    EXPECT_TRUE(contains(result.out + result.err, c.output)) << c.label << "\n" << result.out << result.err;
  }
}

TEST(OptimizeCommandHostileInput, LandmarkFarFromItsMeshNamesTheFile) {
  // A landmark of 1e308 once overflowed a heap buffer in the geodesic search.
  TempDir dir;
  Mesh(makeEllipsoidMesh(10.0, 8.0, 6.0, 2)).write(dir.file("e0.vtk"));
  Mesh(makeEllipsoidMesh(11.0, 8.0, 6.0, 2)).write(dir.file("e1.vtk"));
  writeFile(dir.file("l0.particles"), "10 0 0\n");
  // (1e308 is refused by the particle reader itself; its largest coordinate is far too.)
  writeFile(dir.file("l1.particles"), "1e30 1e30 1e30\n");
  const std::string project = R"({
  "data": [
    {"name": "e0", "groomed_e": "e0.vtk", "landmarks_file_e": "l0.particles"},
    {"name": "e1", "groomed_e": "e1.vtk", "landmarks_file_e": "l1.particles"}
  ],
  "landmarks": [{"domain": "e", "name": "L0"}],
  "optimize": {"number_of_particles": "16", "iterations_per_split": "5", "optimization_iterations": "5",
               "use_geodesics_to_landmarks": "true"},
  "project": {"version": "2"}
}
)";
  writeFile(dir.file("study.zvproj"), project);
  const auto result = runZorvane({"optimize", "--name", "study.zvproj"}, dir.path());
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_TRUE(contains(result.out + result.err, "Landmarks file l1.particles: point 0 (1e+30, 1e+30, 1e+30) lies far "
                                                "from the mesh e1.vtk"))
      << result.out << result.err;
  EXPECT_EQ(readFile(dir.file("study.zvproj")), project);
}

}  // namespace
