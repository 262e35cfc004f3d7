// The run's Python script hook. Each case needs a process of its own: the interpreter
// the hook starts stays up until the process ends.

#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <unistd.h>
#include <vtkPolyData.h>

#include <cstdlib>
#include <filesystem>

#include "Optimize/Optimize.h"
#include "Support/ExceptionText.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

namespace py = pybind11;

// Stands in for the Python module's binding of the run object. HOOK_TEST_MODULE set to
// "unbound" imports it without the binding, "broken" makes the import fail.
PYBIND11_EMBEDDED_MODULE(zorvane_py, m) {
  // The module's body runs when the module is imported, not when the program starts, so a value a
  // case puts in the environment before Run is the one read here.
  const char* mode = std::getenv("HOOK_TEST_MODULE");
  if (mode && std::string(mode) == "broken") {
    // pybind11 turns this into a Python ImportError carrying the same text, which
    // AFailedImportOfTheModuleIsNamed looks for in the hook's message.
    throw py::import_error("the module cannot be loaded here");
  }
  if (mode && std::string(mode) == "unbound") {
    // The import succeeds but no Python class is registered for Optimize, so pybind11 has nothing
    // to convert the run object to.
    return;
  }
  py::class_<zorvane::Optimize>(m, "Optimize")
      .def("GetNumShapes", &zorvane::Optimize::GetNumShapes)
      .def("GetDomainsPerShape", &zorvane::Optimize::GetDomainsPerShape);
}

namespace zorvane {
namespace {

using test::exceptionText;
using test::TempDir;

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. It has to
// be expanded in the test body itself, before anything there can start an interpreter.
#define NEEDS_OWN_PROCESS()                                                      \
  if (Py_IsInitialized()) {                                                      \
    GTEST_SKIP() << "an interpreter is running: run each case in its own process"; \
  }

//! A script whose run(opt) appends the number of inputs and sys.path[1] to `marker`,
//! preceded by `tag`.
std::string probe(const std::string& marker, const std::string& tag = "") {
  // The file is opened for appending, so a second call of run shows as a second line. repr keeps
  // the quotes, which makes an empty path entry visible as ''.
  return "import sys\n"
         "def run(opt):\n"
         "    with open(r'" + marker + "', 'a') as f:\n"
         "        f.write('" + tag + "' + str(opt.GetNumShapes()) + ' ' + repr(sys.path[1]) + '\\n')\n";
}

//! A run object with three inputs whose settings stop it right after the hook (no
//! particle targets).
void configure(Optimize& optimize, const std::string& script) {
  // These null inputs are where the 3 in every expected marker comes from.
  for (int i = 0; i < 3; i++) optimize.AddMesh(nullptr);
  optimize.SetPythonFile(script);
}

TEST(ScriptHook, ScriptRunsOnceWithTheRunObject) {
  NEEDS_OWN_PROCESS();
  TempDir dir;
  test::writeFile(dir.file("probe.py"), probe(dir.file("marker")));
  Optimize optimize;
  configure(optimize, dir.file("probe.py"));
  test::LogCapture log;
  EXPECT_FALSE(optimize.Run());
  // The exact text also proves a single call. The script's folder goes on the module path with its
  // trailing slash, as in "/a/b/" for "/a/b/probe.py".
  EXPECT_EQ(test::readFile(dir.file("marker")), "3 '" + dir.path() + "/'\n");
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Running Python File: probe.py"});
  EXPECT_TRUE(Py_IsInitialized());
}

TEST(ScriptHook, NameWithoutFolder) {
  NEEDS_OWN_PROCESS();
  TempDir dir;
  test::CurrentDirGuard guard;
  // The guard is declared after dir, so it is destroyed before the folder object is.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  test::writeFile("run_me.py", probe(dir.file("marker")));
  Optimize optimize;
  configure(optimize, "run_me.py");
  optimize.Run();
  // A name without a slash has an empty folder part, and Python takes an empty path entry as the
  // current folder.
  EXPECT_EQ(test::readFile(dir.file("marker")), "3 ''\n");
}

TEST(ScriptHook, AScriptInTheCurrentFolderDoesNotShadowTheNamedOne) {
  NEEDS_OWN_PROCESS();
  TempDir dir;
  test::CurrentDirGuard guard;
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  // The current folder first on the module path: importing by name would find its probe.
  test::ScopedEnv path("PYTHONPATH", dir.path().c_str());
  std::filesystem::create_directory(dir.file("named"));
  test::writeFile(dir.file("probe.py"), probe(dir.file("marker"), "current "));
  test::writeFile(dir.file("named/probe.py"), probe(dir.file("marker"), "named "));
  Optimize optimize;
  configure(optimize, "named/probe.py");
  optimize.Run();
  // The tag tells which of the two probes ran. The folder of a relative name stays relative:
  // "named/probe.py" gives 'named/'.
  EXPECT_EQ(test::readFile(dir.file("marker")), "named 3 'named/'\n");
}

TEST(ScriptHook, MissingOrNonPythonPathIsRefusedBeforeTheInterpreter) {
  NEEDS_OWN_PROCESS();
  TempDir dir;
  test::writeFile(dir.file("script.txt"), "def run(opt): pass\n");
  std::filesystem::create_directory(dir.file("folder.py"));
  // An absent file, a wrong extension, and a folder whose name ends in .py. The three can share
  // one process only because none of them gets as far as starting the interpreter.
  for (const std::string& path : {dir.file("missing.py"), dir.file("script.txt"), dir.file("folder.py")}) {
    Optimize optimize;
    configure(optimize, path);
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { optimize.Run(); }),
              "Python script not found or not a .py file: " + path);
    EXPECT_FALSE(Py_IsInitialized());
  }
}

TEST(ScriptHook, ASecondScriptedRunFindsTheInterpreterRunning) {
  NEEDS_OWN_PROCESS();
  TempDir dir;
  test::writeFile(dir.file("probe.py"), probe(dir.file("marker")));
  Optimize first;
  configure(first, dir.file("probe.py"));
  first.Run();
  Optimize second;
  configure(second, dir.file("probe.py"));
  // The interpreter of the first run is still up, so the second is refused before its script is
  // called: the marker keeps its single line.
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { second.Run(); }), "The interpreter is already running");
  EXPECT_EQ(test::readFile(dir.file("marker")), "3 '" + dir.path() + "/'\n");
}

TEST(ScriptHook, WithoutTheModulesBindingTheScriptDoesNotRun) {
  NEEDS_OWN_PROCESS();
  TempDir dir;
  test::writeFile(dir.file("probe.py"), probe(dir.file("marker")));
  test::ScopedEnv module("HOOK_TEST_MODULE", "unbound");
  Optimize optimize;
  configure(optimize, dir.file("probe.py"));
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { optimize.Run(); }),
            "Python script hook needs the zorvane_py module to pass the optimizer to run()");
  // The probe creates the marker on its first call, so its absence shows that run was not reached.
  EXPECT_FALSE(std::filesystem::exists(dir.file("marker")));
}

TEST(ScriptHook, AFailedImportOfTheModuleIsNamed) {
  NEEDS_OWN_PROCESS();
  TempDir dir;
  test::writeFile(dir.file("probe.py"), probe(dir.file("marker")));
  test::ScopedEnv module("HOOK_TEST_MODULE", "broken");
  Optimize optimize;
  configure(optimize, dir.file("probe.py"));
  const std::string text = exceptionText<std::runtime_error>([&] { optimize.Run(); });
  const std::string head = "Python script hook needs the zorvane_py module to pass the optimizer to run(): ";
  // rfind with position 0 can match only at the start, which makes this a prefix test. The reason
  // after the colon is searched for separately, since Python may add text around it.
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_NE(text.find("the module cannot be loaded here"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(dir.file("marker")));
}

TEST(ScriptHook, AnErrorInTheScriptLeavesTheRun) {
  NEEDS_OWN_PROCESS();
  TempDir dir;
  test::writeFile(dir.file("raises.py"), "def run(opt):\n    raise ValueError('from the script')\n");
  Optimize optimize;
  configure(optimize, dir.file("raises.py"));
  // Caught by hand because the exception object is needed: its Python type is checked, not just
  // its text.
  try {
    optimize.Run();
    FAIL() << "the script's error did not leave Run";
  } catch (py::error_already_set& e) {
    // The exception holds Python objects, and matching its type needs a live interpreter, which
    // Run leaves behind.
    EXPECT_TRUE(e.matches(PyExc_ValueError));
    EXPECT_NE(std::string(e.what()).find("from the script"), std::string::npos);
  }
}

}  // namespace
}  // namespace zorvane
