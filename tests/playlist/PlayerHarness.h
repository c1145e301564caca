#pragma once

#include "DevicePlaybackController.h"
#include "NotificationCenter.h"
#include "ScriptedEngine.h"
#include "UserDefaults.h"
#include "VNKDisplayMode.h"
#include "VNKEngineProtocol.h"
#include "VNKVideoOutput.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A player built on a scripted engine, a private notification centre, in-memory user defaults,
// the outputs the test offers and the /proc texts the test sets. The engine belongs to the player;
// `engine` points at it while the player lives.
class PlayerHarness {
 public:
  using OutputPtr = std::shared_ptr<VNKVideoOutput>;

  NotificationCenter center;
  UserDefaults defaults{QString()};
  ScriptedEngine* engine = nullptr;

  PlayerHarness() = default;
  ~PlayerHarness() { destroyPlayer(); }
  PlayerHarness(const PlayerHarness&) = delete;
  PlayerHarness& operator=(const PlayerHarness&) = delete;

  // A display mode of 1920 × 1080 at timeScale / frameDuration.
  static std::shared_ptr<const VNKDeviceDisplayMode> mode(const QString& name, int64_t frameDuration,
                                                          int64_t timeScale) {
    return std::make_shared<VNKDisplayMode>(name, frameDuration, timeScale, 1920, 1080,
                                            VNKFieldDominanceUpperFieldFirst);
  }
  // A plain output offering `modes`, the first of them selected.
  template <typename Output = VNKVideoOutput>
  static std::shared_ptr<Output> makeOutput(const QString& name, const QString& uniqueID,
                                            std::vector<VNKVideoOutput::DisplayModePtr> modes = {}) {
    auto output = std::make_shared<Output>();
    output->setName(name);
    output->setUniqueID(uniqueID);
    if (!modes.empty()) {
      output->setAvailableDisplayModes(modes);
      output->setSelectedDisplayMode(modes.front());
    }
    return output;
  }

  void setOffered(const QList<OutputPtr>& outputs) {
    std::lock_guard lock(mutex_);
    offered_ = outputs;
  }
  QList<OutputPtr> offered() const {
    std::lock_guard lock(mutex_);
    return offered_;
  }
  // The /proc/meminfo and /proc/self/statm texts; empty reads as a failed read.
  void setMemoryInformation(const QByteArray& text) {
    std::lock_guard lock(mutex_);
    memoryInformation_ = text;
  }
  void setProcessMemory(const QByteArray& text) {
    std::lock_guard lock(mutex_);
    processMemory_ = text;
  }

  DevicePlaybackController& makePlayer(const std::optional<QVariantMap>& settings = std::nullopt) {
    destroyPlayer();
    DevicePlaybackController::Environment environment;
    environment.makeEngine = [this]() -> std::unique_ptr<VNKEngineProtocol> {
      auto made = std::make_unique<ScriptedEngine>();
      engine = made.get();
      return made;
    };
    environment.availableOutputs = [this] { return offered(); };
    environment.notificationCenter = &center;
    environment.defaults = &defaults;
    environment.readMemoryInformation = [this] {
      std::lock_guard lock(mutex_);
      return memoryInformation_;
    };
    environment.readProcessMemory = [this] {
      std::lock_guard lock(mutex_);
      return processMemory_;
    };
    player_ = std::make_unique<DevicePlaybackController>(settings, std::move(environment));
    return *player_;
  }
  DevicePlaybackController& player() const { return *player_; }
  void destroyPlayer() {
    player_.reset();
    engine = nullptr;
  }

 private:
  mutable std::mutex mutex_;
  QList<OutputPtr> offered_;
  QByteArray memoryInformation_;
  QByteArray processMemory_;
  std::unique_ptr<DevicePlaybackController> player_;
};
