/*
 * Offers a list of display modes in one pop-up and lets the owner select and read a mode by name.
 * The names given at construction are the whole choice.
 */
#include "VNKSoftwareTestSignalSettingsView.h"

#include <QComboBox>
#include <QFormLayout>

VNKSoftwareTestSignalSettingsView::VNKSoftwareTestSignalSettingsView(const QStringList& displayModeNames,
                                                                     QWidget* parent)
    : QWidget(parent), displayModes_(new QComboBox(this)) {
  setObjectName(QStringLiteral("liveSettingsView"));
  displayModes_->setObjectName(QStringLiteral("displayModesPopupButton"));
  displayModes_->addItems(displayModeNames);
  auto* layout = new QFormLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addRow(tr("Video format:"), displayModes_);
}

void VNKSoftwareTestSignalSettingsView::selectDisplayModeNamed(const QString& name) {
  // An unknown name gives index -1 and clears the selection, so selectedDisplayModeName() then
  // answers an empty string.
  displayModes_->setCurrentIndex(displayModes_->findText(name));
}

QString VNKSoftwareTestSignalSettingsView::selectedDisplayModeName() const {
  return displayModes_->currentIndex() >= 0 ? displayModes_->currentText() : QString();
}
