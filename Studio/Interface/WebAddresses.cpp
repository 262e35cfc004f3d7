#include "Interface/WebAddresses.h"

// The ZORVANE_*_URL definitions come from the build, set on this file alone so that a
// change of address recompiles nothing else.
namespace zorvane {
namespace WebAddresses {

QString update_url() { return QStringLiteral(ZORVANE_UPDATE_URL); }

QString releases_url() { return QStringLiteral(ZORVANE_RELEASES_URL); }

QString website_url() { return QStringLiteral(ZORVANE_WEBSITE_URL); }

}  // namespace WebAddresses
}  // namespace zorvane
