#pragma once

#include "TCPCommunicatorCommand.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>

class QTcpSocket;

// What the client takes from the world.
struct TCPCommunicatorEnvironment {
  // Technical log (text, level, shown). Default: the shared log controller.
  std::function<void(const QString& message, int level, bool show)> technicalLog;
};

// A client for a peer driven by text commands over one TCP connection, one reply per command.
// Commands are queued and sent one at a time; each read of the connection (at most 2048 bytes) is
// the reply to the command sent, which goes back to that command's sender. Text is ASCII both ways.
//
// The client lives on the thread that made it (its socket's events arrive there); nothing is
// locked. A command that is not ASCII is refused: it is logged, its sender is answered with no
// reply and the next command goes. Every byte of a command goes out, in order, however the
// connection takes them.
class TCPCommunicator : public QObject {
  Q_OBJECT

 public:
  enum Status : int32_t { Closed = 0, Ready = 1, Opening = 2, AwaitingReply = 3 };
  // The most a read takes; one read is one reply.
  static constexpr qint64 kMaxReadLength = 2048;
  // The most handed to the socket at a time ahead of what it has sent; the rest of a command waits
  // here until there is room.
  static constexpr qint64 kWriteWindow = 16 * 1024;

  explicit TCPCommunicator(TCPCommunicatorEnvironment environment = {}, QObject* parent = nullptr);
  // Closes the connection first.
  ~TCPCommunicator() override;
  TCPCommunicator(const TCPCommunicator&) = delete;
  TCPCommunicator& operator=(const TCPCommunicator&) = delete;

  // Remembers the host and port and starts connecting: the status becomes Opening; the outcome
  // arrives later. Answers false. A connection already there is dropped first; the queue stays.
  bool openConnectionToHost(const QString& host, int32_t port);
  // Drops the connection and empties the queue without telling the senders; the status becomes
  // Closed.
  void closeConnection();
  // Queues a command, opening a connection to the stored host and port first when closed, and
  // sends it when its turn has come. A refused command's sender is answered at its turn, which may
  // be before this returns.
  void sendCommand(const QString& command, QObject* sender, TCPCommunicatorResponseSelector responseSelector);
  // When Ready with a command queued: sends the first command and awaits its reply.
  void processNextCommand();

  int32_t status() const { return status_; }
  const QString& hostName() const { return hostName_; }
  int32_t portNumber() const { return portNumber_; }
  // The queue; the first entry is the one sent or to be sent next.
  const std::deque<TCPCommunicatorCommand>& commands() const { return commands_; }

  // Bytes of commands sent that the system has not taken yet.
  qint64 bytesToSend() const;

  // "Closed", "Ready", "Opening", "AwaitingReply".
  static QString statusName(int32_t status);

 signals:
  void statusChanged(int32_t status);

 private:
  // Runs the handling of one of the socket's signals.
  void inSocketSignal(const std::function<void()>& handler);
  // The connection's events.
  void streamHasSpaceAvailable();
  void streamHasBytesAvailable();
  // `ended`: the peer closed its side (else an error).
  void streamEndedOrFailed(bool ended);

  void setStatus(Status status);
  // Lets go of the socket and of what was still to be written to it; the queue and the status stay.
  void dropSocket();
  // Writes what is left to send, as far as the socket takes it.
  void writePendingBytes();

  TCPCommunicatorEnvironment environment_;
  QTcpSocket* socket_ = nullptr;  // a child
  int socketSignalDepth_ = 0;      // inside the handling of the socket's signals
  std::deque<TCPCommunicatorCommand> commands_;
  QString hostName_;
  int32_t portNumber_ = 0;
  Status status_ = Closed;
  // Bytes not yet handed to the socket, from `pendingOffset_` on.
  QByteArray pending_;
  qsizetype pendingOffset_ = 0;
  bool writing_ = false;
  bool opening_ = false;  // inside connectToHost
  bool rereadPosted_ = false;
  // Changes with each connection made or dropped: work begun for one connection stops when it
  // has changed under it.
  uint64_t generation_ = 0;
};
