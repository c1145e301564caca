/*
 * Ties the pane's controls to the user defaults in both directions and shows the switcher
 * controller's state. An operator's change runs a control's action, which writes a default; the
 * defaults observers refresh the controls through setters that run no action, so the circle ends
 * there. Controller reports pass through the shared Life record, move to the main thread when
 * needed, and refresh the status or the inputs. The constructor shows the defaults; viewDidLoad
 * fills the rest.
 */
#include "ATEMDevicePreferencesViewController.h"

#include "ATEMDeviceController.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {

const QString kUseSwitcherKey = QStringLiteral("ATEMSwitcherUseSwitcher");
const QString kAddressKey = QStringLiteral("ATEMSwitcherIPAddress");
const QString kVideoSourceKey = QStringLiteral("ATEMSwitcherSelectedVideoSourceIndex");
const QString kAutoCueKey = QStringLiteral("ATEMAutoCueNextItem");

bool onMainThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

ATEMDevicePreferencesViewController::ATEMDevicePreferencesViewController(const PreferencesServices& services,
                                                                         QObject* parent)
    : QObject(parent),
      life_(std::make_shared<Life>()),
      defaults_(services.defaults ? services.defaults : &UserDefaults::standardUserDefaults()),
      controller_(services.atemDeviceController ? services.atemDeviceController() : nullptr) {
  useATEMDeviceCheckBox_.setTitle(QStringLiteral("Use ATEM Switcher"));
  autoCueNextItemCheckBox_.setTitle(QStringLiteral("Cue next item when the clip player goes off air"));
  useATEMDeviceCheckBox_.setAction([this] { defaults_->setBool(kUseSwitcherKey, useATEMDeviceCheckBox_.isOn()); });
  autoCueNextItemCheckBox_.setAction(
      [this] { defaults_->setBool(kAutoCueKey, autoCueNextItemCheckBox_.isOn()); });
  ipAddressTextField_.setAction([this] { defaults_->setObject(kAddressKey, ipAddressTextField_.text()); });
  inputPopUpButton_.setAction([this] {
    // Without a selection selectedTag() is -1, which must not replace the stored input.
    if (inputPopUpButton_.selectedItem()) defaults_->setInteger(kVideoSourceKey, inputPopUpButton_.selectedTag());
  });

  // The settings' controls follow their defaults, as bound controls do.
  const QString keys[] = {kUseSwitcherKey, kAddressKey, kVideoSourceKey, kAutoCueKey};
  // The tokens fill defaultsObservers_, which holds four; a further key needs both numbers raised.
  for (int i = 0; i < 4; ++i) {
    defaultsObservers_[i] = defaults_->addObserver(keys[i], this, [this](const QString& key, const QVariant&) {
      if (key == kVideoSourceKey) {
        // showDefaults() leaves the pop-up alone, so this key selects its item here; a tag no item
        // has clears the selection.
        inputPopUpButton_.selectItemWithTag(int(defaults_->integerForKey(kVideoSourceKey)));
      } else {
        showDefaults();
      }
    });
  }
  showDefaults();

  // Set before the observers are registered, so a report that arrives during registration finds
  // the pane.
  life_->pane = this;
  if (ATEMDeviceController* controller = controller_.data()) {
    for (const char* key : {"isConnected", "isConnecting", "availableInputs"}) {
      const QString keyPath = QString::fromLatin1(key);
      controller->observeValueForKey(
          keyPath,
          [life = life_, keyPath] {
            // Held through the call, so the pane cannot be destroyed by another thread halfway.
            // The captured pointer keeps the mutex alive after the pane. The mutex is not
            // recursive: nothing called here may destroy the pane.
            std::lock_guard lock(life->mutex);
            if (life->pane) life->pane->observeValueForKeyPath(keyPath);
          },
          this);
    }
  }
}

ATEMDevicePreferencesViewController::~ATEMDevicePreferencesViewController() {
  {
    // Waits for a report in progress; later ones find no pane.
    std::lock_guard lock(life_->mutex);
    life_->pane = nullptr;
  }
  for (quint64 token : defaultsObservers_) defaults_->removeObserver(token);
}

void ATEMDevicePreferencesViewController::showDefaults() {
  useATEMDeviceCheckBox_.setOn(defaults_->boolForKey(kUseSwitcherKey));
  autoCueNextItemCheckBox_.setOn(defaults_->boolForKey(kAutoCueKey));
  ipAddressTextField_.setText(defaults_->stringForKey(kAddressKey));
}

void ATEMDevicePreferencesViewController::viewDidLoad() {
  updateConnectionStatus();
  updateInputsPopUpButton();
}

void ATEMDevicePreferencesViewController::observeValueForKeyPath(const QString& keyPath) {
  if (!onMainThread()) {
    // Dropped when the pane goes first.
    QMetaObject::invokeMethod(this, [this, keyPath] { observeValueForKeyPath(keyPath); }, Qt::QueuedConnection);
    return;
  }
  if (keyPath == QLatin1String("isConnected") || keyPath == QLatin1String("isConnecting")) {
    updateConnectionStatus();
  } else if (keyPath == QLatin1String("availableInputs")) {
    updateInputsPopUpButton();
  }
}

// Connecting wins over connected: the spinner then replaces the light. Without a controller the
// light is red.
void ATEMDevicePreferencesViewController::updateConnectionStatus() {
  ATEMDeviceController* controller = controller_.data();
  if (controller && controller->isConnecting()) {
    connectionProgressIndicator_.startAnimation();
    connectionProgressIndicator_.setHidden(false);
    connectionStatusImageView_.setHidden(true);
    return;
  }
  connectionProgressIndicator_.stopAnimation();
  connectionProgressIndicator_.setHidden(true);
  const bool connected = controller && controller->isConnected();
  connectionStatusImageView_.setImageName(QString::fromLatin1(connected ? kGreenImageName : kRedImageName));
  connectionStatusImageView_.setHidden(false);
}

// Rebuilds the list and takes the selection from the controller, not from the stored default. With
// external inputs 1 and 3, internal input 2 and clip-player input 3, the items carry tags 1 and 3
// and the second is selected. No action runs here, so the stored input stays as it is.
void ATEMDevicePreferencesViewController::updateInputsPopUpButton() {
  ATEMDeviceController* controller = controller_.data();
  const int64_t tag = controller ? controller->indexOfClipPlayerInput() : -1;
  inputPopUpButton_.removeAllItems();
  if (controller) {
    for (const ATEMInput& input : controller->availableInputs()) {
      if (!input.isExternal()) continue;
      PopUpItem item;
      item.title = input.name;
      item.tag = int(input.identifier);
      inputPopUpButton_.addItem(std::move(item));
    }
  }
  inputPopUpButton_.selectItemWithTag(int(tag));
}
