#pragma once

namespace zorvane {

//! Installs the script hook of a program that embeds Python (the command-line program,
//! later the desktop application): the first run that names a script starts an embedded
//! interpreter, which stays up for the rest of the process, and runs the script there. A
//! second script in the same process fails with "The interpreter is already running".
//! The program must link zorvane_optimize_script, and with it the Python runtime.
void installEmbeddedScriptHook();

}  // namespace zorvane
