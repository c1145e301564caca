/*
 * Builds the widgets of the Output pane in one function and ties each control to a model held by
 * the pane, so the widgets keep no settings of their own. The result has a fixed size, which the
 * window reads back as the pane's size. The empty container in the middle is filled later with the
 * chosen device's settings view, and container and pane are then resized together.
 */
#include "ControlBinding.h"
#include "PreferencesOutputPane.h"
#include "PreferencesOwnPaneViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kPaneWidth = 520;
constexpr int kContainerWidth = 480;
constexpr int kContainerHeight = 100;
// Above and below the container: the device row, the switch and the buttons.
constexpr int kPaneHeightWithoutContainer = 140;
}  // namespace

QWidget* makeOutputPreferencesView(PreferencesOutputPane& pane) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("playbackPreferencesView"));
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(20, 16, 20, 12);

  auto* deviceRow = new QHBoxLayout;
  deviceRow->addWidget(new QLabel(QStringLiteral("Output device:"), view));
  auto* devices = new QComboBox(view);
  devices->setObjectName(QStringLiteral("videoDevicesPopUpButton"));
  devices->setMinimumWidth(300);
  ControlBinding::bindPopUpButton(devices, &pane.videoDevicesPopUpButton());
  deviceRow->addWidget(devices, 1);
  layout->addLayout(deviceRow);

  auto* container = new QWidget(view);
  // PreferencesWindow::paneView looks the container up by this name; under another name it finds
  // nothing and no device settings view is placed.
  container->setObjectName(QString::fromLatin1(kPlayerPluginConfigurationViewName));
  container->setFixedSize(kContainerWidth, kContainerHeight);
  layout->addWidget(container, 0, Qt::AlignHCenter);

  auto* smart = new QCheckBox(view);
  smart->setObjectName(QStringLiteral("enableSmartPlayoutEngineCheckBox"));
  ControlBinding::bindCheckBox(smart, &pane.enableSmartPlayoutEngineCheckBox());
  layout->addWidget(smart);

  auto* buttons = new QHBoxLayout;
  auto* stop = new QPushButton(pane.stopDeviceButton().title(), view);
  stop->setObjectName(QStringLiteral("stopDeviceButton"));
  ControlBinding::bindButton(stop, &pane.stopDeviceButton());
  auto* apply = new QPushButton(pane.applyButton().title(), view);
  apply->setObjectName(QStringLiteral("applyButton"));
  apply->setDefault(true);
  ControlBinding::bindButton(apply, &pane.applyButton());
  buttons->addWidget(stop);
  buttons->addStretch(1);
  buttons->addWidget(apply);
  layout->addLayout(buttons);

  // 140 + 100 gives a pane of 520 x 240; a settings view 160 high later makes it 300 high.
  view->setFixedSize(kPaneWidth, kPaneHeightWithoutContainer + kContainerHeight);
  return view;
}
