#pragma once

#include <QDialog>
#include <QString>

#include <memory>

#include "Interface/WebAddresses.h"

class Preferences;
class QNetworkAccessManager;
class QNetworkReply;
class Ui_UpdateChecker;

namespace zorvane {

//! Asks the product's server whether a release newer than the running one exists and,
//! when one does, shows itself with a link to the releases page and the server's
//! message, shown as plain text (the releases page is the only link). Automatic checks
//! (after the splash dialog) are silent unless a newer release exists and honour the
//! user's "off" and "remind me later"; checks started by hand also report "no update"
//! and errors. Only an "https://" update address is asked, with the default certificate
//! checks and no redirect to a less safe address. GUI thread only.
class UpdateChecker : public QDialog {
  Q_OBJECT

 public:
  //! The addresses default to the build's settings; tests give their own.
  explicit UpdateChecker(Preferences& preferences, QWidget* parent = nullptr,
                         QString update_url = WebAddresses::update_url(),
                         QString releases_url = WebAddresses::releases_url());
  ~UpdateChecker() override;

  //! Whether an update address is configured (an "https://" one): without it there is
  //! nothing to ask, and the Help menu's "Check for Updates..." is disabled.
  bool has_update_address() const;

  //! A check whose outcome is always reported.
  void run_manual_update_check();
  //! A check that runs only when automatic checks are on and not postponed, and reports
  //! only a newer release.
  void run_auto_update_check();
  //! Sends one request for the version document; the answer arrives through the event
  //! loop. A check started while another is in flight makes both count as the newer
  //! one's kind.
  void run_update_check();

 public Q_SLOTS:
  void handleNetworkReply(QNetworkReply* reply);

 private:
  friend struct UpdateCheckerTestAccess;

  //! The error path of a manual check: the log line and the information box.
  void report_error(const QString& text);

  bool manual_trigger_ = false;
  QNetworkAccessManager* network_ = nullptr;
  std::unique_ptr<Ui_UpdateChecker> ui_;
  Preferences& preferences_;
  QString update_url_;
  QString releases_url_;
};

}  // namespace zorvane
