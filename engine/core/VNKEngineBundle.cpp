/*
 * Keeps one string table for the whole program; installing replaces it and reading returns a copy,
 * both under one mutex, so earlier copies stay unchanged.
 */
#include "VNKEngineBundle.h"

#include <mutex>

namespace {

std::mutex& mainBundleMutex() {
  static std::mutex mutex;
  return mutex;
}

VNKEngineBundle& mainBundleStorage() {
  static VNKEngineBundle bundle;
  return bundle;
}

}  // namespace

void VNKEngineBundle::installMainBundle(VNKEngineBundle bundle) {
  std::lock_guard lock(mainBundleMutex());
  mainBundleStorage() = std::move(bundle);
}

VNKEngineBundle VNKEngineBundle::mainBundle() {
  std::lock_guard lock(mainBundleMutex());
  return mainBundleStorage();
}
