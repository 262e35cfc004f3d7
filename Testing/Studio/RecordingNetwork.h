#pragma once

// A network access manager for telemetry tests: it records every request and answers
// canned bodies from the event loop, and it fails the test for any host but the loopback
// address, so no test reaches a real service.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <deque>
#include <vector>

namespace zorvane {
namespace test {

//! A reply that answers a canned body (or a refused connection) from the event loop.
class CannedReply : public QNetworkReply {
 public:
  CannedReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation, QByteArray body,
              bool refused, QObject* parent)
      : QNetworkReply(parent) {
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    buffer_.setData(body);
    buffer_.open(QIODevice::ReadOnly);
    open(QIODevice::ReadOnly);
    QTimer::singleShot(0, this, [this, refused] {
      if (refused) {
        // Qt's own error texts name the address; so does this one.
        setError(QNetworkReply::ConnectionRefusedError, "Connection refused: " + url().toString());
        emit errorOccurred(QNetworkReply::ConnectionRefusedError);
      } else {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        emit readyRead();
      }
      setFinished(true);
      emit finished();
    });
  }
  void abort() override {}
  qint64 bytesAvailable() const override { return buffer_.bytesAvailable() + QIODevice::bytesAvailable(); }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char* data, qint64 size) override { return buffer_.read(data, size); }

 private:
  QBuffer buffer_;
};

//! Records every request, answers the scripted bodies in order (none left: a refused
//! connection) and fails the test for any host but the loopback address.
class RecordingNetwork : public QNetworkAccessManager {
 public:
  struct Request {
    QUrl url;
    QString content_type;
    QByteArray body;
  };

  std::vector<Request> requests;
  std::deque<QByteArray> answers;

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override {
    EXPECT_EQ(request.url().host(), "127.0.0.1") << "telemetry must only reach the test's host";
    requests.push_back({request.url(), request.header(QNetworkRequest::ContentTypeHeader).toString(),
                        data ? data->readAll() : QByteArray()});
    const bool refused = answers.empty() || request.url().host() != "127.0.0.1";
    QByteArray body;
    if (!refused) {
      body = answers.front();
      answers.pop_front();
    }
    return new CannedReply(request, operation, body, refused, this);
  }
};

}  // namespace test
}  // namespace zorvane
