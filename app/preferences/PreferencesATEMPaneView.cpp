/*
 * Builds the widgets of the switcher pane and binds each control to its model in the controller;
 * no setting is read or written directly here. The rows sit in a three-column grid of label, field
 * and status, with one check box above it and one below. The widgets hang from one parentless
 * view, so the caller owns that view and deleting it takes them along.
 */
#include "ATEMDevicePreferencesViewController.h"
#include "CaldraneResources.h"
#include "ControlBinding.h"
#include "PreferencesOwnPaneViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

// The ATEM switcher pane: the settings' controls, the connection light or spinner beside the
// address, and the clip-player input.
QWidget* makeATEMPreferencesView(ATEMDevicePreferencesViewController& pane) {
  // The lights are images of the resources.
  initCaldraneResources();
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("atemPreferencesView"));
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(14);

  auto* use = new QCheckBox(view);
  use->setObjectName(QStringLiteral("useATEMDeviceCheckBox"));
  ControlBinding::bindCheckBox(use, &pane.useATEMDeviceCheckBox());
  layout->addWidget(use);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(10);
  grid->addWidget(new QLabel(QStringLiteral("Switcher IP Address:"), view), 0, 0, Qt::AlignRight);
  auto* address = new QLineEdit(view);
  address->setObjectName(QStringLiteral("ipAddressTextField"));
  address->setFixedWidth(160);
  ControlBinding::bindTextField(address, &pane.ipAddressTextField());
  grid->addWidget(address, 0, 1);

  // The light and the spinner share one place; one of them shows at a time.
  auto* status = new QWidget(view);
  auto* statusLayout = new QHBoxLayout(status);
  // Without margins the indicator lines up with the address field in the same grid row.
  statusLayout->setContentsMargins(0, 0, 0, 0);
  auto* light = new QLabel(status);
  light->setObjectName(QStringLiteral("connectionStatusImageView"));
  light->setFixedSize(16, 16);
  ControlBinding::bindImageView(light, &pane.connectionStatusImageView());
  auto* spinner = new QProgressBar(status);
  spinner->setObjectName(QStringLiteral("connectionProgressIndicator"));
  spinner->setTextVisible(false);
  spinner->setFixedSize(48, 12);
  ControlBinding::bindProgressIndicator(spinner, &pane.connectionProgressIndicator());
  statusLayout->addWidget(light);
  statusLayout->addWidget(spinner);
  // The stretch keeps whichever indicator shows at the left, next to the address.
  statusLayout->addStretch(1);
  grid->addWidget(status, 0, 2);

  grid->addWidget(new QLabel(QStringLiteral("Clip Player Input:"), view), 1, 0, Qt::AlignRight);
  auto* input = new QComboBox(view);
  input->setObjectName(QStringLiteral("inputPopUpButton"));
  input->setMinimumWidth(200);
  ControlBinding::bindPopUpButton(input, &pane.inputPopUpButton());
  // Spans the address and status columns, so a pop-up at least 200 wide is not confined to the
  // column of the 160-wide address field.
  grid->addWidget(input, 1, 1, 1, 2, Qt::AlignLeft);
  // The status column takes the spare width, which holds the labels and fields together on the
  // left.
  grid->setColumnStretch(2, 1);
  layout->addLayout(grid);

  auto* autoCue = new QCheckBox(view);
  autoCue->setObjectName(QStringLiteral("autoCueNextItemCheckBox"));
  ControlBinding::bindCheckBox(autoCue, &pane.autoCueNextItemCheckBox());
  layout->addWidget(autoCue);
  layout->addStretch(1);

  view->setFixedSize(520, 260);
  return view;
}
