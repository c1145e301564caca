/*
 * Runs the list of live sources and the popover that adds or edits one, through control objects
 * that the widgets bind to. The rows are remade from the source controller when it reports a
 * change, and row actions write to the source and save the list. The popover works on
 * liveBeingConfigured_, where null means a new source: choosing an input brings up its settings
 * view and formats, and the source itself is written only on OK. Renaming and OK refuse a name
 * another source has, and enabling or rebinding an enabled source refuses an input that another
 * enabled source uses.
 */
#include "VNKLiveInputViewController.h"

#include <QCoreApplication>
#include <QThread>

#include "AlertPresenter.h"
#include "PlaybackController.h"
#include "VNKDeviceController.h"
#include "VNKEngineBase.h"

namespace {

const QString kLiveSourceNameProposal = QStringLiteral("Live Source");

// Also false when there is no application object, in which case a rebuild is queued and not run at
// once.
bool onMainThread() { return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread(); }

}  // namespace

// --- VNKSourceTableCell ---

VNKSourceTableCell::VNKSourceTableCell(VNKLiveSource::Ptr source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {
  settingsButton_.setTitle(QStringLiteral("Settings…"));
  warningButton_.setTitle(QStringLiteral("!"));
  warningButton_.setAction([this] { warningButtonPushed(); });
  // Each reported change of the source copies its values into the row again. The cell is the
  // context object, so the connection ends when the cell is deleted.
  if (source_) connect(source_.get(), &ObservableObject::valueChanged, this, [this] { refresh(); });
  refresh();
}

// Copies one way, from the source to the controls. Edits travel back through the actions that
// rebuildCells sets on the name field and the check box.
void VNKSourceTableCell::refresh() {
  if (!source_) return;
  displayNameTextField_.setText(source_->displayName());
  enableInputCheckBox_.setOn(source_->isEnabled());
  inputDescriptionField_.setText(source_->inputDescription());
  warningButton_.setHidden(!source_->hasWarning());
  warningToolTipField_.setText(source_->warningToolTip().value_or(QString()));
}

void VNKSourceTableCell::warningButtonPushed() {
  if (source_) source_->setEnabled(true);
}

// --- VNKLiveInputViewController ---

VNKLiveInputViewController::VNKLiveInputViewController(const PreferencesServices& services, QObject* parent)
    : QObject(parent), services_(services) {
  addLiveInputButton_.setTitle(QStringLiteral("+"));
  removeLiveInputButton_.setTitle(QStringLiteral("-"));
  inputConfigurationOkButton_.setTitle(QStringLiteral("OK"));
  inputConfigurationCancelButton_.setTitle(QStringLiteral("Cancel"));
  addLiveInputButton_.setAction([this] { addLiveInputButtonPushed(); });
  removeLiveInputButton_.setAction([this] { removeLiveInputButtonPushed(); });
  videoInputDevicePopupButton_.setAction([this] { videoInputDevicePopupButtonAction(); });
  videoFormatPopupButton_.setAction([this] { videoFormatPopupButtonChanged(); });
  inputConfigurationOkButton_.setAction([this] { liveConfigurationOkButtonPushed(); });
  inputConfigurationCancelButton_.setAction([this] { liveConfigurationCancelButtonPushed(); });

  NotificationCenter& notifications = center();
  // Both observers only queue the update, so the pop-up is never rebuilt from inside the
  // notification itself.
  appearedObserver_ = notifications.addObserver(kDeviceInputAppearedNotification, nullptr,
                                                [this](const NotificationCenter::Notification&) { updateInputSourceRelatedUI(); });
  disappearedObserver_ = notifications.addObserver(kDeviceInputDisappearedNotification, nullptr,
                                                   [this](const NotificationCenter::Notification&) { updateInputSourceRelatedUI(); });
  // The list may change on another thread; the cells are made again on this one.
  sourcesConnection_ = connect(&liveSourceController(), &VNKLiveSourceController::liveSourcesChanged, this,
                               [this] {
                                 // The direct connection runs this on the thread that changed the
                                 // list. On the main thread the cells are rebuilt before the
                                 // emitting call returns, so they match the list straight away.
                                 if (onMainThread()) {
                                   rebuildCells();
                                 } else {
                                   QMetaObject::invokeMethod(this, [this] { rebuildCells(); }, Qt::QueuedConnection);
                                 }
                               },
                               Qt::DirectConnection);
  rebuildCells();
}

// The observers capture this and are not tied to the object's lifetime by Qt, so they have to be
// removed by hand before the members go.
VNKLiveInputViewController::~VNKLiveInputViewController() {
  disconnect(sourcesConnection_);
  center().removeObserver(appearedObserver_);
  center().removeObserver(disappearedObserver_);
}

// Uses the source controller given in the services and falls back to the shared one; the
// notification center and the list of inputs are chosen in the same way.
VNKLiveSourceController& VNKLiveInputViewController::liveSourceController() const {
  return services_.liveSourceController ? *services_.liveSourceController
                                        : VNKLiveSourceController::sharedLiveSourceController();
}

VNKLiveSourceController::Sources VNKLiveInputViewController::liveSources() const {
  return liveSourceController().liveSources();
}

NotificationCenter& VNKLiveInputViewController::center() const {
  return services_.center ? *services_.center : NotificationCenter::defaultCenter();
}

// May be null. The alerts are then skipped, but the refusal that led to them still stands.
AlertPresenter* VNKLiveInputViewController::alertPresenter() const {
  return services_.alertPresenter ? services_.alertPresenter() : nullptr;
}

QList<std::shared_ptr<VNKDeviceInput>> VNKLiveInputViewController::availableInputs() const {
  return services_.availableInputs ? services_.availableInputs() : VNKEngineBase::availableInputs();
}

// Makes one cell per source, in the order of the sources, so that a row number is an index into
// both lists. Rows are not reused, so pointers to cells must not be kept across a change of the
// list.
void VNKLiveInputViewController::rebuildCells() {
  const VNKLiveSourceController::Sources sources = liveSources();
  std::vector<std::unique_ptr<VNKSourceTableCell>> cells;
  cells.reserve(size_t(sources.size()));
  for (const VNKLiveSource::Ptr& source : sources) {
    auto cell = std::make_unique<VNKSourceTableCell>(source);
    // The actions can hold this bare pointer because they are stored in controls that belong to
    // the same cell.
    VNKSourceTableCell* const row = cell.get();
    // The row's controls talk to the pane, as the table's row views do.
    row->displayNameTextField().setAction([this, row] { tableCellViewDisplayNameTextFieldAction(*row); });
    row->settingsButton().setAction([this, row] { tableCellViewSettingsButtonPushed(*row); });
    row->enableInputCheckBox().setAction([this, row] { tableCellViewEnableLiveSourceCheckBoxAction(*row); });
    cells.push_back(std::move(cell));
  }
  // The old cells go after the new ones are in place: a widget may still be inside a call.
  std::vector<std::unique_ptr<VNKSourceTableCell>> old = std::exchange(cells_, std::move(cells));
  for (auto& cell : old) cell.release()->deleteLater();
  // The selection is an index and not a source. With three rows and row 2 selected, removing one
  // leaves two rows and clears the selection; with row 0 selected it stays 0 and now means
  // whatever source comes first.
  if (selectedRow_ >= int(cells_.size())) selectedRow_ = -1;
  removeLiveInputButton_.setEnabled(selectedRow_ >= 0);
  // Sent last, because the view reads the cells and the selected row while the signal is being
  // delivered.
  emit cellsChanged();
}

VNKSourceTableCell* VNKLiveInputViewController::cellForRow(int row) const {
  return row >= 0 && row < int(cells_.size()) ? cells_[size_t(row)].get() : nullptr;
}

// Any row outside the list becomes -1, the value for no selection, and Remove is enabled only with
// a row selected.
void VNKLiveInputViewController::setSelectedRow(int row) {
  selectedRow_ = row >= 0 && row < int(cells_.size()) ? row : -1;
  removeLiveInputButton_.setEnabled(selectedRow_ >= 0);
}

// Queued even when called on the main thread, so it can be called from a notification on any
// thread and the pop-up is rebuilt later from the event loop.
void VNKLiveInputViewController::updateInputSourceRelatedUI() {
  QMetaObject::invokeMethod(this, [this] { updateVideoInputDevicePopup(); }, Qt::QueuedConnection);
}

// --- List actions ---

void VNKLiveInputViewController::addLiveInputButtonPushed() { displayConfigurationViewForLiveSource(nullptr); }

void VNKLiveInputViewController::removeLiveInputButtonPushed() {
  if (selectedRow_ < 0) return;
  // The rows are not touched here; they are remade when the source controller reports the change.
  liveSourceController().removeLiveSourcesAtIndexes(IndexSet{size_t(selectedRow_)});
  liveSourceController().saveLiveSourcesToPrefs();
}

void VNKLiveInputViewController::tableCellViewSettingsButtonPushed(VNKSourceTableCell& cell) {
  displayConfigurationViewForLiveSource(cell.objectValue());
}

void VNKLiveInputViewController::doubleClickAction(int row) {
  if (VNKSourceTableCell* cell = cellForRow(row)) displayConfigurationViewForLiveSource(cell->objectValue());
}

// Compares the names exactly, so "Cam" and "cam" can exist side by side. The source itself is
// skipped by pointer, which lets it keep its own name; for a source not yet in the list every
// match counts.
bool VNKLiveInputViewController::isNameTakenByOther(const QString& name, const VNKLiveSource::Ptr& source) const {
  for (const VNKLiveSource::Ptr& other : liveSources()) {
    if (other != source && other->displayName() == name) return true;
  }
  return false;
}

void VNKLiveInputViewController::tableCellViewDisplayNameTextFieldAction(VNKSourceTableCell& cell) {
  const VNKLiveSource::Ptr source = cell.objectValue();
  const QString name = cell.displayNameTextField().text();
  if (isNameTakenByOther(name, source)) {
    showSourceNameAlreadyUsedAlert(name);
    // The field already holds the refused text, so the source's unchanged name is put back.
    cell.displayNameTextField().setText(source->displayName());
    return;
  }
  source->setDisplayName(name);
  liveSourceController().saveLiveSourcesToPrefs();
}

void VNKLiveInputViewController::tableCellViewEnableLiveSourceCheckBoxAction(VNKSourceTableCell& cell) {
  const VNKLiveSource::Ptr source = cell.objectValue();
  const bool on = cell.enableInputCheckBox().isOn();
  // Only switching on can clash with another source; switching off goes straight through.
  if (on) {
    if (const VNKLiveSource::Ptr other =
            liveSourceController().firstEnabledSourceWithInputUniqueID(source->inputUniqueID(), source)) {
      showAlreadyUsedLiveSourceAlert(other);
      // The click has already changed the box, so it is set back to match the source, which stays
      // disabled.
      cell.enableInputCheckBox().setOn(false);
      return;
    }
  }
  source->setEnabled(on);
  liveSourceController().saveLiveSourcesToPrefs();
}

void VNKLiveInputViewController::controlTextDidEndEditing() { liveSourceController().saveLiveSourcesToPrefs(); }

// --- The popover ---

QString VNKLiveInputViewController::proposedNameForNewSource() const {
  if (!liveSourceController().sourceWithName(kLiveSourceNameProposal)) return kLiveSourceNameProposal;
  // Takes the first free number, gaps included: with "Live Source" and "Live Source 2" taken the
  // result is "Live Source 3". The loop ends because only finitely many names are in use.
  for (int number = 2;; ++number) {
    const QString name = QStringLiteral("%1 %2").arg(kLiveSourceNameProposal).arg(number);
    if (!liveSourceController().sourceWithName(name)) return name;
  }
}

void VNKLiveInputViewController::displayConfigurationViewForLiveSource(const VNKLiveSource::Ptr& source) {
  // Set before the pop-up is rebuilt, which looks here for the input to select.
  liveBeingConfigured_ = source;
  proposedName_ = source ? source->displayName() : proposedNameForNewSource();
  liveNameTextField_.setText(proposedName_);
  updateVideoInputDevicePopup();
  // When the popover is already open, its controls have just been refilled for the other source
  // and no second signal is sent.
  if (!popoverShown_) {
    popoverShown_ = true;
    emit popoverShownChanged(true);
  }
}

// Lists the inputs present and selects one: the source's own input by its unique ID, else a
// placeholder naming the missing input, else the first in the list. A new source has no stored ID
// or name and so starts with the first input.
void VNKLiveInputViewController::updateVideoInputDevicePopup() {
  const QList<std::shared_ptr<VNKDeviceInput>> inputs = availableInputs();
  const QString storedID = liveBeingConfigured_ ? liveBeingConfigured_->inputUniqueID() : QString();
  const QString storedName = liveBeingConfigured_ ? liveBeingConfigured_->inputDisplayName() : QString();
  videoInputDevicePopupButton_.removeAllItems();
  int found = -1;
  for (const std::shared_ptr<VNKDeviceInput>& input : inputs) {
    if (!input) continue;
    PopUpItem item;
    item.title = input->name();
    item.setRepresentedObject(input);
    // The count before the item is added is the index it will get: with two items in the list, the
    // third gets index 2. A loop counter would be off after a skipped null input.
    if (liveBeingConfigured_ && input->uniqueID() == storedID) found = videoInputDevicePopupButton_.numberOfItems();
    videoInputDevicePopupButton_.addItem(std::move(item));
  }
  if (found >= 0) {
    videoInputDevicePopupButton_.selectItemAtIndex(found);
  } else if (!storedName.isEmpty()) {
    // This item carries no input, so selectedInput gives null and OK changes only the source's
    // name. The stored input is thus not replaced just because the device is unplugged.
    PopUpItem missing;
    missing.title = QStringLiteral("%1 <Missing>").arg(storedName);
    videoInputDevicePopupButton_.addItem(std::move(missing));
    videoInputDevicePopupButton_.selectItemAtIndex(videoInputDevicePopupButton_.numberOfItems() - 1);
  } else if (videoInputDevicePopupButton_.numberOfItems() == 0) {
    PopUpItem none;
    none.title = QStringLiteral("No input source detected");
    none.enabled = false;
    videoInputDevicePopupButton_.addItem(std::move(none));
    videoInputDevicePopupButton_.selectItemAtIndex(0);
  } else {
    // As a pop-up does once it has items: the first one shows.
    videoInputDevicePopupButton_.selectItemAtIndex(0);
  }
  showSettingsViewForSelectedInputDevice();
}

// Null when nothing is selected or when the selected item is one of the placeholders.
std::shared_ptr<VNKDeviceInput> VNKLiveInputViewController::selectedInput() const {
  const PopUpItem* item = videoInputDevicePopupButton_.selectedItem();
  return item ? item->represented<VNKDeviceInput>() : nullptr;
}

void VNKLiveInputViewController::videoInputDevicePopupButtonAction() { showSettingsViewForSelectedInputDevice(); }

void VNKLiveInputViewController::showSettingsViewForSelectedInputDevice() {
  const std::shared_ptr<VNKDeviceInput> input = selectedInput();
  QObject* const view = input ? input->liveInputSettingsView() : nullptr;
  // Announces a changed view, and also a change between two inputs that both have none. The signal
  // is not repeated while the same view stays, which spares the popover a needless swap.
  if (settingsView_ != view || (!view && settingsViewInput_ != input)) {
    settingsView_ = view;
    // Set before the signal, because the popover asks for this pop-up while handling it.
    videoFormatPopupButtonView_ = view ? input->liveInputDisplayModesPopupButton() : nullptr;
    emit inputConfigurationSettingsViewChanged();
  }
  settingsViewInput_ = input;
  noDeviceSelectedBox_.setHidden(input != nullptr);
  if (input) {
    // The source's settings apply only to the input it is bound to. For a source bound to input A,
    // selecting B loads B's defaults, and going back to A loads the source's settings again.
    const bool isSourcesInput = liveBeingConfigured_ && liveBeingConfigured_->input() == input;
    input->setSettingsViewSettings(isSourcesInput ? liveBeingConfigured_->settings() : input->defaultSettings());
  }
  // Has to follow the change of the view settings, from which it reads the format to select.
  updateVideoFormatPopupButton();
}

void VNKLiveInputViewController::updateVideoFormatPopupButton() {
  const std::shared_ptr<VNKDeviceInput> input = selectedInput();
  // The input's settings view shows the format its view settings name.
  QString title = input ? input->settingsViewSettings().value(kLiveInputDisplayModeNameKey).toString() : QString();
  // Without a format in the settings the title selected now is kept. It must be read before the
  // items are removed, and it finds its match again if the new input has a mode of the same name.
  if (title.isEmpty()) title = videoFormatPopupButton_.titleOfSelectedItem();
  videoFormatPopupButton_.removeAllItems();
  if (input) {
    for (const std::shared_ptr<const VNKDeviceDisplayMode>& mode : input->availableDisplayModes()) {
      if (!mode) continue;
      PopUpItem item;
      item.title = mode->name();
      item.setRepresentedObject(std::const_pointer_cast<VNKDeviceDisplayMode>(mode));
      // Modes the delegate rejects stay listed but disabled; without a delegate the items keep
      // their default state.
      if (liveInputControllerDelegate_) item.enabled = liveInputControllerDelegate_->isDisplayModeValidForLiveInput(*mode);
      videoFormatPopupButton_.addItem(std::move(item));
    }
  }
  videoFormatPopupButton_.selectItemWithTitle(title);
}

void VNKLiveInputViewController::videoFormatPopupButtonChanged() {
  const std::shared_ptr<VNKDeviceInput> input = selectedInput();
  if (!input || !videoFormatPopupButton_.selectedItem()) return;
  // The whole map is read, one key replaced and the map written back, so the other settings
  // survive. The source does not get them until OK.
  QVariantMap settings = input->settingsViewSettings();
  settings.insert(kLiveInputDisplayModeNameKey, videoFormatPopupButton_.titleOfSelectedItem());
  input->setSettingsViewSettings(settings);
}

void VNKLiveInputViewController::liveConfigurationOkButtonPushed() {
  const bool adding = !liveBeingConfigured_;
  // A new source joins the list only near the end, so a refusal before that simply drops it.
  const VNKLiveSource::Ptr source = adding ? VNKLiveSource::create() : liveBeingConfigured_;
  const std::shared_ptr<VNKDeviceInput> input = selectedInput();
  const QString name = liveNameTextField_.text();
  if (isNameTakenByOther(name, source)) {
    showSourceNameAlreadyUsedAlert(name);
    // Returns before closePopover, so the popover stays open for another name.
    return;
  }
  if (input) {
    // The old input and settings are taken before the source is written, as the comparison below
    // needs them.
    const std::shared_ptr<VNKDeviceInput> oldInput = source->input();
    const QVariantMap oldSettings = liveBeingConfigured_ ? liveBeingConfigured_->settings() : QVariantMap();
    const QVariantMap newSettings = input->settingsViewSettings();
    // A disabled source may share its input with others; the clash is checked again when its check
    // box is switched on.
    if (source->isEnabled()) {
      if (const VNKLiveSource::Ptr other = liveSourceController().firstEnabledSourceWithInputUniqueID(input->uniqueID(), source)) {
        // Refused: the source keeps its name, its binding and its settings.
        showAlreadyUsedLiveSourceAlert(other);
        return;
      }
    }
    source->setDisplayName(name);
    source->setInput(input, true);
    source->setSettings(newSettings);
    // A mere change of name does not interrupt a running capture.
    if (input != oldInput || newSettings != oldSettings) source->restartCapture();
  } else {
    source->setDisplayName(name);
  }
  // Inserted at index 0, so a new source appears at the top of the list, with its name and
  // settings already in place.
  if (adding) liveSourceController().insertLiveSources({source}, IndexSet{0});
  // This resets liveBeingConfigured_; the local pointer keeps the source alive until the method
  // ends.
  closePopover();
  liveSourceController().saveLiveSourcesToPrefs();
}

void VNKLiveInputViewController::liveConfigurationCancelButtonPushed() { closePopover(); }

// Forgets the source without writing to it, which is all that Cancel needs. The signal goes out
// only if the popover was shown, so a second call does nothing more.
void VNKLiveInputViewController::closePopover() {
  liveBeingConfigured_.reset();
  if (popoverShown_) {
    popoverShown_ = false;
    emit popoverShownChanged(false);
  }
}

void VNKLiveInputViewController::showAlreadyUsedLiveSourceAlert(const VNKLiveSource::Ptr& source) {
  AlertPresenter* presenter = alertPresenter();
  if (!presenter) return;
  AlertRequest alert;
  alert.style = AlertRequest::Style::Critical;
  alert.messageText = QStringLiteral("This video device input is already in use!");
  alert.informativeText =
      QStringLiteral("Try selecting another device input or disable the other source that is using it (%1)")
          .arg(source ? source->displayName() : QString());
  alert.buttons = {QStringLiteral("OK")};
  presenter->runModal(alert);
}

void VNKLiveInputViewController::showSourceNameAlreadyUsedAlert(const QString& name) {
  AlertPresenter* presenter = alertPresenter();
  if (!presenter) return;
  AlertRequest alert;
  alert.style = AlertRequest::Style::Critical;
  alert.messageText = QStringLiteral("The name '%1' is already taken.").arg(name);
  alert.informativeText = QStringLiteral("Please choose a different name.");
  alert.buttons = {QStringLiteral("OK")};
  presenter->runModal(alert);
}

// Compares the settings held by the input with those its settings view shows; the source's own
// settings play no part. A null source, or one without an input, is never dirty.
bool VNKLiveInputViewController::areInputSettingsDirtyLiveSource(const VNKLiveSource::Ptr& source) const {
  const std::shared_ptr<VNKDeviceInput> input = source ? source->input() : nullptr;
  return input && input->settingsDictionary() != input->settingsViewSettings();
}
