/*
 * Connects the pane's control models with the user defaults in both directions. The constructor
 * gives the controls their change handlers, fillTallyvoxPopUpButtons loads stored choices into
 * them, and a handler writes its own control's choice back. The kActions table drives the wiring,
 * filling and port checks of the action pop-ups, so a new action needs a row there, an enum value
 * and a handler. Port clashes are found by comparing what the pop-ups show, not what is stored, so
 * the fill has to run before an operator uses them.
 */
#include "GPIPreferencesPane.h"

#include "AlertPresenter.h"
#include "UserDefaults.h"

namespace {

const QString kSerialNumberKey = QStringLiteral("TallyvoxSerialNumber");
const QString kUsageKey = QStringLiteral("TallyvoxUsage");
const QString kSwitcherInputKey = QStringLiteral("TallyvoxSwitcherInputIndex");
const QString kTriggerAllDocumentsKey = QStringLiteral("TallyvoxTriggerAllDocuments");
const QString kSwitcherAutoCueKey = QStringLiteral("GPISwitcherAutoCueNextItem");

using Pane = GPIPreferencesPane;

// The actions: outlet, key, port kind and handler, in the settings table's order.
const std::array<Pane::ActionDescription, Pane::kActionCount> kActions{{
    {Pane::kCueSelectedClip, "tallyvoxCueSelectedClipPopUpButton", "TallyvoxCueSelectedClipInputIndex", Pane::Port::Input,
     &Pane::tallyvoxCueSelectedClipPopUpButtonChanged},
    {Pane::kPlaySelectedClip, "tallyvoxPlaySelectedClipPopUpButton", "TallyvoxPlaySelectedClipInputIndex",
     Pane::Port::Input,
     &Pane::tallyvoxPlaySelectedClipPopUpButtonChanged},
    {Pane::kReCueCurrentClip, "tallyvoxReCueCurrentClipPopUpButton", "TallyvoxReCueCurrentClipInputIndex",
     Pane::Port::Input,
     &Pane::tallyvoxReCueCurrentClipPopUpButtonChanged},
    {Pane::kRePlayCurrentClip, "tallyvoxRePlayCurrentClipPopUpButton", "TallyvoxRePlayCurrentClipInputIndex",
     Pane::Port::Input,
     &Pane::tallyvoxRePlayCurrentClipPopUpButtonChanged},
    {Pane::kCueNextClip, "tallyvoxCueNextClipPopUpButton", "TallyvoxCueNextClipInputIndex", Pane::Port::Input,
     &Pane::tallyvoxCueNextClipPopUpButtonChanged},
    {Pane::kPlayNextClip, "tallyvoxPlayNextClipPopUpButton", "TallyvoxPlayNextClipInputIndex", Pane::Port::Input,
     &Pane::tallyvoxPlayNextClipPopUpButtonChanged},
    {Pane::kSpaceBar, "tallyvoxSpaceBarPopUpButton", "TallyvoxSpaceBarInputIndex", Pane::Port::Input,
     &Pane::tallyvoxSpaceBarPopUpButtonChanged},
    {Pane::kStop, "tallyvoxStopPopUpButton", "TallyvoxStopInputIndex", Pane::Port::Input,
     &Pane::tallyvoxStopPopUpButtonChanged},
    {Pane::kStopToBlack, nullptr, "TallyvoxStopToBlackInputIndex", Pane::Port::Input,
     &Pane::tallyvoxStopToBlackPopUpButtonChanged},
    {Pane::kPause, "tallyvoxPausePopUpButton", "TallyvoxPauseInputIndex", Pane::Port::Input,
     &Pane::tallyvoxPausePopUpButtonChanged},
    {Pane::kReleasePause, "tallyvoxReleasePausePopUpButton", "TallyvoxReleasePauseInputIndex", Pane::Port::Input,
     &Pane::tallyvoxReleasePausePopUpButtonChanged},
    {Pane::kSelectPreviousClip, "tallyvoxCueSelectPreviousClipPopUpButton", "TallyvoxSelectPreviousClipInputIndex",
     Pane::Port::Input,
     &Pane::tallyvoxSelectPreviousClipPopUpButtonChanged},
    {Pane::kSelectNextClip, "tallyvoxSelectNextClipPopUpButton", "TallyvoxSelectNextClipInputIndex", Pane::Port::Input,
     &Pane::tallyvoxSelectNextClipPopUpButtonChanged},
    {Pane::kPlaying, "tallyvoxPlayingPopUpButton", "TallyvoxPlayingOutputIndex", Pane::Port::Output,
     &Pane::tallyvoxPlayingPopUpButtonChanged},
    {Pane::kPaused, "tallyvoxPausedPopUpButton", "TallyvoxPausedOutputIndex", Pane::Port::Output,
     &Pane::tallyvoxPausedPopUpButtonChanged},
}};

// For the pop-ups whose stored value is an item's tag, not its position: the usage and the
// switcher input.
PopUpItem taggedItem(const QString& title, int tag) {
  PopUpItem item;
  item.title = title;
  item.tag = tag;
  return item;
}

}  // namespace

// Row n describes the action whose enum value is n, which lets callers index the table by action;
// kStopToBlack is 8 and sits in the ninth row.
const std::array<GPIPreferencesPane::ActionDescription, GPIPreferencesPane::kActionCount>& GPIPreferencesPane::actions() {
  return kActions;
}

// Falls back to the standard user defaults when the services bring none. The pane keeps a plain
// pointer and uses it again in the destructor, so the defaults must outlive the pane.
GPIPreferencesPane::GPIPreferencesPane(const PreferencesServices& services, QObject* parent)
    : QObject(parent),
      defaults_(services.defaults ? services.defaults : &UserDefaults::standardUserDefaults()),
      services_(services) {
  // These two items are added once, here; the fill only selects among them. Their tags are what
  // gets stored and what tallyvoxUpdateViews tests.
  tallyvoxUsagePopUpButton_.addItem(taggedItem(QStringLiteral("Remote Control"), kRemoteControlUsage));
  tallyvoxUsagePopUpButton_.addItem(taggedItem(QStringLiteral("Switcher"), kSwitcherUsage));
  tallyvoxSwitcherInputLabel_.setText(QStringLiteral("Switcher Input:"));
  tallyvoxATEMCueNextClipCheckBox_.setTitle(QStringLiteral("Cue the next clip when playback stops"));
  tallyvoxAllOpenDocumentsCheckBox_.setTitle(QStringLiteral("Trigger the first playlist of every player"));

  tallyvoxPopUpButton_.setAction([this] { tallyvoxPopUpButtonChanged(); });
  tallyvoxUsagePopUpButton_.setAction([this] { tallyvoxUsagePopUpButtonChanged(); });
  tallyvoxSwitcherInputPopUpButton_.setAction([this] { tallyvoxSwitcherInputPopUpButtonChanged(); });
  tallyvoxAllOpenDocumentsCheckBox_.setAction([this] { tallyvoxAllDocumentsCheckBoxChanged(); });
  tallyvoxATEMCueNextClipCheckBox_.setAction([this] { tallyvoxATEMCueNextClipCheckBoxChanged(); });
  for (const ActionDescription& description : kActions) {
    if (!description.outlet) continue;
    // The lambda keeps this reference, which stays valid because the array is a member and its
    // elements do not move.
    PopUpButtonModel& popUp = actionPopUpButtons_[description.action];
    popUp.setAction([this, handler = description.handler, &popUp] { (this->*handler)(popUp); });
  }

  // The cue-next box follows its setting, also when written elsewhere.
  cueNextObserver_ = defaults_->addObserver(kSwitcherAutoCueKey, this, [this](const QString&, const QVariant&) {
    showCueNextClip();
  });
  // The first display is done here because fillTallyvoxPopUpButtons leaves this box alone.
  showCueNextClip();
}

// The observer's callback captures this, and the defaults can outlive the pane, so it must be
// removed before the pane goes.
GPIPreferencesPane::~GPIPreferencesPane() { defaults_->removeObserver(cueNextObserver_); }

// Gives null for a value outside the table, kActionCount included, and for an action without an
// outlet. The range test has to come first, since the outlet test indexes the table.
PopUpButtonModel* GPIPreferencesPane::actionPopUpButton(Action action) {
  if (action < 0 || action >= kActionCount || !kActions[action].outlet) return nullptr;
  return &actionPopUpButtons_[action];
}

void GPIPreferencesPane::showCueNextClip() {
  tallyvoxATEMCueNextClipCheckBox_.setOn(defaults_->boolForKey(kSwitcherAutoCueKey));
}

// Can run repeatedly: the lists are emptied before they are refilled, and the usage items are only
// reselected. The usage must be selected before the last step, which reads it from the pop-up to
// decide which boxes show.
void GPIPreferencesPane::fillTallyvoxPopUpButtons() {
  // 1. Usage and all documents.
  tallyvoxUsagePopUpButton_.selectItemWithTag(int(defaults_->integerForKey(kUsageKey)));
  tallyvoxAllOpenDocumentsCheckBox_.setOn(defaults_->boolForKey(kTriggerAllDocumentsKey));

  // 2. The boxes, in the hub's order; the stored one selected when connected.
  tallyvoxPopUpButton_.removeAllItems();
  tallyvoxPopUpButton_.addItemWithTitle(QString::fromLatin1(kNoneTitle));
  if (services_.gpiDeviceSerialNumbers) {
    for (const QString& serialNumber : services_.gpiDeviceSerialNumbers()) tallyvoxPopUpButton_.addItemWithTitle(serialNumber);
  }
  tallyvoxPopUpButton_.selectItemWithTitle(defaults_->stringForKey(kSerialNumberKey));

  // 3. The switcher input, tagged from 0.
  tallyvoxSwitcherInputPopUpButton_.removeAllItems();
  // Titles run one ahead of tags: tag 0 reads Input 1 and tag 23 reads Input 24. The stored number
  // is the tag, unlike the action pop-ups below, where In 1 is stored as 1.
  for (int input = 0; input < kInputCount; ++input) {
    tallyvoxSwitcherInputPopUpButton_.addItem(taggedItem(QStringLiteral("Input %1").arg(input + 1), input));
  }
  tallyvoxSwitcherInputPopUpButton_.selectItemWithTag(int(defaults_->integerForKey(kSwitcherInputKey)));

  // 4. The action pop-ups: an item's index is its port number.
  for (const ActionDescription& description : kActions) {
    if (!description.outlet) continue;
    PopUpButtonModel& popUp = actionPopUpButtons_[description.action];
    const bool input = description.port == Port::Input;
    popUp.removeAllItems();
    popUp.addItemWithTitle(QString::fromLatin1(kNoneTitle));
    const int count = input ? kInputCount : kOutputCount;
    // Ports start at 1 because the none entry already holds index 0. In 5 thus sits at index 5,
    // and the stored number can be used directly as an index.
    for (int port = 1; port <= count; ++port) {
      popUp.addItemWithTitle((input ? QStringLiteral("In %1") : QStringLiteral("Out %1")).arg(port));
    }
    popUp.selectItemAtIndex(int(defaults_->integerForKey(QString::fromLatin1(description.key))));
  }

  // 5.
  tallyvoxUpdateViews();
}

// Without a selection the stored serial number is kept. Picking the none entry stores its title,
// kNoneTitle, as the serial number rather than clearing the key.
void GPIPreferencesPane::tallyvoxPopUpButtonChanged() {
  if (!tallyvoxPopUpButton_.selectedItem()) return;
  defaults_->setObject(kSerialNumberKey, tallyvoxPopUpButton_.titleOfSelectedItem());
}

void GPIPreferencesPane::tallyvoxUsagePopUpButtonChanged() {
  if (tallyvoxUsagePopUpButton_.selectedItem()) defaults_->setInteger(kUsageKey, tallyvoxUsagePopUpButton_.selectedTag());
  tallyvoxUpdateViews();
}

// Works from the pop-up's tag, not the stored usage. Usage 1 shows the switcher box and hides the
// input and output boxes; usage 0 does the reverse. Only visibility changes: ports chosen in the
// hidden boxes stay stored.
void GPIPreferencesPane::tallyvoxUpdateViews() {
  const int usage = tallyvoxUsagePopUpButton_.selectedTag();
  // A tag that is neither usage leaves the boxes as they were.
  if (usage != kRemoteControlUsage && usage != kSwitcherUsage) return;
  const bool switcher = usage == kSwitcherUsage;
  tallyvoxSwitcherSettingsBox_.setHidden(!switcher);
  tallyvoxInputActionsBox_.setHidden(switcher);
  tallyvoxOutputActionsBox_.setHidden(switcher);
}

void GPIPreferencesPane::tallyvoxSwitcherInputPopUpButtonChanged() {
  if (!tallyvoxSwitcherInputPopUpButton_.selectedItem()) return;
  defaults_->setInteger(kSwitcherInputKey, tallyvoxSwitcherInputPopUpButton_.selectedTag());
}

void GPIPreferencesPane::tallyvoxAllDocumentsCheckBoxChanged() {
  defaults_->setBool(kTriggerAllDocumentsKey, tallyvoxAllOpenDocumentsCheckBox_.isOn());
  defaults_->synchronize();
}

void GPIPreferencesPane::tallyvoxATEMCueNextClipCheckBoxChanged() {
  defaults_->setBool(kSwitcherAutoCueKey, tallyvoxATEMCueNextClipCheckBox_.isOn());
  defaults_->synchronize();
}

// Common body of the action handlers. On entry the pop-up already shows the new choice while the
// defaults still hold the old one, which is what lets a refusal be undone. With Stop on 3 and
// Pause on 5, picking 5 for Stop raises the alert, puts Stop back on 3 and writes nothing.
void GPIPreferencesPane::actionPopUpButtonChanged(Action action, PopUpButtonModel& sender) {
  const ActionDescription& description = kActions[action];
  const QString key = QString::fromLatin1(description.key);
  const int stored = int(defaults_->integerForKey(key));
  const int chosen = sender.indexOfSelectedItem();
  // Inputs and outputs are separate number ranges, so In 3 and Out 3 can be assigned together.
  const bool inUse = description.port == Port::Input ? isGPIInputAlreadyInUse(chosen, &sender)
                                                     : isGPIOutputAlreadyInUse(chosen, &sender);
  if (inUse) {
    // The presenter is optional; without one the choice is still refused, only without a message.
    if (AlertPresenter* alerts = services_.alertPresenter ? services_.alertPresenter() : nullptr) {
      AlertRequest request;
      request.messageText = QStringLiteral("Duplicate Port Error!");
      request.informativeText = QStringLiteral("This GPI port is already in use by another action.");
      request.buttons = {QStringLiteral("OK")};
      alerts->runModal(request);
    }
    sender.selectItemAtIndex(stored);
    return;
  }
  defaults_->setInteger(key, chosen);
  defaults_->synchronize();
}

bool GPIPreferencesPane::isGPIInputAlreadyInUse(int index, const PopUpButtonModel* popUp) const {
  // Index 0 is the none entry, which several actions may share.
  if (index == 0) return false;
  for (const ActionDescription& description : kActions) {
    if (!description.outlet || description.port != Port::Input) continue;
    const PopUpButtonModel& other = actionPopUpButtons_[description.action];
    // The pop-up being changed already shows the index under test, so it has to be skipped by
    // address; otherwise a new port would clash with itself.
    if (&other != popUp && other.indexOfSelectedItem() == index) return true;
  }
  return false;
}

bool GPIPreferencesPane::isGPIOutputAlreadyInUse(int index, const PopUpButtonModel* popUp) const {
  if (index == 0) return false;
  for (const ActionDescription& description : kActions) {
    if (!description.outlet || description.port != Port::Output) continue;
    const PopUpButtonModel& other = actionPopUpButtons_[description.action];
    if (&other != popUp && other.indexOfSelectedItem() == index) return true;
  }
  return false;
}

// A handler only supplies its action; the shared body does the rest. The common signature lets
// kActions hold them as member pointers.
#define GPI_ACTION_HANDLER(name, action) \
  void GPIPreferencesPane::name(PopUpButtonModel& sender) { actionPopUpButtonChanged(action, sender); }
// The action named here decides which key is written, so each pair must agree with the row of
// kActions that points to the handler.
GPI_ACTION_HANDLER(tallyvoxCueSelectedClipPopUpButtonChanged, kCueSelectedClip)
GPI_ACTION_HANDLER(tallyvoxPlaySelectedClipPopUpButtonChanged, kPlaySelectedClip)
GPI_ACTION_HANDLER(tallyvoxReCueCurrentClipPopUpButtonChanged, kReCueCurrentClip)
GPI_ACTION_HANDLER(tallyvoxRePlayCurrentClipPopUpButtonChanged, kRePlayCurrentClip)
GPI_ACTION_HANDLER(tallyvoxCueNextClipPopUpButtonChanged, kCueNextClip)
GPI_ACTION_HANDLER(tallyvoxPlayNextClipPopUpButtonChanged, kPlayNextClip)
GPI_ACTION_HANDLER(tallyvoxSpaceBarPopUpButtonChanged, kSpaceBar)
GPI_ACTION_HANDLER(tallyvoxStopPopUpButtonChanged, kStop)
GPI_ACTION_HANDLER(tallyvoxStopToBlackPopUpButtonChanged, kStopToBlack)
GPI_ACTION_HANDLER(tallyvoxPausePopUpButtonChanged, kPause)
GPI_ACTION_HANDLER(tallyvoxReleasePausePopUpButtonChanged, kReleasePause)
GPI_ACTION_HANDLER(tallyvoxSelectPreviousClipPopUpButtonChanged, kSelectPreviousClip)
GPI_ACTION_HANDLER(tallyvoxSelectNextClipPopUpButtonChanged, kSelectNextClip)
GPI_ACTION_HANDLER(tallyvoxPlayingPopUpButtonChanged, kPlaying)
GPI_ACTION_HANDLER(tallyvoxPausedPopUpButtonChanged, kPaused)
#undef GPI_ACTION_HANDLER
