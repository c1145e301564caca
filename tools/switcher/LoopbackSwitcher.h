#pragma once

// A switcher of our own on 127.0.0.1 that speaks the switcher's network protocol: several
// sessions at once, the whole state on connecting, acks, resends and pings, one mix/effect bank
// with cut, auto and manual transitions on a frame clock, aux outputs, downstream keys and a
// classic or Fairlight-style audio mixer. Tests run it in process; caldrane-switcher runs it
// for rehearsal.
//
// Threads: one thread of its own serves the socket and the timers (and, with a real-time frame
// clock, the frames). Every public call may come from any thread; state is behind one mutex.

#include "LinkImpairments.h"
#include "SwitcherCommands.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace switcher {

enum class AudioProfile { Classic, Fairlight };

struct LoopbackSwitcherOptions {
  uint16_t port = 0;  // 0: a free port, read back with port()
  int inputs = 8;     // "Camera 1".."Camera K", ids 1..K
  int auxes = 1;
  int downstreamKeys = 2;
  AudioProfile audio = AudioProfile::Classic;
  std::string productName = "Caldrane Loopback Switcher";
  ProtocolVersion version = kDefaultProtocolVersion;
  size_t sessionLimit = 5;  // further hellos are rejected
  std::chrono::milliseconds pingInterval{500};
  std::chrono::milliseconds resendTimeout{200};   // unacked packets go again after this
  int acceptResends = 10;                          // the accept goes this often before the session is given up
  std::chrono::milliseconds sessionTimeout{5000};  // a session that acks nothing this long is closed
  // false: frames advance only through stepFrame(); true: 25 frames a second on the switcher's thread.
  bool realTimeFrameClock = false;
  LinkImpairmentSettings impairments{};  // both directions
  bool logDrops = true;                // malformed datagrams are reported on stderr
  // One line per change ("program N", "preview N", "transition POS" with POS 0..10000), in
  // order. Called on whichever thread made the change; it must not call back into the switcher.
  std::function<void(const std::string&)> onChange{};
};

struct LoopbackDownstreamKey {
  uint16_t fill = 0, cut = 0;
  bool onAir = false, tie = false, inTransition = false, isAutoTransitioning = false;
  uint8_t rate = 25, framesRemaining = 25;
  friend bool operator==(const LoopbackDownstreamKey&, const LoopbackDownstreamKey&) = default;
};

struct LoopbackSwitcherState {
  uint16_t program = 0, preview = 0;
  bool previewLive = false;
  TransitionSettingsCommand transition;
  bool previewTransition = false;
  bool inTransition = false;
  uint8_t framesRemaining = 0;
  uint16_t handlePosition = 0;
  uint8_t mixRate = 25;
  std::vector<uint16_t> auxSources;
  std::vector<LoopbackDownstreamKey> downstreamKeys;
  std::vector<AudioMixerInputCommand> audioInputs;  // classic profile only
  std::map<std::string, int> appliedCommands;       // client commands applied, by name
  size_t sessions = 0;                              // open sessions
  uint64_t sessionsAccepted = 0, sessionsRejected = 0, droppedDatagrams = 0;
};

class LoopbackSwitcher {
 public:
  explicit LoopbackSwitcher(LoopbackSwitcherOptions options = {});
  ~LoopbackSwitcher();
  LoopbackSwitcher(const LoopbackSwitcher&) = delete;
  LoopbackSwitcher& operator=(const LoopbackSwitcher&) = delete;

  // Binds 127.0.0.1 and starts the thread; false (and a message in `error`) when binding fails.
  bool start(std::string* error = nullptr);
  void stop();
  uint16_t port() const;

  LoopbackSwitcherState state() const;
  // Waits until `condition` holds for the state (checked on every change); false on timeout.
  bool waitFor(const std::function<bool(const LoopbackSwitcherState&)>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Operations of the switcher's own panel, sent to every session like a client's.
  void setProgram(uint16_t source);
  void setPreview(uint16_t source);
  void cut();
  void autoTransition();
  void setMixRate(uint8_t frames);
  // Advances running transitions by one frame.
  void stepFrame();
  // Ends every session at once, as a power cycle does; later hellos get new session ids.
  void restart();
  // Stops answering (and sending) altogether while on.
  void setSilent(bool silent);
  void setImpairments(const LinkImpairmentSettings& settings);

 private:
  struct Session;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace switcher
