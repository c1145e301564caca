// The tests' own desk server: what it records, how it answers, and that Qt's client can talk to it.
#include "DeskTestServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// What one plain connection saw. A failed connect leaves the defaults in place, so an unreachable
// server reads as `disconnected` false and nothing received.
struct RawExchange {
  QByteArray received;
  int bodyReads = 0;  // reads that carried bytes after the header
  bool disconnected = false;
};

// Sends `bytes` on a plain socket and reads until the server closes the connection.
RawExchange exchange(quint16 port, const QByteArray& bytes) {
  RawExchange result;
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  if (!socket.waitForConnected(10000)) return result;
  socket.write(bytes);
  socket.flush();
  // The server may close while bytes still wait in the socket's buffer, so the state alone must
  // not end the loop, or the tail of the answer would be lost.
  while (socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0) {
    // The wait also fails when the peer closes, so this leaves either after a close with nothing
    // left to read or after ten silent seconds.
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000)) break;
    // Taken before the new piece is added: once the header was complete, whatever arrives next is
    // body.
    const bool headerSeen = result.received.contains("\r\n\r\n");
    const QByteArray piece = socket.readAll();
    result.received += piece;
    if (!piece.isEmpty()) {
      const qsizetype headEnd = result.received.indexOf("\r\n\r\n");
      // A piece that merely completes the header is not counted, since headEnd + 4 then equals the
      // size. A piece that brings the header's end and at least one body byte is.
      if (headerSeen || (headEnd >= 0 && headEnd + 4 < result.received.size())) ++result.bodyReads;
    }
  }
  // After a timeout the socket is still connected, so this stays false and a test that expects the
  // server to close fails.
  result.disconnected = socket.state() != QAbstractSocket::ConnectedState;
  return result;
}

// Gives an empty array both for an empty body and for a response whose header never ended.
QByteArray bodyOf(const QByteArray& response) {
  const qsizetype headEnd = response.indexOf("\r\n\r\n");
  return headEnd < 0 ? QByteArray() : response.mid(headEnd + 4);
}

struct Fetched {
  int status = 0;
  QByteArray body;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QByteArray contentType;
};

// Makes Qt's asynchronous request a plain call by running a nested event loop on the calling
// thread until the reply finishes. No time limit is set here, so the server has to answer or
// close; a held reply would block the test.
Fetched fetch(QNetworkAccessManager& network, const QString& url, const QByteArray& method = "GET",
              const QByteArray& body = {}) {
  QNetworkRequest request{QUrl(url)};
  if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
  std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // A reply that has already finished will not emit the signal again, and the loop would then
  // never quit.
  if (!reply->isFinished()) loop.exec();
  Fetched result;
  // Without an HTTP answer the attribute is an invalid QVariant, which converts to 0.
  result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  result.body = reply->readAll();
  result.error = reply->error();
  result.contentType = reply->rawHeader("Content-Type");
  return result;
}

}  // namespace

// Goes through a plain socket because Qt's client would write its own headers, and the spacing and
// letter case sent here are what the test is about.
TEST(DeskTestServer, RecordsTheRequestByteForByte) {
  DeskTestServer server;
  server.route("POST", "/api/v2/uploads.json", DeskReply{201, R"({"ok":1})", {}, 0, false, false});
  // The explicit length keeps the zero byte in the middle, where a plain C string would end. The
  // literal spells out ten bytes; the eleventh is its terminating zero, and Content-Length below
  // must match.
  const QByteArray body("he\0l\r\nlo\xC3\xA9", 11);
  const QByteArray request = "POST /api/v2/uploads.json?filename=a%20b%2Bc.zip&x HTTP/1.1\r\n"
                             "Host: 127.0.0.1\r\n"
                             "X-First:   spaced value  \r\n"
                             "content-type: application/binary\r\n"
                             "Content-Length: 11\r\n\r\n" +
                             body;
  const RawExchange answer = exchange(server.port(), request);
  EXPECT_TRUE(answer.received.startsWith("HTTP/1.1 201 Created\r\n"));
  EXPECT_EQ(bodyOf(answer.received), QByteArray(R"({"ok":1})"));
  ASSERT_EQ(server.requests().size(), 1);
  const DeskRecordedRequest recorded = server.requests().first();
  EXPECT_EQ(recorded.method, QByteArray("POST"));
  EXPECT_EQ(recorded.target, QByteArray("/api/v2/uploads.json?filename=a%20b%2Bc.zip&x"));
  EXPECT_EQ(recorded.path(), QByteArray("/api/v2/uploads.json"));
  EXPECT_EQ(recorded.query(), QByteArray("filename=a%20b%2Bc.zip&x"));
  EXPECT_EQ(recorded.body, body);
  // Host, X-First, content-type and Content-Length, in the order sent, which is why index 1 is
  // X-First.
  ASSERT_EQ(recorded.headers.size(), 4);
  EXPECT_EQ(recorded.headers[1].first, QByteArray("X-First"));
  // The stored name keeps its spelling, while lookup ignores letter case, and the blanks around
  // the value are gone but the one inside stays.
  EXPECT_EQ(recorded.header("x-first"), QByteArray("spaced value"));
  EXPECT_EQ(recorded.header("Content-Type"), QByteArray("application/binary"));
  EXPECT_FALSE(recorded.hasHeader("Authorization"));
}

TEST(DeskTestServer, AnswersFromQueuedThenStandingRoutes) {
  DeskTestServer server;
  // Registered before the queued replies and still served after them, so the order of registration
  // does not decide.
  server.route("GET", "/a.json", DeskReply{200, "standing", {}, 0, false, false});
  server.routeOnce("GET", "/a.json", DeskReply{500, "first", {}, 0, false, false});
  server.routeOnce("GET", "/a.json", DeskReply{401, "second", {}, 0, false, false});
  QNetworkAccessManager network;
  struct Case {
    QString url;
    QByteArray method;
    int status;
    QByteArray body;
  };
  // The order matters, as each GET of /a.json uses up one queued reply: 500, then 401, then the
  // standing 200 for good. The query in the first address plays no part in the match, but the
  // method does, so PUT finds no route.
  const Case cases[] = {
      {server.baseUrl() + "/a.json?query=x", "GET", 500, "first"},
      {server.baseUrl() + "/a.json", "GET", 401, "second"},
      {server.baseUrl() + "/a.json", "GET", 200, "standing"},
      {server.baseUrl() + "/a.json", "GET", 200, "standing"},
      {server.baseUrl() + "/a.json", "PUT", 404, R"({"error":"not found"})"},
      {server.baseUrl() + "/b.json", "GET", 404, R"({"error":"not found"})"},
  };
  for (const Case& c : cases) {
    const Fetched got = fetch(network, c.url, c.method, c.method == "PUT" ? QByteArray("{}") : QByteArray());
    EXPECT_EQ(got.status, c.status) << c.url.toStdString();
    EXPECT_EQ(got.body, c.body) << c.url.toStdString();
  }
  // The two requests answered with 404 are recorded as well.
  EXPECT_EQ(server.requests().size(), 6);
  // A second standing route for the same method and path takes the place of the first.
  server.route("GET", "/a.json", DeskReply{202, "replaced", {}, 0, false, false});
  EXPECT_EQ(fetch(network, server.baseUrl() + "/a.json").body, QByteArray("replaced"));
  server.clearRequests();
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST(DeskTestServer, WritesTheBodyInPiecesOfTheGivenSize) {
  DeskTestServer server;
  QByteArray body;
  for (int i = 0; i < 64; ++i) body += char('a' + i % 26);
  struct Case {
    int chunkSize;
    // Only a lower bound, because TCP may join several small writes into one read: 64 writes of
    // one byte need not give 64 reads.
    int minimumBodyReads;
  };
  for (const Case c : {Case{0, 1}, Case{1, 2}, Case{7, 2}}) {
    server.route("GET", "/feed", DeskReply{200, body, {{"Content-Type", "application/rss+xml"}}, c.chunkSize, false, false});
    const RawExchange answer = exchange(server.port(), "GET /feed HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(bodyOf(answer.received), body) << c.chunkSize;
    EXPECT_GE(answer.bodyReads, c.minimumBodyReads) << c.chunkSize;
    EXPECT_TRUE(answer.received.contains("\r\nContent-Type: application/rss+xml\r\n")) << c.chunkSize;
    // Writing in pieces is not HTTP's chunked encoding; the full length is still announced.
    EXPECT_TRUE(answer.received.contains("\r\nContent-Length: 64\r\n")) << c.chunkSize;
    EXPECT_TRUE(answer.disconnected);
  }
  QNetworkAccessManager network;
  // Takes 14 bytes, with characters of two, three and four bytes, so one-byte pieces cut through
  // the middle of each of these.
  const QByteArray utf8 = QStringLiteral("caf\u00e9 \u20ac \U0001F600").toUtf8();
  server.route("GET", "/pieces", DeskReply{200, utf8, {}, 1, false, false});
  const Fetched got = fetch(network, server.baseUrl() + "/pieces");
  EXPECT_EQ(got.body, utf8);
  // The route gave no headers, so this type is the server's own default.
  EXPECT_EQ(got.contentType, QByteArray("application/json; charset=utf-8"));
}

TEST(DeskTestServer, ClosesWithoutReplyAfterReadingTheRequest) {
  DeskTestServer server;
  // The body "never" is there to show up in the answer should the close flag be ignored.
  server.route("POST", "/api/v2/requests.json", DeskReply{200, "never", {}, 0, true, false});
  const RawExchange raw = exchange(server.port(), "POST /api/v2/requests.json HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_TRUE(raw.received.isEmpty());
  EXPECT_TRUE(raw.disconnected);
  // The request counts although it got no answer, and its body was read before the close.
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests().first().body, QByteArray("{}"));

  QNetworkAccessManager network;
  const Fetched got = fetch(network, server.baseUrl() + "/api/v2/requests.json", "POST", "{}");
  // Which error Qt reports is left open; the status of 0 shows that no HTTP answer got through.
  EXPECT_NE(got.error, QNetworkReply::NoError);
  EXPECT_EQ(got.status, 0);
}

TEST(DeskTestServer, HoldsRepliesUntilReleased) {
  DeskTestServer server;
  server.route("GET", "/slow", DeskReply{200, "late", {}, 0, false, true});
  QNetworkAccessManager network;
  std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(server.baseUrl() + "/slow"))));
  // The server records a request before its held reply goes out, so this wait can succeed while
  // the client still has nothing.
  ASSERT_TRUE(server.waitForRequestCount(1, 10000));
  EXPECT_FALSE(reply->isFinished());
  server.releaseHeldReplies();
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  EXPECT_EQ(reply->readAll(), QByteArray("late"));
}

TEST(DeskTestServer, ServesManyRequestsAndWaitsForThemFromAnyThread) {
  DeskTestServer server;
  server.route("GET", "/api/2/apps/ID", DeskReply{200, "<rss/>", {{"Content-Type", "application/rss+xml"}}, 0, false, false});
  QNetworkAccessManager network;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(fetch(network, server.baseUrl() + "/api/2/apps/ID").body, QByteArray("<rss/>")) << i;
  }
  EXPECT_TRUE(server.waitForRequestCount(20, 1000));
  // Twenty requests were made, so waiting for one more has to run out and return false.
  EXPECT_FALSE(server.waitForRequestCount(21, 50));
  bool seen = false;
  // The waiter needs a thread of its own, as this one has to run the event loop that completes the
  // next fetch. The plain bool is enough because it is read only after join().
  std::thread waiter([&] { seen = server.waitForRequestCount(21, 10000); });
  // Has no route and gets a 404, yet it is the twenty-first request the waiter needs.
  fetch(network, server.baseUrl() + "/other");
  waiter.join();
  EXPECT_TRUE(seen);
}

TEST(DeskTestServer, RecordsALargeBodyWhole) {
  DeskTestServer server;
  server.route("POST", "/api/v2/uploads.json", DeskReply{201, R"({"upload":{"token":"t"}})", {}, 0, false, false});
  QByteArray body(8 * 1024 * 1024, '\0');
  // A varying pattern makes lost, repeated or swapped stretches visible, which equal bytes would
  // hide. For i = 1, 7919 >> 3 is 989, whose low byte is 221; for i = 2 it is 187.
  for (qsizetype i = 0; i < body.size(); ++i) body[i] = char((i * 7919) >> 3);
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(server.baseUrl() + "/api/v2/uploads.json?filename=a.zip")};
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/binary"));
  std::unique_ptr<QNetworkReply> reply(network.post(request, body));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
  ASSERT_EQ(server.requests().size(), 1);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 8 MiB.
  EXPECT_TRUE(server.requests().first().body == body);
}
