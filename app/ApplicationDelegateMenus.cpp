/*
 * Carries out the delegate's menu commands: it shows windows, passes playlist commands to a
 * window, switches the jog/shuttle in the open documents and stores the scheduling settings.
 * Commands that need a window look it up on each call and do nothing when there is none. The menu
 * titles follow from `jogShuttleIsHidden_` and `enableSchedulingMenuItemTitle_`, which the
 * commands and the status change here keep up to date. The time read-outs are owned by a list in
 * the delegate and leave it through a callback.
 */
#include "ApplicationDelegate.h"

#include "AlertPresenter.h"
#include "CaldraneDocumentController.h"
#include "PlaylistDocument.h"
#include "PlaylistWindowControllerProtocol.h"
#include "PreferencesWindowController.h"
#include "TimeInformationWindowController.h"
#include "UserDefaults.h"

#include <algorithm>

namespace {
// These spellings must match the lists of defaults: "ShowJogShuttle" has a registered default,
// while the other two stand in keysReadWithoutDefault() and have none.
const QString kShowJogShuttleKey = QStringLiteral("ShowJogShuttle");
const QString kEnableSchedulingKey = QStringLiteral("Enable Scheduling");
const QString kScheduleFilePathKey = QStringLiteral("ScheduleFilePath");
}  // namespace

void ApplicationDelegate::showPreferences() {
  // Made with the delegate; shown when there is one.
  if (preferencesWindowController_) preferencesWindowController_->showWindow();
}

void ApplicationDelegate::showLivePreferences() {
  // The window is shown first and then turned to its live input page. The pointer is tested again
  // because showPreferences() does not tell whether it showed anything.
  showPreferences();
  if (preferencesWindowController_) preferencesWindowController_->showLiveInputPreferences();
}

// A new read-out each time: any number may be open, each with its own choice.
void ApplicationDelegate::showTimeInformation() {
  // The read-out gets plain pointers and callbacks that capture `this`, so it must not outlive the
  // delegate or `timeInformations_`.
  TimeInformationWindowController::Services services;
  services.timeInformations = timeInformations_.get();
  services.makeView = environment_.makeTimeInformationView;
  services.timeInformationWindowControllers = [this] { return timeInformationWindowControllers(); };
  services.removeTimeInformationWindowController = [this](TimeInformationWindowController& controller) {
    removeTimeInformationWindowController(&controller);
  };
  // Stored before it is shown, so that a controller asking for the list while its window opens
  // already finds itself in it.
  timeInformationWindowControllers_.push_back(std::make_unique<TimeInformationWindowController>(std::move(services)));
  timeInformationWindowControllers_.back()->showWindow();
}

// The list is a copy in order of opening, but the pointers are borrowed: one goes bad as soon as
// its controller is removed.
std::vector<TimeInformationWindowController*> ApplicationDelegate::timeInformationWindowControllers() const {
  std::vector<TimeInformationWindowController*> controllers;
  controllers.reserve(timeInformationWindowControllers_.size());
  for (const auto& controller : timeInformationWindowControllers_) controllers.push_back(controller.get());
  return controllers;
}

// Looks the controller up by address. An unknown or already removed one is ignored, so a second
// call for it does no harm. A controller that calls this on itself is destroyed before the call
// returns and must not touch its members afterwards.
void ApplicationDelegate::removeTimeInformationWindowController(TimeInformationWindowController* controller) {
  const auto found = std::find_if(timeInformationWindowControllers_.begin(), timeInformationWindowControllers_.end(),
                                  [controller](const auto& open) { return open.get() == controller; });
  if (found == timeInformationWindowControllers_.end()) return;
  // Out of the list first: the controller's going may reach the list again.
  std::unique_ptr<TimeInformationWindowController> removed = std::move(*found);
  // The slot is null after the move, so erasing it destroys nothing. The controller goes when
  // `removed` leaves scope: with two open, a call it makes on its way out sees a list of one.
  timeInformationWindowControllers_.erase(found);
}

// Goes to the front window, while the find commands and nowPlaying() go to the window of the
// current document.
void ApplicationDelegate::randomize() {
  if (PlaylistWindowControllerProtocol* window = frontWindowController()) window->randomize();
}

void ApplicationDelegate::findNextClip() {
  if (PlaylistWindowControllerProtocol* window = currentDocumentWindowController()) window->findNextClip();
}

void ApplicationDelegate::findPreviousClip() {
  if (PlaylistWindowControllerProtocol* window = currentDocumentWindowController()) window->findPreviousClip();
}

void ApplicationDelegate::nowPlaying() {
  if (PlaylistWindowControllerProtocol* window = currentDocumentWindowController()) window->now();
}

void ApplicationDelegate::showHideJogShuttleForAll() {
  // The list is read again on every step: a window may close or open a document meanwhile.
  for (std::size_t index = 0;; ++index) {
    // This copy holds a shared pointer to each document, which keeps the one being handled alive
    // even if its window closes it during the call.
    const std::vector<std::shared_ptr<DocumentBase>> documents = documentController_->documents();
    if (index >= documents.size()) break;
    const std::shared_ptr<DocumentBase>& document = documents[index];
    if (document->windowControllers().empty()) continue;
    // Only the first window controller of a document counts, and a document whose first window is
    // not a playlist window is passed over.
    auto* window = dynamic_cast<PlaylistWindowControllerProtocol*>(document->windowControllers().front().get());
    if (!window) continue;
    if (jogShuttleIsHidden_) {
      window->showJogShuttle();
    } else {
      window->hideJogShuttle();
    }
  }
  // Flipped only after the loop, so that all windows get the same call. The stored key has the
  // opposite sense: going from hidden to shown sets the flag to false and "ShowJogShuttle" to
  // true.
  jogShuttleIsHidden_ = !jogShuttleIsHidden_;
  defaults().setBool(kShowJogShuttleKey, !jogShuttleIsHidden_);
  defaults().synchronize();
}

// The title names what the next click will do, not the present state.
QString ApplicationDelegate::showHideJogShuttleMenuItemTitle() const {
  return jogShuttleIsHidden_ ? QStringLiteral("Show Jog/Shuttle...") : QStringLiteral("Hide Jog/Shuttle");
}

// The scheduler hooks. There is no scheduler: what would go to it goes nowhere.

void ApplicationDelegate::showSchedule() {}

void ApplicationDelegate::openSchedule() {
  if (!environment_.alertPresenter) return;
  OpenPanelRequest request;
  request.canChooseFiles = true;
  request.canChooseDirectories = false;
  request.allowsMultipleSelection = false;
  request.allowedExtensions = {QStringLiteral("txt")};
  const std::optional<QStringList> chosen = environment_.alertPresenter->runOpenPanel(request);
  // A cancelled panel and an empty choice both leave the stored path as it was.
  if (!chosen || chosen->isEmpty()) return;
  defaults().setObject(kScheduleFilePathKey, chosen->front());
  // The scheduler would take the path and load it here.
  showSchedule();
}

void ApplicationDelegate::enableDisableScheduling() {
  // The inverse of the scheduler's enabled state, which is no without a scheduler.
  defaults().setBool(kEnableSchedulingKey, true);
  defaults().synchronize();
}

void ApplicationDelegate::reloadSchedule() {}

void ApplicationDelegate::schedulerStatusDidChange(int status) {
  // Statuses 1 and 2 share one title. Any other value, such as 0, offers enabling again and also
  // takes the scheduler mark off the open playlist documents.
  if (status == 1 || status == 2) {
    enableSchedulingMenuItemTitle_ = QStringLiteral("Disable Scheduling");
  } else {
    enableSchedulingMenuItemTitle_ = QStringLiteral("Enable Scheduling");
    for (const auto& document : documentController_->documents()) {
      if (auto* playlist = dynamic_cast<PlaylistDocument*>(document.get())) playlist->setIsUsedByTheScheduler(false);
    }
  }
  // The scheduler's enabled state: no.
  defaults().setBool(kEnableSchedulingKey, false);
  defaults().synchronize();
}

PlaylistWindowControllerProtocol* ApplicationDelegate::currentDocumentWindowController() const {
  // An unset callback counts as yes. Null also comes back when there is no current document or
  // when it is not a playlist, since the cast of a null pointer is null.
  if (environment_.mainWindowIsPlaylistWindow && !environment_.mainWindowIsPlaylistWindow()) return nullptr;
  const std::shared_ptr<DocumentBase> current = documentController_->currentDocument();
  auto* playlist = dynamic_cast<PlaylistDocument*>(current.get());
  return playlist ? playlist->playlistWindowController() : nullptr;
}
