/*
 * Turns what the transport delivers into switcher state and callback calls. The transport's
 * handlers only queue payloads and the loss notice; the event thread takes them in order, applies
 * each command and fires the events that result. connect() meanwhile waits for the event thread to
 * settle progress_. That thread holds a share of the session, so a connected session lives until
 * shutdown() stops the loop, even when no one else refers to it.
 */
#include "SwitcherSession.h"

#include <algorithm>

namespace switcher {

namespace {

// The oldest protocol whose layouts we read.
constexpr ProtocolVersion kOldestSupportedVersion{2, 22};

// A newer major version is refused too: 3.0 is above the oldest supported version but fails the
// major check.
bool isSupported(ProtocolVersion version) { return version.major == 2 && version >= kOldestSupportedVersion; }

}  // namespace

// ---- Callbacks --------------------------------------------------------------------------------

SwitcherCallbackRegistry::~SwitcherCallbackRegistry() {
  for (auto& [key, list] : entries_)
    for (auto& entry : list) entry.object->Release();
}

HRESULT SwitcherCallbackRegistry::addEntry(SwitcherEventTarget target, size_t index, Entry entry) {
  std::lock_guard lock(mutex_);
  auto& list = entries_[{target, index}];
  if (std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.object == entry.object; })) return E_INVALIDARG;
  entry.object->AddRef();
  list.push_back(entry);
  return S_OK;
}

HRESULT SwitcherCallbackRegistry::removeEntry(SwitcherEventTarget target, size_t index, IUnknown* object) {
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find({target, index});
    if (found == entries_.end()) return E_INVALIDARG;
    auto& list = found->second;
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.object == object; });
    if (it == list.end()) return E_INVALIDARG;
    list.erase(it);
  }
  // Released after the lock is gone, since the last release may run the callback's destructor, and
  // one that calls back into the registry would deadlock on the mutex.
  object->Release();  // an event being delivered holds its own reference
  return S_OK;
}

std::vector<SwitcherCallbackRegistry::Entry> SwitcherCallbackRegistry::snapshot(SwitcherEventTarget target,
                                                                                size_t index) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find({target, index});
  if (found == entries_.end()) return {};
  // Referenced under the lock, so a removal on another thread can't destroy an entry between the
  // copy and its call.
  for (auto& entry : found->second) entry.object->AddRef();
  return found->second;
}

// ---- Session ----------------------------------------------------------------------------------

SwitcherSession::SwitcherSession(const SwitcherConnectionOptions& options) : options_(options) {}

SwitcherSession::~SwitcherSession() {
  // The threads hold the session while they run, so they have ended here (or never started).
  if (transport_) transport_->close();
}

std::shared_ptr<SwitcherSession> SwitcherSession::connect(const std::string& address,
                                                          const SwitcherConnectionOptions& options,
                                                          BMDSwitcherConnectToFailure* failure) {
  auto fail = [&](BMDSwitcherConnectToFailure reason) {
    if (failure) *failure = reason;
    return std::shared_ptr<SwitcherSession>();
  };
  const auto endpoint = SwitcherClientTransport::parseEndpoint(address, options.port);
  if (!endpoint) return fail(bmdSwitcherConnectToFailureNoResponse);

  auto session = std::make_shared<SwitcherSession>(options);
  SwitcherSession* raw = session.get();  // the transport ends before the session does
  session->transport_ = std::make_unique<SwitcherClientTransport>(
      options, SwitcherClientTransport::Handlers{[raw](std::vector<uint8_t> payload) { raw->push({false, std::move(payload)}); },
                                                 [raw] { raw->push({true, {}}); }});
  // Started before open() so that payloads are consumed as soon as they arrive. The captured
  // `self` keeps the session alive until eventLoop() returns, which is why each failure path below
  // calls shutdown().
  session->eventThread_ = std::thread([self = session] { self->eventLoop(); });

  const auto handshake = session->transport_->open(*endpoint);
  if (handshake != SwitcherClientTransport::HandshakeResult::Accepted) {
    session->shutdown();
    return fail(handshake == SwitcherClientTransport::HandshakeResult::Rejected ? bmdSwitcherConnectToFailureSwitcherFull
                                                                                : bmdSwitcherConnectToFailureNoResponse);
  }
  Progress progress;
  {
    std::unique_lock lock(session->progressMutex_);
    // The predicate also covers a result set before the wait begins. On a timeout progress_ is
    // still Waiting, which ends like Lost as a state sync failure.
    session->progressCv_.wait_for(lock, options.stateDumpTimeout, [&] { return session->progress_ != Progress::Waiting; });
    progress = session->progress_;
  }
  switch (progress) {
    case Progress::Complete: return session;
    case Progress::BadVersion: session->shutdown(); return fail(bmdSwitcherConnectToFailureIncompatibleFirmware);
    case Progress::Waiting:
    case Progress::Lost: break;
  }
  session->shutdown();
  return fail(bmdSwitcherConnectToFailureStateSyncTimedOut);
}

SwitcherState SwitcherSession::state() const {
  std::lock_guard lock(stateMutex_);
  return state_;
}

ProtocolVersion SwitcherSession::version() const {
  std::lock_guard lock(stateMutex_);
  return state_.version;
}

HRESULT SwitcherSession::sendCommand(uint32_t name, std::vector<uint8_t> data) {
  if (closed_.load()) return E_FAIL;
  std::vector<uint8_t> payload;
  appendCommand(payload, name, data);
  return transport_->send(std::move(payload)) ? S_OK : E_FAIL;
}

void SwitcherSession::push(Item item) {
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(item));
  queueCv_.notify_one();
}

void SwitcherSession::setProgress(Progress progress) {
  std::lock_guard lock(progressMutex_);
  // The first result stands: a Lost after Complete changes nothing here and is reported as an
  // event instead.
  if (progress_ != Progress::Waiting) return;
  progress_ = progress;
  progressCv_.notify_all();
}

void SwitcherSession::shutdown() {
  // Only the first call does the work; a later one returns at once, perhaps before the first has
  // finished.
  if (shutDown_.exchange(true)) return;
  closed_ = true;
  {
    std::lock_guard lock(queueMutex_);
    stopping_ = true;
    queueCv_.notify_one();
  }
  // A callback waiting for the main thread stops waiting: the main thread may be the one here.
  waitToken_.abandon();
  if (transport_) transport_->close();
  if (eventThread_.joinable()) {
    // A thread can't join itself. When a callback calls this, the thread is detached, and its own
    // session reference lasts until the loop sees stopping_.
    if (eventThread_.get_id() == std::this_thread::get_id())
      eventThread_.detach();
    else
      eventThread_.join();
  }
}

void SwitcherSession::eventLoop() {
  MainThreadWaitToken::Scope scope(waitToken_);
  while (true) {
    Item item;
    {
      std::unique_lock lock(queueMutex_);
      queueCv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Tested before the queue is used, so payloads still waiting at shutdown are dropped.
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!item.lost) {
      applyPayload(item.payload);
      continue;
    }
    closed_ = true;
    bool complete;
    {
      std::lock_guard lock(stateMutex_);
      complete = state_.complete;
    }
    setProgress(Progress::Lost);
    // A loss before the state was complete shows up as the failure from connect(), so no event is
    // fired for it.
    if (complete && !disconnectReported_) {
      disconnectReported_ = true;
      fire({SwitcherEventTarget::Switcher, 0, bmdSwitcherEventTypeDisconnected});
    }
  }
}

void SwitcherSession::applyPayload(const std::vector<uint8_t>& payload) {
  std::vector<CommandView> commands;
  splitCommands(payload, commands);  // a broken frame ends the packet; what came before stands
  for (const auto& command : commands) {
    std::vector<SwitcherEvent> events;
    bool badVersion = false, completed = false;
    {
      std::lock_guard lock(stateMutex_);
      // Until a version is seen, commands are applied as they come; after an unsupported one,
      // later commands are skipped.
      if (!state_.versionSeen || isSupported(state_.version)) {
        const bool wasComplete = state_.complete;
        events = state_.apply(command);
        badVersion = state_.versionSeen && !isSupported(state_.version);
        completed = !wasComplete && state_.complete;
      }
    }
    if (badVersion) setProgress(Progress::BadVersion);
    if (completed) setProgress(Progress::Complete);
    // Fired with stateMutex_ free, because a callback that reads the state or sends a command
    // takes that mutex.
    for (const auto& event : events) {
      {
        std::lock_guard lock(queueMutex_);
        // Checked before each event, so a callback that calls shutdown() stops the rest of the
        // batch.
        if (stopping_) return;
      }
      fire(event);
    }
  }
}

void SwitcherSession::fire(const SwitcherEvent& event) {
  // Works on a snapshot, so a callback may add or remove registrations while it runs; one removed
  // meanwhile can still get this event.
  for (auto& entry : callbacks_.snapshot(event.target, event.index)) {
    entry.notify(entry.object, event.type);
    entry.object->Release();
  }
}

}  // namespace switcher
