#pragma once

#include <memory>

#include "VNKDeviceControllerProtocol.h"

class VNKSoftwareOutput;

// The software plug-in's one device: no inputs, one software output.
class VNKSoftwareDevice : public VNKDevice {
 public:
  VNKSoftwareDevice();

  VNKDeviceInputArray inputs() const override;
  VNKVideoOutputArray outputs() const override;

 private:
  std::shared_ptr<VNKSoftwareOutput> output_;
};
