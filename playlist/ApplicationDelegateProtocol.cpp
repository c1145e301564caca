#include "ApplicationDelegateProtocol.h"

#include "VNKLogController.h"

#include <atomic>

namespace {

std::atomic<ApplicationDelegateProtocol*> installedDelegate{nullptr};

}  // namespace

ApplicationDelegateProtocol& ApplicationDelegateProtocol::applicationDelegate() {
  static ApplicationDelegateProtocol plain;
  ApplicationDelegateProtocol* delegate = installedDelegate.load();
  return delegate ? *delegate : plain;
}

void ApplicationDelegateProtocol::setApplicationDelegate(ApplicationDelegateProtocol* delegate) {
  installedDelegate.store(delegate);
}

void ApplicationDelegateProtocol::writeStringToAsRunLog(const QString& text, const QString& documentName,
                                                        bool isProblem, bool show) {
  (void)isProblem;
  (void)show;
  VNKLogController::sharedLogController().logMessage(text, documentName, VNKLogLevelInformation, false);
}
