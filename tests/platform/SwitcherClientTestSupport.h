/*
 * Connects a test to a switcher and makes the library's reference counting and event thread
 * manageable. Held owns one reference and releases it at the end of its scope; listed and drain
 * turn an iterator into a vector of such holders. Recorder turns each notification into a line of
 * an EventLog, on which the test thread can wait instead of sleeping. A log must outlive the
 * recorders that write to it, since they keep a plain reference.
 */
#pragma once

// Helpers of the switcher library's tests: a holder of library references, callbacks that
// record what they are told (with the state read at that moment), and a loopback switcher with
// short timings.

#include "LoopbackSwitcher.h"
#include "SwitcherAPI.h"
#include "SwitcherDiscovery.h"
#include "SwitcherUnknown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace switcher_test {

using namespace std::chrono_literals;

// Releases its reference at the end of its scope.
template <class T>
class Held {
 public:
  Held() = default;
  // Takes over a reference the caller already owns, without adding one.
  explicit Held(T* object) : object_(object) {}
  ~Held() { reset(); }
  // Not copyable, because two holders of the same single reference would release it twice.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Held(Held&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  Held& operator=(Held&& other) noexcept {
    // Without this check, moving a holder onto itself would release its object and leave the
    // holder empty.
    if (this != &other) {
      reset();
      object_ = other.object_;
      other.object_ = nullptr;
    }
    return *this;
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  // Releases the old object first, because the callee overwrites the pointer and that reference
  // would otherwise be lost.
  T** out() {
    reset();
    return &object_;
  }
  void** outVoid() { return reinterpret_cast<void**>(out()); }
  // Hands the reference to the caller, who must now release it.
  T* take() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  void reset() {
    if (object_) object_->Release();
    object_ = nullptr;
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Every object's iterator, drained into held references.
template <class Element, class Iterator>
std::vector<Held<Element>> drain(Iterator* iterator) {
  // Each holder adopts the reference that Next hands out, and the loop ends at the first result
  // other than S_OK.
  std::vector<Held<Element>> items;
  Element* item = nullptr;
  while (iterator->Next(&item) == S_OK) items.emplace_back(item);
  return items;
}
template <class Element, class Iterator, class Owner>
std::vector<Held<Element>> listed(Owner* owner, REFIID iid) {
  Held<Iterator> iterator;
  EXPECT_EQ(owner->CreateIterator(iid, iterator.outVoid()), S_OK);
  // EXPECT_EQ records a failure but lets the test go on, so a missing iterator has to be caught
  // here before it is used.
  if (!iterator) return {};
  return drain<Element>(iterator.get());
}

// Lines told by callbacks, in the order they were told.
class EventLog {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    cv_.notify_all();
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The condition runs with the mutex held, so it must use the lines it is given; calling the
  // log's own methods from it would deadlock. The result is false if the condition is still unmet
  // when the bound runs out.
  bool waitFor(const std::function<bool(const std::vector<std::string>&)>& condition,
               std::chrono::milliseconds bound = 10s) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, bound, [&] { return condition(lines_); });
  }
  bool waitForLine(const std::string& line, std::chrono::milliseconds bound = 10s) const {
    return waitFor([&](const std::vector<std::string>& lines) { return std::find(lines.begin(), lines.end(), line) != lines.end(); },
                   bound);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// A callback that writes "<tag> <event>[=<what probe read>]" into a log. Holds one reference
// for its creator; `destroyed` turns true when the last goes.
template <class Interface>
class Recorder : public SwitcherUnknown<Interface> {
 public:
  Recorder(EventLog& log, std::string tag, std::function<std::string(uint32_t)> probe = {})
      : SwitcherUnknown<Interface>(IID_IUnknown), log_(log), tag_(std::move(tag)), probe_(std::move(probe)) {}
  // The line is added last, after onNotify and the probe have run, so a test that has seen the
  // line knows both are done. The probe runs outside the log's lock and may call into the library.
  HRESULT Notify(uint32_t type) override {
    if (onNotify) onNotify(type);
    std::string line = tag_;
    line.append(" ").append(fourCCString(type));
    if (probe_) line.append("=").append(probe_(type));
    log_.add(std::move(line));
    return S_OK;
  }
  uint32_t count() const { return uint32_t(this->referenceCount()); }

  std::function<void(uint32_t)> onNotify;  // before the line is written, on the event thread
  // Set by the test, which must keep the flag alive until the last reference is gone.
  std::atomic<bool>* destroyed = nullptr;

 protected:
  // Protected, so a recorder cannot live on the stack or be deleted by a test; it goes when its
  // last reference is released.
  ~Recorder() override {
    if (destroyed) destroyed->store(true);
  }

 private:
  EventLog& log_;
  const std::string tag_;
  const std::function<std::string(uint32_t)> probe_;
};

// Level notifications are dropped, so the log holds just the lines from Notify.
class AudioRecorder final : public Recorder<IBMDSwitcherAudioInputCallback> {
 public:
  using Recorder::Recorder;
  HRESULT LevelNotification(double, double, double, double) override { return S_OK; }
};

// Short timings on both sides.
inline SwitcherConnectionOptions fastClientOptions(uint16_t port) {
  SwitcherConnectionOptions options;
  options.port = port;
  options.handshakeResendInterval = 20ms;
  options.handshakeAttempts = 5;
  options.stateDumpTimeout = 10s;
  options.resendInterval = 20ms;
  options.resendAttempts = 25;
  options.ackDelay = 2ms;
  options.livenessTimeout = 3s;
  return options;
}

// The switcher's side of the same timings, with a small fixed layout: four inputs, one aux output
// and two downstream keys.
inline switcher::LoopbackSwitcherOptions fastSwitcherOptions() {
  switcher::LoopbackSwitcherOptions options;
  options.inputs = 4;
  options.auxes = 1;
  options.downstreamKeys = 2;
  options.pingInterval = 20ms;
  options.resendTimeout = 20ms;
  options.acceptResends = 25;
  options.sessionTimeout = 3s;
  return options;
}

// Connects, expecting success.
inline Held<IBMDSwitcher> connectTo(uint16_t port, SwitcherConnectionOptions options) {
  options.port = port;
  Held<IBMDSwitcherDiscovery> discovery(CreateBMDSwitcherDiscovery(options));
  Held<IBMDSwitcher> switcher;
  BMDSwitcherConnectToFailure reason{};
  // A failed connection is recorded here but not fatal, so the caller may get an empty holder. The
  // discovery object is released on return, while the switcher stays with the caller.
  EXPECT_EQ(discovery->ConnectTo("127.0.0.1", switcher.out(), &reason), S_OK) << fourCCString(reason);
  return switcher;
}

inline Held<IBMDSwitcherMixEffectBlock> firstBlock(IBMDSwitcher* switcher) {
  auto blocks = listed<IBMDSwitcherMixEffectBlock, IBMDSwitcherMixEffectBlockIterator>(switcher, IID_IBMDSwitcherMixEffectBlockIterator);
  EXPECT_FALSE(blocks.empty());
  if (blocks.empty()) return {};
  // Moves the first block out, as a holder cannot be copied; the vector releases the remaining
  // blocks.
  return std::move(blocks.front());
}

inline int64_t programOf(IBMDSwitcherMixEffectBlock* block) {
  // Starts at -1, which no 16-bit source id can equal, so an unwritten value stands out in a
  // comparison.
  int64_t value = -1;
  block->GetInt(bmdSwitcherMixEffectBlockPropertyIdProgramInput, &value);
  return value;
}

}  // namespace switcher_test
