// The real playlist window's look on the offscreen platform: the themed views it lies on, dark with
// the user default "BlackInterface" and standard without it, the counters' choice pop-ups and the
// counter font from the resources.

#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "RealPlaylistWindow.h"
#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"
#include "UiTestDoubles.h"
#include "UserDefaults.h"
#include "theme/BasicBlackView.h"
#include "theme/BlackPopUpButton.h"
#include "theme/CountersBackgroundView.h"
#include "theme/NavigationContentView.h"
#include "theme/PatternView.h"
#include "theme/VNKBlackColors.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QListView>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// A stored default for the length of a test; the earlier value comes back afterwards.
class ScopedDefault {
 public:
  ScopedDefault(const QString& key, const QVariant& value) : key_(key) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The earlier value is read before the new one overwrites it. With nothing stored, earlier_
    // stays an invalid QVariant, and that is what the destructor hands to setObject.
    if (defaults.hasStoredValue(key)) earlier_ = defaults.objectForKey(key);
    defaults.setObject(key, value);
  }
  ~ScopedDefault() { UserDefaults::standardUserDefaults().setObject(key_, earlier_); }
  ScopedDefault(const ScopedDefault&) = delete;
  ScopedDefault& operator=(const ScopedDefault&) = delete;

 private:
  QString key_;
  QVariant earlier_;
};

class PlaylistWindowThemeTest : public ::testing::TestWithParam<bool>, protected RealPlaylistWindow {
 protected:
  void SetUp() override {
    // Set before the window is opened, so the window is built with the style under test. The
    // setting sits in an optional because the parameter is applied here, and TearDown chooses the
    // moment it ends.
    blackInterface_.emplace(QStringLiteral("BlackInterface"), QVariant(GetParam()));
    open(QStringLiteral("A"));
    // A fatal assertion inside open only returns from open. This check stops SetUp before window_
    // is used after such a failure.
    ASSERT_FALSE(HasFatalFailure());
    window_->resize(720, 560);
    window_->show();
    TestSupport::drainMainQueue();
  }
  void TearDown() override {
    // The window closes while the tested style is still stored; only then does the earlier value
    // come back.
    close();
    blackInterface_.reset();
  }

  // Searches the window's children at any depth and gives null unless both the object name and the
  // type match, so a non-null result also proves the widget's class.
  template <typename View>
  View* find(const char* name) const {
    return window_->findChild<View*>(QLatin1String(name));
  }
  // The window's colour at a point of one of its widgets, as the window draws it.
  QRgb pixel(QWidget* widget, QPoint point) const {
    // The whole window is drawn, not the widget alone, so that parents show through a widget with
    // a clear background. The widget must lie inside window_ for mapTo, and its point is used
    // directly as an image pixel, which holds at a device pixel ratio of 1.
    const QImage image = window_->grab().toImage();
    return image.pixel(widget->mapTo(window_, point));
  }
  QRgb expectedBackground(BasicBlackView* view) const {
    // rgb() gives a fully opaque value, so the comparison with a grabbed pixel covers alpha as
    // well as the three colours.
    return (GetParam() ? VNKBlackColors::darkBlackColor() : view->standardColor()).rgb();
  }

  std::optional<ScopedDefault> blackInterface_;
};

TEST_P(PlaylistWindowThemeTest, TheWindowLiesOnTheThemedViews) {
  EXPECT_EQ(window_->isBlackInterface(), GetParam());
  auto* pattern = find<PatternView>("patternView");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(window_->centralWidget(), pattern);

  struct Bar {
    const char* name;
    unsigned borderOptions;
  };
  // The header has its line below and the footer above, on the edges facing the playlist; the
  // playlist background has no line at all. All three must be direct children of the pattern view.
  for (const Bar& bar : {Bar{"headerView", BasicBlackView::BottomBorder}, Bar{"footerView", BasicBlackView::TopBorder},
                         Bar{"playlistBackgroundView", 0}}) {
    SCOPED_TRACE(bar.name);
    auto* view = find<BasicBlackView>(bar.name);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parentWidget(), pattern);
    EXPECT_EQ(view->borderOptions(), bar.borderOptions);
  }
  auto* counters = find<CountersBackgroundView>("countersBackgroundView");
  ASSERT_TRUE(counters);
  for (const char* name : {"elapsedBigTextField", "remainingBigTextField", "elapsedCounterPopUpButton",
                           "remainingCounterPopUpButton"}) {
    SCOPED_TRACE(name);
    QWidget* widget = find<QWidget>(name);
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->parentWidget(), counters);
  }
  auto* navigation = find<NavigationContentView>("navigationContentView");
  ASSERT_TRUE(navigation);
  // Only ancestry is asked here, unlike the parent checks above, so layout or scroll widgets may
  // lie in between.
  EXPECT_TRUE(navigation->isAncestorOf(find<QWidget>("playbackControlsSegmentedControl")));
  EXPECT_TRUE(find<BasicBlackView>("playlistBackgroundView")->isAncestorOf(find<QWidget>("tableView")));

  // The counters in the counter font, at 34 points.
  for (const char* name : {"elapsedBigTextField", "remainingBigTextField"}) {
    SCOPED_TRACE(name);
    // QFontInfo describes the font Qt really matched, while QFont holds only what was asked for. A
    // fallback to another family would therefore show up here.
    const QFontInfo font(find<QLabel>(name)->font());
    EXPECT_EQ(font.family().toStdString(), PlaylistWindow::counterFontFamily().toStdString());
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.pointSize(), 34);
  }
}

TEST_P(PlaylistWindowThemeTest, BackgroundsAndTextsFollowTheInterfaceStyle) {
  auto* header = find<BasicBlackView>("headerView");
  auto* footer = find<BasicBlackView>("footerView");
  ASSERT_TRUE(header && footer);
  // Inside the layout's margins, clear of the bars' children and edge lines.
  EXPECT_EQ(pixel(header, QPoint(3, header->height() / 2)), expectedBackground(header));
  EXPECT_EQ(pixel(footer, QPoint(3, footer->height() / 2)), expectedBackground(footer));

  // Below the last row: the dark background, or the pattern through the clear one.
  auto* table = find<QListView>("tableView");
  ASSERT_TRUE(table);
  // In the viewport's own coordinates: halfway across and 4 pixels above the bottom edge. The
  // point is only valid while the list is too short to reach the bottom of the 560-pixel window.
  const QPoint belowRows(table->viewport()->width() / 2, table->viewport()->height() - 4);
  // 0.96 of full scale comes out as 245 of 255 in each channel.
  const QColor standardPlaylist = QColor::fromRgbF(0.96f, 0.96f, 0.96f);
  EXPECT_EQ(pixel(table->viewport(), belowRows),
            (GetParam() ? VNKBlackColors::darkBlackColor() : standardPlaylist).rgb());

  // Light texts on the dark bars, the standard ones otherwise; dark figures on the counters.
  const QColor standardText = QApplication::palette().color(QPalette::WindowText);
  for (const char* name : {"clipCountTextField", "selectedClipCountTextField", "playerDescriptionLabel"}) {
    SCOPED_TRACE(name);
    const QColor text = find<QLabel>(name)->palette().color(QPalette::WindowText);
    if (GetParam()) {
      // Lightness runs from 0 to 255. A lower bound is enough for a light text and does not tie
      // the test to one exact shade.
      EXPECT_GT(text.lightness(), 200);
    } else {
      EXPECT_EQ(text, standardText);
    }
  }
  // Checked outside the branch, because the figures are black in both styles.
  EXPECT_EQ(find<QLabel>("elapsedBigTextField")->palette().color(QPalette::WindowText), QColor(Qt::black));
  // The transport's dark images keep their light buttons.
  EXPECT_EQ(find<QWidget>("segment3")->palette().color(QPalette::Button),
            QApplication::palette().color(QPalette::Button));
}

TEST_P(PlaylistWindowThemeTest, TheCounterChoicePopUpsAreDarkInTheDarkInterface) {
  for (const char* name : {"elapsedCounterPopUpButton", "remainingCounterPopUpButton"}) {
    SCOPED_TRACE(name);
    auto* popUp = find<QComboBox>(name);
    ASSERT_TRUE(popUp);
    // The equality works both ways: the dark window must use the dark class, and the standard
    // window must not.
    EXPECT_EQ(qobject_cast<BlackPopUpButton*>(popUp) != nullptr, GetParam());
    EXPECT_EQ(popUp->count(), 2);
  }
}

// Each test of the fixture runs twice, and the generator turns false into the suffix Standard and
// true into BlackInterface.
INSTANTIATE_TEST_SUITE_P(Style, PlaylistWindowThemeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("BlackInterface") : std::string("Standard");
                         });

// The pop-ups start from the counters' stored choices and make the controller's choice.
TEST(PlaylistWindowCounterChoiceTest, PopUpsShowAndMakeTheCountersChoice) {
  // The two settings start out opposite, so the pop-ups must open at different entries, 1 and 0,
  // and swapped keys would be noticed. Being declared first, they are destroyed last and restore
  // the stored values after the window is gone.
  const ScopedDefault elapsed(QStringLiteral("showPlaylistElasped"), true);
  const ScopedDefault remaining(QStringLiteral("showPlaylistRemaining"), false);
  RecordingPlayer player;
  AsRunRecorder app;
  app.player = &player;
  app.cacheFilePath = TestSupport::makeTempDir(QStringLiteral("resume")) + QStringLiteral("/resume.plist");
  ApplicationDelegateProtocol::setApplicationDelegate(&app);
  PlaylistWindow::installWindowFactory();
  ScriptedAlertPresenter alerts;
  {
    // The inner block destroys the document and its window while the alerts, the application and
    // the player they use are still alive.
    PlaylistDocument document;
    document.setAlertPresenter(&alerts);
    // The window comes from the factory installed above, so that call has to be made first.
    document.makeWindowControllers();
    auto* controller = dynamic_cast<PlaylistWindowController*>(document.playlistWindowController());
    ASSERT_TRUE(controller);
    auto* window = dynamic_cast<PlaylistWindow*>(controller->view());
    ASSERT_TRUE(window);
    auto* elapsedPopUp = window->findChild<QComboBox*>(QStringLiteral("elapsedCounterPopUpButton"));
    auto* remainingPopUp = window->findChild<QComboBox*>(QStringLiteral("remainingCounterPopUpButton"));
    ASSERT_TRUE(elapsedPopUp && remainingPopUp);
    EXPECT_EQ(elapsedPopUp->currentIndex(), 1);
    EXPECT_EQ(remainingPopUp->currentIndex(), 0);

    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    struct Choice {
      QComboBox* popUp;
      int index;
      const char* key;
      bool playlist;
    };
    // Each step moves its pop-up away from its present entry: elapsed from 1 to 0, remaining from
    // 0 to 1, then elapsed back to 1. Entry 1 stores true and entry 0 false, and the elapsed
    // setting is seen changing in both directions.
    for (const Choice& choice : {Choice{elapsedPopUp, 0, "showPlaylistElasped", false},
                                 Choice{remainingPopUp, 1, "showPlaylistRemaining", true},
                                 Choice{elapsedPopUp, 1, "showPlaylistElasped", true}}) {
      SCOPED_TRACE(choice.key);
      choice.popUp->setCurrentIndex(choice.index);
      // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user.
      // Emitting it by hand completes the imitation of such a choice.
      emit choice.popUp->activated(choice.index);
      EXPECT_EQ(defaults.boolForKey(QLatin1String(choice.key)), choice.playlist);
    }
    document.close();
  }
  PlaylistDocument::setWindowControllerFactory(nullptr);
  ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  // Work still queued runs now, with the delegate already cleared and the local player and
  // application still in scope.
  TestSupport::drainMainQueue();
}

// The counters' font is built into the program, not taken from the system's font folders.
TEST(PlaylistWindowCounterFontTest, TheCountersUseTheFontOfTheResources) {
  const QString path = PlaylistWindow::counterFontResourcePath();
  // The prefix ":/" marks a path in Qt's resource system, so the font cannot come from a folder on
  // disk.
  ASSERT_TRUE(path.startsWith(QLatin1String(":/")));
  const QString family = PlaylistWindow::counterFontFamily();
  EXPECT_EQ(family.toStdString(), "Liberation Sans Narrow");

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The test registers the font's bytes itself and reads the family name out of them. This ties
  // the name the window uses to the resource, even on a system with a font of the same name
  // installed.
  const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
  // Qt returns -1 when it cannot load the data, and the calls below need a valid id.
  ASSERT_GE(id, 0);
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  ASSERT_FALSE(families.isEmpty());
  EXPECT_EQ(families.front().toStdString(), family.toStdString());
  // Takes back only the registration made by this test, by its id.
  EXPECT_TRUE(QFontDatabase::removeApplicationFont(id));
  EXPECT_TRUE(QFile::exists(QStringLiteral(":/fonts/LiberationSansNarrow-Bold.copyright")));
}

}  // namespace
