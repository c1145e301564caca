/*
 * Builds the Timeline pane's widgets and keeps them in step with the pane controller. User input
 * goes to the controller as calls, and the controller's state comes back through mirrorState(),
 * which the state observer runs. Because writing to a widget can emit the same signals as a user's
 * edit, signal blockers and the reloadingActions_ flag keep the view's own updates from returning
 * as commands. Keyboard focus is kept in step both ways, by mirrorState() and by eventFilter().
 */
#include "TimelineClipInspectorView.h"

#include "AssetPlayerLayerView.h"
#include "InOutCustomSlider.h"
#include "InOutPointViewer.h"
#include "KeyboardAwarePanel.h"
#include "PlaylistItem.h"
#include "TimelineClipInspectorViewController.h"
#include "TimelineTouchStrip.h"
#include "UserDefaults.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Controller = TimelineClipInspectorViewController;

// The order fixes the table's column numbers: reloadActionsTable() puts a combo box in column 0
// and editable text in the columns after it.
const QStringList kActionColumns = {Controller::kActionNameKey, Controller::kActionTimeKey,
                                    Controller::kActionParameterKey};

QLineEdit* timeField(const QString& name, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  field->setAlignment(Qt::AlignCenter);
  field->setFixedWidth(96);
  return field;
}

QToolButton* button(const QString& name, const QString& text, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  return b;
}

// Three momentary segments: mark, go to, clear.
QWidget* segmentedControl(const QString& name, QWidget* parent, const std::function<void(int)>& pushed) {
  auto* control = new QWidget(parent);
  control->setObjectName(name);
  auto* layout = new QHBoxLayout(control);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const QStringList labels = {QStringLiteral("Mrk"), QStringLiteral("Go"), QStringLiteral("Clr")};
  for (int segment = 0; segment < labels.size(); ++segment) {
    // The segment number is appended to the object name, so the first button of
    // "inPointSegmentedControl" is "inPointSegmentedControl0".
    QToolButton* b = button(name + QString::number(segment), labels.at(segment), control);
    b->setFixedWidth(31);
    // The callback is captured by value because the reference parameter ends with this call while
    // the button lives on. With the control as context, the connection ends when the control is
    // destroyed.
    QObject::connect(b, &QToolButton::clicked, control, [pushed, segment] { pushed(segment); });
    layout->addWidget(b);
  }
  return control;
}

void setText(QLineEdit* field, const QString& text) {
  // Text the user is still typing is left alone, since the state may change at any moment during
  // an edit. A focused field that has not been edited is still updated.
  if (field->hasFocus() && field->isModified()) return;
  const QSignalBlocker blocker(field);
  field->setText(text);
  field->setModified(false);
}

}  // namespace

// Each widget that mirrorState() touches has to exist before the observer is installed at the end,
// because that function uses the pointers without checking them. The view keeps a reference to the
// pane, so the pane must outlive it.
TimelineClipInspectorView::TimelineClipInspectorView(TimelineClipInspectorViewController& pane, UserDefaults* defaults,
                                                     QWidget* parent)
    : QWidget(parent), pane_(pane) {
  setObjectName(QStringLiteral("timelineClipInspectorView"));
  setMinimumSize(Controller::kViewWidth, Controller::kViewHeight);
  resize(Controller::kViewWidth, Controller::kViewHeight);
  // Lets the view itself hold the keyboard, which mirrorState() relies on when it takes focus away
  // from a time field and which brings key presses to keyPressEvent().
  setFocusPolicy(Qt::StrongFocus);
  pane_.setViewFrameSize(QSize(Controller::kViewWidth, Controller::kViewHeight));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(6, 6, 6, 0);
  root->setSpacing(4);

  selectionValidationLabel_ = new QLabel(this);
  selectionValidationLabel_->setObjectName(QStringLiteral("selectionValidationLabel"));
  selectionValidationLabel_->setAlignment(Qt::AlignCenter);
  root->addWidget(selectionValidationLabel_);

  contentView_ = new QWidget(this);
  contentView_->setObjectName(QStringLiteral("contentView"));
  auto* content = new QVBoxLayout(contentView_);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(4);
  root->addWidget(contentView_, 1);

  assetPlayerView_ = new QWidget(contentView_);
  assetPlayerView_->setObjectName(QStringLiteral("assetPlayerView"));
  // A plain child widget does not paint its palette's window colour unless it fills its
  // background, so the black set below depends on this.
  assetPlayerView_->setAutoFillBackground(true);
  QPalette black = assetPlayerView_->palette();
  black.setColor(QPalette::Window, Qt::black);
  assetPlayerView_->setPalette(black);
  assetPlayerView_->setMinimumHeight(150);
  assetPlayerLayout_ = new QVBoxLayout(assetPlayerView_);
  assetPlayerLayout_->setContentsMargins(0, 0, 0, 0);
  assetPlayerLayout_->setSpacing(0);
  assetPlayerView_->installEventFilter(this);
  assetPlayerLayerView_ = new AssetPlayerLayerView(assetPlayerView_);
  assetPlayerLayerView_->setObjectName(QStringLiteral("assetLayer"));
  assetPlayerLayout_->addWidget(assetPlayerLayerView_);
  // The artwork label stays out of the layout so that it can cover the player layer instead of
  // taking space beside it. mirrorState() gives it its geometry, and the event filter on the
  // parent widget triggers that again after a resize.
  soundArtworkView_ = new QLabel(assetPlayerView_);
  soundArtworkView_->setObjectName(QStringLiteral("soundArtworkLayer"));
  soundArtworkView_->setAlignment(Qt::AlignCenter);
  soundArtworkView_->hide();
  content->addWidget(assetPlayerView_, 1);

  mediaOfflineLabel_ = new QLabel(QStringLiteral("Media Offline"), contentView_);
  mediaOfflineLabel_->setObjectName(QStringLiteral("mediaOfflineLabel"));
  mediaOfflineLabel_->setAlignment(Qt::AlignCenter);
  mediaOfflineLabel_->setMinimumHeight(150);
  content->addWidget(mediaOfflineLabel_, 1);

  auto* positionRow = new QHBoxLayout;
  playPauseButton_ = button(QStringLiteral("playPauseButton"), QString(), contentView_);
  connect(playPauseButton_, &QToolButton::clicked, this, [this] { pane_.playPauseButtonPushed(); });
  positionRow->addWidget(playPauseButton_);
  positionSlider_ = new InOutCustomSlider(contentView_);
  positionSlider_->setController(&pane_);
  connect(positionSlider_, &InOutCustomSlider::positionChanged, this,
          [this](double position) { pane_.positionSliderChanged(position); });
  positionRow->addWidget(positionSlider_, 1);
  currentPositionTextField_ = timeField(QStringLiteral("currentPositionTextField"), contentView_);
  // Shows the position without accepting input; the position is moved with the slider or through
  // other commands of the pane.
  currentPositionTextField_->setReadOnly(true);
  positionRow->addWidget(currentPositionTextField_);
  content->addLayout(positionRow);

  inOutPointViewer_ = new InOutPointViewer(contentView_);
  inOutPointViewer_->setFixedHeight(12);
  content->addWidget(inOutPointViewer_);

  inOutContentView_ = new QWidget(contentView_);
  inOutContentView_->setObjectName(QStringLiteral("inOutContentView"));
  auto* inOut = new QVBoxLayout(inOutContentView_);
  inOut->setContentsMargins(0, 0, 0, 0);
  auto* points = new QHBoxLayout;
  inPointTextField_ = timeField(QStringLiteral("inPointTextField"), inOutContentView_);
  outPointTextField_ = timeField(QStringLiteral("outPointTextField"), inOutContentView_);
  inPointSegmentedControl_ = segmentedControl(QStringLiteral("inPointSegmentedControl"), inOutContentView_,
                                              [this](int segment) { pane_.inPointSegmentedControlPushed(segment); });
  outPointSegmentedControl_ = segmentedControl(QStringLiteral("outPointSegmentedControl"), inOutContentView_,
                                               [this](int segment) { pane_.outPointSegmentedControlPushed(segment); });
  auto* inColumn = new QVBoxLayout;
  inColumn->addWidget(new QLabel(QStringLiteral("In"), inOutContentView_));
  inColumn->addWidget(inPointTextField_);
  inColumn->addWidget(inPointSegmentedControl_);
  auto* outColumn = new QVBoxLayout;
  outColumn->addWidget(new QLabel(QStringLiteral("Out"), inOutContentView_));
  outColumn->addWidget(outPointTextField_);
  outColumn->addWidget(outPointSegmentedControl_);
  points->addLayout(inColumn);
  points->addStretch(1);
  points->addLayout(outColumn);
  inOut->addLayout(points);
  auto* durations = new QHBoxLayout;
  durations->addWidget(new QLabel(QStringLiteral("Duration"), inOutContentView_));
  durationLabel_ = new QLabel(inOutContentView_);
  durationLabel_->setObjectName(QStringLiteral("durationLabel"));
  durationLabel_->setMinimumWidth(90);
  durations->addWidget(durationLabel_);
  durations->addStretch(1);
  durations->addWidget(new QLabel(QStringLiteral("Media"), inOutContentView_));
  mediaDurationField_ = timeField(QStringLiteral("mediaDurationField"), inOutContentView_);
  durations->addWidget(mediaDurationField_);
  splitButton_ = button(QStringLiteral("splitButton"), QStringLiteral("Split"), inOutContentView_);
  connect(splitButton_, &QToolButton::clicked, this, [this] { pane_.splitButtonPushed(); });
  durations->addWidget(splitButton_);
  inOut->addLayout(durations);
  content->addWidget(inOutContentView_);
  inOutContentView_->installEventFilter(this);

  for (QLineEdit* field : {inPointTextField_, outPointTextField_, mediaDurationField_}) {
    // editingFinished comes on Return and also when the field loses focus, so timeFieldEdited()
    // has to tell a real edit from a mere visit. The event filter is put on all three fields, but
    // its focus handling concerns the in and out fields.
    connect(field, &QLineEdit::editingFinished, this, [this, field] { timeFieldEdited(field); });
    field->installEventFilter(this);
  }

  actionsDisclosureButton_ = button(QStringLiteral("actionsDisclosureButton"), QStringLiteral("Actions"), contentView_);
  actionsDisclosureButton_->setCheckable(true);
  actionsDisclosureButton_->setArrowType(Qt::RightArrow);
  actionsDisclosureButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The button is checked while the actions are shown, whereas the pane stores whether they are
  // hidden, hence the negation. mirrorState() applies the reverse mapping.
  connect(actionsDisclosureButton_, &QToolButton::toggled, this,
          [this](bool shown) { pane_.setActionsViewHidden(!shown); });
  content->addWidget(actionsDisclosureButton_);
  // Has to run before the next line, as it creates actionsView_; it also creates the action
  // buttons that mirrorState() enables or disables.
  buildActionsView(contentView_);
  content->addWidget(actionsView_);

  touchStrip_ = new TimelineTouchStrip(pane_, defaults ? *defaults : UserDefaults::standardUserDefaults(), this);
  root->addWidget(touchStrip_);

  // From here on a state change updates the widgets. The direct call that follows fills them from
  // the state the pane already has, without waiting for a change.
  pane_.setStateObserver([this] { mirrorState(); });
  mirrorState();
}

// The observer captures this view, so it is removed before the view goes; otherwise a later state
// change would call into a destroyed object.
TimelineClipInspectorView::~TimelineClipInspectorView() { pane_.setStateObserver(nullptr); }

void TimelineClipInspectorView::buildActionsView(QWidget* parent) {
  actionsView_ = new QWidget(parent);
  actionsView_->setObjectName(QStringLiteral("actionsView"));
  auto* layout = new QVBoxLayout(actionsView_);
  layout->setContentsMargins(0, 0, 0, 0);
  actionsTableView_ = new QTableWidget(0, int(kActionColumns.size()), actionsView_);
  actionsTableView_->setObjectName(QStringLiteral("actionsTableView"));
  actionsTableView_->setHorizontalHeaderLabels(kActionColumns);
  actionsTableView_->horizontalHeader()->setStretchLastSection(true);
  actionsTableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  actionsTableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  actionsTableView_->setMinimumHeight(110);
  layout->addWidget(actionsTableView_);
  // itemChanged is emitted for items set by code as well as for the user's edits, so changes made
  // during a reload are dropped. An edited cell is offered to the pane, which may refuse it.
  connect(actionsTableView_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (reloadingActions_) return;
    const QString column = kActionColumns.value(item->column());
    if (!pane_.setObjectValue(item->text(), column, item->row())) {
      // A refused edit is replaced with the pane's own value. Signals are blocked so that this
      // restoring write is not taken for another edit.
      const QSignalBlocker blocker(actionsTableView_);
      item->setText(pane_.objectValueForTableColumn(column, item->row()).toString());
    }
  });
  // The pane receives the complete set of selected rows, not the difference from before. Selection
  // changes made by a reload are skipped, since they would overwrite the pane's selection with a
  // half-restored one.
  connect(actionsTableView_, &QTableWidget::itemSelectionChanged, this, [this] {
    if (reloadingActions_) return;
    QSet<int> rows;
    for (const QModelIndex& index : actionsTableView_->selectionModel()->selectedRows()) rows.insert(index.row());
    pane_.tableViewSelectionDidChange(rows);
  });

  auto* buttons = new QHBoxLayout;
  addActionButton_ = button(QStringLiteral("addActionButton"), QStringLiteral("+"), actionsView_);
  deleteActionButton_ = button(QStringLiteral("deleteActionButton"), QStringLiteral("-"), actionsView_);
  changeTimeActionsButton_ = button(QStringLiteral("changeTimeActionsButton"), QStringLiteral("Set Time"), actionsView_);
  goToActionTimeButton_ = button(QStringLiteral("goToActionTimeButton"), QStringLiteral("Go To"), actionsView_);
  connect(addActionButton_, &QToolButton::clicked, this, [this] { pane_.addAction(); });
  connect(deleteActionButton_, &QToolButton::clicked, this, [this] { pane_.deleteAction(); });
  connect(changeTimeActionsButton_, &QToolButton::clicked, this, [this] { pane_.changeTimeActions(); });
  connect(goToActionTimeButton_, &QToolButton::clicked, this, [this] { pane_.goToActionTime(); });
  for (QToolButton* b : {addActionButton_, deleteActionButton_, changeTimeActionsButton_, goToActionTimeButton_}) {
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  layout->addLayout(buttons);
}

// Rebuilds all rows from the pane and then restores its selection. The flag stays set throughout,
// because filling cells and clearing the selection emit signals that the table's handlers would
// otherwise pass to the pane as user actions.
void TimelineClipInspectorView::reloadActionsTable() {
  const TimelinePaneState& state = pane_.state();
  reloadingActions_ = true;
  const int rows = pane_.numberOfRowsInTableView();
  actionsTableView_->clearContents();
  actionsTableView_->setRowCount(rows);
  for (int row = 0; row < rows; ++row) {
    auto* names = new QComboBox;
    names->addItems(state.actionNames);
    // For the name column the pane's value is an index into actionNames, not the text: a value of
    // 2 selects the third name.
    names->setCurrentIndex(pane_.objectValueForTableColumn(Controller::kActionNameKey, row).toInt());
    // activated is emitted for a user's choice and not for setCurrentIndex(). The row number is
    // captured by value; a reload creates new combo boxes with new numbers, so a box must not be
    // carried over to another row.
    connect(names, &QComboBox::activated, this,
            [this, row](int index) { pane_.setObjectValue(index, Controller::kActionNameKey, row); });
    // The table takes ownership of the combo box, which was created without a parent.
    actionsTableView_->setCellWidget(row, 0, names);
    // Starts at 1 because column 0 holds the combo box. Edits in that column therefore reach the
    // pane through the box, and edits in the others through itemChanged.
    for (int column = 1; column < kActionColumns.size(); ++column) {
      actionsTableView_->setItem(
          row, column, new QTableWidgetItem(pane_.objectValueForTableColumn(kActionColumns.at(column), row).toString()));
    }
  }
  actionsTableView_->clearSelection();
  // Select without Clear adds each row to those already selected, so a selection of rows 1 and 3
  // comes back as both rows. Rows widens the single index to the full row.
  for (int row : state.selectedActionRows) {
    actionsTableView_->selectionModel()->select(actionsTableView_->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  reloadingActions_ = false;
  // Records what the table now shows; mirrorState() compares against these two values to decide
  // whether another rebuild is needed.
  shownActionsRevision_ = state.actionsTableRevision;
  shownActionNames_ = state.actionNames;
}

void TimelineClipInspectorView::timeFieldEdited(QLineEdit* field) {
  // Leaving a field without typing also ends here and must not send its rounded or formatted text
  // back as a new time. Clearing the flag first makes a second signal for the same edit, such as
  // losing focus after Return, do nothing, and it lets setText() overwrite the typed text.
  if (!field->isModified()) return;
  field->setModified(false);
  const std::optional<double> seconds = pane_.secondsForFieldText(field->text());
  // Text that reads as no time triggers no action, so the pane keeps its value and the field is
  // put back to it below.
  if (seconds) {
    if (field == inPointTextField_) {
      pane_.inPointFieldAction(*seconds);
    } else if (field == outPointTextField_) {
      pane_.outPointFieldAction(*seconds);
    } else {
      pane_.mediaDurationFieldAction(*seconds);
    }
  }
  mirrorState();
  const TimelinePaneState& state = pane_.state();
  // What the pane holds, also after text that reads as no time.
  const QSignalBlocker blocker(field);
  field->setText(field == inPointTextField_    ? state.inPointText
                 : field == outPointTextField_ ? state.outPointText
                                               : state.mediaDurationText);
}

// Copies the pane's whole state to the widgets. It can run at any time, even in the middle of an
// edit or a drag, so it spares what the user is handling and avoids work whose result is already
// shown.
void TimelineClipInspectorView::mirrorState() {
  const TimelinePaneState& state = pane_.state();
  selectionValidationLabel_->setText(state.selectionValidationLabel);
  selectionValidationLabel_->setVisible(!state.selectionValidationLabel.isEmpty());
  contentView_->setVisible(!state.contentViewHidden);
  assetPlayerView_->setVisible(!state.assetPlayerViewHidden);
  // The layer is handed over only when it differs, so ordinary state changes do not attach the
  // same one again.
  if (assetPlayerLayerView_->playerLayer() != pane_.assetLayer()) assetPlayerLayerView_->setPlayerLayer(pane_.assetLayer());
  mediaOfflineLabel_->setVisible(!state.mediaOfflineLabelHidden);

  if (state.soundArtworkData.isEmpty()) {
    soundArtworkView_->hide();
  } else {
    const QImage artwork = PlaylistItem::imageWithData(state.soundArtworkData);
    // Fits the artwork inside the player area without distortion: a 1000 by 1000 image in a 300 by
    // 150 area becomes 150 by 150. The label itself covers the full area and centres the picture.
    soundArtworkView_->setPixmap(QPixmap::fromImage(artwork).scaled(assetPlayerView_->size(), Qt::KeepAspectRatio,
                                                                    Qt::SmoothTransformation));
    soundArtworkView_->setGeometry(assetPlayerView_->rect());
    soundArtworkView_->show();
    // Brings the artwork above its sibling, the player layer view, which covers the same area.
    soundArtworkView_->raise();
  }

  setText(currentPositionTextField_, state.currentPositionText);
  setText(inPointTextField_, state.inPointText);
  setText(outPointTextField_, state.outPointText);
  durationLabel_->setText(state.durationText);
  setText(mediaDurationField_, state.mediaDurationText);

  inPointTextField_->setEnabled(state.inOutControlsEnabled);
  outPointTextField_->setEnabled(state.inOutControlsEnabled);
  inPointSegmentedControl_->setEnabled(state.inOutControlsEnabled);
  outPointSegmentedControl_->setEnabled(state.inOutControlsEnabled);
  mediaDurationField_->setEnabled(state.mediaDurationFieldEnabled);
  splitButton_->setEnabled(state.splitButtonEnabled);
  addActionButton_->setEnabled(state.addActionButtonEnabled);
  deleteActionButton_->setEnabled(state.deleteActionButtonEnabled);
  changeTimeActionsButton_->setEnabled(state.changeTimeActionsButtonEnabled);
  goToActionTimeButton_->setEnabled(state.goToActionTimeButtonEnabled);

  // While the user holds the knob, the state's position is not written to the slider, so the knob
  // stays under the pointer.
  if (!positionSlider_->isSliderDown()) positionSlider_->setDoubleValue(state.positionSlider);
  inOutPointViewer_->setDuration(state.viewerDuration);
  inOutPointViewer_->setInPointValue(state.viewerInPoint);
  inOutPointViewer_->setOutPointValue(state.viewerOutPoint);
  playPauseButton_->setIcon(QIcon(QStringLiteral(":/images/%1.png").arg(state.playPauseImageName)));

  {
    // setChecked() emits toggled when the value changes, which would send the state straight back
    // to the pane.
    const QSignalBlocker blocker(actionsDisclosureButton_);
    actionsDisclosureButton_->setChecked(!state.actionsViewHidden);
    actionsDisclosureButton_->setArrowType(state.actionsViewHidden ? Qt::RightArrow : Qt::DownArrow);
  }
  actionsView_->setVisible(!state.actionsViewHidden);
  // A rebuild replaces the combo boxes and cell items, which would cut off an open list or cell
  // editor. It is therefore done only when the action rows or the available names have changed,
  // not for a new position or time text.
  if (state.actionsTableRevision != shownActionsRevision_ || state.actionNames != shownActionNames_) {
    reloadActionsTable();
  }

  using Focus = TimelinePaneState::KeyFocus;
  // Focus moves only if the field lacks it, since setFocus() leads back through eventFilter() to
  // the pane. For None, the view takes the keyboard just from these two fields; focus held by
  // another widget, such as the actions table, is left there.
  if (state.keyFocus == Focus::InPointField && !inPointTextField_->hasFocus()) inPointTextField_->setFocus();
  if (state.keyFocus == Focus::OutPointField && !outPointTextField_->hasFocus()) outPointTextField_->setFocus();
  if (state.keyFocus == Focus::None && (inPointTextField_->hasFocus() || outPointTextField_->hasFocus())) setFocus();

  touchStrip_->mirrorState();
}

// The pane sees the key first. One it does not use goes to QWidget, which ignores it so that Qt
// can offer it to the parent widget.
void TimelineClipInspectorView::keyPressEvent(QKeyEvent* event) {
  if (pane_.keyDown(clipInspectorKeyEvent(event->key(), event->modifiers(), event->text()))) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TimelineClipInspectorView::eventFilter(QObject* watched, QEvent* event) {
  // The artwork was scaled for the old size, so a visible one is scaled again from its data.
  if (watched == assetPlayerView_ && event->type() == QEvent::Resize && soundArtworkView_->isVisible()) {
    mirrorState();
  }
  // The in/out area's size is the panel's minimum once the pane is shown.
  if (watched == inOutContentView_ && event->type() == QEvent::Resize) {
    pane_.setInOutContentViewSize(inOutContentView_->size());
  }
  // The pane follows which field has the keyboard.
  if ((watched == inPointTextField_ || watched == outPointTextField_) && event->type() == QEvent::FocusIn) {
    // Covers focus gained by a mouse click as well as focus set by mirrorState(), so the pane
    // knows the active field either way.
    pane_.setKeyFocus(watched == inPointTextField_ ? TimelinePaneState::KeyFocus::InPointField
                                                   : TimelinePaneState::KeyFocus::OutPointField);
  }
  if ((watched == inPointTextField_ || watched == outPointTextField_) && event->type() == QEvent::FocusOut) {
    using Focus = TimelinePaneState::KeyFocus;
    const Focus own = watched == inPointTextField_ ? Focus::InPointField : Focus::OutPointField;
    // Clears the focus only if the pane still names the field being left. When the pane moves from
    // the in field to the out field, its state already says OutPointField as the in field loses
    // focus, and resetting it to None would undo the move.
    if (pane_.state().keyFocus == own) pane_.setKeyFocus(Focus::None);
  }
  // The filter observes without consuming: watched widgets still get their resize and focus
  // events.
  return QWidget::eventFilter(watched, event);
}

// Tab walks the in and out fields as the pane says, from whichever child has the keyboard.
bool TimelineClipInspectorView::focusNextPrevChild(bool next) {
  (void)next;
  ClipInspectorKeyEvent tab;
  tab.key = ClipInspectorKeyEvent::Key::Tab;
  // The pane's answer goes back to Qt as whether the focus move was handled. The pane chooses the
  // field through its keyFocus state, and mirrorState() moves the actual focus, so Qt's own tab
  // order is not used here.
  return pane_.keyDown(tab);
}
