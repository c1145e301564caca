#pragma once

// The Python text-command peer of tests/peers/tcp_text_peer.py, run by a test on a free port of
// 127.0.0.1 and ended when the test is done with it (its standard input closed; its own process
// ended only when it does not go).

#include "TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <chrono>

class TcpTextPeer {
 public:
  // `options`: --mode echo|lines|silent, --close-after N.
  explicit TcpTextPeer(const QStringList& options) {
    process_.setProgram(QStringLiteral("/usr/bin/python3"));
    process_.setArguments(QStringList{QStringLiteral(CALDRANE_TCP_PEER_SCRIPT)} + options);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
  }
  ~TcpTextPeer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.closeWriteChannel();
    const int patience = int(std::chrono::milliseconds(TestSupport::kPatience).count());
    if (!process_.waitForFinished(patience)) {
      process_.terminate();
      if (!process_.waitForFinished(patience)) process_.kill();
      process_.waitForFinished(patience);
    }
  }
  TcpTextPeer(const TcpTextPeer&) = delete;
  TcpTextPeer& operator=(const TcpTextPeer&) = delete;

  // Waits for its "listening PORT" line; 0 when it never came.
  quint16 waitUntilListening() {
    static const QRegularExpression listening(QStringLiteral("^listening (\\d+)$"));
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::kPatience;
    if (!process_.waitForStarted()) return 0;
    while (std::chrono::steady_clock::now() < deadline) {
      while (process_.canReadLine()) {
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(process_.readLine()).trimmed());
        if (match.hasMatch()) return quint16(match.captured(1).toUInt());
      }
      if (process_.state() == QProcess::NotRunning) return 0;
      process_.waitForReadyRead(100);
    }
    return 0;
  }

 private:
  QProcess process_;
};
