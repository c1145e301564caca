/*
 * Turns an address into a connected switcher object. The discovery object copies its connection
 * options when created; ConnectTo trims the address, opens a session with those options and hands
 * the session to a new switcher object, which the caller must release.
 */
#include "SwitcherDiscovery.h"

#include "SwitcherObjects.h"
#include "SwitcherSession.h"

namespace switcher {
namespace {

class DiscoveryObject final : public IBMDSwitcherDiscovery, SwitcherObjectCount {
 public:
  explicit DiscoveryObject(const SwitcherConnectionOptions& options) : options_(options) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IBMDSwitcherDiscovery || iid == IID_IUnknown) return answerInterface(out, this);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  CALDRANE_SWITCHER_REFCOUNT
  HRESULT ConnectTo(const QString& address, IBMDSwitcher** switcher, BMDSwitcherConnectToFailure* failReason) override {
    if (!switcher) return E_POINTER;
    *switcher = nullptr;
    // Preset so that a failed connect has a reason to report even if the session sets none.
    // `failReason` may be null, and it isn't written on success.
    BMDSwitcherConnectToFailure reason = bmdSwitcherConnectToFailureNoResponse;
    auto session = SwitcherSession::connect(address.trimmed().toStdString(), options_, &reason);
    if (!session) {
      if (failReason) *failReason = reason;
      return E_FAIL;
    }
    *switcher = makeSwitcherObject(std::move(session));
    return S_OK;
  }

 private:
  ~DiscoveryObject() override = default;
  const SwitcherConnectionOptions options_;
};

}  // namespace
}  // namespace switcher

IBMDSwitcherDiscovery* CreateBMDSwitcherDiscovery(const SwitcherConnectionOptions& options) {
  return new switcher::DiscoveryObject(options);
}

IBMDSwitcherDiscovery* GetBMDSwitcherDiscoveryInstance_0001() { return CreateBMDSwitcherDiscovery({}); }
