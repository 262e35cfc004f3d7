// The main window's Help menu: the About box and the keyboard shortcuts dialog.
#include "Common/ZorvaneVersion.h"
#include "Interface/KeyboardShortcuts.h"
#include "Interface/WebAddresses.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Utils/StudioDialogs.h"

namespace zorvane {

void ZorvaneStudioApp::about() {
  StudioDialogs::instance().about(this, "About ZorvaneStudio",
                                  QString("ZorvaneStudio\n%1\n\n%2").arg(zorvaneVersion, WebAddresses::website_url()));
}

void ZorvaneStudioApp::keyboard_shortcuts() {
  KeyboardShortcuts shortcuts(this);
  shortcuts.exec();
}

}  // namespace zorvane
