#pragma once

#include "MainThreadPerformer.h"
#include "SwitcherAPI.h"
#include "SwitcherMonitorTarget.h"
#include "SwitcherUnknown.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

// What the switcher's event monitors share: calls to the target are made on the main thread, and
// the calling (library) thread waits until each has been handled.
template <class Interface>
class SwitcherCallbackObject : public SwitcherUnknown<Interface> {
 protected:
  SwitcherCallbackObject(REFIID interfaceID, std::shared_ptr<SwitcherMonitorTarget> target)
      : SwitcherUnknown<Interface>(interfaceID), target_(std::move(target)) {}
  ~SwitcherCallbackObject() override = default;

  template <class Call>
  void forward(Call call) {
    std::shared_ptr<SwitcherMonitorTarget> target = target_;
    if (!target) return;
    MainThreadPerformer::performAndWait([target, call] { call(*target); });
  }

 private:
  const std::shared_ptr<SwitcherMonitorTarget> target_;
};
