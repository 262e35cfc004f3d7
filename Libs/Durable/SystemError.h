#pragma once

// How the durability subsystem reports a system call that failed where no more can be said.

namespace zorvane {

//! Throws std::runtime_error with the system's text for `error` (EIO's for 0: a call
//! that failed without saying why, as a short write does).
[[noreturn]] void throwSystemError(int error);

}  // namespace zorvane
