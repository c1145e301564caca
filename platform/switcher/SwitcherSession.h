#pragma once

// One connection to a switcher: its transport, the state built from the switcher's commands,
// the event thread that applies them and calls the callbacks, and the callbacks themselves.
// The library's objects share it; it outlives the switcher object while any of them is held.

#include "MainThreadPerformer.h"
#include "SwitcherAPI.h"
#include "SwitcherClientTransport.h"
#include "SwitcherDiscovery.h"
#include "SwitcherState.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace switcher {

// Callbacks by the object they belong to; each held (AddRef) while registered.
class SwitcherCallbackRegistry {
 public:
  struct Entry {
    IUnknown* object = nullptr;
    void (*notify)(IUnknown*, uint32_t) = nullptr;
  };
  ~SwitcherCallbackRegistry();

  template <class Callback>
  HRESULT add(SwitcherEventTarget target, size_t index, Callback* callback) {
    if (!callback) return E_POINTER;
    return addEntry(target, index, {static_cast<IUnknown*>(callback), [](IUnknown* object, uint32_t type) {
                                      static_cast<Callback*>(object)->Notify(type);
                                    }});
  }
  template <class Callback>
  HRESULT remove(SwitcherEventTarget target, size_t index, Callback* callback) {
    if (!callback) return E_POINTER;
    return removeEntry(target, index, static_cast<IUnknown*>(callback));
  }
  // The callbacks of one object, each held for the caller (who releases them).
  std::vector<Entry> snapshot(SwitcherEventTarget target, size_t index) const;

 private:
  HRESULT addEntry(SwitcherEventTarget target, size_t index, Entry entry);
  HRESULT removeEntry(SwitcherEventTarget target, size_t index, IUnknown* object);
  mutable std::mutex mutex_;
  std::map<std::pair<SwitcherEventTarget, size_t>, std::vector<Entry>> entries_;
};

class SwitcherSession : public std::enable_shared_from_this<SwitcherSession> {
 public:
  // Connects and waits for the whole initial state; empty with `failure` set when that fails.
  static std::shared_ptr<SwitcherSession> connect(const std::string& address, const SwitcherConnectionOptions& options,
                                                  BMDSwitcherConnectToFailure* failure);
  explicit SwitcherSession(const SwitcherConnectionOptions& options);
  ~SwitcherSession();

  // A copy of the visible state.
  SwitcherState state() const;
  template <class Reader>
  auto read(Reader&& reader) const {
    std::lock_guard lock(stateMutex_);
    return reader(std::as_const(state_));
  }
  ProtocolVersion version() const;

  // Queues one command; E_FAIL once the connection is gone or closed.
  template <class Command>
  HRESULT send(const Command& command) {
    return sendCommand(Command::kName, command.encode(version()));
  }
  SwitcherCallbackRegistry& callbacks() { return callbacks_; }

  // Closes the connection and ends the threads; callable from any thread, also from a callback.
  void shutdown();

 private:
  struct Item {
    bool lost = false;
    std::vector<uint8_t> payload;
  };
  enum class Progress { Waiting, Complete, BadVersion, Lost };

  HRESULT sendCommand(uint32_t name, std::vector<uint8_t> data);
  void push(Item item);
  void eventLoop();
  void applyPayload(const std::vector<uint8_t>& payload);
  void fire(const SwitcherEvent& event);
  void setProgress(Progress progress);

  const SwitcherConnectionOptions options_;
  std::unique_ptr<SwitcherClientTransport> transport_;
  std::thread eventThread_;
  MainThreadWaitToken waitToken_;
  SwitcherCallbackRegistry callbacks_;

  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<Item> queue_;
  bool stopping_ = false;
  std::atomic<bool> shutDown_{false};

  mutable std::mutex stateMutex_;
  SwitcherState state_;

  std::mutex progressMutex_;
  std::condition_variable progressCv_;
  Progress progress_ = Progress::Waiting;

  std::atomic<bool> closed_{false};
  bool disconnectReported_ = false;  // event thread only
};

}  // namespace switcher
