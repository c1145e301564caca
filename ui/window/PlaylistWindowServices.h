#pragma once

#include <QDateTime>

#include <functional>

class AlertPresenter;
class ApplicationDelegateProtocol;
class NotificationCenter;
class PlaylistDocument;
class UserDefaults;

// What a playlist window uses of the application around it, given when the window is made.
struct PlaylistWindowServices {
  // The application delegate: the player, the time information, the as-run log.
  std::function<ApplicationDelegateProtocol&()> application;
  UserDefaults* defaults = nullptr;
  NotificationCenter* center = nullptr;
  // Presents the window's alerts; none shows nothing.
  std::function<AlertPresenter*()> alertPresenter;
  std::function<QDateTime()> now;

  // The program's: the installed application delegate, the standard defaults, `center` (the
  // default centre when none), the document's alert presenter and the wall clock.
  static PlaylistWindowServices standard(PlaylistDocument& document, NotificationCenter* center = nullptr);
};
