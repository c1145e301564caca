/*
 * Lets tests run code that needs a PlaybackController without an engine behind it. The public
 * fields are the controls: getters read them at the time of the call, so a change made by the test
 * shows at the next one. Transport and output calls change nothing, and those that report success
 * return false. Only the cued item is written back by a setter, and media requests pile up with
 * their handlers until the test calls them. Nothing is locked, so the test and the code under test
 * should share one thread.
 */
#pragma once

#include "PlaybackController.h"
#include "PlaylistItem.h"
#include "VNKDeviceDisplayMode.h"
#include "VNKVideoOutput.h"

#include <QSize>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <utility>
#include <vector>
#include <optional>

// A player that does nothing and answers what the test sets: the playing item and position, the
// next item, whether it plays, the cued item, the size of the output's mode.
class StubPlaybackController : public PlaybackController {
 public:
  PlaylistItem::Ptr cued;
  PlaylistItem::Ptr playing;
  PlaylistItem::Ptr next;
  double position = 0;
  // Independent of `playing`: setting an item alone leaves isPlaying() false, so a test that wants
  // a playing player sets both.
  bool playingNow = false;

  QString uniqueID() const override { return QString(); }
  QString playerFormatDescription() const override { return QString(); }
  bool selectOutputDeviceWithUniqueID(const QString&) override { return false; }
  bool selectOutputDevice(const std::shared_ptr<VNKVideoOutput>&) override { return false; }
  // Clearing `hasOutput` hides the output without destroying it; setting it again brings back the
  // same object.
  std::shared_ptr<VNKVideoOutput> selectedOutputDevice() const override { return hasOutput ? output : nullptr; }
  bool isPlaying() const override { return playingNow; }
  bool isOutputting() const override { return false; }
  void setIsLocked(bool) override {}
  bool isLocked() const override { return false; }
  double framesPerSecond() const override { return outputRate; }
  bool dropFrame() const override { return false; }
  // The size of the output's mode; none without a selected mode.
  std::optional<QSize> outputModeSize = QSize(1920, 1080);
  // Compares the size alone, not rate or format. With the default of 1920 × 1080 a 1280 × 720 mode
  // is refused, and with no size set every mode is.
  bool isDisplayModeValidForLiveInput(const VNKDeviceDisplayMode& mode) const override {
    return outputModeSize && outputModeSize->width() == mode.width() && outputModeSize->height() == mode.height();
  }
  bool startOutput() override { return false; }
  void endOutput() override {}
  int32_t status() const override { return 0; }
  bool hasQueuedItemFromDocument(const PlaylistDocument*) const override { return false; }
  // Media requests are kept for the test to answer.
  std::vector<std::pair<QString, MediaInformationHandler>> validations;
  // Holds its own copy of the path along with the handler, so a request can be answered long after
  // the call that made it has returned.
  struct ThumbnailRequest {
    QString path;
    int32_t width;
    int32_t height;
    double time;
    ThumbnailDataHandler handler;
  };
  std::vector<ThumbnailRequest> thumbnails;
  // The handler is not called here, so the caller sees its request outstanding until the test
  // calls the stored one. Repeated requests for a path are kept as separate entries, in call
  // order.
  void validateMediaFileAtPath(const QString& path, MediaInformationHandler handler) override {
    validations.emplace_back(path, std::move(handler));
  }
  void getThumbnailOfMediaFileAtPath(const QString& path, int32_t width, int32_t height, double time,
                                     ThumbnailDataHandler handler) override {
    thumbnails.push_back(ThumbnailRequest{path, width, height, time, std::move(handler)});
  }
  // Given by framesPerSecond() whether or not `hasOutput` is set.
  double outputRate = 25.0;
  bool hasOutput = true;
  std::shared_ptr<VNKVideoOutput> output = std::make_shared<VNKVideoOutput>();
  double diskPerformanceRatio() override { return 0; }
  double decompressionPerformanceRatio() override { return 0; }
  double renderingPerformanceRatio() override { return 0; }
  double transferPerformanceRatio() override { return 0; }
  double memoryPerformanceRatio() override { return 0; }
  void playbackStatusDidChange(int32_t) override {}
  void itemDidChange(const std::optional<QVariantMap>&) override {}
  void logMessage(const QString&, int32_t, bool) override {}
  bool playItem(const PlaylistItem::Ptr&, double, bool, bool) override { return false; }
  void pause() override {}
  void resume() override {}
  void stop() override {}
  void stepBackward() override {}
  void stepForward() override {}
  void goToBeginning() override {}
  void goToEndWithOffset(double) override {}
  void captureCurrentFrameToFileAtPath(const QString&) override {}
  bool alphaKeyState() const override { return false; }
  void setAlphaKeyState(bool) override {}
  PlaylistItem::Ptr currentlyPlayingItem() const override { return playing; }
  double currentPositionInSeconds() const override { return position; }
  // Seeking is ignored: currentPositionInSeconds() keeps giving `position` until the test changes
  // it.
  void setCurrentPositionInSeconds(double) override {}
  PlaylistItem::Ptr nextValidItem() const override { return next; }
  PlaylistItem::Ptr nextCuedPlaylistItem() const override { return cued; }
  // Writes the field the test can also set, so reading `cued` afterwards shows what the code under
  // test cued.
  void setNextCuedPlaylistItem(const PlaylistItem::Ptr& item) override { cued = item; }
  PlaybackController_Delegate* delegate() const override { return nullptr; }
  void setDelegate(PlaybackController_Delegate*) override {}
};
