// The software output's settings editor: choices stay unapplied until the output takes the edited
// dictionary, and a revert drops them.
#include "../../plugins/software/VNKSoftwareOutput.h"
#include "../../plugins/software/VNKSoftwareOutputSettingsViewController.h"
#include "FourCC.h"
#include "VNKDisplayMode.h"
#include "VNKVideoOutputSettings.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test builds an output of its own and reaches its editor through this helper. The cast is
// unchecked, so it relies on the output returning a controller of exactly this type, and not null.
// An edit goes in through the editor, is read back as a dictionary, and reaches the output when
// the test hands that dictionary to setSettingsDictionary.
VNKSoftwareOutputSettingsViewController& editorOf(VNKSoftwareOutput& output) {
  return *static_cast<VNKSoftwareOutputSettingsViewController*>(output.settingsViewController());
}

// One edit and the check that it took effect. `applied` asks the output and not the editor, which
// is what lets a test tell a pending choice from an applied one.
struct Choice {
  const char* name;
  std::function<void(VNKSoftwareOutputSettingsViewController&)> choose;
  std::function<bool(const VNKSoftwareOutput&)> applied;
};

TEST(SoftwareOutputSettingsTest, AChoiceIsDirtyUntilAppliedOrReverted) {
  // The values differ from the starting dictionary below (1080i 50, 2vuy, 2 channels, 16 bits), so
  // `applied` is false until the edit is taken.
  const std::vector<Choice> choices = {
      {"display mode", [](auto& editor) { editor.chooseDisplayModeName("720p 50"); },
       [](const VNKSoftwareOutput& output) { return output.selectedDisplayMode()->name() == "720p 50"; }},
      {"buffer format", [](auto& editor) { editor.chooseBufferFormatName("v210"); },
       [](const VNKSoftwareOutput& output) { return output.bufferFormat() == fourCC("v210"); }},
      {"channels", [](auto& editor) { editor.chooseNumberOfChannels(8); },
       [](const VNKSoftwareOutput& output) { return output.numberOfChannels() == 8; }},
      {"bits", [](auto& editor) { editor.chooseBitsPerChannel(24); },
       [](const VNKSoftwareOutput& output) { return output.bitsPerChannel() == 24; }},
  };
  for (const Choice& choice : choices) {
    SCOPED_TRACE(choice.name);
    for (bool apply : {true, false}) {
      // A new output for both endings, so that an applied choice cannot leak into the revert run.
      VNKSoftwareOutput output;
      ASSERT_TRUE(output.setSettingsDictionary(
          {{kOutputSettingsVideoModeDescriptionKey, VNKDisplayMode::displayModeWithName("1080i 50")->dictionaryRepresentation()},
           {kOutputSettingsBufferFormatKey, QVariant::fromValue<uint>(fourCC("2vuy"))},
           {kOutputSettingsNumberOfAudioChannelsKey, QVariant::fromValue<qulonglong>(2)},
           {kOutputSettingsBitsPerAudioChannelKey, QVariant::fromValue<qulonglong>(16)}}));
      VNKSoftwareOutputSettingsViewController& editor = editorOf(output);
      EXPECT_FALSE(output.areSettingsDirty());
      EXPECT_EQ(editor.settingsDictionary(), std::nullopt) << "nothing chosen: the output's own";
      choice.choose(editor);
      EXPECT_TRUE(output.areSettingsDirty());
      EXPECT_FALSE(choice.applied(output)) << "not applied yet";
      // Kept as a copy, because the editor has nothing to return once the output has taken or
      // dropped the edit.
      const std::optional<QVariantMap> edited = editor.settingsDictionary();
      ASSERT_TRUE(edited);
      // No choice in the table touches this key, so the edited dictionary must carry the output's
      // value through.
      EXPECT_EQ(edited->value(kSoftwareOutputFreeRunningKey), output.settingsDictionary().value(kSoftwareOutputFreeRunningKey))
          << "the output's other settings are kept";
      if (apply) {
        ASSERT_TRUE(output.setSettingsDictionary(*edited));
        EXPECT_TRUE(choice.applied(output));
      } else {
        output.revertDirtySettings();
        EXPECT_FALSE(choice.applied(output));
      }
      // Both endings lead back to the same clean state, whichever value the output now holds.
      EXPECT_FALSE(output.areSettingsDirty());
      EXPECT_EQ(editor.settingsDictionary(), std::nullopt);
    }
  }
}

TEST(SoftwareOutputSettingsTest, ChoicesTheOutputDoesNotOfferOrItsOwnValuesLeaveItClean) {
  VNKSoftwareOutput output;
  VNKSoftwareOutputSettingsViewController& editor = editorOf(output);
  editor.chooseDisplayModeName("no such mode");
  editor.chooseBufferFormatName("RGBA");
  editor.chooseNumberOfChannels(1);
  editor.chooseBitsPerChannel(8);
  EXPECT_FALSE(output.areSettingsDirty());
  // Choosing the value already in force is no edit, so there is nothing to apply or revert.
  editor.chooseDisplayModeName(output.selectedDisplayMode()->name());
  editor.chooseNumberOfChannels(output.numberOfChannels());
  EXPECT_FALSE(output.areSettingsDirty());
  EXPECT_EQ(editor.bufferFormatNames(), (QStringList{"2vuy", "v210", "BGRA"}));
  EXPECT_EQ(editor.displayModeNames().size(), qsizetype(output.availableDisplayModes().size()));
}

TEST(SoftwareOutputSettingsTest, NoViewWithoutWidgets) {
  VNKSoftwareOutput output;
  EXPECT_EQ(output.settingsView(), nullptr);
}

}  // namespace
