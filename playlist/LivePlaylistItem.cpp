/*
 * Binds a playlist item to a live source found by name, and derives its validation status, frame
 * rate, drop-frame flag and size from that source's input. The factories read the base values
 * first and apply the live defaults afterwards; a stored name and its source come last, since the
 * defaults would overwrite them. From then on, changes of the shared source list bind or unbind
 * the item, and value changes of the bound source refresh what depends on them. One mutex guards
 * the source and the stored name, and it is released before observers are told.
 */
#include "LivePlaylistItem.h"

#include "ApplicationDelegateProtocol.h"
#include "CaldraneResources.h"
#include "PlaybackController.h"
#include "VNKDeviceDisplayMode.h"
#include "XMLPlaylistCoding.h"
#include "XMLValidation.h"

#include <pugixml.hpp>

#include <QSizeF>

#include <utility>

namespace {

const QString kUntitledSourceName = QStringLiteral("Untitled Source");
const QString kLiveVideoCodecDescription = QStringLiteral("Live Input");
const QString kLiveAudioCodecDescription = QStringLiteral("PCM");

const QString kLiveSourceKey = QStringLiteral("liveSource");
const QString kLiveSourceNameKey = QStringLiteral("liveSourceName");
const QString kSubTitleKey = QStringLiteral("subTitle");
const QString kContentDescriptionKey = QStringLiteral("contentDescription");
const QString kLiveSourceDisplayNameKeyPath = QStringLiteral("liveSource.displayName");
const QString kLiveSourceInputDescriptionKeyPath = QStringLiteral("liveSource.inputDescription");

// Keys of the bound source.
const QString kSourceDisplayNameKey = QStringLiteral("displayName");
const QString kSourceInputDescriptionKey = QStringLiteral("inputDescription");
// liveSourceValueDidChange compares these as whole strings, so they must match the keys the source
// reports, dotted paths included.
const QString kSourceEnabledKey = QStringLiteral("enabled");
const QString kSourceInputKey = QStringLiteral("input");
const QString kSourceInputIsRunningKeyPath = QStringLiteral("input.isRunning");
const QString kSourceInputSelectedDisplayModeKeyPath = QStringLiteral("input.selectedDisplayMode");

QImage applicationImageNamed(const QString& name) {
  // A ":/" path resolves only in registered Qt resources, so this comes before the image is
  // opened.
  initCaldraneResources();
  return QImage(QStringLiteral(":/images/%1.png").arg(name));
}

}  // namespace

LivePlaylistItem::LivePlaylistItem() : PlaylistItem() { initializeLiveProperties(); }

// Leaves out the live defaults; a factory using this must call initializeLiveProperties after its
// reading.
LivePlaylistItem::LivePlaylistItem(Blank blank) : PlaylistItem(blank) {}

LivePlaylistItem::LivePlaylistItem(Plain) : PlaylistItem() {}

LivePlaylistItem::~LivePlaylistItem() {
  // Nothing the list or the source tells reaches an item on its way out.
  QObject::disconnect(liveSourcesObservation_);
  QObject::disconnect(liveSourceObservation_);
}

LivePlaylistItem::Ptr LivePlaylistItem::create() { return std::make_shared<LivePlaylistItem>(); }

LivePlaylistItem::Ptr LivePlaylistItem::createWithMediaFilePath(const QString& path) {
  Ptr item(new LivePlaylistItem(Plain{}));
  // The path is taken before the defaults, which fill in the codec texts only where the reading
  // left them null.
  item->initWithMediaFilePath(path);
  item->initializeLiveProperties();
  return item;
}

LivePlaylistItem::Ptr LivePlaylistItem::createWithDictionary(const std::optional<QVariantMap>& dictionary) {
  if (!dictionary) return nullptr;
  Ptr item(new LivePlaylistItem(Blank{}));
  item->initWithDictionary(*dictionary);
  item->initializeLiveProperties();
  const auto name = dictionary->constFind(kLivePlaylistItemLiveSourceNameKey);
  if (name != dictionary->constEnd()) {
    // The name is stored before the lookup so that it survives a miss: with no source of that
    // name, setLiveSource(nullptr) changes nothing and the item waits for the name to appear in
    // the list.
    item->setLiveSourceName(name->toString());
    item->setLiveSource(VNKLiveSourceController::sharedLiveSourceController().sourceWithName(name->toString()));
  }
  return item;
}

LivePlaylistItem::Ptr LivePlaylistItem::createWithKLDV2Dictionary(const std::optional<QVariantMap>& dictionary) {
  if (!dictionary) return nullptr;
  Ptr item(new LivePlaylistItem(Blank{}));
  item->initWithKLDV2Dictionary(*dictionary);
  item->initializeLiveProperties();
  return item;
}

LivePlaylistItem::Ptr LivePlaylistItem::createWithKLDVT1Dictionary(const std::optional<QVariantMap>& dictionary) {
  if (!dictionary) return nullptr;
  Ptr item(new LivePlaylistItem(Blank{}));
  item->initWithKLDVT1Dictionary(*dictionary);
  item->initializeLiveProperties();
  return item;
}

LivePlaylistItem::Ptr LivePlaylistItem::createWithKLDL1Dictionary(const std::optional<QVariantMap>& dictionary) {
  if (!dictionary) return nullptr;
  Ptr item(new LivePlaylistItem(Blank{}));
  item->initWithKLDL1Dictionary(*dictionary);
  item->initializeLiveProperties();
  return item;
}

void LivePlaylistItem::initializeLiveProperties() {
  setLiveSourceName(kUntitledSourceName);
  setLiveSource(nullptr);
  // Only a null text is replaced; one read from a stored form, even an empty one, stays.
  if (videoCodecDescription().isNull()) setVideoCodecDescription(kLiveVideoCodecDescription);
  if (audioCodecDescription().isNull()) setAudioCodecDescription(kLiveAudioCodecDescription);
  // Set here explicitly because setLiveSource(nullptr) returns early on an item that has no source
  // yet, without validating.
  setValidationStatus(ValidationStatusOffline);
  setValidationErrorReason(ValidationErrorReasonLiveInputNotPresent);
  // Dropping the earlier connection first keeps a second call from making the item react twice to
  // each list change.
  QObject::disconnect(liveSourcesObservation_);
  liveSourcesObservation_ =
      connect(&VNKLiveSourceController::sharedLiveSourceController(), &VNKLiveSourceController::liveSourcesChanged, this,
              [this](VNKLiveSourceController::Change change, const VNKLiveSourceController::Sources& oldSources,
                     const VNKLiveSourceController::Sources& newSources) {
                liveSourcesDidChange(change, oldSources, newSources);
              },
              Qt::DirectConnection);
}

PlaylistItem::Ptr LivePlaylistItem::makeEmptyOfSameClass() const { return create(); }

PlaylistItem::Ptr LivePlaylistItem::copy() const {
  const PlaylistItem::Ptr made = PlaylistItem::copy();
  // The cast requires that the base copy made a live item, as makeEmptyOfSameClass does.
  auto* const item = static_cast<LivePlaylistItem*>(made.get());
  item->setLiveSource(liveSource());
  // Comes after the source, because setLiveSource writes the stored name itself.
  item->setLiveSourceName(liveSourceName());
  return made;
}

QVariantMap LivePlaylistItem::dictionary() const {
  QVariantMap form = PlaylistItem::dictionary();
  const QString name = storedLiveSourceName();
  // Only a null name omits the key; an empty one is written.
  if (!name.isNull()) form.insert(kLivePlaylistItemLiveSourceNameKey, name);
  return form;
}

// The source and its name.

VNKLiveSource::Ptr LivePlaylistItem::liveSource() const {
  std::lock_guard lock(liveMutex_);
  return liveSource_;
}

void LivePlaylistItem::setLiveSource(const VNKLiveSource::Ptr& source) {
  VNKLiveSource::Ptr old;
  {
    // The lock covers only the swap. The calls below take the same non-recursive mutex and would
    // deadlock if it were still held.
    std::lock_guard lock(liveMutex_);
    if (source == liveSource_) return;
    // `old` holds the previous source until the function ends, so a last reference is not released
    // under the lock.
    old = std::exchange(liveSource_, source);
  }
  // The previous source is let go before the new one is followed, so only one source at a time
  // drives this item.
  QObject::disconnect(liveSourceObservation_);
  // Unbinding leaves the stored name alone, which is what lets the item bind again when a source
  // of that name returns.
  if (source) setLiveSourceName(source->displayName());
  updateValidationStatus();
  if (source) {
    // The raw pointer serves only as an identity to compare, so the connection does not keep the
    // source alive.
    const VNKLiveSource* const observed = source.get();
    liveSourceObservation_ = connect(
        observed, &ObservableObject::valueChanged, this,
        [this, observed](const QString& key) { liveSourceValueDidChange(observed, key); }, Qt::DirectConnection);
    // The observation of the input's mode starts with a call; the validation above stands for
    // the first call of the input's.
    takeDisplayModeOfInput();
  }
  // Told last, when the name, validation and display mode already belong to the new source.
  didChangeValueForKey(kLiveSourceKey);
}

QString LivePlaylistItem::liveSourceName() const {
  std::lock_guard lock(liveMutex_);
  // displayName runs under the lock, so it must not call back into this item's locked accessors.
  return liveSource_ ? liveSource_->displayName() : liveSourceName_;
}

QString LivePlaylistItem::storedLiveSourceName() const {
  std::lock_guard lock(liveMutex_);
  return liveSourceName_;
}

void LivePlaylistItem::setLiveSourceName(const QString& name) {
  {
    std::lock_guard lock(liveMutex_);
    liveSourceName_ = name;
  }
  // Outside the lock, so that an observer can read the name at once.
  didChangeValueForKey(kLiveSourceNameKey);
}

// Validation and the input's mode.

void LivePlaylistItem::updateValidationStatus() {
  // The local shared pointers keep the source and its input alive through the checks, even if the
  // item is bound elsewhere meanwhile.
  const VNKLiveSource::Ptr source = liveSource();
  const std::shared_ptr<VNKDeviceInput> input = source ? source->input() : nullptr;
  int32_t reason = ValidationErrorReasonNone;
  // The first failing test gives the reason: a disabled source whose input is also stopped reports
  // "disabled". A missing source ends here too, as its input is null, so the later branches can
  // use both pointers.
  if (!input) {
    reason = ValidationErrorReasonLiveInputNotPresent;
  } else if (!source->isEnabled()) {
    reason = ValidationErrorReasonLiveSourceDisabled;
  } else if (!input->isRunning()) {
    reason = ValidationErrorReasonLiveCaptureNotStarted;
  } else {
    // Without a player or a mode the test cannot pass.
    PlaybackController* const player = ApplicationDelegateProtocol::applicationDelegate().videoPlayer();
    const std::shared_ptr<const VNKDeviceDisplayMode> mode = input->selectedDisplayMode();
    if (!player || !mode || !player->isDisplayModeValidForLiveInput(*mode))
      reason = ValidationErrorReasonLiveInputFormatNotValid;
  }
  setValidationStatus(reason == ValidationErrorReasonNone ? ValidationStatusValid : ValidationStatusOffline);
  setValidationErrorReason(reason);
}

void LivePlaylistItem::takeDisplayModeOfInput() {
  const VNKLiveSource::Ptr source = liveSource();
  const std::shared_ptr<VNKDeviceInput> input = source ? source->input() : nullptr;
  const std::shared_ptr<const VNKDeviceDisplayMode> mode = input ? input->selectedDisplayMode() : nullptr;
  // A frame duration of zero or less would make the division below meaningless, so the earlier
  // rate, flag and size stay.
  if (!mode || mode->frameDuration() <= 0) return;
  const int64_t timeScale = mode->timeScale();
  const int64_t frameDuration = mode->frameDuration();
  // A time scale of 30000 with a frame duration of 1001 gives about 29.97 frames per second; 25000
  // with 1000 gives 25.
  setFramesPerSecond(static_cast<double>(timeScale) / static_cast<double>(frameDuration));
  // True for 30000/1001 and 60000/1001; false for 24000/1001, as 24000 % 30000 is not 0, and for
  // 30000/1000.
  setDropFrame(timeScale % 30000 == 0 && frameDuration == 1001);
  setMediaFileDisplaySize(QSizeF(mode->width(), mode->height()));
}

// Observations.

void LivePlaylistItem::liveSourcesDidChange(VNKLiveSourceController::Change change,
                                            const VNKLiveSourceController::Sources& oldSources,
                                            const VNKLiveSourceController::Sources& newSources) {
  switch (change) {
    case VNKLiveSourceController::Change::Setting:
    case VNKLiveSourceController::Change::Insertion: {
      // Matches on the stored name, which outlives an unbinding. The first source of that name
      // wins, and if it is already bound setLiveSource returns without effect.
      const QString name = storedLiveSourceName();
      for (const VNKLiveSource::Ptr& source : newSources) {
        if (source && source->displayName() == name) {
          setLiveSource(source);
          break;
        }
      }
      break;
    }
    case VNKLiveSourceController::Change::Removal: {
      const VNKLiveSource::Ptr bound = liveSource();
      // Only the item's own source matters here. The name stays: an item bound to "Camera 1"
      // becomes offline and binds again when a "Camera 1" is inserted.
      if (bound && oldSources.contains(bound)) setLiveSource(nullptr);
      break;
    }
    // A replacement leaves the binding as it is.
    case VNKLiveSourceController::Change::Replacement:
      break;
  }
}

void LivePlaylistItem::liveSourceValueDidChange(const VNKLiveSource* source, const QString& key) {
  // Ignores a notice from a source that is no longer the bound one.
  if (liveSource().get() != source) return;
  if (key == kSourceInputKey || key == kSourceInputSelectedDisplayModeKeyPath) {
    // A new input is a change of its running state and of its mode too.
    updateValidationStatus();
    takeDisplayModeOfInput();
  } else if (key == kSourceEnabledKey || key == kSourceInputIsRunningKeyPath) {
    // The enabled flag and the running state affect validity only, so the mode is not taken again.
    updateValidationStatus();
  } else if (key == kSourceDisplayNameKey) {
    // A rename does not touch the stored name. This key path is what subTitle depends on, and
    // liveSourceName reads the new name directly from the source.
    didChangeValueForKey(kLiveSourceDisplayNameKeyPath);
  } else if (key == kSourceInputDescriptionKey) {
    didChangeValueForKey(kLiveSourceInputDescriptionKeyPath);
  }
}

// Derived values.

QString LivePlaylistItem::subTitle() const {
  const QString name = liveSourceName();
  // Falls back to the base subtitle only for a null name; an empty name is returned as it is.
  return name.isNull() ? PlaylistItem::subTitle() : name;
}

QString LivePlaylistItem::contentDescription() const {
  const VNKLiveSource::Ptr source = liveSource();
  const QString description = source ? source->inputDescription() : QString();
  // Turns a null string into an empty, non-null one, so callers can't tell a missing source from a
  // missing description.
  return description.isNull() ? QString("") : description;
}

QImage LivePlaylistItem::bigLiveClipImage() {
  // Loaded on the first call and shared from then on; an image that fails to load stays null for
  // the life of the process.
  static const QImage image = applicationImageNamed(QStringLiteral("Live"));
  return image;
}

QImage LivePlaylistItem::smallLiveClipImage() {
  static const QImage image = applicationImageNamed(QStringLiteral("SmallLiveClipImage"));
  return image;
}

QSet<QString> LivePlaylistItem::keyPathsForValuesAffectingValueForKey(const QString& key) const {
  // The source itself is listed beside its key path because binding another source changes the
  // description without that path being told.
  if (key == kContentDescriptionKey) return {kLiveSourceKey, kLiveSourceInputDescriptionKeyPath};
  if (key == kSubTitleKey) return {kLiveSourceNameKey, kLiveSourceKey, kLiveSourceDisplayNameKeyPath};
  return PlaylistItem::keyPathsForValuesAffectingValueForKey(key);
}

QStringList LivePlaylistItem::derivedKeys() const {
  QStringList keys = PlaylistItem::derivedKeys();
  keys.append(kSubTitleKey);
  return keys;
}

// The XML playlist's element.

pugi::xml_node LivePlaylistItem::XMLElement(pugi::xml_node& parent) const {
  pugi::xml_node item = PlaylistItem::XMLElement(parent);
  const QString name = storedLiveSourceName();
  if (name.isNull()) return item;
  pugi::xml_node child = item.append_child("liveSourceName");
  // A null name writes no element, while an empty name leaves an empty one.
  if (!name.isEmpty()) child.text().set(XMLValidation::validXMLString(name).toUtf8().constData());
  return item;
}

bool LivePlaylistItem::initWithXMLElement(const pugi::xml_node& element, int32_t majorVersion, int32_t minorVersion,
                                          QString* error) {
  if (!PlaylistItem::initWithXMLElement(element, majorVersion, minorVersion, error)) return false;
  bool found = false;
  const char* duration = XMLPlaylistCoding::childText(element, "fileDurationInSeconds", &found);
  bool finite = true;
  // Without the element the duration counts as 0.0 and `finite` stays true, so a missing duration
  // is accepted.
  const double seconds = found ? XMLPlaylistCoding::doubleValue(duration, &finite) : 0.0;
  // Checked before the live defaults, so a rejected item has not yet begun to observe the source
  // list.
  if (!finite) {
    if (error) *error = QStringLiteral("A live item holds a duration that is not a finite number.");
    return false;
  }
  initializeLiveProperties();
  const char* name = XMLPlaylistCoding::childText(element, "liveSourceName", &found);
  // After the defaults, which would otherwise replace the name read with "Untitled Source".
  if (found) setLiveSourceName(XMLPlaylistCoding::qstring(name));
  // Looked up again only for `found`, which the name lookup has overwritten. The comma discards
  // the text, since `seconds` already holds its value.
  if (XMLPlaylistCoding::childText(element, "fileDurationInSeconds", &found), found) {
    setMediaFileDurationInSeconds(seconds);
    setDurationInSeconds(seconds);
  }
  // Uses the stored name, which is the default one when the element had none. If no source
  // matches, the item keeps that name and stays offline.
  setLiveSource(VNKLiveSourceController::sharedLiveSourceController().sourceWithName(storedLiveSourceName()));
  return true;
}
