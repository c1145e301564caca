#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <memory>

// One request as it reached the server: the bytes the client sent, unchanged.
struct DeskRecordedRequest {
  QByteArray method;
  QByteArray target;  // the raw path and query of the request line
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;  // in the order sent, values trimmed

  // The first header of that name (compared without case); empty when absent.
  QByteArray header(const QByteArray& name) const;
  bool hasHeader(const QByteArray& name) const;
  // The target before "?", and after it (empty without one).
  QByteArray path() const;
  QByteArray query() const;
};

// What the server answers to a request.
struct DeskReply {
  int status = 200;
  QByteArray body;
  // Extra header lines; "Content-Length" and "Connection" are the server's own, and
  // "Content-Type" is "application/json; charset=utf-8" unless given here.
  QList<QPair<QByteArray, QByteArray>> headers;
  // 0: the body in one write; N: writes of N bytes with a flush and a turn of the server's
  // event loop between them (1 = 1-byte pieces). The status line and headers go in one write.
  int chunkSize = 0;
  // Drops the connection after reading the request, answering nothing. A client may send the
  // request again on a new connection before it gives up (Qt's does), so route it, not routeOnce.
  bool closeWithoutReply = false;
  // Keeps the answer back until releaseHeldReplies().
  bool hold = false;
};

// A small HTTP/1.1 server of the tests' own on 127.0.0.1 (port chosen by the system), on a
// thread of its own so that a test may block while a client talks to it. It reads
// Content-Length bodies, answers each request on its connection with "Connection: close" and
// a Content-Length body, and records every request. Unrouted requests get 404
// {"error":"not found"}. All members are thread-safe.
class DeskTestServer {
 public:
  DeskTestServer();
  ~DeskTestServer();
  DeskTestServer(const DeskTestServer&) = delete;
  DeskTestServer& operator=(const DeskTestServer&) = delete;

  quint16 port() const;
  QString baseUrl() const;  // "http://127.0.0.1:PORT"

  // The answer to `method` on exactly `path` (the query is not compared); replaces an earlier one.
  void route(const QByteArray& method, const QByteArray& path, const DeskReply& reply);
  // Answers queued for `method` on `path`, each used once and before the route()'s answer.
  void routeOnce(const QByteArray& method, const QByteArray& path, const DeskReply& reply);

  QList<DeskRecordedRequest> requests() const;
  void clearRequests();
  // Waits until at least `count` requests were recorded. Called on the main thread, it keeps the
  // main event loop turning meanwhile (clients there can send and receive).
  bool waitForRequestCount(int count, int timeoutMs) const;
  // Sends the answers held back so far (DeskReply::hold).
  void releaseHeldReplies();

 private:
  class Worker;
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<class QThread> thread_;
  Worker* worker_ = nullptr;  // lives on thread_
  quint16 port_ = 0;
};
