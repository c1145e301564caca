#pragma once

#include "PlaybackController.h"
#include "PlaylistItem.h"
#include "VNKEngineDelegate.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class NotificationCenter;
class UserDefaults;
class VNKDeviceDisplayMode;
class VNKEngineProtocol;
class VNKVideoOutput;

// Keys of the player settings dictionary.
inline const QString kPlayerSettingsNameKey = QStringLiteral("name");
inline const QString kPlayerSettingsResizeModeKey = QStringLiteral("resizeMode");
inline const QString kPlayerSettingsSelectedOutputUniqueIDKey = QStringLiteral("selectedOutputUniqueID");
inline const QString kPlayerSettingsOutputSettingsKey = QStringLiteral("outputSettings");

// The player: owns one engine and is its delegate; selects and configures the output the engine
// drives; turns transport commands into engine calls by the engine's status; publishes the status
// to its delegate window, the tallies and a notification; moves the delegate role to the window
// of the document whose item plays; answers the engine's requests for the next item.
//
// Main thread, except the engine's next-item requests (any thread) and `hasQueuedItemFromDocument`.
// The player never calls its engine while it holds a lock of its own.
class DevicePlaybackController : public PlaybackController, public VNKEngineDelegate {
 public:
  // What the player takes from the world; tests replace any of it.
  struct Environment {
    std::function<std::unique_ptr<VNKEngineProtocol>()> makeEngine;  // the output engine
    std::function<QList<std::shared_ptr<VNKVideoOutput>>()> availableOutputs;  // the device host's
    NotificationCenter* notificationCenter = nullptr;  // the default centre when null
    UserDefaults* defaults = nullptr;                  // the standard defaults when null
    std::function<QByteArray()> readMemoryInformation;  // /proc/meminfo
    std::function<QByteArray()> readProcessMemory;      // /proc/self/statm
  };

  // `settings`: a player settings dictionary, or none. The engine flag is ignored.
  explicit DevicePlaybackController(const std::optional<QVariantMap>& settings = std::nullopt,
                                    bool enableSMARTPlayout = false);
  DevicePlaybackController(const std::optional<QVariantMap>& settings, Environment environment);
  ~DevicePlaybackController() override;
  DevicePlaybackController(const DevicePlaybackController&) = delete;
  DevicePlaybackController& operator=(const DevicePlaybackController&) = delete;

  // Class operations.
  static QList<std::shared_ptr<VNKVideoOutput>> availableDeviceOutputs();
  static QList<std::shared_ptr<VNKVideoOutput>> availableDeviceInputs() { return {}; }
  // A path with an extension: whether it exists. Without one, the first of "png", "tga" and
  // "psd" that exists replaces the path.
  static bool checkIfLogoFileExistsAt(QString* path);
  // Whether the engine takes the file at `path` as an overlay logo image.
  static bool isAcceptableLogoOverlayFileAtPath(const QString& path);
  // The engine resize mode for an item resize mode (0 fill, 1 letterbox, 2 pan and scan,
  // 3 natural); another value takes `defaultItemResizeMode` instead, mapped alike.
  static int32_t engineResizeModeForItemResizeMode(int32_t itemResizeMode, int32_t defaultItemResizeMode);

  VNKEngineProtocol& engine() const { return *engine_; }

  // Settings.
  QVariantMap settings() const;
  void setSettings(const QVariantMap& settings);
  std::optional<QVariantMap> currentSettings() const;
  QString name() const;
  void setName(const QString& name);
  bool areSelectedOutputSettingsDirty() const;
  void revertSelectedOutputSettings();
  // The selected output's settings view; that output's (none for none).
  QObject* configurationView() const;
  static QObject* configurationViewForDeviceOutput(const std::shared_ptr<VNKVideoOutput>& output);
  QString settingsDescription() const;
  bool selectDisplayModeWithName(const QString& name);
  std::shared_ptr<const VNKDeviceDisplayMode> selectedDisplayMode() const;
  QString selectedDisplayModeName() const;
  void setResizeMode(int32_t engineResizeMode);
  int32_t resizeMode() const;
  bool supportsARGB() const;
  bool supportsInternalKeying() const;
  bool supportsExternalKeying() const;
  int32_t keyingMode() const;
  uint64_t numberOfAudioChannels() const;
  bool isARGB() const override;
  bool isSMARTResizeEnabled() const { return false; }
  double movieRate() const { return 1.0; }
  void setMovieRate(double rate) override { (void)rate; }
  // Makes a new engine and applies the settings again; the flag is ignored.
  void setEnableSMARTPlayout(bool enable);
  // The engine keeps no delegate afterwards; at quit.
  void stopUsingEngine();
  void logMemoryUsage();
  bool defaultAlphaKeyState() const { return defaultAlphaKeyState_.load(); }
  void setDefaultAlphaKeyState(bool state) { defaultAlphaKeyState_.store(state); }
  bool externalKey() const { return externalKey_.load(); }
  void setExternalKey(bool external) { externalKey_.store(external); }
  // The engine status last reported.
  int32_t lastPlaybackStatus() const { return lastPlaybackStatus_.load(); }
  // The pending play request's item, or none.
  PlaylistItem::Ptr itemToPlay() const;
  PlaylistItem::Ptr lastQueuedItem() const;
  void setLastQueuedItem(const PlaylistItem::Ptr& item);
  PlaylistItem::Ptr nextSchedulePlaylistItemToStart() const { return nullptr; }
  // No scheduler exists: nothing happens.
  void schedulerFoundNextPlaylistItem(const PlaylistItem::Ptr& item) { (void)item; }

  // PlaybackController
  QString uniqueID() const override;
  QString playerFormatDescription() const override;
  bool selectOutputDeviceWithUniqueID(const QString& uniqueID) override;
  bool selectOutputDevice(const std::shared_ptr<VNKVideoOutput>& output) override;
  std::shared_ptr<VNKVideoOutput> selectedOutputDevice() const override;
  bool isPlaying() const override;
  bool isOutputting() const override;
  void setIsLocked(bool locked) override;
  bool isLocked() const override { return isLocked_.load(); }
  double framesPerSecond() const override;
  bool dropFrame() const override;
  // Whether the mode's size is the selected display mode's.
  bool isDisplayModeValidForLiveInput(const VNKDeviceDisplayMode& mode) const override;
  bool startOutput() override;
  void endOutput() override;
  int32_t status() const override;
  bool hasQueuedItemFromDocument(const PlaylistDocument* document) const override;
  void validateMediaFileAtPath(const QString& path, MediaInformationHandler completionHandler) override;
  void getThumbnailOfMediaFileAtPath(const QString& path, int32_t width, int32_t height, double atTime,
                                     ThumbnailDataHandler completionHandler) override;
  double diskPerformanceRatio() override;
  double decompressionPerformanceRatio() override;
  double renderingPerformanceRatio() override;
  double transferPerformanceRatio() override;
  double memoryPerformanceRatio() override;
  void playbackStatusDidChange(int32_t status) override;
  void itemDidChange(const std::optional<QVariantMap>& item) override;
  void logMessage(const QString& message, int32_t level, bool show) override;
  bool playItem(const PlaylistItem::Ptr& item, double atPosition, bool cue, bool holdLastFrame) override;
  void pause() override;
  void resume() override;
  void stop() override;
  void stepBackward() override {}
  void stepForward() override {}
  // To the playing item's in point.
  void goToBeginning() override;
  // To `offset` seconds before the playing item's out point (its end without one).
  void goToEndWithOffset(double offset) override;
  void captureCurrentFrameToFileAtPath(const QString& path) override { (void)path; }
  bool alphaKeyState() const override;
  void setAlphaKeyState(bool state) override;
  PlaylistItem::Ptr currentlyPlayingItem() const override;
  double currentPositionInSeconds() const override;
  void setCurrentPositionInSeconds(double seconds) override;
  PlaylistItem::Ptr nextValidItem() const override;
  PlaylistItem::Ptr nextCuedPlaylistItem() const override;
  void setNextCuedPlaylistItem(const PlaylistItem::Ptr& item) override;
  PlaybackController_Delegate* delegate() const override { return delegate_.load(); }
  void setDelegate(PlaybackController_Delegate* delegate) override;

  // VNKEngineDelegate: the engine's questions, on the thread it asks on.
  std::optional<QVariantMap> nextItem() override;
  std::optional<QVariantMap> nextItemBecauseOfError() override;
  void queuedItemsDidChange(const QList<QVariantMap>& items) override;

 private:
  // A play command not yet answered to the engine: taken and cleared in one step.
  struct PlayRequest {
    bool pending = false;
    PlaylistItem::Ptr item;  // none: the next item by the playlist's rules
    double position = 0;
    bool cue = false;
    bool holdLastFrame = false;
  };

  void attachEngine();
  void observeDevices();
  void applyOutputSettings(VNKVideoOutput& output, const QVariantMap& outputSettings);
  void outputsAppeared(const QList<std::shared_ptr<VNKVideoOutput>>& outputs);
  void outputsDisappeared(const QList<std::shared_ptr<VNKVideoOutput>>& outputs);
  UserDefaults& defaults() const;
  NotificationCenter& notificationCenter() const;
  std::optional<QVariantMap> engineItem() const;  // "item" of the engine's status dictionary

  Environment environment_;
  std::unique_ptr<VNKEngineProtocol> engine_;
  std::shared_ptr<VNKVideoOutput> selectedOutput_;  // keeps the engine's output alive
  std::atomic<bool> isOutputting_{false};
  std::atomic<bool> isLocked_{false};
  std::atomic<bool> defaultAlphaKeyState_{false};
  std::atomic<bool> externalKey_{false};
  std::atomic<int32_t> lastPlaybackStatus_{0};
  std::atomic<PlaybackController_Delegate*> delegate_{nullptr};

  mutable std::mutex mutex_;  // guards the values below
  PlayRequest request_;
  PlaylistItem::Ptr nextCuedPlaylistItem_;
  PlaylistItem::Ptr lastQueuedItem_;
  QString name_;
  std::optional<QVariantMap> currentSettings_;

  mutable std::mutex queuedItemsLock_;
  std::vector<PlaylistItem::Ptr> queuedItems_;

  std::vector<quint64> notificationTokens_;
  std::shared_ptr<std::atomic<bool>> alive_;
};
