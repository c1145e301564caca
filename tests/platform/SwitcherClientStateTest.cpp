// The client's switcher state: what the initial commands build, and which events each later
// command gives, in which order.

#include "SwitcherAPI.h"
#include "SwitcherState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace switcher;

namespace {

// A command reduced to its name and bytes, so that one list can mix command types and also hold
// unknown or truncated commands written by hand.
struct Encoded {
  uint32_t name;
  std::vector<uint8_t> data;
};

template <class Command>
Encoded encoded(const Command& command) {
  return {Command::kName, command.encode(kDefaultProtocolVersion)};
}

InputPropertiesCommand input(uint16_t id, std::string name, uint8_t portType) {
  InputPropertiesCommand command;
  command.id = id;
  command.longName = std::move(name);
  command.internalPortType = portType;
  return command;
}

AudioMixerInputCommand audio(uint16_t index, uint8_t sourceType, uint8_t option) {
  AudioMixerInputCommand command;
  command.index = index;
  command.sourceType = sourceType;
  command.mixOption = option;
  return command;
}

// Applies the commands one by one and joins their events, so the result shows the order within a
// command as well as across commands.
std::vector<SwitcherEvent> applyAll(SwitcherState& state, const std::vector<Encoded>& commands) {
  std::vector<SwitcherEvent> events;
  for (const auto& command : commands) {
    auto more = state.apply(CommandView{command.name, command.data});
    events.insert(events.end(), more.begin(), more.end());
  }
  return events;
}

// One block, two keys, one aux output, a classic mixer with two inputs.
std::vector<Encoded> initialState() {
  // The values set here are the baseline for the event cases below: a case expects a change, or
  // none, relative to program 1, preview 2, key 1 on air and aux source 1.
  TopologyCommand topology;
  topology.mixEffects = 1;
  topology.downstreamKeys = 2;
  topology.auxes = 1;
  ProductIdCommand product;
  product.name = "Loopback Mini";
  PreviewInputCommand preview;
  preview.source = 2;
  DownstreamKeyStateCommand key1;
  // Key 1 is on air while key 0 keeps its defaults, which gives one key for each direction of
  // change.
  key1.key = 1;
  key1.onAir = 1;
  AuxSourceCommand aux;
  aux.source = 1;
  return {encoded(VersionCommand{2, 30}),
          encoded(product),
          encoded(topology),
          encoded(AudioMixerConfigCommand{2, 1, 0}),
          encoded(input(1, "Camera 1", kPortExternal)),
          encoded(input(2, "", kPortExternal)),
          encoded(input(1000, "Bars", kPortColorBars)),
          encoded(input(8001, "Aux 1", kPortAuxOutput)),
          encoded(ProgramInputCommand{0, 1}),
          encoded(preview),
          encoded(TransitionPositionCommand{}),
          encoded(aux),
          encoded(DownstreamKeyStateCommand{}),
          encoded(key1),
          encoded(audio(1, kAudioSourceVideo, kAudioMixOff)),
          encoded(audio(1101, kAudioSourceExternal, kAudioMixOn)),
          encoded(InitCompleteCommand{})};
}

// Drops the events of the initial commands; a separate test checks that there are none.
SwitcherState builtState() {
  SwitcherState state;
  applyAll(state, initialState());
  return state;
}

}  // namespace

TEST(SwitcherClientStateTest, TheInitialStateIsBuiltWithoutEvents) {
  SwitcherState state;
  const auto commands = initialState();
  // Applies everything except the closing InitCompleteCommand, to show that the state stays
  // incomplete and silent until then.
  EXPECT_TRUE(applyAll(state, {commands.begin(), commands.end() - 1}).empty());
  EXPECT_FALSE(state.complete);
  // Completing the state gives no event either.
  EXPECT_TRUE(applyAll(state, {commands.back()}).empty());
  ASSERT_TRUE(state.complete);

  EXPECT_EQ(state.productName, "Loopback Mini");
  EXPECT_TRUE(state.hasClassicAudio);
  EXPECT_FALSE(state.hasFairlightAudio);
  // Inputs are kept in the order they were announced: ids 1, 2, 1000 and 8001 sit at positions 0
  // to 3.
  ASSERT_EQ(state.inputs.size(), 4u);
  EXPECT_EQ(state.inputs[0].id, 1);
  EXPECT_EQ(state.inputs[0].longName, "Camera 1");
  EXPECT_EQ(state.inputs[3].id, 8001);
  // auxNumber takes a position in inputs, not an id: position 3 is input 8001, the first aux
  // output, while position 0 is a camera and gives no number. inputOfAux goes the opposite way,
  // from aux 0 to position 3.
  EXPECT_EQ(state.auxNumber(3), 0u);
  EXPECT_FALSE(state.auxNumber(0));
  EXPECT_EQ(state.inputOfAux(0), 3u);
  ASSERT_EQ(state.mixEffects.size(), 1u);
  EXPECT_EQ(state.mixEffects[0].program, 1);
  EXPECT_EQ(state.mixEffects[0].preview, 2);
  // One entry per key in the topology, with the key number as its position.
  EXPECT_EQ(state.downstreamKeysOnAir, (std::vector<bool>{false, true}));
  EXPECT_EQ(state.auxSources, (std::vector<uint16_t>{1}));
  ASSERT_EQ(state.audioInputs.size(), 2u);
  EXPECT_EQ(state.audioInputs[1].index, 1101);
  // Position 1 is audio input 1101, which was announced with kAudioMixOn.
  EXPECT_TRUE(SwitcherState::isMixedIn(state.audioInputs[1]));
}

TEST(SwitcherClientStateTest, PortTypesHaveTheirCodes) {
  // Pairs each port type from the protocol with the code the API reports. The last row uses 77, a
  // number without a type, which must give the unknown code.
  const struct {
    uint8_t internal;
    uint32_t code;
  } cases[] = {
      {kPortExternal, bmdSwitcherPortTypeExternal},       {kPortBlack, bmdSwitcherPortTypeBlack},
      {kPortColorBars, bmdSwitcherPortTypeColorBars},     {kPortColorGenerator, bmdSwitcherPortTypeColorGenerator},
      {kPortMediaPlayerFill, bmdSwitcherPortTypeMediaPlayerFill}, {kPortMediaPlayerKey, bmdSwitcherPortTypeMediaPlayerCut},
      {kPortSuperSource, bmdSwitcherPortTypeSuperSource}, {kPortMixEffectOutput, bmdSwitcherPortTypeMixEffectBlockOutput},
      {kPortAuxOutput, bmdSwitcherPortTypeAuxOutput},     {kPortMask, bmdSwitcherPortTypeKeyCutOutput},
      {kPortMultiview, bmdSwitcherPortTypeMultiview},     {77, bmdSwitcherPortTypeUnknown},
  };
  // The cast makes a failure print a number; a uint8_t would be printed as a character.
  for (const auto& c : cases) EXPECT_EQ(portTypeCode(c.internal), c.code) << int(c.internal);
}

namespace {

using T = SwitcherEventTarget;

// Commands applied to a freshly built state and the exact list of events they must give. An event
// names its target kind, the target's position and the property or event code; an empty list means
// the commands must pass silently.
struct EventCase {
  const char* name;
  std::vector<Encoded> commands;
  std::vector<SwitcherEvent> events;
};

// Leaves the block index at its default, as positionOf does, so both commands address the first
// block.
PreviewInputCommand previewOf(uint16_t source, uint8_t live) {
  PreviewInputCommand command;
  command.source = source;
  command.previewLive = live;
  return command;
}

TransitionPositionCommand positionOf(uint8_t inTransition, uint16_t position) {
  TransitionPositionCommand command;
  command.inTransition = inTransition;
  command.handlePosition = position;
  return command;
}

DownstreamKeyStateCommand keyOf(uint8_t key, uint8_t onAir) {
  DownstreamKeyStateCommand command;
  command.key = key;
  command.onAir = onAir;
  return command;
}

// Short names for the codes that recur in the table.
constexpr uint32_t kPgip = bmdSwitcherMixEffectBlockPropertyIdProgramInput;
constexpr uint32_t kPvip = bmdSwitcherMixEffectBlockPropertyIdPreviewInput;
constexpr uint32_t kPvlv = bmdSwitcherMixEffectBlockPropertyIdPreviewLive;
constexpr uint32_t kTsps = bmdSwitcherMixEffectBlockPropertyIdTransitionPosition;
constexpr uint32_t kIits = bmdSwitcherMixEffectBlockPropertyIdInTransition;
constexpr uint32_t kImiC = bmdSwitcherAudioInputEventTypeIsMixedInChanged;
constexpr uint32_t kAmoC = bmdSwitcherAudioInputEventTypeMixOptionChanged;

}  // namespace

TEST(SwitcherClientStateTest, LaterCommandsGiveTheirEventsInOrder) {
  // The selection is changed without an event; that the value itself is stored is checked in the
  // next test.
  TransitionSettingsCommand settings;
  settings.nextSelection = 3;
  // Positions in the expected events are not ids: renaming input 2 reports position 1, and audio
  // input 1101 reports position 1. In "preview goes live" the source was already 2, so the preview
  // event comes even when the source stays the same. Once a transition runs, a further move gives
  // only the position event. Going from on to follow video changes both the mixed-in state and the
  // option, but from off to follow video only the option, as the input is not mixed in either way.
  const EventCase cases[] = {
      {"program", {encoded(ProgramInputCommand{0, 2})}, {{T::MixEffect, 0, kPgip}}},
      {"preview without live change", {encoded(previewOf(1, 0))}, {{T::MixEffect, 0, kPvip}}},
      {"preview goes live", {encoded(previewOf(2, 1))}, {{T::MixEffect, 0, kPvip}, {T::MixEffect, 0, kPvlv}}},
      {"transition starts: position then state",
       {encoded(positionOf(1, 2500))},
       {{T::MixEffect, 0, kTsps}, {T::MixEffect, 0, kIits}}},
      {"same position again", {encoded(positionOf(0, 0))}, {}},
      {"position moves within a transition",
       {encoded(positionOf(1, 100)), encoded(positionOf(1, 200))},
       {{T::MixEffect, 0, kTsps}, {T::MixEffect, 0, kIits}, {T::MixEffect, 0, kTsps}}},
      {"next transition selection gives no event", {encoded(settings)}, {}},
      {"rename", {encoded(input(2, "Camera 2", kPortExternal))}, {{T::Input, 1, bmdSwitcherInputPropertyIdLongName}}},
      {"same name", {encoded(input(1, "Camera 1", kPortExternal))}, {}},
      {"a new input is not offered", {encoded(input(7, "Late", kPortExternal))}, {}},
      {"aux source", {encoded(AuxSourceCommand{0, 2})}, {{T::Aux, 0, bmdSwitcherInputAuxEventTypeInputSourceChanged}}},
      {"key goes on air", {encoded(keyOf(0, 1))}, {{T::DownstreamKey, 0, bmdSwitcherDownstreamKeyEventTypeOnAirChanged}}},
      {"key stays on air", {encoded(keyOf(1, 1))}, {}},
      {"audio on", {encoded(audio(1, kAudioSourceVideo, kAudioMixOn))}, {{T::AudioInput, 0, kImiC}, {T::AudioInput, 0, kAmoC}}},
      {"audio on to follow video",
       {encoded(audio(1101, kAudioSourceExternal, kAudioMixAudioFollowVideo))},
       {{T::AudioInput, 1, kImiC}, {T::AudioInput, 1, kAmoC}}},
      {"audio off to follow video", {encoded(audio(1, kAudioSourceVideo, kAudioMixAudioFollowVideo))}, {{T::AudioInput, 0, kAmoC}}},
      {"a new audio input is not offered", {encoded(audio(9, kAudioSourceVideo, kAudioMixOn))}, {}},
      {"blocks, keys and aux outputs beyond the topology",
       {encoded(ProgramInputCommand{3, 2}), encoded(keyOf(5, 1)), encoded(AuxSourceCommand{4, 1})},
       {}},
      {"an unknown command", {{fourCC("Xyzw"), {1, 2, 3, 4}}}, {}},
      {"a command too short for its layout", {{ProgramInputCommand::kName, {0}}}, {}},
  };
  for (const auto& c : cases) {
    // Each case starts from its own state, so no case depends on the changes or the order of the
    // others.
    SwitcherState state = builtState();
    EXPECT_EQ(applyAll(state, c.commands), c.events) << c.name;
  }
}

TEST(SwitcherClientStateTest, EachEventFollowsItsState) {
  SwitcherState state = builtState();
  // Both commands differ from the initial state, so the checks below cannot pass on leftover
  // values.
  applyAll(state, {encoded(positionOf(1, 10000)), encoded(previewOf(2, 1))});
  EXPECT_TRUE(state.mixEffects[0].inTransition);
  EXPECT_EQ(state.mixEffects[0].handlePosition, 10000);
  EXPECT_TRUE(state.mixEffects[0].previewLive);

  TransitionSettingsCommand settings;
  settings.nextSelection = 2;
  // Input 1 is announced again with a new name and another port type; the name must be taken over
  // and the type ignored. Key 1 was on air in the initial state, so this also covers a key going
  // off.
  applyAll(state, {encoded(settings), encoded(input(1, "Studio", kPortBlack)), encoded(keyOf(1, 0))});
  EXPECT_EQ(state.mixEffects[0].nextSelection, 2);
  EXPECT_EQ(state.inputs[0].longName, "Studio");
  EXPECT_EQ(state.inputs[0].internalPortType, kPortExternal);  // the kind of an input stays
  EXPECT_FALSE(state.downstreamKeysOnAir[1]);
}
