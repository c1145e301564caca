#pragma once

#include <memory>

#include "VNKDeviceControllerProtocol.h"

class VNKSoftwareOutput;
class VNKSoftwareTestSignalInput;

// The software plug-in's one device: one test-signal input, one software output.
class VNKSoftwareDevice : public VNKDevice {
 public:
  VNKSoftwareDevice();

  VNKDeviceInputArray inputs() const override;
  VNKVideoOutputArray outputs() const override;

 private:
  std::shared_ptr<VNKSoftwareTestSignalInput> input_;
  std::shared_ptr<VNKSoftwareOutput> output_;
};
