/*
 * Fetches the version document, has judge_update_reply compare it with the running release and
 * shows the result. Both entry points set manual_trigger_ and then call run_update_check, which
 * returns at once; the network manager's finished signal later brings the reply to
 * handleNetworkReply. The flag belongs to the dialog and not to a request, so the handler sees its
 * value at the time the reply arrives. The dialog object is reused between checks and becomes
 * visible only for a newer release.
 */
#include "Interface/UpdateChecker.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "Common/Logging.h"
#include "Interface/UpdateCheckerReply.h"
#include "Model/Preferences.h"
#include "Utils/StudioDialogs.h"
#include "Utils/StudioUtils.h"
#include "ui_UpdateChecker.h"

namespace zorvane {

namespace {

bool is_https(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  return address.startsWith("https://") && url.isValid() && url.scheme() == "https" && !url.host().isEmpty();
}

//! `text` as rich text that shows it literally: markup escaped, line ends kept.
QString plain_text_as_rich_text(const QString& text) {
  // Escaping has to come first, or the inserted breaks would be escaped too and show as text.
  QString escaped = text.toHtmlEscaped();
  // Pairs go before single line ends, so that "a\r\nb" becomes "a<br>b" with no carriage return
  // left over.
  escaped.replace("\r\n", "<br>");
  escaped.replace('\n', "<br>");
  return escaped;
}

}  // namespace

UpdateChecker::UpdateChecker(Preferences& preferences, QWidget* parent, QString update_url, QString releases_url)
    : QDialog(parent),
      network_(new QNetworkAccessManager(this)),
      ui_(std::make_unique<Ui_UpdateChecker>()),
      preferences_(preferences),
      update_url_(std::move(update_url)),
      releases_url_(std::move(releases_url)) {
  ui_->setupUi(this);

  connect(network_, &QNetworkAccessManager::finished, this, &UpdateChecker::handleNetworkReply);
  connect(ui_->ok_button, &QPushButton::clicked, this, &QDialog::hide);
  // Set before the signal is connected, so that loading the stored value does not write it back.
  ui_->auto_update_checkbox->setChecked(preferences_.get_auto_update_check());
  connect(ui_->auto_update_checkbox, &QCheckBox::toggled, this,
          [this](bool checked) { preferences_.set_auto_update_check(checked); });
  connect(ui_->snooze_button, &QPushButton::clicked, this, [this] {
    // Postpones automatic checks alone; a manual check does not look at this time.
    preferences_.set_update_snooze_until(QDateTime::currentDateTime().addDays(1));
    accept();
  });
}

// Defined here, where Ui_UpdateChecker is a complete type, as the unique_ptr needs it to delete
// the object.
UpdateChecker::~UpdateChecker() = default;

bool UpdateChecker::has_update_address() const { return is_https(update_url_); }

void UpdateChecker::run_manual_update_check() {
  manual_trigger_ = true;
  run_update_check();
}

void UpdateChecker::run_auto_update_check() {
  if (!preferences_.get_auto_update_check()) {
    return;
  }
  const QDateTime snooze_until = preferences_.get_update_snooze_until();
  // An invalid time means that nothing is postponed. After a snooze at 10:00 automatic checks
  // return here until 10:00 the next day, that moment included.
  if (snooze_until.isValid() && snooze_until >= QDateTime::currentDateTime()) {
    return;
  }
  // Clears what an earlier manual check left behind; otherwise this check would report errors and
  // "no update" as well.
  manual_trigger_ = false;
  run_update_check();
}

void UpdateChecker::run_update_check() {
  // The answer may put a link in front of the user: it is asked only of a checked peer.
  if (!is_https(update_url_)) {
    if (manual_trigger_) {
      report_error("no HTTPS update address is configured");
    }
    return;
  }
  QNetworkRequest request{QUrl(update_url_)};
  // A redirect from https to http makes the request fail, and the handler then treats it like any
  // other network error.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  network_->get(request);
}

void UpdateChecker::handleNetworkReply(QNetworkReply* reply) {
  // Deletion waits for the event loop, so the reply can still be read below and is released on
  // every path.
  reply->deleteLater();
  const bool manual = manual_trigger_;
  UpdateCheckOutcome outcome;
  if (reply->error() != QNetworkReply::NoError) {
    // A failed request (no network, refused certificate, unsafe redirect, server error)
    // is an unreadable answer.
    if (manual) {
      outcome.kind = UpdateCheckOutcome::Kind::error;
      outcome.text = reply->errorString().toStdString();
    }
  } else {
    outcome = judge_update_reply(reply->readAll().toStdString(), StudioUtils::get_platform_string().toStdString(),
                                 manual);
  }

  switch (outcome.kind) {
    case UpdateCheckOutcome::Kind::newer: {
      setWindowTitle("New version available");
      // Rich text is needed for the link and the breaks. The server's message is joined on after
      // arg() has run, so a "%1" inside it stays as it is.
      ui_->label->setTextFormat(Qt::RichText);
      ui_->label->setOpenExternalLinks(true);
      ui_->label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                          Qt::LinksAccessibleByKeyboard);
      // The server's message is shown as plain text: the only link is the releases page
      // of the build's own configuration.
      ui_->label->setText(QString("A new version of Zorvane is available.<br><br>"
                                  "To download the latest version, please visit:<br><br>"
                                  "<a href=\"%1\">%1</a><br><br>")
                              .arg(releases_url_.toHtmlEscaped()) +
                          plain_text_as_rich_text(QString::fromStdString(outcome.text)));
      setModal(false);
      show();
      raise();
      break;
    }
    case UpdateCheckOutcome::Kind::none:
      if (manual) {
        StudioDialogs::instance().information("No update available", "You are running the latest version of Zorvane.");
      }
      break;
    // Comes up only after a manual check, since both the network branch above and
    // judge_update_reply set this kind only when manual is true.
    case UpdateCheckOutcome::Kind::error:
      report_error(QString::fromStdString(outcome.text));
      break;
  }
}

void UpdateChecker::report_error(const QString& text) {
  // The reason goes to the log alone; the box shows a general text.
  Logging::Instance().log_message("Unable to check for updates: " + text.toStdString(), __LINE__, __FILE__);
  StudioDialogs::instance().information("An error occurred checking for updates",
                                        "An error occurred checking for updates. Please try again later.");
}

}  // namespace zorvane
