// The playlist window's speed and jog/shuttle bar against a recording player and plain widgets:
// the stored speed it restores, the rates it asks of the player when shown, hidden and jogged,
// the label, and how a new window starts.

#include "FakeWindow.h"
#include "PlaylistDocument.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowJogShuttle.h"
#include "PlaylistWindowServices.h"
#include "UiTestDoubles.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Field = PlaylistWindowView::Field;
using JogShuttle = PlaylistWindowJogShuttle;

// A player that also records the movie rates asked of it.
class RatePlayer : public RecordingPlayer {
 public:
  // Rates in the order they were requested. Nothing here clears them, so a test that opens several
  // windows or sends several commands must clear them itself or count from the start.
  std::vector<double> rates;
  // The rate is recorded here and not passed on to RecordingPlayer, so a test checks rates
  // separately from the play and pause requests in calls.
  void setMovieRate(double rate) override { rates.push_back(rate); }
};

// The shell of the test, which also says whether the bars are hidden.
class BarShell : public AsRunRecorder {
 public:
  bool hidden = true;
  bool jogShuttleIsHidden() const override { return hidden; }
};

// The bar's widgets as plain values.
class SpeedBarView : public FakePlaylistWindowView {
 public:
  // One entry per request, so a repeated or missing request shows up as well as a wrong one. The
  // last entry stands for the current state.
  std::vector<std::pair<bool, bool>> shows;  // (shown, animated) as asked
  // NaN until the controller first places the slider. EXPECT_NEAR fails on NaN, so a test can't
  // pass when the position was never set.
  double position = std::numeric_limits<double>::quiet_NaN();
  int jogRedraws = 0;
  int jogReturns = 0;

  // With no request so far the bar counts as hidden, and the empty check also keeps back() from
  // being called on an empty vector.
  bool isSpeedViewShown() const override { return !shows.empty() && shows.back().first; }
  void setSpeedViewShown(bool shown, bool animated) override { shows.emplace_back(shown, animated); }
  void setSpeedSliderPosition(double value) override { position = value; }
  void redrawJogShuttleSlider() override { ++jogRedraws; }
  void returnJogShuttleToZero() override { ++jogReturns; }
};

// The base class is built first with its own view, then the constructor swaps in the SpeedBarView
// and hands it to the controller. Both view and bar point at that one object, so tests read labels
// through view and slider or jog state through bar.
struct BarWindow : FakeWindow {
  BarWindow(BarShell& shell, UserDefaults& defaults)
      : FakeWindow(documentOfClips(QStringLiteral("Show"), {QStringLiteral("A"), QStringLiteral("B")}),
                   services(shell, defaults)) {
    bar = std::make_shared<SpeedBarView>();
    view = bar;
    controller->setView(bar);
  }
  // Static because it runs while the base class is being initialised, before this object's own
  // members exist. The result refers to the shell and the defaults without owning them, so both
  // must outlive any use the controller makes of them.
  static PlaylistWindowServices services(BarShell& shell, UserDefaults& defaults) {
    PlaylistWindowServices services;
    services.application = [&shell]() -> ApplicationDelegateProtocol& { return shell; };
    services.defaults = &defaults;
    services.center = &NotificationCenter::defaultCenter();
    // A fixed clock, so nothing that asks for the time depends on when the test runs.
    services.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
    return services;
  }
  std::shared_ptr<SpeedBarView> bar;
};

class JogShuttleTest : public FakeWindowTest<BarWindow, RatePlayer> {
 protected:
  void SetUp() override {
    FakeWindowTest::SetUp();
    shell_.player = &player_;
  }
  BarWindow& open() { return openWindow(shell_, defaults_); }
  // The window as the player's delegate in that status; the rates so far are forgotten.
  void follow(BarWindow& window, int32_t status) {
    // The qualified name is needed because this two-argument follow hides the base class's
    // version. Clearing the rates afterwards means that a test counts just the requests its own
    // steps cause.
    FakeWindowTest::follow(window, 0, 1.0, status);
    player_.rates.clear();
  }

  BarShell shell_;
  // The windows get this object through their services, so a test stores MovieSpeed here and not
  // in the standard user defaults.
  UserDefaults defaults_{QString()};
};

// A position is ln(rate * 10000), and the rate comes back as exp(position) / 10000. Rate 1 gives
// ln(10000) = 9.2103, rate 0.1 gives ln(1000) = 6.9078 and rate 10 gives ln(100000) = 11.5129.
TEST(JogShuttleArithmetic, PositionsAndRatesAreLogarithmsOfTenThousandths) {
  struct Case {
    double rate;
    double position;
  };
  for (const Case& c : {Case{1.0, 9.210340371976184}, Case{0.1, 6.907755278982137}, Case{10, 11.512925464970229},
                        Case{1.4, 9.546812608597396}}) {
    EXPECT_NEAR(JogShuttle::positionFromRate(c.rate), c.position, 1e-12) << c.rate;
    // The way back is compared in single precision, hence the looser check than the 1e-12 used for
    // the position.
    EXPECT_FLOAT_EQ(JogShuttle::rateFromPosition(c.position), float(c.rate)) << c.rate;
  }
  // Normal speed is 9.21, a hair under rate 1, which still reads 1.00.
  EXPECT_FLOAT_EQ(JogShuttle::rateFromPosition(9.21), 0.9996597f);
  // The label rounds to two decimals, which turns 0.99966 into 1.00 and, below, 0.126 into 0.13.
  EXPECT_EQ(JogShuttle::speedText(JogShuttle::rateFromPosition(9.21)), QStringLiteral("Speed: 1.00"));
  EXPECT_EQ(JogShuttle::speedText(0.126), QStringLiteral("Speed: 0.13"));
  EXPECT_EQ(JogShuttle::speedText(10), QStringLiteral("Speed: 10.00"));
}

// "MovieSpeed" as stored, and where the slider and the label end when the bar is shown.
struct MovieSpeedCase {
  const char* name;
  QVariant stored;  // invalid: nothing stored
  double position;
  const char* label;
};

// Makes a failing case print its name instead of the raw bytes of the struct.
void PrintTo(const MovieSpeedCase& c, std::ostream* os) { *os << c.name; }

class MovieSpeedTest : public JogShuttleTest, public ::testing::WithParamInterface<MovieSpeedCase> {};

TEST_P(MovieSpeedTest, RestoresTheSliderAndTheLabel) {
  const MovieSpeedCase& c = GetParam();
  BarWindow& w = open();
  // The value is stored after the window has opened, so the explicit restore below has to pick it
  // up. An invalid variant is skipped to leave the key absent.
  if (c.stored.isValid()) defaults_.setObject(QStringLiteral("MovieSpeed"), c.stored);
  w.controller->restoreMovieSpeedFromPreferences();
  // The widget and the controller's own slider position must agree. The 1e-6 tolerance is tight
  // enough to tell 9.21 from the 9.21034 that rate 1 would give without snapping.
  EXPECT_NEAR(w.bar->position, c.position, 1e-6);
  EXPECT_NEAR(w.controller->jogShuttle().speedSliderPosition(), c.position, 1e-6);
  EXPECT_EQ(w.view->texts[Field::speedLabel], QString::fromLatin1(c.label));
  // Holds for every stored value in the table, including zero, negative, NaN and infinite ones:
  // the speed must stay a usable positive number.
  EXPECT_TRUE(std::isfinite(w.controller->speed()));
  EXPECT_GT(w.controller->speed(), 0);
}

const double kNormal = JogShuttle::kNormalSpeedPosition;
INSTANTIATE_TEST_SUITE_P(
    Cases, MovieSpeedTest,
    ::testing::Values(MovieSpeedCase{"Normal", 1.0, kNormal, "Speed: 1.00"},
                      MovieSpeedCase{"NearNormalSnaps", 1.2, kNormal, "Speed: 1.00"},
                      MovieSpeedCase{"JustAboveTheSnap", 1.3, 9.472704636, "Speed: 1.30"},
                      MovieSpeedCase{"JustBelowTheSnap", 0.8, 8.987196821, "Speed: 0.80"},
                      MovieSpeedCase{"FasterStays", 1.4, 9.546812609, "Speed: 1.40"},
                      MovieSpeedCase{"SlowStays", 0.5, 8.517193191, "Speed: 0.50"},
                      MovieSpeedCase{"AboveTheLimitStopsThere", 50.0, JogShuttle::kSpeedSliderMaximum, "Speed: 10.00"},
                      MovieSpeedCase{"Zero", 0.0, kNormal, "Speed: 1.00"},
                      MovieSpeedCase{"Negative", -1.0, kNormal, "Speed: 1.00"},
                      MovieSpeedCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), kNormal, "Speed: 1.00"},
                      MovieSpeedCase{"Infinite", std::numeric_limits<double>::infinity(), kNormal, "Speed: 1.00"},
                      MovieSpeedCase{"MinusInfinite", -std::numeric_limits<double>::infinity(), kNormal, "Speed: 1.00"},
                      MovieSpeedCase{"BeyondSinglePrecision", 1e300, kNormal, "Speed: 1.00"},
                      MovieSpeedCase{"NotANumberText", QStringLiteral("fast"), kNormal, "Speed: 1.00"},
                      MovieSpeedCase{"NothingStored", QVariant(), kNormal, "Speed: 1.00"}),
    [](const ::testing::TestParamInfo<MovieSpeedCase>& info) { return std::string(info.param.name); });

// Show and hide by the window's role and the player's status: the rates asked and the slider.
struct ShowHideCase {
  const char* name;
  bool show;
  bool delegate;
  int32_t status;
  std::vector<double> rates;
  double position;  // after the command; the slider was at 1.4 before a hide
};

void PrintTo(const ShowHideCase& c, std::ostream* os) { *os << c.name; }

class ShowHideTest : public JogShuttleTest, public ::testing::WithParamInterface<ShowHideCase> {};

TEST_P(ShowHideTest, AsksTheRateOnlyOfThePlayerItFollows) {
  const ShowHideCase& c = GetParam();
  BarWindow& w = open();
  defaults_.setDouble(QStringLiteral("MovieSpeed"), 1.4);
  if (c.delegate) {
    follow(w, c.status);
  } else {
    player_.statusNow = c.status;
  }
  // Puts the slider at 1.4 before a hide, so the table can tell a slider that went back to normal
  // from one left alone.
  if (!c.show) w.controller->setSpeed(1.4);
  // Opening the window already made a show request, so it is dropped to leave the command's own.
  w.bar->shows.clear();
  if (c.show) {
    w.controller->showJogShuttle();
  } else {
    w.controller->hideJogShuttle();
  }
  // An assertion, because the loop below indexes the player's rates by the expected count.
  ASSERT_EQ(player_.rates.size(), c.rates.size());
  for (std::size_t i = 0; i < c.rates.size(); ++i) EXPECT_NEAR(player_.rates[i], c.rates[i], 1e-6);
  EXPECT_NEAR(w.controller->jogShuttle().speedSliderPosition(), c.position, 1e-6);
  EXPECT_EQ(w.bar->shows, (std::vector<std::pair<bool, bool>>{{c.show, true}}));
  // Showing or hiding the bar may change the rate but must not play, pause or stop anything.
  EXPECT_TRUE(player_.calls.isEmpty()) << player_.calls.join(" / ").toStdString();
}

// The slider position of rate 1.4, ln(14000).
const double k14 = 9.546812609;
// Showing sends the stored speed just when the followed player is playing; a paused one gets no
// rate. Hiding sends 1.0 and resets the slider if it is playing, but sends 0.0 and keeps the
// slider at 1.4 if it is paused or stopped. A window that is not the delegate sends nothing either
// way.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowHideTest,
    ::testing::Values(ShowHideCase{"ShowWhilePlaying", true, true, 2, {1.4}, k14},
                      ShowHideCase{"ShowWhilePaused", true, true, 3, {}, k14},
                      ShowHideCase{"ShowWhilePlayingElsewhere", true, false, 2, {}, k14},
                      ShowHideCase{"HideWhilePlaying", false, true, 2, {1.0}, kNormal},
                      ShowHideCase{"HideWhilePaused", false, true, 3, {0.0}, k14},
                      ShowHideCase{"HideWhileStopped", false, true, 1, {0.0}, k14},
                      ShowHideCase{"HideWhilePlayingElsewhere", false, false, 2, {}, k14}),
    [](const ::testing::TestParamInfo<ShowHideCase>& info) { return std::string(info.param.name); });

TEST_F(JogShuttleTest, JogValuesReachThePlayerAndZeroMeansTheSpeedSlidersRate) {
  BarWindow& w = open();
  follow(w, 2);
  w.controller->setSpeed(0.5);
  const struct {
    double jog;
    double rate;
  } cases[] = {{2.5, 2.5}, {-1.0, -1.0}, {0.001, 0.001}, {0.0, 0.5}, {-0.0, 0.5}};
  // Small jogs such as 0.001 go through unchanged, so there is no dead zone around the centre.
  // Negative zero compares equal to zero and therefore also sends the slider's 0.5.
  for (const auto& c : cases) {
    player_.rates.clear();
    const int redraws = w.bar->jogRedraws;
    w.controller->jogShuttleValueChanged(c.jog);
    ASSERT_EQ(player_.rates.size(), 1u) << c.jog;
    EXPECT_NEAR(player_.rates[0], c.rate, 1e-6) << c.jog;
    EXPECT_EQ(w.bar->jogRedraws, redraws + 1);
  }
}

TEST_F(JogShuttleTest, JogIsOnlyRedrawnWhenTheWindowDoesNotDriveAPlayingPlayer) {
  struct Case {
    bool delegate;
    int32_t status;
  };
  // Paused and stopped players are covered with the window as delegate; the last case has a
  // playing player, but this window was not made its delegate.
  for (const Case& c : {Case{true, 3}, Case{true, 1}, Case{false, 2}}) {
    BarWindow& w = open();
    if (c.delegate) {
      follow(w, c.status);
    } else {
      player_.statusNow = c.status;
    }
    player_.rates.clear();
    w.controller->jogShuttleValueChanged(2);
    EXPECT_TRUE(player_.rates.empty()) << c.delegate << " " << c.status;
    EXPECT_EQ(w.bar->jogRedraws, 1);
  }
}

TEST_F(JogShuttleTest, TheSpringBackKeepsItsValuesFromThePlayerUntilItIsAtZero) {
  BarWindow& w = open();
  follow(w, 2);
  w.controller->setSpeed(1.4);
  w.controller->jogShuttleValueChanged(3);
  w.controller->jogShuttleReleased();
  EXPECT_TRUE(w.controller->jogShuttle().returningJoggleToZero());
  EXPECT_EQ(w.bar->jogReturns, 1);
  player_.rates.clear();
  // Even the final 0.0 is held back here. The rate goes out when the return is reported as
  // finished, not when the value reaches zero.
  for (double value : {2.0, 1.0, 0.25, 0.0}) w.controller->jogShuttleValueChanged(value);
  EXPECT_TRUE(player_.rates.empty());
  // One redraw for the jog to 3 and four for the values of the spring back.
  EXPECT_EQ(w.bar->jogRedraws, 5) << "redrawn all the same";
  // At zero the player is back at the speed slider's rate.
  w.controller->jogShuttleReturnedToZero();
  EXPECT_FALSE(w.controller->jogShuttle().returningJoggleToZero());
  ASSERT_EQ(player_.rates.size(), 1u);
  EXPECT_NEAR(player_.rates[0], 1.4, 1e-6);
  // Grabbed again during a spring back: the jog reaches the player again.
  w.controller->jogShuttleReleased();
  // Ends the return early. The rates are cleared after it, so the check below sees just what the
  // new jog sends.
  w.controller->setReturningJoggleToZeroToFalse();
  player_.rates.clear();
  w.controller->jogShuttleValueChanged(-2);
  EXPECT_EQ(player_.rates, std::vector<double>{-2});
}

TEST_F(JogShuttleTest, SpeedSliderMovesTheLabelAndTheSpeedButNotThePlayer) {
  BarWindow& w = open();
  follow(w, 2);
  w.controller->speedValueChanged(JogShuttle::positionFromRate(2.0));
  EXPECT_EQ(w.view->texts[Field::speedLabel], QStringLiteral("Speed: 2.00"));
  EXPECT_NEAR(w.controller->speed(), 2.0, 1e-9);
  EXPECT_TRUE(player_.rates.empty());
  // The speed keys step from where the slider is, and move it.
  w.controller->speedStepUp();
  // One step adds 0.1 to the rate, not to the position: 2.0 becomes 2.1, which puts the slider at
  // ln(21000).
  EXPECT_NEAR(w.bar->position, JogShuttle::positionFromRate(2.1), 1e-9);
  EXPECT_EQ(w.view->texts[Field::speedLabel], QStringLiteral("Speed: 2.10"));
  // The jog at rest then sends the new speed.
  w.controller->jogShuttleValueChanged(0);
  // The rates were empty before the step, so the first entry comes from the speed key and the
  // second from the jog. Unlike dragging the slider, the key does ask the player for a rate.
  ASSERT_EQ(player_.rates.size(), 2u);
  EXPECT_NEAR(player_.rates[1], 2.1, 1e-6);
  w.controller->setReturningStandardMovieRateToFalse();
  EXPECT_EQ(w.view->texts[Field::speedLabel], QStringLiteral("Speed: 2.10"));
}

TEST_F(JogShuttleTest, ANewWindowStartsWithTheBarAsTheApplicationHasItAndTheRateUntouched) {
  for (const bool hidden : {true, false}) {
    shell_.hidden = hidden;
    BarWindow& w = open();
    // Exactly one request per new window, and not animated, unlike the show and hide commands.
    EXPECT_EQ(w.bar->shows, (std::vector<std::pair<bool, bool>>{{!hidden, false}})) << hidden;
    // A new window stands at ln(10000) = 9.2103, not at the snapped 9.21 that restoring a stored
    // speed gives; the 1e-9 tolerance tells them apart.
    EXPECT_NEAR(w.bar->position, JogShuttle::positionFromRate(1.0), 1e-9);
    EXPECT_EQ(w.view->texts[Field::speedLabel], QStringLiteral("Speed: 1.00"));
    EXPECT_TRUE(player_.rates.empty());
  }
}

}  // namespace
