#include "VNKMutex.h"

VNKMutex& VNKMutex::sharedMutex() {
  static VNKMutex* shared = new VNKMutex;  // created once, lives for the process
  return *shared;
}
