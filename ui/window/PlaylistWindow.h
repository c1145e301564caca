#pragma once

#include "ContextMenuDelegate.h"
#include "KeyboardAwareWindow.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"
#include "VNKTimeFormatter.h"

#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class BasicBlackView;
class CountersBackgroundView;
class DraggableTableView;
class NavigationContentView;
class PatternView;
class PlaylistRowDelegate;
class PlaylistDocument;
class PlaylistItemListModel;
class PlaylistPasteboardWatch;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;
class UserDefaults;

// The playlist window's widgets: the table, the transport control, the mode buttons, the
// counters and labels. It forwards the operator's actions to its controller and mirrors what the
// controller sets; every widget is named after its outlet.
//
// The window lies on a PatternView ("patternView"). The bars above and below the table are
// BasicBlackViews ("headerView" with a line along its bottom edge, "footerView" with one along its
// top edge), and so is the table's background ("playlistBackgroundView", clear in the standard
// look so that the pattern shows). The counters lie on a CountersBackgroundView
// ("countersBackgroundView") under their choice pop-ups ("elapsedCounterPopUpButton",
// "remainingCounterPopUpButton"); the transport segments on a NavigationContentView
// ("navigationContentView"). With the user default "BlackInterface" set when the window is made,
// the window takes the dark palette and the choice pop-ups are BlackPopUpButtons; without it the
// standard palette and pop-ups.
//
// The table is a DraggableTableView ("tableView") on a PlaylistItemListModel. Its row painting is
// the view's item delegate (`tableView()->setItemDelegate`); rows share one height, the
// delegate's size hint, read again whenever the details level changes (`detailsLevelDidChange`).
class PlaylistWindow : public KeyboardAwareWindow, public PlaylistWindowView, public ContextMenuDelegate {
  Q_OBJECT

 public:
  // Makes the documents' windows: a controller and its playlist window for each.
  static void installWindowFactory();
  // What puts the application's menus into each new window's menu bar, after the window's own
  // menus are built; none leaves the window's own menus. Main thread.
  static void setMenuInstaller(std::function<void(QMainWindow&, PlaylistWindow&)> installer);

  PlaylistWindow(PlaylistWindowController* controller, PlaylistDocument& document);
  ~PlaylistWindow() override;

  // The counter font in the resources, and its family, registered once from there (empty when
  // the resource cannot be read).
  static QString counterFontResourcePath();
  static QString counterFontFamily();
  // A key press as the controller reads it.
  static PlaylistWindowController::KeyEvent keyEventFromQt(const QKeyEvent& event);

  DraggableTableView* tableView() const { return tableView_; }
  PlaylistItemListModel* tableModel() const { return model_; }
  // Whether the clipboard holds items, as the Edit menu asks it.
  const PlaylistPasteboardWatch* pasteboardWatch() const { return pasteboardWatch_; }
  // Whether the window was made with the dark interface.
  bool isBlackInterface() const { return blackInterface_; }
  // The document's row details level, 0 to 2.
  uint64_t detailsLevel() const { return detailsLevel_; }
  // The row context menu and its two entries that depend on the rows.
  QMenu* clipContextualMenu() const { return clipContextualMenu_; }
  // ContextMenuDelegate.
  QMenu* tableViewMenuForRows(VNKTableViewWithMenu* tableView, const IndexSet& rows) override;

  // PlaylistWindowView.
  IndexSet selectedRows() const override;
  void selectRows(const IndexSet& rows) override;
  int64_t clickedRow() const override { return clickedRow_; }
  void reloadTable() override;
  void detailsLevelChanged(uint64_t level) override;
  void setText(Field field, const QString& text) override;
  void setSeconds(Field field, double seconds) override;
  void setSegmentImages(const QStringList& imageNames) override;
  void setModeButtonStates(bool loop, bool chain, bool cue) override;
  void setPlaybackControlsEnabled(bool enabled) override;
  bool keyButtonState() const override;
  void setKeyButtonState(bool on) override;
  bool isKeyButtonEnabled() const override;
  void setKeyButtonEnabled(bool enabled) override;
  int lockButtonState() const override;
  void setLockButtonState(int state) override;
  void makeKeyAndOrderFront() override;
  void beep() override;
  void showWindow() override;
  QRectF frame() const override { return QRectF(frameGeometry()); }
  void setFrame(const QRectF& frame) override;
  void closeWindow() override;
  void detachController() override;

  // -- counters and progress --
  void setClipProgressValue(double value) override;
  void setPlaylistProgressValue(double value) override;
  void setAccurateSliderValue(double value) override;
  void setScrubTimes(double position, double remaining) override;
  bool isScrubPopoverShown() const override;
  void showScrubPopover(const QString& itemName) override;
  void setCounterMenuStates(bool playlistElapsed, bool playlistRemaining) override;
  void setLockButtonImage(const QString& imageName) override;
  void setDropHereImageHidden(bool hidden) override;
  void scrollRowToVisibleAfterRelayout(int64_t row) override;
  // The two progress bars ("clipPlaybackProgressView", "playlistPlaybackProgressView") and the
  // scrub popover ("scrubPopover", a popup frame) with its accurate slider.
  class PlaybackProgressView* clipPlaybackProgressView() const { return clipPlaybackProgressView_; }
  class PlaybackProgressView* playlistPlaybackProgressView() const { return playlistPlaybackProgressView_; }
  class QFrame* scrubPopover() const { return scrubPopover_; }
  // The accurate slider's steps for its 0 to 1.
  static constexpr int kAccurateSliderScale = 10000;

  // -- adding files --
  void runOpenPanel(const OpenPanelOptions& options, std::function<void(const QList<QUrl>&)> completion) override;
  int64_t selectedRowMostRecentlyAdded() const override;

  // -- editing commands --
  void runStillImageDurationSheet(std::function<void(int returnCode, double seconds)> didEnd) override;
  void runLiveClipSheet(std::shared_ptr<LiveClipSheet> sheet, std::function<void(int returnCode)> didEnd) override;
  void liveClipSheetSourcesChanged() override;
  void runOfflineClipPanel(const OfflineClipPanelOptions& options,
                           std::function<void(const std::optional<OfflineClipPanelAnswer>&)> completion) override;
  // The "Clip" menu of the editing commands.
  QMenu* clipMenu() const { return clipMenu_; }

  // -- search and scrolling --
  QRectF rectOfRow(int64_t row) const override;
  QRectF visibleRect() const override;
  int64_t firstVisibleRow() const override;
  void scrollToOrigin(const QPointF& origin, bool animated, std::function<void()> completion) override;
  void setTableScrolling(bool scrolling) override;
  bool isSearchViewShown() const override;
  void setSearchViewShown(bool shown) override;
  QString searchFieldText() const override;
  void setSearchFieldText(const QString& text) override;
  void setMatchNumberText(const QString& text) override;
  void setReturnToBeginningEndingImage(const QString& imageName) override;
  void showReturnToBeginningEndingView() override;
  // The search bar ("searchView") above the table, and the wrap overlay
  // ("returnToBeginningEndingView" with its "returnToBeginningEndingImageView") over it: 0.5 s
  // fading in, then 1.5 s fading out.
  class PlaylistSearchBar* searchView() const { return searchView_; }
  QWidget* returnToBeginningEndingView() const;
  class QAbstractAnimation* returnToBeginningEndingAnimation() const { return returnToBeginningEndingAnimation_; }
  // The window's own animated scroll of the table (0.3 s on its vertical scroll bar).
  class QAbstractAnimation* scrollAnimation() const;

 signals:
  // The details level changed; the rows were laid out again.
  void detailsLevelDidChange(int level);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* label(Field field) const;
  QWidget* buildHeader(QWidget* parent, UserDefaults& defaults, NotificationCenter* center);
  QWidget* buildCounters(QWidget* parent, UserDefaults& defaults);
  QComboBox* makeCounterPopUp(QWidget* parent, const char* name, const QStringList& titles, bool playlist);
  bool forwardKey(QKeyEvent* event);
  void buildMenus();
  static std::function<void(QMainWindow&, PlaylistWindow&)>& menuInstaller();
  void buildEditMenu();
  void updateEditMenu();
  void editCommand(PlaylistWindowController::EditCommand command);

  PlaylistWindowController* controller_;
  bool blackInterface_ = false;
  PatternView* patternView_ = nullptr;
  BasicBlackView* headerView_ = nullptr;
  BasicBlackView* playlistBackgroundView_ = nullptr;
  BasicBlackView* footerView_ = nullptr;
  CountersBackgroundView* countersBackgroundView_ = nullptr;
  NavigationContentView* navigationContentView_ = nullptr;
  QComboBox* elapsedCounterPopUpButton_ = nullptr;
  QComboBox* remainingCounterPopUpButton_ = nullptr;
  PlaylistItemListModel* model_ = nullptr;
  DraggableTableView* tableView_ = nullptr;
  PlaylistRowDelegate* rowDelegate_ = nullptr;
  PlaylistPasteboardWatch* pasteboardWatch_ = nullptr;
  QMenu* editMenu_ = nullptr;
  QMenu* clipContextualMenu_ = nullptr;
  QAction* editLiveClipMenuItem_ = nullptr;
  QAction* revealInFinderMenuItem_ = nullptr;
  QAction* singleRowMenuItem_ = nullptr;
  std::vector<std::pair<PlaylistWindowController::EditCommand, QAction*>> editActions_;
  uint64_t detailsLevel_ = 0;
  std::array<QToolButton*, 5> segments_{};
  QToolButton* loopButton_ = nullptr;
  QToolButton* chainButton_ = nullptr;
  QToolButton* cueButton_ = nullptr;
  QToolButton* alphaKeyButton_ = nullptr;
  QToolButton* enablePlaybackControlsButton_ = nullptr;
  std::array<QLabel*, 9> labels_{};
  int64_t clickedRow_ = -1;
  bool closing_ = false;
  VNKTimeFormatter timeFormatter_;

  // -- counters and progress --
  void buildProgressAndScrub(class QHBoxLayout* footer);
  std::unique_ptr<class PlaybackProgressView_Protocol> progressDelegate_;
  class PlaybackProgressView* clipPlaybackProgressView_ = nullptr;
  class PlaybackProgressView* playlistPlaybackProgressView_ = nullptr;
  class QFrame* scrubPopover_ = nullptr;
  class QSlider* clipPlaybackAccurateProgressSlider_ = nullptr;
  QLabel* scrubPositionField_ = nullptr;
  QLabel* scrubRemainingField_ = nullptr;
  QLabel* scrubItemNameField_ = nullptr;
  QLabel* dropVideoPlaylistHereImageView_ = nullptr;
  std::array<QAction*, 4> counterMenuItems_{};
  std::array<QToolButton*, 3> detailsLevelSegments_{};

  // -- adding files --
  QAction* addClipsMenuItem_ = nullptr;

  // -- editing commands --
  void buildEditingCommands();
  QMenu* clipMenu_ = nullptr;
  class StillImageDurationDialog* stillImageDurationPanel_ = nullptr;
  class LiveClipDialog* makeLiveClipPanel_ = nullptr;

  // -- search and scrolling --
  void buildSearchAndScrolling();
  class PlaylistSearchBar* searchView_ = nullptr;
  class VNKColorView* returnToBeginningEndingView_ = nullptr;
  QLabel* returnToBeginningEndingImageView_ = nullptr;
  class QGraphicsOpacityEffect* returnToBeginningEndingOpacity_ = nullptr;
  class QAbstractAnimation* returnToBeginningEndingAnimation_ = nullptr;
  class QPropertyAnimation* scrollAnimation_ = nullptr;
  std::function<void()> scrollCompletion_;

  // -- speed and jog/shuttle bar --
 public:
  bool isSpeedViewShown() const override;
  void setSpeedViewShown(bool shown, bool animated) override;
  void setSpeedSliderPosition(double position) override;
  void redrawJogShuttleSlider() override;
  void returnJogShuttleToZero() override;
  // The bar under the table ("speedView") with the speed label; the window turns its mark on.
  class PlaylistSpeedBar* speedView() const { return speedView_; }

 private:
  void buildSpeedBar(QVBoxLayout* layout, QHBoxLayout* footer);
  class PlaylistSpeedBar* speedView_ = nullptr;

  // -- MIDI assignment --
 public:
  void showMIDIAssignmentSheet() override;
  void closeMIDIAssignmentSheet() override;
  void showMIDIOutputConfigurationSheet(const QString& channel, const QString& note) override;
  void closeMIDIOutputConfigurationSheet() override;
  QString midiOutputChannelText() const override;
  QString midiOutputNoteText() const override;
  void setMIDIOutputConfigurationMessage(const QString& text) override;
  // The learn sheet and the output sheet while they exist (made on first use).
  class MIDIAssignmentDialog* midiAssignmentWindow() const { return midiAssignmentWindow_; }
  class MIDIOutputConfigurationDialog* midiOutputConfigurationWindow() const { return midiOutputConfigurationWindow_; }

 private:
  // The transport segments and the mode buttons become assignable; the row menu gets its
  // entries ("assignMIDINoteMenuItem", "clearMIDINoteMenuItem", "configureMIDIOutputMenuItem").
  void buildMIDIAssignment();
  class MIDIAssignmentDialog* midiAssignmentWindow_ = nullptr;
  class MIDIOutputConfigurationDialog* midiOutputConfigurationWindow_ = nullptr;
};
