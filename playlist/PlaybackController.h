#pragma once

#include "PlaylistItem.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Notifications the player posts, with itself as the object.
inline const QString kPlayerStatusDidChangeNotification = QStringLiteral("PlayerStatusDidChange");
inline const QString kAlphaKeyValueDidChangeNotification = QStringLiteral("alphaKeyValueDidChange");
inline const QString kControlsLockedValueDidChangeNotification = QStringLiteral("controlsLockedValueDidChange");

class PlaybackController_Delegate;
class PlaylistDocument;
class VNKDeviceDisplayMode;
class VNKVideoOutput;

// The player, as the windows, the automation, the shell and the playlist model reach it. Main
// thread, unless said otherwise.
class PlaybackController {
 public:
  virtual ~PlaybackController() = default;

  // The selected output's unique ID.
  virtual QString uniqueID() const = 0;
  // "OUTPUT (MODE)", or the saved output's name with " <Missing>", or "<No Device Selected>".
  virtual QString playerFormatDescription() const = 0;
  virtual bool selectOutputDeviceWithUniqueID(const QString& uniqueID) = 0;
  // False, and no output, for one that is not offered.
  virtual bool selectOutputDevice(const std::shared_ptr<VNKVideoOutput>& output) = 0;
  virtual std::shared_ptr<VNKVideoOutput> selectedOutputDevice() const = 0;
  // The engine's status is Playing, Paused or Hold First Frame.
  virtual bool isPlaying() const = 0;
  // The engine's status is not Closed.
  virtual bool isOutputting() const = 0;
  virtual void setIsLocked(bool locked) = 0;
  virtual bool isLocked() const = 0;
  // The selected display mode's rate; 25.0 without one.
  virtual double framesPerSecond() const = 0;
  virtual bool dropFrame() const = 0;
  // Whether a live input of that mode can play on the selected output: the sizes match. False
  // without a selected mode.
  virtual bool isDisplayModeValidForLiveInput(const VNKDeviceDisplayMode& mode) const = 0;
  virtual bool startOutput() = 0;
  virtual void endOutput() = 0;
  // The engine's current status (an EnginePlaybackStatus).
  virtual int32_t status() const = 0;
  // Whether an item of `document` is queued in the engine; any thread.
  virtual bool hasQueuedItemFromDocument(const PlaylistDocument* document) const = 0;
  // The media-information dictionary of a file, on the main queue.
  using MediaInformationHandler = std::function<void(const QVariantMap& information)>;
  virtual void validateMediaFileAtPath(const QString& path, MediaInformationHandler completionHandler) = 0;
  // JPEG data of a picture of the file (empty when none could be made), on the main queue.
  using ThumbnailDataHandler = std::function<void(const QByteArray& data)>;
  virtual void getThumbnailOfMediaFileAtPath(const QString& path, int32_t width, int32_t height, double atTime,
                                             ThumbnailDataHandler completionHandler) = 0;
  virtual double diskPerformanceRatio() = 0;
  virtual double decompressionPerformanceRatio() = 0;
  virtual double renderingPerformanceRatio() = 0;
  virtual double transferPerformanceRatio() = 0;
  virtual double memoryPerformanceRatio() = 0;
  // The engine's reports.
  virtual void playbackStatusDidChange(int32_t status) = 0;
  virtual void itemDidChange(const std::optional<QVariantMap>& item) = 0;
  virtual void logMessage(const QString& message, int32_t level, bool show) = 0;
  // Plays `item` (none: the next item by the playlist's rules) from `atPosition` seconds after
  // its in point; `cue` holds its first frame, `holdLastFrame` its last. False when output cannot
  // start or the status does not allow it.
  virtual bool playItem(const PlaylistItem::Ptr& item, double atPosition, bool cue, bool holdLastFrame) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void stop() = 0;
  virtual void stepBackward() = 0;
  virtual void stepForward() = 0;
  virtual void goToBeginning() = 0;
  virtual void goToEndWithOffset(double offset) = 0;
  virtual void captureCurrentFrameToFileAtPath(const QString& path) = 0;
  virtual bool alphaKeyState() const = 0;
  virtual void setAlphaKeyState(bool state) = 0;
  // Whether the output carries a key (alpha) signal; a player without one answers false.
  virtual bool isARGB() const { return false; }
  // The movie rate the speed commands set; a player that plays at one rate ignores it.
  virtual void setMovieRate(double rate) { (void)rate; }
  // The engine's current item, or none.
  virtual PlaylistItem::Ptr currentlyPlayingItem() const = 0;
  // Seconds from the current item's in point; 0 without one.
  virtual double currentPositionInSeconds() const = 0;
  // Pauses unless paused, then moves the current item to `seconds` from its in point.
  virtual void setCurrentPositionInSeconds(double seconds) = 0;

  // The item that would follow the playing one.
  virtual PlaylistItem::Ptr nextValidItem() const = 0;
  // The item played when nothing else is queued: the first playable item of a playlist loaded
  // as the next one.
  virtual PlaylistItem::Ptr nextCuedPlaylistItem() const = 0;
  virtual void setNextCuedPlaylistItem(const PlaylistItem::Ptr& item) = 0;
  // The window that follows playback; not owned.
  virtual PlaybackController_Delegate* delegate() const = 0;
  virtual void setDelegate(PlaybackController_Delegate* delegate) = 0;
};
