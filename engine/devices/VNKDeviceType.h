#pragma once

#include <cstdint>

// The device kind an output's or input's deviceType() answers, stored with the live sources and
// shown by its logo (VNKDeviceController::deviceLogoImageNameForDeviceType). The codes are fixed.
enum VNKDeviceType : int32_t {
  VNKDeviceTypeAJA = 0,
  VNKDeviceTypeDeckLink = 1,
  VNKDeviceTypeDeltacast = 2,
  VNKDeviceTypeKLDV = 3,      // the program's own output kind: the software output and test signal
  VNKDeviceTypeKLDVToo = 4,   // the program's own, with the same logo as 3
  VNKDeviceTypeKLDN = 5,
  VNKDeviceTypeKLDCGS = 6,
  VNKDeviceTypeKLDCG = 7,
  VNKDeviceTypeBaseOutput = 8,  // an output that does not name its kind; no logo
};
