#pragma once

// What the client knows of a switcher, built from its state commands, and the events each
// command gives once the initial state is complete.

#include "SwitcherCommands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace switcher {

struct SwitcherInputState {
  uint16_t id = 0;
  std::string longName;
  std::string shortName;
  uint8_t internalPortType = kPortExternal;
};

struct SwitcherMixEffectState {
  uint16_t program = 0;
  uint16_t preview = 0;
  bool previewLive = false;
  bool inTransition = false;
  uint16_t handlePosition = 0;  // 0..10000
  uint8_t framesRemaining = 0;
  uint8_t nextStyle = 0;
  uint8_t nextSelection = 1;
};

struct SwitcherAudioInputState {
  uint16_t index = 0;
  uint8_t sourceType = kAudioSourceVideo;
  uint8_t mixOption = kAudioMixOff;
};

enum class SwitcherEventTarget { Switcher, Input, Aux, MixEffect, DownstreamKey, AudioInput };

struct SwitcherEvent {
  SwitcherEventTarget target = SwitcherEventTarget::Switcher;
  size_t index = 0;  // of the input, aux output, block, key or audio input
  uint32_t type = 0;
  friend bool operator==(const SwitcherEvent&, const SwitcherEvent&) = default;
};

struct SwitcherState {
  ProtocolVersion version = kDefaultProtocolVersion;
  bool versionSeen = false;
  std::string productName;
  bool hasClassicAudio = false;
  bool hasFairlightAudio = false;
  bool complete = false;  // the initial state ended (InCm)
  std::vector<SwitcherInputState> inputs;  // in the switcher's order
  std::vector<SwitcherMixEffectState> mixEffects;
  std::vector<bool> downstreamKeysOnAir;
  std::vector<uint16_t> auxSources;
  std::vector<SwitcherAudioInputState> audioInputs;

  // Applies one command; answers the events it gives (none while the initial state is built).
  std::vector<SwitcherEvent> apply(const CommandView& command);

  // The number among aux outputs of the input at `inputIndex` (empty for other inputs).
  std::optional<size_t> auxNumber(size_t inputIndex) const;
  // The input index of aux output `aux`.
  std::optional<size_t> inputOfAux(size_t aux) const;
  // Whether an audio input counts as mixed in: its option is on. (Audio following video would
  // count only while its source is on program; "on" is what callers rely on.)
  static bool isMixedIn(const SwitcherAudioInputState& input) { return input.mixOption == kAudioMixOn; }
};

// The FourCC of an input's port type.
uint32_t portTypeCode(uint8_t internalPortType);

}  // namespace switcher
