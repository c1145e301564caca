// caldrane-video [FILE...]: media files open as one untitled playlist, playlist files (.xpls,
// .vpls, .txt) as their documents; without files one untitled playlist opens.
#include "ApplicationDelegate.h"
#include "CaldraneVideoApplication.h"
#include "DispatchQueue.h"
#include "MessageBoxAlertPresenter.h"
#include "UserDefaults.h"

int main(int argc, char** argv) {
  CaldraneVideoApplication application(argc, argv);
  DispatchQueue::attachMainQueue();
  // Closing the last window asks to quit, through the same review as Ctrl+Q.
  application.setQuitOnLastWindowClosed(true);

  ApplicationDelegate::registerDefaults(UserDefaults::standardUserDefaults());
  MessageBoxAlertPresenter alerts;
  ApplicationDelegate::Environment environment;
  environment.alertPresenter = &alerts;
  ApplicationDelegate delegate(std::move(environment));
  application.setApplicationDelegate(&delegate);

  // ---- Interface wiring (installed by the lead): the playlist window factory,
  // PlaylistWindowController::installWindowFactory(), and the activation hook that reports a
  // playlist window becoming active through
  // delegate.documentController().noteDocumentBecameFront(document); also
  // delegate.setWindowServices(...) for the window requests. ----

  delegate.awakeFromNib();
  delegate.finishLaunching(application.arguments().mid(1));
  const int status = application.exec();
  application.setApplicationDelegate(nullptr);
  return status;
}
