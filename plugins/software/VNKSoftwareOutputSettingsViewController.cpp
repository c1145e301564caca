/*
 * Keeps the operator's choices apart from the output's settings and merges the two when asked. The
 * choose methods accept a value only if it is on offer and store it in chosen_; the getters return
 * the chosen value or else read the output's own. settingsDictionary() lays the choices over the
 * output's full settings, and updateSettingsAndReflectInUI() forgets them. mutex_ guards the
 * choices and the edition flag, and is released before the view is told to refresh.
 */
#include "VNKSoftwareOutputSettingsViewController.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "VNKDisplayMode.h"
#include "VNKSoftwareOutput.h"
#include "VNKVideoOutput.h"
#include "VNKVideoOutputSettings.h"

VNKSoftwareOutputSettingsViewController::VNKSoftwareOutputSettingsViewController(const VNKVideoOutput& output)
    : output_(output) {}

// view_ is a QPointer, so a view already deleted along with its parent reads as null here and is
// not deleted twice.
VNKSoftwareOutputSettingsViewController::~VNKSoftwareOutputSettingsViewController() {
  // A view the window took goes with the window; one never shown goes here.
  if (view_ && !view_->parent() && QCoreApplication::instance()) view_->deleteLater();
}

QString VNKSoftwareOutputSettingsViewController::outputDisplayModeName() const {
  const VNKVideoOutput::DisplayModePtr mode = output_.selectedDisplayMode();
  return mode ? mode->name() : QString();
}

VNKSoftwareOutputSettingsViewController::Choices VNKSoftwareOutputSettingsViewController::choices() const {
  std::lock_guard lock(mutex_);
  return chosen_;
}

QObject* VNKSoftwareOutputSettingsViewController::view() {
  if (!view_) view_ = VNKSoftwareOutputSettingsView::make(*this);
  return view_.data();
}

// With the view as context, the call runs at once on the view's thread and is queued from another
// thread. The lambda holds a QPointer of its own, so it does not depend on this editor still
// existing when it runs.
void VNKSoftwareOutputSettingsViewController::reflect() {
  if (!view_) return;
  QPointer<VNKSoftwareOutputSettingsView> view = view_;
  QMetaObject::invokeMethod(view.data(), [view] {
    if (view) view->reflect();
  });
}

void VNKSoftwareOutputSettingsViewController::updateSettingsAndReflectInUI() {
  {
    std::lock_guard lock(mutex_);
    chosen_ = Choices();
  }
  // Called after the lock is released: a view that reads its values back through choices() on this
  // thread would otherwise lock mutex_ a second time.
  reflect();
}

void VNKSoftwareOutputSettingsViewController::setAllowsSettingsEdition(bool allowsSettingsEdition) {
  {
    std::lock_guard lock(mutex_);
    allowsSettingsEdition_ = allowsSettingsEdition;
  }
  reflect();
}

// Compares values, not just whether something was chosen: picking 2 channels on an output that
// already has 2 leaves the editor clean.
bool VNKSoftwareOutputSettingsViewController::areSettingsDirty() const {
  const Choices chosen = choices();
  return (chosen.displayModeName && *chosen.displayModeName != outputDisplayModeName()) ||
         (chosen.bufferFormat && *chosen.bufferFormat != output_.bufferFormat()) ||
         (chosen.numberOfChannels && *chosen.numberOfChannels != output_.numberOfChannels()) ||
         (chosen.bitsPerChannel && *chosen.bitsPerChannel != output_.bitsPerChannel());
}

std::optional<QVariantMap> VNKSoftwareOutputSettingsViewController::settingsDictionary() const {
  // Nothing chosen: the output's own settings, as without an editor.
  if (!areSettingsDirty()) return std::nullopt;
  const Choices chosen = choices();
  // Starts from the complete dictionary, so settings that this editor does not offer keep the
  // output's values.
  QVariantMap settings = output_.settingsDictionary();
  if (chosen.displayModeName) {
    // The choice is a name, but the settings need the mode's whole description, so the mode is
    // looked up again. If no mode has that name any more, the output's own mode stays in the
    // dictionary.
    for (const VNKVideoOutput::DisplayModePtr& mode : output_.availableDisplayModes()) {
      if (mode && mode->name() == *chosen.displayModeName) {
        settings.insert(kOutputSettingsVideoModeDescriptionKey, mode->dictionaryRepresentation());
        break;
      }
    }
  }
  if (chosen.bufferFormat) settings.insert(kOutputSettingsBufferFormatKey, QVariant::fromValue<uint>(*chosen.bufferFormat));
  if (chosen.numberOfChannels)
    settings.insert(kOutputSettingsNumberOfAudioChannelsKey, QVariant::fromValue<qulonglong>(*chosen.numberOfChannels));
  if (chosen.bitsPerChannel)
    settings.insert(kOutputSettingsBitsPerAudioChannelKey, QVariant::fromValue<qulonglong>(*chosen.bitsPerChannel));
  return settings;
}

QStringList VNKSoftwareOutputSettingsViewController::displayModeNames() const {
  QStringList names;
  for (const VNKVideoOutput::DisplayModePtr& mode : output_.availableDisplayModes())
    if (mode) names << mode->name();
  return names;
}

QStringList VNKSoftwareOutputSettingsViewController::bufferFormatNames() const {
  QStringList names;
  for (uint32_t format : VNKSoftwareOutput::supportedBufferFormats()) names << VNKDisplayMode::stringForBufferFormat(format);
  return names;
}

QList<quint64> VNKSoftwareOutputSettingsViewController::numberOfChannelsChoices() const {
  return output_.supportedNumberOfChannels();
}

QList<quint64> VNKSoftwareOutputSettingsViewController::bitsPerChannelChoices() const {
  return output_.supportedBitsPerChannel();
}

QString VNKSoftwareOutputSettingsViewController::displayModeName() const {
  // Falls back to the output at each call, so a value not chosen follows later changes of the
  // output.
  return choices().displayModeName.value_or(outputDisplayModeName());
}

QString VNKSoftwareOutputSettingsViewController::bufferFormatName() const {
  return VNKDisplayMode::stringForBufferFormat(choices().bufferFormat.value_or(output_.bufferFormat()));
}

quint64 VNKSoftwareOutputSettingsViewController::numberOfChannels() const {
  return choices().numberOfChannels.value_or(output_.numberOfChannels());
}

quint64 VNKSoftwareOutputSettingsViewController::bitsPerChannel() const {
  return choices().bitsPerChannel.value_or(output_.bitsPerChannel());
}

bool VNKSoftwareOutputSettingsViewController::allowsSettingsEdition() const {
  std::lock_guard lock(mutex_);
  return allowsSettingsEdition_;
}

void VNKSoftwareOutputSettingsViewController::chooseDisplayModeName(const QString& name) {
  // Checked before the lock is taken; only the assignment needs mutex_.
  if (!displayModeNames().contains(name)) return;
  std::lock_guard lock(mutex_);
  chosen_.displayModeName = name;
}

// Turns the name back into its format code by comparing it with the same strings that
// bufferFormatNames() lists. A name that matches none leaves the earlier choice as it was.
void VNKSoftwareOutputSettingsViewController::chooseBufferFormatName(const QString& name) {
  for (uint32_t format : VNKSoftwareOutput::supportedBufferFormats()) {
    if (VNKDisplayMode::stringForBufferFormat(format) != name) continue;
    std::lock_guard lock(mutex_);
    chosen_.bufferFormat = format;
    return;
  }
}

void VNKSoftwareOutputSettingsViewController::chooseNumberOfChannels(quint64 channels) {
  if (!numberOfChannelsChoices().contains(channels)) return;
  std::lock_guard lock(mutex_);
  chosen_.numberOfChannels = channels;
}

void VNKSoftwareOutputSettingsViewController::chooseBitsPerChannel(quint64 bits) {
  if (!bitsPerChannelChoices().contains(bits)) return;
  std::lock_guard lock(mutex_);
  chosen_.bitsPerChannel = bits;
}
