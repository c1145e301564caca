/*
 * Checks that naming a display mode selects it in the view's combo box and that a name not in the
 * list clears the selection.
 */
#include <gtest/gtest.h>

#include <QComboBox>

#include "VNKSoftwareTestSignalSettingsView.h"

namespace {

TEST(TestSignalSettingsView, SelectsTheNamedFormatOnly) {
  VNKSoftwareTestSignalSettingsView view({"PAL", "1080i50", "720p50"});
  QComboBox* formats = view.displayModesPopupButton();
  ASSERT_NE(formats, nullptr);
  EXPECT_EQ(formats->parentWidget(), &view);
  EXPECT_EQ(formats->count(), 3);
  struct Case {
    const char* name;
    int index;
    const char* selected;
  };
  // The cases share one view, so their order matters: "unknown" comes after "720p50" and must
  // clear it, and "PAL" must select again from -1.
  const Case cases[] = {{"1080i50", 1, "1080i50"}, {"720p50", 2, "720p50"}, {"unknown", -1, ""}, {"", -1, ""},
                        {"PAL", 0, "PAL"}};
  for (const Case& c : cases) {
    view.selectDisplayModeNamed(c.name);
    EXPECT_EQ(formats->currentIndex(), c.index) << c.name;
    EXPECT_EQ(view.selectedDisplayModeName(), c.selected) << c.name;
  }
}

}  // namespace
