/*
 * Declares the handles a caller uses to reach a connected switcher. Each pairs a shared session
 * with an index fixed at construction and has no SwitcherState member of its own. A handle starts
 * with one reference, which belongs to its creator; AddRef and Release come from one macro over a
 * common counter. The Release that reaches zero deletes the handle, and with it the handle's share
 * of the session.
 */
#pragma once

// The library's objects over a connection: the switcher, its inputs (aux outputs among them),
// mix-effect blocks, downstream keys and the classic audio mixer with its inputs, and iterators
// over them. Each is reference-counted and shares the connection, so an object held after the
// switcher's last release still answers from the last state.

#include "SwitcherAPI.h"
#include "SwitcherSession.h"

#include <atomic>
#include <memory>
#include <vector>

namespace switcher {

class SwitcherInputObject;
class SwitcherMixEffectObject;
class SwitcherDownstreamKeyObject;
class SwitcherAudioMixerObject;

// Makes the switcher object of a connected session (held once for the caller).
IBMDSwitcher* makeSwitcherObject(std::shared_ptr<SwitcherSession> session);

// Answers for `iid` with `object`, held, or E_NOINTERFACE and null.
HRESULT answerInterface(void** out, IUnknown* object);

// Keeps the count apart from the interfaces, so a class that implements two of them still has a
// single count. The base is inherited privately and its methods are protected, so outside code
// changes the count only through AddRef and Release.
class SwitcherObjectCount {
 protected:
  uint32_t addRef() { return ++refs_; }
  // Returns true only for the call that reached zero. The count is taken from the decrement
  // itself: when two last holders release together, one gets 1 and the other 0, so just one
  // deletes.
  bool release(uint32_t& left) {
    left = --refs_;
    return left == 0;
  }

 private:
  std::atomic<uint32_t> refs_{1};
};

// Expanded in each concrete class because the delete needs that class's private destructor. `left`
// is a local, so returning it after the delete touches no freed member.
#define CALDRANE_SWITCHER_REFCOUNT                       \
  uint32_t AddRef() override { return addRef(); }        \
  uint32_t Release() override {                          \
    uint32_t left = 0;                                   \
    if (release(left)) delete this;                      \
    return left;                                         \
  }

class SwitcherInputObject final : public IBMDSwitcherInput, public IBMDSwitcherInputAux, SwitcherObjectCount {
 public:
  SwitcherInputObject(std::shared_ptr<SwitcherSession> session, size_t index);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  CALDRANE_SWITCHER_REFCOUNT
  HRESULT GetInputId(BMDSwitcherInputId* id) override;
  HRESULT GetInt(uint32_t propertyId, int64_t* value) override;
  HRESULT GetString(uint32_t propertyId, QString* value) override;
  // Differs from the aux overload below by callback type alone, so a bare nullptr, or an object
  // that implements both callback interfaces, needs a cast to choose one.
  HRESULT AddCallback(IBMDSwitcherInputCallback* callback) override;
  HRESULT RemoveCallback(IBMDSwitcherInputCallback* callback) override;
  HRESULT GetInputSource(BMDSwitcherInputId* source) override;
  HRESULT SetInputSource(BMDSwitcherInputId source) override;
  HRESULT AddCallback(IBMDSwitcherInputAuxCallback* callback) override;
  HRESULT RemoveCallback(IBMDSwitcherInputAuxCallback* callback) override;

 private:
  ~SwitcherInputObject() override = default;
  const std::shared_ptr<SwitcherSession> session_;
  const size_t index_;
  // May be empty, unlike index_, so code that uses it has to check first.
  std::optional<size_t> aux_;
};

// References taken through either interface feed the same count, so holding the transition
// parameters keeps the whole block alive.
class SwitcherMixEffectObject final : public IBMDSwitcherMixEffectBlock,
                                      public IBMDSwitcherTransitionParameters,
                                      SwitcherObjectCount {
 public:
  SwitcherMixEffectObject(std::shared_ptr<SwitcherSession> session, size_t index);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  CALDRANE_SWITCHER_REFCOUNT
  HRESULT GetInt(uint32_t propertyId, int64_t* value) override;
  HRESULT SetInt(uint32_t propertyId, int64_t value) override;
  HRESULT GetFloat(uint32_t propertyId, double* value) override;
  HRESULT GetFlag(uint32_t propertyId, bool* value) override;
  HRESULT PerformCut() override;
  HRESULT PerformAutoTransition() override;
  HRESULT AddCallback(IBMDSwitcherMixEffectBlockCallback* callback) override;
  HRESULT RemoveCallback(IBMDSwitcherMixEffectBlockCallback* callback) override;
  HRESULT GetNextTransitionSelection(uint32_t* selection) override;
  HRESULT SetNextTransitionSelection(uint32_t selection) override;

 private:
  ~SwitcherMixEffectObject() override = default;
  const std::shared_ptr<SwitcherSession> session_;
  const size_t index_;
};

class SwitcherDownstreamKeyObject final : public IBMDSwitcherDownstreamKey, SwitcherObjectCount {
 public:
  SwitcherDownstreamKeyObject(std::shared_ptr<SwitcherSession> session, size_t index);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  CALDRANE_SWITCHER_REFCOUNT
  HRESULT GetOnAir(bool* onAir) override;
  HRESULT SetOnAir(bool onAir) override;
  HRESULT AddCallback(IBMDSwitcherDownstreamKeyCallback* callback) override;
  HRESULT RemoveCallback(IBMDSwitcherDownstreamKeyCallback* callback) override;

 private:
  ~SwitcherDownstreamKeyObject() override = default;
  const std::shared_ptr<SwitcherSession> session_;
  const size_t index_;
};

class SwitcherAudioInputObject final : public IBMDSwitcherAudioInput, SwitcherObjectCount {
 public:
  SwitcherAudioInputObject(std::shared_ptr<SwitcherSession> session, size_t index);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  CALDRANE_SWITCHER_REFCOUNT
  HRESULT GetType(uint32_t* type) override;
  HRESULT GetMixOption(uint32_t* mixOption) override;
  HRESULT SetMixOption(uint32_t mixOption) override;
  HRESULT IsMixedIn(bool* mixedIn) override;
  HRESULT AddCallback(IBMDSwitcherAudioInputCallback* callback) override;
  HRESULT RemoveCallback(IBMDSwitcherAudioInputCallback* callback) override;

 private:
  ~SwitcherAudioInputObject() override = default;
  // Const like the index, so the handle stays bound to one session for life; its share keeps the
  // session object in memory even after a shutdown.
  const std::shared_ptr<SwitcherSession> session_;
  const size_t index_;
};

}  // namespace switcher
