/*
 * Drives the preferences window: it holds the panes' controllers, decides which pane is shown and
 * works out the window's frame, while a view reached through an interface does the drawing. The
 * first showWindow makes the view and runs a numbered set-up. After that a toolbar click passes
 * through one switching method, which may ask about unapplied Output changes before it resizes the
 * window and swaps the pane; closing asks the same question. The panes share one services object,
 * and the current pane's tag tells a switch which size it starts from. Without a view the same
 * steps run on state alone.
 */
#include "PreferencesWindowController.h"

#include "ATEMDevicePreferencesViewController.h"
#include "AlertPresenter.h"
#include "DevicePlaybackController.h"
#include "GPIPreferencesPane.h"
#include "NotificationCenter.h"
#include "PreferencesGeneralPanes.h"
#include "PreferencesOutputPane.h"
#include "PreferencesWindowView.h"
#include "UserDefaults.h"
#include "VNKDeviceController.h"
#include "VNKLiveInputViewController.h"
#include "VNKVideoOutput.h"

#include <array>

namespace {
const QString kSelectedToolbarItemIdentifierKey = QStringLiteral("SelectedToolbarItemIdentifier");
const QString kPlaybackIdentifier = QStringLiteral("Playback");
const QString kPlayerStatusDidChange = QStringLiteral("PlayerStatusDidChange");
// The window's room below the pane (the toolbar's), added to the pane height for the minimum.
constexpr int kMinimumHeightMargin = 16;

// The item factory's table: the four toolbar items first, then the four it knows but never offers.
struct ItemDescription {
  const char* identifier;
  int tag;
  const char* imageName;
  const char* label;
};
// The identifier is what is stored and compared, the label what is shown: "Playback" appears as
// "Output". The image capture pane has a view but no row, so no identifier leads to it.
constexpr std::array<ItemDescription, 8> kItems{{
    {"Defaults", PreferencesWindowController::kGeneralPaneTag, "NSPreferencesGeneral", "General"},
    {"Playback", PreferencesWindowController::kOutputPaneTag, "Playback", "Output"},
    {"GPI", PreferencesWindowController::kGPIPaneTag, "Tallyvox", "GPI"},
    {"ATEM", PreferencesWindowController::kATEMPaneTag, "ATEM", "ATEM"},
    {"LiveSources", PreferencesWindowController::kSourcesPaneTag, "LiveIcon", "Sources"},
    {"Graphics", PreferencesWindowController::kGraphicsPaneTag, "cg", "Graphics"},
    {"MIDI", PreferencesWindowController::kMIDIPaneTag, "MIDI", "MIDI"},
    {"Nodes", PreferencesWindowController::kNodesPaneTag, "Caldrane_Node", "Nodes"},
}};

// Guards the switch against a tag without a widget, which would otherwise replace the current pane
// with an empty one of size 0 x 0.
bool isPaneWithView(int tag) {
  switch (tag) {
    case PreferencesWindowController::kOutputPaneTag:
    case PreferencesWindowController::kGeneralPaneTag:
    case PreferencesWindowController::kGPIPaneTag:
    case PreferencesWindowController::kImageCapturePaneTag:
    case PreferencesWindowController::kGraphicsPaneTag:
    case PreferencesWindowController::kMIDIPaneTag:
    case PreferencesWindowController::kNodesPaneTag:
    case PreferencesWindowController::kSourcesPaneTag:
    case PreferencesWindowController::kATEMPaneTag:
      return true;
    default:
      return false;
  }
}
}  // namespace

// Members are destroyed from the last to the first, so the services outlive the panes; the output
// pane keeps a reference to them.
struct PreferencesWindowController::State {
  PreferencesServices services;
  std::unique_ptr<PreferencesGeneralPanes> general;
  std::unique_ptr<VNKLiveInputViewController> live;
  std::unique_ptr<PreferencesOutputPane> output;
  std::unique_ptr<GPIPreferencesPane> gpi;
  // Made when the ATEM pane is first shown, before its widgets.
  std::unique_ptr<ATEMDevicePreferencesViewController> atem;
  std::unique_ptr<PreferencesWindowView> view;
  std::vector<NotificationCenter::ObserverToken> observers;
  bool loaded = false;
  bool atemPaneMade = false;
  // Never changed: leaving the Output pane and closing the window ask about unapplied changes.
  bool enablePlaybackSettings = true;
  int currentPaneTag = kNoPane;
  QString selectedToolbarItemIdentifier;

  NotificationCenter& center() const { return services.center ? *services.center : NotificationCenter::defaultCenter(); }
  UserDefaults& defaults() const { return services.defaults ? *services.defaults : UserDefaults::standardUserDefaults(); }
  DevicePlaybackController* player() const { return services.videoPlayer ? services.videoPlayer() : nullptr; }
  AlertPresenter* alerts() const { return services.alertPresenter ? services.alertPresenter() : nullptr; }
};

PreferencesWindowController::PreferencesWindowController(PreferencesServices services)
    : state_(std::make_unique<State>()) {
  // The services have to be in their final place before the panes are made, because the output
  // pane stores a reference to this member and not a copy.
  state_->services = std::move(services);
  state_->general = std::make_unique<PreferencesGeneralPanes>(state_->services);
  state_->live = std::make_unique<VNKLiveInputViewController>(state_->services);
  state_->output = std::make_unique<PreferencesOutputPane>(
      state_->services, [this](QObject* settingsView) { setPlayerConfigurationView(settingsView); },
      [this] { saveVideoPlayerToUserDefaults(); });
  state_->gpi = std::make_unique<GPIPreferencesPane>(state_->services);

  // Any sender; before the window is loaded these act on the controls' state only.
  NotificationCenter& center = state_->center();
  state_->observers.push_back(center.addObserver(
      kPlayerStatusDidChange, nullptr, [this](const NotificationCenter::Notification&) { state_->output->playerStatusDidChange(); }));
  state_->observers.push_back(center.addObserver(
      kDeviceOutputAppearedNotification, nullptr, [this](const NotificationCenter::Notification& notification) {
        state_->output->deviceOutputAppeared(notification.userInfo.value(kDeviceOutputsKey).value<VNKVideoOutputArray>());
      }));
  state_->observers.push_back(center.addObserver(
      kDeviceOutputDisappearedNotification, nullptr, [this](const NotificationCenter::Notification& notification) {
        state_->output->deviceOutputDisappeared(notification.userInfo.value(kDeviceOutputsKey).value<VNKVideoOutputArray>());
      }));
}

PreferencesWindowController::~PreferencesWindowController() {
  // The callbacks capture this controller and reach into the panes, so they are taken off before
  // anything is torn down.
  for (NotificationCenter::ObserverToken token : state_->observers) state_->center().removeObserver(token);
  // The widgets go before the panes whose models they show.
  state_->view.reset();
}

void PreferencesWindowController::showWindow() {
  if (!state_->loaded) {
    // Set before the set-up runs, since fillTallyvoxPopUpButtons does nothing while it is false.
    // It also keeps a second showWindow from building the window again.
    state_->loaded = true;
    if (state_->services.makeView) state_->view = state_->services.makeView(*this);
    windowDidLoad();
  }
  if (state_->view) state_->view->showWindow();
}

bool PreferencesWindowController::isWindowLoaded() const { return state_->loaded; }
bool PreferencesWindowController::isWindowVisible() const { return state_->view && state_->view->isVisible(); }
PreferencesWindowView* PreferencesWindowController::view() const { return state_->view.get(); }

// Runs once, also without a view. The order matters: the device pop-up has to be filled before
// step 8 can select in it, and the stored pane is opened last, after the Output pane has been set
// up.
void PreferencesWindowController::windowDidLoad() {
  PreferencesOutputPane& output = *state_->output;
  // 1. The switches this system lacks, then the logo controls.
  output.enableSmartPlayoutEngineCheckBox().setOn(false);
  output.enableSmartPlayoutEngineCheckBox().setEnabled(false);
  state_->general->disableUnavailableSwitches();
  state_->general->enableDisableLogoOverlayItems();
  // 2. The Output pane.
  setPreferencePaneView(kOutputPaneTag);
  // No pane was shown before, so the step above measured from the empty panel: 520 x 300 to the
  // Output pane's 520 x 240 takes 60 off the window's height.
  adjustPreferencesWindowDimensions();
  // 3. and 4.
  output.fillOutputDevicesPopUpButton();
  state_->general->fillFromDefaults();
  // 5. to 7.
  selectToolbarItem(kPlaybackIdentifier);
  fillTallyvoxPopUpButtons();
  state_->live->setLiveInputControllerDelegate(state_->player());
  // 8. and 9.
  if (!output.selectPlayerDeviceOrFirstItem()) {
    if (state_->services.beep) state_->services.beep();
    if (AlertPresenter* alerts = state_->alerts()) {
      AlertRequest request;
      request.messageText = QStringLiteral("Device Busy !");
      request.informativeText = QStringLiteral("The default output device is busy or unusable.");
      request.buttons = {QStringLiteral("OK")};
      request.style = AlertRequest::Style::Critical;
      alerts->runModal(request);
    }
  }
  // 10.
  output.updatePlayerSettingsUI();
  // 11. A stored pane with a toolbar item opens on it; others ("LiveSources") keep the Output pane.
  const QString stored = state_->defaults().stringForKey(kSelectedToolbarItemIdentifierKey);
  if (!stored.isEmpty()) {
    selectToolbarItem(stored);
    if (toolbarIDs().contains(stored)) switchToPaneWithTag(toolbarItemForItemIdentifier(stored).tag);
  }
}

void PreferencesWindowController::showLiveInputPreferences() {
  setPreferencePaneView(kSourcesPaneTag);
  adjustPreferencesWindowDimensions();
}

void PreferencesWindowController::changePanes(const QString& itemIdentifier) {
  // The click selects its item first; a refused switch selects "Playback" again.
  if (toolbarIDs().contains(itemIdentifier)) selectToolbarItem(itemIdentifier);
  switchToPaneWithTag(toolbarItemForItemIdentifier(itemIdentifier).tag);
  state_->defaults().setObject(kSelectedToolbarItemIdentifierKey, itemIdentifier);
}

// The question is asked just when leaving the Output pane for another; choosing Output while on it
// passes straight through. A refusal leaves pane, frame and tag untouched.
void PreferencesWindowController::switchToPaneWithTag(int tag) {
  if (tag != kOutputPaneTag && state_->enablePlaybackSettings && state_->currentPaneTag == kOutputPaneTag &&
      !shouldChangeOrClosePlaybackPane()) {
    // changePanes has already moved the selection to the clicked item, so it is put back to the
    // pane still shown.
    selectToolbarItem(kPlaybackIdentifier);
    return;
  }
  // The controller object has to exist before makeATEMPane, because the window fetches it to build
  // the widgets and gets no pane without it. viewDidLoad comes last, once the widgets are there.
  if (tag == kATEMPaneTag && !state_->atemPaneMade) {
    state_->atemPaneMade = true;
    state_->atem = std::make_unique<ATEMDevicePreferencesViewController>(state_->services);
    if (state_->view) state_->view->makeATEMPane();
    state_->atem->viewDidLoad();
  }
  if (isPaneWithView(tag)) setPreferencePaneView(tag);
  if (tag == kGraphicsPaneTag) {
    DevicePlaybackController* player = state_->player();
    state_->general->showGraphicsPane(player && player->isSMARTResizeEnabled());
  }
  adjustPreferencesWindowDimensions();
}

// Resizes by the difference between the two panes instead of setting an absolute size, so extra
// room the user has given the window survives a switch. Going from 520 x 240 to 600 x 400 adds 80
// to the width and 160 to the height. The tag changes last, since the old size is read through it.
void PreferencesWindowController::setPreferencePaneView(int tag) {
  PreferencesWindowView* view = state_->view.get();
  if (view) {
    const QSize oldSize =
        state_->currentPaneTag == kNoPane ? view->emptyPanelViewSize() : view->paneSize(state_->currentPaneTag);
    const QSize newSize = tag == kNoPane ? QSize(0, 0) : view->paneSize(tag);
    const int dw = newSize.width() - oldSize.width();
    const int dh = newSize.height() - oldSize.height();
    // The top edge stays: with y growing downwards that keeps the frame's y and moves the bottom
    // edge by dh (where y-up screens lower the origin by dh).
    QRect frame = view->windowFrame();
    frame.setSize(QSize(frame.width() + dw, frame.height() + dh));
    view->setWindowFrame(frame, true);
    view->showPane(tag);
  }
  state_->currentPaneTag = tag;
}

// Has to follow the frame change, because the window lowers its minimum to fit a smaller frame and
// this sets the new one. A pane of 520 x 240 gives a minimum of 520 x 256.
void PreferencesWindowController::adjustPreferencesWindowDimensions() {
  PreferencesWindowView* view = state_->view.get();
  if (!view) return;
  const QSize pane = state_->currentPaneTag == kNoPane ? QSize(0, 0) : view->paneSize(state_->currentPaneTag);
  view->setMinimumSize(QSize(pane.width(), pane.height() + kMinimumHeightMargin));
}

// Taking a view out with null leaves the container and the window at their last height; the next
// view is measured against that. From a container of 100, a view 160 high gives d = 60, and one
// 130 high after it gives d = -30.
void PreferencesWindowController::setPlayerConfigurationView(QObject* settingsView) {
  PreferencesWindowView* view = state_->view.get();
  if (!view) return;
  view->removePlayerConfigurationViews();
  if (!settingsView) return;
  const QSize container = view->playerConfigurationContainerSize();
  const int viewHeight = view->sizeOfSettingsView(settingsView).height();
  const int d = viewHeight - container.height();
  // Top edge kept, as for a pane: the height grows by d below it.
  QRect frame = view->windowFrame();
  frame.setHeight(frame.height() + d);
  view->setWindowFrame(frame, true);
  view->placePlayerConfigurationView(settingsView, QSize(container.width(), viewHeight));
  adjustPreferencesWindowDimensions();
}

// True means the pane may be left. The answer is the index of the button in the list: 0 for
// "Apply", 1 for "Cancel", 2 for "Don't Apply". Without a presenter it is -1, so a pane with
// unapplied changes stays.
bool PreferencesWindowController::shouldChangeOrClosePlaybackPane() {
  PreferencesOutputPane& output = *state_->output;
  if (output.isClean()) return true;
  AlertRequest request;
  request.messageText = QStringLiteral("Warning!");
  request.informativeText =
      QStringLiteral("Would you like to apply your changes before closing the Playback preferences pane?");
  request.buttons = {QStringLiteral("Apply"), QStringLiteral("Cancel"), QStringLiteral("Don't Apply")};
  AlertPresenter* alerts = state_->alerts();
  const int answer = alerts ? alerts->runModal(request) : -1;
  switch (answer) {
    case 0:
      if (!output.shouldApplyPlaybackSettings()) return false;
      output.applyOutputDeviceSettings();
      return true;
    case 2:
      output.revertUnappliedChanges();
      return true;
    default:  // "Cancel", or dismissed
      return false;
  }
}

// Asked whichever pane is showing, since the test is on the Output pane's state and not on the
// current tag.
bool PreferencesWindowController::windowShouldClose() {
  return state_->enablePlaybackSettings ? shouldChangeOrClosePlaybackPane() : true;
}

void PreferencesWindowController::windowWillClose() {
  // The general panes go first, so that whatever they still write to the defaults is included when
  // these are synchronised.
  state_->general->windowWillClose();
  state_->defaults().synchronize();
}

// Closes from the program's side with the same question as the close button. closeWindow does not
// ask again, so both calls before it have to be made here. False means the window stays open.
bool PreferencesWindowController::performClose() {
  if (!windowShouldClose()) return false;
  windowWillClose();
  if (state_->view) state_->view->closeWindow();
  return true;
}

// The order is that of the toolbar. The list also decides which identifiers can be selected by a
// click or reopened from the defaults.
QStringList PreferencesWindowController::toolbarIDs() {
  return {QStringLiteral("Defaults"), QStringLiteral("Playback"), QStringLiteral("GPI"), QStringLiteral("ATEM")};
}

QStringList PreferencesWindowController::toolbarAllowedItemIdentifiers() {
  return toolbarIDs() << QStringLiteral("NSToolbarSeparatorItem") << QStringLiteral("NSToolbarSpaceItem")
                      << QStringLiteral("NSToolbarFlexibleSpaceItem") << QStringLiteral("NSToolbarCustomizeToolbarItem");
}

// An identifier outside the table comes back with itself as label and tool tip, no image and the
// item's default tag. A known one replaces the tag, image and label, so "Playback" reads "Output"
// but keeps "Playback" as its tool tip.
PreferencesToolbarItem PreferencesWindowController::toolbarItemForItemIdentifier(const QString& itemIdentifier) {
  PreferencesToolbarItem item;
  item.itemIdentifier = itemIdentifier;
  item.label = itemIdentifier;
  item.paletteLabel = itemIdentifier;
  item.toolTip = itemIdentifier;
  for (const ItemDescription& description : kItems) {
    if (itemIdentifier != QLatin1String(description.identifier)) continue;
    item.tag = description.tag;
    item.imageName = QString::fromLatin1(description.imageName);
    item.label = QString::fromLatin1(description.label);
    break;
  }
  return item;
}

QString PreferencesWindowController::selectedToolbarItemIdentifier() const { return state_->selectedToolbarItemIdentifier; }

void PreferencesWindowController::selectToolbarItem(const QString& identifier) {
  state_->selectedToolbarItemIdentifier = identifier;
  if (state_->view) state_->view->setSelectedToolbarItemIdentifier(identifier);
}

int PreferencesWindowController::currentPaneTag() const { return state_->currentPaneTag; }
bool PreferencesWindowController::isATEMPaneMade() const { return state_->atemPaneMade; }

// Null until the first switch to the ATEM pane; the other panes exist from construction on.
ATEMDevicePreferencesViewController* PreferencesWindowController::atemPreferencesViewController() const {
  return state_->atem.get();
}

void PreferencesWindowController::saveVideoPlayerToUserDefaults() {
  if (state_->services.saveVideoPlayerToUserDefaults) {
    state_->services.saveVideoPlayerToUserDefaults();
    return;
  }
  // Without the application's: the first saved entry replaced, the other players' kept.
  DevicePlaybackController* player = state_->player();
  if (!player) return;
  UserDefaults& defaults = state_->defaults();
  QVariantList saved = defaults.arrayForKey(QStringLiteral("newV3Players"));
  // Index 0 does not exist in an empty list, so the first entry is appended. With three saved
  // players the first is replaced and the other two are written back unchanged.
  if (saved.isEmpty())
    saved.append(player->settings());
  else
    saved[0] = player->settings();
  defaults.setObject(QStringLiteral("newV3Players"), saved);
  defaults.synchronize();
}

void PreferencesWindowController::fillTallyvoxPopUpButtons() {
  // Before the window is loaded there is nothing to show; its set-up fills them.
  if (state_->loaded) state_->gpi->fillTallyvoxPopUpButtons();
}

PreferencesGeneralPanes& PreferencesWindowController::generalPanes() const { return *state_->general; }
PreferencesOutputPane& PreferencesWindowController::outputPane() const { return *state_->output; }
GPIPreferencesPane& PreferencesWindowController::gpiPreferencesPane() const { return *state_->gpi; }
VNKLiveInputViewController& PreferencesWindowController::liveInputViewController() const { return *state_->live; }
const PreferencesServices& PreferencesWindowController::services() const { return state_->services; }
