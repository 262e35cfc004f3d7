// What every writer does with its output name: a symbolic link there is replaced with
// the file written, never written through (a project folder received from someone else
// must not make a save overwrite a file elsewhere), and a failure names the user's file,
// never the hidden one written first. (In this executable because it sees every writer:
// images, meshes, particles, constraints and projects.)

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <boost/filesystem.hpp>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Optimize/Constraints/Constraints.h"
#include "Particles/ParticleFile.h"
#include "Project/Project.h"
#include "Support/ImageMakers.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Durable/StagedFiles.h"

namespace zorvane {
namespace {

namespace fs = boost::filesystem;

TEST(WriterFiles, EveryWriterReplacesALinkAtItsOutputName) {
  struct Case {
    std::string writer;
    //! The output name and the names of the companion files the writer makes with it.
    std::vector<std::string> names;
    std::function<void(const std::string&)> write;
  };
  const std::vector<Case> cases = {
      {"image", {"e0_DT.nrrd"},
       [](const std::string& name) { Image(test::makeEllipsoidSegmentation({12, 10, 8})).write(name); }},
      {"image with a data file", {"e0.mhd", "e0.raw"},
       [](const std::string& name) { Image(test::makeEllipsoidSegmentation({12, 10, 8})).write(name, false); }},
      {"mesh", {"e0_groomed.vtk"},
       [](const std::string& name) { Mesh(test::makeEllipsoidMesh(10.0, 8.0, 6.0, 1)).write(name); }},
      {"particles", {"e0_local.particles"},
       [](const std::string& name) { particles::write_particles(name, Eigen::VectorXd::Ones(6)); }},
      {"particles as VTK points", {"e0_world.vtk"},
       [](const std::string& name) { particles::write_particles(name, Eigen::VectorXd::Ones(6)); }},
      {"constraints", {"e0_constraints.json"}, [](const std::string& name) { Constraints().write(name); }},
      {"project", {"study.zvproj"}, [](const std::string& name) { Project().save(name); }},
      {"spreadsheet project", {"study.xlsx"}, [](const std::string& name) { Project().save(name); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    test::TempDir project, outside;
    for (const auto& name : c.names) {
      test::writeFile(outside.file(name), "someone else's " + name);
      fs::create_symlink(outside.file(name), project.file(name));
    }
    c.write(project.file(c.names.front()));
    for (const auto& name : c.names) {
      EXPECT_FALSE(fs::is_symlink(project.file(name))) << name;
      EXPECT_TRUE(fs::is_regular_file(project.file(name))) << name;
      EXPECT_EQ(test::readFile(outside.file(name)), "someone else's " + name);
    }
    EXPECT_EQ(test::folderEntries(outside.path()).size(), c.names.size());
  }
}

TEST(WriterFiles, AFailedWriteNamesTheUsersFile) {
  test::TempDir dir;
  struct Case {
    std::string writer;
    std::string name;
    std::function<void(const std::string&)> write;
  };
  const std::vector<Case> cases = {
      {"image of a format no writer knows", dir.file("e0.xyz"),
       [](const std::string& name) { Image(test::makeEllipsoidSegmentation({12, 10, 8})).write(name); }},
      {"image with a data file into a missing folder", dir.file("missing/e0.mhd"),
       [](const std::string& name) { Image(test::makeEllipsoidSegmentation({12, 10, 8})).write(name); }},
      {"particles of a set of files", dir.file("missing/e0_local.particles"),
       [](const std::string& name) {
         StagedFiles files;
         files.write(name, [](const std::string& hidden) {
           particles::write_particles(hidden, Eigen::VectorXd::Ones(6));
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    std::string text;
    try {
      c.write(c.name);
    } catch (const std::exception& e) {
      text = e.what();
    }
    EXPECT_NE(text.find(c.name), std::string::npos) << text;
    EXPECT_EQ(text.find(".zvsave-"), std::string::npos) << text;
    EXPECT_EQ(text.find(".running."), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace zorvane
