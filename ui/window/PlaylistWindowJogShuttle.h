#pragma once

#include <QString>

class PlaylistWindowController;

// The speed and jog/shuttle bar of a playlist window: the speed slider, whose position is
// ln(rate × 10000), its label, the jog/shuttle slider (0 at rest), the rates they ask of the
// player and the bar's show and hide. The speed itself is the transport's (the speed keys step
// it); the bar reads and moves it through the window. Main thread only.
class PlaylistWindowJogShuttle {
 public:
  // The speed slider's position at normal speed (rate 1.0, near enough).
  static constexpr double kNormalSpeedPosition = 9.21;
  // The speed slider's limits: rates 0.1 to 10.
  static constexpr double kSpeedSliderMinimum = 6.907755278982137;
  static constexpr double kSpeedSliderMaximum = 11.512925464970229;
  // The jog/shuttle slider's limits, as rates.
  static constexpr double kJogShuttleMinimum = -5;
  static constexpr double kJogShuttleMaximum = 5;
  // The bar's height, which the playlist table gives up while it is shown.
  static constexpr int kSpeedViewHeight = 49;
  // The jog/shuttle slider's spring back to 0, in milliseconds.
  static constexpr int kJogShuttleReturnMilliseconds = 500;

  // A position read as a rate: exp(position) / 10000 in single precision.
  static float rateFromPosition(double position);
  // The position of a rate: ln(rate × 10000).
  static double positionFromRate(double rate);
  // "Speed: %0.02f" with the rate.
  static QString speedText(double rate);
  // The speed slider's position for a stored "MovieSpeed", within the slider's limits: normal
  // speed for a value that is not finite and positive, and for a rate strictly between 0.8 and
  // 1.3.
  static double positionForMovieSpeed(double movieSpeed);

  explicit PlaylistWindowJogShuttle(PlaylistWindowController& window) : window_(window) {}

  // The window's widgets are there: the bar as the application has it, the rate untouched.
  void windowDidLoad();
  void restoreMovieSpeedFromPreferences();
  void showJogShuttle();
  void hideJogShuttle();
  void jogShuttleValueChanged(double value);
  // The speed slider moved to `position`.
  void speedValueChanged(double position);
  void userStartedDraggingSlider() {}
  void userStoppedDraggingSlider() {}
  void setReturningJoggleToZeroToFalse();
  void setReturningStandardMovieRateToFalse();
  // The operator let go of the jog/shuttle slider: it springs back to 0 and the values on its way
  // do not reach the player; once at 0 (`jogShuttleReturnedToZero`) the player gets the speed.
  void jogShuttleReleased();
  void jogShuttleReturnedToZero();
  // The slider's position again from its own rate, and the label.
  void updateSpeedSliderInterface();

  bool returningJoggleToZero() const { return returningJoggleToZero_; }
  bool returningStandardMovieRateToFalse() const { return returningStandardMovieRateToFalse_; }
  // The speed slider's position and its value read as a rate.
  double speedSliderPosition() const;
  float speedSliderRate() const { return rateFromPosition(speedSliderPosition()); }
  // Moves the speed slider (within its limits) without its action.
  void setSpeedSliderPosition(double position);

 private:
  // The player when this window is its delegate and it is Playing.
  class PlaybackController* playingPlayerOfThisWindow();
  void showSpeedText();

  PlaylistWindowController& window_;
  bool returningJoggleToZero_ = false;
  bool returningStandardMovieRateToFalse_ = false;
};
