/*
 * Assembles the program's own services, with the application, the alert presenter and the time
 * looked up at each call and the defaults and centre fixed here.
 */
#include "PlaylistWindowServices.h"

#include "ApplicationDelegateProtocol.h"
#include "NotificationCenter.h"
#include "PlaylistDocument.h"
#include "UserDefaults.h"

PlaylistWindowServices PlaylistWindowServices::standard(PlaylistDocument& document, NotificationCenter* center) {
  PlaylistWindowServices services;
  services.application = []() -> ApplicationDelegateProtocol& { return ApplicationDelegateProtocol::applicationDelegate(); };
  services.defaults = &UserDefaults::standardUserDefaults();
  services.center = center ? center : &NotificationCenter::defaultCenter();
  // A bare pointer, not an owner: the document must outlive the alertPresenter function.
  PlaylistDocument* target = &document;
  services.alertPresenter = [target] { return target->alertPresenter(); };
  services.now = [] { return QDateTime::currentDateTime(); };
  return services;
}
