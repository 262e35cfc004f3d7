/*
 * Answers HTTPS requests inside the test process: each accepted connection gets its own encrypted
 * socket, whose bytes are gathered until a request is whole, recorded in `received` and answered
 * through `respond`. make_certificate must succeed before clients connect, because each socket
 * takes the certificate and key as it is accepted. The same certificate then goes to
 * TrustedCertificate, which must live while clients set up their connections.
 */
#include "Studio/LoopbackHttps.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>

namespace zorvane {
namespace test {

LoopbackHttps::LoopbackHttps() {
  // `body` is read at each request, so a test can change it after construction.
  respond = [this](const QByteArray&) { return ok_answer(body); };
}

bool LoopbackHttps::make_certificate(const QString& folder) {
  QProcess openssl;
  // -nodes leaves the key unencrypted, so it loads below without a passphrase.
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                            "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", folder + "/key.pem", "-out",
                            folder + "/cert.pem"});
  if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
    return false;
  }
  QFile cert_file(folder + "/cert.pem");
  QFile key_file(folder + "/key.pem");
  if (!cert_file.open(QIODevice::ReadOnly) || !key_file.open(QIODevice::ReadOnly)) {
    return false;
  }
  certificate = QSslCertificate(&cert_file, QSsl::Pem);
  key = QSslKey(&key_file, QSsl::Rsa, QSsl::Pem);
  return !certificate.isNull() && !key.isNull();
}

QByteArray LoopbackHttps::ok_answer(const QByteArray& content) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(content.size()) +
         "\r\n\r\n" + content;
}

void LoopbackHttps::incomingConnection(qintptr descriptor) {
  auto* socket = new QSslSocket(this);
  socket->setSocketDescriptor(descriptor);
  socket->setLocalCertificate(certificate);
  socket->setPrivateKey(key);
  auto* request = new QByteArray;
  connect(socket, &QSslSocket::readyRead, socket, [this, socket, request] {
    request->append(socket->readAll());
    // TCP may deliver a request in pieces. With the blank line found at 60 and a Content-Length of
    // 5, nothing is answered before 60 + 4 + 5 = 69 bytes are there; without that header the body
    // counts as empty.
    const int end = request->indexOf("\r\n\r\n");
    if (end < 0) {
      return;
    }
    const QRegularExpression length("content-length:\\s*(\\d+)", QRegularExpression::CaseInsensitiveOption);
    const auto match = length.match(QString::fromLatin1(request->left(end)));
    const int expected = match.hasMatch() ? match.captured(1).toInt() : 0;
    if (request->size() < end + 4 + expected) {
      return;
    }
    received.push_back(*request);
    const QByteArray answer = respond(*request);
    // The connection stays open, so the next request must start from an empty buffer.
    request->clear();
    socket->write(answer);
  });
  connect(socket, &QSslSocket::disconnected, socket, [socket, request] {
    delete request;
    socket->deleteLater();
  });
  socket->startServerEncryption();
}

TrustedCertificate::TrustedCertificate(const QSslCertificate& certificate)
    : saved_(QSslConfiguration::defaultConfiguration()) {
  // Changes a copy, keeping `saved_` as it was for the destructor.
  QSslConfiguration tls = saved_;
  tls.addCaCertificate(certificate);
  QSslConfiguration::setDefaultConfiguration(tls);
}

// Restores the whole configuration, so nested instances must end in reverse order.
TrustedCertificate::~TrustedCertificate() { QSslConfiguration::setDefaultConfiguration(saved_); }

}  // namespace test
}  // namespace zorvane
