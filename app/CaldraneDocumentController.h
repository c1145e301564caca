#pragma once

#include "DocumentController.h"

#include <functional>

class ApplicationDelegateProtocol;

// The program's document controller: it warns before quitting interrupts playback, and tells the
// playlist documents, through `isQuitting`, that the quit review has let quitting go on.
class CaldraneDocumentController : public DocumentController {
 public:
  // `application` is not owned: the player and the pending quit request come from it.
  explicit CaldraneDocumentController(ApplicationDelegateProtocol& application);

  bool isQuitting() const { return isQuitting_; }
  void setIsQuitting(bool quitting) { isQuitting_ = quitting; }

  // Whether the current player plays and an open document is not used by the scheduler.
  bool playbackWouldBeInterrupted() const;
  // "Warning !" with "Cancel" and "Stop Playback"; true for "Stop Playback".
  bool confirmInterruptingPlayback();

  // While playing, a cancellable review first warns; "Cancel" calls off the pending quit and ends
  // the review. Otherwise `isQuitting` becomes true and every edited document is asked as usual;
  // a document that refuses ends the quit too, and `isQuitting` goes back to false.
  void reviewUnsavedDocuments(bool cancellable, std::function<void(bool didReviewAll)> done) override;

 private:
  ApplicationDelegateProtocol& application_;
  bool isQuitting_ = false;
};
