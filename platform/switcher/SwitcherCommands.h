#pragma once

// The switcher protocol's commands: framing and the typed commands we use, decoded from untrusted
// bytes (every size checked; names copied by length, never trusting a terminator) and encoded in
// the layout of a protocol version. Big-endian throughout.

#include "FourCC.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace switcher {

constexpr size_t kCommandHeaderSize = 8;  // u16 length (header included), u16 0, 4-character name

struct ProtocolVersion {
  uint16_t major = 2;
  uint16_t minor = 30;
  friend auto operator<=>(const ProtocolVersion&, const ProtocolVersion&) = default;
};
// The version our loopback switcher speaks and the newest layout we know.
constexpr ProtocolVersion kDefaultProtocolVersion{2, 30};

// One command inside a payload; `data` points into the payload.
struct CommandView {
  uint32_t name = 0;
  std::span<const uint8_t> data;
};
// Splits a payload into its commands. Stops at the first broken frame (length under 8 or past the
// end) and answers false then; the commands before it are kept in `out`.
bool splitCommands(std::span<const uint8_t> payload, std::vector<CommandView>& out);
// Appends one framed command.
void appendCommand(std::vector<uint8_t>& payload, uint32_t name, std::span<const uint8_t> data);

// Every typed command: `kName`, `decode` (empty when the data is shorter than the version's
// layout; longer data is accepted and its tail ignored) and `encode` (the version's layout).
#define CALDRANE_SWITCHER_COMMAND(Type, Name)                                               \
  static constexpr uint32_t kName = fourCC(Name);                                           \
  static std::optional<Type> decode(std::span<const uint8_t> data, ProtocolVersion version); \
  std::vector<uint8_t> encode(ProtocolVersion version) const;                               \
  friend bool operator==(const Type&, const Type&) = default;

// ---- Sent by the switcher --------------------------------------------------------------------

struct VersionCommand {  // _ver, 4
  uint16_t major = 0;
  uint16_t minor = 0;
  CALDRANE_SWITCHER_COMMAND(VersionCommand, "_ver")
};
struct ProductIdCommand {  // _pin, 44
  std::string name;  // at most 40 bytes
  uint8_t model = 0;
  CALDRANE_SWITCHER_COMMAND(ProductIdCommand, "_pin")
};
struct TopologyCommand {  // _top, 20 (2.22..2.27) / 24 (2.28, 2.29) / 28 (2.30 on)
  uint8_t mixEffects = 0, sources = 0, downstreamKeys = 0, auxes = 0, mixMinusOutputs = 0, mediaPlayers = 0;
  uint8_t multiviewers = 0;  // only after 2.29
  uint8_t serialPorts = 0, hyperDecks = 0, dves = 0, stingers = 0, superSources = 0;
  uint8_t talkback = 0, cameraControl = 0;
  CALDRANE_SWITCHER_COMMAND(TopologyCommand, "_top")
};
struct MixEffectConfigCommand {  // _MeC, 4
  uint8_t mixEffect = 0;
  uint8_t keyers = 0;
  CALDRANE_SWITCHER_COMMAND(MixEffectConfigCommand, "_MeC")
};
struct AudioMixerConfigCommand {  // _AMC, 4: the switcher has a classic audio mixer
  uint8_t inputs = 0, monitors = 0, headphones = 0;
  CALDRANE_SWITCHER_COMMAND(AudioMixerConfigCommand, "_AMC")
};
struct FairlightMixerConfigCommand {  // _FAC, 4: the switcher has a Fairlight-style mixer
  uint8_t inputs = 0, monitors = 0;
  CALDRANE_SWITCHER_COMMAND(FairlightMixerConfigCommand, "_FAC")
};
// Internal port types of InPr.
enum InternalPortType : uint8_t {
  kPortExternal = 0, kPortBlack = 1, kPortColorBars = 2, kPortColorGenerator = 3,
  kPortMediaPlayerFill = 4, kPortMediaPlayerKey = 5, kPortSuperSource = 6,
  kPortMixEffectOutput = 128, kPortAuxOutput = 129, kPortMask = 130, kPortMultiview = 131,
};
struct InputPropertiesCommand {  // InPr, 36
  uint16_t id = 0;
  std::string longName;   // at most 20 bytes
  std::string shortName;  // at most 4 bytes
  uint8_t namesAreDefault = 0;
  uint16_t availableExternalPorts = 0;
  uint16_t externalPortType = 0;
  uint8_t internalPortType = kPortExternal;
  uint8_t sourceAvailability = 0;
  uint8_t mixEffectAvailability = 0;
  CALDRANE_SWITCHER_COMMAND(InputPropertiesCommand, "InPr")
};
struct ProgramInputCommand {  // PrgI, 4
  uint8_t mixEffect = 0;
  uint16_t source = 0;
  CALDRANE_SWITCHER_COMMAND(ProgramInputCommand, "PrgI")
};
struct PreviewInputCommand {  // PrvI, 8
  uint8_t mixEffect = 0;
  uint16_t source = 0;
  uint8_t previewLive = 0;  // preview mixed into program during a transition
  CALDRANE_SWITCHER_COMMAND(PreviewInputCommand, "PrvI")
};
struct TransitionSettingsCommand {  // TrSS, 8
  uint8_t mixEffect = 0;
  uint8_t style = 0;      // 0 mix, 1 dip, 2 wipe, 3 DVE, 4 sting
  uint8_t selection = 1;  // bit 0 background, bit 1 on: keys
  uint8_t nextStyle = 0;
  uint8_t nextSelection = 1;
  CALDRANE_SWITCHER_COMMAND(TransitionSettingsCommand, "TrSS")
};
struct TransitionPreviewCommand {  // TrPr, 4
  uint8_t mixEffect = 0;
  uint8_t enabled = 0;
  CALDRANE_SWITCHER_COMMAND(TransitionPreviewCommand, "TrPr")
};
constexpr uint16_t kTransitionPositionMax = 10000;
struct TransitionPositionCommand {  // TrPs, 8
  uint8_t mixEffect = 0;
  uint8_t inTransition = 0;
  uint8_t framesRemaining = 0;
  uint16_t handlePosition = 0;  // 0..10000
  CALDRANE_SWITCHER_COMMAND(TransitionPositionCommand, "TrPs")
};
struct TransitionMixCommand {  // TMxP, 4
  uint8_t mixEffect = 0;
  uint8_t rate = 25;  // frames
  CALDRANE_SWITCHER_COMMAND(TransitionMixCommand, "TMxP")
};
struct AuxSourceCommand {  // AuxS, 4
  uint8_t aux = 0;
  uint16_t source = 0;
  CALDRANE_SWITCHER_COMMAND(AuxSourceCommand, "AuxS")
};
struct DownstreamKeySourcesCommand {  // DskB, 8
  uint8_t key = 0;
  uint16_t fill = 0;
  uint16_t cut = 0;
  CALDRANE_SWITCHER_COMMAND(DownstreamKeySourcesCommand, "DskB")
};
struct DownstreamKeyPropertiesCommand {  // DskP, 20
  uint8_t key = 0;
  uint8_t tie = 0;
  uint8_t rate = 25;
  uint8_t preMultiplied = 0;
  uint16_t clip = 0;
  uint16_t gain = 0;
  uint8_t invert = 0;
  uint8_t maskEnabled = 0;
  int16_t maskTop = 0, maskBottom = 0, maskLeft = 0, maskRight = 0;
  CALDRANE_SWITCHER_COMMAND(DownstreamKeyPropertiesCommand, "DskP")
};
struct DownstreamKeyStateCommand {  // DskS, 8; frames remaining at 4 before 2.29, at 5 from 2.29
  uint8_t key = 0;
  uint8_t onAir = 0;
  uint8_t inTransition = 0;
  uint8_t isAutoTransitioning = 0;
  uint8_t isTowardsOnAir = 0;  // from 2.29
  uint8_t framesRemaining = 0;
  CALDRANE_SWITCHER_COMMAND(DownstreamKeyStateCommand, "DskS")
};
// Classic audio source types and mix options.
enum AudioSourceType : uint8_t { kAudioSourceVideo = 0, kAudioSourceMediaPlayer = 1, kAudioSourceExternal = 2 };
enum AudioMixOption : uint8_t { kAudioMixOff = 0, kAudioMixOn = 1, kAudioMixAudioFollowVideo = 2 };
struct AudioMixerInputCommand {  // AMIP, 16 from 2.28, 20 before
  uint16_t index = 0;
  uint8_t sourceType = kAudioSourceVideo;
  uint16_t portType = 0;
  uint8_t mixOption = kAudioMixOff;
  uint16_t gain = 32768;  // 0 dB
  int16_t balance = 0;
  uint8_t rcaToXlrSupported = 0;  // from 2.28
  uint8_t rcaToXlrEnabled = 0;    // from 2.28
  CALDRANE_SWITCHER_COMMAND(AudioMixerInputCommand, "AMIP")
};
struct FairlightInputCommand {  // FAIP, 16; configurations at 9/10 from 2.30, at 11/12 before
  uint16_t index = 0;
  uint8_t inputType = 0;
  uint16_t externalPortType = 0;
  uint8_t supportedConfigurations = 0;
  uint8_t activeConfiguration = 0;
  uint8_t supportedInputLevels = 0;  // from 2.30
  uint8_t activeInputLevel = 0;      // from 2.30
  CALDRANE_SWITCHER_COMMAND(FairlightInputCommand, "FAIP")
};
struct FairlightSourceCommand {  // FASP, 52
  uint16_t index = 0;
  int64_t source = 0;
  uint8_t sourceType = 0;
  uint8_t maxFramesDelay = 0;
  uint8_t framesDelay = 0;
  int32_t gain = 0;  // 1/100 dB
  uint8_t hasStereoSimulation = 0;
  int16_t stereoSimulation = 0;
  uint8_t equalizerBands = 0;
  uint8_t equalizerEnabled = 0;
  int32_t equalizerGain = 0;
  int32_t makeUpGain = 0;
  int16_t balance = 0;
  int32_t faderGain = 0;
  uint8_t supportedMixOptions = 0;  // bit mask: 1 off, 2 on, 4 audio follows video
  uint8_t mixOption = 1;
  CALDRANE_SWITCHER_COMMAND(FairlightSourceCommand, "FASP")
};
struct InitCompleteCommand {  // InCm, 4: the end of the initial state
  CALDRANE_SWITCHER_COMMAND(InitCompleteCommand, "InCm")
};

// ---- Sent by a client ------------------------------------------------------------------------

struct ChangeProgramInputCommand {  // CPgI, 4
  uint8_t mixEffect = 0;
  uint16_t source = 0;
  CALDRANE_SWITCHER_COMMAND(ChangeProgramInputCommand, "CPgI")
};
struct ChangePreviewInputCommand {  // CPvI, 4
  uint8_t mixEffect = 0;
  uint16_t source = 0;
  CALDRANE_SWITCHER_COMMAND(ChangePreviewInputCommand, "CPvI")
};
struct CutCommand {  // DCut, 4
  uint8_t mixEffect = 0;
  CALDRANE_SWITCHER_COMMAND(CutCommand, "DCut")
};
struct AutoTransitionCommand {  // DAut, 4
  uint8_t mixEffect = 0;
  CALDRANE_SWITCHER_COMMAND(AutoTransitionCommand, "DAut")
};
struct ChangeTransitionPositionCommand {  // CTPs, 4
  uint8_t mixEffect = 0;
  uint16_t handlePosition = 0;
  CALDRANE_SWITCHER_COMMAND(ChangeTransitionPositionCommand, "CTPs")
};
struct ChangeTransitionSettingsCommand {  // CTTp, 4
  uint8_t mask = 0;  // bit 0 style, bit 1 selection
  uint8_t mixEffect = 0;
  uint8_t style = 0;
  uint8_t selection = 0;
  CALDRANE_SWITCHER_COMMAND(ChangeTransitionSettingsCommand, "CTTp")
};
struct ChangeAuxSourceCommand {  // CAuS, 4
  uint8_t mask = 1;
  uint8_t aux = 0;
  uint16_t source = 0;
  CALDRANE_SWITCHER_COMMAND(ChangeAuxSourceCommand, "CAuS")
};
struct ChangeDownstreamKeyOnAirCommand {  // CDsL, 4
  uint8_t key = 0;
  uint8_t onAir = 0;
  CALDRANE_SWITCHER_COMMAND(ChangeDownstreamKeyOnAirCommand, "CDsL")
};
struct DownstreamKeyAutoCommand {  // DDsA, 4: before 2.29 the key at 0; from 2.29 mask, key, towards-on-air
  uint8_t mask = 0;
  uint8_t key = 0;
  uint8_t isTowardsOnAir = 0;
  CALDRANE_SWITCHER_COMMAND(DownstreamKeyAutoCommand, "DDsA")
};
struct ChangeAudioMixerInputCommand {  // CAMI, 12
  uint8_t mask = 0;  // bit 0 mix option, 1 gain, 2 balance, 3 RCA to XLR
  uint16_t index = 0;
  uint8_t mixOption = 0;
  uint16_t gain = 0;
  int16_t balance = 0;
  uint8_t rcaToXlrEnabled = 0;
  CALDRANE_SWITCHER_COMMAND(ChangeAudioMixerInputCommand, "CAMI")
};

#undef CALDRANE_SWITCHER_COMMAND

}  // namespace switcher
