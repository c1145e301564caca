// The software plug-in's exported factory and interface version.
#include "VNKPluginInterface.h"
#include "VNKSoftwareDeviceController.h"

VNK_DEFINE_DEVICE_PLUGIN(VNKSoftwareDeviceController)
