/*
 * Serves canned HTTP replies to clients of a test and keeps a copy of each request. The test's
 * thread writes routes and reads requests through Shared, whose mutex guards them. Sockets, parse
 * state and held replies belong to Worker and are touched only on the server's thread, so calls to
 * it from outside go through invokeMethod. A request passes from accept() to read(), which picks
 * the reply, records the request and then drops the connection, holds the reply or hands it to
 * answer().
 */
#include "DeskTestServer.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// A code without a case still gives a well-formed status line: 418 goes out as "HTTP/1.1 418
// Status".
QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

}  // namespace

// An absent header and one sent with an empty value both come back empty; hasHeader() tells them
// apart. Of a repeated header, the first one sent wins.
QByteArray DeskRecordedRequest::header(const QByteArray& name) const {
  for (const auto& field : headers) {
    if (field.first.compare(name, Qt::CaseInsensitive) == 0) return field.second;
  }
  return {};
}

bool DeskRecordedRequest::hasHeader(const QByteArray& name) const {
  for (const auto& field : headers) {
    if (field.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

QByteArray DeskRecordedRequest::path() const {
  const qsizetype mark = target.indexOf('?');
  return mark < 0 ? target : target.left(mark);
}

// The first "?" splits the target: "/a?x=1?y" has the path "/a" and the query "x=1?y".
QByteArray DeskRecordedRequest::query() const {
  const qsizetype mark = target.indexOf('?');
  return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

// What the test's thread and the server's thread both reach, under one lock.
struct DeskTestServer::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable recorded;
  QMap<QPair<QByteArray, QByteArray>, DeskReply> routes;
  QMap<QPair<QByteArray, QByteArray>, std::deque<DeskReply>> onceRoutes;
  QList<DeskRecordedRequest> requests;

  // With a 503 queued by routeOnce() and a 200 set by route(), the first request gets 503 and
  // later ones 200. A used-up queue stays in the map, hence the check for empty. The reply is
  // returned as a copy, so the caller uses it without the lock.
  DeskReply replyFor(const DeskRecordedRequest& request) {
    std::lock_guard lock(mutex);
    const auto key = qMakePair(request.method, request.path());
    auto once = onceRoutes.find(key);
    if (once != onceRoutes.end() && !once->empty()) {
      DeskReply reply = once->front();
      once->pop_front();
      return reply;
    }
    auto found = routes.find(key);
    if (found != routes.end()) return *found;
    DeskReply missing;
    missing.status = 404;
    missing.body = R"({"error":"not found"})";
    return missing;
  }

  void record(const DeskRecordedRequest& request) {
    {
      std::lock_guard lock(mutex);
      requests.append(request);
    }
    recorded.notify_all();
  }
};

// Lives on the server's thread: the listening socket and its connections.
class DeskTestServer::Worker : public QObject {
 public:
  explicit Worker(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  // The server is created here and not in the constructor, which runs on the test's thread: a
  // socket object has to belong to the thread that uses it. Port 0 reports that listening failed.
  quint16 listen() {
    server_ = new QTcpServer(this);
    if (!server_->listen(QHostAddress::LocalHost, 0)) return 0;
    QObject::connect(server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) accept(socket);
    });
    return server_->serverPort();
  }

  // Has to run on the server's thread while its event loop still turns. Aborting a socket runs its
  // disconnected handler, which only schedules the deletion, so the list being walked stays valid.
  void stop() {
    held_.clear();
    if (server_) server_->close();
    for (QTcpSocket* socket : findChildren<QTcpSocket*>()) socket->abort();
    delete server_;
    server_ = nullptr;
  }

  // Taking the list out first means each held reply is sent at most once. The QPointer is null for
  // a socket deleted in the meantime, and that reply is dropped.
  void releaseHeld() {
    auto held = std::move(held_);
    held_.clear();
    for (auto& [socket, reply] : held) {
      if (socket) answer(socket, reply);
    }
  }

 private:
  struct Connection {
    QByteArray buffer;
    bool headRead = false;
    qsizetype bodyLength = 0;
    DeskRecordedRequest request;  // the head, once read
    bool answered = false;
  };

  void accept(QTcpSocket* socket) {
    // A pending connection starts as the QTcpServer's child; reparenting keeps it from being
    // deleted along with the server.
    socket->setParent(this);
    // Turns off the delay that would join small writes, which matters for replies sent in pieces.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      connections_.remove(socket);
      socket->deleteLater();
    });
    connections_.insert(socket, Connection{});
  }

  // Runs for each arrival, however the bytes were split. Take "POST /a HTTP/1.1", "Content-Length:
  // 5" and the first body bytes "hel": the head ends at 35, 39 bytes are removed, and 3 of 5 body
  // bytes remain, so it returns. When "lo" arrives, the request is complete.
  void read(QTcpSocket* socket) {
    auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    Connection& connection = *found;
    connection.buffer += socket->readAll();
    if (connection.answered) return;
    if (!connection.headRead) {
      const qsizetype headEnd = connection.buffer.indexOf("\r\n\r\n");
      if (headEnd < 0) return;
      const QList<QByteArray> lines = connection.buffer.left(headEnd).split('\n');
      const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
      connection.request.method = requestLine.value(0);
      connection.request.target = requestLine.value(1);
      for (qsizetype i = 1; i < lines.size(); ++i) {
        // The cut at headEnd leaves the last line without its "\r", while the lines before it
        // still carry theirs.
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        connection.request.headers.append(qMakePair(name, value));
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) connection.bodyLength = value.toLongLong();
      }
      connection.buffer.remove(0, headEnd + 4);
      connection.headRead = true;
    }
    // The body is complete once Content-Length bytes followed the head.
    if (connection.buffer.size() < connection.bodyLength) return;
    DeskRecordedRequest request = connection.request;
    request.body = connection.buffer.left(connection.bodyLength);
    // One request is served per connection; whatever arrives after it is read and ignored.
    connection.answered = true;
    connection.buffer.clear();

    // The reply is chosen and the request recorded before anything is sent, so a client holding
    // its answer can rely on requests() containing its request.
    const DeskReply reply = shared_->replyFor(request);
    shared_->record(request);
    // abort() can run the disconnected handler at once, which removes this connection's entry;
    // `connection` must not be used after it.
    if (reply.closeWithoutReply) {
      socket->abort();
      connections_.remove(socket);
      socket->deleteLater();
      return;
    }
    if (reply.hold) {
      held_.emplace_back(QPointer<QTcpSocket>(socket), reply);
      return;
    }
    answer(socket, reply);
  }

  void answer(QTcpSocket* socket, const DeskReply& reply) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool typed = false;
    for (const auto& field : reply.headers) {
      if (field.first.compare("Content-Type", Qt::CaseInsensitive) == 0) typed = true;
      head += field.first + ": " + field.second + "\r\n";
    }
    if (!typed) head += "Content-Type: application/json; charset=utf-8\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    socket->flush();
    if (reply.chunkSize <= 0) {
      socket->write(reply.body);
      finish(socket);
      return;
    }
    // A body of 5 bytes with a chunkSize of 2 leaves as 2, 2 and 1 bytes; the call that finds
    // nothing left closes the connection.
    writePieces(QPointer<QTcpSocket>(socket), reply.body, reply.chunkSize);
  }

  // One piece, then the rest after a turn of the event loop, so that each piece leaves on its own.
  void writePieces(QPointer<QTcpSocket> socket, QByteArray rest, int size) {
    if (!socket) return;
    if (rest.isEmpty()) {
      finish(socket);
      return;
    }
    socket->write(rest.left(size));
    socket->flush();
    // The socket may be deleted before the timer fires, which the QPointer shows. With the worker
    // as context, the timer's call is dropped if the worker is destroyed.
    QTimer::singleShot(1, this, [this, socket, rest = rest.mid(size), size] { writePieces(socket, rest, size); });
  }

  void finish(QTcpSocket* socket) {
    socket->flush();
    // Closes only after the bytes still waiting have been written, unlike abort().
    socket->disconnectFromHost();
  }

  std::shared_ptr<Shared> shared_;
  QTcpServer* server_ = nullptr;
  QHash<QTcpSocket*, Connection> connections_;
  std::vector<std::pair<QPointer<QTcpSocket>, DeskReply>> held_;
};

// The worker has no parent because moveToThread() refuses an object with one. The blocking call
// needs the thread started first; it returns once port_ is set, so port() can read it without a
// lock.
DeskTestServer::DeskTestServer() : shared_(std::make_shared<Shared>()), thread_(std::make_unique<QThread>()) {
  thread_->setObjectName(QStringLiteral("DeskTestServer"));
  worker_ = new Worker(shared_);
  worker_->moveToThread(thread_.get());
  QObject::connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
  thread_->start();
  QMetaObject::invokeMethod(worker_, [this] { port_ = worker_->listen(); }, Qt::BlockingQueuedConnection);
}

// The sockets are closed on their own thread before its loop ends. wait() must come before thread_
// is destroyed, since destroying a running QThread ends the program.
DeskTestServer::~DeskTestServer() {
  QMetaObject::invokeMethod(worker_, [this] { worker_->stop(); }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
}

quint16 DeskTestServer::port() const { return port_; }

QString DeskTestServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

void DeskTestServer::route(const QByteArray& method, const QByteArray& path, const DeskReply& reply) {
  std::lock_guard lock(shared_->mutex);
  shared_->routes.insert(qMakePair(method, path), reply);
}

void DeskTestServer::routeOnce(const QByteArray& method, const QByteArray& path, const DeskReply& reply) {
  std::lock_guard lock(shared_->mutex);
  shared_->onceRoutes[qMakePair(method, path)].push_back(reply);
}

QList<DeskRecordedRequest> DeskTestServer::requests() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->requests;
}

void DeskTestServer::clearRequests() {
  std::lock_guard lock(shared_->mutex);
  shared_->requests.clear();
}

// Counts everything recorded since the last clearRequests(), not just what arrives during the
// call. The count is tested before the deadline, so requests already there succeed even with a
// timeout of 0.
bool DeskTestServer::waitForRequestCount(int count, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  QCoreApplication* application = QCoreApplication::instance();
  const bool onMainThread = application && QThread::currentThread() == application->thread();
  std::unique_lock lock(shared_->mutex);
  while (shared_->requests.size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!onMainThread) {
      shared_->recorded.wait_until(lock, deadline);
      continue;
    }
    // Main thread: turn its event loop between short waits for the next request.
    lock.unlock();
    // The lock is released here because the server's thread needs it to record, and a handler run
    // by this call may use this server too; the mutex is not recursive.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    lock.lock();
    // A request recorded while the lock was free has already sent its notification, so the count
    // is tested again before waiting.
    if (shared_->requests.size() >= count) break;
    shared_->recorded.wait_for(lock, std::chrono::milliseconds(5));
  }
  return true;
}

void DeskTestServer::releaseHeldReplies() {
  // Returns before the replies are sent. A test that has seen a held request in requests() can
  // call this at once: the queued call cannot run until the read() that recorded it has also
  // stored its reply.
  QMetaObject::invokeMethod(worker_, [this] { worker_->releaseHeld(); }, Qt::QueuedConnection);
}
