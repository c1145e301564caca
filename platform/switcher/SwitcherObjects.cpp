/*
 * Presents one connected session as a tree of reference-counted objects. Creating the switcher
 * object makes its inputs, mix-effect blocks, downstream keys and, with classic audio, an audio
 * mixer; callers reach these through QueryInterface and iterators. Getters read the session's
 * shared state by a fixed index, setters pack a command and hand it to the session, and callbacks
 * are registered with the session under a target kind and an index. Children hold the session
 * through a shared pointer, so they may outlive the switcher object, though its destruction shuts
 * the session down.
 */
#include "SwitcherObjects.h"

namespace switcher {

namespace {

using Target = SwitcherEventTarget;

// Walks a copy of a pointer list taken at construction. The iterator holds its own reference on
// each item, so a caller may release the switcher or mixer while iterating. One template serves
// four interfaces, which is why the interface id it answers to is passed in.
template <class Interface, class Element>
class ObjectIterator final : public Interface, SwitcherObjectCount {
 public:
  ObjectIterator(REFIID iid, const std::vector<Element*>& items) : iid_(iid), items_(items) {
    for (auto* item : items_) item->AddRef();
  }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == iid_ || iid == IID_IUnknown) return answerInterface(out, this);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  CALDRANE_SWITCHER_REFCOUNT
  HRESULT Next(Element** out) override {
    if (!out) return E_POINTER;
    // The position doesn't move past the end, so further calls keep answering S_FALSE with a null
    // pointer. With two items, the first two calls give items 0 and 1, and the third ends the
    // walk.
    if (next_ >= items_.size()) {
      *out = nullptr;
      return S_FALSE;
    }
    *out = items_[next_++];
    (*out)->AddRef();
    return S_OK;
  }

 private:
  ~ObjectIterator() override {
    for (auto* item : items_) item->Release();
  }
  const REFIID iid_;
  const std::vector<Element*> items_;
  size_t next_ = 0;
};

using InputIterator = ObjectIterator<IBMDSwitcherInputIterator, IBMDSwitcherInput>;
using MixEffectIterator = ObjectIterator<IBMDSwitcherMixEffectBlockIterator, IBMDSwitcherMixEffectBlock>;
using DownstreamKeyIterator = ObjectIterator<IBMDSwitcherDownstreamKeyIterator, IBMDSwitcherDownstreamKey>;
using AudioInputIterator = ObjectIterator<IBMDSwitcherAudioInputIterator, IBMDSwitcherAudioInput>;

// Gives back the reference the owner got by creating each object. An element lives on if a caller
// or iterator still holds it; clearing leaves no stale pointers in the owner's list.
template <class Element>
void releaseAll(std::vector<Element*>& items) {
  for (auto* item : items) item->Release();
  items.clear();
}

class AudioMixerObject final : public IBMDSwitcherAudioMixer, SwitcherObjectCount {
 public:
  AudioMixerObject(const std::shared_ptr<SwitcherSession>& session, size_t inputs) {
    for (size_t i = 0; i < inputs; ++i) inputs_.push_back(new SwitcherAudioInputObject(session, i));
  }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IBMDSwitcherAudioMixer || iid == IID_IUnknown) return answerInterface(out, this);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  CALDRANE_SWITCHER_REFCOUNT
  HRESULT CreateIterator(REFIID iid, void** iterator) override {
    if (!iterator) return E_POINTER;
    // The cast to the exact interface has to come before the conversion to void*, since the caller
    // will read the raw pointer as that interface. The new iterator's initial reference belongs to
    // the caller.
    if (iid == IID_IBMDSwitcherAudioInputIterator) {
      *iterator = static_cast<IBMDSwitcherAudioInputIterator*>(new AudioInputIterator(iid, inputs_));
      return S_OK;
    }
    *iterator = nullptr;
    return E_NOINTERFACE;
  }

 private:
  ~AudioMixerObject() override { releaseAll(inputs_); }
  std::vector<IBMDSwitcherAudioInput*> inputs_;
};

// Root object and owner of the others: it holds one reference on each child from creation to
// destruction. The child lists don't change after the constructor, so two iterators made at
// different times give the same objects in the same order.
class SwitcherObject final : public IBMDSwitcher, SwitcherObjectCount {
 public:
  explicit SwitcherObject(std::shared_ptr<SwitcherSession> session) : session_(std::move(session)) {
    // One copy of the state fixes all the list sizes, so they agree with each other. Children are
    // numbered by list position, not by switcher id: three inputs get 0, 1 and 2 whatever their
    // ids are. Getters use that position without a bounds check, so the session's lists must not
    // shrink below it.
    const SwitcherState state = session_->state();
    for (size_t i = 0; i < state.inputs.size(); ++i) inputs_.push_back(new SwitcherInputObject(session_, i));
    for (size_t i = 0; i < state.mixEffects.size(); ++i) mixEffects_.push_back(new SwitcherMixEffectObject(session_, i));
    for (size_t i = 0; i < state.downstreamKeysOnAir.size(); ++i)
      keys_.push_back(new SwitcherDownstreamKeyObject(session_, i));
    if (state.hasClassicAudio) mixer_ = new AudioMixerObject(session_, state.audioInputs.size());
  }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IBMDSwitcher || iid == IID_IUnknown) return answerInterface(out, this);
    // The mixer is a separate object, so the reference added counts on the mixer and not on the
    // switcher. Holding just the mixer doesn't keep the connection up. Without classic audio it is
    // null and the request ends in E_NOINTERFACE.
    if (iid == IID_IBMDSwitcherAudioMixer && mixer_) return answerInterface(out, mixer_);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  CALDRANE_SWITCHER_REFCOUNT
  HRESULT GetProductName(QString* name) override {
    if (!name) return E_POINTER;
    *name = QString::fromUtf8(session_->read([](const SwitcherState& s) { return s.productName; }));
    return S_OK;
  }
  HRESULT AddCallback(IBMDSwitcherCallback* callback) override {
    return session_->callbacks().add(Target::Switcher, 0, callback);
  }
  HRESULT RemoveCallback(IBMDSwitcherCallback* callback) override {
    return session_->callbacks().remove(Target::Switcher, 0, callback);
  }
  HRESULT CreateIterator(REFIID iid, void** iterator) override {
    if (!iterator) return E_POINTER;
    if (iid == IID_IBMDSwitcherInputIterator) {
      *iterator = static_cast<IBMDSwitcherInputIterator*>(new InputIterator(iid, inputs_));
    } else if (iid == IID_IBMDSwitcherMixEffectBlockIterator) {
      *iterator = static_cast<IBMDSwitcherMixEffectBlockIterator*>(new MixEffectIterator(iid, mixEffects_));
    } else if (iid == IID_IBMDSwitcherDownstreamKeyIterator) {
      *iterator = static_cast<IBMDSwitcherDownstreamKeyIterator*>(new DownstreamKeyIterator(iid, keys_));
    } else {
      *iterator = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }

 private:
  ~SwitcherObject() override {
    // The switcher's last release ends the connection; objects still held keep its last state.
    session_->shutdown();
    releaseAll(inputs_);
    releaseAll(mixEffects_);
    releaseAll(keys_);
    if (mixer_) mixer_->Release();
  }
  const std::shared_ptr<SwitcherSession> session_;
  std::vector<IBMDSwitcherInput*> inputs_;
  std::vector<IBMDSwitcherMixEffectBlock*> mixEffects_;
  std::vector<IBMDSwitcherDownstreamKey*> keys_;
  IBMDSwitcherAudioMixer* mixer_ = nullptr;
};

}  // namespace

IBMDSwitcher* makeSwitcherObject(std::shared_ptr<SwitcherSession> session) { return new SwitcherObject(std::move(session)); }

// Takes the reference for the caller before storing the pointer. What is stored is the IUnknown
// base of whichever interface pointer was passed, so a class with several interfaces must cast to
// the wanted one first.
HRESULT answerInterface(void** out, IUnknown* object) {
  object->AddRef();
  *out = object;
  return S_OK;
}

// ---- Inputs -----------------------------------------------------------------------------------

SwitcherInputObject::SwitcherInputObject(std::shared_ptr<SwitcherSession> session, size_t index)
    : session_(std::move(session)), index_(index) {
  // Looked up once and kept. An input that is no aux output has no number here, and that decides
  // whether the aux interface, the source calls and the aux callbacks work.
  aux_ = session_->read([&](const SwitcherState& s) { return s.auxNumber(index_); });
}

HRESULT SwitcherInputObject::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // The class has two interface bases, so the cast picks which one the caller gets. A request for
  // IUnknown gets the input base, the same pointer each time, so callers can compare identities.
  if (iid == IID_IBMDSwitcherInput || iid == IID_IUnknown) return answerInterface(out, static_cast<IBMDSwitcherInput*>(this));
  if (iid == IID_IBMDSwitcherInputAux && aux_) return answerInterface(out, static_cast<IBMDSwitcherInputAux*>(this));
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT SwitcherInputObject::GetInputId(BMDSwitcherInputId* id) {
  if (!id) return E_POINTER;
  *id = session_->read([&](const SwitcherState& s) { return BMDSwitcherInputId(s.inputs[index_].id); });
  return S_OK;
}

HRESULT SwitcherInputObject::GetInt(uint32_t propertyId, int64_t* value) {
  if (!value) return E_POINTER;
  if (propertyId != bmdSwitcherInputPropertyIdPortType) return E_INVALIDARG;
  *value = session_->read([&](const SwitcherState& s) { return int64_t(portTypeCode(s.inputs[index_].internalPortType)); });
  return S_OK;
}

HRESULT SwitcherInputObject::GetString(uint32_t propertyId, QString* value) {
  if (!value) return E_POINTER;
  std::string text;
  if (propertyId == bmdSwitcherInputPropertyIdLongName)
    text = session_->read([&](const SwitcherState& s) { return s.inputs[index_].longName; });
  else if (propertyId == bmdSwitcherInputPropertyIdShortName)
    text = session_->read([&](const SwitcherState& s) { return s.inputs[index_].shortName; });
  else
    return E_INVALIDARG;
  // An empty name counts as a failure and leaves `value` untouched; an unsupported property id
  // answers E_INVALIDARG instead.
  if (text.empty()) return E_FAIL;
  *value = QString::fromUtf8(text);
  return S_OK;
}

HRESULT SwitcherInputObject::AddCallback(IBMDSwitcherInputCallback* callback) {
  return session_->callbacks().add(Target::Input, index_, callback);
}
HRESULT SwitcherInputObject::RemoveCallback(IBMDSwitcherInputCallback* callback) {
  return session_->callbacks().remove(Target::Input, index_, callback);
}

HRESULT SwitcherInputObject::GetInputSource(BMDSwitcherInputId* source) {
  if (!source) return E_POINTER;
  if (!aux_) return E_FAIL;
  *source = session_->read([&](const SwitcherState& s) {
    // The aux number may lie past the list held, for example aux 2 when there are two sources (0
    // and 1). That answers source 0 with S_OK rather than reading out of range.
    return *aux_ < s.auxSources.size() ? BMDSwitcherInputId(s.auxSources[*aux_]) : BMDSwitcherInputId(0);
  });
  return S_OK;
}

HRESULT SwitcherInputObject::SetInputSource(BMDSwitcherInputId source) {
  if (!aux_) return E_FAIL;
  // The id travels as 16 bits. Without this check 65537 would be cut to 1 and route a different
  // source.
  if (source < 0 || source > 0xFFFF) return E_INVALIDARG;
  ChangeAuxSourceCommand command;
  command.mask = 1;
  command.aux = uint8_t(*aux_);
  command.source = uint16_t(source);
  return session_->send(command);
}

HRESULT SwitcherInputObject::AddCallback(IBMDSwitcherInputAuxCallback* callback) {
  if (!aux_) return E_FAIL;
  // Aux callbacks are filed under the aux number, while input callbacks use the list position. Aux
  // 0 at input position 12 registers its two kinds as (Aux, 0) and (Input, 12), so whoever raises
  // an event must use the matching number.
  return session_->callbacks().add(Target::Aux, *aux_, callback);
}
HRESULT SwitcherInputObject::RemoveCallback(IBMDSwitcherInputAuxCallback* callback) {
  if (!aux_) return E_FAIL;
  return session_->callbacks().remove(Target::Aux, *aux_, callback);
}

// ---- Mix-effect blocks ------------------------------------------------------------------------

SwitcherMixEffectObject::SwitcherMixEffectObject(std::shared_ptr<SwitcherSession> session, size_t index)
    : session_(std::move(session)), index_(index) {}

HRESULT SwitcherMixEffectObject::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IBMDSwitcherMixEffectBlock || iid == IID_IUnknown)
    return answerInterface(out, static_cast<IBMDSwitcherMixEffectBlock*>(this));
  if (iid == IID_IBMDSwitcherTransitionParameters)
    return answerInterface(out, static_cast<IBMDSwitcherTransitionParameters*>(this));
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT SwitcherMixEffectObject::GetInt(uint32_t propertyId, int64_t* value) {
  if (!value) return E_POINTER;
  const auto me = session_->read([&](const SwitcherState& s) { return s.mixEffects[index_]; });
  switch (propertyId) {
    case bmdSwitcherMixEffectBlockPropertyIdProgramInput: *value = me.program; return S_OK;
    case bmdSwitcherMixEffectBlockPropertyIdPreviewInput: *value = me.preview; return S_OK;
    case bmdSwitcherMixEffectBlockPropertyIdTransitionFramesRemaining: *value = me.framesRemaining; return S_OK;
    case bmdSwitcherMixEffectBlockPropertyIdInTransition: *value = me.inTransition ? 1 : 0; return S_OK;
    case bmdSwitcherMixEffectBlockPropertyIdPreviewLive: *value = me.previewLive ? 1 : 0; return S_OK;
    default: return E_INVALIDARG;
  }
}

HRESULT SwitcherMixEffectObject::SetInt(uint32_t propertyId, int64_t value) {
  // Checked ahead of the property id because both writable properties are 16-bit source ids in
  // their commands: 70000 is refused here instead of becoming 4464. A new property with another
  // range would need its own check.
  if (value < 0 || value > 0xFFFF) return E_INVALIDARG;
  if (propertyId == bmdSwitcherMixEffectBlockPropertyIdProgramInput) {
    ChangeProgramInputCommand command;
    // The list position doubles as the switcher's own block number, unlike inputs, whose ids are
    // stored separately.
    command.mixEffect = uint8_t(index_);
    command.source = uint16_t(value);
    return session_->send(command);
  }
  if (propertyId == bmdSwitcherMixEffectBlockPropertyIdPreviewInput) {
    ChangePreviewInputCommand command;
    command.mixEffect = uint8_t(index_);
    command.source = uint16_t(value);
    return session_->send(command);
  }
  return E_INVALIDARG;
}

HRESULT SwitcherMixEffectObject::GetFloat(uint32_t propertyId, double* value) {
  if (!value) return E_POINTER;
  if (propertyId != bmdSwitcherMixEffectBlockPropertyIdTransitionPosition) return E_INVALIDARG;
  // Flag and position come from the same copy, so they match. During a transition a handle
  // position of 2500 gives 0.25, and 10000 gives 1.0.
  const auto me = session_->read([&](const SwitcherState& s) { return s.mixEffects[index_]; });
  // An idle block is at the start, whatever handle position the switcher last reported.
  *value = me.inTransition ? me.handlePosition / double(kTransitionPositionMax) : 0.0;
  return S_OK;
}

HRESULT SwitcherMixEffectObject::GetFlag(uint32_t propertyId, bool* value) {
  if (!value) return E_POINTER;
  const auto me = session_->read([&](const SwitcherState& s) { return s.mixEffects[index_]; });
  if (propertyId == bmdSwitcherMixEffectBlockPropertyIdInTransition) {
    *value = me.inTransition;
    return S_OK;
  }
  if (propertyId == bmdSwitcherMixEffectBlockPropertyIdPreviewLive) {
    *value = me.previewLive;
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT SwitcherMixEffectObject::PerformCut() {
  CutCommand command;
  command.mixEffect = uint8_t(index_);
  return session_->send(command);
}

HRESULT SwitcherMixEffectObject::PerformAutoTransition() {
  AutoTransitionCommand command;
  command.mixEffect = uint8_t(index_);
  return session_->send(command);
}

HRESULT SwitcherMixEffectObject::AddCallback(IBMDSwitcherMixEffectBlockCallback* callback) {
  return session_->callbacks().add(Target::MixEffect, index_, callback);
}
HRESULT SwitcherMixEffectObject::RemoveCallback(IBMDSwitcherMixEffectBlockCallback* callback) {
  return session_->callbacks().remove(Target::MixEffect, index_, callback);
}

HRESULT SwitcherMixEffectObject::GetNextTransitionSelection(uint32_t* selection) {
  if (!selection) return E_POINTER;
  *selection = session_->read([&](const SwitcherState& s) { return uint32_t(s.mixEffects[index_].nextSelection); });
  return S_OK;
}

HRESULT SwitcherMixEffectObject::SetNextTransitionSelection(uint32_t selection) {
  // Bit 0 is the background and the bits above it are keys, so 3 means background plus first key.
  // Zero would leave nothing to transition, and the field has 8 bits: 256 would be cut to 0.
  if (selection == 0 || selection > 0xFF) return E_INVALIDARG;
  ChangeTransitionSettingsCommand command;
  // Bit 1 marks the selection as the field to change. The style stays 0 in the command, but its
  // bit is clear, so that 0 isn't a request for a mix.
  command.mask = 2;
  command.mixEffect = uint8_t(index_);
  command.selection = uint8_t(selection);
  return session_->send(command);
}

// ---- Downstream keys --------------------------------------------------------------------------

SwitcherDownstreamKeyObject::SwitcherDownstreamKeyObject(std::shared_ptr<SwitcherSession> session, size_t index)
    : session_(std::move(session)), index_(index) {}

HRESULT SwitcherDownstreamKeyObject::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IBMDSwitcherDownstreamKey || iid == IID_IUnknown) return answerInterface(out, this);
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT SwitcherDownstreamKeyObject::GetOnAir(bool* onAir) {
  if (!onAir) return E_POINTER;
  *onAir = session_->read([&](const SwitcherState& s) { return bool(s.downstreamKeysOnAir[index_]); });
  return S_OK;
}

// Asks for an explicit state rather than a toggle, so repeating the call asks for the same result.
HRESULT SwitcherDownstreamKeyObject::SetOnAir(bool onAir) {
  ChangeDownstreamKeyOnAirCommand command;
  command.key = uint8_t(index_);
  command.onAir = onAir ? 1 : 0;
  return session_->send(command);
}

HRESULT SwitcherDownstreamKeyObject::AddCallback(IBMDSwitcherDownstreamKeyCallback* callback) {
  return session_->callbacks().add(Target::DownstreamKey, index_, callback);
}
HRESULT SwitcherDownstreamKeyObject::RemoveCallback(IBMDSwitcherDownstreamKeyCallback* callback) {
  return session_->callbacks().remove(Target::DownstreamKey, index_, callback);
}

// ---- Audio inputs -----------------------------------------------------------------------------

SwitcherAudioInputObject::SwitcherAudioInputObject(std::shared_ptr<SwitcherSession> session, size_t index)
    : session_(std::move(session)), index_(index) {}

HRESULT SwitcherAudioInputObject::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IBMDSwitcherAudioInput || iid == IID_IUnknown) return answerInterface(out, this);
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT SwitcherAudioInputObject::GetType(uint32_t* type) {
  if (!type) return E_POINTER;
  const uint8_t sourceType = session_->read([&](const SwitcherState& s) { return s.audioInputs[index_].sourceType; });
  // A byte that is neither external nor media player, even one outside the enum, is reported as
  // embedded with video, so the call still gives a type.
  switch (sourceType) {
    case kAudioSourceExternal: *type = bmdSwitcherAudioInputTypeExternal; break;
    case kAudioSourceMediaPlayer: *type = bmdSwitcherAudioInputTypeMediaPlayer; break;
    default: *type = bmdSwitcherAudioInputTypeEmbeddedWithVideo; break;
  }
  return S_OK;
}

HRESULT SwitcherAudioInputObject::GetMixOption(uint32_t* mixOption) {
  if (!mixOption) return E_POINTER;
  const uint8_t option = session_->read([&](const SwitcherState& s) { return s.audioInputs[index_].mixOption; });
  switch (option) {
    case kAudioMixOn: *mixOption = bmdSwitcherAudioMixOptionOn; break;
    case kAudioMixAudioFollowVideo: *mixOption = bmdSwitcherAudioMixOptionAudioFollowVideo; break;
    default: *mixOption = bmdSwitcherAudioMixOptionOff; break;
  }
  return S_OK;
}

HRESULT SwitcherAudioInputObject::SetMixOption(uint32_t mixOption) {
  ChangeAudioMixerInputCommand command;
  // Marks the mix option alone; gain and balance stay 0 in the command, and their clear bits say
  // those zeros aren't to be applied.
  command.mask = 1;
  // The command needs the switcher's own audio input number, which is kept in the state and may
  // differ from this object's list position. The callbacks use the position instead.
  command.index = session_->read([&](const SwitcherState& s) { return s.audioInputs[index_].index; });
  switch (mixOption) {
    case bmdSwitcherAudioMixOptionOff: command.mixOption = kAudioMixOff; break;
    case bmdSwitcherAudioMixOptionOn: command.mixOption = kAudioMixOn; break;
    case bmdSwitcherAudioMixOptionAudioFollowVideo: command.mixOption = kAudioMixAudioFollowVideo; break;
    default: return E_INVALIDARG;
  }
  return session_->send(command);
}

HRESULT SwitcherAudioInputObject::IsMixedIn(bool* mixedIn) {
  if (!mixedIn) return E_POINTER;
  *mixedIn = session_->read([&](const SwitcherState& s) { return SwitcherState::isMixedIn(s.audioInputs[index_]); });
  return S_OK;
}

HRESULT SwitcherAudioInputObject::AddCallback(IBMDSwitcherAudioInputCallback* callback) {
  return session_->callbacks().add(Target::AudioInput, index_, callback);
}
HRESULT SwitcherAudioInputObject::RemoveCallback(IBMDSwitcherAudioInputCallback* callback) {
  return session_->callbacks().remove(Target::AudioInput, index_, callback);
}

}  // namespace switcher
