// The software output's settings view on the offscreen platform: it shows its form and hands the
// operator's choices to it.
#include "VNKSoftwareOutputSettingsView.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace {

// A form whose getters answer from public fields that the test can change, and whose choose
// methods only add a line to `chosen`. They leave `mode`, `format`, `channels` and `bits` as they
// were, so after a choice the view and the form differ until reflect() is called.
class RecordingForm : public VNKSoftwareOutputSettingsForm {
 public:
  QString mode = "1080i 50";
  QString format = "2vuy";
  quint64 channels = 2;
  quint64 bits = 16;
  bool editable = true;
  QStringList chosen;

  QStringList displayModeNames() const override { return {"1080i 50", "720p 50", "1080p 25"}; }
  QStringList bufferFormatNames() const override { return {"2vuy", "v210", "BGRA"}; }
  QList<quint64> numberOfChannelsChoices() const override { return {2, 8, 16}; }
  QList<quint64> bitsPerChannelChoices() const override { return {16, 24, 32}; }
  QString displayModeName() const override { return mode; }
  QString bufferFormatName() const override { return format; }
  quint64 numberOfChannels() const override { return channels; }
  quint64 bitsPerChannel() const override { return bits; }
  bool allowsSettingsEdition() const override { return editable; }
  void chooseDisplayModeName(const QString& name) override { chosen << "mode " + name; }
  void chooseBufferFormatName(const QString& name) override { chosen << "format " + name; }
  void chooseNumberOfChannels(quint64 value) override { chosen << QString("channels %1").arg(value); }
  void chooseBitsPerChannel(quint64 value) override { chosen << QString("bits %1").arg(value); }
};

// Acts as the operator picking `title`. QComboBox emits activated() for user interaction only, not
// for setCurrentIndex(), so it is emitted by hand. A missing title gives index -1 and ends this
// helper; the caller carries on.
void choose(QComboBox* popUp, const QString& title) {
  const int index = popUp->findText(title);
  ASSERT_GE(index, 0) << title.toStdString();
  popUp->setCurrentIndex(index);
  emit popUp->activated(index);
}

TEST(SoftwareOutputSettingsViewTest, ShowsTheFormAndHandsOnEachChoice) {
  RecordingForm form;
  std::unique_ptr<VNKSoftwareOutputSettingsView> view(VNKSoftwareOutputSettingsView::make(form));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->displayModePopUpButton()->currentText(), "1080i 50");
  EXPECT_EQ(view->bufferFormatPopUpButton()->count(), 3);
  EXPECT_EQ(view->numberOfChannelsPopUpButton()->currentText(), "2");
  EXPECT_EQ(view->bitsPerChannelPopUpButton()->currentText(), "16");
  choose(view->displayModePopUpButton(), "720p 50");
  choose(view->bufferFormatPopUpButton(), "v210");
  choose(view->numberOfChannelsPopUpButton(), "8");
  choose(view->bitsPerChannelPopUpButton(), "24");
  EXPECT_EQ(form.chosen, (QStringList{"mode 720p 50", "format v210", "channels 8", "bits 24"}));

  // Reverted and locked: the form's values again, nothing editable, nothing handed on.
  form.editable = false;
  // The view stands at "720p 50" and "24" here, while the form still says "1080i 50" and 16. Only
  // a fresh read of the form can bring the old values back.
  view->reflect();
  EXPECT_EQ(view->displayModePopUpButton()->currentText(), "1080i 50");
  EXPECT_EQ(view->bitsPerChannelPopUpButton()->currentText(), "16");
  for (QComboBox* popUp : {view->displayModePopUpButton(), view->bufferFormatPopUpButton(),
                           view->numberOfChannelsPopUpButton(), view->bitsPerChannelPopUpButton()})
    EXPECT_FALSE(popUp->isEnabled());
  // Still the four choices made above: a box moved by reflect() must not count as an operator's
  // choice.
  EXPECT_EQ(form.chosen.size(), 4);
}

}  // namespace
