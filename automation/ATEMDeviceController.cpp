#include "ATEMDeviceController.h"
