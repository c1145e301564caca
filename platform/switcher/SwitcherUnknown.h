#pragma once

#include "SwitcherAPI.h"

#include <atomic>
#include <cstdint>

// Reference counting and interface lookup for an object of one interface: it answers its own
// identifier and IUnknown's, and whatever `queryOther` finds. Made with a count of 1 (its
// maker's reference); the last Release deletes it. Counts are atomic: the library and the
// program call from different threads.
template <class Interface>
class SwitcherUnknown : public Interface {
 public:
  SwitcherUnknown(const SwitcherUnknown&) = delete;
  SwitcherUnknown& operator=(const SwitcherUnknown&) = delete;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == interfaceID_ || iid == IID_IUnknown) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = queryOther(iid);
    return *out ? S_OK : E_NOINTERFACE;
  }
  uint32_t AddRef() override { return uint32_t(count_.fetch_add(1, std::memory_order_relaxed) + 1); }
  uint32_t Release() override {
    const int32_t count = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete this;
    return uint32_t(count);
  }
  int32_t referenceCount() const { return count_.load(std::memory_order_acquire); }

 protected:
  explicit SwitcherUnknown(REFIID interfaceID) : interfaceID_(interfaceID) {}
  ~SwitcherUnknown() override = default;
  // Another interface of the same object, held for the caller, or null.
  virtual void* queryOther(REFIID) { return nullptr; }

 private:
  const REFIID interfaceID_;
  std::atomic<int32_t> count_{1};
};
