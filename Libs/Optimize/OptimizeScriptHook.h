#pragma once

#include <functional>
#include <string>

namespace zorvane {

class Optimize;

//! Runs the script a run names (`Optimize::SetPythonFile`, the parameter file's
//! "python_filename"): calls the script's function run() with the run object. The
//! optimizer does not embed Python itself: a front end that can run Python installs one
//! hook for the whole process (the command-line program starts an embedded interpreter,
//! the Python module uses the interpreter that loaded it). Without a hook, a run that
//! names a script fails before it starts.
using OptimizeScriptHook = std::function<void(Optimize& optimize, const std::string& path)>;

//! Installs the process's hook, replacing the one installed before; an empty function
//! removes it. Safe to call from any thread.
void setOptimizeScriptHook(OptimizeScriptHook hook);
//! Installs `hook` only when no hook is installed; true when it was installed.
bool installOptimizeScriptHookIfNone(OptimizeScriptHook hook);
//! A copy of the installed hook; empty when none is.
OptimizeScriptHook optimizeScriptHook();

}  // namespace zorvane
