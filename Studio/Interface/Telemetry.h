#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "Interface/TelemetryConfig.h"

class Preferences;
class QNetworkAccessManager;
class QNetworkReply;

namespace zorvane {

//! Anonymous usage events of the application, posted one JSON document per event to the
//! configured collection service over HTTPS. The user is asked once for consent, and
//! only when a service is configured; the answer and the events that could not be
//! delivered live in the settings store. Once
//! telemetry is found off or a delivery fails, events are only queued for the rest of
//! the process; every "ok" answer resends the oldest queued one. GUI thread only.
class Telemetry : public QObject {
  Q_OBJECT

 public:
  //! Reads the service's configuration from the system-scope settings and posts
  //! through a network access manager of its own.
  explicit Telemetry(Preferences& prefs);
  //! Posts through `network` (not owned; it must outlive this object) with the given
  //! configuration.
  Telemetry(Preferences& prefs, TelemetryConfig config, QNetworkAccessManager* network);
  ~Telemetry() override;

  //! With a configured service: asks for consent the first time, then sends the event.
  //! Otherwise, or when the user said no, notes once per process that telemetry is off.
  void record_event(const QString& name, const QMap<QString, QVariant>& params);

  //! The event document: "client_id", "timestamp_micros" and "events" holding one event
  //! with its name and "params" (device, platform, version, operating system and its
  //! language, then the caller's values, which win over those).
  QString create_event(const QString& name, const QMap<QString, QVariant>& params);

  //! Posts the document, or queues it while sending is off.
  void send_event(const QString& event);

  //! Appends the document to the queue in the settings; the queue keeps the newest 100.
  void store_event(const QString& event);

  //! Where the notes that telemetry is off go: they are lines of the log, not news for
  //! the status bar. By default Logging's information messages.
  void set_note_writer(std::function<void(const std::string&)> writer);

  //! "%1 %2.%3": the operating system's name and its major and minor version.
  static QString operating_system();

 public Q_SLOTS:
  //! Queues the reply's event unless the service answered "ok"; after "ok" sends the
  //! oldest queued event.
  void handle_network_reply(QNetworkReply* reply);

 private:
  void ask_for_consent();
  //! Writes `text` through the note writer unless `noted` says it was written before.
  void note_once(std::atomic<bool>& noted, const char* text);
  //! The consent question's rich text; "here" links to the documentation when its host
  //! is configured.
  QString consent_text() const;

  Preferences& prefs_;
  TelemetryConfig config_;
  std::unique_ptr<QNetworkAccessManager> owned_network_;
  QNetworkAccessManager* network_ = nullptr;
  bool enabled_ = true;
  std::function<void(const std::string&)> note_writer_;
  //! The document most recently handed to send_event.
  QString last_event_;
};

}  // namespace zorvane
