// The main window's Help menu: the About box and the keyboard shortcuts dialog.
#include "Common/ZorvaneVersion.h"
#include "Interface/KeyboardShortcuts.h"
#include "Interface/WebAddresses.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Utils/StudioDialogs.h"

namespace zorvane {

void ZorvaneStudioApp::about() {
  QString text = QString("ZorvaneStudio\n%1").arg(zorvaneVersion);
  // A build without a web site shows no empty address line.
  const QString website = WebAddresses::website_url();
  if (!website.isEmpty()) {
    text += "\n\n" + website;
  }
  StudioDialogs::instance().about(this, "About ZorvaneStudio", text);
}

void ZorvaneStudioApp::keyboard_shortcuts() {
  KeyboardShortcuts shortcuts(this);
  shortcuts.exec();
}

}  // namespace zorvane
