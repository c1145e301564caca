// A device plug-in for the host's loading tests: one device with one plain output named
// "<FIXTURE_NAME> Out". Built several times with different names, driver states and versions.
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

#include "VNKPluginInterface.h"

namespace {

class FixtureDevice : public VNKDevice {
 public:
  FixtureDevice() : output_(std::make_shared<VNKVideoOutput>()) {
    // The name is joined to the suffix at compile time, so FIXTURE_NAME has to be defined as a
    // string literal.
    output_->setName(QStringLiteral(FIXTURE_NAME " Out"));
    output_->setUniqueID(QStringLiteral(FIXTURE_NAME));
  }
  VNKDeviceInputArray inputs() const override { return {}; }
  VNKVideoOutputArray outputs() const override { return {output_}; }

 private:
  std::shared_ptr<VNKVideoOutput> output_;
};

class FixtureDeviceController : public VNKDeviceControllerProtocol {
 public:
  QString pluginName() const override { return QStringLiteral(FIXTURE_NAME); }
  QString pluginVersionString() const override { return QStringLiteral("2.5"); }
  QString apiVersionString() const override { return QString::number(kVNKPluginInterfaceVersion); }
  bool driverIsUpToDate() const override { return FIXTURE_UP_TO_DATE; }
  // The list stays empty until searchCards has run.
  std::vector<std::shared_ptr<VNKDevice>> devices() const override {
    if (!device_) return {};
    return {device_};
  }
  // Each search makes a new device. A pointer taken from an earlier devices() call stays valid,
  // but it is no longer the device listed here.
  void searchCards() override { device_ = std::make_shared<FixtureDevice>(); }
  void setDelegate(VNKDeviceControllerDelegate* delegate) override { delegate_.store(delegate); }

 private:
  std::shared_ptr<FixtureDevice> device_;
  std::atomic<VNKDeviceControllerDelegate*> delegate_{nullptr};
};

}  // namespace

#ifdef FIXTURE_INTERFACE_VERSION
// Written out by hand so that the exported version can differ from kVNKPluginInterfaceVersion,
// which apiVersionString still reports. The extern "C" also gives the constant external linkage; a
// plain const at namespace scope would stay local to the object and could not be looked up.
extern "C" __attribute__((visibility("default"))) const int32_t VNKPluginInterfaceVersion = FIXTURE_INTERFACE_VERSION;
extern "C" __attribute__((visibility("default"))) VNKDeviceControllerProtocol* VNKCreateDeviceController() {
  return new FixtureDeviceController();
}
#else
VNK_DEFINE_DEVICE_PLUGIN(FixtureDeviceController)
#endif
