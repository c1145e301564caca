/*
 * Builds a picture of a switcher from its state commands and tells what changed as events. Each
 * command goes to apply, which tries one decoder after another, stores the values of the first
 * that accepts it and records events through one local helper. While the initial state is being
 * read the tables are sized and filled without events; once it is complete, apply adds no more
 * entries and only updates values. The topology has to come before the per-block commands, because
 * those are checked against the table sizes it sets. Two lookups translate between an input's
 * position and its number among the aux outputs.
 */
#include "SwitcherState.h"

#include "SwitcherAPI.h"

#include <algorithm>

namespace switcher {

namespace {

using Target = SwitcherEventTarget;

// Gives nothing both when the name differs and when decoding yields nothing, so in apply a command
// that can't be decoded falls through its own branch and leaves the state as it was. The name is
// compared first, so data is never read with another command's layout.
template <class Command>
std::optional<Command> decoded(const CommandView& command, ProtocolVersion version) {
  if (command.name != Command::kName) return std::nullopt;
  return Command::decode(command.data, version);
}

}  // namespace

uint32_t portTypeCode(uint8_t internalPortType) {
  switch (internalPortType) {
    case kPortExternal: return bmdSwitcherPortTypeExternal;
    case kPortBlack: return bmdSwitcherPortTypeBlack;
    case kPortColorBars: return bmdSwitcherPortTypeColorBars;
    case kPortColorGenerator: return bmdSwitcherPortTypeColorGenerator;
    case kPortMediaPlayerFill: return bmdSwitcherPortTypeMediaPlayerFill;
    case kPortMediaPlayerKey: return bmdSwitcherPortTypeMediaPlayerCut;
    case kPortSuperSource: return bmdSwitcherPortTypeSuperSource;
    case kPortMixEffectOutput: return bmdSwitcherPortTypeMixEffectBlockOutput;
    case kPortAuxOutput: return bmdSwitcherPortTypeAuxOutput;
    case kPortMask: return bmdSwitcherPortTypeKeyCutOutput;
    case kPortMultiview: return bmdSwitcherPortTypeMultiview;
    // A code without a case still gets an answer, the unknown type, so callers need no error path.
    default: return bmdSwitcherPortTypeUnknown;
  }
}

// Counts the aux outputs that stand before the input. With the port types external, aux, black,
// aux, index 1 gives 0, index 3 gives 1 and index 2 gives nothing.
std::optional<size_t> SwitcherState::auxNumber(size_t inputIndex) const {
  // The range test has to stay first: it keeps the second test from reading past the end.
  if (inputIndex >= inputs.size() || inputs[inputIndex].internalPortType != kPortAuxOutput) return std::nullopt;
  return size_t(std::count_if(inputs.begin(), inputs.begin() + ptrdiff_t(inputIndex),
                              [](const SwitcherInputState& input) { return input.internalPortType == kPortAuxOutput; }));
}

// The inverse of auxNumber. With external, aux, black, aux, aux 1 gives index 3 and aux 2 gives
// nothing.
std::optional<size_t> SwitcherState::inputOfAux(size_t aux) const {
  size_t seen = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].internalPortType != kPortAuxOutput) continue;
    // Compares the count before this input is added, so the first aux output found answers to
    // number 0.
    if (seen++ == aux) return i;
  }
  return std::nullopt;
}

std::vector<SwitcherEvent> SwitcherState::apply(const CommandView& command) {
  std::vector<SwitcherEvent> events;
  // Only the event is dropped before completion; the caller has already stored the new value by
  // then.
  auto fire = [&](Target target, size_t index, uint32_t type) {
    if (complete) events.push_back({target, index, type});
  };

  // Every decoder gets the version as it stands now, so a version command affects the commands
  // after it, not itself.
  if (auto c = decoded<VersionCommand>(command, version)) {
    version = {c->major, c->minor};
    versionSeen = true;
  } else if (auto c = decoded<ProductIdCommand>(command, version)) {
    productName = c->name;
  } else if (auto c = decoded<TopologyCommand>(command, version)) {
    // Ignored after completion, so that indexes already handed out in events stay within the
    // tables.
    if (!complete) {
      mixEffects.resize(c->mixEffects);
      downstreamKeysOnAir.resize(c->downstreamKeys, false);
      auxSources.resize(c->auxes, 0);
    }
  } else if (command.name == AudioMixerConfigCommand::kName) {
    hasClassicAudio = true;
  } else if (command.name == FairlightMixerConfigCommand::kName) {
    hasFairlightAudio = true;
  } else if (auto c = decoded<InputPropertiesCommand>(command, version)) {
    // Inputs are found by id, but events carry the position in the vector, which is the order of
    // first arrival.
    auto it = std::find_if(inputs.begin(), inputs.end(), [&](const SwitcherInputState& input) { return input.id == c->id; });
    if (it == inputs.end()) {
      if (complete) return events;  // inputs that appear later are not offered
      inputs.push_back({c->id, c->longName, c->shortName, c->internalPortType});
    } else {
      // Compared before the old name is overwritten. A change of the short name alone is stored
      // without an event.
      const bool renamed = it->longName != c->longName;
      it->longName = c->longName;
      it->shortName = c->shortName;
      // The port type stays fixed after completion; a change would shift the numbers that
      // auxNumber and inputOfAux give.
      if (!complete) it->internalPortType = c->internalPortType;
      if (renamed) fire(Target::Input, size_t(it - inputs.begin()), bmdSwitcherInputPropertyIdLongName);
    }
  } else if (auto c = decoded<ProgramInputCommand>(command, version)) {
    if (c->mixEffect < mixEffects.size()) {
      mixEffects[c->mixEffect].program = c->source;
      // Sent for each program command, even when the source is the same as before.
      fire(Target::MixEffect, c->mixEffect, bmdSwitcherMixEffectBlockPropertyIdProgramInput);
    }
  } else if (auto c = decoded<PreviewInputCommand>(command, version)) {
    if (c->mixEffect < mixEffects.size()) {
      auto& me = mixEffects[c->mixEffect];
      const bool live = c->previewLive != 0;
      const bool liveChanged = me.previewLive != live;
      me.preview = c->source;
      me.previewLive = live;
      fire(Target::MixEffect, c->mixEffect, bmdSwitcherMixEffectBlockPropertyIdPreviewInput);
      // The preview source is reported each time, but its live flag only when it flips.
      if (liveChanged) fire(Target::MixEffect, c->mixEffect, bmdSwitcherMixEffectBlockPropertyIdPreviewLive);
    }
  } else if (auto c = decoded<TransitionPositionCommand>(command, version)) {
    if (c->mixEffect < mixEffects.size()) {
      auto& me = mixEffects[c->mixEffect];
      // Limited before the comparison, so a second value beyond the maximum does not count as a
      // movement.
      const uint16_t position = std::min(c->handlePosition, kTransitionPositionMax);
      const bool inTransition = c->inTransition != 0;
      const bool moved = me.handlePosition != position;
      const bool changedState = me.inTransition != inTransition;
      me.handlePosition = position;
      me.inTransition = inTransition;
      // The remaining frames are stored without an event of their own.
      me.framesRemaining = c->framesRemaining;
      if (moved) fire(Target::MixEffect, c->mixEffect, bmdSwitcherMixEffectBlockPropertyIdTransitionPosition);
      if (changedState) fire(Target::MixEffect, c->mixEffect, bmdSwitcherMixEffectBlockPropertyIdInTransition);
    }
  } else if (auto c = decoded<TransitionSettingsCommand>(command, version)) {
    if (c->mixEffect < mixEffects.size()) {
      mixEffects[c->mixEffect].nextStyle = c->nextStyle;
      mixEffects[c->mixEffect].nextSelection = c->nextSelection;
    }
  } else if (auto c = decoded<AuxSourceCommand>(command, version)) {
    if (c->aux < auxSources.size()) {
      auxSources[c->aux] = c->source;
      fire(Target::Aux, c->aux, bmdSwitcherInputAuxEventTypeInputSourceChanged);
    }
  } else if (auto c = decoded<DownstreamKeyStateCommand>(command, version)) {
    if (c->key < downstreamKeysOnAir.size()) {
      const bool onAir = c->onAir != 0;
      const bool changed = downstreamKeysOnAir[c->key] != onAir;
      downstreamKeysOnAir[c->key] = onAir;
      if (changed) fire(Target::DownstreamKey, c->key, bmdSwitcherDownstreamKeyEventTypeOnAirChanged);
    }
  } else if (auto c = decoded<AudioMixerInputCommand>(command, version)) {
    auto it = std::find_if(audioInputs.begin(), audioInputs.end(),
                           [&](const SwitcherAudioInputState& input) { return input.index == c->index; });
    if (it == audioInputs.end()) {
      if (complete) return events;
      audioInputs.push_back({c->index, c->sourceType, c->mixOption});
    } else {
      // Mixed-in state and option are compared separately. Going from off to on gives both events;
      // going from off to an option other than on gives only the option event.
      const bool wasMixedIn = isMixedIn(*it);
      const bool optionChanged = it->mixOption != c->mixOption;
      it->mixOption = c->mixOption;
      if (!complete) it->sourceType = c->sourceType;
      const size_t index = size_t(it - audioInputs.begin());
      if (wasMixedIn != isMixedIn(*it)) fire(Target::AudioInput, index, bmdSwitcherAudioInputEventTypeIsMixedInChanged);
      if (optionChanged) fire(Target::AudioInput, index, bmdSwitcherAudioInputEventTypeMixOptionChanged);
    }
  } else if (decoded<FairlightInputCommand>(command, version) || decoded<FairlightSourceCommand>(command, version)) {
    // A Fairlight mixer offers no classic audio inputs.
  } else if (command.name == InitCompleteCommand::kName) {
    // From the next command on, events are recorded; completion itself gives none.
    complete = true;
  }
  // Anything else (keyer details, Fairlight sources, commands we do not know) changes nothing.
  return events;
}

}  // namespace switcher
