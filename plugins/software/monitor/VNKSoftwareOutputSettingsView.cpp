/*
 * Shows a settings form as four pop-ups and passes the operator's picks back to it. Values flow
 * from the form to the pop-ups in reflect(), and from a pop-up to the form when an item is
 * activated. The view keeps a reference to the form, which must outlive it, and holds no settings
 * of its own.
 */
#include "VNKSoftwareOutputSettingsView.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>

namespace {
constexpr int kViewWidth = 460;
constexpr int kViewHeight = 132;

void fill(QComboBox* popUp, const QStringList& titles, const QString& selected) {
  // Refilling changes the current index several times; with signals blocked, listeners do not take
  // that for a choice.
  const QSignalBlocker blocker(popUp);
  popUp->clear();
  popUp->addItems(titles);
  // A value missing from the titles gives index -1, which leaves the pop-up with nothing selected
  // instead of showing a wrong choice.
  popUp->setCurrentIndex(int(titles.indexOf(selected)));
}

// Plain decimal text, so that toULongLong in the handlers gets the same number back and reflect()
// can find the current value by comparing strings.
QStringList numbers(const QList<quint64>& values) {
  QStringList titles;
  for (quint64 value : values) titles << QString::number(value);
  return titles;
}
}  // namespace

VNKSoftwareOutputSettingsView* VNKSoftwareOutputSettingsView::make(VNKSoftwareOutputSettingsForm& form) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  // Made without a parent, so the caller has to delete it or give it one.
  return new VNKSoftwareOutputSettingsView(form);
}

VNKSoftwareOutputSettingsView::VNKSoftwareOutputSettingsView(VNKSoftwareOutputSettingsForm& form, QWidget* parent)
    : QWidget(parent), form_(form) {
  setObjectName(QStringLiteral("softwareOutputSettingsView"));
  auto* layout = new QFormLayout(this);
  layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  modes_ = new QComboBox(this);
  formats_ = new QComboBox(this);
  channels_ = new QComboBox(this);
  bits_ = new QComboBox(this);
  modes_->setObjectName(QStringLiteral("displayModePopUpButton"));
  formats_->setObjectName(QStringLiteral("bufferFormatPopUpButton"));
  channels_->setObjectName(QStringLiteral("numberOfChannelsPopUpButton"));
  bits_->setObjectName(QStringLiteral("bitsPerChannelPopUpButton"));
  layout->addRow(QStringLiteral("Video format:"), modes_);
  layout->addRow(QStringLiteral("Buffer format:"), formats_);
  layout->addRow(QStringLiteral("Audio channels:"), channels_);
  layout->addRow(QStringLiteral("Bits per channel:"), bits_);
  resize(kViewWidth, kViewHeight);

  // activated comes from the operator's action, not from setCurrentIndex. The handlers do not call
  // reflect(), so if a choice alters other values or lists, it must be called separately.
  connect(modes_, &QComboBox::activated, this, [this] { form_.chooseDisplayModeName(modes_->currentText()); });
  connect(formats_, &QComboBox::activated, this, [this] { form_.chooseBufferFormatName(formats_->currentText()); });
  connect(channels_, &QComboBox::activated, this,
          [this] { form_.chooseNumberOfChannels(channels_->currentText().toULongLong()); });
  connect(bits_, &QComboBox::activated, this, [this] { form_.chooseBitsPerChannel(bits_->currentText().toULongLong()); });
  reflect();
}

void VNKSoftwareOutputSettingsView::reflect() {
  fill(modes_, form_.displayModeNames(), form_.displayModeName());
  fill(formats_, form_.bufferFormatNames(), form_.bufferFormatName());
  fill(channels_, numbers(form_.numberOfChannelsChoices()), QString::number(form_.numberOfChannels()));
  fill(bits_, numbers(form_.bitsPerChannelChoices()), QString::number(form_.bitsPerChannel()));
  for (QComboBox* popUp : {modes_, formats_, channels_, bits_}) popUp->setEnabled(form_.allowsSettingsEdition());
}
