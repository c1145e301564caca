// The playlist row's decisions without widgets: state colours and their alphas, text colours,
// the status and caption badges with their tooltips, the frame-rate warning, the attribute icons
// and the subviews' places per details level; the layout's invariants at every level (every part
// inside its row, no two parts overlapping, the title's width); and that every picture the row
// names is built in.

#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QPixmap>
#include <QVariantMap>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "LivePlaylistItem.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "rows/PlaylistRowImages.h"
#include "rows/PlaylistTableCellView.h"

namespace {

using Cell = PlaylistTableCellView;
using RowState = PlaylistTableCellView::RowState;

// Checks what a playlist row decides to show, without painting: a PlaylistTableCellView is built
// from an item, a level, a few flags and a size, and its answers are compared with tables of
// expected values. File items start from plainItem, which shows neither badge nor icon, so a case
// brings out just the properties it sets. Colours and heights come from static functions and need
// no cell. The parameterized tests at the end build many kinds of item at several row widths and
// compare the frames with one another instead of with fixed numbers.
constexpr double kWidth = 400;

// The row gets the height that belongs to its level, so frames can be compared with the row's
// edges. The default resize mode of 2 equals the one plainItem sets, which keeps the resize icon
// away unless a test changes either side.
Cell cellFor(const PlaylistItem& item, int level, bool selected = false, bool key = true,
             int32_t defaultResize = 2) {
  return Cell(&item, level, selected, key, defaultResize, false,
              QSizeF(kWidth, Cell::rowHeightForLevel(level)));
}

// A valid, idle item with nothing unusual about it.
PlaylistItem::Ptr plainItem() {
  PlaylistItem::Ptr item = PlaylistItem::create();
  item->setValidationStatus(ValidationStatusValid);
  item->setPlaybackMode(PlaylistItemPlaybackModeNormal);
  item->setResizeMode(2);
  // Full volume lies inside the band around 1.0 that shows no gain icon; AttributeIconConditions
  // pins the band's ends.
  item->setAudioVolume(1.0);
  return item;
}

// The tolerance of 0.002 takes up the rounding of a QColor's stored channels, yet is smaller than
// one step of an 8-bit channel (1/255, about 0.0039), so a colour that is a single step off fails.
void expectColor(const QColor& actual, double red, double green, double blue, double alpha,
                 const std::string& what) {
  EXPECT_NEAR(actual.redF(), red, 0.002) << what;
  EXPECT_NEAR(actual.greenF(), green, 0.002) << what;
  EXPECT_NEAR(actual.blueF(), blue, 0.002) << what;
  EXPECT_NEAR(actual.alphaF(), alpha, 0.002) << what;
}

// The inputs of rowStyle followed by what it must return. Validation runs 0 not yet validated, 1
// invalid, 2 valid, 3 offline; playback runs 0 idle, 1 playing, 2 paused, 3 holding the last
// frame. The other tables here use the same numbers.
struct StyleCase {
  const char* name;
  int32_t playback;
  int32_t validation;
  bool key;
  bool selected;
  bool played;
  RowState state;
  // The alphas are products. A played row has 0.5 for the outline and 0.3 for the gradient, and a
  // window that is not key halves both: 0.5 x 0.5 = 0.25 and 0.3 x 0.5 = 0.15. The cell's own
  // alpha follows the played flag and ignores the key window.
  double outlineAlpha;
  double gradientAlpha;
  double cellAlpha;
};

TEST(PlaylistRowStyleTest, StatePrecedenceAndAlphas) {
  // Selection is decided first, then an invalid or offline file, then the playback status.
  // Selection also cancels the fading of a played row: the first two cases are played, yet their
  // cell alpha stays 1. Holding the last frame has no colour of its own and counts as idle here.
  const std::vector<StyleCase> cases = {
      {"selected wins over invalid and playing", 1, 1, true, true, true, RowState::Selected, 1, 1, 1},
      {"selected in a window that is not key", 2, 2, false, true, true, RowState::Selected, 0.5, 0.5, 1},
      {"invalid and playing", 1, 1, true, false, false, RowState::Unavailable, 1, 1, 1},
      {"offline and paused", 2, 3, true, false, false, RowState::Unavailable, 1, 1, 1},
      {"playing", 1, 2, true, false, false, RowState::Playing, 1, 1, 1},
      {"paused", 2, 2, true, false, false, RowState::Paused, 1, 1, 1},
      {"holding the last frame", 3, 2, true, false, false, RowState::Idle, 1, 1, 1},
      {"not yet validated", 0, 0, true, false, false, RowState::Idle, 1, 1, 1},
      {"played, key", 0, 2, true, false, true, RowState::Idle, 0.5, 0.3, 0.5},
      {"played, not key", 1, 2, false, false, true, RowState::Playing, 0.25, 0.15, 0.5},
      {"not played, not key", 0, 2, false, false, false, RowState::Idle, 0.5, 0.5, 1},
  };
  for (const StyleCase& c : cases) {
    const Cell::RowStyle style = Cell::rowStyle(c.playback, c.validation, c.key, c.selected, c.played);
    EXPECT_EQ(style.state, c.state) << c.name;
    EXPECT_NEAR(style.outline.alphaF(), c.outlineAlpha, 0.002) << c.name;
    // The alpha must be the same at both ends, or a faded row would fade unevenly from top to
    // bottom. That there are exactly two stops is asserted in
    // EveryStateColourInAndOutOfTheKeyWindow.
    for (const auto& stop : style.gradient.stops())
      EXPECT_NEAR(stop.second.alphaF(), c.gradientAlpha, 0.002) << c.name;
    // This alpha is a plain double that never went through a QColor, and 0.5 and 1 are exact in
    // binary, so no tolerance is needed.
    EXPECT_DOUBLE_EQ(style.cellAlpha, c.cellAlpha) << c.name;
  }
}

TEST(PlaylistRowStyleTest, EveryStateColourInAndOutOfTheKeyWindow) {
  struct Colours {
    const char* name;
    int32_t playback;
    int32_t validation;
    bool selected;
    QColor outline;
    QColor start;
    QColor end;
  };
  const std::vector<Colours> states = {
      {"selected", 0, 2, true, QColor::fromRgbF(0.55f, 0.55f, 0.65f), QColor(153, 179, 224),
       QColor(128, 153, 199)},
      {"unavailable", 0, 1, false, QColor::fromRgbF(0.71f, 0.0f, 0.01f), QColor(252, 72, 72),
       QColor(255, 52, 52)},
      {"playing", 1, 2, false, QColor::fromRgbF(0.28f, 0.6f, 0.09f), QColor(80, 210, 48),
       QColor(80, 200, 48)},
      {"paused", 2, 2, false, QColor::fromRgbF(0.7f, 0.38f, 0.0f), QColor(255, 161, 10),
       QColor(255, 141, 10)},
      {"idle", 0, 2, false, QColor::fromRgbF(0.7f, 0.7f, 0.7f), QColor(229, 229, 229), QColor(204, 204, 204)},
  };
  for (const Colours& s : states) {
    for (const bool key : {true, false}) {
      const std::string what = std::string(s.name) + (key ? ", key" : ", not key");
      // Leaving the key window changes the alpha alone; the red, green and blue expected below are
      // the same in both rounds.
      const double alpha = key ? 1.0 : 0.5;
      // The last argument is the played flag. It stays false so that the 0.5 and 0.3 of a played
      // row do not mix with the key window's factor.
      const QColor outline = Cell::colorWithPlaybackStatus(s.playback, s.validation, key, s.selected, false);
      expectColor(outline, s.outline.redF(), s.outline.greenF(), s.outline.blueF(), alpha, what);
      const VNKGradient gradient =
          Cell::gradientWithPlaybackStatus(s.playback, s.validation, key, s.selected, false);
      // Has to be an ASSERT: the lines below index stops 0 and 1, and an EXPECT would let them run
      // on a shorter list.
      ASSERT_EQ(gradient.stops().size(), 2) << what;
      EXPECT_EQ(gradient.stops()[0].first, 0.0) << what;
      expectColor(gradient.stops()[0].second, s.start.redF(), s.start.greenF(), s.start.blueF(), alpha, what);
      expectColor(gradient.stops()[1].second, s.end.redF(), s.end.greenF(), s.end.blueF(), alpha, what);
    }
  }
}

TEST(PlaylistRowStyleTest, TextColours) {
  // Pure red makes the label's adjustment easy to follow: the saturation is already at its limit
  // of 1.0 and the brightness drops from 1.0 to 0.7, which gives the (0.7, 0, 0) of the idle case.
  const QColor red = QColor::fromRgbF(1.0f, 0.0f, 0.0f);
  struct Case {
    const char* name;
    bool selected;
    int32_t playback;
    std::optional<QColor> label;
    bool key;
    QColor primary;
    // The secondary text uses the primary's colour and differs in alpha alone, so one expected
    // colour serves both. In the key window the alphas are 1 and 0.8; outside it both are 0.6.
    double primaryAlpha;
    double secondaryAlpha;
  };
  // A label colours the text only of an idle row that is not selected. Holding the last frame is
  // not idle here, although rowStyle gives it the idle background, so its text stays black.
  const std::vector<Case> cases = {
      {"selected", true, 1, red, true, Qt::white, 1, 0.8},
      {"idle with a red label", false, 0, red, true, QColor::fromRgbF(0.7f, 0.0f, 0.0f), 1, 0.8},
      {"playing with a red label", false, 1, red, true, Qt::black, 1, 0.8},
      {"holding with a red label", false, 3, red, true, Qt::black, 1, 0.8},
      {"idle without a label", false, 0, std::nullopt, true, Qt::black, 1, 0.8},
      {"not key", false, 0, std::nullopt, false, Qt::black, 0.6, 0.6},
      {"selected, not key", true, 0, std::nullopt, false, Qt::white, 0.6, 0.6},
  };
  for (const Case& c : cases) {
    const Cell::TextColors colors = Cell::textColors(c.selected, c.playback, c.label, c.key);
    expectColor(colors.primary, c.primary.redF(), c.primary.greenF(), c.primary.blueF(), c.primaryAlpha,
                c.name);
    expectColor(colors.secondary, c.primary.redF(), c.primary.greenF(), c.primary.blueF(), c.secondaryAlpha,
                c.name);
  }
}

TEST(PlaylistRowStyleTest, LabelColourGainsSaturationAndLosesBrightness) {
  // The saturation rises from 0.5 to 0.6 and the brightness falls by 0.3, from 0.9 to 0.6, while
  // hue and alpha pass through unchanged. The darker text keeps a light label colour readable on
  // the row.
  const QColor label = QColor::fromHsvF(0.6f, 0.5f, 0.9f, 0.8f);
  const QColor text = Cell::labelTextColor(label);
  EXPECT_NEAR(text.hsvHueF(), 0.6, 0.002);
  EXPECT_NEAR(text.hsvSaturationF(), 0.6, 0.002);
  EXPECT_NEAR(text.valueF(), 0.6, 0.002);
  EXPECT_NEAR(text.alphaF(), 0.8, 0.002);
  // Clamped at the ends of the scale.
  const QColor dark = Cell::labelTextColor(QColor::fromHsvF(0.1f, 0.95f, 0.2f));
  // A saturation of 0.95 stops at 1.0 and a brightness of 0.2 less 0.3 stops at 0, instead of
  // leaving the range that a QColor accepts.
  EXPECT_NEAR(dark.hsvSaturationF(), 1.0, 0.002);
  EXPECT_NEAR(dark.valueF(), 0.0, 0.002);
}

TEST(PlaylistRowStyleTest, CellWithoutItem) {
  // A cell may be built before it has an item, so the null pointer must not be followed. The state
  // then depends on the selection flag, while text colours, badge and icons come back empty.
  const Cell idle(nullptr, 1, false, true, 2, true, QSizeF(kWidth, 44));
  EXPECT_EQ(idle.style().state, RowState::Idle);
  EXPECT_FALSE(idle.updateTextFieldColors().has_value());
  EXPECT_TRUE(idle.badgeImage().isEmpty());
  EXPECT_TRUE(idle.drawAttributes().empty());
  const Cell selected(nullptr, 1, true, true, 2, true, QSizeF(kWidth, 44));
  EXPECT_EQ(selected.style().state, RowState::Selected);
}

// The heights the window gives the rows of each level.
TEST(PlaylistRowStyleTest, RowHeights) {
  // Other tests rely on these numbers as literals: the slot tops in
  // LoopActionsAndGainTakeThreeSlots are worked out from 28, 44 and 58, and CellWithoutItem passes
  // 44. A changed height has to be changed there as well.
  EXPECT_EQ(Cell::rowHeightForLevel(0), 28);
  EXPECT_EQ(Cell::rowHeightForLevel(1), 44);
  EXPECT_EQ(Cell::rowHeightForLevel(2), 58);
  EXPECT_EQ(Cell::rowHeightForLevel(3), 58);
  EXPECT_EQ(Cell::rowHeightForLevel(7), 58);
}

TEST(PlaylistRowStyleTest, StatusBadgeAndTooltip) {
  struct Case {
    const char* name;
    int32_t validation;
    int32_t playback;
    bool locked;
    // The large picture is expected at levels 1 and 2 and the small one at level 0. An empty name
    // means that no badge is shown. The tooltip does not depend on the level.
    const char* large;
    const char* small;
    const char* toolTip;
  };
  // Validation is looked at before playback. A row not yet validated has no badge, even when
  // playing or locked; an invalid or offline one shows Offline whatever the playback, with the
  // tooltip telling the two apart. The playback badge appears for a valid row, and the lock only
  // when that row is idle, so playing and locked gives Playing. Unknown values of either status
  // give nothing.
  const std::vector<Case> cases = {
      {"not validated, locked", 0, 0, true, "", "", ""},
      {"not validated, playing", 0, 1, false, "", "", ""},
      {"invalid", 1, 0, false, "Offline", "OfflineSmall", "Media is in an unsupported format"},
      {"invalid and playing", 1, 1, true, "Offline", "OfflineSmall", "Media is in an unsupported format"},
      {"offline file", 3, 0, false, "Offline", "OfflineSmall", "Media file cannot be found (offline)"},
      {"valid, idle, locked", 2, 0, true, "Locked", "LockedSmall", ""},
      {"valid, idle", 2, 0, false, "", "", ""},
      {"valid, playing, locked", 2, 1, true, "Playing", "PlaySmall", ""},
      {"valid, paused", 2, 2, false, "Paused", "PausedSmall", ""},
      {"valid, holding the last frame", 2, 3, false, "HoldLastFrameBadge", "HoldLastSmall", ""},
      {"valid, unknown playback status", 2, 9, true, "", "", ""},
      {"unknown validation status", 7, 1, false, "", "", ""},
  };
  for (const Case& c : cases) {
    PlaylistItem::Ptr item = plainItem();
    item->setValidationStatus(c.validation);
    item->setPlaybackStatus(c.playback);
    item->setIsLocked(c.locked);
    for (const int level : {0, 1, 2}) {
      const Cell cell = cellFor(*item, level);
      EXPECT_EQ(cell.badgeImage(), QString(level == 0 ? c.small : c.large)) << c.name << " level " << level;
      EXPECT_EQ(cell.bagdeImageToolTip(), QString(c.toolTip)) << c.name;
    }
  }
}

TEST(PlaylistRowStyleTest, OfflineLiveItemTooltipComesFromTheLiveSources) {
  LivePlaylistItem::Ptr item = LivePlaylistItem::create();
  item->setValidationStatus(ValidationStatusOffline);
  // For a live item the reason picks the text, in place of the sentence about a missing media file
  // that an offline file gets. The badge itself is the same for both.
  item->setValidationErrorReason(ValidationErrorReasonLiveSourceDisabled);
  EXPECT_EQ(cellFor(*item, 1).bagdeImageToolTip(), QStringLiteral("Live source disabled"));
  EXPECT_EQ(cellFor(*item, 1).badgeImage(), QStringLiteral("Offline"));
  // Without a reason there is nothing to explain, so the tooltip must be empty and not fall back
  // to the text for files.
  item->setValidationErrorReason(ValidationErrorReasonNone);
  EXPECT_EQ(cellFor(*item, 1).bagdeImageToolTip(), QString(""));
}

TEST(PlaylistRowStyleTest, FrameRateWarning) {
  struct Case {
    int32_t reason;
    int level;
    int32_t playback;
    bool shows;
  };
  // Reason 11 brings the warning; 0 and 10 stand for reasons that do not. At level 0 it is shown
  // while the row is idle and gives way to playback statuses 1, 2 and 3, whereas at levels 1 and 2
  // it stays while the row plays or holds its last frame.
  const std::vector<Case> cases = {
      {11, 0, 0, true}, {11, 0, 1, false}, {11, 0, 2, false}, {11, 0, 3, false},
      {11, 1, 1, true}, {11, 2, 3, true},  {0, 1, 0, false},  {10, 2, 0, false},
  };
  for (const Case& c : cases) {
    PlaylistItem::Ptr item = plainItem();
    item->setValidationErrorReason(c.reason);
    item->setPlaybackStatus(c.playback);
    EXPECT_EQ(cellFor(*item, c.level).shouldShowWarning(), c.shows)
        << "reason " << c.reason << " level " << c.level << " playback " << c.playback;
  }
  EXPECT_EQ(Cell::warningMessage(),
            QStringLiteral("The clip uses a different fps than the selected video output."));
}

TEST(PlaylistRowStyleTest, ClosedCaptionBadgeAndTooltip) {
  const QString fps = QStringLiteral(
      "A valid CC CEA-708 HD track can be found, but it won't be preserved on output because the file has a "
      "different "
      "fps than the output.");
  struct Case {
    const char* name;
    // Types that were never set and an empty list are different values but must look the same, and
    // so must the single entry "-": no badge and no tooltip.
    std::optional<QStringList> types;
    bool wrongRate;
    int level;
    QString image;
    QString toolTip;
  };
  // CEA-608 decides even when CEA-708 is listed beside it. A CEA-708 track alone gets the plain CC
  // badge, which turns into CCNotPreserved once the clip's rate differs from the output. Level 0
  // has no caption badge, so the same wrong rate gives neither picture nor tooltip there. A type
  // the row does not know is treated like none.
  const std::vector<Case> cases = {
      {"no types", std::nullopt, false, 1, QString(), QString("")},
      {"empty types", QStringList{}, false, 1, QString(), QString("")},
      {"none", QStringList{"-"}, false, 1, QString(), QString("")},
      {"CEA-608", QStringList{"CEA-608", "CEA-708"}, false, 1, "CCNotPreserved",
       "The CC track is CEA-608. Only CEA-708 tracks in HD are supported."},
      {"ATSC", QStringList{"ATSC"}, false, 2, "CCNotPreserved",
       "CC is not supported in SD. Only CEA-708 tracks in HD are supported."},
      {"CEA-708", QStringList{"CEA-708"}, false, 1, "CC", QString("")},
      {"CEA-708, other rate", QStringList{"CEA-708"}, true, 2, "CCNotPreserved", fps},
      {"CEA-708 at level 0", QStringList{"CEA-708"}, true, 0, QString(), QString("")},
      {"unknown type", QStringList{"Teletext"}, false, 1, QString(), QString("")},
  };
  for (const Case& c : cases) {
    PlaylistItem::Ptr item = plainItem();
    item->setAvailableClosedCaptionTypes(c.types);
    // The badge learns of the wrong rate from the validation error reason alone, the same reason
    // that raises the frame-rate warning.
    if (c.wrongRate) item->setValidationErrorReason(ValidationErrorReasonIncorrectFrameRate);
    const Cell::ClosedCaption caption = cellFor(*item, c.level).closedCaptionImage();
    EXPECT_EQ(caption.image, c.image) << c.name;
    EXPECT_EQ(caption.toolTip, c.toolTip) << c.name;
  }
}

TEST(PlaylistRowStyleTest, LoopActionsAndGainTakeThreeSlots) {
  PlaylistItem::Ptr item = plainItem();
  item->setPlaybackMode(PlaylistItemPlaybackModeLoop);
  // Two actions still give one Action icon: it tells that there are actions, not how many.
  item->setActions({QVariantMap{{"Action Name", "a"}}, QVariantMap{{"Action Name", "b"}}});
  item->setAudioVolume(0.5);
  struct Level {
    int level;
    // The left edge of the first slot, the one nearest the row's right end. Further slots go
    // leftwards in steps of 16, which is 13 for the icon and 3 for the gap: at level 1 the three
    // stand at 379, 363 and 347.
    double x0;
    double top;  // the slot's y, 13 points high, from the row's top
  };
  // y from the bottom edge: 8.5 (rounded to 9), 7 and 22.5 (rounded to 23).
  for (const Level& l : {Level{0, kWidth - 106, 28 - 9 - 13}, Level{1, kWidth - 21, 44 - 7 - 13},
                         Level{2, kWidth - 21, 58 - 23 - 13}}) {
    // The tops come to 6, 24 and 22. The layout measures upwards from the bottom edge, so the
    // expected top is the height less the distance from the bottom less the icon's 13 points: 44 -
    // 7 - 13 = 24.
    const std::vector<Cell::AttributeIcon> icons = cellFor(*item, l.level).drawAttributes();
    // Stops here on a wrong count, since the loop below reads icons 0 to 2.
    ASSERT_EQ(icons.size(), 3u) << l.level;
    const QStringList names = {"Loop", "Action", "AudioVolumeGain"};
    for (int n = 0; n < 3; ++n) {
      EXPECT_EQ(icons[n].image, names[n]) << l.level;
      EXPECT_EQ(icons[n].frame, QRectF(l.x0 - 16 * n, l.top, 13, 13)) << l.level << " slot " << n;
    }
  }
  // The title starts at 105 and leaves 95 at the right, so 200 remain of 400. Three icons take 3 x
  // 16 = 48 of that: the title then ends at 105 + 152 = 257, just before the leftmost icon at 262.
  const double plainWidth0 = kWidth - 95 - 105;
  EXPECT_DOUBLE_EQ(cellFor(*item, 0).titleFrame().width(), plainWidth0 - 48);
  EXPECT_DOUBLE_EQ(cellFor(*plainItem(), 0).titleFrame().width(), plainWidth0);
  // Above level 0 the icons have a line of their own.
  EXPECT_DOUBLE_EQ(cellFor(*item, 1).titleFrame().width(), kWidth - 95 - 135);
}

TEST(PlaylistRowStyleTest, AttributeIconConditions) {
  struct Case {
    const char* name;
    int32_t mode;
    int32_t resize;
    int actions;
    double volume;
    bool reversed;
    QStringList icons;
  };
  // The volume cases sit on both sides of the band's ends: 0.936 and 1.065 are still quiet, 0.935
  // and 1.066 show the gain icon. Normal playback (0), the undefined mode (-1) and an unknown one
  // (9) show no mode icon. The order is fixed as mode, resize, actions, gain, reversed fields, and
  // an icon that is absent leaves its slot to the next.
  const std::vector<Case> cases = {
      {"nothing unusual", 0, 2, 0, 1.0, false, {}},
      {"volume 0.936", 0, 2, 0, 0.936, false, {}},
      {"volume 1.065", 0, 2, 0, 1.065, false, {}},
      {"volume 0.935", 0, 2, 0, 0.935, false, {"AudioVolumeGain"}},
      {"volume 1.066", 0, 2, 0, 1.066, false, {"AudioVolumeGain"}},
      {"undefined mode", -1, 2, 0, 1.0, false, {}},
      {"unknown mode", 9, 2, 0, 1.0, false, {}},
      {"stop", 1, 2, 0, 1.0, false, {"StopAtEnd"}},
      {"hold", 2, 2, 0, 1.0, false, {"HoldLastFrame"}},
      {"chain", 3, 2, 0, 1.0, false, {"Chain"}},
      {"everything",
       1,
       0,
       1,
       2.0,
       true,
       {"StopAtEnd", "resize", "Action", "AudioVolumeGain", "ReverseFieldBadge"}},
      {"resize and reversed", 0, 3, 0, 1.0, true, {"resize", "ReverseFieldBadge"}},
  };
  for (const Case& c : cases) {
    PlaylistItem::Ptr item = plainItem();
    item->setPlaybackMode(c.mode);
    item->setResizeMode(c.resize);
    QVariantList actions;
    for (int i = 0; i < c.actions; ++i) actions << QVariantMap{{"Action Name", "a"}};
    item->setActions(actions);
    item->setAudioVolume(c.volume);
    item->setReverseFieldOrder(c.reversed);
    QStringList drawn;
    // The 2 passed here is the default that c.resize is compared with. The icon marks a deviation
    // from it, so modes 0 and 3 both show it and no mode has an icon of its own.
    const std::vector<Cell::AttributeIcon> icons = cellFor(*item, 2, false, true, 2).drawAttributes();
    for (const Cell::AttributeIcon& icon : icons) drawn << icon.image;
    EXPECT_EQ(drawn, c.icons) << c.name;
    // No gaps: the slots follow one another from the first.
    for (std::size_t n = 0; n < icons.size(); ++n)
      EXPECT_EQ(icons[n].frame.x(), kWidth - 21 - 16.0 * n) << c.name;
  }
}

// Origins as the row's layout gives them: lower-left corners, y upwards from the row's bottom
// edge; what the frames' sizes are does not matter here.
TEST(PlaylistRowStyleTest, PartsMoveWithTheDetailsLevel) {
  const PlaylistItem::Ptr item = plainItem();
  // Turns a frame with its origin at the top left and y pointing down into the lower-left corner
  // with y pointing up. QRectF::bottom() is top plus height, so the badge at level 0, whose frame
  // ends at 36 in a row 28 high, gives 28 - 36 = -8.
  const auto origin = [](const QRectF& frame, int level) {
    return QPointF(frame.left(), Cell::rowHeightForLevel(level) - frame.bottom());
  };
  struct Part {
    const char* name;
    QRectF (Cell::*frame)() const;
    // Indexed by the details level, so each part needs exactly one entry for level 0, 1 and 2.
    QPointF origins[3];
  };
  // Frames are asked for even where the level hides the part: the label name has a place at level
  // 0 although it is not shown there. From level 1 to 2 the badge and the thumbnail indicator rise
  // by 7, half of the 14 points that the row gains, and so stay in its vertical middle.
  const std::vector<Part> parts = {
      {"badge", &Cell::badgeImageFrame, {QPointF(48, -8), QPointF(70, 0), QPointF(70, 7)}},
      {"warning", &Cell::warningImageFrame, {QPointF(71, 9), QPointF(7, 7), QPointF(7, 7)}},
      {"thumbnail indicator",
       &Cell::gettingThumbnailIndicatorFrame,
       {QPointF(89, 7), QPointF(94, 13), QPointF(94, 20)}},
      {"label name",
       &Cell::finderLabelDescriptionFrame,
       {QPointF(150, 22), QPointF(150, 5), QPointF(150, 21)}},
      {"label image", &Cell::finderLabelImageFrame, {QPointF(91, 9.5), QPointF(137, 7), QPointF(137, 23)}},
  };
  for (const int level : {0, 1, 2}) {
    const Cell cell = cellFor(*item, level);
    for (const Part& part : parts)
      EXPECT_EQ(origin((cell.*part.frame)(), level), part.origins[level]) << part.name << " level " << level;
    // The thumbnail keeps its x; its y moves above level 0.
    if (level > 0) {
      // Rises by 7 between the levels, as the badge does, so the badge and the indicator keep
      // their places relative to the thumbnail.
      EXPECT_EQ(origin(cell.thumbnailImageFrame(), level).y(), level == 1 ? 2 : 9) << level;
    }
    EXPECT_EQ(cell.thumbnailImageFrame().x(), cellFor(*item, 0).thumbnailImageFrame().x()) << level;
    // The rounded rectangle: the row inset 2.5 left and right, 1.5 top and bottom.
    EXPECT_EQ(cell.backgroundFrame(),
              QRectF(0, 0, kWidth, Cell::rowHeightForLevel(level)).adjusted(2.5, 1.5, -2.5, -1.5))
        << level;
  }
  // The widths expected in LoopActionsAndGainTakeThreeSlots subtract these same starts, 105 and
  // 135; the two tests have to change together.
  EXPECT_EQ(cellFor(*item, 0).titleFrame().x(), 105);
  EXPECT_EQ(cellFor(*item, 1).titleFrame().x(), 135);
  EXPECT_EQ(cellFor(*item, 2).titleFrame().x(), 135);
  EXPECT_EQ(cellFor(*item, 3).titleFrame().x(), 135);

  const Cell level0 = cellFor(*item, 0);
  // The three answers are joined with "or", so a single part shown at level 0 is enough to fail.
  EXPECT_FALSE(level0.showSubTitle() || level0.showThumbnailImageView() ||
               level0.showFinderLabelDescription());
  EXPECT_FALSE(cellFor(*item, 1).showVideoCodecDescrition());
  EXPECT_TRUE(cellFor(*item, 2).showVideoCodecDescrition());
  // plainItem sets no modification date, so the answer rests on the level and the kind of item and
  // not on a date being there.
  EXPECT_TRUE(cellFor(*item, 2).showLastModificationDate());
  EXPECT_FALSE(cellFor(*item, 1).showLastModificationDate());
  // The temporary item lives until the end of the whole statement, long enough for the cell to be
  // built and asked.
  EXPECT_FALSE(cellFor(*LivePlaylistItem::create(), 2).showLastModificationDate());
}

// The rows' layout at every details level, checked by what must hold of any layout rather than
// by its numbers: over a table of items (each kind, with badges and icons on and off), short and
// long titles, narrow and wide rows.

PlaylistItem::Ptr withTitle(PlaylistItem::Ptr item, const QString& title) {
  // Changes the item it is given and returns the same pointer. A caller that wants one kind with
  // two titles therefore needs a fresh item for each, or the second title would replace the first.
  item->setDisplayName(title);
  item->setVideoCodecDescription(QStringLiteral("Apple ProRes 422"));
  item->setMediaFileLastModificationDate(QDateTime(QDate(2026, 12, 1), QTime(9, 30)));
  return item;
}

void setActionCount(PlaylistItem& item, int count) {
  QVariantList actions;
  for (int i = 0; i < count; ++i) actions << QVariantMap{{"Action Name", "a"}};
  item.setActions(actions);
}

struct ItemKind {
  const char* name;
  // A plain function pointer, which works because the lambdas in the table capture nothing.
  // Storing a maker instead of an item gives each caller an item that no other case has changed.
  PlaylistItem::Ptr (*make)();
};

const std::vector<ItemKind>& itemKinds() {
  // Built at the first call and shared afterwards. That is harmless, as the table holds names and
  // makers but no items.
  static const std::vector<ItemKind> kinds = {
      {"plain video, no badge or icon", [] { return plainItem(); }},
      {"video with thumbnail, locked, captions at another frame rate",
       [] {
         PlaylistItem::Ptr item = plainItem();
         // These bytes are no picture. The layout tests place frames and do not paint the
         // thumbnail, so having some data is enough.
         item->setThumbnailData(QByteArray("thumbnail"));
         item->setIsLocked(true);
         item->setAvailableClosedCaptionTypes(QStringList{"CEA-708"});
         // One reason with two effects: the frame-rate warning and the crossed caption badge. With
         // the lock set above and the row idle, the three pictures compete for room in the same
         // row.
         item->setValidationErrorReason(ValidationErrorReasonIncorrectFrameRate);
         return item;
       }},
      {"video playing with every attribute icon",
       [] {
         PlaylistItem::Ptr item = plainItem();
         item->setPlaybackStatus(PlaylistItemPlaybackStatusPlaying);
         item->setPlaybackMode(PlaylistItemPlaybackModeStop);
         // Anything other than the 2 that the layout fixture passes as the default brings the
         // resize icon. Together with mode, actions, volume and field order this fills five slots,
         // the most that the table of icon conditions knows.
         item->setResizeMode(0);
         setActionCount(*item, 3);
         item->setAudioVolume(2.0);
         item->setReverseFieldOrder(true);
         item->setAvailableClosedCaptionTypes(QStringList{"CEA-608"});
         return item;
       }},
      {"sound file, paused, looping, quieter",
       [] {
         PlaylistItem::Ptr item = plainItem();
         item->setIsSoundFile(true);
         item->setPlaybackStatus(PlaylistItemPlaybackStatusPaused);
         item->setPlaybackMode(PlaylistItemPlaybackModeLoop);
         item->setAudioVolume(0.5);
         return item;
       }},
      {"still image holding its last frame",
       [] {
         PlaylistItem::Ptr item = plainItem();
         item->setIsStillImage(true);
         item->setPlaybackStatus(PlaylistItemPlaybackStatusHoldingLastFrame);
         item->setPlaybackMode(PlaylistItemPlaybackModeHoldLastFrame);
         // Here the item is not idle, so the warning is missing at level 0 and present above it,
         // unlike in the locked video's case.
         item->setValidationErrorReason(ValidationErrorReasonIncorrectFrameRate);
         return item;
       }},
      {"live item, playing, chained",
       [] {
         PlaylistItem::Ptr item = LivePlaylistItem::create();
         // A live item does not come from plainItem, so it has to be made valid here; without that
         // the playing badge would not appear.
         item->setValidationStatus(ValidationStatusValid);
         item->setPlaybackStatus(PlaylistItemPlaybackStatusPlaying);
         item->setPlaybackMode(PlaylistItemPlaybackModeChain);
         return item;
       }},
      {"offline live item",
       [] {
         PlaylistItem::Ptr item = LivePlaylistItem::create();
         item->setValidationStatus(ValidationStatusOffline);
         item->setValidationErrorReason(ValidationErrorReasonLiveSourceDisabled);
         return item;
       }},
      {"offline file with captions and actions",
       [] {
         PlaylistItem::Ptr item = plainItem();
         item->setValidationStatus(ValidationStatusOffline);
         item->setAvailableClosedCaptionTypes(QStringList{"ATSC"});
         setActionCount(*item, 2);
         return item;
       }},
      {"invalid file",
       [] {
         PlaylistItem::Ptr item = plainItem();
         item->setValidationStatus(ValidationStatusInvalid);
         return item;
       }},
      {"being validated, with every attribute icon",
       [] {
         PlaylistItem::Ptr item = plainItem();
         // Puts the validation indicators and the overlay that replaces the times into a row that
         // also has five icons, so the overlap test compares the two groups.
         item->setValidationStatus(ValidationStatusNotYetValidated);
         item->setPlaybackMode(PlaylistItemPlaybackModeChain);
         item->setResizeMode(0);
         setActionCount(*item, 1);
         item->setAudioVolume(0.2);
         item->setReverseFieldOrder(true);
         return item;
       }},
  };
  return kinds;
}

// A narrow row (and an odd width beside it), a window's default width and a wide screen. Below
// some 300 points the parts at the right run into the thumbnail.
constexpr double kRowWidths[] = {320, 331, 720, 1920};
// One title that fits easily and one far longer than its frame. layoutCases tells them apart by
// size() > 1 when naming a case, so the short one must stay a single character.
const QString kTitles[] = {QStringLiteral("A"), QString(300, QLatin1Char('W'))};

// One row to lay out. The details level is missing on purpose: it comes from the test's parameter,
// so the same cases serve each level.
struct LayoutCase {
  std::string name;
  PlaylistItem::Ptr item;
  double width;
};

// Ten kinds, four widths and two titles make 80 rows. The items are made anew at each call, so a
// test that changed one would not affect another test.
std::vector<LayoutCase> layoutCases() {
  std::vector<LayoutCase> cases;
  for (const ItemKind& kind : itemKinds())
    for (const double width : kRowWidths)
      for (const QString& title : kTitles)
        cases.push_back({std::string(kind.name) + ", " + (title.size() > 1 ? "long" : "short") +
                             " title, row " + std::to_string(int(width)) + " wide",
                         withTitle(kind.make(), title), width});
  return cases;
}

std::string describe(const QRectF& frame) {
  return QStringLiteral("(%1, %2, %3 x %4)")
      .arg(frame.x())
      .arg(frame.y())
      .arg(frame.width())
      .arg(frame.height())
      .toStdString();
}

std::string nameOf(const Cell::Subview& part) { return part.name.toStdString(); }

// The same at each details level.
class PlaylistRowLayoutTest : public ::testing::TestWithParam<int> {
 protected:
  int level() const { return GetParam(); }
  // Hides the free function of the same name inside the fixture's tests, which is why they wrap a
  // lone item in a LayoutCase. The height is taken from the level under test, not from the case.
  Cell cellFor(const LayoutCase& c) const {
    return Cell(c.item.get(), level(), false, true, 2, false,
                QSizeF(c.width, Cell::rowHeightForLevel(level())));
  }
  QRectF rowRect(const LayoutCase& c) const {
    return QRectF(0, 0, c.width, Cell::rowHeightForLevel(level()));
  }
};

// Every part's frame lies in its row, and what it draws lies inside the rounded rectangle. The
// badge's view at level 0 is the one frame that hangs out, 8 points below and above the row; the
// picture it shows is centred in the row.
TEST_P(PlaylistRowLayoutTest, EveryPartLiesInsideItsRow) {
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    const Cell cell = cellFor(c);
    const std::vector<Cell::Subview> parts = cell.subviews();
    ASSERT_FALSE(parts.empty());
    for (const Cell::Subview& part : parts) {
      // For a text this is the frame itself. For a picture it is replaced below by the smaller
      // area that the picture really covers, because a view may be larger than what it shows.
      QRectF drawn = part.frame;
      if (!part.image.isEmpty()) {
        const QPixmap picture = PlaylistRowImages::image(part.image);
        ASSERT_FALSE(picture.isNull()) << nameOf(part);
        // The size is taken in points and not in pixels, so a picture stored at a higher
        // resolution is not measured as too large.
        drawn = Cell::pictureFrame(part.frame, picture.deviceIndependentSize());
      }
      // The background is inset by 1.5 at the top and bottom, so at level 0 whatever is drawn has
      // 28 - 3 = 25 points of height to fit into.
      EXPECT_TRUE(cell.backgroundFrame().contains(drawn))
          << nameOf(part) << " draws in " << describe(drawn);
      if (level() == 0 && part.name == QLatin1String("badgeImageView")) {
        // The frame runs from -8 to 36, so its centre is 14, the middle of a row 28 high. The
        // containment check below cannot hold for it and is skipped.
        EXPECT_DOUBLE_EQ(part.frame.center().y(), rowRect(c).center().y());
        continue;
      }
      EXPECT_TRUE(rowRect(c).contains(part.frame)) << nameOf(part) << " at " << describe(part.frame);
    }
  }
}

// No two parts overlap: badges and icons keep off the texts and off one another, and the texts
// keep to their own places. The indicator shown while the thumbnail is being made sits on the
// thumbnail, inside it.
TEST_P(PlaylistRowLayoutTest, NoPartsOverlap) {
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<Cell::Subview> parts = cellFor(c).subviews();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // Starting at i + 1 looks at each pair once and does not compare a part with itself. Either
      // part of a pair can come first in the list, so the exception for the thumbnail has to test
      // both orders.
      for (std::size_t j = i + 1; j < parts.size(); ++j) {
        const Cell::Subview& a = parts[i];
        const Cell::Subview& b = parts[j];
        const bool overThumbnail = (a.name == QLatin1String("gettingThumbnailIndicator") &&
                                    b.name == QLatin1String("thumbnailImageView")) ||
                                   (b.name == QLatin1String("gettingThumbnailIndicator") &&
                                    a.name == QLatin1String("thumbnailImageView"));
        if (overThumbnail) {
          const Cell::Subview& thumbnail = a.name == QLatin1String("thumbnailImageView") ? a : b;
          const Cell::Subview& indicator = a.name == QLatin1String("thumbnailImageView") ? b : a;
          EXPECT_TRUE(thumbnail.frame.contains(indicator.frame)) << describe(indicator.frame);
          continue;
        }
        // QRectF::intersects asks for a shared area, so parts whose edges merely touch are
        // accepted, as is a text whose width has shrunk to zero.
        EXPECT_FALSE(a.frame.intersects(b.frame))
            << nameOf(a) << " " << describe(a.frame) << " overlaps " << nameOf(b) << " " << describe(b.frame);
      }
    }
  }
}

// The title starts where the level puts it, takes the free width of its line up to the next part
// at its right (times, the validation overlay, at level 0 the attribute icons), and keeps its
// height; however narrow the row, its width and every text's width is never negative.
TEST_P(PlaylistRowLayoutTest, TitleTakesTheFreeWidthOfItsLine) {
  constexpr double kMostGap = 8;  // between the title and the next part at its right
  // Taken from a cell without an item and with a height of 28 at any level: the start of the title
  // may depend on the level but not on the item, the row's width or its height.
  const double x = Cell(nullptr, level(), false, true, 2, false, QSizeF(kWidth, 28)).titleFrame().x();
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    const Cell cell = cellFor(c);
    const QRectF title = cell.titleFrame();
    EXPECT_EQ(title.x(), x);
    // Begins at the row's right edge and moves left to the nearest part on the title's line. If it
    // is still at the edge after the loop, nothing followed the title, and the check below reports
    // that.
    double nextRight = c.width;
    for (const Cell::Subview& part : cell.subviews()) {
      // Strict comparisons: a part that ends exactly where the title's line begins, such as a line
      // of text above or below it, does not limit the title. Badge and thumbnail drop out in the
      // next test because they start to the left of the title.
      const bool onTheLine = part.frame.top() < title.bottom() && part.frame.bottom() > title.top();
      if (onTheLine && part.frame.left() >= title.left() && part.name != QLatin1String("titleTextField"))
        nextRight = std::min(nextRight, part.frame.left());
    }
    EXPECT_LT(nextRight, c.width) << "a part follows the title on its line";
    // Together with the next check this bounds the title from both sides: it may not run into its
    // neighbour, nor stop more than kMostGap before it and waste room.
    EXPECT_LE(title.right(), nextRight);
    EXPECT_LE(nextRight - title.right(), kMostGap) << "title ends at " << title.right() << ", next part at "
                                                    << nextRight;
    // Compared with a plain item in a row of the same width, so neither icons nor a long title may
    // change the height.
    EXPECT_EQ(title.height(), cellFor(LayoutCase{c.name, plainItem(), c.width}).titleFrame().height());
  }
  for (const ItemKind& kind : itemKinds()) {
    const PlaylistItem::Ptr item = withTitle(kind.make(), QStringLiteral("A"));
    // Covers rows far too narrow to be usable. At level 0 the title's free width is the row less
    // 95 and 105, which for a row of 100 would be -100; such a result has to be held at zero.
    for (int width = 0; width <= 340; ++width) {
      const Cell cell(item.get(), level(), false, true, 2, false,
                      QSizeF(width, Cell::rowHeightForLevel(level())));
      for (const Cell::Subview& part : cell.subviews())
        if (part.kind == Cell::Subview::Kind::Text) {
          // An ASSERT, so that the first width that fails is reported and the hundreds of widths
          // after it are not.
          ASSERT_GE(part.frame.width(), 0)
              << kind.name << ", " << nameOf(part) << ", row " << width << " wide";
        }
      ASSERT_EQ(cell.titleFrame().x(), x) << kind.name << ", row " << width << " wide";
    }
  }
}

// Levels 1 and 2, against the level below.
class PlaylistRowLevelAboveTest : public PlaylistRowLayoutTest {};

// Each level shows every part the level below shows, and more.
TEST_P(PlaylistRowLevelAboveTest, ShowsWhatTheLevelBelowShows) {
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    // Has the height of its own level, as a real row would. The level must be at least 1 here, or
    // this would ask for level -1.
    const Cell below(c.item.get(), level() - 1, false, true, 2, false,
                     QSizeF(c.width, Cell::rowHeightForLevel(level() - 1)));
    QStringList shown;
    // Compares names and not frames, because a part that remains may move when the level changes.
    for (const Cell::Subview& part : cellFor(c).subviews()) shown << part.name;
    QStringList belowShown;
    for (const Cell::Subview& part : below.subviews()) belowShown << part.name;
    for (const QString& name : belowShown) EXPECT_TRUE(shown.contains(name)) << name.toStdString();
    // The search by name does not notice how often a name occurs, so the number of parts is
    // compared as well.
    EXPECT_GE(shown.size(), belowShown.size());
  }
  // Nothing unusual about it: more details at each level all the same.
  const LayoutCase plain{"plain", plainItem(), kWidth};
  const Cell plainBelow(plain.item.get(), level() - 1, false, true, 2, false,
                        QSizeF(kWidth, Cell::rowHeightForLevel(level() - 1)));
  // Strictly more, unlike above: a plain item has no badge or icon that could account for the
  // difference. From level 1 to 2 it gains the codec and the modification date.
  EXPECT_GT(cellFor(plain).subviews().size(), plainBelow.subviews().size());
}

// The last argument names the runs Level0 to Level2. GoogleTest accepts only letters, digits and
// underscores there, and the names must differ within the suite.
INSTANTIATE_TEST_SUITE_P(DetailsLevels, PlaylistRowLayoutTest, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Level" + std::to_string(info.param);
                         });

// Level 0 is left out because it has no level below. Tests of the base fixture are not inherited,
// so ShowsWhatTheLevelBelowShows is what runs for these two values.
INSTANTIATE_TEST_SUITE_P(DetailsLevels, PlaylistRowLevelAboveTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Level" + std::to_string(info.param);
                         });

// Rows grow with the details level; levels above 2 are drawn as 2.
TEST(PlaylistRowStyleTest, RowsGrowWithTheDetailsLevel) {
  EXPECT_LT(Cell::rowHeightForLevel(0), Cell::rowHeightForLevel(1));
  EXPECT_LT(Cell::rowHeightForLevel(1), Cell::rowHeightForLevel(2));
  for (const int level : {3, 4, 100}) EXPECT_EQ(Cell::rowHeightForLevel(level), Cell::rowHeightForLevel(2));
}

TEST(PlaylistRowStyleTest, TooltipsByPart) {
  PlaylistItem::Ptr item = plainItem();
  // Invalid status, wrong frame rate and a CEA-608 track together give badge, warning and caption
  // badge a tooltip each, so a mix-up between the three areas would show. Level 1 is the lowest
  // that has a caption badge.
  item->setValidationStatus(ValidationStatusInvalid);
  item->setValidationErrorReason(ValidationErrorReasonIncorrectFrameRate);
  item->setAvailableClosedCaptionTypes(QStringList{"CEA-608"});
  const Cell cell = cellFor(*item, 1);
  EXPECT_EQ(cell.toolTipAt(cell.badgeImageFrame().center()),
            QStringLiteral("Media is in an unsupported format"));
  EXPECT_EQ(cell.toolTipAt(cell.warningImageFrame().center()), Cell::warningMessage());
  EXPECT_EQ(cell.toolTipAt(cell.closedCaptionImageFrame().center()),
            QStringLiteral("The CC track is CEA-608. Only CEA-708 tracks in HD are supported."));
  // A part without a tooltip answers with no value.
  EXPECT_EQ(cell.toolTipAt(cell.titleFrame().center()), std::nullopt);
  // Empty tooltips show nothing.
  const PlaylistItem::Ptr valid = plainItem();
  // The badge of a valid, idle row has an empty text. It must come back as no value too, so that a
  // caller needs one check and does not open an empty tooltip.
  EXPECT_EQ(cellFor(*valid, 1).toolTipAt(cellFor(*valid, 1).badgeImageFrame().center()), std::nullopt);
}

TEST(PlaylistRowStyleTest, FilesCarryNoLabelOnLinux) {
  // Only builds an address, so the file need not exist. Having no colour matters for the text: an
  // idle row without a label is drawn in black.
  const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/clip.mov"));
  EXPECT_FALSE(Cell::finderColorWithURL(url).has_value());
  EXPECT_EQ(Cell::finderLabelWithURL(url), QString(""));
}

TEST(PlaylistRowStyleTest, EveryNamedPictureIsBuiltIn) {
  // Kept by hand, so a new picture's name has to be added here. The layout tests load just the
  // pictures that their items happen to show, which leaves names such as MIDI or InPoint_Yellow to
  // this list.
  const QStringList names = {
      "Playing",
      "PlaySmall",
      "Paused",
      "PausedSmall",
      "HoldLastFrameBadge",
      "HoldLastSmall",
      "Offline",
      "OfflineSmall",
      "Locked",
      "LockedSmall",
      "CC",
      "CCNotPreserved",
      "AudioVolumeGain",
      "ReverseFieldBadge",
      "Invalid",
      "SmallInvalid",
      "InPoint_Yellow",
      "OutPoint_Yellow",
      "Loop",
      "MIDI",
      "StopAtEnd",
      "HoldLastFrame",
      "Chain",
      "resize",
      "Action",
      "Warning",
  };
  for (const QString& name : names) {
    const QPixmap image = PlaylistRowImages::image(name);
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    // Measured in the pixmap's own pixels, unlike the point sizes used for the layout, so a
    // picture of higher resolution has to keep within 64 as well.
    EXPECT_LE(std::max(image.width(), image.height()), 64) << name.toStdString();
  }
  // An unknown name gives a null pixmap, not a substitute picture. The isNull checks above depend
  // on this: with a substitute they would pass for a misspelt name.
  EXPECT_TRUE(PlaylistRowImages::image(QStringLiteral("NoSuchPicture")).isNull());
}

}  // namespace
