/*
 * Declares a widget that works on behalf of a pane controller it holds by reference, so the
 * controller has to outlive it. State comes in through mirrorState, while key presses, filtered
 * events and edited fields go back to the controller.
 */
#pragma once

#include "ClipInspectorViewController.h"

#include <QPointer>
#include <QWidget>

class InOutCustomSlider;
class InOutPointViewer;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QTableWidget;
class QToolButton;
class QVBoxLayout;
class AssetPlayerLayerView;
class TimelineClipInspectorViewController;
class TimelineTouchStrip;
class UserDefaults;

// The Timeline pane's widgets, 376 × 369: they mirror the pane's state and forward the
// operator's edits and keys. Object names are the pane's outlet names.
class TimelineClipInspectorView : public QWidget {
  Q_OBJECT

 public:
  // `defaults` keeps the touch strip's set; the standard defaults when null.
  explicit TimelineClipInspectorView(TimelineClipInspectorViewController& pane, UserDefaults* defaults = nullptr,
                                     QWidget* parent = nullptr);
  ~TimelineClipInspectorView() override;

  // The preview's host: a black container whose layout takes the preview's widget.
  QWidget* assetPlayerView() const { return assetPlayerView_; }
  QVBoxLayout* assetPlayerLayout() const { return assetPlayerLayout_; }
  TimelineTouchStrip* touchStrip() const { return touchStrip_; }
  void mirrorState();


 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Qt hands over a watched object's events here first, and a true result keeps them from that
  // object.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Qt calls this for Tab and Shift+Tab ahead of keyPressEvent. A true result ends the key there,
  // so the return value decides whether keyPressEvent gets to see Tab.
  bool focusNextPrevChild(bool next) override;

 private:
  void buildActionsView(QWidget* parent);
  void reloadActionsTable();
  void timeFieldEdited(QLineEdit* field);

  TimelineClipInspectorViewController& pane_;
  QLabel* selectionValidationLabel_ = nullptr;
  QWidget* contentView_ = nullptr;
  QWidget* assetPlayerView_ = nullptr;
  AssetPlayerLayerView* assetPlayerLayerView_ = nullptr;
  QVBoxLayout* assetPlayerLayout_ = nullptr;
  QLabel* soundArtworkView_ = nullptr;
  QLabel* mediaOfflineLabel_ = nullptr;
  QWidget* inOutContentView_ = nullptr;
  QLineEdit* currentPositionTextField_ = nullptr;
  QLineEdit* inPointTextField_ = nullptr;
  QLineEdit* outPointTextField_ = nullptr;
  QLabel* durationLabel_ = nullptr;
  QLineEdit* mediaDurationField_ = nullptr;
  InOutCustomSlider* positionSlider_ = nullptr;
  InOutPointViewer* inOutPointViewer_ = nullptr;
  QWidget* inPointSegmentedControl_ = nullptr;
  QWidget* outPointSegmentedControl_ = nullptr;
  QToolButton* splitButton_ = nullptr;
  QToolButton* playPauseButton_ = nullptr;
  QToolButton* actionsDisclosureButton_ = nullptr;
  QWidget* actionsView_ = nullptr;
  QTableWidget* actionsTableView_ = nullptr;
  QToolButton* addActionButton_ = nullptr;
  QToolButton* deleteActionButton_ = nullptr;
  QToolButton* changeTimeActionsButton_ = nullptr;
  QToolButton* goToActionTimeButton_ = nullptr;
  TimelineTouchStrip* touchStrip_ = nullptr;
  // The pane's actionsTableRevision counts up as its table is reloaded, so comparing it with this
  // copy tells whether the rows shown are out of date.
  int shownActionsRevision_ = -1;
  QStringList shownActionNames_;
  // QTableWidget signals item changes made by code as well as by the operator, so a refill of the
  // rows has to be told apart from an edit.
  bool reloadingActions_ = false;
};
