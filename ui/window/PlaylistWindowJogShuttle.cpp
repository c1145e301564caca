/*
 * Links a logarithmic speed slider and a spring-loaded jog/shuttle slider to the playback rate.
 * The window's speed is the one stored value: the slider position is computed from it and written
 * back to it, so the label is right only when it is refreshed after the speed is set. Rates reach
 * the player directly only while this window is its delegate. While the jog/shuttle slider springs
 * back, a flag holds its values away from the player.
 */
#include "PlaylistWindowJogShuttle.h"

#include "ApplicationDelegateProtocol.h"
#include "EnginePlaybackStatus.h"
#include "PlaybackController.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"
#include "UserDefaults.h"

#include <algorithm>
#include <cmath>

float PlaylistWindowJogShuttle::rateFromPosition(double position) { return float(std::exp(position) / 10000.0); }

double PlaylistWindowJogShuttle::positionFromRate(double rate) { return std::log(rate * 10000.0); }

QString PlaylistWindowJogShuttle::speedText(double rate) { return QString::asprintf("Speed: %0.02f", rate); }

double PlaylistWindowJogShuttle::positionForMovieSpeed(double movieSpeed) {
  const float speed = float(movieSpeed);
  if (!std::isfinite(speed) || speed <= 0) return kNormalSpeedPosition;
  // A stored 2.0 gives ln(20000), about 9.90, and is kept. 50 gives about 13.12 and is cut to the
  // maximum, rate 10. 1.2 falls in the band around normal speed and snaps to 9.21, a rate of about
  // 0.9997.
  const double position = std::clamp(positionFromRate(double(speed)), kSpeedSliderMinimum, kSpeedSliderMaximum);
  const float rate = rateFromPosition(position);
  return rate > 0.8f && rate < 1.3f ? kNormalSpeedPosition : position;
}

double PlaylistWindowJogShuttle::speedSliderPosition() const { return positionFromRate(window_.speed()); }

void PlaylistWindowJogShuttle::setSpeedSliderPosition(double position) {
  position = std::clamp(position, kSpeedSliderMinimum, kSpeedSliderMaximum);
  // The window's speed changes first and the view follows, with the position already clamped.
  window_.setSpeed(std::exp(position) / 10000.0);
  if (PlaylistWindowView* view = window_.view()) view->setSpeedSliderPosition(position);
}

void PlaylistWindowJogShuttle::showSpeedText() {
  if (PlaylistWindowView* view = window_.view()) {
    view->setText(PlaylistWindowView::Field::speedLabel, speedText(double(speedSliderRate())));
  }
}

PlaybackController* PlaylistWindowJogShuttle::playingPlayerOfThisWindow() {
  if (!window_.isPlayerDelegate()) return nullptr;
  PlaybackController* player = window_.videoPlayer();
  return player && player->status() == EnginePlaybackStatusPlaying ? player : nullptr;
}

void PlaylistWindowJogShuttle::windowDidLoad() {
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  // Clamped for display alone: a window speed outside the slider's range stays as it is.
  view->setSpeedSliderPosition(std::clamp(speedSliderPosition(), kSpeedSliderMinimum, kSpeedSliderMaximum));
  showSpeedText();
  const PlaylistWindowServices& services = window_.services();
  // Without an application to ask, the bar counts as hidden.
  const bool hidden = services.application ? services.application().jogShuttleIsHidden() : true;
  view->setSpeedViewShown(!hidden, false);
}

void PlaylistWindowJogShuttle::restoreMovieSpeedFromPreferences() {
  const PlaylistWindowServices& services = window_.services();
  UserDefaults& defaults = services.defaults ? *services.defaults : UserDefaults::standardUserDefaults();
  setSpeedSliderPosition(positionForMovieSpeed(defaults.doubleForKey(QStringLiteral("MovieSpeed"))));
  showSpeedText();
}

void PlaylistWindowJogShuttle::showJogShuttle() {
  // The restore must come first, because the rate given to the player is read back from the
  // restored speed.
  restoreMovieSpeedFromPreferences();
  if (PlaybackController* player = playingPlayerOfThisWindow()) player->setMovieRate(double(speedSliderRate()));
  if (PlaylistWindowView* view = window_.view()) view->setSpeedViewShown(true, true);
}

void PlaylistWindowJogShuttle::hideJogShuttle() {
  if (window_.isPlayerDelegate()) {
    if (PlaybackController* player = playingPlayerOfThisWindow()) {
      player->setMovieRate(1.0);
      setSpeedSliderPosition(kNormalSpeedPosition);
    } else if (PlaybackController* any = window_.videoPlayer()) {
      // A player that is not playing gets rate 0, so hiding the bar does not start it.
      any->setMovieRate(0);
    }
  }
  if (PlaylistWindowView* view = window_.view()) view->setSpeedViewShown(false, true);
}

void PlaylistWindowJogShuttle::jogShuttleValueChanged(double value) {
  if (!returningJoggleToZero_) {
    if (PlaybackController* player = playingPlayerOfThisWindow()) {
      // 0 is the slider at rest and stands for the speed slider's rate, not for a stop.
      player->setMovieRate(value != 0 ? value : double(speedSliderRate()));
    }
  }
  if (PlaylistWindowView* view = window_.view()) view->redrawJogShuttleSlider();
}

void PlaylistWindowJogShuttle::speedValueChanged(double position) {
  window_.setSpeed(std::exp(position) / 10000.0);
  if (!returningStandardMovieRateToFalse_) showSpeedText();
}

void PlaylistWindowJogShuttle::setReturningJoggleToZeroToFalse() { returningJoggleToZero_ = false; }

void PlaylistWindowJogShuttle::setReturningStandardMovieRateToFalse() {
  returningStandardMovieRateToFalse_ = false;
  speedValueChanged(speedSliderPosition());
}

void PlaylistWindowJogShuttle::jogShuttleReleased() {
  // The flag goes up before the view starts the return, so that no value on the way gets through.
  returningJoggleToZero_ = true;
  if (PlaylistWindowView* view = window_.view()) view->returnJogShuttleToZero();
}

void PlaylistWindowJogShuttle::jogShuttleReturnedToZero() {
  // Cleared first, or the 0 below would be ignored and the player would keep its last shuttle
  // rate.
  setReturningJoggleToZeroToFalse();
  jogShuttleValueChanged(0);
}

void PlaylistWindowJogShuttle::updateSpeedSliderInterface() {
  // Not a plain refresh: the position passes through the clamp, so a window speed of 12 comes back
  // as 10.
  setSpeedSliderPosition(speedSliderPosition());
  showSpeedText();
}
