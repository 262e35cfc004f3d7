/*
 * Checks how a version document becomes a verdict and what the user then sees. One test hands
 * literal bodies straight to judge_update_reply; the others give a body to a loopback HTTPS
 * responder, build an UpdateChecker on its address, start a manual or automatic check and run the
 * event loop until the request has been answered. Results are read from the recorded message
 * boxes, the captured log and the checker's own visibility. The expected outcomes take 6.5.0 as
 * the running version, so 6.5.1 is the smallest newer release used. Boxes, the log and the
 * responder's request list accumulate, so blocks that compare totals reset them first or count
 * from the current size.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest/QtTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Interface/UpdateChecker.h"
#include "Interface/UpdateCheckerReply.h"
#include "Model/Preferences.h"
#include "Studio/LoopbackHttps.h"
#include "Studio/StudioHarness.h"
#include "Studio/WindowHarness.h"
#include "Support/LogCapture.h"
#include "Support/XServer.h"

namespace {

using zorvane::UpdateChecker;
using zorvane::UpdateCheckOutcome;
using zorvane::judge_update_reply;
using zorvane::test::boxes;
using zorvane::test::LogCapture;
using zorvane::test::LoopbackHttps;
using zorvane::test::TrustedCertificate;
using Kind = UpdateCheckOutcome::Kind;

//! A version document; other platforms carry versions that would decide otherwise.
std::string document(const std::string& linux_member) {
  // The member is pasted in as raw JSON, so a caller can also pass an array or wrongly typed
  // fields.
  return R"({"macos": {"major": 9, "minor": 0, "patch": 0, "message": "mac"}, )"
         R"("windows": {"major": 1, "minor": 0, "patch": 0, "message": "win"}, )"
         R"("linux": )" +
         linux_member + "}";
}

// The message goes into the JSON string unescaped: a caller whose text holds quotes or line breaks
// must escape them first.
std::string release(int major, int minor, int patch, const std::string& message = "notes") {
  return document(R"({"major": )" + std::to_string(major) + R"(, "minor": )" + std::to_string(minor) +
                  R"(, "patch": )" + std::to_string(patch) + R"(, "message": ")" + message + R"("})");
}

TEST(UpdateCheckerReply, OnlyTheRunningPlatformDecides) {
  struct Case {
    std::string body;
    Kind kind;
    std::string text;  // the message, or a part of the parser's explanation
  };
  // 5.9.9 and 6.4.9 have later parts larger than those of 6.5.0 and still count as older, so a
  // difference in an earlier part must settle the comparison. The garbage row gives its length, 8,
  // because a plain C string would end at the leading NUL and append nothing. 4294967302 is 2^32 +
  // 6: cut to 32 bits it would read as 6.0.0, older than 6.5.0, and the release would be missed.
  const std::vector<Case> cases{
      {release(6, 5, 0), Kind::none, ""},
      {release(6, 5, 1), Kind::newer, "notes"},
      {release(6, 6, 0), Kind::newer, "notes"},
      {release(7, 0, 0), Kind::newer, "notes"},
      {release(5, 9, 9), Kind::none, ""},
      {release(6, 4, 9), Kind::none, ""},
      {release(6, 6, 0, "") + std::string("\0garbage", 8), Kind::newer, ""},
      {R"({"macos": {"major": 9, "minor": 0, "patch": 0, "message": ""}})", Kind::error, "linux"},
      {"<html>502 Bad Gateway</html>", Kind::error, "parse_error"},
      {"", Kind::error, "parse_error"},
      {document(R"({"major": 6, "minor": "6", "patch": 0, "message": ""})"), Kind::error, "type must be number"},
      {document(R"({"major": 6, "minor": 6, "patch": 0, "message": 1})"), Kind::error, "type must be string"},
      {document(R"({"major": 6, "minor": 6, "patch": 0})"), Kind::error, "message"},
      {document(R"([6, 6, 0])"), Kind::error, "type_error"},
      // A number too large for an integer is not wrapped round into an older release.
      {document(R"({"major": 4294967302, "minor": 0, "patch": 0, "message": ""})"), Kind::newer, ""},
      {document(R"({"major": 1e300, "minor": 0, "patch": 0, "message": ""})"), Kind::error, "out of range"},
  };
  for (const auto& c : cases) {
    const UpdateCheckOutcome manual = judge_update_reply(c.body, "linux", true);
    EXPECT_EQ(manual.kind, c.kind) << c.body;
    // An empty expected text is found at position 0 of any string, so those rows check the kind
    // alone.
    EXPECT_NE(manual.text.find(c.text), std::string::npos) << c.body << " -> " << manual.text;
    // An automatic check reports no errors.
    const UpdateCheckOutcome automatic = judge_update_reply(c.body, "linux", false);
    // Errors turn into none, while newer and none must come out the same as in the manual check.
    EXPECT_EQ(automatic.kind, c.kind == Kind::error ? Kind::none : c.kind) << c.body;
  }
}

//! A checker asking a loopback HTTPS responder that the test process trusts.
class UpdateCheckerTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, but TearDown still runs.
  void SetUp() override {
    if (!QSslSocket::supportsSsl()) {
      GTEST_SKIP() << "Qt has no TLS support here";
    }
    if (!server_.make_certificate(folder_.path())) {
      GTEST_SKIP() << "the openssl tool could not make a certificate";
    }
    // Port 0 lets the system choose a free port; address() reads it back, so it is usable only
    // after this call.
    ASSERT_TRUE(server_.listen(QHostAddress("127.0.0.1"), 0));
    trusted_ = std::make_unique<TrustedCertificate>(server_.certificate);
  }
  // After a skipped SetUp the pointer is still null, which reset() accepts.
  void TearDown() override { trusted_.reset(); }

  QString address() const { return QString("https://127.0.0.1:%1/version.json").arg(server_.serverPort()); }

  std::unique_ptr<UpdateChecker> checker(const QString& address) {
    return std::make_unique<UpdateChecker>(prefs_, nullptr, address, releases_);
  }

  //! Runs the event loop until `count` requests were answered and their replies handled.
  void await(size_t count) {
    // The count is the total since the list was last cleared, not the number of new requests. A
    // timeout after 10 seconds records a failure but lets the test go on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server_.received.size() >= count; }, 10000));
    // The responder has a request before the checker can have handled the answer, so the loop runs
    // a little longer for the reply to arrive and be acted on.
    QTest::qWait(200);
  }

  QLabel* label(UpdateChecker& checker) { return checker.findChild<QLabel*>("label"); }

  // The message must be passed as the label should hold it, already escaped, because the result is
  // compared with the label's text character for character.
  QString newer_text(const QString& message) const {
    return "A new version of Zorvane is available.<br><br>To download the latest version, please visit:<br><br>"
           "<a href=\"" +
           releases_ + "\">" + releases_ + "</a><br><br>" + message;
  }

  // Members are destroyed in reverse order: the trust goes before the server, and the server
  // before the folder its certificate was made in.
  QTemporaryDir folder_;
  LoopbackHttps server_;
  std::unique_ptr<TrustedCertificate> trusted_;
  Preferences prefs_;
  const QString releases_ = "https://example.org/releases";
};

TEST_F(UpdateCheckerTest, ManualCheckReportsEveryOutcome) {
  {
    SCOPED_TRACE("same version");
    server_.body = QByteArray::fromStdString(release(6, 5, 0));
    auto updates = checker(address());
    updates->run_manual_update_check();
    await(1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, "information");
    EXPECT_EQ(boxes()[0].title, "No update available");
    EXPECT_EQ(boxes()[0].text, "You are running the latest version of Zorvane.");
    EXPECT_FALSE(updates->isVisible());
  }
  {
    SCOPED_TRACE("missing member");
    zorvane::test::dialogs().reset();
    // Without this the request of the first block would already satisfy await(1).
    server_.received.clear();
    server_.body = R"({"windows": {"major": 7, "minor": 0, "patch": 0, "message": ""}})";
    LogCapture log;
    auto updates = checker(address());
    updates->run_manual_update_check();
    await(1);
    ASSERT_EQ(log.messages().size(), 1u);
    // rfind with position 0 tests for a prefix. The log carries the parser's own explanation, here
    // the missing linux key, while the box below shows a general sentence.
    EXPECT_EQ(log.messages()[0].rfind("Unable to check for updates: [json.exception.out_of_range.403]", 0), 0u)
        << log.messages()[0];
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, "information");
    EXPECT_EQ(boxes()[0].title, "An error occurred checking for updates");
    EXPECT_EQ(boxes()[0].text, "An error occurred checking for updates. Please try again later.");
  }
}

//! The addresses of every link in a rich text.
QStringList links(const QString& rich_text) {
  QTextDocument document;
  document.setHtml(rich_text);
  QStringList hrefs;
  // Anchors are a property of text fragments, so each fragment of each block is examined. A link
  // whose text is split by formatting yields its address several times, hence the removal of
  // duplicates at the end.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (format.isAnchor() && !format.anchorHref().isEmpty()) {
        hrefs << format.anchorHref();
      }
    }
  }
  hrefs.removeDuplicates();
  return hrefs;
}

TEST_F(UpdateCheckerTest, TheServersMessageIsPlainTextBesideTheOneLink) {
  REQUIRE_X_SERVER();
  struct Case {
    QString message;
    QString shown;  // the message part of the label's rich text
  };
  const std::vector<Case> cases = {
      {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
      {"<a href=\"https://elsewhere.example/get\">Download here</a>",
       "&lt;a href=&quot;https://elsewhere.example/get&quot;&gt;Download here&lt;/a&gt;"},
      {"Fixes & changes:\n- one", "Fixes &amp; changes:<br>- one"},
      {"<img src=\"file:///etc/passwd\">", "&lt;img src=&quot;file:///etc/passwd&quot;&gt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    QString quoted = c.message;
    // Makes the message valid inside the JSON string that release() builds. The line break in the
    // third case travels as a backslash and an n, is turned back into a line break by the parser,
    // and must reach the label as a br tag.
    quoted.replace("\"", "\\\"").replace("\n", "\\n");
    server_.body = QByteArray::fromStdString(release(6, 5, 1, quoted.toStdString()));
    auto updates = checker(address());
    updates->run_manual_update_check();
    // Requests are not cleared between rows, so the target is the number received so far plus one.
    await(server_.received.size() + 1);
    ASSERT_TRUE(updates->isVisible());
    EXPECT_EQ(label(*updates)->text(), newer_text(c.shown));
    // Fails if markup in the message became a second link, and also if the dialog's own link were
    // lost.
    EXPECT_EQ(links(label(*updates)->text()), QStringList{releases_});
  }
}

TEST_F(UpdateCheckerTest, NewerReleaseShowsTheDialogWithTheLinkAndMessage) {
  REQUIRE_X_SERVER();
  // The second, empty message checks that the dialog still appears with nothing after the link.
  for (const QString& message : {QString("A faster groom."), QString()}) {
    SCOPED_TRACE(message.toStdString());
    server_.body = QByteArray::fromStdString(release(6, 5, 1, message.toStdString()));
    auto updates = checker(address());
    updates->run_manual_update_check();
    await(server_.received.size() + 1);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(updates->isVisible());
    EXPECT_FALSE(updates->isModal());
    EXPECT_EQ(updates->windowTitle(), "New version available");
    EXPECT_EQ(label(*updates)->textFormat(), Qt::RichText);
    EXPECT_TRUE(label(*updates)->openExternalLinks());
    EXPECT_EQ(label(*updates)->text(), newer_text(message));
    if (!message.isEmpty()) {
      // The link is drawn in the palette's link colour.
      QTest::qWait(100);
      const QImage image = zorvane::test::save_screenshot(updates.get(), "update-dialog");
      const QColor link = label(*updates)->palette().color(QPalette::Link);
      bool found = false;
      for (int y = 0; y < image.height() && !found; y++) {
        for (int x = 0; x < image.width() && !found; x++) {
          const QColor pixel = image.pixelColor(x, y);
          // Each channel may differ by up to 29, since smoothed text rarely has the exact colour.
          // For a link colour of (0, 0, 255), a pixel of (20, 20, 235) matches and one of (40, 0,
          // 255) does not.
          found = std::abs(pixel.red() - link.red()) < 30 && std::abs(pixel.green() - link.green()) < 30 &&
                  std::abs(pixel.blue() - link.blue()) < 30;
        }
      }
      EXPECT_TRUE(found) << "no pixel in the link colour " << link.name().toStdString();
    }
  }
}

TEST_F(UpdateCheckerTest, AutomaticCheckShowsOnlyANewerRelease) {
  struct Case {
    std::string body;
    bool shown;
  };
  // The last two bodies, one without a linux member and one that is not JSON, are errors to a
  // manual check; here they must leave no dialog, box or log entry.
  for (const Case& c : {Case{release(7, 0, 0), true}, Case{release(6, 5, 0), false}, Case{release(5, 9, 9), false},
                        Case{R"({"macos": {}})", false}, Case{"not json", false}}) {
    SCOPED_TRACE(c.body);
    server_.body = QByteArray::fromStdString(c.body);
    LogCapture log;
    auto updates = checker(address());
    updates->run_auto_update_check();
    await(server_.received.size() + 1);
    EXPECT_EQ(updates->isVisible(), c.shown);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(log.messages().empty());
    EXPECT_TRUE(log.errors().empty());
  }
}

TEST_F(UpdateCheckerTest, TheUsersChoicesStopAutomaticChecksOnly) {
  server_.body = QByteArray::fromStdString(release(6, 5, 0));
  auto updates = checker(address());
  auto* box = updates->findChild<QCheckBox*>("auto_update_checkbox");
  EXPECT_TRUE(box->isChecked());

  // Unchecked: automatic checks ask nothing, manual ones still do.
  box->setChecked(false);
  // A newly made Preferences object must see the change, so the choice has to reach the stored
  // settings and not just the checkbox or prefs_.
  EXPECT_FALSE(Preferences().get_auto_update_check());
  updates->run_auto_update_check();
  // No request is expected, so there is nothing to await; the fixed wait gives a mistaken one time
  // to arrive.
  QTest::qWait(300);
  EXPECT_TRUE(server_.received.empty());
  updates->run_manual_update_check();
  await(1);
  // Automatic checks are allowed again, so that the silence further down can come from the
  // postponement alone.
  box->setChecked(true);

  // Remind Me Later: postponed by a day and closed.
  updates->show();
  const QDateTime before = QDateTime::currentDateTime();
  QTest::mouseClick(updates->findChild<QPushButton*>("snooze_button"), Qt::LeftButton);
  EXPECT_FALSE(updates->isVisible());
  EXPECT_EQ(updates->result(), QDialog::Accepted);
  const QDateTime until = prefs_.get_update_snooze_until();
  // The click happens between two clock readings, so the stored time must lie between those
  // readings plus one day; an exact value cannot be known.
  EXPECT_GE(until, before.addDays(1));
  EXPECT_LE(until, QDateTime::currentDateTime().addDays(1));

  updates->run_auto_update_check();
  QTest::qWait(300);
  EXPECT_EQ(server_.received.size(), 1u) << "postponed";
  updates->run_manual_update_check();
  await(2);
  // Moves the end of the postponement into the past, which must let the same checker ask again
  // without being rebuilt.
  prefs_.set_update_snooze_until(QDateTime::currentDateTime().addSecs(-1));
  updates->run_auto_update_check();
  await(3);
  // Of the three answered requests the first two were manual. The third was automatic and found
  // the same version, so it adds no box.
  EXPECT_EQ(boxes().size(), 2u) << "only the manual checks report";
}

TEST_F(UpdateCheckerTest, AManualCheckDuringAnAutomaticOneMakesBothManual) {
  server_.body = QByteArray::fromStdString(release(6, 5, 0));
  auto updates = checker(address());
  updates->run_auto_update_check();
  // Started before the test runs the event loop again, so the automatic check's reply is still to
  // be handled. Alone, that check would show nothing for 6.5.0; two boxes mean that its reply is
  // reported as a manual one too.
  updates->run_manual_update_check();
  await(2);
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(boxes()[0].title, "No update available");
  EXPECT_EQ(boxes()[1].title, "No update available");
}

TEST_F(UpdateCheckerTest, OnlyACheckedHttpsPeerIsAsked) {
  // A plain listener that must never be reached.
  QTcpServer plain;
  ASSERT_TRUE(plain.listen(QHostAddress("127.0.0.1"), 0));
  const QString plain_address = QString("http://127.0.0.1:%1/version.json").arg(plain.serverPort());
  const QString refusal = "Unable to check for updates: no HTTPS update address is configured";
  // A release that would open the dialog if its answer were accepted, so a hidden dialog shows
  // that it was not.
  const QByteArray newer = QByteArray::fromStdString(release(7, 0, 0));

  for (const QString& refused : {plain_address, QString()}) {
    SCOPED_TRACE(refused.toStdString());
    zorvane::test::dialogs().reset();
    LogCapture log;
    auto updates = checker(refused);
    updates->run_auto_update_check();
    QTest::qWait(200);
    EXPECT_TRUE(boxes().empty()) << "automatic checks stay silent";
    updates->run_manual_update_check();
    QTest::qWait(300);
    // Exactly one entry after both checks: the automatic one must not log its refusal either.
    EXPECT_EQ(log.messages(), std::vector<std::string>{refusal.toStdString()});
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, "An error occurred checking for updates");
  }
  {
    SCOPED_TRACE("the build's addresses, empty here");
    zorvane::test::dialogs().reset();
    LogCapture log;
    // Built without addresses of its own. The log is read with no wait in between, so the refusal
    // has to be logged before the call returns.
    UpdateChecker updates(prefs_);
    updates.run_manual_update_check();
    EXPECT_EQ(log.messages(), std::vector<std::string>{refusal.toStdString()});
  }
  {
    SCOPED_TRACE("redirect to http");
    zorvane::test::dialogs().reset();
    // The redirect carries a usable newer release as its own body, so the checker must neither
    // follow the Location header nor judge the body of the 302 answer. The handler refers to
    // locals of this test and may run only while they exist.
    server_.respond = [&](const QByteArray&) {
      return "HTTP/1.1 302 Found\r\nLocation: " + plain_address.toLatin1() +
             "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(newer.size()) + "\r\n\r\n" +
             newer;
    };
    LogCapture log;
    auto updates = checker(address());
    updates->run_manual_update_check();
    await(1);
    EXPECT_FALSE(updates->isVisible());
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].rfind("Unable to check for updates: ", 0), 0u);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, "An error occurred checking for updates");
  }
  // Nothing takes connections from this listener, so one made in any block above would still be
  // pending here.
  EXPECT_FALSE(plain.hasPendingConnections()) << "the plain listener was reached";
  {
    SCOPED_TRACE("untrusted certificate");
    zorvane::test::dialogs().reset();
    // From here on the process no longer trusts the responder's certificate, while the responder
    // itself keeps listening as before.
    trusted_.reset();
    server_.received.clear();
    server_.respond = [&](const QByteArray&) { return LoopbackHttps::ok_answer(newer); };
    LogCapture log;
    auto updates = checker(address());
    updates->run_manual_update_check();
    // await() cannot be used, because it counts requests and none should arrive; the error box
    // marks the end of the check instead.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes().empty(); }, 10000));
    EXPECT_FALSE(updates->isVisible());
    EXPECT_TRUE(server_.received.empty()) << "no request passes a refused handshake";
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, "An error occurred checking for updates");
  }
}

}  // namespace
