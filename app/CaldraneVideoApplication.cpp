/*
 * Supplies the support details of the program and turns a quit event into a request to the
 * delegate until the delegate has approved termination.
 */
#include "CaldraneVideoApplication.h"

#include "ApplicationDelegate.h"
#include "SupportApplicationInfo.h"
#include "UserDefaults.h"

#include <QEvent>

CaldraneVideoApplication::CaldraneVideoApplication(int& argc, char** argv) : VarnokApplication(argc, argv) {}

QString CaldraneVideoApplication::applicationAdditionalLicenseInfo() {
  return QStringLiteral("This software uses librairies from the FFmpeg project\runder the LGPLv2.1");
}

QStringList CaldraneVideoApplication::supportFilePathsWithDate(const QDateTime& date) {
  return SupportApplicationInfo::supportFilePathsWithDate(
      date, technicalLogFolderPath(), UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("ScheduleFilePath")));
}

// The first Quit event is swallowed and `terminate()` is called instead. Once
// `terminationApproved()` is true, a further Quit reaches the base class and ends the event loop.
// With no delegate installed, Quit takes its normal course at once.
bool CaldraneVideoApplication::event(QEvent* event) {
  // The crash reporter's test crash (Ctrl+Alt+Shift+Meta+Backspace, then normal dispatch) is
  // recognised here once the crash reporter lands.
  if (event->type() == QEvent::Quit && delegate_ && !delegate_->terminationApproved()) {
    event->ignore();
    delegate_->terminate();
    return true;
  }
  return VarnokApplication::event(event);
}
