/*
 * Works the live-input pane through its control models as an operator would, then checks the
 * source list, the stored defaults, the alerts and the capture inputs. The fixture answers the
 * pane's questions about inputs from one vector, which tests may change at any moment, and counts
 * saves by a notification. Tests put inputs and sources in place first, and the pane is made at
 * its first use. The last test builds its own pane and changes the list from a second thread.
 */
#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <thread>

#include "FakeDeviceInput.h"
#include "NotificationCenter.h"
#include "ScriptedAlertPresenter.h"
#include "SourcesPaneWorld.h"
#include "StubPlaybackController.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VNKDeviceController.h"
#include "VNKDisplayMode.h"
#include "VNKLiveInputViewController.h"
#include "VNKLiveSourceController.h"

namespace {

// Returns the first mode of that frame size, whatever its rate, and null when there is none. Tests
// that need a mode therefore assert on it before they go on.
VNKDisplayMode::ConstPtr modeOfSize(int width, int height) {
  for (const VNKDisplayMode::ConstPtr& mode : VNKDisplayMode::displayModesArray()) {
    if (mode->width() == width && mode->height() == height) return mode;
  }
  return nullptr;
}

// A capture input with several formats and settings its view shows, as a device's input has.
class ConfigurableInput : public FakeDeviceInput {
 public:
  using FakeDeviceInput::FakeDeviceInput;

  // Empty unless a test fills it, and then offered in this order in the format pop-up.
  VNKDisplayModeArray modes;
  QVariantMap defaults{{kLiveInputDisplayModeNameKey, QStringLiteral("default-mode")}};
  // What the input's settings view shows at the moment. The pane writes it when an input is
  // selected and reads it back on OK, so a test can assign it to stand for the operator's changes
  // in that view.
  QVariantMap viewSettings;
  std::vector<QVariantMap> viewSettingsGiven;

  VNKDisplayModeArray availableDisplayModes() const override { return modes; }
  QVariantMap defaultSettings() const override { return defaults; }
  QVariantMap settingsViewSettings() const override { return viewSettings; }
  void setSettingsViewSettings(const QVariantMap& settings) override {
    viewSettings = settings;
    viewSettingsGiven.push_back(settings);
  }
};

// The controller, services, notification center, alert presenter and defaults come from
// SourcesPaneWorld and are shared by the pane and the checks.
class SourcesPaneTest : public ::testing::Test, public SourcesPaneWorld {
 protected:
  SourcesPaneTest() {
    // Finds the first input with exactly this name, or null. It reads `inputs` at each call, so an
    // input added or removed later is seen without setting the function again.
    inputWithName = [this](const QString& name) -> std::shared_ptr<VNKDeviceInput> {
      for (const auto& input : inputs) {
        if (input->name() == name) return input;
      }
      return nullptr;
    };
    listInputs = [this] {
      QList<std::shared_ptr<VNKDeviceInput>> listed;
      for (const auto& input : inputs) listed.append(input);
      return listed;
    };
    // Counts saves, not list changes: addSource() inserts into the list and leaves the count at 0,
    // which is why the tests can compare it with small fixed numbers.
    saveObserver = center.addObserver(kLiveSourcesDidChangeNotification, nullptr,
                                      [this](const NotificationCenter::Notification&) { ++saves; });
  }
  // The observer captures this fixture, so it is removed while the counter still exists. The
  // center belongs to a base class and is destroyed later.
  ~SourcesPaneTest() override { center.removeObserver(saveObserver); }

  // Made at the first call, so inputs and sources added before it are there for the pane's first
  // look. The queue is drained once, and later calls return the same pane.
  VNKLiveInputViewController& pane() {
    if (!pane_) {
      pane_ = std::make_unique<VNKLiveInputViewController>(services);
      // The pane's first look at the inputs, scheduled when it is made.
      TestSupport::drainMainQueue();
    }
    return *pane_;
  }
  // Only extends the vector and posts nothing. An open pop-up learns of the new input through a
  // notification that the test posts itself.
  std::shared_ptr<ConfigurableInput> addInput(const QString& name, const QString& uniqueID) {
    auto input = std::make_shared<ConfigurableInput>(name, uniqueID);
    inputs.push_back(input);
    return input;
  }
  // A listed source, bound to `input` when given, stored with that input's name and ID otherwise.
  VNKLiveSource::Ptr addSource(const QString& name, const std::shared_ptr<VNKDeviceInput>& input, bool enabled,
                               const QString& storedInputName = QString(), const QString& storedID = QString()) {
    VNKLiveSource::Ptr source = VNKLiveSource::create();
    source->setDisplayName(name);
    if (input) {
      source->setInput(input, true);
    } else {
      source->setInputDisplayName(storedInputName);
      source->setInputUniqueID(storedID);
    }
    // Enabled once the input is bound, so an enabled source has an input to start. This goes
    // straight to the source and past the pane's check, which lets a test put two enabled sources
    // on one input.
    source->setEnabled(enabled);
    // The index equals the present count, so the source is appended: the first goes to row 0, the
    // second to row 1. A source added through the pane goes on top instead.
    const auto count = size_t(controller->liveSources().size());
    controller->insertLiveSources({source}, IndexSet{count});
    return source;
  }
  QStringList names() const {
    QStringList listed;
    for (const VNKLiveSource::Ptr& source : controller->liveSources()) listed << source->displayName();
    return listed;
  }
  // Compares the source objects and not their names, because the tests rename sources. Returns -1
  // when no row shows the source.
  int rowOf(const VNKLiveSource::Ptr& source) {
    for (int row = 0; row < int(pane().cells().size()); ++row) {
      if (pane().cellForRow(row)->objectValue() == source) return row;
    }
    return -1;
  }
  // The source must have a row. The tests ask for the cell anew at each use instead of keeping a
  // reference, since rows may be rebuilt when the list changes.
  VNKSourceTableCell& cellOf(const VNKLiveSource::Ptr& source) { return *pane().cellForRow(rowOf(source)); }
  // Selects as the user does, so that the pane reacts to the choice and fills the settings view of
  // the chosen input.
  int selectInput(const QString& title) {
    const int index = pane().videoInputDevicePopupButton().indexOfItemWithTitle(title);
    pane().videoInputDevicePopupButton().userSelectItemAtIndex(index);
    return index;
  }

  std::vector<std::shared_ptr<ConfigurableInput>> inputs;
  NotificationCenter::ObserverToken saveObserver = 0;
  int saves = 0;
  // Declared last and so destroyed first, while the inputs and the services it works with still
  // exist.
  std::unique_ptr<VNKLiveInputViewController> pane_;
};

// The proposal is the first free name, counting from the plain one. With "Live Source" and "Live
// Source 3" taken the gap gives "Live Source 2"; with only "Live Source 2" taken the plain name is
// free and is proposed.
TEST_F(SourcesPaneTest, ProposedNamesForANewSource) {
  struct Case {
    QStringList taken;
    QString proposal;
  };
  const Case cases[] = {
      {{}, "Live Source"},
      {{"Camera"}, "Live Source"},
      {{"Live Source 2"}, "Live Source"},
      {{"Live Source"}, "Live Source 2"},
      {{"Live Source", "Live Source 2"}, "Live Source 3"},
      {{"Live Source", "Live Source 3"}, "Live Source 2"},
  };
  for (const Case& c : cases) {
    controller->setLiveSources({});
    for (const QString& name : c.taken) addSource(name, nullptr, false);
    pane().addLiveInputButton().userPress();
    EXPECT_EQ(pane().proposedName(), c.proposal) << c.taken.join(',').toStdString();
    EXPECT_EQ(pane().liveNameTextField().text(), c.proposal);
    // Null marks a new source. When an existing one is edited, this holds that source.
    EXPECT_EQ(pane().liveBeingConfigured(), nullptr);
    // Closes the popover for the next case, as one pane serves all of them. Cancelling adds no
    // source and saves nothing.
    pane().inputConfigurationCancelButton().userPress();
  }
  EXPECT_EQ(saves, 0);
}

TEST_F(SourcesPaneTest, ANewSourceGoesOnTopDisabledAndBound) {
  const auto first = addInput("Input 1", "id-1");
  addInput("Input 2", "id-2");
  addSource("Camera", nullptr, false);
  pane().addLiveInputButton().userPress();
  EXPECT_TRUE(pane().isPopoverShown());
  EXPECT_EQ(pane().videoInputDevicePopupButton().itemTitles(), (QStringList{"Input 1", "Input 2"}));
  EXPECT_EQ(pane().videoInputDevicePopupButton().titleOfSelectedItem(), "Input 1");
  EXPECT_TRUE(pane().noDeviceSelectedBox().isHidden());
  // Assigned while the popover is open, as if the operator had changed the view. OK must copy
  // these settings into the new source.
  first->viewSettings = {{kLiveInputDisplayModeNameKey, "chosen"}};
  pane().inputConfigurationOkButton().userPress();

  EXPECT_FALSE(pane().isPopoverShown());
  EXPECT_EQ(names(), (QStringList{"Live Source", "Camera"}));
  const VNKLiveSource::Ptr added = controller->liveSources().first();
  EXPECT_FALSE(added->isEnabled());
  EXPECT_EQ(added->input(), first);
  EXPECT_EQ(added->inputUniqueID(), "id-1");
  EXPECT_EQ(added->settings(), first->viewSettings);
  EXPECT_EQ(saves, 1);
  // A save stores the whole list: "Camera", inserted earlier without a save, is written together
  // with the new source.
  EXPECT_EQ(defaults.arrayForKey(kLiveSourcesDefault).size(), 2);
  ASSERT_EQ(pane().cells().size(), 2u);
  EXPECT_EQ(pane().cellForRow(0)->objectValue(), added);
  EXPECT_FALSE(pane().cellForRow(0)->enableInputCheckBox().isOn());
}

TEST_F(SourcesPaneTest, RenamingInTheList) {
  const VNKLiveSource::Ptr camera = addSource("Camera", nullptr, false);
  addSource("Stage", nullptr, false);
  struct Case {
    QString typed;
    bool accepted;
  };
  // The cases run in order on one source. Its own name is accepted and even saved; "Stage" belongs
  // to the other source and is refused. After "Studio" the second refusal must go back to
  // "Studio", not to "Camera".
  const Case cases[] = {{"Camera", true}, {"Stage", false}, {"Studio", true}, {"Stage", false}};
  for (const Case& c : cases) {
    const QString before = camera->displayName();
    const int savesBefore = saves;
    const size_t alertsBefore = presenter.alerts().size();
    presenter.answerAlert(0);
    cellOf(camera).displayNameTextField().userEndEditing(c.typed);
    SCOPED_TRACE(c.typed.toStdString());
    if (c.accepted) {
      EXPECT_EQ(camera->displayName(), c.typed);
      EXPECT_EQ(saves, savesBefore + 1);
      EXPECT_EQ(presenter.alerts().size(), alertsBefore);
      // An accepted name raises no alert, so the answer queued above is still unused. A fresh
      // presenter drops it and the next case starts with just one.
      presenter = ScriptedAlertPresenter();
    } else {
      EXPECT_EQ(camera->displayName(), before);
      // The field held the refused text, so the cell has to put the old name back as well as leave
      // the source alone.
      EXPECT_EQ(cellOf(camera).displayNameTextField().text(), before);
      EXPECT_EQ(saves, savesBefore);
      ASSERT_EQ(presenter.alerts().size(), alertsBefore + 1);
      const AlertRequest& alert = presenter.alerts().back();
      EXPECT_EQ(alert.messageText, QString("The name '%1' is already taken.").arg(c.typed));
      EXPECT_EQ(alert.informativeText, "Please choose a different name.");
      EXPECT_EQ(alert.buttons, QStringList{"OK"});
      EXPECT_EQ(alert.style, AlertRequest::Style::Critical);
    }
  }
}

TEST_F(SourcesPaneTest, EnablingASecondSourceOnTheSameInput) {
  struct Case {
    const char* name;
    bool otherEnabled;
    bool accepted;
  };
  const Case cases[] = {
      {"the other one captures", true, false},
      {"the other one is disabled", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Inputs, sources, alerts and the save count all start anew in each case, so the numbers below
    // do not depend on the case before.
    inputs.clear();
    controller->setLiveSources({});
    presenter = ScriptedAlertPresenter();
    saves = 0;
    const auto input = addInput("Input 1", "id-1");
    addSource("Camera A", input, c.otherEnabled);
    const VNKLiveSource::Ptr second = addSource("Camera B", input, false);
    presenter.answerAlert(0);
    cellOf(second).enableInputCheckBox().userSetOn(true);
    EXPECT_EQ(second->isEnabled(), c.accepted);
    // After a refusal the box has to go back to off; otherwise it would show a source as capturing
    // that is not.
    EXPECT_EQ(cellOf(second).enableInputCheckBox().isOn(), c.accepted);
    EXPECT_EQ(saves, c.accepted ? 1 : 0);
    if (c.accepted) {
      EXPECT_TRUE(presenter.alerts().empty());
    } else {
      ASSERT_EQ(presenter.alerts().size(), 1u);
      EXPECT_EQ(presenter.alerts()[0].messageText, "This video device input is already in use!");
      EXPECT_EQ(presenter.alerts()[0].informativeText,
                "Try selecting another device input or disable the other source that is using it (Camera A)");
      EXPECT_EQ(presenter.alerts()[0].buttons, QStringList{"OK"});
    }
  }
}

// Both sources are enabled on one input, a state the pane refuses to create. Turning one off must
// still work without a question, since it is the way out of that state.
TEST_F(SourcesPaneTest, DisablingIsNeverRefused) {
  const auto input = addInput("Input 1", "id-1");
  addSource("Camera A", input, true);
  const VNKLiveSource::Ptr second = addSource("Camera B", input, true);
  cellOf(second).enableInputCheckBox().userSetOn(false);
  EXPECT_FALSE(second->isEnabled());
  EXPECT_TRUE(presenter.alerts().empty());
  EXPECT_EQ(saves, 1);
}

TEST_F(SourcesPaneTest, AMissingInputIsShownAndOkKeepsTheBinding) {
  addInput("Input 1", "id-1");
  // Not bound to an input, but stored with the name and ID of one that `inputs` does not contain.
  const VNKLiveSource::Ptr source = addSource("Deck", nullptr, false, "Deck Input", "deck-id");
  source->setSettings({{kLiveInputDisplayModeNameKey, "stored"}});
  cellOf(source).settingsButton().userPress();
  EXPECT_EQ(pane().liveBeingConfigured(), source);
  EXPECT_EQ(pane().proposedName(), "Deck");
  EXPECT_EQ(pane().videoInputDevicePopupButton().itemTitles(), (QStringList{"Input 1", "Deck Input <Missing>"}));
  EXPECT_EQ(pane().videoInputDevicePopupButton().titleOfSelectedItem(), "Deck Input <Missing>");
  // The entry for the missing input carries no object, so OK has no input to bind. The stored
  // name, ID and settings stay as they were, while the new display name is still taken and saved.
  EXPECT_FALSE(pane().videoInputDevicePopupButton().selectedItem()->hasRepresentedObject());
  EXPECT_FALSE(pane().noDeviceSelectedBox().isHidden());

  pane().liveNameTextField().setText("Deck 2");
  pane().inputConfigurationOkButton().userPress();
  EXPECT_FALSE(pane().isPopoverShown());
  EXPECT_EQ(source->displayName(), "Deck 2");
  EXPECT_EQ(source->inputDisplayName(), "Deck Input");
  EXPECT_EQ(source->inputUniqueID(), "deck-id");
  EXPECT_EQ(source->input(), nullptr);
  EXPECT_EQ(source->settings(), (QVariantMap{{kLiveInputDisplayModeNameKey, "stored"}}));
  EXPECT_EQ(saves, 1);
}

TEST_F(SourcesPaneTest, WithoutInputsOnlyTheDisabledPlaceholder) {
  pane().addLiveInputButton().userPress();
  ASSERT_EQ(pane().videoInputDevicePopupButton().numberOfItems(), 1);
  const PopUpItem* item = pane().videoInputDevicePopupButton().itemAtIndex(0);
  EXPECT_EQ(item->title, "No input source detected");
  // The placeholder is there to be read only: it cannot be chosen and stands for no input.
  EXPECT_FALSE(item->enabled);
  EXPECT_FALSE(item->hasRepresentedObject());
  EXPECT_FALSE(pane().noDeviceSelectedBox().isHidden());
  EXPECT_EQ(pane().videoFormatPopupButton().numberOfItems(), 0);
}

TEST_F(SourcesPaneTest, AnInputAppearingRebuildsTheOpenPopUp) {
  pane().addLiveInputButton().userPress();
  const auto input = addInput("Input 1", "id-1");
  // The vector is changed before the notification is posted, so a pane that asks for the inputs on
  // receiving it finds the new state. The pop-up may follow later on the main queue, hence the
  // wait.
  center.post(kDeviceInputAppearedNotification, this,
              {{kDeviceInputsKey, QVariant::fromValue(VNKDeviceInputArray{input})}});
  ASSERT_TRUE(TestSupport::spinMainQueueUntil(
      [&] { return pane().videoInputDevicePopupButton().itemTitles() == QStringList{"Input 1"}; }));
  EXPECT_TRUE(pane().noDeviceSelectedBox().isHidden());
  inputs.clear();
  center.post(kDeviceInputDisappearedNotification, this,
              {{kDeviceInputsKey, QVariant::fromValue(VNKDeviceInputArray{input})}});
  ASSERT_TRUE(TestSupport::spinMainQueueUntil(
      [&] { return pane().videoInputDevicePopupButton().itemTitles() == QStringList{"No input source detected"}; }));
}

TEST_F(SourcesPaneTest, FormatsNotMatchingTheOutputAreDisabled) {
  const VNKDisplayMode::ConstPtr hd = modeOfSize(1920, 1080);
  const VNKDisplayMode::ConstPtr pal = modeOfSize(720, 576);
  const VNKDisplayMode::ConstPtr small = modeOfSize(1280, 720);
  ASSERT_TRUE(hd && pal && small);
  const auto input = addInput("Input 1", "id-1");
  input->modes = {pal, hd, small};
  // The default names the second format in the list, so a pop-up that merely showed its first
  // entry would fail the check on the selected title.
  input->defaults = {{kLiveInputDisplayModeNameKey, hd->name()}};
  StubPlaybackController player;
  pane().setLiveInputControllerDelegate(&player);
  pane().addLiveInputButton().userPress();
  const PopUpButtonModel& formats = pane().videoFormatPopupButton();
  ASSERT_EQ(formats.numberOfItems(), 3);
  EXPECT_EQ(formats.itemTitles(), (QStringList{pal->name(), hd->name(), small->name()}));
  // With the stub player as judge only 1920x1080 passes. The other two sizes stay in the list,
  // disabled, so the operator still sees that the input offers them.
  EXPECT_FALSE(formats.itemAtIndex(0)->enabled);
  EXPECT_TRUE(formats.itemAtIndex(1)->enabled);
  EXPECT_FALSE(formats.itemAtIndex(2)->enabled);
  // The format the input's view settings name is the one shown.
  EXPECT_EQ(formats.titleOfSelectedItem(), hd->name());

  // Without a judge every format is offered.
  pane().setLiveInputControllerDelegate(nullptr);
  // Rebuilds the entries after the judge is taken away, so that their enabled state is worked out
  // again.
  pane().updateVideoFormatPopupButton();
  for (const PopUpItem& item : pane().videoFormatPopupButton().items()) EXPECT_TRUE(item.enabled);
}

TEST_F(SourcesPaneTest, TheViewShowsTheSourcesSettingsForItsOwnInputOnly) {
  const auto own = addInput("Input 1", "id-1");
  const auto other = addInput("Input 2", "id-2");
  const VNKLiveSource::Ptr source = addSource("Camera", own, false);
  const QVariantMap stored{{kLiveInputDisplayModeNameKey, "stored"}};
  source->setSettings(stored);
  pane().doubleClickAction(rowOf(source));
  EXPECT_EQ(pane().videoInputDevicePopupButton().titleOfSelectedItem(), "Input 1");
  // The stored settings belong to "Input 1" and are shown for it. "Input 2" below starts from its
  // own defaults, since a format stored for one device may not exist on another.
  EXPECT_EQ(own->viewSettings, stored);
  selectInput("Input 2");
  EXPECT_EQ(other->viewSettings, other->defaults);
  // A double click on no row opens nothing new.
  pane().liveConfigurationCancelButtonPushed();
  pane().doubleClickAction(-1);
  EXPECT_FALSE(pane().isPopoverShown());
}

TEST_F(SourcesPaneTest, ARefusedOkKeepsTheOldName) {
  const auto first = addInput("Input 1", "id-1");
  const auto second = addInput("Input 2", "id-2");
  addSource("Camera A", first, true);
  const VNKLiveSource::Ptr b = addSource("Camera B", second, true);
  cellOf(b).settingsButton().userPress();
  // A free name, so the refusal can come only from the input, which the enabled "Camera A" uses.
  // The name must not reach the source before the input check has passed.
  pane().liveNameTextField().setText("Renamed");
  selectInput("Input 1");
  presenter.answerAlert(0);
  pane().inputConfigurationOkButton().userPress();
  ASSERT_EQ(presenter.alerts().size(), 1u);
  EXPECT_EQ(presenter.alerts()[0].messageText, "This video device input is already in use!");
  EXPECT_TRUE(pane().isPopoverShown());
  EXPECT_EQ(b->displayName(), "Camera B");
  EXPECT_EQ(b->input(), second);
  EXPECT_EQ(saves, 0);
  // Cancelled afterwards: a later save stores the old name.
  pane().inputConfigurationCancelButton().userPress();
  controller->saveLiveSourcesToPrefs();
  // "Camera B" was added second and is therefore entry 1 of the stored list.
  EXPECT_EQ(defaults.arrayForKey(kLiveSourcesDefault)[1].toMap().value(kLiveSourceDisplayNameKey), "Camera B");
}

TEST_F(SourcesPaneTest, OkInThePopover) {
  const auto first = addInput("Input 1", "id-1");
  const auto second = addInput("Input 2", "id-2");
  const VNKLiveSource::Ptr a = addSource("Camera A", first, true);
  // Disabled, unlike in the test before, so taking the input of "Camera A" is allowed.
  const VNKLiveSource::Ptr b = addSource("Camera B", second, false);

  // Its own name is accepted; another source's is refused and nothing else happens.
  cellOf(b).settingsButton().userPress();
  pane().liveNameTextField().setText("Camera A");
  presenter.answerAlert(0);
  pane().inputConfigurationOkButton().userPress();
  // The popover stays open after the refusal, and the second attempt below goes on in it with a
  // corrected name.
  EXPECT_TRUE(pane().isPopoverShown());
  EXPECT_EQ(presenter.alerts().back().messageText, "The name 'Camera A' is already taken.");
  EXPECT_EQ(b->displayName(), "Camera B");
  EXPECT_EQ(saves, 0);

  // A disabled source may take an input an enabled one uses; a change of input binds it.
  pane().liveNameTextField().setText("Camera B");
  selectInput("Input 1");
  pane().inputConfigurationOkButton().userPress();
  EXPECT_FALSE(pane().isPopoverShown());
  EXPECT_EQ(b->input(), first);
  EXPECT_EQ(b->inputUniqueID(), "id-1");
  EXPECT_EQ(saves, 1);
  // Still the one alert about the name: the accepted OK raised none.
  EXPECT_EQ(presenter.alerts().size(), 1u);
  EXPECT_TRUE(a->isEnabled());
}

TEST_F(SourcesPaneTest, OkRestartsTheCaptureOnlyForChangedSettings) {
  const VNKDisplayMode::ConstPtr hd = modeOfSize(1920, 1080);
  const VNKDisplayMode::ConstPtr small = modeOfSize(1280, 720);
  ASSERT_TRUE(hd && small);
  struct Case {
    const char* name;
    VNKDisplayMode::ConstPtr chosen;  // the format the operator picks, or none
    bool restarted;
  };
  const Case cases[] = {{"nothing changed", nullptr, false}, {"another format", small, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inputs.clear();
    controller->setLiveSources({});
    const auto input = addInput("Input 1", "id-1");
    input->modes = {hd, small};
    const VNKLiveSource::Ptr source = addSource("Camera", input, true);
    source->setSettings({{kLiveInputDisplayModeNameKey, hd->name()}});
    ASSERT_TRUE(input->isRunning());
    // Read after the source was enabled and given its settings, so only starts caused by OK count.
    // With "another format" the count must grow by 1, and with nothing changed it must stay,
    // because a restart would interrupt a running capture for no reason.
    const int starts = input->starts.load();
    cellOf(source).settingsButton().userPress();
    EXPECT_EQ(pane().videoFormatPopupButton().titleOfSelectedItem(), hd->name());
    if (c.chosen) {
      pane().videoFormatPopupButton().userSelectItemAtIndex(
          pane().videoFormatPopupButton().indexOfItemWithTitle(c.chosen->name()));
    }
    pane().inputConfigurationOkButton().userPress();
    // Without a choice the source keeps the 1920x1080 format it was given above.
    EXPECT_EQ(source->settings().value(kLiveInputDisplayModeNameKey), (c.chosen ? c.chosen : hd)->name());
    EXPECT_EQ(input->starts.load(), starts + (c.restarted ? 1 : 0));
    EXPECT_TRUE(input->isRunning());
  }
}

TEST_F(SourcesPaneTest, CancelAndRemove) {
  const VNKLiveSource::Ptr a = addSource("Camera A", nullptr, false);
  addSource("Camera B", nullptr, false);
  cellOf(a).settingsButton().userPress();
  pane().liveNameTextField().setText("Typed");
  pane().inputConfigurationCancelButton().userPress();
  EXPECT_FALSE(pane().isPopoverShown());
  EXPECT_EQ(pane().liveBeingConfigured(), nullptr);
  EXPECT_EQ(a->displayName(), "Camera A");
  EXPECT_EQ(saves, 0);

  // No row is selected yet, so the button removes nothing and both sources remain. With row 0
  // selected, the same press takes out "Camera A" and saves once.
  pane().removeLiveInputButton().userPress();
  EXPECT_EQ(names().size(), 2);
  pane().setSelectedRow(0);
  pane().removeLiveInputButton().userPress();
  EXPECT_EQ(names(), QStringList{"Camera B"});
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(pane().cells().size(), 1u);
}

}  // namespace

namespace {

// The list may change on any thread; the pane's rows follow on the main thread.
TEST(SourcesPaneThreads, AListChangedOnAnotherThreadReachesTheRows) {
  // The controller and the pane hold pointers to the defaults and the center. Locals are destroyed
  // in reverse order, so these two, declared first, outlive both.
  UserDefaults defaults{QString()};
  NotificationCenter center;
  VNKLiveSourceController::Environment environment;
  environment.defaults = &defaults;
  environment.notificationCenter = &center;
  environment.inputWithName = [](const QString&) { return nullptr; };
  VNKLiveSourceController controller(environment);
  PreferencesServices services;
  services.defaults = &defaults;
  services.center = &center;
  services.availableInputs = [] { return QList<std::shared_ptr<VNKDeviceInput>>{}; };
  services.liveSourceController = &controller;
  // Made while the list is empty, so every row it shows later must come from a change made on the
  // other thread.
  VNKLiveInputViewController pane(services);
  constexpr int kSources = 20;
  std::thread writer([&controller] {
    for (int i = 0; i < kSources; ++i) {
      VNKLiveSource::Ptr source = VNKLiveSource::create();
      source->setDisplayName(QStringLiteral("Source %1").arg(i));
      // Each source goes in at index 0 and pushes the earlier ones down, so the last one, "Source
      // 19", ends in row 0.
      controller.insertLiveSources({source}, IndexSet{0});
    }
  });
  // The main thread is blocked here until all 20 sources are in, so an insertion that waited for
  // the main thread would never finish. The rows can follow only once the main queue runs below.
  writer.join();
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return pane.cells().size() == size_t(kSources); }));
  EXPECT_EQ(pane.cellForRow(0)->displayNameTextField().text(), QStringLiteral("Source %1").arg(kSources - 1));
}

}  // namespace
