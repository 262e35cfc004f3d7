/*
 * Turns an errno value into an exception carrying the system's text.
 */
#include "Durable/SystemError.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zorvane {

void throwSystemError(int error) { throw std::runtime_error(std::strerror(error != 0 ? error : EIO)); }

}  // namespace zorvane
