/*
 * Builds the preferences pane widgets over their models and drives them as a user would, finding
 * each control by its object name. A click or a typed text goes through the real widget into the
 * pane, and the result is read back from the widgets, the stored defaults or the source
 * controller. The fixture lends each test the shared services and one fake input device. The last
 * test instead draws a single source row and checks its pixels.
 */
#include <gtest/gtest.h>

#include "WidgetChild.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <memory>

#include "FakeDeviceInput.h"
#include "NotificationCenter.h"
#include "PreferencesGeneralPanes.h"
#include "PreferencesPaneViews.h"
#include "ScriptedAlertPresenter.h"
#include "SourcesPaneWorld.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VNKLiveInputViewController.h"
#include "VNKLiveSourceController.h"
#include "VNKSourceTableCellView.h"

namespace {

class PaneWidgetsTest : public ::testing::Test, public SourcesPaneWorld {
 protected:
  PaneWidgetsTest() {
    // The lambda reads the member each time it runs, so the pane sees whatever device the fixture
    // holds at that moment.
    listInputs = [this] { return QList<std::shared_ptr<VNKDeviceInput>>{input}; };
  }

  std::shared_ptr<FakeDeviceInput> input = std::make_shared<FakeDeviceInput>("Input 1", "id-1");
};

TEST_F(PaneWidgetsTest, MidiSwitchInTheWidgets) {
  PreferencesGeneralPanes panes(services);
  std::unique_ptr<QWidget> view(makeMidiPreferencesView(panes));
  auto* enable = child<QCheckBox>(view.get(), "enableMIDICheckBox");
  auto* input = child<QComboBox>(view.get(), "midiInputDevicePopUpButton");
  auto* all = child<QCheckBox>(view.get(), "midiAllOpenDocumentsCheckBox");
  ASSERT_TRUE(enable && input && all);
  // With MIDI off at the start the device pop-up is disabled. The first click must change both the
  // widgets and the stored value, and the second must undo both.
  EXPECT_FALSE(input->isEnabled());
  enable->click();
  EXPECT_TRUE(input->isEnabled());
  EXPECT_TRUE(all->isEnabled());
  EXPECT_TRUE(defaults.boolForKey("enableMIDI"));
  enable->click();
  EXPECT_FALSE(input->isEnabled());
  EXPECT_FALSE(defaults.boolForKey("enableMIDI"));
}

TEST_F(PaneWidgetsTest, GraphicsWidgetsFollowTheEngine) {
  PreferencesGeneralPanes panes(services);
  std::unique_ptr<QWidget> view(makeGraphicsPreferencesView(panes));
  auto* content = child<QWidget>(view.get(), "graphicsControlsContentView");
  auto* warning = child<QWidget>(view.get(), "noSmartEngineWarningField");
  ASSERT_TRUE(content && warning);
  panes.showGraphicsPane(false);
  EXPECT_FALSE(warning->isHidden());
  // With the warning shown the controls sit at 57, below it. With the engine present the warning
  // is hidden and they move up, so only a smaller y is required.
  EXPECT_EQ(content->y(), 57);
  panes.showGraphicsPane(true);
  EXPECT_TRUE(warning->isHidden());
  EXPECT_LT(content->y(), 57);
}

TEST_F(PaneWidgetsTest, AddingASourceThroughTheWidgets) {
  VNKLiveInputViewController pane(services);
  std::unique_ptr<QWidget> view(makeLiveInputPreferencesView(pane));
  view->show();
  TestSupport::drainMainQueue();
  auto* add = child<QToolButton>(view.get(), "addLiveInputButton");
  auto* table = child<QListWidget>(view.get(), "tableView");
  ASSERT_TRUE(add && table);
  EXPECT_EQ(table->count(), 0);
  add->click();
  auto* popover = child<QDialog>(view.get(), "inputConfigurationPopover");
  ASSERT_TRUE(popover);
  EXPECT_TRUE(popover->isVisible());
  auto* name = child<QLineEdit>(popover, "liveNameTextField");
  auto* inputs = child<QComboBox>(popover, "videoInputDevicePopupButton");
  ASSERT_TRUE(name && inputs);
  EXPECT_EQ(name->text(), "Live Source");
  EXPECT_EQ(inputs->currentText(), "Input 1");
  // Typed and not yet ended: OK takes the typed name.
  name->setText("Studio");
  // Qt's setText does not emit editingFinished, so the pane has had no end-of-editing signal when
  // OK is clicked.
  child<QPushButton>(popover, "inputConfigurationOkButton")->click();
  EXPECT_FALSE(popover->isVisible());
  ASSERT_EQ(table->count(), 1);
  auto* rowName = child<QLineEdit>(table->itemWidget(table->item(0)), "displayNameTextField");
  ASSERT_TRUE(rowName);
  EXPECT_EQ(rowName->text(), "Studio");
  // The pop-up showed the device's name, while the source must hold its unique identifier: "Input
  // 1" is chosen and "id-1" is kept.
  EXPECT_EQ(controller->liveSources().first()->inputUniqueID(), "id-1");
}

TEST_F(PaneWidgetsTest, RowsEndInAFaintSeparator) {
  VNKSourceTableCell cell(VNKLiveSource::create());
  VNKSourceTableCellView row(cell);
  row.resize(300, row.sizeHint().height());
  auto* separator = child<QWidget>(&row, "separator");
  ASSERT_TRUE(separator);
  const QImage picture = row.grab().toImage();
  // One pixel below the top edge gives the plain row colour, to compare with the separator's
  // middle in the same column.
  const QColor background = picture.pixelColor(picture.width() / 2, 1);
  const QColor line = picture.pixelColor(picture.width() / 2, separator->geometry().center().y());
  // Black at alpha 0.1 over the row: a tenth darker.
  for (const auto& [over, under] : {std::pair{line.red(), background.red()}, std::pair{line.green(), background.green()},
                                    std::pair{line.blue(), background.blue()}}) {
    // On a white row 255 * 0.9 gives 229.5, so 227 to 232 passes. The tolerance of 3 absorbs
    // rounding in the blending.
    EXPECT_NEAR(over, under * 0.9, 3.0);
  }
}

}  // namespace
