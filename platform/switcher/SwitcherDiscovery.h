#pragma once

#include "SwitcherAPI.h"

#include <chrono>
#include <cstdint>
#include <functional>

// Timings and the port of the switcher's network protocol. Tests shorten them.
struct SwitcherConnectionOptions {
  uint16_t port = 9910;
  // The hello is sent again after this, up to `handshakeAttempts` times, then 'cfnr'.
  std::chrono::milliseconds handshakeResendInterval{200};
  int handshakeAttempts = 10;
  // The whole state must have arrived this long after the hello was accepted ('cfst' otherwise).
  std::chrono::milliseconds stateDumpTimeout{5000};
  // An unacked command is sent again after this, up to `resendAttempts` times; then the
  // connection counts as lost.
  std::chrono::milliseconds resendInterval{60};
  int resendAttempts = 10;
  // Acks are gathered for at most this long (or 16 packets).
  std::chrono::milliseconds ackDelay{5};
  // Silence from the switcher for this long counts as a lost connection ('sedi').
  std::chrono::milliseconds livenessTimeout{5000};
  // Receive buffer asked of the socket, for the state dump's burst.
  int receiveBufferBytes = 1 << 20;
};

// The switcher library's entry point: a discovery object (held once for the caller) that
// connects over the network protocol with these options.
IBMDSwitcherDiscovery* CreateBMDSwitcherDiscovery(const SwitcherConnectionOptions& options = {});
// The entry point under its library name: the default options.
IBMDSwitcherDiscovery* GetBMDSwitcherDiscoveryInstance_0001();
