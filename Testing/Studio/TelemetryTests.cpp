/*
 * These tests drive a Telemetry object through record_event and watch what comes out: the consent
 * dialog, the posted requests, the log and the queue of pending events kept in Preferences. In
 * most of them a RecordingNetwork stands in for the service and gives the scripted answers, while
 * settle() or waitFor() runs the event loop so that replies arrive. An accepted reply lets the
 * queue drain; a rejected one puts its event into the queue. Dialog records, stored settings and
 * settings paths outlive a single Telemetry, so the loops that need a fresh start clear or reset
 * them at the top of each round.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventLoopWait.h"
#include "Interface/Telemetry.h"
#include "Interface/TelemetryReply.h"
#include "Model/Preferences.h"
#include "Studio/LoopbackHttps.h"
#include "Studio/RecordingNetwork.h"
#include "Studio/StudioHarness.h"
#include "Support/LogCapture.h"

namespace {

using zorvane::Telemetry;
using zorvane::TelemetryConfig;
using zorvane::test::dialogs;
using zorvane::test::LogCapture;

// Letters and digits only, so it reads the same inside a URL query as here, and a plain text
// search finds it there without percent-decoding.
const char* const secret = "Zq7Secret22LettersAbcd";

// Leaves documentation_host unset, which makes the consent question show "here" as plain text.
// Each call returns a copy of its own, so a test may blank or add a field without touching the
// others.
TelemetryConfig loopbackConfig() {
  TelemetryConfig config;
  config.host = "127.0.0.1";
  config.measurement_id = "G-ABCDEF1234";
  config.api_secret = secret;
  return config;
}

using zorvane::test::RecordingNetwork;

const QByteArray ok = R"({"response": "ok"})";

using zorvane::test::waitFor;

//! Lets every queued reply arrive.
void settle() {
  // Handling one reply can post the next queued event, whose reply comes only in a later pass,
  // hence the repetition. The 5 ms is an upper limit for a pass, not a wait: a pass with nothing
  // pending returns at once.
  for (int i = 0; i < 20; i++) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

// Matches whole lines, not parts of them: a message with anything added to the text is not
// counted.
int count(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

//! Consent given before the test, so no question comes up.
void consent(Preferences& prefs) {
  // Both flags are needed: the first keeps the question from coming up, the second lets events be
  // sent.
  prefs.set_telemetry_asked(true);
  prefs.set_telemetry_enabled(true);
}

TEST(TelemetryReply, OnlyTheTextOkIsOk) {
  // The case with an explicit length of 19 holds the 17 accepted characters, a NUL and an "x".
  // Built from a plain C string it would end at the NUL and become the accepted text. The last
  // case lacks its closing brace, so it is not a complete document.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"response":"ok"})", true},     {R"({"response": "ok", "x": [1]})", true},
      {R"({"response":"OK"})", false},    {R"({"response":1})", false},
      {R"({"response":["ok"]})", false},  {R"({"other":"ok"})", false},
      {R"(["ok"])", false},               {"", false},
      {"<html>502 Bad Gateway</html>", false}, {std::string("{\"response\":\"ok\"}\0x", 19), false},
      {R"({"response":"ok")", false},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(zorvane::telemetry_reply_ok(body), expected) << body;
  }
}

TEST(Telemetry, ConsentQuestionStoresTheAnswer) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    // The answer is stored, so without this the Yes of the first round would keep the question
    // from appearing in the second.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vellmark", "ZorvaneStudio").clear();
    dialogs().reset();
    Preferences prefs;
    // Declared before the Telemetry that is given its address, so that it is destroyed after it.
    RecordingNetwork network;
    network.answers = {ok, ok};
    LogCapture log;
    Telemetry telemetry(prefs, loopbackConfig(), &network);
    // Scripted before the first event, because recording that event is what brings up the
    // question.
    dialogs().answers = {yes};
    telemetry.record_event("startup", {});
    telemetry.record_event("groom", {{"duration_seconds", 3}});
    settle();

    ASSERT_EQ(dialogs().shown.size(), 1u) << "asked once only";
    EXPECT_EQ(dialogs().shown[0].kind, "question");
    EXPECT_EQ(dialogs().shown[0].title, "Data Collection");
    // No documentation host is configured: "here" is plain text.
    EXPECT_EQ(dialogs().shown[0].text,
              "Would you like to help improve Zorvane by sending anonymous usage data?<br><br>"
              "This can be changed at any time in the preferences window.<br><br>"
              "More information can be found here");
    EXPECT_TRUE(prefs.get_telemetry_asked());
    EXPECT_EQ(prefs.get_telemetry_enabled(), yes);
    // After Yes, the event that brought up the question is sent too, so two events make two
    // requests. After No, neither is sent.
    EXPECT_EQ(network.requests.size(), yes ? 2u : 0u);
    // Once per process: a window test run earlier in the same process may have said it.
    EXPECT_LE(count(log.messages(), "Telemetry disabled by preferences"), yes ? 0 : 1);
    // Holds for both answers: a refused event is dropped, not kept for a later change of mind.
    EXPECT_TRUE(prefs.get_pending_telemetry_events().isEmpty());
  }
}

TEST(Telemetry, ConsentLinksTheConfiguredDocumentation) {
  Preferences prefs;
  RecordingNetwork network;
  TelemetryConfig config = loopbackConfig();
  config.documentation_host = "docs.example.org";
  Telemetry telemetry(prefs, config, &network);
  // No answer is scripted, since only the wording of the question matters here.
  telemetry.record_event("startup", {});
  ASSERT_EQ(dialogs().shown.size(), 1u);
  EXPECT_TRUE(dialogs().shown[0].text.endsWith(
      "More information can be found <a "
      "href=\"https://docs.example.org/Zorvane/latest/studio/getting-started-with-studio.html#data-collection\">"
      "here</a>"))
      << dialogs().shown[0].text.toStdString();
}

TEST(Telemetry, WithoutAServiceNobodyIsAskedAndNothingIsSentOrQueued) {
  // The first constructor reads the deployment's system-scope settings: an empty folder.
  {
    QTemporaryDir system_scope;
    // setPath works for the whole process and does not affect QSettings objects that already
    // exist, so it comes before the objects that read the settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, system_scope.path());
    Preferences prefs;
    LogCapture log;
    Telemetry telemetry(prefs);
    telemetry.record_event("startup", {});
    telemetry.record_event("groom", {});
    settle();
    EXPECT_TRUE(dialogs().shown.empty()) << "no consent question without a service";
    EXPECT_FALSE(prefs.get_telemetry_asked());
    // Once per process (an earlier case in this process may have said it already).
    EXPECT_LE(count(log.messages(), "Telemetry disabled, no measurement id or api secret"), 1);
    EXPECT_TRUE(prefs.get_pending_telemetry_events().isEmpty());
  }
  // Any part of the configuration missing is no service either.
  for (const char* missing : {"host", "measurement_id", "api_secret"}) {
    // Each round blanks one field and leaves the other two filled, which shows that each of the
    // three is required by itself.
    SCOPED_TRACE(missing);
    TelemetryConfig config = loopbackConfig();
    if (std::string(missing) == "host") {
      config.host.clear();
    } else if (std::string(missing) == "measurement_id") {
      config.measurement_id.clear();
    } else {
      config.api_secret.clear();
    }
    dialogs().reset();
    Preferences prefs;
    RecordingNetwork network;
    Telemetry telemetry(prefs, config, &network);
    // Consent was not given beforehand, so a configuration wrongly taken as complete would show up
    // as a question, a request or a queued event.
    telemetry.record_event("optimize", {{"num_particles", 128}});
    settle();
    EXPECT_TRUE(dialogs().shown.empty());
    EXPECT_TRUE(network.requests.empty());
    EXPECT_TRUE(prefs.get_pending_telemetry_events().isEmpty());
  }
}

TEST(Telemetry, ConfigurationComesFromTheSystemScopeOnly) {
  QTemporaryDir system_scope;
  QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, system_scope.path());
  {
    // The block ends the life of this object, and its destructor writes the values out before
    // from_system_settings reads them.
    QSettings system(QSettings::SystemScope, "Vellmark", "ZorvaneStudio");
    // The blanks around the host are deliberate: the value is expected back trimmed.
    system.setValue("Telemetry/host", " collect.example.org ");
    system.setValue("Telemetry/measurement_id", "G-ABCDEF1234");
    system.setValue("Telemetry/api_secret", secret);
  }
  // A user-scope value is no configuration.
  QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vellmark", "ZorvaneStudio")
      .setValue("Telemetry/documentation_host", "user.example.org");
  const TelemetryConfig config = TelemetryConfig::from_system_settings();
  EXPECT_EQ(config.host, "collect.example.org");
  EXPECT_EQ(config.measurement_id, "G-ABCDEF1234");
  EXPECT_EQ(config.api_secret, secret);
  // The user-scope value set above must not come through. An ordinary user-scope QSettings would
  // have found it first, before falling back to the system scope.
  EXPECT_EQ(config.documentation_host, "");
}

TEST(Telemetry, PostsOneSortedJsonDocumentPerEvent) {
  Preferences prefs;
  consent(prefs);
  RecordingNetwork network;
  network.answers = {ok, ok};
  Telemetry telemetry(prefs, loopbackConfig(), &network);
  // Milliseconds times 1000, the same whole-millisecond steps the timestamp is checked for below.
  // An event recorded within the same millisecond as this reading equals the bound, so both
  // comparisons include equality.
  const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
  telemetry.record_event("optimize", {{"duration_seconds", 12.5}, {"num_particles", 128}});
  telemetry.record_event("groom", {{"platform", "plan9"}});
  const qint64 after = QDateTime::currentMSecsSinceEpoch() * 1000;
  settle();
  ASSERT_EQ(network.requests.size(), 2u);

  const auto& request = network.requests[0];
  EXPECT_EQ(request.url.scheme(), "https");
  EXPECT_EQ(request.url.port(), 5001);
  EXPECT_EQ(request.url.path(), "/post_json");
  const QUrlQuery query(request.url);
  ASSERT_EQ(query.queryItems().size(), 1);
  EXPECT_EQ(query.queryItems()[0].first, "secret");
  EXPECT_EQ(query.queryItems()[0].second, secret);
  EXPECT_EQ(request.content_type, "application/json");

  const QString text = QString::fromUtf8(request.body);
  // The order is checked in the raw text because a parsed QJsonObject sorts its keys itself and
  // would hide it. indexOf gives -1 for an absent key, so the checks on the parsed values below
  // are what prove that the keys are there.
  EXPECT_LT(text.indexOf("\"client_id\""), text.indexOf("\"events\""));
  EXPECT_LT(text.indexOf("\"events\""), text.indexOf("\"timestamp_micros\""));
  EXPECT_LT(text.indexOf("\"device_id\""), text.indexOf("\"duration_seconds\""));
  EXPECT_LT(text.indexOf("\"operating_system_language\""), text.indexOf("\"platform\""));
  EXPECT_TRUE(text.contains("\n    ")) << "indented";

  const QJsonObject document = QJsonDocument::fromJson(request.body).object();
  const QString device = prefs.get_device_id();
  EXPECT_EQ(document["client_id"].toString(), device);
  // Microseconds since 1970 do not fit the 32-bit range of toInt(), so the value is read as a
  // 64-bit integer.
  const qint64 micros = document["timestamp_micros"].toVariant().toLongLong();
  EXPECT_EQ(micros % 1000, 0);
  EXPECT_GE(micros, before);
  EXPECT_LE(micros, after);
  EXPECT_TRUE(text.contains(QString("\"timestamp_micros\": %1").arg(micros))) << "an integer, not exponent form";
  const QJsonArray events = document["events"].toArray();
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0].toObject()["name"].toString(), "optimize");
  const QJsonObject params = events[0].toObject()["params"].toObject();
  EXPECT_EQ(params["device_id"].toString(), device);
  EXPECT_EQ(params["platform"].toString(), "linux");
  EXPECT_EQ(params["version"].toString(), "6.5.0-dev");
  // One word, a space and a two-part number: "name 22.04" matches, while "name 22" and "name
  // 22.04.1" do not.
  EXPECT_TRUE(QRegularExpression("^\\S+ \\d+\\.\\d+$").match(params["operating_system"].toString()).hasMatch())
      << params["operating_system"].toString().toStdString();
  EXPECT_EQ(params["operating_system"].toString(), Telemetry::operating_system());
  EXPECT_EQ(params["operating_system_language"].toString(), QLocale::system().nativeLanguageName());
  EXPECT_EQ(params["duration_seconds"].toDouble(), 12.5);
  EXPECT_EQ(params["num_particles"].toInt(), 128);
  // Five parameters are added to each event (device, platform, version, operating system and its
  // language) and two come from the caller: 5 + 2 = 7, so nothing else is sent along.
  EXPECT_EQ(params.size(), 7);

  const QJsonObject second = QJsonDocument::fromJson(network.requests[1].body).object();
  EXPECT_EQ(second["events"].toArray()[0].toObject()["params"].toObject()["platform"].toString(), "plan9") << "the caller's value wins";
}

TEST(Telemetry, OkAnswersDrainTheQueueOldestFirst) {
  Preferences prefs;
  consent(prefs);
  // These entries are not JSON, which shows below that a queued text is posted as it was stored,
  // without being parsed or rebuilt.
  prefs.set_pending_telemetry_events({"first", "second", "third"});
  RecordingNetwork network;
  network.answers = {ok, ok, ok, ok};
  Telemetry telemetry(prefs, loopbackConfig(), &network);
  telemetry.record_event("startup", {});
  // One new event and three queued ones make four requests, the new one first. The settle() that
  // follows lets the last reply arrive and would bring out a surplus fifth request.
  ASSERT_TRUE(waitFor([&] { return network.requests.size() == 4 && network.answers.empty(); }, 5000));
  settle();
  ASSERT_EQ(network.requests.size(), 4u);
  EXPECT_EQ(network.requests[1].body, "first");
  EXPECT_EQ(network.requests[2].body, "second");
  EXPECT_EQ(network.requests[3].body, "third");
  EXPECT_TRUE(prefs.get_pending_telemetry_events().isEmpty());
}

TEST(Telemetry, AnyOtherAnswerQueuesTheEventAndStopsPosting) {
  const std::vector<QByteArray> answers = {R"({"response": "OK"})", "<html>Bad Gateway</html>",
                                           R"({"status": "ok"})", R"({"response": true})"};
  for (const QByteArray& answer : answers) {
    SCOPED_TRACE(answer.toStdString());
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vellmark", "ZorvaneStudio").clear();
    Preferences prefs;
    consent(prefs);
    prefs.set_pending_telemetry_events({"older"});
    RecordingNetwork network;
    // The two accepted answers stay unused: they are there so that a wrongly posted second event
    // would succeed and be noticed.
    network.answers = {answer, ok, ok};
    Telemetry telemetry(prefs, loopbackConfig(), &network);
    telemetry.record_event("startup", {});
    // The rejection must have arrived before the next event is recorded. Otherwise that event
    // would be posted as well, as in the test of two events in flight.
    settle();
    telemetry.record_event("groom", {});
    settle();
    ASSERT_EQ(network.requests.size(), 1u);
    const QStringList pending = prefs.get_pending_telemetry_events();
    // The queue grows at its end: the older entry, then the rejected event exactly as it was
    // posted, then the event that was never posted.
    ASSERT_EQ(pending.size(), 3);
    EXPECT_EQ(pending[0], "older");
    EXPECT_EQ(pending[1], QString::fromUtf8(network.requests[0].body));
    EXPECT_TRUE(pending[2].contains("\"groom\""));
  }
}

TEST(Telemetry, AFailedPostQueuesItsOwnEventWhileAnotherIsInFlight) {
  Preferences prefs;
  consent(prefs);
  RecordingNetwork network;
  network.answers = {"not json", ok};
  Telemetry telemetry(prefs, loopbackConfig(), &network);
  // Both events are recorded before the event loop runs, so both are posted before the first reply
  // is seen. The accepted second reply neither removes the first event from the queue nor posts it
  // again.
  telemetry.record_event("startup", {});
  telemetry.record_event("groom", {});
  settle();
  ASSERT_EQ(network.requests.size(), 2u);
  const QStringList pending = prefs.get_pending_telemetry_events();
  ASSERT_EQ(pending.size(), 1);
  EXPECT_EQ(pending[0], QString::fromUtf8(network.requests[0].body));
  EXPECT_TRUE(pending[0].contains("\"startup\""));
}

TEST(Telemetry, TheQueueKeepsTheNewestHundred) {
  Preferences prefs;
  RecordingNetwork network;
  Telemetry telemetry(prefs, loopbackConfig(), &network);
  // store_event goes straight to the queue, so neither consent nor an answer is needed. With 101
  // entries and room for 100, "event 1" is the one that falls out.
  for (int i = 1; i <= 101; i++) {
    telemetry.store_event(QString("event %1").arg(i));
  }
  const QStringList pending = prefs.get_pending_telemetry_events();
  ASSERT_EQ(pending.size(), 100);
  EXPECT_EQ(pending.front(), "event 2");
  EXPECT_EQ(pending.back(), "event 101");
}

TEST(Telemetry, TheSecretIsNeverLogged) {
  Preferences prefs;
  consent(prefs);
  RecordingNetwork network;
  network.answers = {"garbage"};  // then refused connections, whose error text holds the address
  LogCapture log;
  testing::internal::CaptureStderr();
  {
    // Destroyed before the captured output is read, so that anything written during destruction is
    // searched too.
    Telemetry telemetry(prefs, loopbackConfig(), &network);
    telemetry.record_event("startup", {});
    telemetry.record_event("groom", {});
    telemetry.record_event("optimize", {});
    settle();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // All three were posted before the first reply arrived, and all three failed, so each is also in
  // the queue.
  EXPECT_EQ(network.requests.size(), 3u);
  EXPECT_EQ(prefs.get_pending_telemetry_events().size(), 3);
  EXPECT_EQ(err.find(secret), std::string::npos) << err;
  for (const auto* lines : {&log.messages(), &log.errors(), &log.warnings(), &log.debugs(), &log.statuses()}) {
    for (const std::string& line : *lines) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST(Telemetry, PostsThroughARealTlsConnection) {
  if (!QSslSocket::supportsSsl()) {
    GTEST_SKIP() << "Qt has no TLS support here";
  }
  QTemporaryDir folder;
  zorvane::test::LoopbackHttps service;
  service.body = ok;
  if (!service.make_certificate(folder.path())) {
    GTEST_SKIP() << "the openssl tool could not make a certificate";
  }
  // The port is fixed because events are posted to 5001; a free port picked by the system would
  // not be reached.
  if (!service.listen(QHostAddress("127.0.0.1"), 5001)) {
    GTEST_SKIP() << "port 5001 is taken";
  }
  // Trusted by this process only; verification stays on.
  auto trusted = std::make_unique<zorvane::test::TrustedCertificate>(service.certificate);

  QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, folder.path());
  {
    QSettings system(QSettings::SystemScope, "Vellmark", "ZorvaneStudio");
    system.setValue("Telemetry/host", "127.0.0.1");
    system.setValue("Telemetry/measurement_id", "G-ABCDEF1234");
    system.setValue("Telemetry/api_secret", secret);
  }
  Preferences prefs;
  consent(prefs);
  prefs.set_pending_telemetry_events({R"({"queued": 1})"});
  {
    // Without a config or network argument, it reads the system-scope settings written above and
    // uses a real connection.
    Telemetry telemetry(prefs);
    telemetry.record_event("startup", {});
    // The new event comes first; its accepted reply then releases the queued one, which makes two.
    EXPECT_TRUE(waitFor([&] { return service.received.size() == 2; }, 5000));
    // The service having received the second request does not mean that its reply is back, so the
    // loop runs on before Telemetry is destroyed.
    settle();
  }
  trusted.reset();
  ASSERT_EQ(service.received.size(), 2u);
  EXPECT_TRUE(service.received[0].startsWith("POST /post_json?secret=" + QByteArray(secret) + " HTTP/1.1"));
  EXPECT_TRUE(service.received[0].contains("\"startup\""));
  EXPECT_TRUE(service.received[1].endsWith(R"({"queued": 1})"));
  EXPECT_TRUE(prefs.get_pending_telemetry_events().isEmpty());
}

}  // namespace
