#pragma once

#include "MainThreadPerformer.h"
#include "SwitcherAPI.h"
#include "SwitcherMonitorTarget.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

// The reference counting and interface lookup that the switcher's event monitors share. Made with
// a count of 1 (its maker's reference); Release to 0 destroys it. Calls to the target are made on
// the main thread, and the calling (library) thread waits until each has been handled.
template <class Interface>
class SwitcherCallbackObject : public Interface {
 public:
  SwitcherCallbackObject(const SwitcherCallbackObject&) = delete;
  SwitcherCallbackObject& operator=(const SwitcherCallbackObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == interfaceID_ || iid == IID_IUnknown) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return uint32_t(count_.fetch_add(1, std::memory_order_relaxed) + 1); }
  uint32_t Release() override {
    const int32_t count = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete this;
    return uint32_t(count);
  }
  int32_t referenceCount() const { return count_.load(std::memory_order_acquire); }

 protected:
  SwitcherCallbackObject(REFIID interfaceID, std::shared_ptr<SwitcherMonitorTarget> target)
      : interfaceID_(interfaceID), target_(std::move(target)) {}
  ~SwitcherCallbackObject() override = default;

  template <class Call>
  void forward(Call call) {
    std::shared_ptr<SwitcherMonitorTarget> target = target_;
    if (!target) return;
    MainThreadPerformer::performAndWait([target, call] { call(*target); });
  }

 private:
  const REFIID interfaceID_;
  const std::shared_ptr<SwitcherMonitorTarget> target_;
  std::atomic<int32_t> count_{1};
};
