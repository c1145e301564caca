// The TCP command client against peers on 127.0.0.1: a QTcpServer of the test's own, which the
// test drives step by step, and the Python peer.

#include "TCPCommunicator.h"
#include "TcpTextPeer.h"
#include "TestSupport.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Status = TCPCommunicator::Status;
using Reply = std::optional<QString>;

bool waitFor(const std::function<bool()>& done) { return TestSupport::spinMainQueueUntil(done); }

// The far side of the connection: listens on 127.0.0.1 at a free port, keeps what each
// connection received, answers and closes when told. A slow reader takes 1 KB a turn of the event
// loop, and its small receive buffer holds the rest back in the client.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(bool slowReader = false) : slowReader_(slowReader) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    // Its connections take the listener's small receive buffer: what it does not read holds the
    // client's writes back soon.
    if (slowReader_) {
      const int size = int(kSlowRead);
      EXPECT_EQ(setsockopt(int(server_.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
    }
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) accept(socket);
    });
  }

  quint16 port() const { return server_.serverPort(); }
  int connectionCount() const { return int(connections_.size()); }
  // What the latest connection received so far.
  QByteArray received() const { return connections_.empty() ? QByteArray() : connections_.back().received; }
  // Writes `bytes` to the latest connection in one write.
  void reply(const QByteArray& bytes) {
    QTcpSocket* socket = latest();
    ASSERT_TRUE(socket);
    ASSERT_EQ(socket->write(bytes), bytes.size());
    socket->flush();
  }
  void closeLatest() {
    if (QTcpSocket* socket = latest()) socket->disconnectFromHost();
  }
  void abortLatest() {
    if (QTcpSocket* socket = latest()) socket->abort();
  }
  // Called with each read of the latest connection.
  void onReceived(std::function<void()> received) { onReceived_ = std::move(received); }

 private:
  struct Connection {
    QTcpSocket* socket;
    QByteArray received;
  };
  static constexpr qint64 kSlowRead = 1024;

  QTcpSocket* latest() const { return connections_.empty() ? nullptr : connections_.back().socket; }

  void accept(QTcpSocket* socket) {
    socket->setParent(&server_);
    const size_t index = connections_.size();
    connections_.push_back({socket, {}});
    if (slowReader_) socket->setReadBufferSize(kSlowRead);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, index] { read(index); });
  }

  void read(size_t index) {
    QTcpSocket* socket = connections_[index].socket;
    connections_[index].received += socket->read(slowReader_ ? kSlowRead : socket->bytesAvailable());
    if (onReceived_ && index + 1 == connections_.size()) onReceived_();
    // The slow reader comes back for the rest on a later turn.
    if (slowReader_ && socket->bytesAvailable() > 0) {
      QMetaObject::invokeMethod(socket, [this, index] { read(index); }, Qt::QueuedConnection);
    }
  }

  QTcpServer server_;
  bool slowReader_;
  std::vector<Connection> connections_;
  std::function<void()> onReceived_;
};

// A client with its statuses, log lines and replies recorded.
struct ClientHarness {
  std::vector<std::pair<QString, int>> logged;
  std::vector<int32_t> statuses;
  std::vector<Reply> replies;
  QObject sender;
  TCPCommunicator client{TCPCommunicatorEnvironment{
      [this](const QString& message, int level, bool) { logged.emplace_back(message, level); }}};

  ClientHarness() {
    QObject::connect(&client, &TCPCommunicator::statusChanged, &sender,
                     [this](int32_t status) { statuses.push_back(status); });
  }
  void open(quint16 port) { client.openConnectionToHost(QStringLiteral("127.0.0.1"), port); }
  void send(const QString& command) {
    client.sendCommand(command, &sender,
                       [this](const TCPCommunicatorCommand& answered) { replies.push_back(answered.responseString()); });
  }
  bool waitForReplies(size_t count) {
    return waitFor([&] { return replies.size() >= count; });
  }
  bool waitForStatus(Status status) {
    return waitFor([&] { return client.status() == status; });
  }
};

// Text of `length` characters whose every part says where it is: "0000000 0000008 0000016 …".
QByteArray numberedText(qsizetype length) {
  QByteArray text;
  text.reserve(length + 8);
  while (text.size() < length) text += QByteArray::number(text.size()).rightJustified(7, '0') + ' ';
  text.truncate(length);
  return text;
}

TEST(TCPCommunicatorTest, TwoCommandsQueuedWhileOpeningAreSentOneAfterTheOther) {
  LoopbackPeer peer;
  ClientHarness harness;
  EXPECT_FALSE(harness.client.openConnectionToHost(QStringLiteral("127.0.0.1"), peer.port()));
  EXPECT_EQ(harness.client.status(), Status::Opening);
  harness.send(QStringLiteral("FIRST\r\n"));
  harness.send(QStringLiteral("SECOND\r\n"));
  EXPECT_EQ(harness.client.status(), Status::Opening);
  EXPECT_EQ(harness.client.commands().size(), 2u);

  ASSERT_TRUE(waitFor([&] { return peer.received() == "FIRST\r\n"; })) << peer.received().constData();
  EXPECT_EQ(harness.client.status(), Status::AwaitingReply);
  EXPECT_EQ(harness.client.commands().size(), 2u);
  peer.reply("one");
  ASSERT_TRUE(waitFor([&] { return peer.received() == "FIRST\r\nSECOND\r\n"; })) << peer.received().constData();
  peer.reply("two");
  ASSERT_TRUE(harness.waitForReplies(2));
  EXPECT_EQ(harness.replies, (std::vector<Reply>{QStringLiteral("one"), QStringLiteral("two")}));
  EXPECT_EQ(harness.statuses, (std::vector<int32_t>{Status::Opening, Status::Ready, Status::AwaitingReply,
                                                    Status::Ready, Status::AwaitingReply, Status::Ready}));
  EXPECT_TRUE(harness.client.commands().empty());
}

// A reply of 3000 bytes written at once is two reads: 2048 bytes, then 952 for the next command if
// one waits, else dropped.
TEST(TCPCommunicatorTest, AReplyOf3000BytesIsSplitAt2048) {
  const QByteArray reply = numberedText(3000);
  const struct {
    int commands;
    std::vector<Reply> replies;
  } cases[] = {
      {2, {QString::fromLatin1(reply.left(2048)), QString::fromLatin1(reply.mid(2048))}},
      {1, {QString::fromLatin1(reply.left(2048))}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.commands);
    LoopbackPeer peer;
    ClientHarness harness;
    harness.open(peer.port());
    for (int i = 0; i < row.commands; ++i) harness.send(QStringLiteral("C%1\n").arg(i));
    ASSERT_TRUE(waitFor([&] { return peer.received() == "C0\n"; }));
    peer.reply(reply);
    ASSERT_TRUE(harness.waitForReplies(row.replies.size()));
    // The second command went out after the first reply: the peer sees it.
    if (row.commands == 2) {
      ASSERT_TRUE(waitFor([&] { return peer.received() == "C0\nC1\n"; }));
    }
    // Nothing more is taken for a reply: the peer's close is the next thing the client sees.
    peer.closeLatest();
    ASSERT_TRUE(harness.waitForStatus(Status::Closed));
    EXPECT_EQ(harness.replies, row.replies);
  }
}

TEST(TCPCommunicatorTest, ASendAfterThePeerClosedOpensTheStoredHostAndPortAgain) {
  LoopbackPeer peer;
  ClientHarness harness;
  harness.open(peer.port());
  harness.send(QStringLiteral("A\n"));
  ASSERT_TRUE(waitFor([&] { return peer.received() == "A\n"; }));
  peer.reply("a");
  ASSERT_TRUE(harness.waitForReplies(1));
  peer.closeLatest();
  ASSERT_TRUE(harness.waitForStatus(Status::Closed));

  harness.send(QStringLiteral("B\n"));
  EXPECT_EQ(harness.client.status(), Status::Opening);
  EXPECT_EQ(harness.client.hostName(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(harness.client.portNumber(), peer.port());
  ASSERT_TRUE(waitFor([&] { return peer.connectionCount() == 2 && peer.received() == "B\n"; }));
  peer.reply("b");
  ASSERT_TRUE(harness.waitForReplies(2));
  EXPECT_EQ(harness.replies, (std::vector<Reply>{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(harness.statuses,
            (std::vector<int32_t>{Status::Opening, Status::Ready, Status::AwaitingReply, Status::Ready, Status::Closed,
                                  Status::Opening, Status::Ready, Status::AwaitingReply, Status::Ready}));
}

// However the connection goes, the queue is emptied and no sender hears of it.
TEST(TCPCommunicatorTest, ALostConnectionEmptiesTheQueueWithoutCallingTheSenders) {
  enum class Loss { Refused, PeerAborts, PeerCloses, ClosedHere };
  const struct {
    const char* name;
    Loss loss;
  } cases[] = {{"refused", Loss::Refused},
               {"peer aborts", Loss::PeerAborts},
               {"peer closes", Loss::PeerCloses},
               {"closed here", Loss::ClosedHere}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto peer = std::make_unique<LoopbackPeer>();
    const quint16 port = peer->port();
    // Nothing listens on a port just let go of.
    if (row.loss == Loss::Refused) peer.reset();
    ClientHarness harness;
    harness.open(port);
    harness.send(QStringLiteral("A\n"));
    harness.send(QStringLiteral("B\n"));
    if (peer) {
      ASSERT_TRUE(waitFor([&] { return peer->received() == "A\n"; }));
    }
    if (row.loss == Loss::PeerAborts) peer->abortLatest();
    if (row.loss == Loss::PeerCloses) peer->closeLatest();
    if (row.loss == Loss::ClosedHere) harness.client.closeConnection();
    ASSERT_TRUE(harness.waitForStatus(Status::Closed));
    EXPECT_TRUE(harness.client.commands().empty());
    EXPECT_TRUE(harness.replies.empty());
    EXPECT_EQ(harness.statuses.back(), Status::Closed);
  }
}

// A command that is not ASCII goes nowhere: its sender gets no reply at once and the next command
// is sent. U+007F is the last character that goes out.
TEST(TCPCommunicatorTest, ACommandThatIsNotASCIIIsRefusedAndTheNextGoes) {
  const struct {
    const char* name;
    QString command;
    QByteArray sent;  // what the peer receives of it; empty for a refused command
  } cases[] = {
      {"e acute", QStringLiteral("caf\u00e9\r\n"), {}},
      {"U+0080", QString(QChar(0x80)), {}},
      {"euro sign", QStringLiteral("\u20ac 5\n"), {}},
      {"outside the BMP", QString::fromUtf8("\xf0\x9f\x98\x80"), {}},
      {"U+007F", QStringLiteral("\u007f\r\n"), QByteArray("\x7f\r\n")},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    LoopbackPeer peer;
    ClientHarness harness;
    harness.open(peer.port());
    harness.send(row.command);
    harness.send(QStringLiteral("NEXT\r\n"));
    if (!row.sent.isEmpty()) {
      ASSERT_TRUE(waitFor([&] { return peer.received() == row.sent; }));
      peer.reply("sent");
    }
    ASSERT_TRUE(waitFor([&] { return peer.received() == row.sent + "NEXT\r\n"; })) << peer.received().toHex().constData();
    peer.reply("next");
    ASSERT_TRUE(harness.waitForReplies(2));
    const Reply first = row.sent.isEmpty() ? Reply() : Reply(QStringLiteral("sent"));
    EXPECT_EQ(harness.replies, (std::vector<Reply>{first, QStringLiteral("next")}));
    EXPECT_EQ(harness.logged.size(), row.sent.isEmpty() ? 1u : 0u);
    if (!harness.logged.empty()) {
      EXPECT_TRUE(harness.logged[0].first.contains(QStringLiteral("not ASCII"))) << harness.logged[0].first.toStdString();
      EXPECT_EQ(harness.logged[0].second, 1);
    }
  }
}

// Every byte of a long command reaches a peer that reads slowly, in order.
TEST(TCPCommunicatorTest, AHundredKilobyteCommandReachesASlowReaderWhole) {
  LoopbackPeer peer(/*slowReader=*/true);
  ClientHarness harness;
  harness.open(peer.port());
  const QByteArray command = numberedText(100 * 1024 - 1) + '\n';
  harness.send(QString::fromLatin1(command));
  ASSERT_TRUE(waitFor([&] { return peer.received().size() >= command.size(); })) << peer.received().size();
  EXPECT_TRUE(peer.received() == command);
  peer.reply("done");
  ASSERT_TRUE(harness.waitForReplies(1));
  EXPECT_EQ(harness.replies, (std::vector<Reply>{QStringLiteral("done")}));
}

// A reply that comes while a long command is still going out lets the next command go, after the
// rest of the long one.
TEST(TCPCommunicatorTest, TheNextCommandFollowsTheRestOfOneStillGoingOut) {
  LoopbackPeer peer(/*slowReader=*/true);
  ClientHarness harness;
  bool answered = false;
  peer.onReceived([&] {
    if (!answered) peer.reply("early");
    answered = true;
  });
  qint64 leftAtReply = 0;
  harness.open(peer.port());
  // Longer than the system takes ahead of a reader that does not read.
  const QByteArray command = numberedText(8 * 1024 * 1024 - 1) + '\n';
  harness.client.sendCommand(QString::fromLatin1(command), &harness.sender, [&](const TCPCommunicatorCommand& reply) {
    harness.replies.push_back(reply.responseString());
    leftAtReply = harness.client.bytesToSend();
  });
  harness.send(QStringLiteral("NEXT\n"));
  const QByteArray expected = command + "NEXT\n";
  ASSERT_TRUE(waitFor([&] { return peer.received().size() >= expected.size(); })) << peer.received().size();
  EXPECT_TRUE(peer.received() == expected);
  EXPECT_EQ(harness.replies, (std::vector<Reply>{QStringLiteral("early")}));
  // The case is the one meant: the reply came while the long command was still going out.
  EXPECT_GT(leftAtReply, 0);
}

TEST(TCPCommunicatorTest, AReplyThatIsNotASCIIHasNoResponseStringAndIsStillHandedBack) {
  const struct {
    QByteArray bytes;
    Reply reply;
  } cases[] = {
      {"OK\r\n", QStringLiteral("OK\r\n")},
      {QByteArray("\x00\x7f", 2), QString::fromLatin1(QByteArray("\x00\x7f", 2))},
      {"\x80", Reply()},
      {"caf\xc3\xa9", Reply()},
      {"\xff\r\n", Reply()},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.bytes.toHex().constData());
    LoopbackPeer peer;
    ClientHarness harness;
    harness.open(peer.port());
    harness.send(QStringLiteral("Q\n"));
    ASSERT_TRUE(waitFor([&] { return peer.received() == "Q\n"; }));
    peer.reply(row.bytes);
    ASSERT_TRUE(harness.waitForReplies(1));
    EXPECT_EQ(harness.replies, (std::vector<Reply>{row.reply}));
    EXPECT_EQ(harness.client.status(), Status::Ready);
  }
}

// A sender that has gone is not called; its command still takes its reply, so the next command's
// reply is its own. A command without a sender is always answered.
TEST(TCPCommunicatorTest, TheRepliesOfASenderThatHasGoneGoNowhere) {
  LoopbackPeer peer;
  ClientHarness harness;
  auto leaving = std::make_unique<QObject>();
  std::vector<QString> answered;
  const auto record = [&](const QString& who) {
    return [&answered, who](const TCPCommunicatorCommand& command) {
      answered.push_back(who + QLatin1Char('=') + command.responseString().value_or(QStringLiteral("none")));
    };
  };
  harness.open(peer.port());
  harness.client.sendCommand(QStringLiteral("A\n"), leaving.get(), record(QStringLiteral("leaving")));
  harness.client.sendCommand(QStringLiteral("B\n"), &harness.sender, record(QStringLiteral("staying")));
  harness.client.sendCommand(QStringLiteral("C\n"), nullptr, record(QStringLiteral("nobody")));
  ASSERT_TRUE(waitFor([&] { return peer.received() == "A\n"; }));
  leaving.reset();
  peer.reply("a");
  ASSERT_TRUE(waitFor([&] { return peer.received() == "A\nB\n"; }));
  peer.reply("b");
  ASSERT_TRUE(waitFor([&] { return peer.received() == "A\nB\nC\n"; }));
  peer.reply("c");
  ASSERT_TRUE(waitFor([&] { return answered.size() == 2; }));
  EXPECT_EQ(answered, (std::vector<QString>{QStringLiteral("staying=b"), QStringLiteral("nobody=c")}));
}

// What a sender does in its reply operation to the client that called it: sends again, closes it,
// or lets it go. A second command waits behind the first.
TEST(TCPCommunicatorTest, ASenderMayUseOrEndTheClientInItsReply) {
  enum class Action { Send, Close, Release };
  const struct {
    const char* name;
    Action action;
    QByteArray peerReceives;  // in all, once the client is done
    std::vector<QString> answered;
  } cases[] = {
      {"send", Action::Send, "A\nB\nC\n", {"A=a", "B=b", "C=c"}},
      {"close", Action::Close, "A\n", {"A=a"}},
      {"release", Action::Release, "A\n", {"A=a"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    LoopbackPeer peer;
    auto client = std::make_unique<TCPCommunicator>();
    QObject sender;
    std::vector<QString> answered;
    std::function<TCPCommunicatorResponseSelector(QString)> record = [&](QString name) {
      return [&, name](const TCPCommunicatorCommand& command) {
        answered.push_back(name + QLatin1Char('=') + command.responseString().value_or(QStringLiteral("none")));
        if (name != QLatin1String("A")) return;
        if (row.action == Action::Send) client->sendCommand(QStringLiteral("C\n"), &sender, record(QStringLiteral("C")));
        if (row.action == Action::Close) client->closeConnection();
        if (row.action == Action::Release) client.reset();
      };
    };
    client->openConnectionToHost(QStringLiteral("127.0.0.1"), peer.port());
    client->sendCommand(QStringLiteral("A\n"), &sender, record(QStringLiteral("A")));
    client->sendCommand(QStringLiteral("B\n"), &sender, record(QStringLiteral("B")));
    ASSERT_TRUE(waitFor([&] { return peer.received() == "A\n"; }));
    peer.reply("a");
    ASSERT_TRUE(waitFor([&] { return !answered.empty(); }));
    if (row.action == Action::Send) {
      ASSERT_TRUE(waitFor([&] { return peer.received() == "A\nB\n"; }));
      peer.reply("b");
      ASSERT_TRUE(waitFor([&] { return peer.received() == "A\nB\nC\n"; }));
      peer.reply("c");
      ASSERT_TRUE(waitFor([&] { return answered.size() == 3; }));
    } else {
      EXPECT_TRUE(!client || (client->status() == TCPCommunicator::Closed && client->commands().empty()));
    }
    EXPECT_EQ(peer.received(), row.peerReceives);
    EXPECT_EQ(answered, row.answered);
  }
}

TEST(TCPCommunicatorTest, APortOutOfRangeFailsAsAConnectionFails) {
  for (const int32_t port : {0, -1, 65536}) {
    SCOPED_TRACE(port);
    ClientHarness harness;
    harness.client.openConnectionToHost(QStringLiteral("127.0.0.1"), port);
    EXPECT_EQ(harness.client.status(), Status::Opening);
    harness.send(QStringLiteral("A\n"));
    ASSERT_TRUE(harness.waitForStatus(Status::Closed));
    EXPECT_TRUE(harness.client.commands().empty());
    EXPECT_TRUE(harness.replies.empty());
    EXPECT_EQ(harness.client.portNumber(), port);
  }
}

// The Python peer answers each line; after two answers it closes, and the next command opens a new
// connection to it.
TEST(TCPCommunicatorTest, MeetsThePythonPeer) {
  TcpTextPeer python({QStringLiteral("--mode"), QStringLiteral("lines"), QStringLiteral("--close-after"),
                      QStringLiteral("2")});
  const quint16 port = python.waitUntilListening();
  ASSERT_NE(port, 0);
  ClientHarness harness;
  harness.open(port);
  harness.send(QStringLiteral("HELLO\r\n"));
  harness.send(QStringLiteral("STATUS 1\r\n"));
  ASSERT_TRUE(harness.waitForReplies(2));
  ASSERT_TRUE(harness.waitForStatus(Status::Closed));
  harness.send(QStringLiteral("AGAIN\n"));
  ASSERT_TRUE(harness.waitForReplies(3));
  EXPECT_EQ(harness.replies, (std::vector<Reply>{QStringLiteral("OK HELLO\r\n"), QStringLiteral("OK STATUS 1\r\n"),
                                                 QStringLiteral("OK AGAIN\r\n")}));
  EXPECT_EQ(harness.statuses,
            (std::vector<int32_t>{Status::Opening, Status::Ready, Status::AwaitingReply, Status::Ready,
                                  Status::AwaitingReply, Status::Ready, Status::Closed, Status::Opening, Status::Ready,
                                  Status::AwaitingReply, Status::Ready}));
}

}  // namespace
