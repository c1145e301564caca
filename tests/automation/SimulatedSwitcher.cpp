/*
 * Keeps a whole video switcher in one mutex-guarded Core, shared by the library object and the
 * interface objects it hands out, which themselves hold little more than an identifier or an
 * index. A client walks from discovery through ConnectTo to a switcher, then through iterators and
 * queryOther to inputs, blocks, keyers and audio inputs. Changes become queued events; the thread
 * in run() applies each under the lock, takes a snapshot of the matching callbacks and calls them
 * unlocked, so they may call back in. The next-transition setter of the interface is the exception
 * and writes at once. Shutdown has to stop and join that thread before the remaining callbacks are
 * released.
 */
#include "SimulatedSwitcher.h"

#include "MainThreadPerformer.h"
#include "SwitcherUnknown.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

using Target = SimulatedSwitcherLibrary::Target;

SimulatedSwitcherSetup SimulatedSwitcherSetup::standard() {
  SimulatedSwitcherSetup setup;
  // The input without a name makes GetString answer E_FAIL, and the trailing 1 of the aux output
  // is its auxSource. Fields not set here keep the defaults of the struct, such as the two keyers
  // and two audio inputs.
  setup.inputs = {
      {0, QString("Black"), bmdSwitcherPortTypeBlack},
      {1, QString("Camera 1"), bmdSwitcherPortTypeExternal},
      {2, QString("Camera 2"), bmdSwitcherPortTypeExternal},
      {3, QString("Camera 3"), bmdSwitcherPortTypeExternal},
      {4, QString("Camera 4"), bmdSwitcherPortTypeExternal},
      {5, std::nullopt, bmdSwitcherPortTypeExternal},
      {1000, QString("Color Bars"), bmdSwitcherPortTypeColorBars},
      {8001, QString("Aux 1"), bmdSwitcherPortTypeAuxOutput, 1},
  };
  setup.programInput = 1;
  setup.previewInput = 2;
  return setup;
}

namespace {

// One added callback, owning one reference to it. Target and index together form the address that
// events are matched against, so it does not matter which interface object the callback was added
// through.
struct Registration {
  Target target;
  int64_t index;
  IUnknown* callback;
  // Calls Notify on the concrete callback type, which the IUnknown pointer beside it cannot do. It
  // captures a raw pointer, valid because callers hold a reference through the registration or
  // through the snapshot in run().
  std::function<HRESULT(uint32_t)> notify;
  // Set when a callback was removed while keepRemoved was on. Delivery ignores this flag, so the
  // callback goes on being called, but removeCallback no longer finds it.
  bool kept = false;
};

struct Event {
  // Must not lock the mutex itself, since std::mutex is not recursive and run() already holds it.
  // May be empty for an event that changes no state.
  std::function<void()> apply;  // under the core's lock
  Target target;
  int64_t index;
  uint32_t eventType;
  // False for silent changes: they keep their place in the queue and are counted as delivered, but
  // no callback is called.
  bool notify;
};

}  // namespace

// Shared state behind the library and its objects. Objects hold it by shared_ptr and can therefore
// outlive the library; the event thread and queued changes use raw pointers, which is enough
// because the library joins the thread before dropping its own share.
struct SimulatedSwitcherLibrary::Core {
  mutable std::mutex mutex;
  // Serves two kinds of waiter, the event thread and callers blocked in ConnectTo, which is why it
  // is signalled with notify_all: notify_one could wake the wrong one.
  std::condition_variable changed;
  SimulatedSwitcherSetup state;
  // Indexed by keyer position and sized once in the constructor, as the next two vectors are by
  // audio input position.
  std::vector<bool> keyersOnAir;
  std::vector<uint32_t> mixOptions;
  std::vector<bool> mixedIn;
  // Pending one-shot failures by audio input position; SetMixOption erases an entry as it answers
  // with it.
  std::map<int, HRESULT> mixOptionFailures;
  QStringList commands;

  std::deque<BMDSwitcherConnectToFailure> connectFailures;
  bool holdConnects = false;
  int connectAttempts = 0;
  int waitingConnects = 0;
  QStringList addresses;
  // These counters are atomic so that objects can be created and destroyed without taking the
  // mutex.
  std::atomic<int> liveSwitchers{0};
  std::atomic<int> liveObjects{0};
  std::atomic<int> releasesDuringDelivery{0};

  std::vector<Registration> registrations;
  bool keepRemoved = false;

  std::deque<Event> events;
  // True from the moment an event is popped until its callbacks have returned and been released, a
  // stretch in which the queue alone would look empty.
  bool delivering = false;
  uint64_t delivered = 0;
  bool stopping = false;
  MainThreadWaitToken token;
  std::thread thread;

  // Position of the first input with this identifier, or -1 if there is none. The caller must hold
  // the mutex, and a position should not be carried over to a later lock.
  int inputPosition(int64_t identifier) const {
    for (size_t i = 0; i < state.inputs.size(); ++i)
      if (state.inputs[i].identifier == identifier) return int(i);
    return -1;
  }

  void post(Event event) {
    {
      std::lock_guard lock(mutex);
      // Once the library is stopping no thread will drain the queue, so late changes are dropped
      // silently; an interface setter still answers S_OK then.
      if (stopping) return;
      events.push_back(std::move(event));
    }
    changed.notify_all();
  }
  void postChange(std::function<void()> apply, Target target, int64_t index, uint32_t eventType, bool notify = true) {
    post(Event{std::move(apply), target, index, eventType, notify});
  }

  // Body of the event thread. Handling one event fully before taking the next means a callback for
  // one change never sees the effect of a later queued one.
  void run() {
    // Ties this thread to the token for as long as it runs, so that the destructor can abandon a
    // wait for the main thread made from inside a callback.
    MainThreadWaitToken::Scope scope(token);
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || !events.empty(); });
      // Stopping wins over queued events. A delivery already under way still finishes its snapshot
      // of callbacks before this check is reached again.
      if (stopping) return;
      Event event = std::move(events.front());
      events.pop_front();
      // Set under the same lock as the pop, so isIdle has no gap in which the event is neither
      // queued nor being delivered.
      delivering = true;
      if (event.apply) event.apply();
      std::vector<std::pair<IUnknown*, std::function<HRESULT(uint32_t)>>> callbacks;
      if (event.notify) {
        // The change is already applied here, so a callback that reads a getter finds the new
        // value. Target and index must both match: an event for keyer 1 skips callbacks added on
        // keyer 0.
        for (auto& r : registrations) {
          if (r.target != event.target || r.index != event.index) continue;
          // The extra reference keeps the callback alive if it is removed while the lock is open.
          // Such a callback can still receive this one event after RemoveCallback has returned.
          r.callback->AddRef();
          callbacks.emplace_back(r.callback, r.notify);
        }
      }
      // Callbacks run without the lock because they may read state, post changes or remove
      // themselves, all of which lock the mutex.
      lock.unlock();
      for (auto& [callback, notify] : callbacks) {
        notify(event.eventType);
        callback->Release();
      }
      lock.lock();
      delivering = false;
      ++delivered;
      changed.notify_all();
    }
  }

  // Takes its own reference, and does not look for duplicates: adding the same callback twice
  // gives two registrations, two calls per event, and needs two removals.
  template <class Callback>
  HRESULT addCallback(Target target, int64_t index, Callback* callback) {
    if (!callback) return E_INVALIDARG;
    callback->AddRef();
    std::lock_guard lock(mutex);
    registrations.push_back(Registration{target, index, callback, [callback](uint32_t e) { return callback->Notify(e); }});
    return S_OK;
  }
  // Drops one matching registration, or marks it kept when keepRemoved is on. An unknown callback,
  // or one already kept, gives E_INVALIDARG.
  HRESULT removeCallback(Target target, int64_t index, IUnknown* callback) {
    IUnknown* release = nullptr;
    {
      std::lock_guard lock(mutex);
      auto it = std::find_if(registrations.begin(), registrations.end(), [&](const Registration& r) {
        return r.target == target && r.index == index && r.callback == callback && !r.kept;
      });
      if (it == registrations.end()) return E_INVALIDARG;
      if (keepRemoved) {
        // The reference stays with the registration until releaseKeptCallbacks or the library's
        // destructor gives it back.
        it->kept = true;
      } else {
        release = it->callback;
        registrations.erase(it);
      }
    }
    // Done after the lock is gone, because the last Release can run a destructor that calls back
    // into this library.
    if (release) release->Release();
    return S_OK;
  }
};

namespace {

using Core = SimulatedSwitcherLibrary::Core;

// Base of the interface objects: shares ownership of the core and keeps liveObjects in step with
// construction and destruction, so a count that stays above zero shows a reference still held.
template <class Interface>
class SimObject : public SwitcherUnknown<Interface> {
 public:
  SimObject(std::shared_ptr<Core> core, REFIID iid) : SwitcherUnknown<Interface>(iid), core_(std::move(core)) {
    ++core_->liveObjects;
  }

 protected:
  ~SimObject() override { --core_->liveObjects; }
  std::shared_ptr<Core> core_;
};

// Hands out the objects it was made with, each held for the caller.
template <class Iterator, class Object>
class SimIterator final : public SimObject<Iterator> {
 public:
  // Takes over one reference for each object in the vector; the caller must not release them as
  // well.
  SimIterator(std::shared_ptr<Core> core, REFIID iid, std::vector<Object*> objects)
      : SimObject<Iterator>(std::move(core), iid), objects_(std::move(objects)) {}
  HRESULT Next(Object** object) override {
    if (!object) return E_POINTER;
    // Running past the end is not an error: with two objects, Next answers S_OK twice, then
    // S_FALSE with a null object on each further call.
    if (next_ >= objects_.size()) {
      *object = nullptr;
      return S_FALSE;
    }
    *object = objects_[next_++];
    (*object)->AddRef();
    return S_OK;
  }

 private:
  ~SimIterator() override {
    // Gives back the iterator's own references. Objects fetched through Next live on, since Next
    // added a reference for the caller.
    for (auto* o : objects_) o->Release();
  }
  std::vector<Object*> objects_;
  size_t next_ = 0;
};

// Aux view of an input, found again by identifier on each call. It stores no source itself, so
// several of these for one input always agree.
class SimInputAux final : public SimObject<IBMDSwitcherInputAux> {
 public:
  SimInputAux(std::shared_ptr<Core> core, int64_t identifier) : SimObject(std::move(core), IID_IBMDSwitcherInputAux), id_(identifier) {}
  HRESULT GetInputSource(BMDSwitcherInputId* source) override {
    if (!source) return E_POINTER;
    std::lock_guard lock(core_->mutex);
    const int p = core_->inputPosition(id_);
    if (p < 0) return E_FAIL;
    *source = core_->state.inputs[p].auxSource;
    return S_OK;
  }
  // Records the command at once but leaves the change to the event thread, so GetInputSource may
  // still answer the old source right after this returns S_OK. The source is not checked against
  // the known inputs.
  HRESULT SetInputSource(BMDSwitcherInputId source) override {
    {
      std::lock_guard lock(core_->mutex);
      core_->commands.append(QString("aux %1 %2").arg(id_).arg(source));
    }
    // A raw pointer is captured on purpose: a shared_ptr inside a queued event would make the core
    // own itself for as long as the event stayed queued.
    auto* core = core_.get();
    core_->postChange([core, id = id_, source] {
      const int p = core->inputPosition(id);
      if (p >= 0) core->state.inputs[p].auxSource = source;
    }, Target::InputAux, id_, bmdSwitcherInputAuxEventTypeInputSourceChanged);
    return S_OK;
  }
  HRESULT AddCallback(IBMDSwitcherInputAuxCallback* callback) override { return core_->addCallback(Target::InputAux, id_, callback); }
  HRESULT RemoveCallback(IBMDSwitcherInputAuxCallback* callback) override { return core_->removeCallback(Target::InputAux, id_, callback); }

 private:
  const int64_t id_;
};

class SimInput final : public SimObject<IBMDSwitcherInput> {
 public:
  SimInput(std::shared_ptr<Core> core, int64_t identifier) : SimObject(std::move(core), IID_IBMDSwitcherInput), id_(identifier) {}
  HRESULT GetInputId(BMDSwitcherInputId* id) override {
    if (!id) return E_POINTER;
    std::lock_guard lock(core_->mutex);
    const int p = core_->inputPosition(id_);
    // Lets a test make the identifier unreadable while the input stays listed and its other
    // properties still answer.
    if (p < 0 || !core_->state.inputs[p].idReadable) return E_FAIL;
    *id = id_;
    return S_OK;
  }
  HRESULT GetInt(uint32_t propertyId, int64_t* value) override {
    if (!value) return E_POINTER;
    if (propertyId != bmdSwitcherInputPropertyIdPortType) return E_INVALIDARG;
    std::lock_guard lock(core_->mutex);
    const int p = core_->inputPosition(id_);
    if (p < 0) return E_FAIL;
    *value = core_->state.inputs[p].portType;
    return S_OK;
  }
  HRESULT GetString(uint32_t propertyId, QString* value) override {
    if (!value) return E_POINTER;
    if (propertyId != bmdSwitcherInputPropertyIdLongName) return E_INVALIDARG;
    std::lock_guard lock(core_->mutex);
    const int p = core_->inputPosition(id_);
    if (p < 0 || !core_->state.inputs[p].longName) return E_FAIL;
    *value = *core_->state.inputs[p].longName;
    return S_OK;
  }
  HRESULT AddCallback(IBMDSwitcherInputCallback* callback) override { return core_->addCallback(Target::Input, id_, callback); }
  HRESULT RemoveCallback(IBMDSwitcherInputCallback* callback) override { return core_->removeCallback(Target::Input, id_, callback); }

 private:
  void* queryOther(REFIID iid) override {
    // The aux interface is offered just for inputs whose port type is aux output. With the
    // standard setup 8001 has it and 1 does not.
    if (!(iid == IID_IBMDSwitcherInputAux)) return nullptr;
    {
      std::lock_guard lock(core_->mutex);
      const int p = core_->inputPosition(id_);
      if (p < 0 || core_->state.inputs[p].portType != bmdSwitcherPortTypeAuxOutput) return nullptr;
    }
    // The cast comes before the conversion to void*, so the pointer is exactly that of the
    // requested interface. Each query makes a new object; callbacks still match across them, being
    // registered by identifier.
    return static_cast<IBMDSwitcherInputAux*>(new SimInputAux(core_, id_));
  }
  const int64_t id_;
};

class SimTransitionParameters final : public SimObject<IBMDSwitcherTransitionParameters> {
 public:
  explicit SimTransitionParameters(std::shared_ptr<Core> core) : SimObject(std::move(core), IID_IBMDSwitcherTransitionParameters) {}
  HRESULT GetNextTransitionSelection(uint32_t* selection) override {
    if (!selection) return E_POINTER;
    std::lock_guard lock(core_->mutex);
    *selection = core_->state.nextTransitionSelection;
    return S_OK;
  }
  // Takes effect immediately, ahead of changes still in the queue, and leaves neither a command
  // nor an event.
  HRESULT SetNextTransitionSelection(uint32_t selection) override {
    std::lock_guard lock(core_->mutex);
    core_->state.nextTransitionSelection = selection;
    return S_OK;
  }
};

// A mix effect block whose program, preview and transition values live once in the core. With more
// than one block they all read and write the same values; the index serves to route callbacks.
class SimMixEffectBlock final : public SimObject<IBMDSwitcherMixEffectBlock> {
 public:
  SimMixEffectBlock(std::shared_ptr<Core> core, int index) : SimObject(std::move(core), IID_IBMDSwitcherMixEffectBlock), index_(index) {}
  HRESULT GetInt(uint32_t propertyId, int64_t* value) override {
    if (!value) return E_POINTER;
    std::lock_guard lock(core_->mutex);
    switch (propertyId) {
      case bmdSwitcherMixEffectBlockPropertyIdProgramInput: *value = core_->state.programInput; return S_OK;
      case bmdSwitcherMixEffectBlockPropertyIdPreviewInput: *value = core_->state.previewInput; return S_OK;
      default: return E_INVALIDARG;
    }
  }
  // Accepts the program and preview properties. With program at 1, setting it to 3 appends "pgip
  // 3" to the commands, while GetInt goes on answering 1 until the event thread applies the
  // change.
  HRESULT SetInt(uint32_t propertyId, int64_t value) override {
    if (propertyId != bmdSwitcherMixEffectBlockPropertyIdProgramInput && propertyId != bmdSwitcherMixEffectBlockPropertyIdPreviewInput)
      return E_INVALIDARG;
    const bool program = propertyId == bmdSwitcherMixEffectBlockPropertyIdProgramInput;
    {
      std::lock_guard lock(core_->mutex);
      core_->commands.append(QString("%1 %2").arg(program ? "pgip" : "pvip").arg(value));
    }
    auto* core = core_.get();
    // The property identifier doubles as the event type, so callbacks learn which of the two
    // inputs changed.
    core_->postChange([core, program, value] { (program ? core->state.programInput : core->state.previewInput) = value; },
                      Target::MixEffectBlock, index_, propertyId);
    return S_OK;
  }
  HRESULT GetFloat(uint32_t propertyId, double* value) override {
    if (!value) return E_POINTER;
    if (propertyId != bmdSwitcherMixEffectBlockPropertyIdTransitionPosition) return E_INVALIDARG;
    std::lock_guard lock(core_->mutex);
    *value = core_->state.transitionPosition;
    return S_OK;
  }
  HRESULT GetFlag(uint32_t propertyId, bool* value) override {
    if (!value) return E_POINTER;
    if (propertyId != bmdSwitcherMixEffectBlockPropertyIdInTransition) return E_INVALIDARG;
    std::lock_guard lock(core_->mutex);
    *value = core_->state.inTransition;
    return S_OK;
  }
  HRESULT PerformCut() override { return E_NOTIMPL; }
  HRESULT PerformAutoTransition() override { return E_NOTIMPL; }
  HRESULT AddCallback(IBMDSwitcherMixEffectBlockCallback* callback) override {
    return core_->addCallback(Target::MixEffectBlock, index_, callback);
  }
  HRESULT RemoveCallback(IBMDSwitcherMixEffectBlockCallback* callback) override {
    return core_->removeCallback(Target::MixEffectBlock, index_, callback);
  }

 private:
  // Transition parameters can be switched off in the setup to imitate a block that does not offer
  // them.
  void* queryOther(REFIID iid) override {
    if (!(iid == IID_IBMDSwitcherTransitionParameters)) return nullptr;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->state.transitionParameters) return nullptr;
    }
    return static_cast<IBMDSwitcherTransitionParameters*>(new SimTransitionParameters(core_));
  }
  const int index_;
};

// A keyer by position. The iterator creates these for positions below downstreamKeyers, which
// keeps the unchecked indexing into keyersOnAir within its bounds.
class SimDownstreamKey final : public SimObject<IBMDSwitcherDownstreamKey> {
 public:
  SimDownstreamKey(std::shared_ptr<Core> core, int index) : SimObject(std::move(core), IID_IBMDSwitcherDownstreamKey), index_(index) {}
  HRESULT GetOnAir(bool* onAir) override {
    if (!onAir) return E_POINTER;
    std::lock_guard lock(core_->mutex);
    *onAir = core_->keyersOnAir[size_t(index_)];
    return S_OK;
  }
  HRESULT SetOnAir(bool onAir) override {
    {
      std::lock_guard lock(core_->mutex);
      core_->commands.append(QString("dsk %1 %2").arg(index_).arg(onAir ? 1 : 0));
    }
    auto* core = core_.get();
    core_->postChange([core, i = index_, onAir] { core->keyersOnAir[size_t(i)] = onAir; }, Target::DownstreamKey, index_,
                      bmdSwitcherDownstreamKeyEventTypeOnAirChanged);
    return S_OK;
  }
  HRESULT AddCallback(IBMDSwitcherDownstreamKeyCallback* callback) override {
    return core_->addCallback(Target::DownstreamKey, index_, callback);
  }
  HRESULT RemoveCallback(IBMDSwitcherDownstreamKeyCallback* callback) override {
    return core_->removeCallback(Target::DownstreamKey, index_, callback);
  }

 private:
  const int index_;
};

// An audio input by position, valid because the mixer creates one for each entry of
// audioInputTypes and the vectors it reads have that same length.
class SimAudioInput final : public SimObject<IBMDSwitcherAudioInput> {
 public:
  SimAudioInput(std::shared_ptr<Core> core, int index) : SimObject(std::move(core), IID_IBMDSwitcherAudioInput), index_(index) {}
  HRESULT GetType(uint32_t* type) override {
    if (!type) return E_POINTER;
    std::lock_guard lock(core_->mutex);
    *type = core_->state.audioInputTypes[size_t(index_)];
    return S_OK;
  }
  HRESULT GetMixOption(uint32_t* mixOption) override {
    if (!mixOption) return E_POINTER;
    std::lock_guard lock(core_->mutex);
    *mixOption = core_->mixOptions[size_t(index_)];
    return S_OK;
  }
  HRESULT SetMixOption(uint32_t mixOption) override {
    {
      std::lock_guard lock(core_->mutex);
      // A scripted failure is used up by one call and comes before the recording, so a failed
      // request leaves no command, no change and no event. The next call goes through normally.
      auto failure = core_->mixOptionFailures.find(index_);
      if (failure != core_->mixOptionFailures.end()) {
        const HRESULT result = failure->second;
        core_->mixOptionFailures.erase(failure);
        return result;
      }
      core_->commands.append(QString("mix %1 %2").arg(index_).arg(QString::fromStdString(fourCCString(mixOption))));
    }
    auto* core = core_.get();
    core_->postChange([core, i = size_t(index_), mixOption] {
      core->mixOptions[i] = mixOption;
      // Mixed in follows from the option: only On sets it, any other option clears it. Both fields
      // change in one event, so a callback sees them agree.
      core->mixedIn[i] = mixOption == bmdSwitcherAudioMixOptionOn;
    }, Target::AudioInput, index_, bmdSwitcherAudioInputEventTypeIsMixedInChanged);
    return S_OK;
  }
  HRESULT IsMixedIn(bool* mixedIn) override {
    if (!mixedIn) return E_POINTER;
    std::lock_guard lock(core_->mutex);
    *mixedIn = core_->mixedIn[size_t(index_)];
    return S_OK;
  }
  HRESULT AddCallback(IBMDSwitcherAudioInputCallback* callback) override { return core_->addCallback(Target::AudioInput, index_, callback); }
  HRESULT RemoveCallback(IBMDSwitcherAudioInputCallback* callback) override {
    return core_->removeCallback(Target::AudioInput, index_, callback);
  }

 private:
  const int index_;
};

class SimAudioMixer final : public SimObject<IBMDSwitcherAudioMixer> {
 public:
  explicit SimAudioMixer(std::shared_ptr<Core> core) : SimObject(std::move(core), IID_IBMDSwitcherAudioMixer) {}
  HRESULT CreateIterator(REFIID iid, void** iterator) override {
    if (!iterator) return E_POINTER;
    *iterator = nullptr;
    if (!(iid == IID_IBMDSwitcherAudioInputIterator)) return E_NOINTERFACE;
    // The count is copied under the lock and the objects are built after it, so the lock covers no
    // allocation.
    size_t count = 0;
    {
      std::lock_guard lock(core_->mutex);
      count = core_->state.audioInputTypes.size();
    }
    std::vector<IBMDSwitcherAudioInput*> inputs;
    for (size_t i = 0; i < count; ++i) inputs.push_back(new SimAudioInput(core_, int(i)));
    *iterator = static_cast<IBMDSwitcherAudioInputIterator*>(
        new SimIterator<IBMDSwitcherAudioInputIterator, IBMDSwitcherAudioInput>(core_, IID_IBMDSwitcherAudioInputIterator, inputs));
    return S_OK;
  }
};

class SimSwitcher final : public SimObject<IBMDSwitcher> {
 public:
  explicit SimSwitcher(std::shared_ptr<Core> core) : SimObject(std::move(core), IID_IBMDSwitcher) { ++core_->liveSwitchers; }
  HRESULT GetProductName(QString* name) override {
    if (!name) return E_POINTER;
    std::lock_guard lock(core_->mutex);
    if (!core_->state.productNameReadable) return E_FAIL;
    *name = core_->state.productName;
    return S_OK;
  }
  HRESULT AddCallback(IBMDSwitcherCallback* callback) override { return core_->addCallback(Target::Switcher, 0, callback); }
  HRESULT RemoveCallback(IBMDSwitcherCallback* callback) override { return core_->removeCallback(Target::Switcher, 0, callback); }
  // Makes new objects on each call, so two iterators give different pointers for the same input or
  // keyer, though both act on the same state. The iterator pointer is already null on the failure
  // paths.
  HRESULT CreateIterator(REFIID iid, void** iterator) override {
    if (!iterator) return E_POINTER;
    *iterator = nullptr;
    // A unique_lock, so that each branch can copy what it needs and unlock early. The state
    // reference below must not be used after that unlock.
    std::unique_lock lock(core_->mutex);
    const SimulatedSwitcherSetup& state = core_->state;
    if (iid == IID_IBMDSwitcherInputIterator) {
      if (!state.inputIterator) return E_FAIL;
      std::vector<int64_t> ids;
      for (const auto& input : state.inputs) ids.push_back(input.identifier);
      lock.unlock();
      std::vector<IBMDSwitcherInput*> inputs;
      for (int64_t id : ids) inputs.push_back(new SimInput(core_, id));
      *iterator = static_cast<IBMDSwitcherInputIterator*>(
          new SimIterator<IBMDSwitcherInputIterator, IBMDSwitcherInput>(core_, IID_IBMDSwitcherInputIterator, inputs));
      return S_OK;
    }
    if (iid == IID_IBMDSwitcherMixEffectBlockIterator) {
      // Zero blocks is not a failure here: the result is an empty iterator whose first Next
      // answers S_FALSE.
      const int count = state.mixEffectBlocks;
      lock.unlock();
      std::vector<IBMDSwitcherMixEffectBlock*> blocks;
      for (int i = 0; i < count; ++i) blocks.push_back(new SimMixEffectBlock(core_, i));
      *iterator = static_cast<IBMDSwitcherMixEffectBlockIterator*>(
          new SimIterator<IBMDSwitcherMixEffectBlockIterator, IBMDSwitcherMixEffectBlock>(core_, IID_IBMDSwitcherMixEffectBlockIterator, blocks));
      return S_OK;
    }
    if (iid == IID_IBMDSwitcherDownstreamKeyIterator) {
      if (!state.downstreamKeyIterator) return E_FAIL;
      const int count = state.downstreamKeyers;
      lock.unlock();
      std::vector<IBMDSwitcherDownstreamKey*> keys;
      for (int i = 0; i < count; ++i) keys.push_back(new SimDownstreamKey(core_, i));
      *iterator = static_cast<IBMDSwitcherDownstreamKeyIterator*>(
          new SimIterator<IBMDSwitcherDownstreamKeyIterator, IBMDSwitcherDownstreamKey>(core_, IID_IBMDSwitcherDownstreamKeyIterator, keys));
      return S_OK;
    }
    return E_NOINTERFACE;
  }

 private:
  // Locks the mutex when it runs on the application's thread, so the last reference to a switcher
  // must not be released there with the lock held.
  ~SimSwitcher() override {
    --core_->liveSwitchers;
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    std::lock_guard lock(core_->mutex);
    // Counts switchers let go on the main thread while the event thread is still inside a
    // delivery, which tests can read through switcherReleasesDuringDelivery.
    if (core_->delivering) ++core_->releasesDuringDelivery;
  }
  // The audio mixer is reached by querying the switcher, and is refused when the setup has no
  // classic mixer.
  void* queryOther(REFIID iid) override {
    if (!(iid == IID_IBMDSwitcherAudioMixer)) return nullptr;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->state.classicAudioMixer) return nullptr;
    }
    return static_cast<IBMDSwitcherAudioMixer*>(new SimAudioMixer(core_));
  }
};

class SimDiscovery final : public SimObject<IBMDSwitcherDiscovery> {
 public:
  explicit SimDiscovery(std::shared_ptr<Core> core) : SimObject(std::move(core), IID_IBMDSwitcherDiscovery) {}
  // Counts and records every attempt, whether it fails, is held or succeeds. The failure reason is
  // written only on failure.
  HRESULT ConnectTo(const QString& address, IBMDSwitcher** switcher, BMDSwitcherConnectToFailure* failReason) override {
    if (!switcher || !failReason) return E_POINTER;
    *switcher = nullptr;
    std::unique_lock lock(core_->mutex);
    ++core_->connectAttempts;
    core_->addresses.append(address);
    ++core_->waitingConnects;
    core_->changed.notify_all();
    // Returns at once unless connects are held. The wait gives up the lock, so state can still be
    // read meanwhile, and stopping also ends it so that a blocked caller gets out.
    core_->changed.wait(lock, [&] { return !core_->holdConnects || core_->stopping; });
    --core_->waitingConnects;
    // Checked after the wait, so a failure scripted while the attempt was held still applies to
    // it. Each failure is used once, in order; with none scripted, stopping is reported as no
    // response.
    if (!core_->connectFailures.empty() || core_->stopping) {
      *failReason = core_->connectFailures.empty() ? bmdSwitcherConnectToFailureNoResponse : core_->connectFailures.front();
      if (!core_->connectFailures.empty()) core_->connectFailures.pop_front();
      return E_FAIL;
    }
    lock.unlock();
    *switcher = new SimSwitcher(core_);
    return S_OK;
  }
};

}  // namespace

// Fills the core without locking, which is sound because the event thread starts on the last line,
// once everything it reads is in place.
SimulatedSwitcherLibrary::SimulatedSwitcherLibrary(SimulatedSwitcherSetup setup) : core_(std::make_shared<Core>()) {
  core_->state = std::move(setup);
  // A negative keyer count is treated as none; cast directly to size_t it would become a huge
  // length.
  core_->keyersOnAir.assign(size_t(std::max(0, core_->state.downstreamKeyers)), false);
  core_->mixOptions.assign(core_->state.audioInputTypes.size(), bmdSwitcherAudioMixOptionOff);
  core_->mixedIn.assign(core_->state.audioInputTypes.size(), false);
  core_->thread = std::thread([core = core_.get()] { core->run(); });
}

// The order matters: stop and clear the queue, abandon any wait, wake the thread, join it, and
// only then release callbacks. After the join no delivery can be using them.
SimulatedSwitcherLibrary::~SimulatedSwitcherLibrary() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
    core_->events.clear();
  }
  // Without this, join could block forever if a callback was waiting for the main thread and the
  // main thread is the one running this destructor.
  core_->token.abandon();
  core_->changed.notify_all();
  core_->thread.join();
  std::vector<IUnknown*> callbacks;
  {
    std::lock_guard lock(core_->mutex);
    // Takes kept and attached callbacks alike. The list is emptied before any Release, so a
    // RemoveCallback made from there finds nothing and answers E_INVALIDARG instead of releasing
    // twice.
    for (auto& r : core_->registrations) callbacks.push_back(r.callback);
    core_->registrations.clear();
  }
  for (auto* c : callbacks) c->Release();
}

IBMDSwitcherDiscovery* SimulatedSwitcherLibrary::makeDiscovery() { return new SimDiscovery(core_); }

std::function<IBMDSwitcherDiscovery*()> SimulatedSwitcherLibrary::discoveryFactory() {
  // Captures the library itself, so the factory must not be called after the library is gone. The
  // discovery objects it made may outlive it.
  return [this] { return makeDiscovery(); };
}

void SimulatedSwitcherLibrary::failConnects(BMDSwitcherConnectToFailure reason, int count) {
  std::lock_guard lock(core_->mutex);
  // Adds to the failures already waiting: two calls with counts 1 and 2 fail the next three
  // attempts. A count of zero or less adds nothing.
  for (int i = 0; i < count; ++i) core_->connectFailures.push_back(reason);
}

void SimulatedSwitcherLibrary::holdConnects(bool hold) {
  {
    std::lock_guard lock(core_->mutex);
    core_->holdConnects = hold;
  }
  core_->changed.notify_all();
}

int SimulatedSwitcherLibrary::connectAttempts() const {
  std::lock_guard lock(core_->mutex);
  return core_->connectAttempts;
}
int SimulatedSwitcherLibrary::waitingConnects() const {
  std::lock_guard lock(core_->mutex);
  // Once the hold is lifted, attempts that have not woken yet are still counted in the field, so
  // zero is answered rather than that leftover.
  return core_->holdConnects ? core_->waitingConnects : 0;
}
QStringList SimulatedSwitcherLibrary::connectAddresses() const {
  std::lock_guard lock(core_->mutex);
  return core_->addresses;
}
int SimulatedSwitcherLibrary::liveSwitchers() const { return core_->liveSwitchers.load(); }
int SimulatedSwitcherLibrary::liveObjects() const { return core_->liveObjects.load(); }
int SimulatedSwitcherLibrary::switcherReleasesDuringDelivery() const { return core_->releasesDuringDelivery.load(); }

void SimulatedSwitcherLibrary::setProgramInput(int64_t input) {
  auto* core = core_.get();
  // Scripted changes go to block 0 and are not added to commands, which lets a test tell its own
  // changes from those the client asked for.
  core_->postChange([core, input] { core->state.programInput = input; }, Target::MixEffectBlock, 0,
                    bmdSwitcherMixEffectBlockPropertyIdProgramInput);
}
void SimulatedSwitcherLibrary::setPreviewInput(int64_t input) {
  auto* core = core_.get();
  core_->postChange([core, input] { core->state.previewInput = input; }, Target::MixEffectBlock, 0,
                    bmdSwitcherMixEffectBlockPropertyIdPreviewInput);
}
void SimulatedSwitcherLibrary::setTransition(double position, bool inTransition) {
  auto* core = core_.get();
  // Both values change in one step, so a callback for the in-transition event already reads the
  // matching position.
  core_->postChange([core, position, inTransition] {
    core->state.transitionPosition = position;
    core->state.inTransition = inTransition;
  }, Target::MixEffectBlock, 0, bmdSwitcherMixEffectBlockPropertyIdInTransition);
}
void SimulatedSwitcherLibrary::setTransitionPosition(double position) {
  auto* core = core_.get();
  // Silent, yet queued like the rest, so it keeps its order among other changes. A test has to
  // wait until the library is idle before relying on it.
  core_->postChange([core, position] { core->state.transitionPosition = position; }, Target::MixEffectBlock, 0,
                    bmdSwitcherMixEffectBlockPropertyIdTransitionPosition, false);
}
void SimulatedSwitcherLibrary::setNextTransitionSelection(uint32_t selection) {
  auto* core = core_.get();
  // The event type 0 is a filler that no callback receives, because notify is false.
  core_->postChange([core, selection] { core->state.nextTransitionSelection = selection; }, Target::MixEffectBlock, 0, 0, false);
}
void SimulatedSwitcherLibrary::setInputName(int64_t identifier, std::optional<QString> longName) {
  auto* core = core_.get();
  core_->postChange([core, identifier, longName] {
    const int p = core->inputPosition(identifier);
    // Passing no name makes later reads of the long name fail. An unknown identifier changes
    // nothing, but the event still runs and is counted.
    if (p >= 0) core->state.inputs[size_t(p)].longName = longName;
  }, Target::Input, identifier, bmdSwitcherInputPropertyIdLongName);
}
void SimulatedSwitcherLibrary::setInputIdReadable(int64_t identifier, bool readable) {
  auto* core = core_.get();
  core_->postChange([core, identifier, readable] {
    const int p = core->inputPosition(identifier);
    if (p >= 0) core->state.inputs[size_t(p)].idReadable = readable;
  }, Target::Input, identifier, 0, false);
}
void SimulatedSwitcherLibrary::setAuxSource(int64_t auxIdentifier, int64_t source) {
  auto* core = core_.get();
  core_->postChange([core, auxIdentifier, source] {
    const int p = core->inputPosition(auxIdentifier);
    if (p >= 0) core->state.inputs[size_t(p)].auxSource = source;
  }, Target::InputAux, auxIdentifier, bmdSwitcherInputAuxEventTypeInputSourceChanged);
}
void SimulatedSwitcherLibrary::setKeyerOnAir(int index, bool onAir) {
  auto* core = core_.get();
  // The index must name an existing keyer, from 0 to one below downstreamKeyers, as it is used
  // unchecked on the event thread.
  core_->postChange([core, index, onAir] { core->keyersOnAir[size_t(index)] = onAir; }, Target::DownstreamKey, index,
                    bmdSwitcherDownstreamKeyEventTypeOnAirChanged);
}
void SimulatedSwitcherLibrary::setAudioMixedIn(int index, bool mixedIn) {
  auto* core = core_.get();
  // Leaves the mix option alone, so an input can be Off by option and still report itself mixed
  // in. The index must name an existing audio input.
  core_->postChange([core, index, mixedIn] { core->mixedIn[size_t(index)] = mixedIn; }, Target::AudioInput, index,
                    bmdSwitcherAudioInputEventTypeIsMixedInChanged);
}
// Only sends the event. The switcher object stays usable and its getters keep answering until the
// client releases it.
void SimulatedSwitcherLibrary::dropConnection() { sendEvent(Target::Switcher, 0, bmdSwitcherEventTypeDisconnected); }
void SimulatedSwitcherLibrary::sendEvent(Target target, int64_t index, uint32_t eventType) {
  // Carries no change, hence the null apply that run() checks for. The index has to match the
  // registration exactly: switcher callbacks are registered under 0, block callbacks under the
  // block's position.
  core_->postChange(nullptr, target, index, eventType);
}
void SimulatedSwitcherLibrary::failMixOption(int index, HRESULT result) {
  std::lock_guard lock(core_->mutex);
  // Replaces a failure still pending for the same input, so failures do not add up here as they do
  // in failConnects.
  core_->mixOptionFailures[index] = result;
}

int64_t SimulatedSwitcherLibrary::programInput() const {
  std::lock_guard lock(core_->mutex);
  return core_->state.programInput;
}
int64_t SimulatedSwitcherLibrary::previewInput() const {
  std::lock_guard lock(core_->mutex);
  return core_->state.previewInput;
}
bool SimulatedSwitcherLibrary::keyerOnAir(int index) const {
  std::lock_guard lock(core_->mutex);
  // at() throws std::out_of_range for a bad index, including a negative one, which turns into a
  // very large size_t.
  return core_->keyersOnAir.at(size_t(index));
}
uint32_t SimulatedSwitcherLibrary::audioMixOption(int index) const {
  std::lock_guard lock(core_->mutex);
  return core_->mixOptions.at(size_t(index));
}
int64_t SimulatedSwitcherLibrary::auxSource(int64_t auxIdentifier) const {
  std::lock_guard lock(core_->mutex);
  const int p = core_->inputPosition(auxIdentifier);
  // An unknown identifier gives -1. An input that is not an aux output gives its stored auxSource,
  // 0 unless the setup or a change set it.
  return p < 0 ? -1 : core_->state.inputs[size_t(p)].auxSource;
}
QStringList SimulatedSwitcherLibrary::commands() const {
  std::lock_guard lock(core_->mutex);
  return core_->commands;
}

bool SimulatedSwitcherLibrary::isIdle() const {
  std::lock_guard lock(core_->mutex);
  // Both parts are needed: while the last event is being delivered the queue is already empty, but
  // its callbacks are still running.
  return core_->events.empty() && !core_->delivering;
}
uint64_t SimulatedSwitcherLibrary::deliveredEvents() const {
  std::lock_guard lock(core_->mutex);
  // Goes up by one per event, not per callback, and includes silent changes and events nobody
  // listened to.
  return core_->delivered;
}

void SimulatedSwitcherLibrary::keepRemovedCallbacks(bool keep) {
  std::lock_guard lock(core_->mutex);
  // Affects later removals only; turning it off does not release callbacks already kept.
  core_->keepRemoved = keep;
}
void SimulatedSwitcherLibrary::releaseKeptCallbacks() {
  std::vector<IUnknown*> release;
  {
    std::lock_guard lock(core_->mutex);
    auto& regs = core_->registrations;
    // The pointers are collected before the erase, since remove_if overwrites the entries it
    // drops, and are released after the lock for the same reason as in removeCallback.
    for (auto& r : regs)
      if (r.kept) release.push_back(r.callback);
    regs.erase(std::remove_if(regs.begin(), regs.end(), [](const Registration& r) { return r.kept; }), regs.end());
  }
  for (auto* c : release) c->Release();
}
size_t SimulatedSwitcherLibrary::attachedCallbacks() const {
  std::lock_guard lock(core_->mutex);
  // Counts registrations rather than distinct callbacks, so one callback added to three inputs
  // counts as three.
  return size_t(std::count_if(core_->registrations.begin(), core_->registrations.end(), [](const Registration& r) { return !r.kept; }));
}
size_t SimulatedSwitcherLibrary::keptCallbacks() const {
  std::lock_guard lock(core_->mutex);
  return size_t(std::count_if(core_->registrations.begin(), core_->registrations.end(), [](const Registration& r) { return r.kept; }));
}
