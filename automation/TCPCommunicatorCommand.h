#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class TCPCommunicatorCommand;

// What a command's sender is handed when the reply to it has arrived (or when it was refused).
using TCPCommunicatorResponseSelector = std::function<void(const TCPCommunicatorCommand& command)>;

// One queued command: the text to send, the reply, and who receives it.
//
// The sender is not owned. A command queued with a sender is answered only while that sender
// lives: once the sender is destroyed its commands are still sent in their turn (the peer answers
// each one) but the replies go nowhere. A command queued without a sender is always answered.
class TCPCommunicatorCommand {
 public:
  TCPCommunicatorCommand() = default;
  TCPCommunicatorCommand(QString commandString, QObject* sender, TCPCommunicatorResponseSelector responseSelector);

  const QString& commandString() const { return commandString_; }
  void setCommandString(const QString& commandString) { commandString_ = commandString; }
  // The reply as text; none before it arrived, when it was not ASCII, or when the command was
  // refused.
  const std::optional<QString>& responseString() const { return responseString_; }
  void setResponseString(const std::optional<QString>& responseString) { responseString_ = responseString; }
  const TCPCommunicatorResponseSelector& responseSelector() const { return responseSelector_; }
  void setResponseSelector(TCPCommunicatorResponseSelector responseSelector) {
    responseSelector_ = std::move(responseSelector);
  }
  // Null once a sender has gone, and for a command without one.
  QObject* sender() const { return sender_.data(); }
  void setSender(QObject* sender) {
    sender_ = sender;
    hasSender_ = sender != nullptr;
  }

  // Hands the command to its sender's reply operation, unless the sender has gone.
  void deliver() const;

 private:
  QString commandString_;
  std::optional<QString> responseString_;
  TCPCommunicatorResponseSelector responseSelector_;
  QPointer<QObject> sender_;
  bool hasSender_ = false;
};
