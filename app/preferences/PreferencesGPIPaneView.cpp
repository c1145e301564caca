/*
 * Lays out the GPI pane's controls and binds them to the pane's models; choices travel through
 * those bindings, so no setting is handled here. Small helpers create one widget each. Two row
 * tables supply the actions' labels and order, while the action pop-ups' object names come from
 * the pane's own action table. A last pass over the labels of both action boxes evens out their
 * column widths, so it has to follow the filling of both.
 */
#include "ControlBinding.h"
#include "GPIPreferencesPane.h"
#include "PreferencesOwnPaneViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <iterator>

namespace {

QComboBox* boundPopUp(QWidget* parent, const char* name, PopUpButtonModel& model, int width) {
  auto* popUp = new QComboBox(parent);
  popUp->setObjectName(QLatin1String(name));
  popUp->setFixedWidth(width);
  ControlBinding::bindPopUpButton(popUp, &model);
  return popUp;
}

QCheckBox* boundCheckBox(QWidget* parent, const char* name, CheckBoxModel& model) {
  auto* checkBox = new QCheckBox(parent);
  checkBox->setObjectName(QLatin1String(name));
  ControlBinding::bindCheckBox(checkBox, &model);
  return checkBox;
}

// The model passed in is one that tallyvoxUpdateViews hides or shows as the usage changes.
QGroupBox* boundBox(QWidget* parent, const char* name, const QString& title, ButtonModel& model) {
  auto* box = new QGroupBox(title, parent);
  box->setObjectName(QLatin1String(name));
  ControlBinding::bindControl(box, &model);
  return box;
}

QLabel* rightLabel(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

constexpr int kPortPopUpWidth = 96;

struct ActionRow {
  GPIPreferencesPane::Action action;
  const char* label;
};

// The input actions in the settings table's order, down the left column then the right one.
constexpr ActionRow kInputRows[] = {
    {GPIPreferencesPane::kCueSelectedClip, "Cue Selected Clip:"},
    {GPIPreferencesPane::kPlaySelectedClip, "Play Selected Clip:"},
    {GPIPreferencesPane::kReCueCurrentClip, "Re-Cue Current Clip:"},
    {GPIPreferencesPane::kRePlayCurrentClip, "Re-Play Current Clip:"},
    {GPIPreferencesPane::kCueNextClip, "Cue Next Clip:"},
    {GPIPreferencesPane::kPlayNextClip, "Play Next Clip:"},
    {GPIPreferencesPane::kSpaceBar, "Space Bar:"},
    {GPIPreferencesPane::kStop, "Stop:"},
    {GPIPreferencesPane::kPause, "Pause:"},
    {GPIPreferencesPane::kReleasePause, "Release Pause:"},
    {GPIPreferencesPane::kSelectPreviousClip, "Select Previous Clip:"},
    {GPIPreferencesPane::kSelectNextClip, "Select Next Clip:"},
};

// One row per column: the index also picks the entry of columnLabels, which has two, so a third
// tally would need that array enlarged.
constexpr ActionRow kOutputRows[] = {
    {GPIPreferencesPane::kPlaying, "Playing:"},
    {GPIPreferencesPane::kPaused, "Paused:"},
};

// Looks the object name up by action value. The rows must name actions with an outlet: for others
// actionPopUpButton gives null, and the layout code dereferences its result. Stop to black is
// therefore not among the rows.
const char* outletOf(GPIPreferencesPane::Action action) { return GPIPreferencesPane::actions()[action].outlet; }

}  // namespace

// The GPI pane: the box and the usage on top, then the switcher settings (switcher usage) or the
// input actions and the tallies (remote-control usage).
QWidget* makeGPIPreferencesView(GPIPreferencesPane& pane) {
  // Made without a parent, so the caller takes ownership.
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("tallyvoxPreferencesView"));
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(12);

  auto* top = new QGridLayout;
  top->setHorizontalSpacing(10);
  top->setVerticalSpacing(8);
  top->addWidget(rightLabel(view, QStringLiteral("GPI Device:")), 0, 0);
  top->addWidget(boundPopUp(view, "tallyvoxPopUpButton", pane.tallyvoxPopUpButton(), 200), 0, 1, Qt::AlignLeft);
  top->addWidget(rightLabel(view, QStringLiteral("Inputs Usage:")), 1, 0);
  top->addWidget(boundPopUp(view, "tallyvoxUsagePopUpButton", pane.tallyvoxUsagePopUpButton(), 200), 1, 1,
                 Qt::AlignLeft);
  top->addWidget(boundCheckBox(view, "tallyvoxAllOpenDocumentsCheckBox", pane.tallyvoxAllOpenDocumentsCheckBox()), 2,
                 1);
  top->setColumnStretch(1, 1);
  layout->addLayout(top);

  // Switcher usage.
  QGroupBox* switcher = boundBox(view, "tallyvoxSwitcherSettingsBox", QStringLiteral("Switcher Settings"),
                                 pane.tallyvoxSwitcherSettingsBox());
  auto* switcherLayout = new QGridLayout(switcher);
  switcherLayout->setHorizontalSpacing(10);
  switcherLayout->setVerticalSpacing(8);
  // Not made by rightLabel, because the text comes from the pane's model.
  auto* inputLabel = new QLabel(switcher);
  inputLabel->setObjectName(QStringLiteral("tallyvoxSwitcherInputLabel"));
  inputLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ControlBinding::bindLabel(inputLabel, &pane.tallyvoxSwitcherInputLabel());
  switcherLayout->addWidget(inputLabel, 0, 0);
  switcherLayout->addWidget(
      boundPopUp(switcher, "tallyvoxSwitcherInputPopUpButton", pane.tallyvoxSwitcherInputPopUpButton(), 120), 0, 1,
      Qt::AlignLeft);
  switcherLayout->addWidget(
      boundCheckBox(switcher, "tallyvoxATEMCueNextClipCheckBox", pane.tallyvoxATEMCueNextClipCheckBox()), 1, 1);
  switcherLayout->setColumnStretch(1, 1);
  layout->addWidget(switcher);

  // Remote-control usage: two columns of input actions.
  QGroupBox* inputs =
      boundBox(view, "tallyvoxInputActionsBox", QStringLiteral("Input Actions"), pane.tallyvoxInputActionsBox());
  auto* inputsLayout = new QGridLayout(inputs);
  inputsLayout->setHorizontalSpacing(10);
  inputsLayout->setVerticalSpacing(6);
  // Rounds up, so that an odd row count puts the extra row on the left: 12 rows give 13 / 2 = 6,
  // and 13 rows would give 7.
  constexpr int kRowsPerColumn = int(std::size(kInputRows) + 1) / 2;
  // The tallies' labels line up with the input actions' two columns.
  QList<QLabel*> columnLabels[2];
  for (int index = 0; index < int(std::size(kInputRows)); ++index) {
    const ActionRow& row = kInputRows[index];
    const int column = (index / kRowsPerColumn) * 3;
    const int line = index % kRowsPerColumn;
    QLabel* label = rightLabel(inputs, QString::fromLatin1(row.label));
    columnLabels[index / kRowsPerColumn] << label;
    inputsLayout->addWidget(label, line, column);
    inputsLayout->addWidget(
        boundPopUp(inputs, outletOf(row.action), *pane.actionPopUpButton(row.action), kPortPopUpWidth), line,
        column + 1);
  }
  // Column 2 is the empty gap; it is at least 12 wide and absorbs spare width, which pushes the
  // second pair to the right.
  inputsLayout->setColumnMinimumWidth(2, 12);
  inputsLayout->setColumnStretch(2, 1);
  layout->addWidget(inputs);

  QGroupBox* outputs =
      boundBox(view, "tallyvoxOutputActionsBox", QStringLiteral("Output Tallies"), pane.tallyvoxOutputActionsBox());
  auto* outputsLayout = new QGridLayout(outputs);
  outputsLayout->setHorizontalSpacing(10);
  for (int index = 0; index < int(std::size(kOutputRows)); ++index) {
    const ActionRow& row = kOutputRows[index];
    // The same step of three as above puts Playing at column 0 and Paused at column 3.
    const int column = index * 3;
    QLabel* label = rightLabel(outputs, QString::fromLatin1(row.label));
    columnLabels[index] << label;
    outputsLayout->addWidget(label, 0, column);
    outputsLayout->addWidget(
        boundPopUp(outputs, outletOf(row.action), *pane.actionPopUpButton(row.action), kPortPopUpWidth), 0, column + 1);
  }
  outputsLayout->setColumnMinimumWidth(2, 12);
  outputsLayout->setColumnStretch(2, 1);
  layout->addWidget(outputs);
  // Takes up the height that hidden boxes free, so the visible ones stay at the top.
  layout->addStretch(1);
  // The two boxes have separate grids, which cannot align with each other. The widest label of a
  // column, input or tally, sets the minimum width for that column in both boxes, so the pop-up of
  // Playing starts below those of the left input column.
  for (const QList<QLabel*>& labels : columnLabels) {
    int width = 0;
    for (QLabel* label : labels) width = std::max(width, label->sizeHint().width());
    for (QLabel* label : labels) label->setMinimumWidth(width);
  }

  view->setFixedSize(560, 462);
  return view;
}
