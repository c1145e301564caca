/*
 * Shows one playlist item at a time and edits its in and out points, its duration and its timed
 * actions. A selection enters through updateContents, which adopts the item, fits the timecode
 * format and the preview to it and fills state_. Operator input then changes the item or the
 * preview, the result is copied into state_, and stateDidChange announces it. In and out point
 * edits run through applyEdit, which registers their inverse for undo; action and media duration
 * edits are written directly. The preview answers through its reports and through a timer that
 * polls its position.
 */
#include "TimelineClipInspectorViewController.h"

#include "AlertPresenter.h"
#include "DispatchQueue.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowControllerProtocol.h"
#include "TimecodeFormatter.h"
#include "UndoManager.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <utility>

// Each timed action is a QVariantMap stored on its item under these keys. They belong to the
// stored data, so a changed string would no longer find the values of existing actions.
const QString TimelineClipInspectorViewController::kActionNameKey = QStringLiteral("Action Name");
const QString TimelineClipInspectorViewController::kActionTimeKey = QStringLiteral("Action Time");
const QString TimelineClipInspectorViewController::kActionParameterKey = QStringLiteral("Action Parameter");

namespace {

const QString kPlayImage = QStringLiteral("PlaySmallGrey");
const QString kPauseImage = QStringLiteral("PausedSmallGrey");
const QString kTouchBarPlayImage = QStringLiteral("NSTouchBarPlayTemplate");
const QString kTouchBarPauseImage = QStringLiteral("NSTouchBarPauseTemplate");

const QString kSamePositionAsOutPoint = QStringLiteral(
    "The In Point is at the same position as Out Point. Place your cursor before the Out Point, and try again.");
const QString kSamePositionAsTheOutPoint = QStringLiteral(
    "The In Point is at the same position as the Out Point. Place your cursor before the Out Point, and try again.");
const QString kInPointAfterOutPoint = QStringLiteral(
    "The In Point cannot be set after the Mark Out Point. Place your cursor before the Out Point, and try again.");

// These items have no in and out points to edit and cannot be split. Their length comes from the
// media duration field instead, which is why many methods branch on this.
bool isStillOrLive(const PlaylistItem& item) { return item.isStillImage() || item.isLiveClip(); }

// Invalid (other than a wrong frame rate) or offline.
bool hasUnusableMedia(const PlaylistItem& item) {
  const int32_t status = item.validationStatus();
  return (status == ValidationStatusInvalid && item.validationErrorReason() != 11) || status == ValidationStatusOffline;
}

// Queued in the engine, playing, or paused or holding its first frame.
bool isBusy(const PlaylistItem& item) {
  const int32_t status = item.playbackStatus();
  return item.isLocked() || status == PlaylistItemPlaybackStatusPlaying || status == PlaylistItemPlaybackStatusPaused;
}

// Digits with timecode separators, at most eight digits.
bool readsAsTimecode(const QString& text) {
  // The limit counts digits and not groups, so "01:00:10:05" passes with exactly eight and "100"
  // passes without a separator. An empty text or a trailing separator such as "12:" fails, because
  // digits must follow each separator.
  static const QRegularExpression shape(QStringLiteral("^\\s*\\d+([:;.,]\\d+)*\\s*$"));
  if (!shape.match(text).hasMatch()) return false;
  return std::count_if(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }) <= 8;
}

double sliderPosition(double seconds, double duration) {
  // The negated comparison also catches a NaN duration, which `duration <= 0` would let through.
  // For example, 30 s of 120 s gives 0.25, and 130 s of 120 s is clamped to 1.
  if (!(duration > 0) || !std::isfinite(seconds)) return 0;
  return std::clamp(seconds / duration, 0.0, 1.0);
}

// Shows nothing: for a pane made without an inspector.
class NoInspector : public TimelinePaneInspector {
 public:
  const std::vector<PlaylistItem::Ptr>& clipsArray() const override { return none_; }
  const ClipInspectorServices& services() const override { return services_; }

 private:
  std::vector<PlaylistItem::Ptr> none_;
  ClipInspectorServices services_;
};

// One shared instance, made on first use, stands in for a missing inspector, so inspector_ is
// never null and can be used without a check.
TimelinePaneInspector& noInspector() {
  static NoInspector inspector;
  return inspector;
}

}  // namespace

// The caller keeps ownership of `inspector`, which must outlive the pane. Delegating with an empty
// unique_ptr leaves ownInspector_ null, and the pointer is then set to the caller's object.
TimelineClipInspectorViewController::TimelineClipInspectorViewController(ClipInspectorWindowController* delegate,
                                                                         TimelinePaneInspector* inspector)
    : TimelineClipInspectorViewController(delegate, std::unique_ptr<TimelinePaneInspector>()) {
  inspector_ = inspector ? inspector : &noInspector();
}

// The pane owns the inspector given here. The initializer of inspector_ reads ownInspector_, as
// the parameter has already been moved from, so ownInspector_ must be declared before inspector_.
// The link wraps `this` so that undo steps and observers can hold a weak handle that expires with
// the pane.
TimelineClipInspectorViewController::TimelineClipInspectorViewController(
    ClipInspectorWindowController* delegate, std::unique_ptr<TimelinePaneInspector> ownInspector)
    : ClipInspectorViewController(delegate),
      ownInspector_(std::move(ownInspector)),
      inspector_(ownInspector_ ? ownInspector_.get() : &noInspector()),
      link_(std::make_shared<Link>(Link{this})) {
  setName(QStringLiteral("Timeline"));
  setViewFrameSize(QSize(kViewWidth, kViewHeight));
  timeFormatter_.setFormat(3);
  // The interval constant is in seconds and QTimer takes whole milliseconds, so a fraction of a
  // millisecond is cut off.
  movieTimer_.setInterval(int(kMovieTimerInterval * 1000));
  QObject::connect(&movieTimer_, &QTimer::timeout, [this] { updateCurrentTimeCode(); });
}

TimelineClipInspectorViewController::~TimelineClipInspectorViewController() {
  // The link goes first: undo steps and queued observer calls that outlive the pane then fail to
  // lock it and leave the pane alone.
  link_.reset();
  setCurrentClip(nullptr);
  movieTimer_.stop();
  if (assetLayer_) assetLayer_->removeFromSuperlayer();
}

// Showing the selection.

PlaylistItem::Ptr TimelineClipInspectorViewController::shownItem() const {
  // An item counts as shown once it is the single selection and updateContents has adopted it.
  // Between a selection change and that update this returns null, so point edits and splits do
  // nothing instead of reaching the wrong item.
  const auto& items = clips();
  if (items.size() != 1 || items.front() != currentClip_) return nullptr;
  return currentClip_;
}

void TimelineClipInspectorViewController::showNoItem(const QString& label) {
  state_.contentViewHidden = true;
  state_.selectionValidationLabel = label;
  setAssetPlayerLayer(nullptr);
  // Forgetting the item matters for a later return to it: updateContents skips an item equal to
  // currentClip_, so selecting the same one again after a multiple selection would otherwise leave
  // the content hidden.
  setCurrentClip(nullptr);
  // The inspector's document stays: edits of a multiple selection still mark their documents.
  stateDidChange();
}

void TimelineClipInspectorViewController::updateContents() {
  // Cleared even when the item turns out to be unchanged, so a scrub begun before this update does
  // not restart playback when it ends.
  wasPlayingBeforeScrubbing_ = false;
  const auto& items = clips();
  if (items.empty()) return showNoItem(QStringLiteral("No Selection"));
  if (items.size() >= 2) return showNoItem(QStringLiteral("Multiple Selection"));
  const PlaylistItem::Ptr item = items.front();
  // For the item already shown nothing is rebuilt, which keeps the preview, its position and the
  // selected action rows. The displayed values are not read again here either.
  if (item == currentClip_) return;

  // The document's undo history stays: each step holds the item it changes.
  showPlayImage();
  state_.selectionValidationLabel.clear();
  state_.contentViewHidden = false;
  // Stills and live items keep adding actions whatever their state; other items follow it.
  state_.addActionButtonEnabled = true;
  // This already sets the control flags from the item's playback state. The branches below
  // overwrite some of them by kind of media, which is why the usable branch asks for the item's
  // state a second time.
  setCurrentClip(item);
  // The rate has to be in place before updateDisplayForCurrentClip runs, because the field texts
  // are formatted at once and not again when the rate changes.
  makeTimeFormatter(*item);

  const bool stillOrLive = isStillOrLive(*item);
  if (hasUnusableMedia(*item)) {
    state_.mediaDurationFieldEnabled = true;
    state_.inOutControlsEnabled = false;
    setAssetPlayerLayer(nullptr);
    state_.assetPlayerViewHidden = true;
    state_.mediaOfflineLabelHidden = false;
    state_.soundArtworkData.clear();
  } else {
    state_.mediaOfflineLabelHidden = true;
    // A still or live item has its length typed in, while other usable media bring their own.
    // Unusable media, in the branch above, also accept a typed duration.
    state_.mediaDurationFieldEnabled = stillOrLive;
    state_.inOutControlsEnabled = !stillOrLive;
    state_.splitButtonEnabled = !stillOrLive;
    // The lock and playback state win over the kind of item.
    observeItemState();

    state_.assetPlayerViewHidden = false;
    VNKAssetPlayerLayerProtocol::Ptr preview;
    // The factory is optional. Without a preview assetLayer_ stays null, the timer is stopped and
    // the sliders work from the item's media duration. A report made during this call is dropped,
    // because assetLayer_ does not hold the new layer yet.
    if (inspector().services().makePreview) {
      preview = inspector().services().makePreview(QUrl::fromLocalFile(item->mediaFilePath()), this);
    }
    setAssetPlayerLayer(preview);
    // The duration is given now and once more in assetPlayerLayerDidInitialize, when the preview
    // has opened its media.
    if (preview && stillOrLive) preview->setSessionDuration(item->mediaFileDurationInSeconds());
    state_.soundArtworkData = item->isSoundFile() ? item->thumbnailData() : QByteArray();
  }

  updateDisplayForCurrentClip();
  // The selected rows are indexes into the previous item's actions, so they must be dropped before
  // the new list is shown.
  reloadActionsTable(true);
  loadActionsPopUpButton();
  stateDidChange();
}

// Stills and sound files take the player's display rate when a valid one is available; otherwise
// the item's own values stand. A mode of 30000/1001 gives about 29.97 with drop frame, and
// 60000/1001 about 59.94 with drop frame. At 24000/1001 the remainder of the division by 30000 is
// 24000, so drop frame is off, as it is for 25000/1000.
void TimelineClipInspectorViewController::makeTimeFormatter(const PlaylistItem& item) {
  double rate = item.framesPerSecond();
  bool dropFrame = item.dropFrame();
  if (item.isStillImage() || item.isSoundFile()) {
    const auto& playerDisplayMode = inspector().services().playerDisplayMode;
    const std::optional<ClipInspectorDisplayModeRate> mode =
        playerDisplayMode ? playerDisplayMode() : std::optional<ClipInspectorDisplayModeRate>();
    if (mode && mode->timeScale > 0 && mode->frameDuration > 0) {
      rate = double(mode->timeScale) / double(mode->frameDuration);
      dropFrame = mode->timeScale % 30000 == 0 && mode->frameDuration == 1001;
    }
  }
  timeFormatter_.setFramesPerSeconds(rate);
  timeFormatter_.setDropFrame(dropFrame);
}

void TimelineClipInspectorViewController::paneDidChange() {
  inspector_->setPanelMinimumSize(inOutContentViewSize_);
}

// Passing null just ends the observation. The old connections are cut before the clip is replaced,
// so a change of the previous item no longer triggers an update through them.
void TimelineClipInspectorViewController::setCurrentClip(const PlaylistItem::Ptr& clip) {
  for (const QMetaObject::Connection& connection : clipObservations_) QObject::disconnect(connection);
  clipObservations_.clear();
  currentClip_ = clip;
  if (!clip) return;
  // Changes may be reported on any thread: the pane follows them on the main thread, and a
  // report from elsewhere touches nothing of the pane there.
  const auto observe = [link = std::weak_ptr<Link>(link_)] {
    // The weak link is locked inside `follow`, on the main thread, so a call still queued when the
    // pane is destroyed does nothing. A call queued for an earlier item is harmless too, as
    // observeItemState reads whichever item is current when it runs.
    const auto follow = [link] {
      if (const std::shared_ptr<Link> pane = link.lock()) {
        pane->pane->observeItemState();
        pane->pane->stateDidChange();
      }
    };
    // On the main thread the update runs at once, so the flags are right before the item's setter
    // goes on. From another thread it is queued.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
      follow();
    } else {
      DispatchQueue::main().async(follow);
    }
  };
  clipObservations_.push_back(clip->observeValueForKey(QStringLiteral("playbackStatus"), observe, &movieTimer_));
  clipObservations_.push_back(clip->observeValueForKey(QStringLiteral("isLocked"), observe, &movieTimer_));
  // Takes the state as it is now, without waiting for a first change to be reported.
  observeItemState();
}

void TimelineClipInspectorViewController::observeItemState() {
  if (!currentClip_) return;
  enableControls(!isBusy(*currentClip_));
}

// Stills and live items return early, so the flags updateContents gave them stay. Unusable media
// keep their in and out controls off even when idle. The delete button is only switched off here:
// turning it on depends on selected rows and is left to tableViewSelectionDidChange.
void TimelineClipInspectorViewController::enableControls(bool enable) {
  if (!currentClip_ || isStillOrLive(*currentClip_)) return;
  state_.inOutControlsEnabled = enable && !hasUnusableMedia(*currentClip_);
  state_.addActionButtonEnabled = enable;
  state_.splitButtonEnabled = enable;
  if (!enable) state_.deleteActionButtonEnabled = false;
}

// The preview and its refresh.

void TimelineClipInspectorViewController::setAssetPlayerLayer(const VNKAssetPlayerLayerProtocol::Ptr& layer) {
  // Without this check, setting the same layer again would take it out of its superlayer and leave
  // it detached.
  if (layer == assetLayer_) return;
  if (assetLayer_) assetLayer_->removeFromSuperlayer();
  assetLayer_ = layer;
  if (!layer) {
    stopTimeCodeMovieTimer();
    return;
  }
  startTimeCodeMovieTimer();
}

void TimelineClipInspectorViewController::startTimeCodeMovieTimer() {
  movieTimer_.stop();
  // Stopping first makes a restart begin a full interval. The timer runs for a single selection
  // alone, since there is no position to follow otherwise.
  if (clips().size() == 1) movieTimer_.start();
}

void TimelineClipInspectorViewController::stopTimeCodeMovieTimer() { movieTimer_.stop(); }

void TimelineClipInspectorViewController::updateCurrentTimeCode() {
  // During a scrub the operator's hand sets the position, and a tick would pull the sliders back
  // to where the preview is.
  if (!assetLayer_ || isScrubbing_) return;
  const double t = assetLayer_->sessionCurrentTime();
  if (std::isnan(t)) return;
  const double position = sliderPosition(t, assetLayer_->sessionDuration());
  // A resting preview ends here on each tick, so no state change is announced when nothing moved.
  // Both sliders are compared because a change to one of them outside a scrub does not reach the
  // other.
  if (t == state_.currentPosition && position == state_.positionSlider && position == state_.touchBarSlider) return;
  setField(t, &state_.currentPosition, &state_.currentPositionText);
  state_.positionSlider = position;
  state_.touchBarSlider = position;
  stateDidChange();
}

// NaN means that there is no time to tell. Marking, splitting and the action methods that use this
// time test it with std::isfinite, so without a preview they leave the item as it is.
double TimelineClipInspectorViewController::movieCurrentTimeInSeconds() const {
  return assetLayer_ ? assetLayer_->sessionCurrentTime() : std::nan("");
}

void TimelineClipInspectorViewController::seekPreview(double seconds, bool precisely, bool backwards) {
  if (assetLayer_) assetLayer_->seekToTime(seconds, precisely, backwards);
}

void TimelineClipInspectorViewController::showPlayImage() {
  state_.playPauseImageName = kPlayImage;
  state_.touchBarPlayPauseImageName = kTouchBarPlayImage;
}

void TimelineClipInspectorViewController::showPauseImage() {
  state_.playPauseImageName = kPauseImage;
  state_.touchBarPlayPauseImageName = kTouchBarPauseImage;
}

void TimelineClipInspectorViewController::playPauseButtonPushed() {
  if (!assetLayer_) return;
  if (assetLayer_->isPlaying()) {
    assetLayer_->pause();
    showPlayImage();
  } else {
    // After playback has run to the end, the next push rewinds to 0 before playing. goInPoint and
    // goOutPoint clear the flag, so playback then goes on from the point they sought.
    if (didFinishPlaying_) {
      assetLayer_->seekToTime(0, true, true);
      didFinishPlaying_ = false;
      wasPlayingBeforeScrubbing_ = true;
    }
    assetLayer_->play();
    showPauseImage();
  }
  stateDidChange();
}

// Scrubbing.

void TimelineClipInspectorViewController::startedScrubbingTimelineAtPosition(double position, QObject* sender) {
  (void)sender;
  isScrubbing_ = true;
  // keyDown swallows keys until the preview reports a finished seek. The flag is cleared before
  // the seek below, so a report that arrives during that call is not lost.
  didScrubToTime_ = false;
  if (assetLayer_) {
    // Playback is paused for the drag, and the earlier state is kept so that the release can
    // resume it. Positions are fractions of the session: 0.5 of 120 s seeks to 60 s.
    wasPlayingBeforeScrubbing_ = assetLayer_->isPlaying();
    if (wasPlayingBeforeScrubbing_) assetLayer_->pause();
    assetLayer_->seekToTime(position * assetLayer_->sessionDuration(), true);
  } else {
    wasPlayingBeforeScrubbing_ = false;
  }
  // The press itself has just sought this position precisely, so a release without movement needs
  // no second seek.
  positionBeforeScrubbing_ = position;
}

// Without a preview the slider is a fraction of the media duration: 0.25 of 200 s shows 50 s. With
// one, seeks happen only within a scrub, so a slider moved by a state update does not send the
// preview anywhere. Seeks during the drag are imprecise, and the release makes the exact one.
void TimelineClipInspectorViewController::positionSliderChanged(double value) {
  state_.positionSlider = value;
  if (!assetLayer_) {
    const double media = currentClip_ ? currentClip_->mediaFileDurationInSeconds() : 0;
    setField(value * media, &state_.currentPosition, &state_.currentPositionText);
    state_.touchBarSlider = value;
  } else if (isScrubbing_ && value != positionBeforeScrubbing_) {
    assetLayer_->seekToTime(value * assetLayer_->sessionDuration(), false);
    state_.touchBarSlider = value;
  }
  stateDidChange();
}

// The counterpart of positionSliderChanged with the two sliders exchanged: the one moved is
// stored, the other follows. A change of the rules belongs in both methods.
void TimelineClipInspectorViewController::touchBarSliderChanged(double value) {
  state_.touchBarSlider = value;
  if (!assetLayer_) {
    const double media = currentClip_ ? currentClip_->mediaFileDurationInSeconds() : 0;
    setField(value * media, &state_.currentPosition, &state_.currentPositionText);
    state_.positionSlider = value;
  } else if (isScrubbing_ && value != positionBeforeScrubbing_) {
    assetLayer_->seekToTime(value * assetLayer_->sessionDuration(), false);
    state_.positionSlider = value;
  }
  stateDidChange();
}

void TimelineClipInspectorViewController::stoppedScrubbingTimelineAtPosition(double position, QObject* sender) {
  (void)sender;
  // Cleared before the early return, so the timer may follow the preview again even if the layer
  // went away during the drag.
  isScrubbing_ = false;
  if (!assetLayer_) return;
  if (position != positionBeforeScrubbing_) assetLayer_->seekToTime(position * assetLayer_->sessionDuration(), true);
  // Playing comes after the precise seek, so it starts from the released position. The flag is
  // cleared only when play() reports success.
  if (wasPlayingBeforeScrubbing_ && assetLayer_->play()) wasPlayingBeforeScrubbing_ = false;
}

// Fields.

void TimelineClipInspectorViewController::setField(double seconds, double* value, QString* text) const {
  *value = seconds;
  *text = timeFormatter_.stringForObjectValue(seconds);
}

// An empty optional tells text that is no timecode apart from a valid zero, so a caller can reject
// the one and accept the other.
std::optional<double> TimelineClipInspectorViewController::secondsForFieldText(const QString& text) const {
  if (!readsAsTimecode(text)) return std::nullopt;
  return timeFormatter_.durationValueForString(text.trimmed());
}

void TimelineClipInspectorViewController::mediaDurationFieldAction(double seconds) {
  const PlaylistItem::Ptr item = shownItem();
  // The field is open for stills, live items and unusable media, and a disabled field is refused
  // here as well. Zero is accepted; negative, NaN and infinite values are not.
  if (!item || !state_.mediaDurationFieldEnabled || !std::isfinite(seconds) || seconds < 0) return;
  if (assetLayer_) {
    // Compared before the new duration is set, as afterwards both would be equal. Cutting 10 s
    // down to 6 s makes the next play start from 0, while extending to 15 s leaves the flag alone.
    if (seconds < assetLayer_->sessionDuration()) didFinishPlaying_ = true;
    assetLayer_->setSessionDuration(seconds);
  } else {
    // Without a preview the slider keeps its place and the time changes: at 0.5, a new duration of
    // 20 s shows 10 s.
    setField(state_.positionSlider * seconds, &state_.currentPosition, &state_.currentPositionText);
  }
  // All three values are set alike, so the item ends where its media ends. These writes bypass
  // applyEdit and leave no undo step, which is why the document is marked as changed by hand
  // below.
  item->setMediaFileDurationInSeconds(seconds);
  item->setOutPointInSeconds(seconds);
  item->setDurationInSeconds(seconds);
  setField(seconds, &state_.duration, &state_.durationText);
  setField(seconds, &state_.outPoint, &state_.outPointText);
  setField(seconds, &state_.mediaDuration, &state_.mediaDurationText);
  state_.viewerDuration = seconds;
  if (PlaylistDocument* document = item->document()) {
    // The start times are worked out after the item has its new duration and before the window
    // reloads, so the window shows the new times.
    document->updatePlaylistItemsRelativeStartTimes();
    if (PlaylistWindowControllerProtocol* window = document->playlistWindowController()) {
      window->reloadDurationAndInOutPoints();
    }
    document->updateChangeCount(DocumentBase::ChangeDone);
  }
  stateDidChange();
}

// Segment 0 marks at the preview's time, 1 goes to the point and 2 clears it. Without a preview
// the time is NaN and the mark is ignored.
void TimelineClipInspectorViewController::inPointSegmentedControlPushed(int segment) {
  switch (segment) {
    case 0:
      markInPoint(movieCurrentTimeInSeconds());
      break;
    case 1:
      goInPoint();
      break;
    case 2:
      clearInPoint();
      break;
    default:
      break;
  }
}

void TimelineClipInspectorViewController::outPointSegmentedControlPushed(int segment) {
  switch (segment) {
    case 0:
      markOutPoint(movieCurrentTimeInSeconds());
      break;
    case 1:
      goOutPoint();
      break;
    case 2:
      clearOutPoint();
      break;
    default:
      break;
  }
}

// In and out points.

void TimelineClipInspectorViewController::showAlert(const QString& text) const {
  const auto& services = inspector().services();
  AlertPresenter* presenter = services.alertPresenter ? services.alertPresenter() : nullptr;
  // Without a presenter the refusal is silent. The callers return either way, so the point stays
  // as it was.
  if (!presenter) return;
  AlertRequest alert;
  alert.messageText = services.applicationName;
  alert.informativeText = text;
  alert.buttons = QStringList{QStringLiteral("OK")};
  alert.style = AlertRequest::Style::Warning;
  presenter->runModal(alert);
}

void TimelineClipInspectorViewController::markInPoint(double x) {
  const PlaylistItem::Ptr item = shownItem();
  if (!item || !std::isfinite(x)) return;
  const double outPoint = item->outPointInSeconds();
  const bool hasOutPoint = item->hasOutPoint();
  // With an out point at 20 s, marking at 20 s or 25 s is refused with its own message and 12 s is
  // accepted. Without an out point no upper limit is tested.
  if (hasOutPoint && outPoint == x) return showAlert(kSamePositionAsOutPoint);
  if (hasOutPoint && outPoint < x) return showAlert(kInPointAfterOutPoint);

  UndoManager* undo = item->document() ? item->document()->undoManager() : nullptr;
  if (undo) {
    // The group joins the flag and the point into one undo step. Without a document both are still
    // changed, but nothing is registered.
    undo->beginUndoGrouping();
    if (!undo->isUndoing()) undo->setActionName(QStringLiteral("Mark In"));
  }
  // The flag goes before the point, because the point's edit is the one that recalculates the
  // start times and it should find the flag already set.
  setHasInPoint(true, item->hasInPoint(), item);
  setInPoint(x, item->inPointInSeconds(), item);
  if (undo) undo->endUndoGrouping();
  itemPointsDidChange(item);
}

void TimelineClipInspectorViewController::markOutPoint(double x) {
  const PlaylistItem::Ptr item = shownItem();
  if (!item || !std::isfinite(x)) return;
  const double inPoint = item->inPointInSeconds();
  double outPoint = item->outPointInSeconds();
  const bool hasOutPoint = item->hasOutPoint();
  // A stored 0 counts as no out point. The session duration replaces it for the checks below and
  // becomes the value that an undo puts back.
  if (outPoint == 0) outPoint = assetLayer_ ? assetLayer_->sessionDuration() : 0;
  // A time past the media's end changes nothing in the item. With 60 s of media, 61 s just puts 60
  // s in the field, without an alert.
  if (x > item->mediaFileDurationInSeconds()) {
    setField(item->mediaFileDurationInSeconds(), &state_.outPoint, &state_.outPointText);
    stateDidChange();
    return;
  }
  if (hasOutPoint && x == inPoint) return showAlert(kSamePositionAsTheOutPoint);
  // With an in point at 10 s, marking 5 s is refused even if no out point was set. The check is
  // skipped when the out point is still 0 after the replacement above, as happens without a
  // preview.
  if (x < inPoint && outPoint != 0) return showAlert(kInPointAfterOutPoint);

  UndoManager* undo = item->document() ? item->document()->undoManager() : nullptr;
  if (undo) {
    undo->beginUndoGrouping();
    if (!undo->isUndoing()) undo->setActionName(QStringLiteral("Mark Out"));
  }
  setHasOutPoint(true, hasOutPoint, item);
  setOutPoint(x, outPoint, item);
  if (undo) undo->endUndoGrouping();
  itemPointsDidChange(item);
}

void TimelineClipInspectorViewController::clearInPoint() {
  const PlaylistItem::Ptr item = shownItem();
  if (!item) return;
  UndoManager* undo = item->document() ? item->document()->undoManager() : nullptr;
  if (undo) {
    undo->beginUndoGrouping();
    if (!undo->isUndoing()) undo->setActionName(QStringLiteral("Clear In"));
  }
  setHasInPoint(false, item->hasInPoint(), item);
  setInPoint(0, item->inPointInSeconds(), item);
  if (undo) undo->endUndoGrouping();
  itemPointsDidChange(item);
}

void TimelineClipInspectorViewController::clearOutPoint() {
  const PlaylistItem::Ptr item = shownItem();
  if (!item) return;
  // A cleared out point is stored as the session's end with its flag off. Without a preview it
  // becomes 0, which markOutPoint reads as not set.
  const double duration = assetLayer_ ? assetLayer_->sessionDuration() : 0;
  UndoManager* undo = item->document() ? item->document()->undoManager() : nullptr;
  if (undo) {
    undo->beginUndoGrouping();
    if (!undo->isUndoing()) undo->setActionName(QStringLiteral("Clear Out"));
  }
  setHasOutPoint(false, item->hasOutPoint(), item);
  setOutPoint(duration, item->outPointInSeconds(), item);
  if (undo) undo->endUndoGrouping();
  itemPointsDidChange(item);
}

// After a mark or a clear: the window's durations. The undo step itself marks the document.
void TimelineClipInspectorViewController::itemPointsDidChange(const PlaylistItem::Ptr& item) {
  PlaylistDocument* document = item->document();
  if (!document) return;
  if (PlaylistWindowControllerProtocol* window = document->playlistWindowController()) {
    window->reloadDurationAndInOutPoints();
  }
}

void TimelineClipInspectorViewController::goInPoint() {
  const PlaylistItem::Ptr item = shownItem();
  if (!item) return;
  if (assetLayer_) assetLayer_->pause();
  showPlayImage();
  seekPreview(item->inPointInSeconds(), true);
  // Otherwise the next push of play would rewind to 0 instead of starting at the in point.
  didFinishPlaying_ = false;
  stateDidChange();
}

void TimelineClipInspectorViewController::goOutPoint() {
  const PlaylistItem::Ptr item = shownItem();
  if (!item) return;
  if (assetLayer_) assetLayer_->pause();
  showPlayImage();
  seekPreview(item->outPointInSeconds(), true);
  didFinishPlaying_ = false;
  stateDidChange();
}

void TimelineClipInspectorViewController::setInPoint(double value, double previousValue, const PlaylistItem::Ptr& clip) {
  applyEdit(link_, clip, Edit::InPoint, value, previousValue);
}

// The flag travels through applyEdit as 1.0 or 0.0 and is turned back by comparing with 0, so one
// function serves flags and times.
void TimelineClipInspectorViewController::setHasInPoint(bool value, bool previousValue, const PlaylistItem::Ptr& clip) {
  applyEdit(link_, clip, Edit::HasInPoint, value, previousValue);
}

void TimelineClipInspectorViewController::setOutPoint(double value, double previousValue, const PlaylistItem::Ptr& clip) {
  applyEdit(link_, clip, Edit::OutPoint, value, previousValue);
}

void TimelineClipInspectorViewController::setHasOutPoint(bool value, bool previousValue, const PlaylistItem::Ptr& clip) {
  applyEdit(link_, clip, Edit::HasOutPoint, value, previousValue);
}

// One undoable change of `clip`: its inverse is registered with the item it changes, so an undo
// made while another item is shown (or after the pane has gone) still reaches it.
void TimelineClipInspectorViewController::applyEdit(const std::weak_ptr<Link>& link, const PlaylistItem::Ptr& clip,
                                                    Edit edit, double value, double previousValue) {
  if (!clip) return;
  PlaylistDocument* document = clip->document();
  // The inverse is the same call with its two values exchanged. Moving an in point from 0 to 12
  // registers a change from 12 to 0; running that registers 0 to 12 again, which gives redo. The
  // captured shared pointer keeps the item alive as long as the step exists.
  if (document) {
    document->undoManager()->registerUndo(clip.get(), [link, clip, edit, value, previousValue] {
      applyEdit(link, clip, edit, previousValue, value);
    });
  }
  switch (edit) {
    case Edit::InPoint:
      clip->setInPointInSeconds(value);
      break;
    case Edit::HasInPoint:
      clip->setHasInPoint(value != 0);
      break;
    case Edit::OutPoint:
      clip->setOutPointInSeconds(value);
      break;
    case Edit::HasOutPoint:
      clip->setHasOutPoint(value != 0);
      break;
  }
  if (const std::shared_ptr<Link> pane = link.lock()) {
    if (pane->pane->shownItem() == clip) {
      pane->pane->updateDisplayForCurrentClip();
      pane->pane->stateDidChange();
    }
  }
  // Flags alone do not recalculate the start times; the point edit that the mark and clear methods
  // make after each flag does.
  if (document && (edit == Edit::InPoint || edit == Edit::OutPoint)) {
    document->updatePlaylistItemsRelativeStartTimes();
    // In a direct edit, itemPointsDidChange reloads the window once both changes are made. An undo
    // or redo does not pass through it, so the reload happens here.
    if (document->undoManager()->isUndoing() || document->undoManager()->isRedoing()) {
      if (PlaylistWindowControllerProtocol* window = document->playlistWindowController()) {
        window->reloadDurationAndInOutPoints();
      }
    }
  }
}

// The fields and the viewer treat a missing out point differently. With 60 s of media and no out
// point, the field shows 60 s while viewerOutPoint is 0.
void TimelineClipInspectorViewController::updateDisplayForCurrentClip() {
  const PlaylistItem::Ptr item = shownItem();
  if (!item) return;
  const double media = item->mediaFileDurationInSeconds();
  const double duration = item->durationInSeconds();
  setField(item->hasInPoint() ? item->inPointInSeconds() : 0, &state_.inPoint, &state_.inPointText);
  // Without an out point the media's end, a media time as the in point is.
  setField(item->hasOutPoint() ? item->outPointInSeconds() : media, &state_.outPoint, &state_.outPointText);
  state_.viewerDuration = media;
  state_.viewerInPoint = item->hasInPoint() ? item->inPointInSeconds() : 0;
  state_.viewerOutPoint = item->hasOutPoint() ? item->outPointInSeconds() : 0;
  setField(duration, &state_.duration, &state_.durationText);
  // For these items the out field shows the item's duration, replacing the value set above.
  if (isStillOrLive(*item)) setField(duration, &state_.outPoint, &state_.outPointText);
  setField(media, &state_.mediaDuration, &state_.mediaDurationText);
}

void TimelineClipInspectorViewController::splitButtonPushed() {
  const PlaylistItem::Ptr item = shownItem();
  if (!item || !state_.splitButtonEnabled) return;
  const double t = movieCurrentTimeInSeconds();
  // Strictly inside the part that plays: after the in point, before the out point (the media's
  // end without one).
  const double start = item->hasInPoint() ? item->inPointInSeconds() : 0;
  const double end = item->hasOutPoint() ? item->outPointInSeconds() : item->mediaFileDurationInSeconds();
  // With the in point at 10 s and the out point at 50 s, a split at 10 s or 50 s is refused and
  // one at 30 s is made. Without a preview the time is NaN and fails the first test.
  if (!std::isfinite(t) || t == 0 || !(t > start) || !(t < end)) return;
  PlaylistDocument* document = item->document();
  PlaylistWindowControllerProtocol* window = document ? document->playlistWindowController() : nullptr;
  if (!window) return;
  window->splitClip(item, t);
  // The item may have new points after the split, so the fields are read from it again.
  updateDisplayForCurrentClip();
  stateDidChange();
}

// Keys.

void TimelineClipInspectorViewController::setKeyFocus(TimelinePaneState::KeyFocus focus) {
  if (state_.keyFocus == focus) return;
  state_.keyFocus = focus;
  stateDidChange();
}

// True means that the key has been used up, false that it may go on to others.
bool TimelineClipInspectorViewController::keyDown(const ClipInspectorKeyEvent& event) {
  using Key = ClipInspectorKeyEvent::Key;
  // Until the preview has reported a seek, keys are taken and dropped, so none of them acts on a
  // position that is not known yet.
  if (!didScrubToTime_) return true;
  if (event.command) return false;
  const bool isCharacter = event.key == Key::Character;
  const QString character = isCharacter ? event.characters.toLower() : QString();

  if (event.shift && isCharacter && (character == QLatin1String("i") || character == QLatin1String("o"))) {
    character == QLatin1String("i") ? goInPoint() : goOutPoint();
    return true;
  }
  if (event.option && isCharacter) {
    if (character == QLatin1String("i")) {
      clearInPoint();
      return true;
    }
    if (character == QLatin1String("o")) {
      clearOutPoint();
      return true;
    }
    if (character == QLatin1String("x")) {
      // Each call opens its own undo group, unlike a single mark or clear, which opens one.
      clearInPoint();
      clearOutPoint();
      return true;
    }
  }

  switch (event.key) {
    case Key::Character:
      if (character == QLatin1String("i")) {
        markInPoint(movieCurrentTimeInSeconds());
        return true;
      }
      if (character == QLatin1String("o")) {
        markOutPoint(movieCurrentTimeInSeconds());
        return true;
      }
      return false;
    case Key::Tab: {
      using Focus = TimelinePaneState::KeyFocus;
      // Tab cycles from no field to the in point, then the out point, then back to none.
      const Focus next = state_.keyFocus == Focus::InPointField    ? Focus::OutPointField
                         : state_.keyFocus == Focus::OutPointField ? Focus::None
                                                                   : Focus::InPointField;
      setKeyFocus(next);
      return true;
    }
    case Key::Space:
      playPauseButtonPushed();
      return true;
    case Key::LeftArrow:
    case Key::RightArrow: {
      const bool left = event.key == Key::LeftArrow;
      const double t = movieCurrentTimeInSeconds();
      if (event.option) {
        const double end = currentClip_ ? currentClip_->mediaFileDurationInSeconds() : 0;
        seekPreview(left ? 0 : end, true);
      } else if (event.shift) {
        // The comparison is false for NaN, so nothing is sought without a preview. The step is one
        // second, and the last argument tells the preview the direction.
        if (t > -1) seekPreview(left ? t - 1 : t + 1, true, left);
      } else if (assetLayer_) {
        left ? assetLayer_->displayPreviousFrame() : assetLayer_->displayNextFrame();
      }
      showPlayImage();
      stateDidChange();
      return true;
    }
    case Key::Other:
      return false;
  }
  return false;
}

// The preview's reports.

void TimelineClipInspectorViewController::assetPlayerLayerDidInitialize(VNKAssetPlayerLayerProtocol* layer) {
  // A late report from a preview that has since been replaced fails this comparison and cannot
  // alter the state of the current one. The other two report methods test the same.
  if (!assetLayer_ || layer != assetLayer_.get()) return;
  state_.contentViewHidden = false;
  state_.positionSlider = 0;
  state_.touchBarSlider = 0;
  // The media is open now: a still's or live item's duration can be handed over.
  if (currentClip_ && isStillOrLive(*currentClip_)) {
    assetLayer_->setSessionDuration(currentClip_->mediaFileDurationInSeconds());
  }
  updateDisplayForCurrentClip();
  if (currentClip_) state_.viewerDuration = currentClip_->mediaFileDurationInSeconds();
  stateDidChange();
}

void TimelineClipInspectorViewController::assetPlayerLayer(VNKAssetPlayerLayerProtocol* layer, double time,
                                                           bool precisely) {
  (void)precisely;
  if (!assetLayer_ || layer != assetLayer_.get()) return;
  if (std::isnan(assetLayer_->sessionCurrentTime())) return;
  // From here on keyDown acts on keys again, until the next scrub begins.
  didScrubToTime_ = true;
  setField(time, &state_.currentPosition, &state_.currentPositionText);
  // While the operator drags, the slider belongs to the hand and only the time text follows the
  // report.
  if (!isScrubbing_) {
    state_.positionSlider = sliderPosition(assetLayer_->sessionCurrentTime(), assetLayer_->sessionDuration());
  }
  stateDidChange();
}

void TimelineClipInspectorViewController::assetPlayerLayerDidFinishPlaying(VNKAssetPlayerLayerProtocol* layer) {
  if (!assetLayer_ || layer != assetLayer_.get()) return;
  // Remembered for playPauseButtonPushed, which then rewinds before it plays.
  didFinishPlaying_ = true;
  showPlayImage();
  stateDidChange();
}

// Timed actions.

PlaylistItem::Ptr TimelineClipInspectorViewController::selectedPlaylistItem() const {
  // Unlike shownItem, this takes the first item of any selection, even of several, whether or not
  // updateContents has adopted it. The action table works on that item.
  const auto& items = clips();
  return items.empty() ? nullptr : items.front();
}

int TimelineClipInspectorViewController::numberOfRowsInTableView() const {
  const PlaylistItem::Ptr item = selectedPlaylistItem();
  return item ? int(item->actions().size()) : 0;
}

QVariant TimelineClipInspectorViewController::objectValueForTableColumn(const QString& column, int row) const {
  const PlaylistItem::Ptr item = selectedPlaylistItem();
  if (!item) return {};
  const QVariantList actions = item->actions();
  if (row < 0 || row >= actions.size()) return {};
  const QVariantMap action = actions.at(row).toMap();
  // The cell holds an index into the names on offer, or -1 when the stored name is not among them.
  if (column == kActionNameKey) return int(state_.actionNames.indexOf(action.value(kActionNameKey).toString()));
  if (column == kActionTimeKey) {
    // Made from the item's own rate and not from timeFormatter_, which may carry the display's
    // rate for stills and sound files. setObjectValue reads the text back at the same rate.
    const TimecodeFormatter formatter(item->framesPerSecond(), item->dropFrame());
    return formatter.stringForObjectValue(action.value(kActionTimeKey).toDouble());
  }
  return action.value(column);
}

bool TimelineClipInspectorViewController::setObjectValue(const QVariant& value, const QString& column, int row) {
  const PlaylistItem::Ptr item = selectedPlaylistItem();
  if (!item) return false;
  QVariantList actions = item->actions();
  if (row < 0 || row >= actions.size()) return false;
  QVariantMap action = actions.at(row).toMap();
  if (column == kActionNameKey) {
    // The value is an index into the names, the reverse of objectValueForTableColumn. An index
    // outside the list, such as -1, stores an empty name.
    action.insert(kActionNameKey, state_.actionNames.value(value.toInt()));
  } else if (column == kActionTimeKey) {
    // The cell shows timecode at the item's rate: typed text is read back at that rate.
    double seconds = 0;
    // Text is read as timecode and anything else as plain seconds. A refusal leaves the item
    // untouched, since up to this point only a copy of its list is being worked on.
    if (value.typeId() == QMetaType::QString) {
      if (!readsAsTimecode(value.toString())) return false;
      VNKTimeFormatter formatter;
      formatter.setFormat(3);
      formatter.setFramesPerSeconds(item->framesPerSecond());
      formatter.setDropFrame(item->dropFrame());
      seconds = formatter.durationValueForString(value.toString().trimmed());
    } else {
      bool ok = false;
      seconds = value.toDouble(&ok);
      if (!ok || !std::isfinite(seconds)) return false;
    }
    action.insert(kActionTimeKey, seconds);
  } else {
    action.insert(column, value);
  }
  // The map taken from the list is a copy, so the changed one has to be put back before the list
  // is stored.
  actions[row] = action;
  storeActions(item, actions);
  markDocumentChanged(item);
  return true;
}

void TimelineClipInspectorViewController::tableViewSelectionDidChange(const QSet<int>& selectedRows) {
  state_.selectedActionRows = selectedRows;
  enableDisableActionsButton(!selectedRows.isEmpty());
  stateDidChange();
}

void TimelineClipInspectorViewController::enableDisableActionsButton(bool enable) {
  state_.deleteActionButtonEnabled = enable;
  state_.changeTimeActionsButtonEnabled = enable;
  state_.goToActionTimeButtonEnabled = enable;
}

void TimelineClipInspectorViewController::markDocumentChanged(const PlaylistItem::Ptr& item) const {
  if (PlaylistDocument* document = item->document()) document->updateChangeCount(DocumentBase::ChangeDone);
}

// Actions are written back to an item through here. It neither marks the document nor refreshes
// the table, so callers do that where they need it.
void TimelineClipInspectorViewController::storeActions(const PlaylistItem::Ptr& item, const QVariantList& actions) {
  item->setActions(actions);
}

// Deselect when the row numbers no longer fit, as after a deletion or for another item. Raising
// the revision does not announce anything by itself: the caller still has to call stateDidChange.
void TimelineClipInspectorViewController::reloadActionsTable(bool deselect) {
  if (deselect) {
    state_.selectedActionRows.clear();
    enableDisableActionsButton(false);
  }
  ++state_.actionsTableRevision;
}

void TimelineClipInspectorViewController::addAction() {
  // Only for the one item shown, at a time the preview can tell.
  const PlaylistItem::Ptr item = shownItem();
  const double t = movieCurrentTimeInSeconds();
  if (!item || !std::isfinite(t)) return;
  QVariantMap action;
  // The first name on offer is the default, or an empty one when no names are loaded. The action
  // is appended without sorting, so the rows already selected keep their numbers.
  action.insert(kActionNameKey, state_.actionNames.value(0));
  action.insert(kActionTimeKey, t);
  action.insert(kActionParameterKey, QString(""));
  QVariantList actions = item->actions();
  actions.append(action);
  storeActions(item, actions);
  reloadActionsTable(false);
  markDocumentChanged(item);
  stateDidChange();
}

void TimelineClipInspectorViewController::deleteAction() {
  const PlaylistItem::Ptr item = selectedPlaylistItem();
  if (!item) return;
  // The focus moves before the actions are read, so a cell edit that ends with it is included in
  // the list changed below.
  inspector_->makeFirstResponder(this);
  QVariantList actions = item->actions();
  // Removing from the end keeps the lower row numbers valid. For rows 1 and 3 of four, 3 goes
  // first and then 1; the other way round, row 3 would no longer exist after the first removal.
  for (int row = int(actions.size()) - 1; row >= 0; --row) {
    if (state_.selectedActionRows.contains(row)) actions.removeAt(row);
  }
  storeActions(item, actions);
  reloadActionsTable(true);
  markDocumentChanged(item);
  stateDidChange();
}

void TimelineClipInspectorViewController::changeTimeActions() {
  const PlaylistItem::Ptr item = selectedPlaylistItem();
  const double t = movieCurrentTimeInSeconds();
  if (!item || !std::isfinite(t)) return;
  QVariantList actions = item->actions();
  // All selected rows get the same time. The list is not sorted again, so the selection still fits
  // and is kept.
  for (int row = int(actions.size()) - 1; row >= 0; --row) {
    if (!state_.selectedActionRows.contains(row)) continue;
    QVariantMap action = actions.at(row).toMap();
    action.insert(kActionTimeKey, t);
    actions[row] = action;
  }
  storeActions(item, actions);
  reloadActionsTable(false);
  markDocumentChanged(item);
  stateDidChange();
}

void TimelineClipInspectorViewController::goToActionTime() {
  const PlaylistItem::Ptr item = selectedPlaylistItem();
  if (!item) return;
  const QVariantList actions = item->actions();
  // With several rows selected each one is sought from the bottom up, so the preview is last sent
  // to the topmost. For rows 1 and 3 that is row 1.
  for (int row = int(actions.size()) - 1; row >= 0; --row) {
    if (state_.selectedActionRows.contains(row)) seekPreview(actions.at(row).toMap().value(kActionTimeKey).toDouble(), true);
  }
  reloadActionsTable(false);
  stateDidChange();
}

void TimelineClipInspectorViewController::loadActionsPopUpButton() {
  const auto& load = inspector().services().loadActionNames;
  // Read afresh for each newly shown item. Without a loader the list is empty and stored names
  // have no index.
  state_.actionNames = load ? load() : QStringList();
}

void TimelineClipInspectorViewController::hideActionsView() { setActionsViewHidden(true); }

void TimelineClipInspectorViewController::setActionsViewHidden(bool hidden) {
  if (state_.actionsViewHidden == hidden) return;
  state_.actionsViewHidden = hidden;
  stateDidChange();
}

void TimelineClipInspectorViewController::sortActionItem() {
  const PlaylistItem::Ptr item = selectedPlaylistItem();
  if (!item) return;
  QVariantList actions = item->actions();
  if (actions.isEmpty()) return;
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (int i = 1; i < actions.size(); ++i) {
      // Neighbours are swapped until a pass changes nothing: 5, 3, 4 becomes 3, 4, 5 in the first
      // pass and the second ends the loop. The strict comparison leaves actions with equal times
      // in their order and keeps the loop from swapping them forever.
      if (actions.at(i).toMap().value(kActionTimeKey).toDouble() <
          actions.at(i - 1).toMap().value(kActionTimeKey).toDouble()) {
        actions.swapItemsAt(i, i - 1);
        exchanged = true;
      }
    }
  }
  storeActions(item, actions);
}

// Builds plain copies with just the three known keys and leaves the item alone. Other keys are
// dropped, a missing time becomes 0 and a parameter is turned into text.
QVariantList TimelineClipInspectorViewController::duplicateActions() const {
  const PlaylistItem::Ptr item = selectedPlaylistItem();
  if (!item) return {};
  QVariantList copies;
  for (const QVariant& action : item->actions()) {
    const QVariantMap map = action.toMap();
    QVariantMap copy;
    copy.insert(kActionNameKey, map.value(kActionNameKey).toString());
    copy.insert(kActionParameterKey, map.value(kActionParameterKey).toString());
    copy.insert(kActionTimeKey, map.value(kActionTimeKey).toDouble());
    copies.append(copy);
  }
  return copies;
}
