/*
 * Makes playlist items that are not yet validated, and has a document validate its items through a
 * player while the calling thread waits. The wait polls the items' own state and keeps the Qt
 * event loop turning. The player must have accepted the output and the mode before validation
 * starts.
 */
#include "ProbeValidation.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <thread>

#include "DevicePlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "VNKVideoOutput.h"

namespace {
// The timeout message in validateDocumentItems names this limit in words.
constexpr auto kPatience = std::chrono::minutes(2);
}  // namespace

bool hasSettled(const PlaylistItem& item) {
  if (item.validationStatus() == ValidationStatusNotYetValidated) return false;
  if (item.mediaFilePath().isEmpty()) return true;
  // An item that failed validation settles without a thumbnail; a valid one is still waited for
  // until its thumbnail is there.
  return item.validationStatus() != ValidationStatusValid || item.hasThumbnailData();
}

PlaylistItem::Ptr unvalidatedItem(const ItemArgument& argument, const char* prefix, FILE* err) {
  if (argument.path.isEmpty() || argument.status) return makePlaylistItem(argument, prefix, err);
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QFileInfo(argument.path).absoluteFilePath());
  applyEditPoints(argument, *item);
  if (argument.mode) item->setPlaybackMode(*argument.mode);
  return item;
}

int validateDocumentItems(PlaylistDocument& document, DevicePlaybackController& player,
                          const std::shared_ptr<VNKVideoOutput>& output, const QString& modeName, const char* prefix,
                          FILE* err) {
  // The mode is asked for after the output is selected, and not at all when the output is refused.
  if (!player.selectOutputDevice(output) || !player.selectDisplayModeWithName(modeName)) {
    std::fprintf(err, "%s: the player does not offer the software output in mode '%s'\n", prefix,
                 modeName.toUtf8().constData());
    return 1;
  }
  document.validateUnvalidatedPlaylistItems();
  // The list is taken once, so the wait covers the items present now. An empty list counts as
  // settled and returns 0 at once.
  const PlaylistDocument::Items listed = document.playlistItems();
  const auto allSettled = [&listed] {
    return std::all_of(listed.begin(), listed.end(), [](const PlaylistItem::Ptr& item) { return hasSettled(*item); });
  };
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!allSettled()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(err, "%s: the items did not settle within two minutes\n", prefix);
      return 3;
    }
    // Sleeping alone would leave events queued for this thread undelivered. processEvents returns
    // early when nothing is pending, so the short sleep below keeps the loop from spinning.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}
