#pragma once

// A TLS responder on 127.0.0.1 for tests of the application's web requests, with a
// certificate made by the openssl tool at test time (none is committed). The test
// process trusts it only through its default TLS configuration (TrustedCertificate);
// certificate verification stays on.

#include <QByteArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <vector>

namespace zorvane {
namespace test {

class LoopbackHttps : public QTcpServer {
 public:
  QSslCertificate certificate;
  QSslKey key;
  //! Every complete request received (head and body), in order.
  std::vector<QByteArray> received;
  //! The whole HTTP answer to a request; by default 200 with `body`.
  std::function<QByteArray(const QByteArray& request)> respond;
  QByteArray body;

  LoopbackHttps();

  //! Makes the certificate and key for 127.0.0.1 in `folder`; false when the openssl
  //! tool is missing or failed.
  bool make_certificate(const QString& folder);

  //! A "200 OK" answer carrying `content` as JSON.
  static QByteArray ok_answer(const QByteArray& content);

 protected:
  void incomingConnection(qintptr descriptor) override;
};

//! Adds a certificate to the process's default TLS configuration for its lifetime.
class TrustedCertificate {
 public:
  explicit TrustedCertificate(const QSslCertificate& certificate);
  ~TrustedCertificate();
  TrustedCertificate(const TrustedCertificate&) = delete;
  TrustedCertificate& operator=(const TrustedCertificate&) = delete;

 private:
  QSslConfiguration saved_;
};

}  // namespace test
}  // namespace zorvane
