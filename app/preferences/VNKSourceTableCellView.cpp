/*
 * Builds the widgets of one source row and binds each to a control model held by the cell, so
 * values and presses pass through those models and the view keeps no copy of the source. The
 * widgets use the models by address, which makes the cell something the view depends on while it
 * is shown. The settings button also emits the view's own signal, ahead of the model's.
 */
#include "VNKSourceTableCellView.h"

#include "ControlBinding.h"
#include "VNKLiveInputViewController.h"

#include <QCheckBox>
#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

// Qt takes alpha as an integer from 0 to 255: 0.1 * 255 is 25.5, which qRound turns into 26.
QColor VNKSourceTableCellView::separatorColor() { return QColor(0, 0, 0, qRound(0.1 * 255)); }

VNKSourceTableCellView::VNKSourceTableCellView(VNKSourceTableCell& cell, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sourceTableCellView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 4, 6, 0);
  column->setSpacing(2);
  auto* row = new QHBoxLayout;

  auto* enable = new QCheckBox(this);
  enable->setObjectName(QStringLiteral("enableInputCheckBox"));
  ControlBinding::bindCheckBox(enable, &cell.enableInputCheckBox());
  row->addWidget(enable);

  auto* texts = new QVBoxLayout;
  auto* name = new QLineEdit(this);
  name->setObjectName(QStringLiteral("displayNameTextField"));
  name->setFrame(false);
  ControlBinding::bindTextField(name, &cell.displayNameTextField());
  texts->addWidget(name);
  auto* description = new QLabel(this);
  description->setObjectName(QStringLiteral("inputDescriptionField"));
  ControlBinding::bindLabel(description, &cell.inputDescriptionField());
  texts->addWidget(description);
  // The stretch of 1 gives the name and description all the spare width, so the buttons stay at
  // the right edge.
  row->addLayout(texts, 1);

  auto* warning = new QToolButton(this);
  warning->setObjectName(QStringLiteral("warningButton"));
  ControlBinding::bindButton(warning, &cell.warningButton());
  TextFieldModel* toolTip = &cell.warningToolTipField();
  // The lambda runs once for the present text and again on each model change. The model is the
  // sender and the button the context, so the connection ends when either is destroyed.
  auto showToolTip = [warning, toolTip] { warning->setToolTip(toolTip->text()); };
  showToolTip();
  QObject::connect(toolTip, &ControlModel::changed, warning, showToolTip);
  row->addWidget(warning);

  auto* settings = new QToolButton(this);
  settings->setObjectName(QStringLiteral("settingsButton"));
  // First the row knows its button was pressed, then the pane opens the popover.
  QObject::connect(settings, &QToolButton::clicked, this, &VNKSourceTableCellView::settingsButtonPressed);
  ControlBinding::bindButton(settings, &cell.settingsButton());
  settingsButton_ = settings;
  row->addWidget(settings);
  column->addLayout(row);

  auto* separator = new QFrame(this);
  separator->setObjectName(QStringLiteral("separator"));
  separator->setFixedHeight(1);
  // Without this the frame would not paint its Window colour, and the one-pixel line would not
  // show.
  separator->setAutoFillBackground(true);
  QPalette palette = separator->palette();
  palette.setColor(QPalette::Window, separatorColor());
  separator->setPalette(palette);
  column->addWidget(separator);
}
