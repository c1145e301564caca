/*
 * Builds a command and runs its reply callback.
 */
#include "TCPCommunicatorCommand.h"

TCPCommunicatorCommand::TCPCommunicatorCommand(QString commandString, QObject* sender,
                                               TCPCommunicatorResponseSelector responseSelector)
    : commandString_(std::move(commandString)), responseSelector_(std::move(responseSelector)) {
  setSender(sender);
}

void TCPCommunicatorCommand::deliver() const {
  // A null sender_ alone is ambiguous: hasSender_ tells a destroyed sender, skipped here, from a
  // command queued without one.
  if (hasSender_ && sender_.isNull()) return;
  if (responseSelector_) responseSelector_(*this);
}
