#pragma once

namespace zorvane {

//! The kind of a message shown to the user; the status bar and the message history style
//! an entry by it.
enum class MessageType { normal = 0, warning = 1, error = 2, debug = 3 };

}  // namespace zorvane
