#include "LocalTime.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace LocalTime {

namespace {

std::mutex zoneMutex;
std::optional<std::string> zoneVariable;  // TZ at the last look-up; nullopt when unset
std::chrono::steady_clock::time_point lastLookUp;
bool lookedUp = false;

// Calls tzset when TZ changed, or when the last look-up is a second old.
void refreshZone() {
  std::lock_guard lock(zoneMutex);
  const char* variable = std::getenv("TZ");
  const auto now = std::chrono::steady_clock::now();
  const bool changed = (variable != nullptr) != zoneVariable.has_value() || (variable && *zoneVariable != variable);
  if (!lookedUp || changed || now - lastLookUp >= std::chrono::seconds(1)) {
    tzset();
    zoneVariable = variable ? std::optional<std::string>(variable) : std::nullopt;
    lastLookUp = now;
    lookedUp = true;
  }
}

}  // namespace

bool fields(int64_t secondsSinceEpoch, std::tm* out) {
  const std::time_t moment = static_cast<std::time_t>(secondsSinceEpoch);
  if (static_cast<int64_t>(moment) != secondsSinceEpoch) return false;
  refreshZone();
  return localtime_r(&moment, out) != nullptr;
}

}  // namespace LocalTime
