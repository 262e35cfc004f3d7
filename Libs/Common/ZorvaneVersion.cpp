#include "Common/ZorvaneVersion.h"

// ZORVANE_VERSION_TEXT comes from the build (the project version with "-dev"), set on this
// file alone so that a version change recompiles nothing else.
namespace zorvane {

const char* const zorvaneVersion = ZORVANE_VERSION_TEXT;

}  // namespace zorvane
