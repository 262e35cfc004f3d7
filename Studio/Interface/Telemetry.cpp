#include "Interface/Telemetry.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QOperatingSystemVersion>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>
#include <QVersionNumber>

#include <atomic>
#include <exception>

#include "Common/Logging.h"
#include "Common/ZorvaneVersion.h"
#include "Interface/TelemetryReply.h"
#include "Model/Preferences.h"
#include "Utils/StudioDialogs.h"
#include "Utils/StudioUtils.h"

namespace zorvane {

namespace {

// Each "disabled" note appears at most once per process.
std::atomic<bool> noted_unconfigured{false};
std::atomic<bool> noted_disabled{false};

// The reply property that carries the document a post sent, so that a failed reply
// queues its own event even while several posts are in flight.
const char* const eventProperty = "zorvane_telemetry_event";

}  // namespace

Telemetry::Telemetry(Preferences& prefs)
    : Telemetry(prefs, TelemetryConfig::from_system_settings(), nullptr) {}

Telemetry::Telemetry(Preferences& prefs, TelemetryConfig config, QNetworkAccessManager* network)
    : prefs_(prefs), config_(std::move(config)), network_(network) {
  if (!network_) {
    owned_network_ = std::make_unique<QNetworkAccessManager>();
    network_ = owned_network_.get();
  }
  // TLS errors are never ignored: a post to a host that cannot prove its identity fails
  // like any other unreachable service and its event is queued.
  connect(network_, &QNetworkAccessManager::finished, this, &Telemetry::handle_network_reply);
}

Telemetry::~Telemetry() = default;

void Telemetry::set_note_writer(std::function<void(const std::string&)> writer) { note_writer_ = std::move(writer); }

void Telemetry::note_once(std::atomic<bool>& noted, const char* text) {
  if (noted.exchange(true)) {
    return;
  }
  if (note_writer_) {
    note_writer_(text);
  } else {
    Logging::Instance().log_message(text, __LINE__, __FILE__);
  }
}

void Telemetry::record_event(const QString& name, const QMap<QString, QVariant>& params) {
  // Without a service nothing could ever be sent: the user is not asked (and whatever
  // waits for this call does not wait on a question).
  if (!config_.is_complete()) {
    note_once(noted_unconfigured, "Telemetry disabled, no measurement id or api secret");
    enabled_ = false;
    return;
  }
  if (!prefs_.get_telemetry_asked()) {
    ask_for_consent();
  }
  if (prefs_.get_telemetry_enabled()) {
    const QString event = create_event(name, params);
    last_event_ = event;
    send_event(event);
  } else {
    note_once(noted_disabled, "Telemetry disabled by preferences");
    enabled_ = false;
  }
}

void Telemetry::ask_for_consent() {
  const bool yes = StudioDialogs::instance().question(nullptr, "Data Collection", consent_text(), true);
  prefs_.set_telemetry_enabled(yes);
  prefs_.set_telemetry_asked(true);
}

QString Telemetry::consent_text() const {
  QString here = "here";
  if (!config_.documentation_host.isEmpty()) {
    QUrl url;
    url.setScheme("https");
    url.setHost(config_.documentation_host);
    url.setPath("/Zorvane/latest/studio/getting-started-with-studio.html");
    url.setFragment("data-collection");
    if (url.isValid() && !url.host().isEmpty()) {
      here = "<a href=\"" + url.toString(QUrl::FullyEncoded).toHtmlEscaped() + "\">here</a>";
    }
  }
  return "Would you like to help improve Zorvane by sending anonymous usage data?<br><br>"
         "This can be changed at any time in the preferences window.<br><br>"
         "More information can be found " +
         here;
}

QString Telemetry::operating_system() {
  const QOperatingSystemVersion current = QOperatingSystemVersion::current();
  if (current.type() != QOperatingSystemVersion::Unknown) {
    return QString("%1 %2.%3").arg(current.name()).arg(current.majorVersion()).arg(current.minorVersion());
  }
  // Linux: the distribution and its release ("debian 12.0"); a missing minor reads 0.
  const QVersionNumber version = QVersionNumber::fromString(QSysInfo::productVersion());
  return QString("%1 %2.%3").arg(QSysInfo::productType()).arg(version.majorVersion()).arg(version.minorVersion());
}

QString Telemetry::create_event(const QString& name, const QMap<QString, QVariant>& params) {
  const QString device_id = prefs_.get_device_id();
  QJsonObject event_params;
  event_params["device_id"] = device_id;
  event_params["platform"] = StudioUtils::get_platform_string();
  event_params["version"] = QString(zorvaneVersion);
  event_params["operating_system"] = operating_system();
  event_params["operating_system_language"] = QLocale::system().nativeLanguageName();
  for (auto it = params.begin(); it != params.end(); ++it) {
    event_params[it.key()] = QJsonValue::fromVariant(it.value());
  }

  QJsonObject event;
  event["name"] = name;
  event["params"] = event_params;

  QJsonObject document;
  document["client_id"] = device_id;
  document["timestamp_micros"] = QDateTime::currentMSecsSinceEpoch() * 1000;
  document["events"] = QJsonArray{event};
  return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

void Telemetry::send_event(const QString& event) {
  if (!enabled_) {
    store_event(event);
    return;
  }
  QUrl url;
  url.setScheme("https");
  url.setHost(config_.host);
  url.setPort(5001);
  url.setPath("/post_json");
  QUrlQuery query;
  query.addQueryItem("secret", config_.api_secret);
  url.setQuery(query);

  last_event_ = event;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = network_->post(request, event.toUtf8());
  if (reply) {
    reply->setProperty(eventProperty, event);
  }
}

void Telemetry::store_event(const QString& event) {
  QStringList pending = prefs_.get_pending_telemetry_events();
  pending.append(event);
  while (pending.size() > 100) {
    pending.removeFirst();
  }
  prefs_.set_pending_telemetry_events(pending);
}

void Telemetry::handle_network_reply(QNetworkReply* reply) {
  if (!reply) {
    return;
  }
  // Neither the request's address nor the reply's error text is ever logged: both hold
  // the secret.
  try {
    const QByteArray body = reply->readAll();
    if (!telemetry_reply_ok(body.toStdString())) {
      enabled_ = false;
      const QVariant sent = reply->property(eventProperty);
      store_event(sent.isValid() ? sent.toString() : last_event_);
      last_event_.clear();
    } else {
      QStringList pending = prefs_.get_pending_telemetry_events();
      if (!pending.isEmpty()) {
        const QString next = pending.takeFirst();
        prefs_.set_pending_telemetry_events(pending);
        send_event(next);
      }
    }
  } catch (const std::exception&) {
    // A reply that cannot be handled is dropped; telemetry never disturbs the user.
  }
  reply->deleteLater();
}

}  // namespace zorvane
