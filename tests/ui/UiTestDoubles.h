#pragma once

#include "ApplicationDelegateProtocol.h"
#include "NotificationCenter.h"
#include "PlaybackController_Delegate.h"
#include "PlaylistWindowView.h"
#include "StubPlaybackController.h"
#include "TestSupport.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A player that records the windows' requests, one line each ("play B 0 cue=1", "pause",
// "resume", "stop", "startOutput", "stepBackward", "seek 2", "alphaKey 1", "lock 1"), answers with
// the status the test sets, and hands the delegate role over as the real player does.
class RecordingPlayer : public StubPlaybackController {
 public:
  int32_t statusNow = 1;
  bool startOutputSucceeds = true;
  bool locked = false;
  bool alphaKey = false;
  QStringList calls;

  int32_t status() const override { return statusNow; }
  bool startOutput() override {
    calls << QStringLiteral("startOutput");
    if (startOutputSucceeds) statusNow = 1;
    return startOutputSucceeds;
  }
  bool playItem(const PlaylistItem::Ptr& item, double atPosition, bool cue, bool holdLastFrame) override {
    lastHoldLastFrame = holdLastFrame;
    calls << QStringLiteral("play %1 %2 cue=%3")
                 .arg(item ? item->displayName() : QStringLiteral("none"))
                 .arg(atPosition)
                 .arg(int(cue));
    return true;
  }
  void pause() override { calls << QStringLiteral("pause"); }
  void resume() override { calls << QStringLiteral("resume"); }
  void stop() override { calls << QStringLiteral("stop"); }
  void stepBackward() override { calls << QStringLiteral("stepBackward"); }
  void stepForward() override { calls << QStringLiteral("stepForward"); }
  void setCurrentPositionInSeconds(double seconds) override { calls << QStringLiteral("seek %1").arg(seconds); }
  bool alphaKeyState() const override { return alphaKey; }
  void setAlphaKeyState(bool state) override {
    alphaKey = state;
    calls << QStringLiteral("alphaKey %1").arg(int(state));
    NotificationCenter::defaultCenter().post(QStringLiteral("alphaKeyValueDidChange"), this);
  }
  bool isLocked() const override { return locked; }
  void setIsLocked(bool value) override {
    locked = value;
    calls << QStringLiteral("lock %1").arg(int(value));
    NotificationCenter::defaultCenter().post(QStringLiteral("controlsLockedValueDidChange"), this);
  }
  PlaybackController_Delegate* delegate() const override { return delegate_; }
  void setDelegate(PlaybackController_Delegate* delegate) override {
    if (delegate == delegate_) return;
    PlaybackController_Delegate* previous = delegate_;
    delegate_ = delegate;
    if (previous) previous->relinquishPlayerDelegate();
    if (delegate) {
      delegate->playbackStatusDidChange(statusNow);
      delegate->becomePlayerDelegate();
    }
  }

  bool lastHoldLastFrame = false;

 private:
  PlaybackController_Delegate* delegate_ = nullptr;
};

// The shell as the windows reach it: the player, the time information, and the as-run lines,
// recorded as "document|text" with " (problem)" and " (shown)" when flagged.
class AsRunRecorder : public ApplicationDelegateProtocol {
 public:
  PlaybackController* player = nullptr;
  TimeInformations* times = nullptr;
  QString cacheFilePath;
  QStringList lines;

  PlaybackController* videoPlayer() override { return player; }
  TimeInformations* timeInformations() override { return times; }
  void writeStringToAsRunLog(const QString& text, const QString& documentName, bool isProblem, bool show) override {
    QString line = documentName + QLatin1Char('|') + text;
    if (isProblem) line += QStringLiteral(" (problem)");
    if (show) line += QStringLiteral(" (shown)");
    lines << line;
  }
  QString resumePlaybackCacheFilePath() override { return cacheFilePath; }

  // The shell of the test, answering with `videoPlayer` and a resume cache of its own.
  void install(PlaybackController* videoPlayer) {
    player = videoPlayer;
    cacheFilePath = TestSupport::makeTempDir(QStringLiteral("resume")) + QStringLiteral("/resume.plist");
    ApplicationDelegateProtocol::setApplicationDelegate(this);
  }

  // -- MIDI assignment --
  // The MIDI entry points, one line each: "start learning", "stop learning",
  // "set note N channel C control I part P", "send note N channel C".
  QStringList midiCalls;
  void startLearningMIDINoteForWindowController(PlaylistWindowControllerProtocol*) override {
    midiCalls << QStringLiteral("start learning");
  }
  void stopLearningMIDINoteForWindowController(PlaylistWindowControllerProtocol*) override {
    midiCalls << QStringLiteral("stop learning");
  }
  void setMIDINote(int32_t note, int32_t channel, int32_t controlIndex, int32_t controlPartIndex) override {
    midiCalls << QStringLiteral("set note %1 channel %2 control %3 part %4").arg(note).arg(channel).arg(controlIndex).arg(controlPartIndex);
  }
  void sendMIDINote(int32_t note, int32_t channel) override {
    midiCalls << QStringLiteral("send note %1 channel %2").arg(note).arg(channel);
  }
};

// The window's widgets as plain values.
class FakePlaylistWindowView : public PlaylistWindowView {
 public:
  IndexSet selection;
  int64_t clicked = -1;
  QMap<Field, QString> texts;
  QMap<Field, double> seconds;
  QStringList segmentImages;
  bool loop = false, chain = false, cue = false;
  bool controlsEnabled = true;
  bool keyOn = false;
  bool keyEnabled = false;
  int lock = 0;
  int reloads = 0;
  int fronts = 0;
  int beeps = 0;
  bool closed = false;
  // The file panels asked for, and what the next one answers (then cleared).
  std::vector<OpenPanelOptions> openPanels;
  QList<QUrl> openPanelAnswer;

  IndexSet selectedRows() const override { return selection; }
  void selectRows(const IndexSet& rows) override { selection = rows; }
  int64_t clickedRow() const override { return clicked; }
  void reloadTable() override { ++reloads; }
  void setText(Field field, const QString& text) override { texts[field] = text; }
  void setSeconds(Field field, double value) override { seconds[field] = value; }
  void setSegmentImages(const QStringList& names) override { segmentImages = names; }
  void setModeButtonStates(bool l, bool ch, bool c) override {
    loop = l;
    chain = ch;
    cue = c;
  }
  void setPlaybackControlsEnabled(bool enabled) override { controlsEnabled = enabled; }
  bool keyButtonState() const override { return keyOn; }
  void setKeyButtonState(bool on) override { keyOn = on; }
  bool isKeyButtonEnabled() const override { return keyEnabled; }
  void setKeyButtonEnabled(bool enabled) override { keyEnabled = enabled; }
  int lockButtonState() const override { return lock; }
  void setLockButtonState(int state) override { lock = state; }
  void makeKeyAndOrderFront() override { ++fronts; }
  void beep() override { ++beeps; }
  void showWindow() override {}
  void closeWindow() override { closed = true; }
  void runOpenPanel(const OpenPanelOptions& options, std::function<void(const QList<QUrl>&)> completion) override {
    openPanels.push_back(options);
    const QList<QUrl> answer = std::exchange(openPanelAnswer, {});
    completion(answer);
  }

  // -- counters and progress --
  double clipProgress = 0;
  double playlistProgress = 0;
  double sliderValue = 0;
  double scrubPosition = -1, scrubRemaining = -1;
  bool popoverShown = false;
  QStringList popovers;  // the item names of the popovers shown
  bool menuPlaylistElapsed = false, menuPlaylistRemaining = false;
  QString lockImage;
  bool dropHereHidden = false;
  std::vector<int64_t> revealedRows;
  void setClipProgressValue(double value) override { clipProgress = value; }
  void setPlaylistProgressValue(double value) override { playlistProgress = value; }
  void setAccurateSliderValue(double value) override { sliderValue = value; }
  void setScrubTimes(double position, double remaining) override {
    scrubPosition = position;
    scrubRemaining = remaining;
  }
  bool isScrubPopoverShown() const override { return popoverShown; }
  void showScrubPopover(const QString& itemName) override {
    popoverShown = true;
    popovers << itemName;
  }
  void setCounterMenuStates(bool elapsed, bool remaining) override {
    menuPlaylistElapsed = elapsed;
    menuPlaylistRemaining = remaining;
  }
  void setLockButtonImage(const QString& name) override { lockImage = name; }
  void setDropHereImageHidden(bool hidden) override { dropHereHidden = hidden; }
  void scrollRowToVisibleAfterRelayout(int64_t row) override { revealedRows.push_back(row); }

  // -- adding files --
  // The selected row most recently added to the selection; -1: the selection's last row.
  int64_t mostRecentlySelectedRow = -1;
  int64_t selectedRowMostRecentlyAdded() const override {
    return mostRecentlySelectedRow >= 0 ? mostRecentlySelectedRow : PlaylistWindowView::selectedRowMostRecentlyAdded();
  }

  // -- editing commands --
  // The sheets and panels asked for, and how the next one ends (then cleared). The live-clip
  // sheet is left to `liveClipSheetEnds` (set: the fields the test filled in it, then that end).
  int stillImageSheets = 0;
  std::optional<double> stillImageSheetAnswer;
  std::shared_ptr<LiveClipSheet> liveClipSheet;
  std::function<void(int)> liveClipSheetDidEnd;
  int liveClipSheetReloads = 0;
  std::vector<OfflineClipPanelOptions> offlineClipPanels;
  std::optional<OfflineClipPanelAnswer> offlineClipPanelAnswer;
  void runStillImageDurationSheet(std::function<void(int, double)> didEnd) override {
    ++stillImageSheets;
    const std::optional<double> answer = std::exchange(stillImageSheetAnswer, std::nullopt);
    didEnd(answer ? 1 : 0, answer.value_or(0));
  }
  void runLiveClipSheet(std::shared_ptr<LiveClipSheet> sheet, std::function<void(int)> didEnd) override {
    liveClipSheet = std::move(sheet);
    liveClipSheetDidEnd = std::move(didEnd);
  }
  void liveClipSheetSourcesChanged() override { ++liveClipSheetReloads; }
  void runOfflineClipPanel(const OfflineClipPanelOptions& options,
                           std::function<void(const std::optional<OfflineClipPanelAnswer>&)> completion) override {
    offlineClipPanels.push_back(options);
    completion(std::exchange(offlineClipPanelAnswer, std::nullopt));
  }

  // -- search and scrolling --
  // The table as rows `rowHeight` high under a clip view `clipHeight` high whose bounds start at
  // `visibleOrigin`; the first visible row follows from them unless `firstVisible` is set.
  double rowHeight = 20;
  double clipHeight = 200;
  QPointF visibleOrigin;
  std::optional<int64_t> firstVisible;
  // The scrolls asked for, "ROW-AT-TOP animated" or "... at once" by the origin's row; an animated
  // one stays on its way until `finishScrollAnimation`.
  QStringList scrolls;
  QPointF scrollTarget;
  std::function<void()> scrollCompletion;
  bool tableScrolling = false;
  bool searchShown = false;
  QString searchText;
  QString matchNumberText;
  QString overlayImage;
  int overlayShowings = 0;

  QRectF rectOfRow(int64_t row) const override { return QRectF(0, double(row) * rowHeight, 400, rowHeight); }
  QRectF visibleRect() const override { return QRectF(visibleOrigin, QSizeF(400, clipHeight)); }
  int64_t firstVisibleRow() const override {
    return firstVisible ? *firstVisible : int64_t(visibleOrigin.y() / rowHeight);
  }
  void scrollToOrigin(const QPointF& origin, bool animated, std::function<void()> completion) override {
    scrolls << QStringLiteral("%1 %2").arg(origin.y() / rowHeight).arg(animated ? "animated" : "at once");
    if (animated) {
      scrollTarget = origin;
      scrollCompletion = std::move(completion);
      return;
    }
    visibleOrigin = origin;
    if (completion) completion();
  }
  bool scrollAnimationRunning() const { return bool(scrollCompletion); }
  void finishScrollAnimation() {
    visibleOrigin = scrollTarget;
    if (std::function<void()> completion = std::exchange(scrollCompletion, {})) completion();
  }
  void setTableScrolling(bool scrolling) override { tableScrolling = scrolling; }
  bool isSearchViewShown() const override { return searchShown; }
  void setSearchViewShown(bool shown) override { searchShown = shown; }
  QString searchFieldText() const override { return searchText; }
  void setSearchFieldText(const QString& text) override { searchText = text; }
  void setMatchNumberText(const QString& text) override { matchNumberText = text; }
  void setReturnToBeginningEndingImage(const QString& imageName) override { overlayImage = imageName; }
  void showReturnToBeginningEndingView() override { ++overlayShowings; }

  // -- MIDI assignment --
  // The sheets as flags, the output sheet's fields as texts the test types.
  bool midiAssignmentSheetShown = false;
  bool midiOutputSheetShown = false;
  QString midiOutputChannel, midiOutputNote, midiOutputMessage;
  void showMIDIAssignmentSheet() override { midiAssignmentSheetShown = true; }
  void closeMIDIAssignmentSheet() override { midiAssignmentSheetShown = false; }
  void showMIDIOutputConfigurationSheet(const QString& channel, const QString& note) override {
    midiOutputSheetShown = true;
    midiOutputChannel = channel;
    midiOutputNote = note;
  }
  void closeMIDIOutputConfigurationSheet() override { midiOutputSheetShown = false; }
  QString midiOutputChannelText() const override { return midiOutputChannel; }
  QString midiOutputNoteText() const override { return midiOutputNote; }
  void setMIDIOutputConfigurationMessage(const QString& text) override { midiOutputMessage = text; }
};
