#include "VNKSoftwareDevice.h"

#include "VNKSoftwareOutput.h"

VNKSoftwareDevice::VNKSoftwareDevice() : output_(std::make_shared<VNKSoftwareOutput>()) {}

VNKDeviceInputArray VNKSoftwareDevice::inputs() const { return {}; }

VNKVideoOutputArray VNKSoftwareDevice::outputs() const { return {output_}; }
