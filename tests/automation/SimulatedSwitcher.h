#pragma once

// An in-process switcher library for tests: the interfaces of SwitcherAPI.h over a scripted
// switcher. Changes (scripted or asked for through the library's setters) are applied and their
// events delivered one at a time on the library's own event thread, as the network library does;
// a getter sees the state as of the last change applied. The event thread's wait for the main
// thread (MainThreadPerformer) can be abandoned, so destroying the library never hangs.

#include "SwitcherAPI.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct SimulatedInput {
  int64_t identifier = 0;
  std::optional<QString> longName;  // none: the long name cannot be read
  uint32_t portType = bmdSwitcherPortTypeExternal;
  int64_t auxSource = 0;    // the source shown, for an aux output ('auxo')
  bool idReadable = true;   // false: GetInputId fails
};

struct SimulatedSwitcherSetup {
  QString productName = "Simulated Switcher";
  bool productNameReadable = true;
  std::vector<SimulatedInput> inputs;
  bool inputIterator = true;
  int mixEffectBlocks = 1;
  bool transitionParameters = true;
  int downstreamKeyers = 2;
  bool downstreamKeyIterator = true;
  // Without a classic mixer (a Fairlight one) the switcher offers no IBMDSwitcherAudioMixer.
  bool classicAudioMixer = true;
  std::vector<uint32_t> audioInputTypes{bmdSwitcherAudioInputTypeExternal, bmdSwitcherAudioInputTypeEmbeddedWithVideo};
  int64_t programInput = 0;
  int64_t previewInput = 0;
  double transitionPosition = 0.0;
  bool inTransition = false;
  uint32_t nextTransitionSelection = bmdSwitcherTransitionSelectionBackground;

  // Black (0), four named external inputs "Camera 1".."Camera 4" (1-4), a nameless external
  // input (5), colour bars (1000) and one aux output "Aux 1" (8001) showing input 1; program 1,
  // preview 2; two keyers; a classic mixer with one external and one embedded audio input.
  static SimulatedSwitcherSetup standard();
};

class SimulatedSwitcherLibrary {
 public:
  enum class Target { Switcher, MixEffectBlock, Input, InputAux, DownstreamKey, AudioInput };

  explicit SimulatedSwitcherLibrary(SimulatedSwitcherSetup setup = SimulatedSwitcherSetup::standard());
  // Drops undelivered events (abandoning a wait for the main thread), then lets every callback go.
  ~SimulatedSwitcherLibrary();
  SimulatedSwitcherLibrary(const SimulatedSwitcherLibrary&) = delete;
  SimulatedSwitcherLibrary& operator=(const SimulatedSwitcherLibrary&) = delete;

  // A new discovery object, held for the caller: what a controller's makeDiscovery answers.
  IBMDSwitcherDiscovery* makeDiscovery();
  std::function<IBMDSwitcherDiscovery*()> discoveryFactory();

  // Connecting. The next `count` attempts fail with `reason`, later ones succeed.
  void failConnects(BMDSwitcherConnectToFailure reason, int count = 1);
  // While held, ConnectTo waits (its caller blocked) until released.
  void holdConnects(bool hold);
  int connectAttempts() const;
  int waitingConnects() const;           // attempts blocked by holdConnects now
  QStringList connectAddresses() const;  // the address of each attempt
  int liveSwitchers() const;             // switcher objects handed out and not yet released
  int liveObjects() const;               // every library object not yet released

  // Scripted changes; each is applied on the event thread, then its event delivered.
  void setProgramInput(int64_t input);                    // 'pgip'
  void setPreviewInput(int64_t input);                    // 'pvip'
  void setTransition(double position, bool inTransition);  // 'iits'
  void setTransitionPosition(double position);            // no event
  void setNextTransitionSelection(uint32_t selection);     // no event
  void setInputName(int64_t identifier, std::optional<QString> longName);  // 'lgnm'
  void setInputIdReadable(int64_t identifier, bool readable);            // no event
  void setAuxSource(int64_t auxIdentifier, int64_t source);              // 'ipsC'
  void setKeyerOnAir(int index, bool onAir);                             // 'onaC'
  void setAudioMixedIn(int index, bool mixedIn);                          // 'imiC'
  void dropConnection();                                                 // 'sedi'
  // Any event to the callbacks of one object (index: the input's identifier, or the keyer's or
  // audio input's position; unused for the switcher and the block).
  void sendEvent(Target target, int64_t index, uint32_t eventType);
  // The next SetMixOption of audio input `index` answers `result`.
  void failMixOption(int index, HRESULT result);

  // State as of the last change applied.
  int64_t programInput() const;
  int64_t previewInput() const;
  bool keyerOnAir(int index) const;
  uint32_t audioMixOption(int index) const;
  int64_t auxSource(int64_t auxIdentifier) const;
  // What the library's setters were asked, in order: "pgip 3", "pvip 1", "aux 8001 2",
  // "dsk 0 1", "mix 0 onon".
  QStringList commands() const;

  // True when every change asked for so far is applied and its callbacks have returned.
  bool isIdle() const;
  uint64_t deliveredEvents() const;

  // Callbacks. With `keep`, RemoveCallback leaves the callback held and still called, until
  // releaseKeptCallbacks (or the library's end) lets it go.
  void keepRemovedCallbacks(bool keep);
  void releaseKeptCallbacks();
  size_t attachedCallbacks() const;  // added and not removed
  size_t keptCallbacks() const;      // removed but still held

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};
