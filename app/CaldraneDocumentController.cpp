/*
 * Warns before a quit cuts playback short, then hands over to the base class's review of unsaved
 * documents, with `isQuitting_` true from just before that review starts until it fails or is
 * called off.
 */
#include "CaldraneDocumentController.h"

#include "AlertPresenter.h"
#include "ApplicationDelegateProtocol.h"
#include "DocumentBase.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"

CaldraneDocumentController::CaldraneDocumentController(ApplicationDelegateProtocol& application)
    : application_(application) {}

// A player playing with no document open gives false, and so does one where the scheduler uses
// every open document. One scheduled and one ordinary playlist give true.
bool CaldraneDocumentController::playbackWouldBeInterrupted() const {
  PlaybackController* player = application_.videoPlayer();
  if (!player || !player->isPlaying()) return false;
  for (const auto& document : documents()) {
    // A document that is not a playlist casts to null and counts as interruptible.
    const auto* playlist = dynamic_cast<const PlaylistDocument*>(document.get());
    if (!playlist || !playlist->isUsedByTheScheduler()) return true;
  }
  return false;
}

bool CaldraneDocumentController::confirmInterruptingPlayback() {
  AlertRequest alert;
  alert.messageText = QStringLiteral("Warning !");
  alert.informativeText = QStringLiteral(
      "One or more documents are playing, so quitting will interrupt playback. Are you sure you want to do this ?");
  // The position in this list is the answer `runModal` is compared with: 0 is "Cancel", 1 is "Stop
  // Playback". Reordering the buttons would reverse the meaning.
  alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Stop Playback")};
  alert.style = AlertRequest::Style::Warning;
  // Without a presenter nobody can confirm: playback goes on.
  return alertPresenter() && alertPresenter()->runModal(alert) == 1;
}

void CaldraneDocumentController::reviewUnsavedDocuments(bool cancellable, std::function<void(bool didReviewAll)> done) {
  // The tests run left to right, so the alert appears only for a cancellable review that would
  // interrupt playback.
  if (cancellable && playbackWouldBeInterrupted() && !confirmInterruptingPlayback()) {
    application_.replyToApplicationShouldTerminate(false);
    isQuitting_ = false;
    if (done) done(false);
    return;
  }
  // Set before the base review begins, so that documents closed during it already see the quit.
  isQuitting_ = true;
  DocumentController::reviewUnsavedDocuments(cancellable, [this, done = std::move(done)](bool didReviewAll) {
    // A document kept open keeps the program running: its later close must ask again.
    if (!didReviewAll) isQuitting_ = false;
    if (done) done(didReviewAll);
  });
}
