// caldrane-video [FILE...]: media files open as one untitled playlist, playlist files (.xpls,
// .vpls, .txt) as their documents; without files one untitled playlist opens.
#include "ApplicationDelegate.h"
#include "ApplicationMenuBar.h"
#include "ApplicationMenus.h"
#include "CaldraneDocumentController.h"
#include "CaldraneVideoApplication.h"
#include "ContactSupportWindow.h"
#include "DispatchQueue.h"
#include "KeyboardAwarePanel.h"
#include "LicenseWindowController.h"
#include "MessageBoxAlertPresenter.h"
#include "PlaylistDocument.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "PreferencesWindow.h"
#include "ProcessMemory.h"
#include "SealedMemory.h"
#include "ResumePlaybackCache.h"
#include "TimeInformationWindow.h"
#include "UserDefaults.h"
#include "VNKAssetPlayerLayer.h"

#include <QApplication>

int main(int argc, char** argv) {
  returnLargeFreedBlocksToTheSystem();
  SealedMemory::raiseOpenFileLimit();  // every picture holds a descriptor
  CaldraneVideoApplication application(argc, argv);
  DispatchQueue::attachMainQueue();
  // The window answers input and paints between turns of the main queue.
  DispatchQueue::setMainQueueTimeSlice(std::chrono::milliseconds(8));
  // Closing the last window asks to quit, through the same review as Ctrl+Q.
  application.setQuitOnLastWindowClosed(true);

  ApplicationDelegate::registerDefaults(UserDefaults::standardUserDefaults());
  MessageBoxAlertPresenter alerts;
  ApplicationDelegate::Environment environment;
  environment.alertPresenter = &alerts;
  environment.beep = [] { QApplication::beep(); };
  environment.makePreview = VNKAssetPlayerLayer::factory();
  environment.makeClipInspectorView = [](ClipInspectorWindowController& inspector) { return KeyboardAwarePanel::makeView(inspector); };
  environment.makePreferencesView = PreferencesWindow::makeView;
  environment.makeTimeInformationView = TimeInformationWindow::makeView;
  environment.mainWindowIsPlaylistWindow = [] {
    QWidget* active = QApplication::activeWindow();
    return !active || qobject_cast<PlaylistWindow*>(active) != nullptr;
  };
  environment.modalWindowIsUp = [] { return QApplication::activeModalWidget() != nullptr; };
  environment.displayAndAcceptLicenseIfNeeded = [] { return LicenseWindowController::displayAndAcceptLicenseIfNeeded(); };
  // Once the agreement is accepted the application object makes the contact-support wizard and
  // starts the check for a newer version.
  application.setAlertPresenter(&alerts);
  application.setContactSupportViewFactory([](ContactSupportWindowController& wizard) { return std::unique_ptr<ContactSupportView>(makeContactSupportWindow(&wizard)); });
  environment.finishLaunchingApplicationObject = [&application] { application.finishLaunching(); };
  ApplicationDelegate delegate(std::move(environment));
  application.setApplicationDelegate(&delegate);

  // The playlist windows: one per document, reporting which one is in front, reached by the
  // delegate for the window services it offers.
  PlaylistWindow::installWindowFactory();
  // Each playlist window carries the application's menus.
  const ApplicationMenus menus(delegate, {[&application] { application.displayAboutPanel(); },
                                          [&application] { application.searchKnowledgeBase(); },
                                          [&application] { application.contactSupport(); }});
  PlaylistWindow::setMenuInstaller([&menus](QMainWindow& window, PlaylistWindow&) { ApplicationMenuBar::install(window, menus); });
  PlaylistWindowController::setWindowActivationHook(
      [&delegate](PlaylistDocument* document) { delegate.documentController().noteDocumentBecameFront(document); });
  PlaylistWindowController::setShowLogWindowHook([&delegate] { delegate.showLogWindow(); });
  const auto window = [](PlaylistWindowControllerProtocol& protocol) {
    return dynamic_cast<PlaylistWindowController*>(&protocol);
  };
  ApplicationDelegate::WindowServices services;
  services.videoPlayerOfWindow = [window](PlaylistWindowControllerProtocol& protocol) -> PlaybackController* {
    PlaylistWindowController* controller = window(protocol);
    return controller ? controller->videoPlayer() : nullptr;
  };
  services.videoPlayerSettingsDidChange = [window](PlaylistWindowControllerProtocol& protocol) {
    if (PlaylistWindowController* controller = window(protocol)) controller->videoPlayerSettingsDidChange();
  };
  services.checkForMissingClips = [window](PlaylistWindowControllerProtocol& protocol) {
    if (PlaylistWindowController* controller = window(protocol)) controller->checkForMissingClips();
  };
  services.playClipAtIndex = [window](PlaylistWindowControllerProtocol& protocol, int index, double position) {
    if (PlaylistWindowController* controller = window(protocol)) controller->playClipAtIndex(index, position);
  };
  delegate.setWindowServices(std::move(services));

  delegate.awakeFromNib();
  // A declined agreement ends the program at once, with status 0, before any document opens.
  const bool launched = delegate.finishLaunching(application.arguments().mid(1));
  const int status = launched ? application.exec() : 0;
  // What quitting queued on the main thread (the device host's release) runs before the end, and
  // so do the resume-playback cache's last changes.
  QCoreApplication::sendPostedEvents();
  ResumePlaybackCache::shared().waitUntilDone();
  PlaylistWindow::setMenuInstaller({});
  PlaylistWindowController::setWindowActivationHook({});
  PlaylistWindowController::setShowLogWindowHook({});
  application.setApplicationDelegate(nullptr);
  // The wizard uses the alerts, which go before the application object.
  application.releaseContactSupportWindowController();
  return status;
}
