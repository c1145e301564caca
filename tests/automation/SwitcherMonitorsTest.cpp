/*
 * Checks the six kinds of monitor, the callback objects that turn library events into calls on a
 * SwitcherMonitorTarget. ObservedObjects connects to the simulated library and holds the objects
 * that monitors attach to, while MonitorKind hides the concrete types so that one loop or table
 * covers all kinds. Events come either from a direct Notify or from a change made in the simulated
 * library, and RecordingTarget keeps what arrives as text. Much of the checking is about lifetime:
 * the maker and the library each hold a reference to an attached monitor, and the monitor holds
 * one to its object. The last tests put the real controller in the target's place.
 */
#include "AudioInputMonitor.h"
#include "ControllerHarness.h"
#include "DownstreamKeyerMonitor.h"
#include "InputAuxMonitor.h"
#include "InputMonitor.h"
#include "MixEffectBlockMonitor.h"
#include "SwitcherMonitor.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records each call it is given, with whether it came on the main thread.
class RecordingTarget : public SwitcherMonitorTarget {
 public:
  // The identifier or index becomes part of the recorded text, so "name 3" shows not just that a
  // name changed but which input was passed on.
  void switcherDidDisconnect() override { add("disconnect"); }
  void updateProgramState() override { add("program"); }
  void updatePreviewState() override { add("preview"); }
  void updateInTransitionState() override { add("transition"); }
  void updateInputNameWithIdentifier(int64_t identifier) override { add(QString("name %1").arg(identifier)); }
  void updateAuxState() override { add("aux"); }
  void updateAudioInput() override { add("audio"); }
  void updateDownstreamKeyerStateAtIndex(int32_t index) override { add(QString("keyer %1").arg(index)); }

  // Returns a copy made under the lock, so the caller can compare it while another thread adds
  // calls.
  QStringList calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Once a call has come from another thread this stays false for the rest of the target's life.
  bool allOnMain() const { return allOnMain_.load(); }
  std::function<void()> during;  // runs inside each call

 private:
  // The hook runs before the call is recorded and before the lock is taken, so it may itself use
  // calls() without deadlocking on the mutex, which is not recursive.
  void add(const QString& call) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) allOnMain_ = false;
    if (during) during();
    std::lock_guard lock(mutex_);
    calls_.append(call);
  }
  mutable std::mutex mutex_;
  QStringList calls_;
  std::atomic<bool> allOnMain_{true};
};

// The library objects a per-object monitor observes, taken from a simulated switcher.
class ObservedObjects {
 public:
  // Each public pointer ends up with one reference, which the destructor gives back. The helpers
  // used on the way, such as the discovery, the mixer and the iterators, are released here as soon
  // as they have served.
  explicit ObservedObjects(SimulatedSwitcherLibrary& library) {
    IBMDSwitcherDiscovery* discovery = library.makeDiscovery();
    BMDSwitcherConnectToFailure failure{};
    discovery->ConnectTo("127.0.0.1", &switcher, &failure);
    discovery->Release();
    input = nth<IBMDSwitcherInputIterator, IBMDSwitcherInput>(IID_IBMDSwitcherInputIterator, 3);  // "Camera 3"
    IBMDSwitcherInput* auxInput = nth<IBMDSwitcherInputIterator, IBMDSwitcherInput>(IID_IBMDSwitcherInputIterator, 7);
    // QueryInterface hands aux a reference of its own, so the plain input it was asked of can be
    // released straight after.
    auxInput->QueryInterface(IID_IBMDSwitcherInputAux, reinterpret_cast<void**>(&aux));
    auxInput->Release();
    keyer = nth<IBMDSwitcherDownstreamKeyIterator, IBMDSwitcherDownstreamKey>(IID_IBMDSwitcherDownstreamKeyIterator, 1);
    IBMDSwitcherAudioMixer* mixer = nullptr;
    switcher->QueryInterface(IID_IBMDSwitcherAudioMixer, reinterpret_cast<void**>(&mixer));
    IBMDSwitcherAudioInputIterator* audioInputs = nullptr;
    mixer->CreateIterator(IID_IBMDSwitcherAudioInputIterator, reinterpret_cast<void**>(&audioInputs));
    audioInputs->Next(&audioInput);
    audioInputs->Release();
    mixer->Release();
  }
  // The switcher is released last, after the objects that were obtained from it.
  ~ObservedObjects() {
    for (IUnknown* o : std::initializer_list<IUnknown*>{input, aux, keyer, audioInput, switcher}) o->Release();
  }
  // A copy would hold the same pointers without references of its own, and the two destructors
  // would release each object twice.
  ObservedObjects(const ObservedObjects&) = delete;
  ObservedObjects& operator=(const ObservedObjects&) = delete;

  IBMDSwitcher* switcher = nullptr;
  IBMDSwitcherInput* input = nullptr;
  IBMDSwitcherInputAux* aux = nullptr;
  IBMDSwitcherDownstreamKey* keyer = nullptr;
  IBMDSwitcherAudioInput* audioInput = nullptr;

 private:
  // Counts from zero and must stay within the list: n = 3 calls Next four times, releases the
  // first three objects and returns the fourth. Releasing before the pointer is overwritten keeps
  // the skipped objects from leaking. The caller owns the reference that comes back.
  template <class Iterator, class Object>
  Object* nth(REFIID iid, int n) {
    Iterator* iterator = nullptr;
    switcher->CreateIterator(iid, reinterpret_cast<void**>(&iterator));
    Object* object = nullptr;
    for (int i = 0; i <= n; ++i) {
      if (object) object->Release();
      iterator->Next(&object);
    }
    iterator->Release();
    return object;
  }
};

// One monitor as the tests see it: its identity, its interface and how it is made and ended.
struct MonitorKind {
  // Serves as the trace label, as the key for monitorKind() and as the key into the map of
  // observed objects, so the spelling must agree in all of them.
  const char* name;
  REFIID iid;
  // The new monitor comes with one reference that belongs to the caller, who ends it with Release.
  std::function<IUnknown*(ObservedObjects&, std::shared_ptr<SwitcherMonitorTarget>)> make;
  std::function<HRESULT(IUnknown*, uint32_t)> notify;
  std::function<int32_t(IUnknown*)> count;
};

// Wraps the typed monitor functions behind IUnknown. The casts back are valid only for a monitor
// made by the same kind's make. Monitor has to be named at the call, because it cannot be deduced
// from a lambda passed as a std::function.
template <class Monitor>
MonitorKind kind(const char* name, REFIID iid, std::function<Monitor*(ObservedObjects&, std::shared_ptr<SwitcherMonitorTarget>)> make) {
  return MonitorKind{
      name, iid, [make](ObservedObjects& o, std::shared_ptr<SwitcherMonitorTarget> t) -> IUnknown* { return make(o, std::move(t)); },
      [](IUnknown* m, uint32_t e) { return static_cast<Monitor*>(m)->Notify(e); },
      [](IUnknown* m) { return static_cast<Monitor*>(m)->referenceCount(); }};
}

// The first two kinds need only the target; the other four also take the library object they
// attach to. The keyer monitor is told index 1, which matches the keyer that ObservedObjects
// picked and explains "keyer 1" in the event table.
std::vector<MonitorKind> monitorKinds() {
  using T = std::shared_ptr<SwitcherMonitorTarget>;
  return {
      kind<SwitcherMonitor>("SwitcherMonitor", IID_IBMDSwitcherCallback, [](ObservedObjects&, T t) { return new SwitcherMonitor(t); }),
      kind<MixEffectBlockMonitor>("MixEffectBlockMonitor", IID_IBMDSwitcherMixEffectBlockCallback,
                                  [](ObservedObjects&, T t) { return new MixEffectBlockMonitor(t); }),
      kind<InputMonitor>("InputMonitor", IID_IBMDSwitcherInputCallback, [](ObservedObjects& o, T t) { return new InputMonitor(o.input, t); }),
      kind<InputAuxMonitor>("InputAuxMonitor", IID_IBMDSwitcherInputAuxCallback,
                            [](ObservedObjects& o, T t) { return new InputAuxMonitor(o.aux, t); }),
      kind<DownstreamKeyerMonitor>("DownstreamKeyerMonitor", IID_IBMDSwitcherDownstreamKeyCallback,
                                   [](ObservedObjects& o, T t) { return new DownstreamKeyerMonitor(o.keyer, 1, t); }),
      kind<AudioInputMonitor>("AudioInputMonitor", IID_IBMDSwitcherAudioInputCallback,
                              [](ObservedObjects& o, T t) { return new AudioInputMonitor(o.audioInput, t); }),
  };
}

// An unknown name marks the test as failed without stopping it, so the first kind is returned just
// to have a valid value. The result is a copy, as the list it comes from is temporary.
MonitorKind monitorKind(const std::string& name) {
  for (auto& k : monitorKinds())
    if (name == k.name) return k;
  ADD_FAILURE() << name;
  return monitorKinds()[0];
}

// Members are destroyed in reverse order, so the library outlives the objects that release their
// references into it.
class SwitcherMonitorsTest : public ::testing::Test {
 protected:
  SimulatedSwitcherLibrary library;
  std::unique_ptr<ObservedObjects> objects = std::make_unique<ObservedObjects>(library);
  std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>();
};

TEST_F(SwitcherMonitorsTest, QueryInterface) {
  for (const auto& k : monitorKinds()) {
    SCOPED_TRACE(k.name);
    IUnknown* monitor = k.make(*objects, target);
    const int32_t start = k.count(monitor);

    // A null result pointer must be refused before a reference is added, or nobody could give that
    // reference back.
    EXPECT_EQ(monitor->QueryInterface(k.iid, nullptr), E_POINTER);
    EXPECT_EQ(k.count(monitor), start);

    struct Row {
      REFIID iid;
      HRESULT result;
    };
    // An interface that belongs to a different monitor: the input callback for SwitcherMonitor,
    // the switcher callback for the other kinds. It therefore never equals the kind's own
    // interface.
    const REFIID other = k.iid == IID_IBMDSwitcherCallback ? IID_IBMDSwitcherInputCallback : IID_IBMDSwitcherCallback;
    for (const Row& row : {Row{k.iid, S_OK}, Row{IID_IUnknown, S_OK}, Row{other, E_NOINTERFACE}, Row{IID_IBMDSwitcher, E_NOINTERFACE}}) {
      // Starts as a non-null dummy, so the refused rows pass only if QueryInterface itself writes
      // null.
      void* out = reinterpret_cast<void*>(0x1);
      const int32_t before = k.count(monitor);
      EXPECT_EQ(monitor->QueryInterface(row.iid, &out), row.result);
      if (row.result == S_OK) {
        EXPECT_EQ(out, static_cast<void*>(monitor));
        EXPECT_EQ(k.count(monitor), before + 1);
        // Gives back the reference that the successful query added.
        monitor->Release();
      } else {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(k.count(monitor), before);
      }
    }
    monitor->Release();
  }
}

struct EventCase {
  const char* monitor;
  uint32_t event;
  const char* call;  // what reaches the controller, or nothing
};

class SwitcherMonitorEventTest : public SwitcherMonitorsTest, public ::testing::WithParamInterface<EventCase> {};

// Notify is called on the main thread here, so the result can be checked at once without spinning
// the queue. An event that is not forwarded still answers S_OK.
TEST_P(SwitcherMonitorEventTest, ForwardsOnlyItsEvents) {
  const auto& c = GetParam();
  const MonitorKind k = monitorKind(c.monitor);
  IUnknown* monitor = k.make(*objects, target);
  EXPECT_EQ(k.notify(monitor, c.event), S_OK);
  EXPECT_EQ(target->calls(), c.call ? QStringList({c.call}) : QStringList());
  monitor->Release();
}

// Several codes appear under two monitors to show that the choice belongs to the monitor: "imiC"
// gives "audio" from AudioInputMonitor and nothing from DownstreamKeyerMonitor, and "sedi" counts
// for SwitcherMonitor but not for MixEffectBlockMonitor.
INSTANTIATE_TEST_SUITE_P(
    Events, SwitcherMonitorEventTest,
    ::testing::Values(EventCase{"SwitcherMonitor", fourCC("sedi"), "disconnect"}, EventCase{"SwitcherMonitor", fourCC("pgip"), nullptr},
                      EventCase{"MixEffectBlockMonitor", fourCC("pgip"), "program"},
                      EventCase{"MixEffectBlockMonitor", fourCC("pvip"), "preview"},
                      EventCase{"MixEffectBlockMonitor", fourCC("iits"), "transition"},
                      EventCase{"MixEffectBlockMonitor", fourCC("tsps"), nullptr},
                      EventCase{"MixEffectBlockMonitor", fourCC("sedi"), nullptr},
                      EventCase{"InputMonitor", fourCC("lgnm"), "name 3"}, EventCase{"InputMonitor", fourCC("stnm"), nullptr},
                      EventCase{"InputAuxMonitor", fourCC("ipsC"), "aux"}, EventCase{"InputAuxMonitor", fourCC("lgnm"), nullptr},
                      EventCase{"DownstreamKeyerMonitor", fourCC("onaC"), "keyer 1"},
                      EventCase{"DownstreamKeyerMonitor", fourCC("imiC"), nullptr},
                      EventCase{"AudioInputMonitor", fourCC("imiC"), "audio"},
                      EventCase{"AudioInputMonitor", fourCC("amoC"), nullptr}),
    [](const auto& info) {
      // Names in a suite must be unique, and the monitor and event together differ in every row.
      return std::string(info.param.monitor) + "_" + TestSupport::testName(fourCCString(info.param.event));
    });

TEST_F(SwitcherMonitorsTest, AnInputWhoseIdentifierCannotBeReadReachesNothing) {
  auto* monitor = new InputMonitor(objects->input, target);
  // Made unreadable after the monitor is attached, so the rename below is still delivered but the
  // monitor cannot tell which input it is for.
  library.setInputIdReadable(3, false);
  library.setInputName(3, QString("Renamed"));
  // Waiting until the library is idle gives the empty list its meaning: the event has been
  // delivered, not merely delayed.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return library.isIdle(); }));
  EXPECT_TRUE(target->calls().isEmpty());
  monitor->Release();
}

TEST_F(SwitcherMonitorsTest, AudioLevelNotificationsDoNothing) {
  auto* monitor = new AudioInputMonitor(objects->audioInput, target);
  EXPECT_EQ(monitor->LevelNotification(0.1, 0.2, 0.3, 0.4), S_OK);
  EXPECT_TRUE(target->calls().isEmpty());
  monitor->Release();
}

// The count of references to a library object.
uint32_t references(IUnknown* object) {
  // Release returns the count that remains, so after the matching AddRef this is the count held on
  // entry.
  object->AddRef();
  return object->Release();
}

TEST_F(SwitcherMonitorsTest, EachMonitorAttachesItselfAndLetsGoAtTheEnd) {
  const std::map<std::string, IUnknown*> observed{{"InputMonitor", objects->input},
                                                  {"InputAuxMonitor", objects->aux},
                                                  {"DownstreamKeyerMonitor", objects->keyer},
                                                  {"AudioInputMonitor", objects->audioInput}};
  for (const auto& k : monitorKinds()) {
    // These two kinds are made without a library object, so they have no entry in the map and at()
    // would throw.
    if (k.iid == IID_IBMDSwitcherCallback || k.iid == IID_IBMDSwitcherMixEffectBlockCallback) continue;
    SCOPED_TRACE(k.name);
    IUnknown* object = observed.at(k.name);
    const uint32_t before = references(object);
    IUnknown* monitor = k.make(*objects, target);
    // The monitor holds a reference to what it observes, on top of those held before.
    EXPECT_EQ(references(object), before + 1);
    EXPECT_EQ(library.attachedCallbacks(), 1u);
    EXPECT_EQ(k.count(monitor), 2);  // its maker's and the library's
    // Only the maker's reference goes. The library's keeps the monitor alive, so the pointer stays
    // usable until the detach below.
    monitor->Release();
    // Still the library's callback until detached.
    EXPECT_EQ(library.attachedCallbacks(), 1u);
    EXPECT_EQ(k.count(monitor), 1);
    // detach() is not part of IUnknown, so the interface selects the concrete type, and exactly
    // one of these lines applies. It takes away the last reference, so the monitor is not touched
    // afterwards.
    if (k.iid == IID_IBMDSwitcherInputCallback) static_cast<InputMonitor*>(monitor)->detach();
    if (k.iid == IID_IBMDSwitcherInputAuxCallback) static_cast<InputAuxMonitor*>(monitor)->detach();
    if (k.iid == IID_IBMDSwitcherDownstreamKeyCallback) static_cast<DownstreamKeyerMonitor*>(monitor)->detach();
    if (k.iid == IID_IBMDSwitcherAudioInputCallback) static_cast<AudioInputMonitor*>(monitor)->detach();
    EXPECT_EQ(library.attachedCallbacks(), 0u);
    EXPECT_EQ(references(object), before);  // its observed object let go of too
  }
}

TEST_F(SwitcherMonitorsTest, AMonitorTheLibraryStillHoldsStaysAliveAndForwards) {
  // From here on the simulated library keeps its reference to a callback even after the callback
  // has been removed.
  library.keepRemovedCallbacks(true);
  const uint32_t before = references(objects->input);
  auto* monitor = new InputMonitor(objects->input, target);
  monitor->detach();
  monitor->Release();
  EXPECT_EQ(library.keptCallbacks(), 1u);

  library.setInputName(3, QString("Renamed"));
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return library.isIdle(); }));
  // Forwarding reads the identifier from the input, so a detached monitor must still hold its
  // input, as the count of before + 1 below confirms.
  EXPECT_EQ(target->calls(), QStringList({"name 3"}));

  EXPECT_EQ(references(objects->input), before + 1);
  library.releaseKeptCallbacks();
  // The monitor's end let its input go.
  EXPECT_EQ(references(objects->input), before);
}

// Notify runs on a second thread while this one spins the main queue. The hook samples returned
// from inside the forwarded call: finding it still false shows that Notify had not come back
// before the target was done.
TEST_F(SwitcherMonitorsTest, TheLibraryThreadWaitsForTheMainThread) {
  auto* monitor = new MixEffectBlockMonitor(target);
  std::atomic<bool> returned{false};
  std::atomic<bool> returnedEarly{false};
  target->during = [&] { returnedEarly = returned.load(); };
  std::thread libraryThread([&] {
    monitor->Notify(fourCC("pgip"));
    returned = true;
  });
  // The spinning must come before the join. Notify waits for the main thread, so joining first
  // would leave both threads waiting for each other.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return returned.load(); }));
  libraryThread.join();
  EXPECT_EQ(target->calls(), QStringList({"program"}));
  EXPECT_TRUE(target->allOnMain());
  EXPECT_FALSE(returnedEarly.load());
  monitor->Release();
}

// ---- With the controller ---------------------------------------------------------------------

TEST(SwitcherMonitorsWithController, MonitorsTheLibraryStillHoldsOutliveMonitoring) {
  ControllerHarness h;
  h.library.keepRemovedCallbacks(true);
  h.connectAndWait();
  // Counted while connected, to compare with the number of callbacks the library keeps after the
  // disconnect.
  const size_t monitors = h.library.attachedCallbacks();
  h.controller->disconnect();
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return h.library.attachedCallbacks() == 0; }));
  EXPECT_EQ(h.library.keptCallbacks(), monitors);
  // They still forward; the controller, monitoring nothing, does nothing with them.
  h.library.setInputName(3, QString("Renamed"));
  // The events still travel through the kept monitors, but the controller's input list keeps the
  // old name.
  h.library.setProgramInput(3);
  h.settle();
  EXPECT_EQ(h.controller->nameOfInputAtIndex(3), "Camera 3");
  h.library.releaseKeptCallbacks();
  EXPECT_EQ(h.library.keptCallbacks(), 0u);
}

// A rename, a program change and a lost connection are all raised after the controller has ended,
// while the library still holds its monitors. The kept callbacks are not released before the last
// check, so it also shows that they keep no switcher alive.
TEST(SwitcherMonitorsWithController, AHeldMonitorForwardsNothingOnceTheControllerIsGone) {
  ControllerHarness h;
  h.library.keepRemovedCallbacks(true);
  h.connectAndWait();
  h.endController();
  h.library.setInputName(3, QString("Renamed"));
  h.library.setProgramInput(3);
  h.library.dropConnection();
  h.settle();
  EXPECT_EQ(h.library.liveSwitchers(), 0);
}

}  // namespace
