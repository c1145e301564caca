// The document's validation of its items and their thumbnails.
#include "PlaylistDocument.h"

#include "ApplicationDelegateProtocol.h"
#include "CodecTypeDescription.h"
#include "DispatchQueue.h"
#include "FileDatePrefetch.h"
#include "FourCC.h"
#include "LivePlaylistItem.h"
#include "PlaybackController.h"
#include "PlaylistWindowControllerProtocol.h"
#include "UserDefaults.h"
#include "VNKItemKeys.h"

#include <QByteArray>
#include <QFileInfo>

#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Fetched anew at each use and possibly null, so each caller tests it. Without a player the frame
// rate checks fall back to an output of 25 frames per second.
PlaybackController* player() { return ApplicationDelegateProtocol::applicationDelegate().videoPlayer(); }

// A valid item (or one kept valid with the wrong rate) is checked against its file's date.
bool needsFileDate(const PlaylistItem& item) {
  // The status first: the path is made from the item's URL, and most items of a new list have none.
  return (item.validationStatus() == ValidationStatusValid ||
          item.validationErrorReason() == ValidationErrorReasonIncorrectFrameRate) &&
         !item.isLiveClip() && !item.mediaFilePath().isEmpty();
}

}  // namespace

// The log entry carries the document's display name, which tells apart the problems of several
// open playlists.
void PlaylistDocument::writeProblemToAsRunLog(const QString& text) const {
  ApplicationDelegateProtocol::applicationDelegate().writeStringToAsRunLog(text, displayName(), true, false);
}

// Handles the items that still lack a validation or a thumbnail. Items whose files must be
// examined by the player are finished later in playlistItemHasBeenValidated; the others are
// settled before this returns, apart from their thumbnails.
void PlaylistDocument::validateUnvalidatedPlaylistItems() {
  const Items items = playlistItems();
  std::vector<FileDatePrefetch::Entry> checked;
  for (const PlaylistItem::Ptr& item : items) {
    // The same condition as in the loop below, so that dates are fetched for just the items about
    // to be validated. The item's address is the key validatePlaylistItem uses to look its date
    // up.
    if (item->validationStatus() == ValidationStatusNotYetValidated || !item->hasThumbnailData()) {
      if (needsFileDate(*item)) checked.push_back({item.get(), item->mediaFilePath()});
    }
  }
  // A long list's files are asked for at once on worker threads, each once.
  const FileDatePrefetch dates(std::move(checked));
  for (const PlaylistItem::Ptr& item : items) {
    if (item->validationStatus() == ValidationStatusNotYetValidated || !item->hasThumbnailData()) {
      // False means that no media check was started, so the thumbnail is requested here. When a
      // check is running, playlistItemHasBeenValidated requests it once the picture size and
      // duration are known.
      if (!validatePlaylistItem(item)) getThumbnailForPlaylistItem(item);
    }
  }
  // These start times rest on the durations known now. Answers that arrive later have them
  // computed again through scheduleRelativeStartTimesUpdate.
  updatePlaylistItemsRelativeStartTimes();
  if (PlaylistWindowControllerProtocol* window = playlistWindowController())
    window->playlistDidChangeForItem(nullptr, PlaylistChangeTypeWholeList);
}

// Control goes from the caller to a worker, which looks up the file dates, and then back to the
// main queue, which validates. The list is the one taken at the call, so items added in the
// meantime are not part of this pass.
void PlaylistDocument::validateAllPlaylistItems() {
  // The files are asked for in the background, each once; every item and window change is made
  // on the main queue, where the items' observers and the window work.
  std::vector<FileDatePrefetch::Entry> checked;
  Items items = playlistItems();
  for (const PlaylistItem::Ptr& item : items) {
    if (needsFileDate(*item)) checked.push_back({item.get(), item->mediaFilePath()});
  }
  DispatchQueue::global().async([this, alive = alive_, items = std::move(items), checked = std::move(checked)] {
    // The worker uses just the addresses and paths collected beforehand. It reads no item and no
    // member of the document, either of which may change on the main queue meanwhile.
    std::unordered_map<const void*, QDateTime> found = FileDatePrefetch::find(checked);
    DispatchQueue::main().async([this, alive, items, found = std::move(found)]() mutable {
      // The document may have been closed while the dates were being fetched. The flag is captured
      // separately from this, so it can be tested before any member is touched.
      if (!alive->load()) return;
      const FileDatePrefetch dates(std::move(found));
      // The result is not used: an item whose file is unchanged has just its rate checked again
      // and gets no new thumbnail request.
      for (const PlaylistItem::Ptr& item : items) validatePlaylistItem(item);
      updatePlaylistItemsRelativeStartTimes();
      if (PlaylistWindowControllerProtocol* window = playlistWindowController()) {
        window->reloadDurationAndInOutPoints();
        window->playlistDidChangeForItem(nullptr, PlaylistChangeTypeWholeList);
      }
    });
  });
}

// Returns false when no media check was started and the caller may ask for a thumbnail: for a null
// item, a missing file or an unchanged one. Returns true for a live item, an item without a path,
// when there is no player, and when a check has been started whose answer comes through the
// callback.
bool PlaylistDocument::validatePlaylistItem(const PlaylistItem::Ptr& item) {
  if (!item) return false;
  if (item->isLiveClip()) {
    // A live item follows its source rather than a file.
    if (auto* const live = dynamic_cast<LivePlaylistItem*>(item.get())) live->updateValidationStatus();
    return true;
  }
  const QString path = item->mediaFilePath();
  if (needsFileDate(*item)) {
    // One look at the file, made already by a batch when it prefetched the date: none means the
    // file is gone.
    const std::optional<QDateTime> prefetched = FileDatePrefetch::lookUp(item.get());
    // Two kinds of absence differ here. An empty optional means that no batch looked at this file,
    // so it is looked at now; an optional holding an invalid date means that a batch looked and
    // found no file.
    const QDateTime current = prefetched ? *prefetched : FileDatePrefetch::modificationDateOfFile(path);
    if (!current.isValid()) {
      item->setValidationStatus(ValidationStatusOffline);
      item->setValidationErrorReason(ValidationErrorReasonFileNotFound);
      return false;
    }
    // An unchanged file need not be opened by the player again. Its rate is still compared,
    // because the output's rate or device may have changed since the item was validated.
    if (PlaylistItem::modificationDatesMatch(item->mediaFileLastModificationDate(), current)) {
      validateFramesPerSecondForItem(item);
      return false;
    }
  }
  // The name is taken from the file only when the item has none, so a name given by the user
  // stays. A file "promo.v2.mov" gives "promo.v2", as only the last suffix is removed.
  if (item->displayName().isEmpty() && !path.isEmpty()) item->setDisplayName(QFileInfo(path).completeBaseName());
  if (path.isEmpty()) return true;
  PlaybackController* playback = player();
  if (!playback) return true;
  if (PlaylistWindowControllerProtocol* window = playlistWindowController())
    window->playlistDidChangeForItem(item, PlaylistChangeTypeValidationStarted);
  // The callback holds its own reference to the item, which may have been removed from the
  // playlist by the time the answer comes. The alive flag is tested before the document is used.
  playback->validateMediaFileAtPath(path, [this, alive = alive_, item](const QVariantMap& information) {
    if (alive->load()) playlistItemHasBeenValidated(item, information);
  });
  return true;
}

// Accepts the output's rate, its double and its half. With an output of 25 these are 25, 50 and
// whatever 12.5 rounds to. Both sides pass through the same rounding, which is what allows
// comparing the doubles with ==.
bool PlaylistDocument::itemFramesPerSecondIsMultipleOfOutput(const PlaylistItem::Ptr& item) const {
  PlaybackController* playback = player();
  const double output = PlaylistItem::roundedFramesPerSecond(playback ? playback->framesPerSecond() : 25.0);
  const double rate = PlaylistItem::roundedFramesPerSecond(item->framesPerSecond());
  return rate == output || rate == PlaylistItem::roundedFramesPerSecond(2 * output) ||
         rate == PlaylistItem::roundedFramesPerSecond(output / 2);
}

// Settles status, error reason and, for a matching movie or sound file, the duration. It is used
// both for a freshly examined file and for an unchanged one, so it must give the same outcome when
// repeated.
void PlaylistDocument::validateFramesPerSecondForItem(const PlaylistItem::Ptr& item) {
  PlaybackController* playback = player();
  if (!playback) {
    item->setValidationStatus(ValidationStatusValid);
    item->setValidationErrorReason(ValidationErrorReasonNone);
    return;
  }
  // Stills and sound files have no rate of their own: they take the output's. A movie keeps its
  // own, also when it comes back from being offline.
  if (item->isStillImage() || item->isSoundFile()) item->setFramesPerSecond(playback->framesPerSecond());
  // A mismatch counts only for movies and only while an output device is selected. The item stays
  // valid and just carries the reason, so it still adds to durations and needsFileDate still picks
  // it for later checks.
  if (!itemFramesPerSecondIsMultipleOfOutput(item) && !item->isStillImage() && playback->selectedOutputDevice() &&
      !item->isSoundFile()) {
    writeProblemToAsRunLog(QString::asprintf("CLIP %s has a different frame rate than the output (%0.2f)",
                                             item->mediaFilePath().toUtf8().constData(), item->framesPerSecond()));
    item->setValidationStatus(ValidationStatusValid);
    item->setValidationErrorReason(ValidationErrorReasonIncorrectFrameRate);
    return;
  }
  item->setValidationStatus(ValidationStatusValid);
  item->setValidationErrorReason(ValidationErrorReasonNone);
  if (!item->isStillImage()) item->updateDuration();
}

// Takes the player's answer into the item. The order matters: the still and sound flags decide the
// rate, the rate check reads both, and the thumbnail request at the end reads the size and
// duration stored before it.
void PlaylistDocument::playlistItemHasBeenValidated(const PlaylistItem::Ptr& item, const QVariantMap& info) {
  PlaybackController* playback = player();
  const double outputRate = playback ? playback->framesPerSecond() : 25.0;
  if (info.value(kItemIsValidMediaFileKey).toBool()) {
    item->setIsStillImage(info.value(kItemIsStillImageKey).toBool());
    item->setIsSoundFile(info.value(kItemIsSoundOnlyKey).toBool());
    item->setFramesPerSecond(item->isStillImage() || item->isSoundFile() ? outputRate
                                                                         : info.value(kItemFrameRateKey).toDouble());
    validateFramesPerSecondForItem(item);
    if (info.contains(kItemTimeCodeIsDropFrameKey)) {
      item->setDropFrame(info.value(kItemTimeCodeIsDropFrameKey).toBool());
    } else {
      const double rate = item->framesPerSecond();
      // Without a flag from the file, a rate that rounding changes is taken as drop frame: 29.97
      // differs from its rounded value, while 25 does not.
      item->setDropFrame(rate != PlaylistItem::roundedFramesPerSecond(rate));
    }
    // A missing key reads as 0 and is shown as "-". A code that matches none of the cases leaves
    // the item's earlier caption types in place.
    const uint32_t captions = info.value(kItemClosedCaptionCodecKey).toUInt();
    if (captions == 0)
      item->setAvailableClosedCaptionTypes(QStringList{QStringLiteral("-")});
    else if (captions == fourCC("atcc"))
      item->setAvailableClosedCaptionTypes(QStringList{QStringLiteral("ATSC")});
    else if (captions == fourCC("c608"))
      item->setAvailableClosedCaptionTypes(QStringList{QStringLiteral("CEA-608")});
    else if (captions == fourCC("c708"))
      item->setAvailableClosedCaptionTypes(QStringList{QStringLiteral("CEA-708")});
    if (item->isStillImage()) {
      // The default length is given only to a still that has none, so validating again does not
      // overwrite a length set before.
      if (item->durationInSeconds() == 0) {
        const double still = UserDefaults::standardUserDefaults().doubleForKey(QStringLiteral("StillImagesDefaultDuration"));
        item->setMediaFileDurationInSeconds(still);
        item->setDurationInSeconds(still);
      }
    } else {
      const double duration = info.value(kItemDurationKey).toDouble();
      // Differences of up to a millisecond are ignored, so rounding in a stored playlist does not
      // count as a changed duration.
      if (std::fabs(item->mediaFileDurationInSeconds() - duration) > 0.001) item->setMediaFileDurationInSeconds(duration);
      // If either point lies beyond the end, both are cleared: with a file of 10 s, an out point
      // at 12 s also removes an in point at 2 s. A duration of 0 is taken as unknown and leaves
      // the points alone.
      if (duration != 0 && (item->inPointInSeconds() > duration || item->outPointInSeconds() > duration)) {
        item->setInPointInSeconds(0);
        item->setHasInPoint(false);
        item->setOutPointInSeconds(0);
        item->setHasOutPoint(false);
      }
      item->updateDuration();
    }
    item->setMediaFileDisplaySize(QSizeF(info.value(kItemMediaFileDisplayWidthKey).toFloat(),
                                         info.value(kItemMediaFileDisplayHeightKey).toFloat()));
    // A file without video or without sound has no codec of that kind: no text rather than a name of code 0.
    item->setVideoCodecDescription(info.contains(kItemVideoCodecKey)
                                       ? CodecTypeDescription::videoCodecTypeDescriptionWith(info.value(kItemVideoCodecKey))
                                       : QString(""));
    item->setAudioCodecDescription(info.contains(kItemAudioCodecKey)
                                       ? CodecTypeDescription::audioCodecTypeDescriptionWith(info.value(kItemAudioCodecKey))
                                       : QString(""));
    item->setMetadata(info.value(kItemMetadataKey).toMap());
    getThumbnailForPlaylistItem(item);
  } else {
    // A missing file is told apart from an unusable one, because an offline item can return to use
    // when its file does. Only the offline item takes the output's rate; the invalid one keeps its
    // own and stores the player's reason.
    const int32_t reason = info.value(kItemValidationErrorKey).toInt();
    if (reason == ValidationErrorReasonFileNotFound) {
      writeProblemToAsRunLog(QStringLiteral("CLIP %1 is offline").arg(item->mediaFilePath()));
      item->setValidationStatus(ValidationStatusOffline);
      item->setValidationErrorReason(ValidationErrorReasonFileNotFound);
      item->setFramesPerSecond(outputRate);
    } else {
      writeProblemToAsRunLog(QStringLiteral("CLIP %1 is invalid").arg(item->mediaFilePath()));
      item->setValidationStatus(ValidationStatusInvalid);
      item->setValidationErrorReason(reason);
    }
  }
  // The answers of one batch come one after another on the main queue: their start times are
  // computed once, after the last of them.
  scheduleRelativeStartTimesUpdate();
  if (PlaylistWindowControllerProtocol* window = playlistWindowController())
    window->playlistDidChangeForItem(item, PlaylistChangeTypeValidated);
}

// Gathers many requests into one: if ten answers arrive before the queued block runs, the first
// queues it and the other nine return at once.
void PlaylistDocument::scheduleRelativeStartTimesUpdate() {
  if (startTimesUpdatePending_) return;
  startTimesUpdatePending_ = true;
  DispatchQueue::main().async([this, alive = alive_] {
    if (!alive->load()) return;
    // Cleared before the update, so that a request made while it runs queues another pass instead
    // of being lost.
    startTimesUpdatePending_ = false;
    updatePlaylistItemsRelativeStartTimes();
    if (PlaylistWindowControllerProtocol* window = playlistWindowController()) window->reloadDurationAndInOutPoints();
  });
}

// Tries up to three sources in turn: the frame at the middle of the clip, the frame at 1 second,
// then the application's default picture. Each step is entered only when the one before it gave no
// data.
void PlaylistDocument::getThumbnailForPlaylistItem(const PlaylistItem::Ptr& item) {
  PlaybackController* playback = player();
  if (!playback || !item) return;
  const QSizeF size = item->mediaFileDisplaySize();
  // A picture of unknown width is asked for at 16:9.
  const int32_t width = 120;
  // Keeps the picture's proportions at a width of 120: 1920 by 1080 gives 67.5, rounded to 68, and
  // 720 by 576 gives 96.
  const int32_t height = size.width() > 0 ? int32_t(std::lround(size.height() / size.width() * 120.0)) : 68;
  if (PlaylistWindowControllerProtocol* window = playlistWindowController())
    window->playlistDidChangeForItem(item, PlaylistChangeTypeThumbnailRequested);
  const QString path = item->mediaFilePath();
  const auto alive = alive_;
  playback->getThumbnailOfMediaFileAtPath(
      path, width, height, item->durationInSeconds() * 0.5,
      [this, alive, item, path, width, height](const QByteArray& data) {
        if (!alive->load()) return;
        if (!data.isEmpty()) {
          setThumbnailData(data, item);
          return;
        }
        // The player is fetched again because the first answer may come much later. If it has
        // gone, the item is left without a new thumbnail.
        PlaybackController* again = player();
        if (!again) return;
        again->getThumbnailOfMediaFileAtPath(path, width, height, 1.0, [this, alive, item](const QByteArray& retry) {
          if (!alive->load()) return;
          if (!retry.isEmpty()) {
            setThumbnailData(retry, item);
            return;
          }
          ApplicationDelegateProtocol& application = ApplicationDelegateProtocol::applicationDelegate();
          setThumbnailData(item->isSoundFile() ? application.defaultSoundClipThumbnailData()
                                               : application.defaultVideoClipThumbnailData(),
                           item);
        });
      });
}

// Both fetched and default pictures are stored here, so the window is told in each case.
void PlaylistDocument::setThumbnailData(const QByteArray& data, const PlaylistItem::Ptr& forItem) {
  forItem->setThumbnailData(data);
  if (PlaylistWindowControllerProtocol* window = playlistWindowController())
    window->playlistDidChangeForItem(forItem, PlaylistChangeTypeThumbnailStored);
}

// The lock is held for the whole loop, since playlistItems_ may otherwise change under the
// iteration. An empty playlist gives false.
bool PlaylistDocument::hasUnvalidatedPlaylistItems() const {
  std::lock_guard lock(itemsLock_);
  for (const PlaylistItem::Ptr& item : playlistItems_) {
    if (item->validationStatus() == ValidationStatusNotYetValidated) return true;
  }
  return false;
}

bool PlaylistDocument::hasALoopingClip() const {
  std::lock_guard lock(itemsLock_);
  for (const PlaylistItem::Ptr& item : playlistItems_) {
    if (item->playbackMode() == PlaylistItemPlaybackModeLoop) return true;
  }
  return false;
}

// Counts the same two states as missingItems in durationOfPlaylistAtPath. A clip with just a wrong
// frame rate is valid and is not counted.
std::size_t PlaylistDocument::missingOrInvalidClipsCount() const {
  std::lock_guard lock(itemsLock_);
  std::size_t count = 0;
  for (const PlaylistItem::Ptr& item : playlistItems_) {
    const int32_t status = item->validationStatus();
    if (status == ValidationStatusInvalid || status == ValidationStatusOffline) ++count;
  }
  return count;
}
