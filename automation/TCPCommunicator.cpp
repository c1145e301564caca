#include "TCPCommunicator.h"

#include "VNKLogController.h"

#include <QMetaObject>
#include <QPointer>
#include <QTcpSocket>

#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// What Qt may hold of replies not yet read: a peer that sends faster than the replies are taken
// is held back by the connection instead of growing memory here.
constexpr qint64 kReadBufferLimit = 64 * 1024;

// The text's bytes, when every character of it is ASCII.
std::optional<QByteArray> asciiBytes(const QString& text) {
  QByteArray bytes(text.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t character = text[i].unicode();
    if (character > 0x7F) return std::nullopt;
    bytes[i] = char(character);
  }
  return bytes;
}

// The bytes as text, when they are ASCII.
std::optional<QString> asciiText(const char* bytes, qint64 length) {
  for (qint64 i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(bytes[i]) > 0x7F) return std::nullopt;
  }
  return QString::fromLatin1(bytes, length);
}

}  // namespace

TCPCommunicator::TCPCommunicator(TCPCommunicatorEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
  if (!environment_.technicalLog) {
    environment_.technicalLog = [](const QString& message, int level, bool show) {
      VNKLogController::sharedLogController().logMessage(message, level, show);
    };
  }
}

TCPCommunicator::~TCPCommunicator() { closeConnection(); }

QString TCPCommunicator::statusName(int32_t status) {
  switch (status) {
    case Closed:
      return QStringLiteral("Closed");
    case Ready:
      return QStringLiteral("Ready");
    case Opening:
      return QStringLiteral("Opening");
    case AwaitingReply:
      return QStringLiteral("AwaitingReply");
    default:
      return QString();
  }
}

qint64 TCPCommunicator::bytesToSend() const {
  return (pending_.size() - pendingOffset_) + (socket_ ? socket_->bytesToWrite() : 0);
}

bool TCPCommunicator::openConnectionToHost(const QString& host, int32_t port) {
  if (host != hostName_) hostName_ = host;
  portNumber_ = port;
  dropSocket();
  const uint64_t generation = ++generation_;
  QPointer<TCPCommunicator> self(this);
  setStatus(Opening);
  if (!self || generation_ != generation) return false;

  socket_ = new QTcpSocket(this);
  socket_->setReadBufferSize(kReadBufferLimit);
  connect(socket_, &QTcpSocket::connected, this, [this] {
    // Commands are small and each waits for its reply: none is held back to fill a segment.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    inSocketSignal([this] { streamHasSpaceAvailable(); });
  });
  connect(socket_, &QTcpSocket::bytesWritten, this, [this] { inSocketSignal([this] { streamHasSpaceAvailable(); }); });
  connect(socket_, &QTcpSocket::readyRead, this, [this] { inSocketSignal([this] { streamHasBytesAvailable(); }); });
  connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    inSocketSignal([this, error] { streamEndedOrFailed(error == QAbstractSocket::RemoteHostClosedError); });
  });
  connect(socket_, &QTcpSocket::disconnected, this, [this] { inSocketSignal([this] { streamEndedOrFailed(true); }); });

  if (port < 1 || port > 65535) {
    environment_.technicalLog(QStringLiteral("TCPCommunicator: port %1 is out of range").arg(port), 1, false);
    // Fails as a connection fails: later, as an event.
    QMetaObject::invokeMethod(
        this, [this, generation] { if (generation_ == generation) streamEndedOrFailed(false); }, Qt::QueuedConnection);
    return false;
  }
  // What the socket reports before connectToHost returns is taken as a later event, so that the
  // caller finds the client opening when the call returns.
  opening_ = true;
  socket_->connectToHost(host, quint16(port));
  if (self) opening_ = false;
  return false;
}

void TCPCommunicator::closeConnection() {
  dropSocket();
  ++generation_;
  commands_.clear();
  pending_.clear();
  pendingOffset_ = 0;
  setStatus(Closed);
}

void TCPCommunicator::sendCommand(const QString& command, QObject* sender,
                                  TCPCommunicatorResponseSelector responseSelector) {
  if (status_ == Closed) {
    QPointer<TCPCommunicator> self(this);
    openConnectionToHost(hostName_, portNumber_);
    if (!self) return;
  }
  commands_.emplace_back(command, sender, std::move(responseSelector));
  processNextCommand();
}

void TCPCommunicator::processNextCommand() {
  QPointer<TCPCommunicator> self(this);
  const uint64_t generation = generation_;
  while (status_ == Ready && !commands_.empty()) {
    std::optional<QByteArray> bytes = asciiBytes(commands_.front().commandString());
    if (!bytes) {
      // Nothing of it could go out and no reply would come: its sender hears of it now, without a
      // reply, and the next command goes.
      TCPCommunicatorCommand refused = std::move(commands_.front());
      commands_.pop_front();
      environment_.technicalLog(
          QStringLiteral("TCPCommunicator: a command of %1 characters is not ASCII text and was not sent")
              .arg(refused.commandString().size()),
          1, false);
      refused.setResponseString(std::nullopt);
      refused.deliver();
      if (!self || generation_ != generation) return;
      continue;
    }
    setStatus(AwaitingReply);
    if (!self || generation_ != generation) return;
    // After whatever of an earlier command is still to go.
    pending_.append(*bytes);
    writePendingBytes();
    return;
  }
}

void TCPCommunicator::setStatus(Status status) {
  if (status_ == status) return;
  status_ = status;
  emit statusChanged(status);
}

void TCPCommunicator::dropSocket() {
  if (!socket_) return;
  QTcpSocket* socket = std::exchange(socket_, nullptr);
  socket->disconnect(this);
  socket->abort();
  if (socketSignalDepth_ > 0) {
    // Inside one of its signals, which goes on after this: it must outlive the client.
    socket->setParent(nullptr);
    socket->deleteLater();
  } else {
    delete socket;
  }
  pending_.clear();
  pendingOffset_ = 0;
  rereadPosted_ = false;
  opening_ = false;
}

void TCPCommunicator::inSocketSignal(const std::function<void()>& handler) {
  QPointer<TCPCommunicator> self(this);
  ++socketSignalDepth_;
  handler();
  if (self) --socketSignalDepth_;
}

void TCPCommunicator::streamHasSpaceAvailable() {
  if (!socket_) return;
  if (opening_) {
    const uint64_t generation = generation_;
    QMetaObject::invokeMethod(
        this, [this, generation] { if (generation_ == generation) streamHasSpaceAvailable(); }, Qt::QueuedConnection);
    return;
  }
  if (status_ == Opening) {
    setStatus(Ready);
    processNextCommand();
    return;
  }
  writePendingBytes();
}

void TCPCommunicator::writePendingBytes() {
  if (!socket_ || writing_) return;
  QPointer<TCPCommunicator> self(this);
  const uint64_t generation = generation_;
  writing_ = true;
  while (pendingOffset_ < pending_.size()) {
    const qint64 room = kWriteWindow - socket_->bytesToWrite();
    if (room <= 0) break;  // the rest goes when the socket has sent some
    qint64 length = std::min<qint64>(room, pending_.size() - pendingOffset_);
    // While the socket holds nothing back, the system takes what it can at once, without a round
    // through the socket's buffer and its notifier; what it does not take goes the buffered way.
    if (socket_->bytesToWrite() == 0 && socket_->state() == QAbstractSocket::ConnectedState) {
      const ssize_t sent = ::send(int(socket_->socketDescriptor()), pending_.constData() + pendingOffset_,
                                  size_t(length), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent > 0) {
        pendingOffset_ += sent;
        length -= sent;
        if (length == 0) continue;
      }
    }
    const qint64 written = socket_->write(pending_.constData() + pendingOffset_, length);
    if (written <= 0) break;  // a failure arrives as an event
    pendingOffset_ += written;
    // Hands it to the system now rather than on the next turn of the event loop; a failure here
    // is reported at once and may drop the connection.
    socket_->flush();
    if (!self) return;
    if (generation_ != generation || !socket_) break;
  }
  writing_ = false;
  if (pendingOffset_ == pending_.size()) {
    pending_.clear();
    pendingOffset_ = 0;
  } else if (pendingOffset_ > kWriteWindow && pendingOffset_ > pending_.size() / 2) {
    pending_.remove(0, pendingOffset_);
    pendingOffset_ = 0;
  }
}

void TCPCommunicator::streamHasBytesAvailable() {
  if (!socket_) return;
  char buffer[kMaxReadLength];
  const qint64 length = socket_->read(buffer, kMaxReadLength);
  if (length <= 0) return;
  QPointer<TCPCommunicator> self(this);
  const uint64_t generation = generation_;
  if (!commands_.empty()) {
    TCPCommunicatorCommand command = std::move(commands_.front());
    commands_.pop_front();
    command.setResponseString(asciiText(buffer, length));
    command.deliver();
    if (!self || generation_ != generation) return;
  }
  setStatus(Ready);
  if (!self || generation_ != generation) return;
  processNextCommand();
  if (!self || generation_ != generation || !socket_) return;
  // Bytes left in the socket's buffer raise no new signal: they are the next event.
  if (!rereadPosted_ && socket_->bytesAvailable() > 0) {
    rereadPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
          if (generation_ != generation) return;
          rereadPosted_ = false;
          streamHasBytesAvailable();
        },
        Qt::QueuedConnection);
  }
}

void TCPCommunicator::streamEndedOrFailed(bool ended) {
  if (opening_) {
    const uint64_t generation = generation_;
    QMetaObject::invokeMethod(
        this, [this, generation, ended] { if (generation_ == generation) streamEndedOrFailed(ended); },
        Qt::QueuedConnection);
    return;
  }
  // The end of the stream comes after the bytes before it: those still buffered are read first,
  // one read at a time.
  QPointer<TCPCommunicator> self(this);
  const uint64_t generation = generation_;
  while (ended && socket_) {
    const qint64 available = socket_->bytesAvailable();
    if (available <= 0) break;
    streamHasBytesAvailable();
    if (!self || generation_ != generation) return;
    if (socket_ && socket_->bytesAvailable() >= available) break;
  }
  closeConnection();
}
