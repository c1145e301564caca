#pragma once

#include "ClipInspectorViewController.h"
#include "PlaylistItem.h"
#include "TimelinePaneInspector.h"
#include "TrackingSliderCell_Controller.h"
#include "VNKAssetPlayerLayerDelegate.h"
#include "VNKAssetPlayerLayerProtocol.h"
#include "VNKTimeFormatter.h"

#include <QByteArray>
#include <QMetaObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <vector>

class PlaylistDocument;
class UndoManager;

// What the Timeline pane's controls show.
struct TimelinePaneState {
  enum class KeyFocus { None, InPointField, OutPointField };

  // Selection.
  bool contentViewHidden = true;
  QString selectionValidationLabel;
  bool assetPlayerViewHidden = false;
  bool mediaOfflineLabelHidden = true;
  // The sound file's artwork over the preview (its thumbnail data); empty for none.
  QByteArray soundArtworkData;

  // The time fields: seconds, and their text through the shared time formatter.
  double currentPosition = 0;
  QString currentPositionText;
  double inPoint = 0;
  QString inPointText;
  double outPoint = 0;
  QString outPointText;
  double duration = 0;
  QString durationText;
  double mediaDuration = 0;
  QString mediaDurationText;

  // Enabled controls. The in/out fields and segmented controls go together.
  bool inOutControlsEnabled = false;
  bool mediaDurationFieldEnabled = false;
  bool splitButtonEnabled = false;
  bool addActionButtonEnabled = false;
  bool deleteActionButtonEnabled = false;
  bool changeTimeActionsButtonEnabled = false;
  bool goToActionTimeButtonEnabled = false;

  // Sliders, 0 to 1.
  double positionSlider = 0;
  double touchBarSlider = 0;
  // The in/out viewer: 0 means no mark.
  double viewerInPoint = 0;
  double viewerOutPoint = 0;
  double viewerDuration = 1.0;

  QString playPauseImageName = QStringLiteral("PlaySmallGrey");
  QString touchBarPlayPauseImageName = QStringLiteral("NSTouchBarPlayTemplate");

  KeyFocus keyFocus = KeyFocus::None;

  // The actions area and its table.
  bool actionsViewHidden = true;
  QStringList actionNames;           // the name column's pop-up
  QSet<int> selectedActionRows;
  int actionsTableRevision = 0;      // grows at each reload
};

// The Timeline pane of the clip inspector: a preview of the one selected item, its position,
// its in and out points (undoable on the item's document), the duration of stills and live
// items, splitting, the item's timed actions and the pane's touch strip. Main thread only.
class TimelineClipInspectorViewController : public ClipInspectorViewController,
                                            public VNKAssetPlayerLayerDelegate,
                                            public TrackingSliderCell_Controller {
 public:
  static constexpr double kMovieTimerInterval = 0.04;
  static constexpr int kViewWidth = 376;
  static constexpr int kViewHeight = 369;
  // Column identifiers of the actions table, which are the actions' keys.
  static const QString kActionNameKey;
  static const QString kActionTimeKey;
  static const QString kActionParameterKey;

  explicit TimelineClipInspectorViewController(ClipInspectorWindowController* delegate);
  // A pane reading the shown items through `inspector` (not owned).
  TimelineClipInspectorViewController(ClipInspectorWindowController* delegate, TimelinePaneInspector* inspector);
  TimelineClipInspectorViewController(ClipInspectorWindowController* delegate,
                                      std::unique_ptr<TimelinePaneInspector> ownInspector);
  ~TimelineClipInspectorViewController() override;

  const TimelinePaneState& state() const { return state_; }

  // The pane base.
  void updateContents() override;
  void paneDidChange() override;
  // The frame size of the in/out area, which becomes the panel's minimum size.
  void setInOutContentViewSize(QSize size) { inOutContentViewSize_ = size; }

  PlaylistItem::Ptr currentClip() const { return currentClip_; }
  void setCurrentClip(const PlaylistItem::Ptr& clip);
  void enableControls(bool enable);

  VNKAssetPlayerLayerProtocol::Ptr assetLayer() const { return assetLayer_; }
  void setAssetPlayerLayer(const VNKAssetPlayerLayerProtocol::Ptr& layer);
  bool movieTimerIsRunning() const { return movieTimer_.isActive(); }
  void startTimeCodeMovieTimer();
  void updateCurrentTimeCode();
  void stopTimeCodeMovieTimer();
  // The preview's time; not a number without a preview or when it cannot tell.
  double movieCurrentTimeInSeconds() const;

  void playPauseButtonPushed();
  // A slider's new position, 0 to 1.
  void positionSliderChanged(double value);
  void touchBarSliderChanged(double value);
  // TrackingSliderCell_Controller
  void startedScrubbingTimelineAtPosition(double position, QObject* sender) override;
  void stoppedScrubbingTimelineAtPosition(double position, QObject* sender) override;
  void userStartedDraggingTouchBarSlider() { startedScrubbingTimelineAtPosition(state_.touchBarSlider, nullptr); }
  bool isScrubbing() const { return isScrubbing_; }
  bool didScrubToTime() const { return didScrubToTime_; }

  // Typed timecode of a time field, in seconds; none for text that reads as no time.
  std::optional<double> secondsForFieldText(const QString& text) const;
  void mediaDurationFieldAction(double seconds);
  void inPointFieldAction(double seconds) { markInPoint(seconds); }
  void outPointFieldAction(double seconds) { markOutPoint(seconds); }
  // Segment 0 marks at the previewed time, 1 goes to the point, 2 clears it.
  void inPointSegmentedControlPushed(int segment);
  void outPointSegmentedControlPushed(int segment);

  void markInPoint(double seconds);
  void markOutPoint(double seconds);
  void goInPoint();
  void goOutPoint();
  void clearInPoint();
  void clearOutPoint();
  // The undoable setters: each registers its inverse on the item's document.
  void setInPoint(double value, double previousValue, const PlaylistItem::Ptr& clip);
  void setHasInPoint(bool value, bool previousValue, const PlaylistItem::Ptr& clip);
  void setOutPoint(double value, double previousValue, const PlaylistItem::Ptr& clip);
  void setHasOutPoint(bool value, bool previousValue, const PlaylistItem::Ptr& clip);
  void updateDisplayForCurrentClip();
  void splitButtonPushed();

  // The pane's keys; false for a key it passes on to the inspector.
  bool keyDown(const ClipInspectorKeyEvent& event);
  void setKeyFocus(TimelinePaneState::KeyFocus focus);

  // VNKAssetPlayerLayerDelegate
  void assetPlayerLayerDidInitialize(VNKAssetPlayerLayerProtocol* layer) override;
  void assetPlayerLayer(VNKAssetPlayerLayerProtocol* layer, double didScrubToTime, bool precisely) override;
  void assetPlayerLayerDidFinishPlaying(VNKAssetPlayerLayerProtocol* layer) override;

  // The timed actions of the first selected item.
  PlaylistItem::Ptr selectedPlaylistItem() const;
  int numberOfRowsInTableView() const;
  // "Action Name": the name's index in the loaded names (-1 when absent); "Action Time": its
  // timecode at the item's rate; else the stored value. Invalid beyond the list.
  QVariant objectValueForTableColumn(const QString& column, int row) const;
  // False when nothing was stored (a time that reads as no time, a row beyond the list).
  bool setObjectValue(const QVariant& value, const QString& column, int row);
  void tableViewSelectionDidChange(const QSet<int>& selectedRows);
  void enableDisableActionsButton(bool enable);
  void addAction();
  void deleteAction();
  void changeTimeActions();
  void goToActionTime();
  void loadActionsPopUpButton();
  void hideActionsView();
  void setActionsViewHidden(bool hidden);
  void sortActionItem();
  QVariantList duplicateActions() const;

 private:
  enum class Edit { InPoint, HasInPoint, OutPoint, HasOutPoint };
  struct Link {
    TimelineClipInspectorViewController* pane;
  };

  const TimelinePaneInspector& inspector() const { return *inspector_; }
  const std::vector<PlaylistItem::Ptr>& clips() const { return inspector_->clipsArray(); }
  // The item the pane shows, when exactly one is selected and it is shown.
  PlaylistItem::Ptr shownItem() const;
  void showNoItem(const QString& label);
  void observeItemState();
  void makeTimeFormatter(const PlaylistItem& item);
  void setField(double seconds, double* value, QString* text) const;
  void showAlert(const QString& text) const;
  void itemPointsDidChange(const PlaylistItem::Ptr& item);
  void markDocumentChanged(const PlaylistItem::Ptr& item) const;
  void reloadActionsTable(bool deselect);
  void storeActions(const PlaylistItem::Ptr& item, const QVariantList& actions);
  void seekPreview(double seconds, bool precisely, bool backwards = false);
  void showPlayImage();
  void showPauseImage();
  static void applyEdit(const std::weak_ptr<Link>& link, const PlaylistItem::Ptr& clip, Edit edit, double value,
                        double previousValue);

  std::unique_ptr<TimelinePaneInspector> ownInspector_;
  TimelinePaneInspector* inspector_;
  std::shared_ptr<Link> link_;
  TimelinePaneState state_;
  VNKTimeFormatter timeFormatter_;
  VNKAssetPlayerLayerProtocol::Ptr assetLayer_;
  PlaylistItem::Ptr currentClip_;
  std::vector<QMetaObject::Connection> clipObservations_;
  QTimer movieTimer_;
  QSize inOutContentViewSize_{kViewWidth, kViewHeight - 30};
  bool wasPlayingBeforeScrubbing_ = false;
  bool isScrubbing_ = false;
  double positionBeforeScrubbing_ = 0;
  bool didScrubToTime_ = true;
  bool didFinishPlaying_ = false;
};
