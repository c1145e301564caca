#pragma once

#include "IndexSet.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <QList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class LiveClipSheet;

// The widgets of a playlist window as its controller reaches them: the table's selection, the
// counters and labels, the buttons' states. The window implements it; tests use a fake.
class PlaylistWindowView {
 public:
  // Text fields, by their outlet names.
  enum class Field {
    elapsedBigTextField,
    remainingBigTextField,
    elapsedTextField,
    durationTextField,
    clipInfoTextField,
    playerDescriptionLabel,
    selectedClipCountTextField,
    clipCountTextField,
    speedLabel,
  };

  virtual ~PlaylistWindowView() = default;

  // The table.
  virtual IndexSet selectedRows() const = 0;
  virtual void selectRows(const IndexSet& rows) = 0;
  // The row of the last double click; -1 below the last row.
  virtual int64_t clickedRow() const = 0;
  virtual void reloadTable() = 0;
  // The document's row details level (0, 1 or 2), told at the start and at every change.
  virtual void detailsLevelChanged(uint64_t level) { (void)level; }

  // A text field's contents; the counters show seconds.
  virtual void setText(Field field, const QString& text) = 0;
  virtual void setSeconds(Field field, double seconds) = 0;

  // The five transport segments' images, segments 0 to 4.
  virtual void setSegmentImages(const QStringList& imageNames) = 0;
  // Loop, chain and cue buttons mirror the document.
  virtual void setModeButtonStates(bool loop, bool chain, bool cue) = 0;
  // The transport segments and the loop, chain and cue buttons.
  virtual void setPlaybackControlsEnabled(bool enabled) = 0;
  virtual bool keyButtonState() const = 0;
  virtual void setKeyButtonState(bool on) = 0;
  virtual bool isKeyButtonEnabled() const = 0;
  virtual void setKeyButtonEnabled(bool enabled) = 0;
  // The lock button: 1 locked, 0 not.
  virtual int lockButtonState() const = 0;
  virtual void setLockButtonState(int state) = 0;

  // A file panel as a sheet on the window; the completion gets the chosen URLs, none on Cancel.
  struct OpenPanelOptions {
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    // The folder it starts in; empty: the panel's own choice.
    QString directory;
    // Whether a URL may be chosen; none: every URL.
    std::function<bool(const QUrl&)> shouldEnableURL;
  };
  virtual void runOpenPanel(const OpenPanelOptions& options, std::function<void(const QList<QUrl>&)> completion) {
    (void)options;
    completion({});
  }

  virtual void makeKeyAndOrderFront() = 0;
  virtual void beep() = 0;
  virtual void showWindow() = 0;
  // The window's frame on the screen.
  virtual QRectF frame() const { return QRectF(); }
  virtual void setFrame(const QRectF& frame) { (void)frame; }
  // Closes the window without asking again.
  virtual void closeWindow() = 0;
  // The controller is going away: the widgets stop calling it.
  virtual void detachController() {}

  // -- counters and progress --
  // The progress bars and the scrub popover's accurate slider, values 0 to 1.
  virtual void setClipProgressValue(double value) { (void)value; }
  virtual void setPlaylistProgressValue(double value) { (void)value; }
  virtual void setAccurateSliderValue(double value) { (void)value; }
  // The scrub popover's position and remaining time, in seconds.
  virtual void setScrubTimes(double position, double remaining) {
    (void)position;
    (void)remaining;
  }
  // The scrub popover, on the counters' top edge, with the playing item's name.
  virtual bool isScrubPopoverShown() const { return false; }
  virtual void showScrubPopover(const QString& itemName) { (void)itemName; }
  // The counters' choice menu and pop-ups: playlist times (true) or the item's.
  virtual void setCounterMenuStates(bool playlistElapsed, bool playlistRemaining) {
    (void)playlistElapsed;
    (void)playlistRemaining;
  }
  // The lock button's image, by name.
  virtual void setLockButtonImage(const QString& imageName) { (void)imageName; }
  // The drop-here image over the empty table.
  virtual void setDropHereImageHidden(bool hidden) { (void)hidden; }
  // The rows were laid out again for a details level: `row` (-1: none) is scrolled into view.
  virtual void scrollRowToVisibleAfterRelayout(int64_t row) { (void)row; }

  // -- adding files --
  // The selected row most recently added to the selection; -1 when none is selected.
  virtual int64_t selectedRowMostRecentlyAdded() const {
    const IndexSet rows = selectedRows();
    return rows.empty() ? -1 : int64_t(*rows.rbegin());
  }

  // -- editing commands --
  // The still-image duration sheet; it ends with 1 (OK) and the field's seconds, or 0. The field
  // keeps its value from one sheet to the next.
  virtual void runStillImageDurationSheet(std::function<void(int returnCode, double seconds)> didEnd) {
    didEnd(0, 0);
  }
  // The live-clip sheet on `sheet`, whose fields and selection the operator edits; it ends with 1
  // (OK, the fields committed) or 0.
  virtual void runLiveClipSheet(std::shared_ptr<LiveClipSheet> sheet, std::function<void(int returnCode)> didEnd) {
    (void)sheet;
    didEnd(0);
  }
  // The open live-clip sheet's pop-up was built again.
  virtual void liveClipSheetSourcesChanged() {}
  // The offline-clip save panel: no replace question; the completion gets the chosen path and the
  // duration field's seconds, none on Cancel.
  struct OfflineClipPanelOptions {
    QString proposedName;
    double duration = 0;
  };
  struct OfflineClipPanelAnswer {
    QString path;
    double duration = 0;
  };
  virtual void runOfflineClipPanel(const OfflineClipPanelOptions& options,
                                   std::function<void(const std::optional<OfflineClipPanelAnswer>&)> completion) {
    (void)options;
    completion(std::nullopt);
  }

  // -- search and scrolling --

  // The table's geometry in its own coordinates (y down from the top of the first row): a row's
  // rectangle, the visible area (the clip view's bounds) and the first row visible in it.
  virtual QRectF rectOfRow(int64_t row) const {
    (void)row;
    return QRectF();
  }
  virtual QRectF visibleRect() const { return QRectF(); }
  virtual int64_t firstVisibleRow() const { return 0; }
  // Moves the visible area's origin there, animated over 0.3 s or at once; `completion` (may be
  // empty) runs when it is there, never after the controller let go of the view.
  virtual void scrollToOrigin(const QPointF& origin, bool animated, std::function<void()> completion) {
    (void)origin;
    (void)animated;
    if (completion) completion();
  }
  // The table's isScrolling.
  virtual void setTableScrolling(bool scrolling) { (void)scrolling; }
  // The search bar above the table: shown, it fades in over 0.3 s with the focus in its field;
  // hidden, the window takes the focus back and the bar fades out over 0.3 s.
  virtual bool isSearchViewShown() const { return false; }
  virtual void setSearchViewShown(bool shown) { (void)shown; }
  virtual QString searchFieldText() const { return QString(); }
  // Sets the field's text without its action.
  virtual void setSearchFieldText(const QString& text) { (void)text; }
  virtual void setMatchNumberText(const QString& text) { (void)text; }
  // The overlay of a search that went past an end: its image by name, and one showing of it
  // (0.5 s in, 1.5 s out).
  virtual void setReturnToBeginningEndingImage(const QString& imageName) { (void)imageName; }
  virtual void showReturnToBeginningEndingView() {}

  // -- speed and jog/shuttle bar --
  // The speed bar ("speedView") under the table: shown, the table gives it its 49 points, over
  // 0.25 s when animated.
  virtual bool isSpeedViewShown() const { return false; }
  virtual void setSpeedViewShown(bool shown, bool animated) {
    (void)shown;
    (void)animated;
  }
  // The speed slider's position, ln(rate × 10000), set without its action.
  virtual void setSpeedSliderPosition(double position) { (void)position; }
  virtual void redrawJogShuttleSlider() {}
  // The jog/shuttle slider springs back to 0 in 0.5 s; its values on the way reach its action,
  // then the controller's jogShuttleReturnedToZero.
  virtual void returnJogShuttleToZero() {}

  // -- MIDI assignment --
  // The learn sheet on the window, with a Cancel button that reaches cancelMIDIAssignment.
  virtual void showMIDIAssignmentSheet() {}
  virtual void closeMIDIAssignmentSheet() {}
  // The output sheet with its channel and note fields; OK and Cancel reach the controller's
  // OKMIDIOutputConfigurationDialog and cancelMIDIOutputConfigurationDialog.
  virtual void showMIDIOutputConfigurationSheet(const QString& channel, const QString& note) {
    (void)channel;
    (void)note;
  }
  virtual void closeMIDIOutputConfigurationSheet() {}
  virtual QString midiOutputChannelText() const { return QString(); }
  virtual QString midiOutputNoteText() const { return QString(); }
  // Why the output sheet's fields were refused; empty shows none.
  virtual void setMIDIOutputConfigurationMessage(const QString& text) { (void)text; }
};
