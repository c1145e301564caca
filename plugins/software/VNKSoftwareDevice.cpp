/*
 * Creates the input and the output once, with the device; each call hands out shared pointers to
 * these same objects.
 */
#include "VNKSoftwareDevice.h"

#include "VNKSoftwareOutput.h"
#include "VNKSoftwareTestSignalInput.h"

VNKSoftwareDevice::VNKSoftwareDevice()
    : input_(std::make_shared<VNKSoftwareTestSignalInput>()), output_(std::make_shared<VNKSoftwareOutput>()) {}

VNKDeviceInputArray VNKSoftwareDevice::inputs() const { return {input_}; }

VNKVideoOutputArray VNKSoftwareDevice::outputs() const { return {output_}; }
