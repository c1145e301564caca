/*
 * Plays the part of a capture device in tests. A test acts as the card through setRunning() and
 * selectDisplayMode(), while the code under test works through the VNKDeviceInput overrides. Both
 * sides share one state: atomics hold the running flag and the call counters, and one mutex guards
 * the delegate, settings and mode. A new running state or mode is stored before its key is
 * announced, so an observer that reads it back gets the new value.
 */
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

#include "VNKDeviceControllerProtocol.h"

// A capture input that records what it is asked and tells its observers of its running state and
// display mode as a device input does. Starting and stopping change its running state.
class FakeDeviceInput : public VNKDeviceInput {
 public:
  using ModePtr = std::shared_ptr<const VNKDeviceDisplayMode>;

  FakeDeviceInput(QString name, QString uniqueID, int32_t deviceType = VNKDeviceTypeKLDV)
      : name_(std::move(name)), uniqueID_(std::move(uniqueID)), deviceType_(deviceType) {}

  // The device's own changes, as a card reports them.
  void setRunning(bool running) {
    running_.store(running);
    didChangeValueForKey(kDeviceInputIsRunningKey);
  }
  void selectDisplayMode(ModePtr mode) {
    {
      std::lock_guard lock(mutex_);
      mode_ = std::move(mode);
    }
    // Announced after the lock is released: an observer that calls selectedDisplayMode() from here
    // takes the same non-recursive mutex and would otherwise deadlock.
    didChangeValueForKey(kDeviceInputSelectedDisplayModeKey);
  }
  // The lock covers the pointer only. The delegate is not owned, so whoever set it keeps it alive
  // while it may be used.
  VNKDeviceInputDelegate* delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
  }

  // Read at each startCapture(). A refused start still adds to `starts`, but leaves the running
  // state alone and announces nothing.
  std::atomic<bool> refusesToStart{false};
  // Counts calls, not changes: two startCapture() calls in a row give 2.
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};

  QString name() const override { return name_; }
  QString uniqueID() const override { return uniqueID_; }
  int32_t deviceType() const override { return deviceType_; }
  bool isRunning() const override { return running_.load(); }
  void setDelegate(VNKDeviceInputDelegate* delegate) override {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
  }
  bool startCapture() override {
    ++starts;
    if (refusesToStart.load()) return false;
    setRunning(true);
    return true;
  }
  void stopCapture() override {
    ++stops;
    setRunning(false);
  }
  QVariantMap settingsDictionary() const override {
    std::lock_guard lock(mutex_);
    return settings_;
  }
  bool setSettingsDictionary(const QVariantMap& settings) override {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    return true;
  }
  QVariantMap defaultSettings() const override { return {}; }
  QVariantMap settingsViewSettings() const override { return {}; }
  void setSettingsViewSettings(const QVariantMap&) override {}
  QObject* liveInputSettingsView() const override { return nullptr; }
  QObject* liveInputDisplayModesPopupButton() const override { return nullptr; }
  // Offers the selected mode alone, and an empty list until one is selected.
  VNKDisplayModeArray availableDisplayModes() const override {
    const ModePtr selected = selectedDisplayMode();
    return selected ? VNKDisplayModeArray{selected} : VNKDisplayModeArray{};
  }
  ModePtr selectedDisplayMode() const override {
    std::lock_guard lock(mutex_);
    return mode_;
  }
  uint32_t bufferFormat() const override { return 0; }
  QList<quint64> supportedNumberOfChannels() const override { return {2}; }
  std::shared_ptr<const FormatDescription> audioFormatDescription() const override { return nullptr; }

 private:
  const QString name_;
  const QString uniqueID_;
  const int32_t deviceType_;
  std::atomic<bool> running_{false};
  mutable std::mutex mutex_;
  VNKDeviceInputDelegate* delegate_ = nullptr;
  QVariantMap settings_;
  ModePtr mode_;
};
