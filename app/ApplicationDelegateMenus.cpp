#include "ApplicationDelegate.h"

#include "AlertPresenter.h"
#include "CaldraneDocumentController.h"
#include "PlaylistDocument.h"
#include "PlaylistWindowControllerProtocol.h"
#include "PreferencesWindowController.h"
#include "UserDefaults.h"

namespace {
const QString kShowJogShuttleKey = QStringLiteral("ShowJogShuttle");
const QString kEnableSchedulingKey = QStringLiteral("Enable Scheduling");
const QString kScheduleFilePathKey = QStringLiteral("ScheduleFilePath");
}  // namespace

void ApplicationDelegate::showPreferences() {
  // Made with the delegate; shown when there is one.
  if (preferencesWindowController_) preferencesWindowController_->showWindow();
}

void ApplicationDelegate::showLivePreferences() {
  showPreferences();
  if (preferencesWindowController_) preferencesWindowController_->showLiveInputPreferences();
}

// The time read-out window is not built yet: there is nothing to show.
void ApplicationDelegate::showTimeInformation() {}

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
    const std::vector<std::shared_ptr<DocumentBase>> documents = documentController_->documents();
    if (index >= documents.size()) break;
    const std::shared_ptr<DocumentBase>& document = documents[index];
    if (document->windowControllers().empty()) continue;
    auto* window = dynamic_cast<PlaylistWindowControllerProtocol*>(document->windowControllers().front().get());
    if (!window) continue;
    if (jogShuttleIsHidden_) {
      window->showJogShuttle();
    } else {
      window->hideJogShuttle();
    }
  }
  jogShuttleIsHidden_ = !jogShuttleIsHidden_;
  defaults().setBool(kShowJogShuttleKey, !jogShuttleIsHidden_);
  defaults().synchronize();
}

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
  if (environment_.mainWindowIsPlaylistWindow && !environment_.mainWindowIsPlaylistWindow()) return nullptr;
  const std::shared_ptr<DocumentBase> current = documentController_->currentDocument();
  auto* playlist = dynamic_cast<PlaylistDocument*>(current.get());
  return playlist ? playlist->playlistWindowController() : nullptr;
}
