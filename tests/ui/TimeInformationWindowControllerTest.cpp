// The time read-out's decisions on a scripted window: the tag table and its colours, the update
// rules while nothing plays, the names, the font fit (empty texts, areas too small to hold any
// text), the shared name font, the cascade and the removal on close.

#include "PlaylistItem.h"
#include "TimeInformationWindowController.h"
#include "TimeInformations.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

using Field = TimeInformationWindowView::Field;

// Every character is 0.6 of the point size wide and a line 1.2 of it high: 8 characters at 10 pt
// measure 48 × 12.
QSizeF measured(const QString& text, const QFont& font) {
  // The height comes from the font alone, so an empty text is 0 wide but still one line high. Both
  // sides grow in step with the point size.
  return QSizeF(0.6 * font.pointSizeF() * double(text.size()), 1.2 * font.pointSizeF());
}

// Stores what the controller sets, hands it back through the getters and records the remaining
// calls. Tests also write its fields directly to prepare a state before an update.
struct FakeView : TimeInformationWindowView {
  void showWindow() override { ++shows; }
  void setTimeText(const StyledText& styled) override {
    // The styled text is kept for its colours; its plain string also goes into the map, so
    // text(Field::timeField) answers like the other fields.
    time = styled;
    texts[Field::timeField] = styled.text();
  }
  QString text(Field field) const override { return texts.count(field) ? texts.at(field) : QString(); }
  void setText(Field field, const QString& text) override { texts[field] = text; }
  QFont font(Field field) const override { return fonts.count(field) ? fonts.at(field) : QFont(); }
  void setFont(Field field, const QFont& font) override {
    fonts[field] = font;
    // Counts a call that sets an equal font too, so a test can tell an untouched font from one
    // rewritten with the same value.
    ++fontChanges;
  }
  QSizeF frameSize(Field field) const override { return frames.count(field) ? frames.at(field) : QSizeF(100, 20); }
  int selectedTag() const override { return tag; }
  void cascadeTopLeftFromPoint(QPointF point) override { cascades.push_back(point); }
  void dispose() override {
    // The flag is written before the delete, since the pointer to it is a member that goes with
    // the object.
    if (disposed) *disposed = true;
    delete this;
  }

  StyledText time;
  std::map<Field, QString> texts;
  std::map<Field, QFont> fonts;
  // With measured(), "00:00:10" is bounded here by its height, 120 / 12 = 10, as the width would
  // allow (600 - 60) / 48 = 11.25. A short name is bounded by 30 / 12 = 2.5. The two labels have
  // no entry and get 100 × 20.
  std::map<Field, QSizeF> frames{{Field::timeField, QSizeF(600, 120)},
                                 {Field::currentClipValue, QSizeF(300, 30)},
                                 {Field::nextClipValue, QSizeF(300, 30)}};
  int tag = 0;
  int shows = 0;
  int fontChanges = 0;
  std::vector<QPointF> cascades;
  bool* disposed = nullptr;
};

PlaylistItem::Ptr namedItem(const QString& name) {
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/readout/") + name + ".mov");
  item->setDisplayName(name);
  return item;
}

// A playing dictionary whose six times are told apart: 10 + the tag.
QVariantMap playing(PlaylistItem::Ptr current, PlaylistItem::Ptr next = nullptr) {
  QVariantMap infos{{kTimeInformationClipRemainingTimeKey, 10.0},  {kTimeInformationClipPositionTimeKey, 11.0},
                    {kTimeInformationTimeCodePositionKey, 12.0},   {kTimeInformationPlaylistRemainingTimeKey, 13.0},
                    {kTimeInformationPlaylistElapsedTimeKey, 14.0}, {kTimeInformationInternalMacClockKey, 15.0},
                    {kTimeInformationVideoPlayerIsPlayingKey, true}};
  if (current) infos.insert(kTimeInformationCurrentlyPlayingItemKey, QVariant::fromValue(current));
  if (next) infos.insert(kTimeInformationNextValidItemKey, QVariant::fromValue(next));
  return infos;
}

QVariantMap stopped() {
  QVariantMap infos = playing(nullptr);
  // Replaces the true that playing() stored. The six times stay in, so a read-out of -1 comes from
  // the flag and not from a missing time.
  infos.insert(kTimeInformationVideoPlayerIsPlayingKey, false);
  return infos;
}

// A controller with its window loaded, on a stepped time information.
struct Readout {
  explicit Readout(int initialTag = 0) {
    TimeInformationWindowController::Services services;
    services.timeInformations = &timeInformations;
    services.measureText = measured;
    services.makeView = [this, initialTag](TimeInformationWindowController&) {
      auto made = std::make_unique<FakeView>();
      made->tag = initialTag;
      // A plain pointer for the tests: ownership leaves with the return, and the pointer is good
      // only as long as the view lives.
      view = made.get();
      return made;
    };
    services.timeInformationWindowControllers = [this] { return open; };
    services.removeTimeInformationWindowController = [this](TimeInformationWindowController& which) { removed.push_back(&which); };
    controller = std::make_unique<TimeInformationWindowController>(std::move(services));
    // The controller joins the list before its window is shown, so the list already counts it: one
    // entry for a lone window, two once a second is open.
    open.push_back(controller.get());
    controller->showWindow();
  }
  void choose(int tag) {
    // The push carries no tag of its own, so the view has to report the new one first.
    view->tag = tag;
    controller->timeInformationPopUpButtonPushed();
  }

  // Declared before the controller and so destroyed after it: the controller is given its address,
  // and the callbacks use the lists below.
  TimeInformations timeInformations{false, [] { return QDateTime::currentDateTime(); }};
  std::vector<TimeInformationWindowController*> open;
  std::vector<TimeInformationWindowController*> removed;
  std::unique_ptr<TimeInformationWindowController> controller;
  FakeView* view = nullptr;
};

}  // namespace

TEST(TimeInformationReadOuts, EachTagShowsItsKeyWithItsColours) {
  struct Case {
    int tag;
    const char* key;
    bool countDown;
  };
  const Case cases[] = {{0, "clipRemainingTime", true},     {1, "clipPositionTime", false},
                        {2, "timeCodePosition", false},     {3, "playlistRemainingTime", true},
                        {4, "playlistElapsedTime", false},  {5, "internalMacClock", false}};
  for (const Case& c : cases) {
    const auto readOut = TimeInformationWindowController::readOutWithTag(c.tag);
    ASSERT_TRUE(readOut) << c.tag;
    EXPECT_EQ(readOut->key, QString::fromLatin1(c.key)) << c.tag;
    EXPECT_EQ(readOut->countDownColors, c.countDown) << c.tag;

    Readout readout;
    // The choice comes before the dictionary, because a push resets the value to -1 and the next
    // update fills it.
    readout.choose(c.tag);
    EXPECT_EQ(readout.controller->timeInfoType(), c.tag);
    EXPECT_EQ(readout.controller->timeFormatter().makeCountDownColor(), c.countDown) << c.tag;
    readout.timeInformations.setTimeInformation(playing(namedItem("A")));
    // Each time differs, so a mixed-up key shows: tag 3 must give 13, the playlist's remaining
    // time.
    EXPECT_EQ(readout.controller->timeInformationToDisplayAsDouble(), 10 + c.tag) << c.key;
  }
  EXPECT_FALSE(TimeInformationWindowController::readOutWithTag(-1));
  EXPECT_FALSE(TimeInformationWindowController::readOutWithTag(6));
}

TEST(TimeInformationReadOuts, TheLoadedWindowShowsTimesInFormatZeroFromZeroOn) {
  Readout readout;
  EXPECT_EQ(readout.controller->timeFormatter().format(), 0);
  // The minimum of 0 is what turns the value -1 into "--:--:--", while 10 reads "00:00:10".
  EXPECT_EQ(readout.controller->timeFormatter().minForStringValue(), 0.0);
  EXPECT_EQ(readout.view->shows, 1);
  readout.timeInformations.setTimeInformation(playing(namedItem("A")));
  EXPECT_EQ(readout.view->text(Field::timeField), "00:00:10");
}

TEST(TimeInformationReadOuts, NothingPlayingShowsTheBelowMinimumTextAndKeepsNamesAndFonts) {
  Readout readout;
  readout.timeInformations.setTimeInformation(playing(namedItem("Opening"), namedItem("News")));
  // Taken after the first playing update, which fits the fonts itself, so a higher count later
  // would come from the stopped one.
  const int fontChanges = readout.view->fontChanges;
  const QFont timeFont = readout.view->font(Field::timeField);
  readout.timeInformations.setTimeInformation(stopped());
  EXPECT_EQ(readout.controller->timeInformationToDisplayAsDouble(), -1);
  EXPECT_EQ(readout.view->text(Field::timeField), "--:--:--");
  EXPECT_EQ(readout.view->text(Field::currentClipValue), "Opening");
  EXPECT_EQ(readout.view->text(Field::nextClipValue), "News");
  EXPECT_EQ(readout.view->fontChanges, fontChanges) << "the fonts stay";
  EXPECT_EQ(readout.view->font(Field::timeField), timeFont);
  // A dictionary without the flag counts as not playing.
  readout.timeInformations.setTimeInformation(playing(namedItem("Opening")));
  // The playing update just before brings the value back from -1, otherwise the check below would
  // hold even if this dictionary were ignored.
  readout.timeInformations.setTimeInformation(QVariantMap{{kTimeInformationClipRemainingTimeKey, 5.0}});
  EXPECT_EQ(readout.controller->timeInformationToDisplayAsDouble(), -1);
}

TEST(TimeInformationReadOuts, MissingItemsReadNone) {
  Readout readout;
  readout.timeInformations.setTimeInformation(playing(namedItem("Last Clip")));
  EXPECT_EQ(readout.view->text(Field::currentClipValue), "Last Clip");
  EXPECT_EQ(readout.view->text(Field::nextClipValue), "<none>");
  readout.timeInformations.setTimeInformation(playing(nullptr, namedItem("Later")));
  EXPECT_EQ(readout.view->text(Field::currentClipValue), "<none>");
  EXPECT_EQ(readout.view->text(Field::nextClipValue), "Later");
}

TEST(TimeInformationReadOuts, ATagOutsideTheTableLeavesTheValueAndTheColours) {
  Readout readout;
  readout.timeInformations.setTimeInformation(playing(namedItem("A")));
  ASSERT_EQ(readout.controller->timeInformationToDisplayAsDouble(), 10);
  // What survives this tag is the colour setting. The value drops to -1 on the push and stays
  // there, since the next playing dictionary offers no time for tag 9.
  readout.view->tag = 9;
  readout.controller->timeInformationPopUpButtonPushed();
  EXPECT_EQ(readout.controller->timeInformationToDisplayAsDouble(), -1) << "-1 at once";
  EXPECT_TRUE(readout.controller->timeFormatter().makeCountDownColor()) << "tag 0's colours stay";
  readout.timeInformations.setTimeInformation(playing(namedItem("A")));
  EXPECT_EQ(readout.controller->timeInformationToDisplayAsDouble(), -1) << "no key for tag 9";
}

TEST(TimeInformationReadOuts, TheClockShowsFromTheNextUpdateWithoutCountDownColours) {
  Readout readout;
  QVariantMap infos = playing(namedItem("A"));
  infos.insert(kTimeInformationClipRemainingTimeKey, 25.0);
  // 14 × 3600 + 32 × 60 + 5 = 52325, the seconds behind "14:32:05".
  infos.insert(kTimeInformationInternalMacClockKey, 52325.0);
  readout.timeInformations.setTimeInformation(infos);
  // Index 7 is the last digit of "00:00:25". The assertion guards the dereference that follows.
  ASSERT_TRUE(readout.view->time.attributesAt(7).foregroundColor);
  EXPECT_EQ(*readout.view->time.attributesAt(7).foregroundColor, readout.controller->timeFormatter().orangeColor());

  readout.choose(5);
  EXPECT_EQ(readout.view->text(Field::timeField), "--:--:--");
  EXPECT_FALSE(readout.controller->timeFormatter().makeCountDownColor());
  // The same dictionary is sent again: the push cleared the value, and this update brings the
  // clock's time.
  readout.timeInformations.setTimeInformation(infos);
  EXPECT_EQ(readout.view->text(Field::timeField), "14:32:05");
  EXPECT_EQ(readout.view->time.attributesAt(7).foregroundColor, Color{}.withAlpha(1)) << "the field's own colour";
}

TEST(TimeInformationReadOuts, TheInitialNotificationOnlySetsTheValue) {
  TimeInformations timeInformations(false, [] { return QDateTime::currentDateTime(); });
  TimeInformationWindowController::Services services;
  services.timeInformations = &timeInformations;
  int viewsMade = 0;
  services.makeView = [&viewsMade](TimeInformationWindowController&) {
    ++viewsMade;
    return std::make_unique<FakeView>();
  };
  {
    // Built before a dictionary was set, so it starts at -1. The block ends its life before the
    // update below, and services stays whole for the second controller.
    TimeInformationWindowController beforeTheFirstTick(services);
    EXPECT_EQ(beforeTheFirstTick.timeInformationToDisplayAsDouble(), -1);
  }
  timeInformations.setTimeInformation(playing(namedItem("A")));
  // Takes its value from the dictionary that is already there while it is built: 10, the remaining
  // time of tag 0.
  TimeInformationWindowController controller(services);
  EXPECT_EQ(controller.timeInformationToDisplayAsDouble(), 10);
  EXPECT_EQ(viewsMade, 0) << "the window loads when it is first shown";
  EXPECT_EQ(controller.view(), nullptr);
}

TEST(TimeInformationFit, ScaleToAspectFitTakesTheTighterSideInSinglePrecision) {
  struct Case {
    QSizeF size;
    QSizeF into;
    // Taken off each dimension once, not once per edge: (106 - 10) / 48 = 2, the tighter side next
    // to (60 - 10) / 12, about 4.2.
    float padding;
    float scale;
  };
  const Case cases[] = {
      {{48, 12}, {96, 48}, 0, 2.0f},
      {{48, 12}, {96, 12}, 0, 1.0f},
      {{48, 12}, {106, 60}, 10, 2.0f},
      {{30, 10}, {10, 100}, 0, float(10.0 / 30.0)},
      // Nothing to fit into, or less: the smallest scale.
      {{48, 12}, {0, 100}, 0, TimeInformationWindowController::kMinimumScale},
      {{48, 12}, {-1, 100}, 0, TimeInformationWindowController::kMinimumScale},
      {{48, 12}, {-500, -500}, 0, TimeInformationWindowController::kMinimumScale},
      // A text that measures nothing gives no number: the scale stays 1.
      {{0, 0}, {100, 100}, 0, 1.0f},
      {{0, 0}, {0, 0}, 0, 1.0f},
  };
  for (const Case& c : cases) {
    const float scale = TimeInformationWindowController::scaleToAspectFit(c.size, c.into, c.padding);
    EXPECT_EQ(scale, c.scale) << c.size.width() << "x" << c.size.height() << " into " << c.into.width() << "x"
                              << c.into.height();
    // The scale multiplies a font size, so zero, a negative number, infinity or NaN must not come
    // out, even for an area below zero.
    EXPECT_TRUE(std::isfinite(scale) && scale > 0);
  }
}

TEST(TimeInformationFit, AnEmptyTextKeepsItsFont) {
  Readout readout;
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(17);
  // The empty text is still 20.4 high at 17 pt, so a fit by height alone would raise the font to
  // 25 pt; 17 shows that it comes back unscaled.
  const QFont fitted = readout.controller->fontSizedForAreaSize(QSizeF(300, 30), QString(), font);
  EXPECT_EQ(fitted, font);
  EXPECT_EQ(fitted.pointSizeF(), 17);
}

TEST(TimeInformationFit, TheTimeFieldFitsInsideItsSideInsetsAtAnyWidth) {
  struct Case {
    double width;
    double pointSize;  // 10 pt × scale
  };
  // "00:00:10" measures 48 × 12 at 10 pt; the area is the frame less 30 on each side, 120 high.
  const Case cases[] = {{59, 10 * double(TimeInformationWindowController::kMinimumScale)},
                        {60, 10 * double(TimeInformationWindowController::kMinimumScale)},
                        {61, 10 * double(float(1.0 / 48.0))},
                        {108, 10.0},
                        {156, 20.0},
                        {1000, 100.0}};
  for (const Case& c : cases) {
    Readout readout;
    // The frame has to change before the update, which fits the font. At 156 the area is 96 wide,
    // twice the text's 48, hence 20 pt; at 59 and 60 it is -1 and 0 wide, and the smallest scale
    // applies.
    readout.view->frames[Field::timeField] = QSizeF(c.width, 120);
    readout.timeInformations.setTimeInformation(playing(namedItem("A")));
    const double size = readout.view->font(Field::timeField).pointSizeF();
    EXPECT_TRUE(std::isfinite(size) && size > 0) << c.width;
    // The expected size for 61 goes through float, because 1 / 48 in single precision is further
    // from the double than EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(size, c.pointSize) << c.width;
  }
}

TEST(TimeInformationFit, NamesAndLabelsShareTheSmallerNameFont) {
  struct Case {
    const char* current;
    const char* next;
    // A name of 29 characters is bound by width, 300 / 174, about 17.2 pt; "News" is bound by
    // height, 30 / 12, so 25 pt. The first two cases swap the names, so the smaller size has to
    // win from either side.
    double nameSize;
  };
  // Both frames are 300 × 30: a name of n characters fits at 10 × min(300 / 6n, 30 / 12) pt.
  const Case cases[] = {{"Opening Titles of the Evening", "News", 10 * double(float(300.0 / (6 * 29)))},
                        {"News", "Opening Titles of the Evening", 10 * double(float(300.0 / (6 * 29)))},
                        {"News", "News", 25.0},
                        // An empty name keeps its font (the default one here), the smaller.
                        {"", "News", QFont().pointSizeF()},
                        {"A", "B", 25.0}};
  for (const Case& c : cases) {
    Readout readout;
    readout.timeInformations.setTimeInformation(playing(namedItem(c.current), namedItem(c.next)));
    const QFont& names = readout.view->fonts[Field::currentClipValue];
    EXPECT_DOUBLE_EQ(names.pointSizeF(), c.nameSize) << c.current << " / " << c.next;
    // The labels must carry the names' font, not one fitted to their own 100 × 20 frames.
    for (Field field : {Field::nextClipValue, Field::currentClipField, Field::nextClipField}) {
      EXPECT_EQ(readout.view->fonts[field], names) << c.current << " / " << c.next;
    }
  }
}

TEST(TimeInformationFit, TheEmptyNameKeepsItsOwnFontWhenItIsTheSmaller) {
  Readout readout;
  QFont small;
  small.setPointSizeF(4);
  // Written straight into the map, which is possible once the view exists, so the first fit finds
  // it. "News" alone would get 25 pt.
  readout.view->fonts[Field::currentClipValue] = small;
  readout.timeInformations.setTimeInformation(playing(namedItem(""), namedItem("News")));
  EXPECT_EQ(readout.view->fonts[Field::nextClipValue].pointSizeF(), 4) << "the kept 4 pt font is the smaller";
}

TEST(TimeInformationWindows, TheSecondWindowCascadesAndClosingAsksForRemoval) {
  Readout first;
  EXPECT_TRUE(first.view->cascades.empty()) << "one window does not cascade";

  // A second controller on the same list.
  TimeInformationWindowController::Services services;
  services.timeInformations = &first.timeInformations;
  services.measureText = measured;
  FakeView* secondView = nullptr;
  services.makeView = [&secondView](TimeInformationWindowController&) {
    auto made = std::make_unique<FakeView>();
    secondView = made.get();
    return made;
  };
  // Captured by reference, so the callback sees the entry that is added below, before the second
  // window is shown.
  services.timeInformationWindowControllers = [&first] { return first.open; };
  services.removeTimeInformationWindowController = [&first](TimeInformationWindowController& which) { first.removed.push_back(&which); };
  auto second = std::make_unique<TimeInformationWindowController>(services);
  first.open.push_back(second.get());
  second->showWindow();
  ASSERT_TRUE(secondView);
  EXPECT_EQ(secondView->cascades, std::vector<QPointF>{QPointF(0, 0)});

  // Closing only asks: the callback records the address, and the controller lives on until
  // reset().
  second->windowWillClose();
  EXPECT_EQ(first.removed, std::vector<TimeInformationWindowController*>{second.get()});
  bool disposed = false;
  // The view is gone after reset(), so it reports through a local that outlives it.
  secondView->disposed = &disposed;
  second.reset();
  EXPECT_TRUE(disposed) << "the window goes with its controller";
  first.timeInformations.setTimeInformation(playing(namedItem("A")));
  EXPECT_EQ(first.controller->timeInformationToDisplayAsDouble(), 10) << "the other keeps following";
}
