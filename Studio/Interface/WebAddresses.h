#pragma once

#include <QString>

namespace zorvane {

//! The web addresses the application shows or asks, as the build was configured with
//! them (ZORVANE_UPDATE_URL, ZORVANE_RELEASES_URL, ZORVANE_WEBSITE_URL); each is empty
//! unless set. The configuration refuses an update or releases address that is not
//! "https://".
namespace WebAddresses {

//! The version document of the update check.
QString update_url();
//! The page of the latest release, linked from the new-version dialog.
QString releases_url();
//! The product's web site, shown in the About box.
QString website_url();

}  // namespace WebAddresses

}  // namespace zorvane
