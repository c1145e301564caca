/*
 * Keeps a live model of one ATEM video switcher (its inputs, outputs, downstream keyers and
 * selected sources) and sends commands to it. Connection attempts and the start of monitoring run
 * on a serial queue; library callbacks come in through a link object that can be cut, and flag
 * changes are announced on the main queue. One mutex guards the texts and lists, another the
 * library objects and monitors, and the two are not nested. An epoch raised by connect and
 * disconnect lets queued attempts, retries and late events notice that they are outdated.
 */
#include "ATEMDeviceController.h"

#include "AudioInputMonitor.h"
#include "DispatchQueue.h"
#include "DownstreamKeyerMonitor.h"
#include "InputAuxMonitor.h"
#include "InputMonitor.h"
#include "MixEffectBlockMonitor.h"
#include "SwitcherDiscovery.h"
#include "SwitcherMonitor.h"
#include "VNKLogController.h"


#include <arpa/inet.h>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Holds one reference to a library object and releases it when it goes.
template <class T>
class Held {
 public:
  using Releaser = std::function<void(T*)>;
  Held() = default;
  // Takes over a reference the caller already holds; `release` lets it go (else Release).
  static Held adopt(T* object, Releaser release = {}) {
    // There is no AddRef here: the count already includes the reference being handed over, and a
    // second one would keep the object alive for good.
    Held held;
    held.object_ = object;
    held.release_ = std::move(release);
    return held;
  }
  // Takes a reference of its own.
  static Held retain(T* object, Releaser release = {}) {
    // The count goes up before the holder exists, which balances the release in its destructor. A
    // null object gives an empty holder.
    if (object) object->AddRef();
    return adopt(object, std::move(release));
  }
  // A copy adds a reference of its own and takes the releaser along, so a copied switcher holder
  // still lets go by way of the connection queue.
  Held(const Held& other) : object_(other.object_), release_(other.release_) {
    if (object_) object_->AddRef();
  }
  // The source is left null, so its destructor releases nothing and the reference count stays as
  // it was.
  Held(Held&& other) noexcept : object_(std::exchange(other.object_, nullptr)), release_(std::move(other.release_)) {}
  // The parameter is taken by value, so the copy or move is complete before the swap. The swap
  // hands the old object to the parameter, whose destructor releases it; assigning a holder to
  // itself works for the same reason.
  Held& operator=(Held other) noexcept {
    std::swap(object_, other.object_);
    std::swap(release_, other.release_);
    return *this;
  }
  // A custom releaser replaces the plain Release call, so it must either release the object itself
  // or pass it on to something that will.
  ~Held() {
    if (!object_) return;
    if (release_)
      release_(object_);
    else
      object_->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  // Null means empty; otherwise this pointer stands for exactly one counted reference.
  T* object_ = nullptr;
  Releaser release_;
};

// Asks an object for another of its interfaces. By COM convention QueryInterface returns a
// reference already counted for the caller, hence adopt. A null object or a refusal gives an empty
// holder, so callers need to test just the result.
template <class T>
Held<T> queryInterface(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  if (!object || object->QueryInterface(iid, &out) != S_OK) return {};
  return Held<T>::adopt(static_cast<T*>(out));
}

// The pointer is tested as well as the result code, so an S_OK that brings no iterator counts as a
// failure. A null switcher gives an empty holder too.
template <class Iterator>
Held<Iterator> makeIterator(IBMDSwitcher* switcher, REFIID iid) {
  void* out = nullptr;
  if (!switcher || switcher->CreateIterator(iid, &out) != S_OK || !out) return {};
  return Held<Iterator>::adopt(static_cast<Iterator*>(out));
}

// Every object an iterator gives, in its order; any answer but S_OK ends the walk.
template <class Object, class Iterator>
std::vector<Held<Object>> collect(Iterator* iterator) {
  std::vector<Held<Object>> objects;
  if (!iterator) return objects;
  for (;;) {
    // Reset on each round: if Next left the pointer untouched, the test below must see null and
    // not the object of the previous round, which would then be adopted twice.
    Object* object = nullptr;
    if (iterator->Next(&object) != S_OK || !object) break;
    // Next hands over a counted reference, which the holder takes on, so the collected objects
    // remain usable after the iterator has gone.
    objects.push_back(Held<Object>::adopt(object));
  }
  return objects;
}

// An input whose port type cannot be read is treated as type 0. The property arrives as a 64-bit
// integer, while the type codes are 32 bits wide, so the value is narrowed before the comparison.
bool portTypeOf(IBMDSwitcherInput* input, uint32_t type) {
  int64_t portType = 0;
  if (input->GetInt(bmdSwitcherInputPropertyIdPortType, &portType) != S_OK) portType = 0;
  return uint32_t(portType) == type;
}

// Identifiers of the two outputs that the controller makes up itself. They share one list with the
// aux outputs, whose identifiers come from the switcher, and lookups stop at the first match, so
// these values must not coincide with an identifier the switcher uses.
constexpr int64_t kProgramOutputIdentifier = -1;
constexpr int64_t kPreviewOutputIdentifier = -2;

const char* const kInputIteratorFailure = "Could not create IBMDSwitcherInputIterator iterator";
const char* const kAudioMixerFailure = "Could not get the IID_IBMDSwitcherAudioMixer";

}  // namespace

ATEMInput::ATEMInput(const QString& name_, uint32_t portType_, int64_t identifier_)
    : name(name_), portType(portType_), identifier(identifier_) {}

bool ATEMInput::isExternal() const { return portType == bmdSwitcherPortTypeExternal; }

ATEMOutput::ATEMOutput(const QString& name_, int64_t identifier_, bool isAux_)
    : name(name_), identifier(identifier_), isAux(isAux_) {}

ATEMDownstreamKeyer::ATEMDownstreamKeyer(const QString& name_) : name(name_) {}

// The monitors' way to the controller. It outlives the controller while a monitor the library
// still holds can reach it; from the controller's destruction on, it forwards nothing.
class ATEMControllerLink final : public SwitcherMonitorTarget {
 public:
  explicit ATEMControllerLink(ATEMDeviceController* controller) : controller_(controller) {}
  void detach() {
    // Taking the mutex waits for a forwarded call still running on another thread, and once detach
    // has returned no further one can start. The controller's destructor relies on both before it
    // takes its objects apart.
    std::lock_guard lock(mutex_);
    controller_ = nullptr;
  }
  // Runs `call` with the controller while it exists.
  template <class Call>
  void with(Call call) {
    // The lock is held for the whole call and not just for the test, so the controller cannot be
    // destroyed halfway through: its destructor waits in detach until the call returns.
    std::lock_guard lock(mutex_);
    if (controller_) call(*controller_);
  }
  void switcherDidDisconnect() override {
    with([](ATEMDeviceController& c) { c.switcherDidDisconnect(); });
  }
  void updateProgramState() override {
    with([](ATEMDeviceController& c) { c.updateProgramState(); });
  }
  void updatePreviewState() override {
    with([](ATEMDeviceController& c) { c.updatePreviewState(); });
  }
  void updateInTransitionState() override {
    with([](ATEMDeviceController& c) { c.updateInTransitionState(); });
  }
  void updateInputNameWithIdentifier(int64_t identifier) override {
    with([identifier](ATEMDeviceController& c) { c.updateInputNameWithIdentifier(identifier); });
  }
  void updateAuxState() override {
    with([](ATEMDeviceController& c) { c.updateAuxState(); });
  }
  void updateAudioInput() override {
    with([](ATEMDeviceController& c) { c.updateAudioInput(); });
  }
  void updateDownstreamKeyerStateAtIndex(int32_t index) override {
    with([index](ATEMDeviceController& c) { c.updateDownstreamKeyerStateAtIndex(index); });
  }

 private:
  // Recursive, so that work running inside with may enter it again on the same thread, for
  // instance if a library call made there reports back at once. An ordinary mutex would deadlock
  // in that case.
  std::recursive_mutex mutex_;
  // Not owned; null from detach on, and guarded by mutex_.
  ATEMDeviceController* controller_;
};

// The controller's whole state, used by its callers, the connection queue, the main queue and
// library callbacks. Single flags are atomics; whatever must change together is guarded by a
// mutex. Methods whose names end in Locked expect the caller to hold listMutex already, and
// locking it again inside them would deadlock.
struct ATEMDeviceController::State {
  // Replaceable outside dependencies; the constructor fills the gaps through withDefaults before
  // anything uses them.
  ATEMDeviceControllerEnvironment environment;
  // Not owned. Callers may change it while another thread is reporting, so each report loads it
  // once into a local variable and tests and uses that copy.
  std::atomic<ATEMDeviceController_Delegate*> delegate{nullptr};

  // Texts and the three lists.
  mutable std::mutex listMutex;
  QString switcherName;
  QString switcherIPAddress;
  QList<ATEMInput> inputs;
  QList<ATEMOutput> outputs;
  QList<ATEMDownstreamKeyer> keyers;

  std::atomic<bool> isConnected{false};
  // Monitoring ran to its end and has not stopped since; unlike `isConnected`, which follows on
  // the main thread, it changes at once.
  std::atomic<bool> isMonitoring{false};
  // Like isConnected, written through setFlag on the main queue, so both flags can lag behind what
  // the connection queue has already done.
  std::atomic<bool> isConnecting{false};
  std::atomic<bool> externalAudioInputState{false};
  // Remembers that a playback start was reported. The updates clear it with exchange and report a
  // stop only if it was set, so one start is not followed by two stops when both program and
  // preview change.
  std::atomic<bool> isPlayingClip{false};
  // Cleared where another attempt could not help: when the drivers are missing or the switcher's
  // firmware is incompatible.
  std::atomic<bool> shouldReconnect{true};
  // Holds an input identifier, not a list position: it is compared with identifiers in
  // isClipPlayerInputLocked. The initial -1 selects no input as long as none carries that
  // identifier.
  std::atomic<int64_t> indexOfClipPlayerInput{-1};

  // Each connect and disconnect starts a new epoch; work of an older one is outdated.
  std::atomic<uint64_t> connectionEpoch{0};

  // The switcher's objects and the per-object monitors. The main thread's updates take their own
  // reference under the lock, so the connection queue may let them go at any time.
  mutable std::mutex objectMutex;
  // The raw pointers in this group each own one reference, as do the monitor pointers in the
  // vectors. stopSwitcherMonitoring moves them out under the lock and releases them after it.
  IBMDSwitcher* switcher = nullptr;
  IBMDSwitcherMixEffectBlock* mixEffectBlock = nullptr;
  uint64_t monitoredEpoch = 0;  // the epoch whose switcher is held; 0 without one
  std::vector<InputMonitor*> inputMonitors;
  std::vector<InputAuxMonitor*> inputAuxMonitors;
  std::vector<AudioInputMonitor*> audioInputMonitors;
  std::vector<DownstreamKeyerMonitor*> downstreamKeyerMonitors;

  std::mutex retryMutex;
  // Withdraws the planned retry; empty when none was planned. Planning another one calls it first,
  // so retries do not pile up.
  std::function<void()> cancelRetry;

  // Null when the drivers are not installed; connect then reports a failure and queues no attempt.
  IBMDSwitcherDiscovery* discovery = nullptr;
  // Shared with the monitors, the blocks on the main queue and the planned retries, so it may live
  // longer than this state.
  std::shared_ptr<ATEMControllerLink> link;
  // This monitor and the next are made once, attached to whichever switcher and block are current,
  // and released in the destructor.
  SwitcherMonitor* switcherMonitor = nullptr;
  MixEffectBlockMonitor* mixEffectBlockMonitor = nullptr;
  std::shared_ptr<DispatchQueue> connectionQueue;

  // The reference is counted under the lock, so stopSwitcherMonitoring cannot release the object
  // between the reading of the pointer and the AddRef. The holder may end up with the last
  // reference and therefore lets go through releaseSwitcher; since its releaser captures this
  // state, it must not outlive it. Empty while no switcher is held.
  Held<IBMDSwitcher> heldSwitcher() const {
    std::lock_guard lock(objectMutex);
    return Held<IBMDSwitcher>::retain(switcher, [this](IBMDSwitcher* s) { releaseSwitcher(s); });
  }
  // The switcher's last release ends its connection and waits for the library's event thread,
  // which may itself be waiting for the main thread to handle one of its events: off the
  // connection queue the release is handed to it.
  void releaseSwitcher(IBMDSwitcher* s) const {
    if (connectionQueue->isCurrent())
      s->Release();
    else
      connectionQueue->async([s] { s->Release(); });
  }
  // Same pattern as heldSwitcher, but the block is released directly on whichever thread drops the
  // holder.
  Held<IBMDSwitcherMixEffectBlock> heldBlock() const {
    std::lock_guard lock(objectMutex);
    return Held<IBMDSwitcherMixEffectBlock>::retain(mixEffectBlock);
  }
  void log(const QString& text, int level, bool show) const {
    if (environment.technicalLog) environment.technicalLog(text, level, show);
  }
  void console(const QString& line) const {
    if (environment.console) environment.console(line);
  }
  ATEMDeviceController_Delegate* currentDelegate() const { return delegate.load(std::memory_order_acquire); }

  // Runs `block` on the main queue with the controller, unless it is gone by then.
  void onMain(std::function<void(ATEMDeviceController&)> block) const {
    // The block captures the shared link and not the state, because it may run after the
    // controller has been destroyed; with then does nothing.
    DispatchQueue::main().async([link = link, block = std::move(block)] { link->with(block); });
  }

  // First match, or -1. The position holds only while listMutex stays locked, because an update
  // may replace the whole list afterwards.
  int32_t inputIndexLocked(int64_t identifier) const {
    for (qsizetype i = 0; i < inputs.size(); ++i)
      if (inputs[i].identifier == identifier) return int32_t(i);
    return -1;
  }
  int32_t outputIndexLocked(int64_t identifier) const {
    for (qsizetype i = 0; i < outputs.size(); ++i)
      if (outputs[i].identifier == identifier) return int32_t(i);
    return -1;
  }
  // Whether `identifier` names the clip player's input among the switcher's inputs.
  bool isClipPlayerInputLocked(int64_t identifier) const {
    // The second test matters for the initial value: with -1 still set, a reported source of -1
    // would pass the first test alone.
    return identifier == indexOfClipPlayerInput.load() && inputIndexLocked(identifier) >= 0;
  }

  // A new source of the program or preview output: recorded, with its position, the output's and
  // whether it is the clip player's input; nothing when the output already shows it.
  struct SourceChange {
    // Either position is -1 when its identifier is not in the list.
    int32_t inputIndex = -1;
    int32_t outputIndex = -1;
    bool isClipInput = false;
  };
  // Comparing and storing happen under one lock, so two threads reporting the same source produce
  // a single change.
  std::optional<SourceChange> recordSource(int64_t outputIdentifier, int64_t source) {
    std::lock_guard lock(listMutex);
    const int32_t outputIndex = outputIndexLocked(outputIdentifier);
    // Without such an output the previous source counts as 0. A source of 0 is then no change,
    // while a source of 5 still gives a change, with an output position of -1.
    const int64_t previous = outputIndex >= 0 ? outputs[outputIndex].selectedSource : 0;
    if (source == previous) return std::nullopt;
    if (outputIndex >= 0) outputs[outputIndex].selectedSource = source;
    return SourceChange{inputIndexLocked(source), outputIndex, isClipPlayerInputLocked(source)};
  }

  // A retry of the connection attempt of `epoch`, unless a connect or disconnect comes first.
  void scheduleRetry(uint64_t epoch);
  // The failure of the attempt of `epoch`: logged; monitoring stops and a retry follows only
  // while no later attempt has been asked for.
  void reportFailure(ATEMDeviceController& c, const QString& reason, uint64_t epoch);
};

namespace {

// Fills in each hook that was left empty and keeps those supplied. The rest of the code therefore
// calls makeDiscovery and scheduleAfter without testing them first.
ATEMDeviceControllerEnvironment withDefaults(ATEMDeviceControllerEnvironment environment) {
  if (!environment.makeDiscovery) {
    environment.makeDiscovery = []() -> IBMDSwitcherDiscovery* { return GetBMDSwitcherDiscoveryInstance_0001(); };
  }
  if (!environment.technicalLog) {
    environment.technicalLog = [](const QString& message, int level, bool show) {
      VNKLogController::sharedLogController().logMessage(message, level, show);
    };
  }
  if (!environment.console) {
    environment.console = [](const QString& line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); };
  }
  if (!environment.scheduleAfter) {
    environment.scheduleAfter = [](std::chrono::milliseconds delay, std::function<void()> block) {
      // Cancelling does not withdraw the timer; it sets a flag that the block reads when its delay
      // is over. The flag is shared because the block and the returned function may each outlive
      // the other.
      auto cancelled = std::make_shared<std::atomic<bool>>(false);
      DispatchQueue::global().after(delay, [cancelled, block = std::move(block)] {
        // A cancel that arrives after this test comes too late. The block planned by scheduleRetry
        // covers that case by comparing epochs.
        if (!cancelled->load()) block();
      });
      return std::function<void()>([cancelled] { cancelled->store(true); });
    };
  }
  return environment;
}

}  // namespace

// Prepares the queue, link and monitors but does not connect. The link has to exist before the two
// monitors, which are constructed with it.
ATEMDeviceController::ATEMDeviceController(ATEMDeviceControllerEnvironment environment)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.environment = withDefaults(std::move(environment));
  s.connectionQueue = DispatchQueue::createSerial("com.varnokmedia.ATEMDeviceControllerConnection");
  s.link = std::make_shared<ATEMControllerLink>(this);
  s.switcherMonitor = new SwitcherMonitor(s.link);
  s.mixEffectBlockMonitor = new MixEffectBlockMonitor(s.link);
  s.discovery = s.environment.makeDiscovery();
}

// The order of the teardown matters: first every way into the controller is cut, then the queue is
// drained, then monitoring stops, and the monitors and the discovery object are released last,
// because the steps before still use them.
ATEMDeviceController::~ATEMDeviceController() {
  State& s = *state_;
  // No report, monitor call or retry reaches the controller from here on.
  s.delegate.store(nullptr);
  s.link->detach();
  {
    std::lock_guard lock(s.retryMutex);
    if (s.cancelRetry) s.cancelRetry();
    s.cancelRetry = nullptr;
  }
  // Work already queued (an attempt, a monitoring start) finishes before the objects go.
  s.connectionQueue->sync([] {});
  // Runs on the destroying thread. The flag updates it sends to the main queue find the link
  // detached and have no effect.
  stopSwitcherMonitoring();
  // The switcher's release, handed to the connection queue.
  s.connectionQueue->sync([] {});
  // Must come after the stop, which still passes both monitors to RemoveCallback.
  s.switcherMonitor->Release();
  s.mixEffectBlockMonitor->Release();
  if (s.discovery) s.discovery->Release();
}

// Writes a four-character code as text, highest byte first: 0x6175786F becomes "auxo".
QString ATEMDeviceController::stringWithOSType(uint32_t type) {
  return QString::asprintf("%c%c%c%c", char((type >> 24) & 0xFF), char((type >> 16) & 0xFF), char((type >> 8) & 0xFF),
                           char(type & 0xFF));
}

// Seven characters, four digits and three dots, is the length of the shortest dotted IPv4 text.
// The limit applies to IPv6 text as well, so its shorter abbreviated forms are refused before they
// are parsed.
bool ATEMDeviceController::validateIPAddress(const QString& address) {
  if (address.size() < 7) return false;
  const QByteArray utf8 = address.toUtf8();
  // Sixteen bytes are enough for the larger result, an IPv6 address. The parsed bytes are not
  // used; only the return value counts, and inet_pton gives 1 for nothing but success.
  unsigned char buffer[16];
  return inet_pton(AF_INET, utf8.constData(), buffer) == 1 || inet_pton(AF_INET6, utf8.constData(), buffer) == 1;
}

ATEMDeviceController_Delegate* ATEMDeviceController::delegate() const { return state_->currentDelegate(); }
void ATEMDeviceController::setDelegate(ATEMDeviceController_Delegate* delegate) { state_->delegate.store(delegate); }

QString ATEMDeviceController::switcherName() const {
  std::lock_guard lock(state_->listMutex);
  return state_->switcherName;
}
QString ATEMDeviceController::switcherIPAddress() const {
  std::lock_guard lock(state_->listMutex);
  return state_->switcherIPAddress;
}
void ATEMDeviceController::setSwitcherIPAddress(const QString& address) {
  std::lock_guard lock(state_->listMutex);
  state_->switcherIPAddress = address;
}
// Returns a copy made under the lock, so the caller can walk it freely, but it does not follow
// later updates.
QList<ATEMInput> ATEMDeviceController::availableInputs() const {
  std::lock_guard lock(state_->listMutex);
  return state_->inputs;
}
QList<ATEMOutput> ATEMDeviceController::availableOutputs() const {
  std::lock_guard lock(state_->listMutex);
  return state_->outputs;
}
QList<ATEMDownstreamKeyer> ATEMDeviceController::availableDownstreamKeyers() const {
  std::lock_guard lock(state_->listMutex);
  return state_->keyers;
}
bool ATEMDeviceController::isConnected() const { return state_->isConnected.load(); }
bool ATEMDeviceController::isConnecting() const { return state_->isConnecting.load(); }
bool ATEMDeviceController::externalAudioInputState() const { return state_->externalAudioInputState.load(); }
bool ATEMDeviceController::isPlayingClip() const { return state_->isPlayingClip.load(); }
int64_t ATEMDeviceController::indexOfClipPlayerInput() const { return state_->indexOfClipPlayerInput.load(); }
// Setting it sends no report by itself; the next program, preview or transition update works with
// the new value.
void ATEMDeviceController::setIndexOfClipPlayerInput(int64_t index) { state_->indexOfClipPlayerInput.store(index); }

// ---- Connection ------------------------------------------------------------------------------

namespace {
// The main-thread flags, changed only there so that their observers hear of it there.
void setFlag(std::atomic<bool>& flag, bool value, const std::function<void(const QString&)>& announce, const QString& key) {
  // exchange returns the old value, so setting a flag to what it already is announces nothing.
  if (flag.exchange(value) != value) announce(key);
}
}  // namespace

// Returns at once, because ConnectTo blocks and therefore runs on the connection queue. If several
// calls are waiting there, the epoch test lets the newest through and the others end without an
// attempt.
void ATEMDeviceController::connect() {
  State& s = *state_;
  if (!s.discovery) {
    s.onMain([](ATEMDeviceController& c) {
      // Has to be cleared before the failure is reported: reportFailure plans a retry while it is
      // set.
      c.state_->shouldReconnect.store(false);
      c.switcherDidFailToConnectWithReason("ATEM Drivers not installed");
    });
    return;
  }
  // fetch_add returns the old value, so the first attempt gets epoch 1. That keeps 0 free for
  // monitoredEpoch, where it means that no switcher is held.
  const uint64_t epoch = s.connectionEpoch.fetch_add(1) + 1;
  {
    // This attempt stands for any retry still waiting.
    std::lock_guard lock(s.retryMutex);
    if (s.cancelRetry) s.cancelRetry();
    s.cancelRetry = nullptr;
  }
  // Capturing this is possible because the destructor waits for this queue to drain before the
  // state goes.
  s.connectionQueue->async([this, epoch] {
    State& s = *state_;
    // A later connect or disconnect was asked for while this one waited: it stands.
    if (s.connectionEpoch.load() != epoch) return;
    // At most one live switcher: the one monitored so far goes before the new attempt.
    bool holdsSwitcher = false;
    {
      // Only the test is made under the lock. stopSwitcherMonitoring locks the same non-recursive
      // mutex, so it has to be called after this scope has ended.
      std::lock_guard lock(s.objectMutex);
      holdsSwitcher = s.switcher != nullptr;
    }
    if (holdsSwitcher) stopSwitcherMonitoring();
    s.onMain([](ATEMDeviceController& c) {
      setFlag(c.state_->isConnecting, true, [&c](const QString& key) { c.didChangeValueForKey(key); }, "isConnecting");
    });
    IBMDSwitcher* switcher = nullptr;
    // Preset, so that an attempt that fails without naming a cause is reported as having had no
    // response.
    BMDSwitcherConnectToFailure failure = bmdSwitcherConnectToFailureNoResponse;
    const HRESULT result = s.discovery->ConnectTo(switcherIPAddress(), &switcher, &failure);
    if (result == S_OK && switcher) {
      if (s.connectionEpoch.load() != epoch) {
        // Switched off or superseded while the attempt ran.
        switcher->Release();
        return;
      }
      {
        // The reference from ConnectTo passes to the state here. Switcher and epoch are stored
        // under one lock, so switcherDidDisconnect cannot see the new one of the pair together
        // with the old other.
        std::lock_guard lock(s.objectMutex);
        s.switcher = switcher;
        s.monitoredEpoch = epoch;
      }
      switcherDidConnect();
      return;
    }
    // Also reached when S_OK came without a switcher, which counts as a failure. If a failing call
    // did hand over an object, its reference is let go here.
    if (switcher) switcher->Release();
    QString reason;
    switch (uint32_t(failure)) {
      case bmdSwitcherConnectToFailureNoResponse:
        reason = "No response from Switcher";
        break;
      case bmdSwitcherConnectToFailureIncompatibleFirmware:
        reason = "Switcher has incompatible firmware";
        // Another attempt would meet the same firmware, so retrying ends. The flag is cleared
        // before the block below is queued, since that block's call to reportFailure reads it.
        s.shouldReconnect.store(false);
        break;
      default:
        reason = "Connection failed for unknown reason";
        break;
    }
    // The epoch travels with the block: a newer attempt may exist by the time the main queue runs
    // it, and reportFailure then logs the reason but leaves the newer attempt's objects alone.
    s.onMain([reason, epoch](ATEMDeviceController& c) {
      auto announce = [&c](const QString& key) { c.didChangeValueForKey(key); };
      setFlag(c.state_->isConnecting, false, announce, "isConnecting");
      setFlag(c.state_->isConnected, false, announce, "isConnected");
      c.state_->reportFailure(c, reason, epoch);
    });
  });
}

// Raising the epoch first makes earlier attempts give up: one still waiting does not start, and
// one inside ConnectTo releases its switcher on return. The stop is queued behind them and so
// clears whatever they left.
void ATEMDeviceController::disconnect() {
  State& s = *state_;
  s.connectionEpoch.fetch_add(1);
  {
    // A connection switched off stays off: no retry brings it back.
    std::lock_guard lock(s.retryMutex);
    if (s.cancelRetry) s.cancelRetry();
    s.cancelRetry = nullptr;
  }
  s.connectionQueue->async([this] { stopSwitcherMonitoring(); });
}

// Plans an attempt for after the retry interval instead of connecting at once; a connect or
// disconnect in between cancels it.
void ATEMDeviceController::retryConnectingToTheSwitcher() { state_->scheduleRetry(state_->connectionEpoch.load()); }

void ATEMDeviceController::State::scheduleRetry(uint64_t epoch) {
  State& s = *this;
  std::lock_guard lock(s.retryMutex);
  if (s.cancelRetry) s.cancelRetry();
  // retryMutex is held during this call and connect locks it too, so a scheduleAfter hook must not
  // run the block before it returns. The block captures the link, which makes a timer that fires
  // after the controller's destruction do nothing.
  s.cancelRetry = s.environment.scheduleAfter(kRetryInterval, [link = s.link, epoch] {
    link->with([epoch](ATEMDeviceController& c) {
      // A connect or disconnect since the retry was planned has taken its place.
      if (c.state_->connectionEpoch.load() != epoch) return;
      c.connect();
    });
  });
}

void ATEMDeviceController::switcherDidConnect() {
  state_->log("ATEMPlugin: successfully connected to ATEM switcher", 1, false);
  startSwitcherMonitoring();
}

// Takes the failure as belonging to the present epoch, unlike the block queued by connect, which
// brings along the epoch of its own attempt.
void ATEMDeviceController::switcherDidFailToConnectWithReason(const QString& reason) {
  state_->reportFailure(*this, reason, state_->connectionEpoch.load());
}

void ATEMDeviceController::State::reportFailure(ATEMDeviceController& c, const QString& reason, uint64_t epoch) {
  State& s = *this;
  s.log(QString("ATEMPlugin: could not connect to ATEM switcher (%1)").arg(reason), 1, true);
  // An attempt asked for since then owns the connection's state and any retry.
  if (s.connectionEpoch.load() != epoch) return;
  c.stopSwitcherMonitoring();
  if (s.shouldReconnect.load()) scheduleRetry(epoch);
}

void ATEMDeviceController::switcherDidDisconnect() {
  State& s = *state_;
  uint64_t epoch = 0;
  {
    // Read before the stop, which resets it to 0; the block below needs the value to tell whether
    // something newer has been asked for.
    std::lock_guard lock(s.objectMutex);
    epoch = s.monitoredEpoch;
  }
  // A late report from a switcher already let go of.
  if (epoch == 0) return;
  stopSwitcherMonitoring();
  s.onMain([epoch](ATEMDeviceController& c) {
    State& s = *c.state_;
    s.log("ATEMPlugin: lost connection to the ATEM switcher", 1, true);
    setFlag(s.isConnected, false, [&c](const QString& key) { c.didChangeValueForKey(key); }, "isConnected");
    // If the lost switcher belonged to epoch 3 and a disconnect has since raised the counter to 4,
    // no retry is planned.
    if (s.shouldReconnect.load() && s.connectionEpoch.load() == epoch) s.scheduleRetry(epoch);
  });
}

// Attaches the callbacks before it reads names and sources, so a change made during the reading
// still arrives through a monitor. The connection counts as monitored only at the end, after a
// check that the switcher is still the one it started with.
void ATEMDeviceController::startSwitcherMonitoring() {
  State& s = *state_;
  // Taken before the work begins, so that a repeated start on a switcher already being monitored
  // does not report a second connection to the delegate.
  const bool wasConnected = s.isMonitoring.load();
  Held<IBMDSwitcher> switcher;
  uint64_t epoch = 0;
  {
    std::lock_guard lock(s.objectMutex);
    // Done here and not through heldSwitcher, because the reference and its epoch have to come
    // from the same locked moment for the comparison at the end.
    switcher = Held<IBMDSwitcher>::retain(s.switcher, [&s](IBMDSwitcher* x) { s.releaseSwitcher(x); });
    epoch = s.monitoredEpoch;
  }
  if (!switcher) return;

  QString productName;
  if (switcher->GetProductName(&productName) != S_OK) {
    s.console("Could not get switcher product name");
    return;
  }
  {
    std::lock_guard lock(s.listMutex);
    s.switcherName = productName;
  }
  switcher->AddCallback(s.switcherMonitor);

  if (auto iterator = makeIterator<IBMDSwitcherInputIterator>(switcher.get(), IID_IBMDSwitcherInputIterator)) {
    for (auto& input : collect<IBMDSwitcherInput>(iterator.get())) {
      auto* monitor = new InputMonitor(input.get(), s.link);
      InputAuxMonitor* auxMonitor = nullptr;
      if (portTypeOf(input.get(), bmdSwitcherPortTypeAuxOutput)) {
        if (auto aux = queryInterface<IBMDSwitcherInputAux>(input.get(), IID_IBMDSwitcherInputAux))
          auxMonitor = new InputAuxMonitor(aux.get(), s.link);
      }
      // Locked for the insertions alone. The library calls above run without objectMutex, since a
      // callback that they set off may need it in heldSwitcher or heldBlock.
      std::lock_guard lock(s.objectMutex);
      s.inputMonitors.push_back(monitor);
      if (auxMonitor) s.inputAuxMonitors.push_back(auxMonitor);
    }
  }

  auto blocks = makeIterator<IBMDSwitcherMixEffectBlockIterator>(switcher.get(), IID_IBMDSwitcherMixEffectBlockIterator);
  if (!blocks) {
    s.console("Could not create IBMDSwitcherMixEffectBlockIterator iterator");
    return;
  }
  IBMDSwitcherMixEffectBlock* block = nullptr;
  // Only the first mix effect block is followed, so program and preview here mean the sources of
  // that block, even on a switcher with several.
  if (blocks->Next(&block) != S_OK || !block) {
    s.console("Could not get the first IBMDSwitcherMixEffectBlock");
    return;
  }
  {
    std::lock_guard lock(s.objectMutex);
    // A repeated start would otherwise leak the block stored before. The state then takes over the
    // reference that Next gave.
    if (s.mixEffectBlock) s.mixEffectBlock->Release();
    s.mixEffectBlock = block;
  }
  block->AddCallback(s.mixEffectBlockMonitor);

  // A switcher may have no classic audio mixer (a Fairlight one) or no keyers: it is monitored
  // without them.
  auto mixer = queryInterface<IBMDSwitcherAudioMixer>(switcher.get(), IID_IBMDSwitcherAudioMixer);
  if (!mixer) s.console(kAudioMixerFailure);

  if (auto keyers = makeIterator<IBMDSwitcherDownstreamKeyIterator>(switcher.get(), IID_IBMDSwitcherDownstreamKeyIterator)) {
    // The position in the iteration is the index the monitor reports with later, and keyerAt
    // counts in the same order.
    int32_t index = 0;
    for (auto& keyer : collect<IBMDSwitcherDownstreamKey>(keyers.get())) {
      auto* monitor = new DownstreamKeyerMonitor(keyer.get(), index++, s.link);
      std::lock_guard lock(s.objectMutex);
      s.downstreamKeyerMonitors.push_back(monitor);
    }
  } else {
    s.console("Could not get the IID_IBMDSwitcherDownstreamKeyIterator");
  }

  if (mixer) {
    // This iterator comes from the mixer, so makeIterator, which asks a switcher, cannot be used.
    void* out = nullptr;
    if (mixer->CreateIterator(IID_IBMDSwitcherAudioInputIterator, &out) == S_OK && out) {
      auto iterator = Held<IBMDSwitcherAudioInputIterator>::adopt(static_cast<IBMDSwitcherAudioInputIterator*>(out));
      for (auto& input : collect<IBMDSwitcherAudioInput>(iterator.get())) {
        uint32_t type = 0;
        // An input of another or unreadable type gets no monitor. externalAudioInputs applies the
        // same test, so the inputs watched are also the ones read and set.
        if (input->GetType(&type) != S_OK || type != bmdSwitcherAudioInputTypeExternal) continue;
        auto* monitor = new AudioInputMonitor(input.get(), s.link);
        std::lock_guard lock(s.objectMutex);
        s.audioInputMonitors.push_back(monitor);
      }
    }
  }

  // The order matters: the names build the lists that the state updates search. updateOutputNames
  // already enters the present program and preview sources, so the two updates after it report
  // only what has changed since then, while updateAuxState reads the aux sources for the first
  // time.
  updateInputNames();
  updateOutputNames();
  updateDownstreamKeyerNames();
  updateProgramState();
  updatePreviewState();
  updateAuxState();

  bool lostMeanwhile = false;
  {
    // A loss reported from another thread during the start has already emptied the state. The
    // epoch is compared along with the pointer to notice the same object having been connected
    // anew.
    std::lock_guard lock(s.objectMutex);
    lostMeanwhile = s.switcher != switcher.get() || s.monitoredEpoch != epoch;
  }
  if (lostMeanwhile) {
    // The switcher went while monitoring started: what was attached since goes too.
    stopSwitcherMonitoring();
    return;
  }
  s.isMonitoring.store(true);
  if (!wasConnected) {
    // The delegate is told on the thread that runs this, before the block below sets the flags, so
    // inside this call isConnected may still be false.
    if (auto* d = s.currentDelegate()) d->ATEMDeviceDidConnect(this);
  }
  s.onMain([](ATEMDeviceController& c) {
    auto announce = [&c](const QString& key) { c.didChangeValueForKey(key); };
    setFlag(c.state_->isConnecting, false, announce, "isConnecting");
    setFlag(c.state_->isConnected, true, announce, "isConnected");
  });
}

// Can be called repeatedly and from several threads: the objects are swapped out under the lock,
// so one caller gets them and any other finds empty vectors and null pointers and has nothing to
// release.
void ATEMDeviceController::stopSwitcherMonitoring() {
  State& s = *state_;
  s.isMonitoring.store(false);
  s.onMain([](ATEMDeviceController& c) {
    auto announce = [&c](const QString& key) { c.didChangeValueForKey(key); };
    setFlag(c.state_->isConnecting, false, announce, "isConnecting");
    setFlag(c.state_->isConnected, false, announce, "isConnected");
  });
  {
    std::lock_guard lock(s.listMutex);
    // Only the name is cleared; the input, output and keyer lists keep their last contents until
    // the next updates replace them.
    s.switcherName = "";
  }
  std::vector<InputMonitor*> inputMonitors;
  std::vector<InputAuxMonitor*> inputAuxMonitors;
  std::vector<AudioInputMonitor*> audioInputMonitors;
  std::vector<DownstreamKeyerMonitor*> keyerMonitors;
  IBMDSwitcherMixEffectBlock* block = nullptr;
  IBMDSwitcher* switcher = nullptr;
  {
    std::lock_guard lock(s.objectMutex);
    inputMonitors.swap(s.inputMonitors);
    inputAuxMonitors.swap(s.inputAuxMonitors);
    audioInputMonitors.swap(s.audioInputMonitors);
    keyerMonitors.swap(s.downstreamKeyerMonitors);
    // From here on heldBlock and heldSwitcher give empty holders, so an update that comes in late
    // ends at its first test.
    block = std::exchange(s.mixEffectBlock, nullptr);
    switcher = std::exchange(s.switcher, nullptr);
    s.monitoredEpoch = 0;
  }
  // Outside the lock. Each monitor stops being a callback, then the controller lets it go; one
  // the library still holds lives on until the library lets it go too.
  auto detachAndRelease = [](auto& monitors) {
    for (auto* m : monitors) {
      m->detach();
      m->Release();
    }
  };
  detachAndRelease(inputMonitors);
  detachAndRelease(inputAuxMonitors);
  detachAndRelease(audioInputMonitors);
  detachAndRelease(keyerMonitors);
  if (block) {
    // The callback is removed first, while the controller's own reference still keeps the block
    // alive for the call.
    block->RemoveCallback(s.mixEffectBlockMonitor);
    block->Release();
  }
  if (switcher) {
    // The switcher goes last, after the monitors and the block obtained from it, and through
    // releaseSwitcher, because this may be its final reference.
    switcher->RemoveCallback(s.switcherMonitor);
    s.releaseSwitcher(switcher);
  }
}

// ---- Lookups ---------------------------------------------------------------------------------

int64_t ATEMDeviceController::numberOfInputs() const {
  std::lock_guard lock(state_->listMutex);
  return state_->inputs.size();
}
int64_t ATEMDeviceController::numberOfOutputs() const {
  std::lock_guard lock(state_->listMutex);
  return state_->outputs.size();
}
// A position outside the list gives an empty name, so callers may pass the -1 of a failed lookup.
QString ATEMDeviceController::nameOfInputAtIndex(int64_t index) const {
  std::lock_guard lock(state_->listMutex);
  if (index < 0 || index >= state_->inputs.size()) return {};
  return state_->inputs[index].name;
}
QString ATEMDeviceController::nameOfOutputAtIndex(int64_t index) const {
  std::lock_guard lock(state_->listMutex);
  if (index < 0 || index >= state_->outputs.size()) return {};
  return state_->outputs[index].name;
}
// Names need not be unique; the first match wins, and -1 means that there is none.
int64_t ATEMDeviceController::indexOfInputWithName(const QString& name) const {
  std::lock_guard lock(state_->listMutex);
  for (qsizetype i = 0; i < state_->inputs.size(); ++i)
    if (state_->inputs[i].name == name) return i;
  return -1;
}
int64_t ATEMDeviceController::indexOfOutputWithName(const QString& name) const {
  std::lock_guard lock(state_->listMutex);
  for (qsizetype i = 0; i < state_->outputs.size(); ++i)
    if (state_->outputs[i].name == name) return i;
  return -1;
}
// Translates the stored source identifier into a list position: if the output shows source 5 and
// the input with identifier 5 is third in the list, the result is 2. An unknown output, a negative
// source and a source missing from the list all give -1.
int64_t ATEMDeviceController::indexOfSelectedInputForOutputAtIndex(int64_t index) const {
  std::lock_guard lock(state_->listMutex);
  if (index < 0 || index >= state_->outputs.size()) return -1;
  const int64_t source = state_->outputs[index].selectedSource;
  if (source < 0) return -1;
  return state_->inputIndexLocked(source);
}
std::optional<ATEMInput> ATEMDeviceController::inputWithIdentifier(int64_t identifier) const {
  std::lock_guard lock(state_->listMutex);
  const int32_t i = state_->inputIndexLocked(identifier);
  if (i < 0) return std::nullopt;
  return state_->inputs[i];
}
std::optional<ATEMOutput> ATEMDeviceController::outputWithIdentifier(int64_t identifier) const {
  std::lock_guard lock(state_->listMutex);
  const int32_t i = state_->outputIndexLocked(identifier);
  if (i < 0) return std::nullopt;
  return state_->outputs[i];
}
int32_t ATEMDeviceController::indexOfInputWithIdentifier(int64_t identifier) const {
  std::lock_guard lock(state_->listMutex);
  return state_->inputIndexLocked(identifier);
}
int32_t ATEMDeviceController::indexOfOutputWithIdentifier(int64_t identifier) const {
  std::lock_guard lock(state_->listMutex);
  return state_->outputIndexLocked(identifier);
}
// Found by identifier like the other outputs, so the result is -1 until the built-in outputs have
// been put in the list.
int32_t ATEMDeviceController::indexOfProgramOutput() const { return indexOfOutputWithIdentifier(kProgramOutputIdentifier); }
int32_t ATEMDeviceController::indexOfPreviewOutput() const { return indexOfOutputWithIdentifier(kPreviewOutputIdentifier); }
std::optional<ATEMOutput> ATEMDeviceController::programOutput() const { return outputWithIdentifier(kProgramOutputIdentifier); }
std::optional<ATEMOutput> ATEMDeviceController::previewOutput() const { return outputWithIdentifier(kPreviewOutputIdentifier); }

// ---- Updates ---------------------------------------------------------------------------------

void ATEMDeviceController::updateInputNames() {
  State& s = *state_;
  // The holder keeps the switcher alive for the whole walk, even if the connection queue lets its
  // own reference go meanwhile.
  Held<IBMDSwitcher> switcher = s.heldSwitcher();
  if (!switcher) return;
  auto iterator = makeIterator<IBMDSwitcherInputIterator>(switcher.get(), IID_IBMDSwitcherInputIterator);
  if (!iterator) {
    s.console(kInputIteratorFailure);
    return;
  }
  QList<ATEMInput> inputs;
  for (auto& input : collect<IBMDSwitcherInput>(iterator.get())) {
    BMDSwitcherInputId identifier = 0;
    input->GetInputId(&identifier);
    QString name;
    // An input without a readable name is left out, so list positions can differ from the
    // switcher's own order: if the second of three inputs is skipped, the third one gets position
    // 1.
    if (input->GetString(bmdSwitcherInputPropertyIdLongName, &name) != S_OK) continue;
    int64_t portType = 0;
    if (input->GetInt(bmdSwitcherInputPropertyIdPortType, &portType) != S_OK) portType = 0;
    inputs.append(ATEMInput(name, uint32_t(portType), identifier));
  }
  {
    // The new list is built without the lock and put in place as a whole, so a reader gets either
    // the old list or the new one.
    std::lock_guard lock(s.listMutex);
    s.inputs = inputs;
  }
  // The delegate is called outside listMutex, because it may use the lookups, which lock the same
  // non-recursive mutex. The loop therefore runs over the local list.
  if (auto* d = s.currentDelegate()) {
    for (qsizetype i = 0; i < inputs.size(); ++i) d->ATEMLabelOfInputAtIndex(int32_t(i), inputs[i].name, this);
  }
  didChangeValueForKey("availableInputs");
}

// Changes one name in place, so the positions of the inputs stay as they are. An input that
// updateInputNames left out is not added here.
void ATEMDeviceController::updateInputNameWithIdentifier(int64_t identifier) {
  State& s = *state_;
  Held<IBMDSwitcher> switcher = s.heldSwitcher();
  if (!switcher) return;
  auto iterator = makeIterator<IBMDSwitcherInputIterator>(switcher.get(), IID_IBMDSwitcherInputIterator);
  if (!iterator) {
    s.console(kInputIteratorFailure);
    return;
  }
  for (auto& input : collect<IBMDSwitcherInput>(iterator.get())) {
    BMDSwitcherInputId id = 0;
    if (input->GetInputId(&id) != S_OK || id != identifier) continue;
    QString name;
    if (input->GetString(bmdSwitcherInputPropertyIdLongName, &name) == S_OK) {
      int32_t index = -1;
      {
        std::lock_guard lock(s.listMutex);
        // Looked up under the same lock as the write, because the list may have been replaced
        // since the walk began. With -1 nothing is written and the delegate gets no label.
        index = s.inputIndexLocked(identifier);
        if (index >= 0) s.inputs[index].name = name;
      }
      if (index >= 0) {
        if (auto* d = s.currentDelegate()) d->ATEMLabelOfInputAtIndex(index, name, this);
      }
    }
    break;
  }
  didChangeValueForKey("availableInputs");
}

// The names are made from the order and count from 1, so the keyer at position 0 is called
// "Downstream Keyer 1". Without an iterator an empty list is stored.
void ATEMDeviceController::updateDownstreamKeyerNames() {
  State& s = *state_;
  Held<IBMDSwitcher> switcher = s.heldSwitcher();
  if (!switcher) return;
  QList<ATEMDownstreamKeyer> keyers;
  if (auto iterator = makeIterator<IBMDSwitcherDownstreamKeyIterator>(switcher.get(), IID_IBMDSwitcherDownstreamKeyIterator)) {
    const auto all = collect<IBMDSwitcherDownstreamKey>(iterator.get());
    for (size_t n = 1; n <= all.size(); ++n) keyers.append(ATEMDownstreamKeyer(QString::asprintf("Downstream Keyer %i", int(n))));
  }
  {
    std::lock_guard lock(s.listMutex);
    s.keyers = keyers;
  }
  if (auto* d = s.currentDelegate()) {
    for (qsizetype i = 0; i < keyers.size(); ++i) d->ATEMLabelOfDownstreamKeyerAtIndex(int32_t(i), keyers[i].name, this);
  }
}

namespace {
// Program comes first and preview second; updateOutputNames starts its list with them, which gives
// them positions 0 and 1 ahead of the aux outputs. A null block or a failed read gives source 0.
QList<ATEMOutput> builtInOutputs(IBMDSwitcherMixEffectBlock* block) {
  int64_t program = 0;
  int64_t preview = 0;
  if (block) {
    if (block->GetInt(bmdSwitcherMixEffectBlockPropertyIdProgramInput, &program) != S_OK) program = 0;
    if (block->GetInt(bmdSwitcherMixEffectBlockPropertyIdPreviewInput, &preview) != S_OK) preview = 0;
  }
  ATEMOutput programOutput("Program Output", kProgramOutputIdentifier, false);
  programOutput.selectedSource = program;
  ATEMOutput previewOutput("Preview", kPreviewOutputIdentifier, false);
  previewOutput.selectedSource = preview;
  return {programOutput, previewOutput};
}
}  // namespace

void ATEMDeviceController::addBuiltInOutputs() {
  // The block is fetched and read before listMutex is taken, so no library call runs under that
  // lock.
  const QList<ATEMOutput> outputs = builtInOutputs(state_->heldBlock().get());
  std::lock_guard lock(state_->listMutex);
  state_->outputs.append(outputs);
}

void ATEMDeviceController::updateOutputNames() {
  State& s = *state_;
  Held<IBMDSwitcher> switcher = s.heldSwitcher();
  if (!switcher) return;
  auto iterator = makeIterator<IBMDSwitcherInputIterator>(switcher.get(), IID_IBMDSwitcherInputIterator);
  if (!iterator) {
    s.console(kInputIteratorFailure);
    return;
  }
  QList<ATEMOutput> outputs = builtInOutputs(s.heldBlock().get());
  for (auto& input : collect<IBMDSwitcherInput>(iterator.get())) {
    if (!portTypeOf(input.get(), bmdSwitcherPortTypeAuxOutput)) continue;
    // Together with the port type test, this is the same choice that auxOutputs makes, so an
    // output listed here is one that updateAuxState and setAuxOutputWithIdentifier can find again.
    if (!queryInterface<IBMDSwitcherInputAux>(input.get(), IID_IBMDSwitcherInputAux)) continue;
    BMDSwitcherInputId identifier = 0;
    input->GetInputId(&identifier);
    QString name;
    if (input->GetString(bmdSwitcherInputPropertyIdLongName, &name) != S_OK) continue;
    outputs.append(ATEMOutput(name, identifier, true));
  }
  {
    std::lock_guard lock(s.listMutex);
    s.outputs = outputs;
  }
  if (auto* d = s.currentDelegate()) d->ATEMConfigurationDidChangeForDevice(this);
  didChangeValueForKey("availableOutputs");
}

// Reached from a monitor callback and once from the start of monitoring. recordSource filters out
// repeated sources, so the delegate hears of actual changes only.
void ATEMDeviceController::updateProgramState() {
  State& s = *state_;
  Held<IBMDSwitcherMixEffectBlock> block = s.heldBlock();
  if (!block) return;
  int64_t program = 0;
  double position = 0.0;
  if (block->GetInt(bmdSwitcherMixEffectBlockPropertyIdProgramInput, &program) != S_OK) return;
  // An unreadable position counts as 0.0, that is, as no transition under way.
  if (block->GetFloat(bmdSwitcherMixEffectBlockPropertyIdTransitionPosition, &position) != S_OK) position = 0.0;
  const auto change = s.recordSource(kProgramOutputIdentifier, program);
  if (!change) return;
  auto* d = s.currentDelegate();
  // At position 0.0 the change is a cut. With the clip player on input 5, a cut from 3 to 5
  // reports a start and a cut from 5 to 3 a stop. During a mix the position is not 0.0, and
  // updateInTransitionState and updatePreviewState report instead.
  if (isBackgroundEnabledForTransitions() && position == 0.0) {
    if (change->isClipInput) {
      s.isPlayingClip.store(true);
      if (d) d->ATEMTriggeredPlaybackStartForDevice(this);
    } else if (s.isPlayingClip.exchange(false)) {
      if (d) d->ATEMTriggeredPlaybackStopForDevice(this);
    }
  }
  // Sent for clip and ordinary inputs alike, after any playback report. The input position is -1
  // for a source that is not in the list.
  if (d) d->ATEMSelectedInput(change->inputIndex, change->outputIndex, this);
}

// Can end playback but does not start it. With the clip player on input 5, a mix from 5 to 3
// leaves 3 on program and 5 on preview, and the stop is reported if a start had been.
void ATEMDeviceController::updatePreviewState() {
  State& s = *state_;
  Held<IBMDSwitcherMixEffectBlock> block = s.heldBlock();
  if (!block) return;
  int64_t preview = 0;
  if (block->GetInt(bmdSwitcherMixEffectBlockPropertyIdPreviewInput, &preview) != S_OK) return;
  const auto change = s.recordSource(kPreviewOutputIdentifier, preview);
  if (!change) return;
  auto* d = s.currentDelegate();
  // The end of a mix away from the clip player's input leaves that input on preview.
  if (isBackgroundEnabledForTransitions() && change->isClipInput && s.isPlayingClip.exchange(false)) {
    if (d) d->ATEMTriggeredPlaybackStopForDevice(this);
  }
  if (d) d->ATEMSelectedInput(change->inputIndex, change->outputIndex, this);
}

void ATEMDeviceController::updateInTransitionState() {
  State& s = *state_;
  Held<IBMDSwitcherMixEffectBlock> block = s.heldBlock();
  if (!block) return;
  int64_t preview = 0;
  int64_t program = 0;
  double position = 0.0;
  if (block->GetInt(bmdSwitcherMixEffectBlockPropertyIdPreviewInput, &preview) != S_OK) return;
  if (block->GetFloat(bmdSwitcherMixEffectBlockPropertyIdTransitionPosition, &position) != S_OK) position = 0.0;
  block->GetInt(bmdSwitcherMixEffectBlockPropertyIdProgramInput, &program);
  bool isClipInput = false;
  {
    std::lock_guard lock(s.listMutex);
    // While a transition runs, preview is the input being brought in, so it decides whether the
    // clip player is coming on air. No source is recorded here; that is left to the program and
    // preview updates.
    isClipInput = s.isClipPlayerInputLocked(preview);
  }
  // A transition towards the clip player's input starts playback before the input reaches program.
  if (isClipInput && isBackgroundEnabledForTransitions() && position != 0.0) {
    // This flag is what later allows updateProgramState or updatePreviewState to report the
    // matching stop.
    s.isPlayingClip.store(true);
    if (auto* d = s.currentDelegate()) d->ATEMTriggeredPlaybackStartForDevice(this);
  }
}

// The selection is a set of bits, of which only the background bit is tested: a transition that
// moves keyers alone does not swap the program and preview sources, so the clip rules do not apply
// to it. A missing block or a failed read also gives false.
bool ATEMDeviceController::isBackgroundEnabledForTransitions() {
  Held<IBMDSwitcherMixEffectBlock> block = state_->heldBlock();
  auto parameters = queryInterface<IBMDSwitcherTransitionParameters>(block.get(), IID_IBMDSwitcherTransitionParameters);
  if (!parameters) return false;
  uint32_t selection = 0;
  if (parameters->GetNextTransitionSelection(&selection) != S_OK) return false;
  return (selection & bmdSwitcherTransitionSelectionBackground) != 0;
}

namespace {
// The inputs of port type 'auxo' that offer the aux-output interface, with their identifiers.
struct AuxOutput {
  BMDSwitcherInputId identifier = 0;
  Held<IBMDSwitcherInputAux> aux;
};
// Each entry holds its own reference to the aux interface, so it stays usable after the input it
// came from has been released.
std::vector<AuxOutput> auxOutputs(IBMDSwitcherInputIterator* iterator) {
  std::vector<AuxOutput> outputs;
  for (auto& input : collect<IBMDSwitcherInput>(iterator)) {
    if (!portTypeOf(input.get(), bmdSwitcherPortTypeAuxOutput)) continue;
    auto aux = queryInterface<IBMDSwitcherInputAux>(input.get(), IID_IBMDSwitcherInputAux);
    if (!aux) continue;
    AuxOutput output;
    input->GetInputId(&output.identifier);
    output.aux = std::move(aux);
    outputs.push_back(std::move(output));
  }
  return outputs;
}
}  // namespace

void ATEMDeviceController::updateAuxState() {
  State& s = *state_;
  Held<IBMDSwitcher> switcher = s.heldSwitcher();
  if (!switcher) return;
  auto iterator = makeIterator<IBMDSwitcherInputIterator>(switcher.get(), IID_IBMDSwitcherInputIterator);
  if (!iterator) {
    s.console(kInputIteratorFailure);
    return;
  }
  for (auto& output : auxOutputs(iterator.get())) {
    BMDSwitcherInputId source = 0;
    // An output whose source cannot be read keeps the one recorded last, and the walk goes on to
    // the next.
    if (output.aux->GetInputSource(&source) != S_OK) continue;
    int32_t inputIndex = -1;
    int32_t outputIndex = -1;
    {
      std::lock_guard lock(s.listMutex);
      outputIndex = s.outputIndexLocked(output.identifier);
      // Passes over an output that is not in the list, for example because its name could not be
      // read, and one that already shows this source, so the callback following
      // setAuxOutputWithIdentifier causes no second report.
      if (outputIndex < 0 || s.outputs[outputIndex].selectedSource == source) continue;
      s.outputs[outputIndex].selectedSource = source;
      inputIndex = s.inputIndexLocked(source);
    }
    if (auto* d = s.currentDelegate()) d->ATEMSelectedInput(inputIndex, outputIndex, this);
  }
}

namespace {
// The external audio inputs of the switcher's classic audio mixer. None without the mixer (with
// the console line) or without its input iterator.
std::vector<Held<IBMDSwitcherAudioInput>> externalAudioInputs(IBMDSwitcher* switcher,
                                                              const std::function<void(const QString&)>& console) {
  auto mixer = queryInterface<IBMDSwitcherAudioMixer>(switcher, IID_IBMDSwitcherAudioMixer);
  if (!mixer) {
    console(kAudioMixerFailure);
    return {};
  }
  void* out = nullptr;
  if (mixer->CreateIterator(IID_IBMDSwitcherAudioInputIterator, &out) != S_OK || !out) return {};
  auto iterator = Held<IBMDSwitcherAudioInputIterator>::adopt(static_cast<IBMDSwitcherAudioInputIterator*>(out));
  std::vector<Held<IBMDSwitcherAudioInput>> inputs;
  for (auto& input : collect<IBMDSwitcherAudioInput>(iterator.get())) {
    uint32_t type = 0;
    // push_back copies the holder and so adds a reference, which keeps the input alive after the
    // collected vector has gone.
    if (input->GetType(&type) == S_OK && type == bmdSwitcherAudioInputTypeExternal) inputs.push_back(input);
  }
  return inputs;
}
}  // namespace

void ATEMDeviceController::updateAudioInput() {
  State& s = *state_;
  Held<IBMDSwitcher> switcher = s.heldSwitcher();
  if (!switcher) return;
  for (auto& input : externalAudioInputs(switcher.get(), [&s](const QString& line) { s.console(line); })) {
    bool mixedIn = false;
    if (input->IsMixedIn(&mixedIn) != S_OK) continue;
    // Stored and reported for each external input in turn, so with several of them the flag ends
    // up with the state of the last one read.
    s.externalAudioInputState.store(mixedIn);
    if (auto* d = s.currentDelegate()) d->ATEMExternalAudioInputDidChangeState(mixedIn, this);
  }
}

namespace {
// Walks the keyers anew on each call, as no keyer objects are kept. A null switcher or an index
// outside the range gives an empty holder; iteratorMade, when passed, tells a missing iterator
// from a bad index.
Held<IBMDSwitcherDownstreamKey> keyerAt(IBMDSwitcher* switcher, int32_t index, bool* iteratorMade = nullptr) {
  auto iterator = makeIterator<IBMDSwitcherDownstreamKeyIterator>(switcher, IID_IBMDSwitcherDownstreamKeyIterator);
  if (iteratorMade) *iteratorMade = bool(iterator);
  if (!iterator || index < 0) return {};
  auto keyers = collect<IBMDSwitcherDownstreamKey>(iterator.get());
  if (size_t(index) >= keyers.size()) return {};
  return keyers[size_t(index)];
}
}  // namespace

// Writes a console line and changes no stored state. The index printed counts from 0, whereas the
// names made by updateDownstreamKeyerNames count from 1. A keyer that is missing or cannot be read
// is printed as 0.
void ATEMDeviceController::updateDownstreamKeyerStateAtIndex(int32_t index) {
  Held<IBMDSwitcher> switcher = state_->heldSwitcher();
  bool onAir = false;
  if (auto keyer = keyerAt(switcher.get(), index)) {
    if (keyer->GetOnAir(&onAir) != S_OK) onAir = false;
  }
  state_->console(QString::asprintf("Downstream Keyer %i has changed its OnAir state (%i)", int(index), onAir ? 1 : 0));
}

// ---- Control ---------------------------------------------------------------------------------

bool ATEMDeviceController::selectInputAtIndex(int64_t inputIndex, int64_t forOutputAtIndex) {
  State& s = *state_;
  if (!s.isConnected.load()) return false;
  int64_t inputIdentifier = 0;
  int64_t outputIdentifier = 0;
  bool isAux = false;
  {
    // Positions are turned into identifiers under the lock, since the lists may be replaced at any
    // time and the switcher itself knows only identifiers.
    std::lock_guard lock(s.listMutex);
    if (inputIndex < 0 || inputIndex >= s.inputs.size()) return false;
    if (forOutputAtIndex < 0 || forOutputAtIndex >= s.outputs.size()) return false;
    inputIdentifier = s.inputs[inputIndex].identifier;
    outputIdentifier = s.outputs[forOutputAtIndex].identifier;
    isAux = s.outputs[forOutputAtIndex].isAux;
  }
  if (isAux) return true;
  Held<IBMDSwitcherMixEffectBlock> block = s.heldBlock();
  // The recorded source is not touched here. The switcher answers a change with a callback, and
  // updateProgramState or updatePreviewState then records it and tells the delegate.
  if (block) {
    if (outputIdentifier == kProgramOutputIdentifier)
      block->SetInt(bmdSwitcherMixEffectBlockPropertyIdProgramInput, inputIdentifier);
    else if (outputIdentifier == kPreviewOutputIdentifier)
      block->SetInt(bmdSwitcherMixEffectBlockPropertyIdPreviewInput, inputIdentifier);
  }
  return true;
}

// Applies to every external audio input. The stored state follows only when the switcher accepts
// the option; after a refusal it keeps its value and the result code goes to the console.
void ATEMDeviceController::setExternalAudioInputState(bool state) {
  State& s = *state_;
  Held<IBMDSwitcher> switcher = s.heldSwitcher();
  if (!switcher) return;
  for (auto& input : externalAudioInputs(switcher.get(), [&s](const QString& line) { s.console(line); })) {
    const HRESULT result = input->SetMixOption(state ? bmdSwitcherAudioMixOptionOn : bmdSwitcherAudioMixOptionOff);
    if (result == S_OK)
      s.externalAudioInputState.store(state);
    else
      s.console(QString::asprintf("Failed setting the mix option for external audio output (%i)", int(result)));
  }
}

// True means that the switcher accepted the change. No switcher and an index outside the range
// give false, just as a refusal does.
bool ATEMDeviceController::setKeyState(bool onAir, int32_t forDownstreamKeyerAtIndex) {
  Held<IBMDSwitcher> switcher = state_->heldSwitcher();
  if (!switcher) return false;
  auto keyer = keyerAt(switcher.get(), forDownstreamKeyerAtIndex);
  if (!keyer) return false;
  return keyer->SetOnAir(onAir) == S_OK;
}

// Asks the switcher itself, not a stored value. False stands for off air as well as for no
// connection, no such keyer or a failed read.
bool ATEMDeviceController::keyStateForDownstreamKeyerAtIndex(int32_t index) {
  Held<IBMDSwitcher> switcher = state_->heldSwitcher();
  if (!switcher) return false;
  auto keyer = keyerAt(switcher.get(), index);
  if (!keyer) return false;
  bool onAir = false;
  if (keyer->GetOnAir(&onAir) != S_OK) return false;
  return onAir;
}

// Works with identifiers, where selectInputAtIndex takes list positions, and records the new
// source and informs the delegate itself instead of waiting for the callback. The result is false
// when no aux output has the identifier.
bool ATEMDeviceController::setAuxOutputWithIdentifier(int64_t auxIdentifier, int64_t toInputWithIdentifier) {
  State& s = *state_;
  Held<IBMDSwitcher> switcher = s.heldSwitcher();
  if (!switcher) return false;
  auto iterator = makeIterator<IBMDSwitcherInputIterator>(switcher.get(), IID_IBMDSwitcherInputIterator);
  if (!iterator) {
    s.console(kInputIteratorFailure);
    return false;
  }
  for (auto& output : auxOutputs(iterator.get())) {
    if (output.identifier != auxIdentifier) continue;
    output.aux->SetInputSource(toInputWithIdentifier);
    int32_t inputIndex = -1;
    int32_t outputIndex = -1;
    {
      std::lock_guard lock(s.listMutex);
      outputIndex = s.outputIndexLocked(auxIdentifier);
      // Position and source are handled under one lock. An output missing from the list is not
      // recorded, and the delegate then receives -1 as its position.
      if (outputIndex >= 0) s.outputs[outputIndex].selectedSource = toInputWithIdentifier;
      inputIndex = s.inputIndexLocked(toInputWithIdentifier);
    }
    if (auto* d = s.currentDelegate()) d->ATEMSelectedInput(inputIndex, outputIndex, this);
    return true;
  }
  return false;
}
