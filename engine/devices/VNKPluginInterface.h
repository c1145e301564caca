#pragma once

// Public: what a device plug-in exports. A plug-in is a shared object in the program's plug-ins
// folder that exports, with C linkage, the interface version it was built against and a factory of
// its principal object:
//
//   #include "VNKPluginInterface.h"
//   VNK_DEFINE_DEVICE_PLUGIN(MyDeviceController)
//
// The program loads plug-ins once and never unloads them. A plug-in's undefined symbols (the output
// base, the display modes) are resolved from the program, which exports them.

#include <cstdint>

#include "VNKDeviceControllerProtocol.h"
#include "VNKVideoOutput.h"

// Changes whenever a class of VNKDeviceControllerProtocol.h or VNKVideoOutput.h changes its layout
// or its virtual operations. A plug-in of another version is not loaded.
inline constexpr int32_t kVNKPluginInterfaceVersion = 4;

// The two exported names.
#define VNK_PLUGIN_INTERFACE_VERSION_SYMBOL "VNKPluginInterfaceVersion"
#define VNK_PLUGIN_FACTORY_SYMBOL "VNKCreateDeviceController"

extern "C" {
// A new principal object, owned by the caller (deleted through its virtual destructor), or null.
using VNKPluginFactory = VNKDeviceControllerProtocol* (*)();
}

#define VNK_DEFINE_DEVICE_PLUGIN(PrincipalClass)                                                               \
  extern "C" __attribute__((visibility("default"))) const int32_t VNKPluginInterfaceVersion =                  \
      kVNKPluginInterfaceVersion;                                                                              \
  extern "C" __attribute__((visibility("default"))) VNKDeviceControllerProtocol* VNKCreateDeviceController() { \
    return new PrincipalClass();                                                                               \
  }
