// The registered defaults of the application delegate.
#include "ApplicationDelegate.h"

#include "PropertyList.h"
#include "UserDefaults.h"
#include "VarnokApplication.h"

#include <QFile>

#include <utility>
#include <vector>

// Resources of a static library are registered by hand; outside any namespace.
static void initAppResources() { Q_INIT_RESOURCE(app); }

namespace {

// The "DefaultMetadataKeys" array of the built-in resource of that name.
QVariantList defaultMetadataKeys() {
  // The resource has to be registered before the file is opened: inside a static library nothing
  // else does it, and the ":/" path would then not be found.
  initAppResources();
  QFile file(QStringLiteral(":/app/DefaultMetadataKeys.plist"));
  // A missing or unreadable resource is not reported. It gives an empty list, and the defaults
  // that do not depend on it are still built.
  if (!file.open(QIODevice::ReadOnly)) return {};
  QVariant value;
  if (!PropertyList::propertyListWithData(file.readAll(), &value, nullptr)) return {};
  // Each conversion yields an empty value when the type does not fit or the key is absent, so a
  // property list of another shape also ends as an empty list.
  return value.toMap().value(QStringLiteral("DefaultMetadataKeys")).toList();
}

// Takes the "Key" text of the dictionary at that position. Only the upper bound is tested, so
// `index` must not be negative. With one entry in the list, index 0 gives its key and index 1 a
// null string.
QString metadataKeyAt(const QVariantList& keys, int index) {
  return index < keys.size() ? keys[index].toMap().value(QStringLiteral("Key")).toString() : QString();
}

// Key and value, in the order they are listed and registered.
std::vector<std::pair<QString, QVariant>> defaultsTable() {
  // Read once per table, so that the array and the two metadata line keys below come from the same
  // list.
  const QVariantList metadataKeys = defaultMetadataKeys();
  // The C++ type of each literal becomes the type held in the QVariant: `false` is a bool, `10.0`
  // a double and `2` an int. Writing 10 for 10.0 would register an int instead.
  std::vector<std::pair<QString, QVariant>> table = {
      {"Preferences Initialized", false},
      {"StillImagesDefaultDuration", 10.0},
      {"isAutoCueDelayed", false},
      {"autoCueDelay", 2.0},
      {"LoopByDefault", false},
      {"ChainByDefault", false},
      {"CueByDefault", false},
      {"KeyByDefault", false},
      {"fileNameColorDisplay", false},
      {"updateAbsoluteStartTimes", false},
      {"useImagesAsLogos", false},
      {"defaultResizeMode", 2},
      {"technicalLogLevel", 2},
      {"SelectedToolbarItemIdentifier", QString("")},
      {"ShowJogShuttle", false},
      {"MovieSpeed", 1.0},
      {"JPEGCompressionQuality", 0.5},
      // Kept unexpanded: readers expand the "~".
      {"JPEGDestinationFolder", QString("~/Pictures")},
      {"JPEGPlaySound", true},
      {"MetadataKeysArray", metadataKeys},
      {"MetadataLine1Key", metadataKeyAt(metadataKeys, 0)},
      {"MetadataLine2Key", metadataKeyAt(metadataKeys, 1)},
      {"TallyvoxSerialNumber", QString("<None>")},
      {"TallyvoxTriggerAllDocuments", false},
      {"TallyvoxUsage", 0},
      {"TallyvoxSwitcherInputIndex", 0},
  };
  // Nine more keys that all start at the int 0. They are spelled out whole because the endings
  // differ: six end in "InputIndex" and three in "OutputIndex".
  for (const char* key : {"TallyvoxStopActionInputIndex", "TallyvoxPlayActionInputIndex", "TallyvoxPauseActionInputIndex",
                          "TallyvoxCueNextActionInputIndex", "TallyvoxReleasePauseActionInputIndex",
                          "TallyvoxReCueActionInputIndex", "TallyvoxPlayingActionOutputIndex",
                          "TallyvoxPausedActionOutputIndex", "TallyvoxCuedActionOutputIndex"}) {
    table.emplace_back(QString::fromLatin1(key), 0);
  }
  // Appended at the end and not merged by name, so the place of a block in this function decides
  // the place of its keys in the list.
  table.insert(table.end(), {
                                {"enabledMIDI", false},
                                {"MIDISourceName", QString("")},
                                {"MIDIDestinationName", QString("")},
                                {"sendMIDIEventsToAllOpenDocuments", false},
                            });
  // Each button gives two keys, channel before note: "Stop" becomes "MIDIChannelStopButton" and
  // then "MIDINoteStopButton", so nine buttons add 18 rows. The button names are part of the keys,
  // and changing one here changes both of its keys.
  for (const char* button : {"Stop", "Pause", "Play", "SkipToNext", "SkipToPrevious", "Loop", "Chain", "Cue", "AlphaKey"}) {
    table.emplace_back(QStringLiteral("MIDIChannel%1Button").arg(QLatin1String(button)), 0);
    table.emplace_back(QStringLiteral("MIDINote%1Button").arg(QLatin1String(button)), 0);
  }
  // Not all of these are constants: the log folder path is asked for each time the table is built.
  // The details level is held as an unsigned 64-bit number, unlike the plain ints around it.
  table.insert(table.end(), {
                                {"ShowThumbnails", true},
                                {"ATEMSwitcherUseSwitcher", false},
                                {"ATEMSwitcherIPAddress", QString("192.168.0.1")},
                                {"ATEMSwitcherSelectedVideoSourceIndex", 1},
                                {"GenerateLogs", true},
                                {"technicalLogFolderPath", VarnokApplication::defaultTechnicalLogFolderPath()},
                                {"ScheduleIsEnabled", false},
                                {"logoEnabledByDefault", false},
                                {"waitForLogo", false},
                                {"defaultLogoFolderPath", QString("")},
                                {"defaultLogoName", QString("")},
                                {"DefaultDetailsLevel", QVariant::fromValue<qulonglong>(1)},
                                {"ShowInspector", false},
                                {"ShowLogWindowOnError", true},
                                {"ATEMAutoCueNextItem", true},
                                {"liveInputBufferSize", 5},
                            });
  return table;
}

}  // namespace

// Turns the table into a map, which sorts by key and so loses the listed order. If a key stood in
// the table twice, the later row would win.
QVariantMap ApplicationDelegate::registeredDefaults() {
  QVariantMap defaults;
  for (const auto& [key, value] : defaultsTable()) defaults.insert(key, value);
  return defaults;
}

// Walks the same table as registeredDefaults(), so a new row shows up in both without further
// work. The whole table is built for this, including the read of the resource, and the listed
// order is kept.
QStringList ApplicationDelegate::registeredDefaultKeys() {
  QStringList keys;
  for (const auto& entry : defaultsTable()) keys << entry.first;
  return keys;
}

// None of these keys has a row in defaultsTable(), so registering the defaults gives them no
// value. Some differ from a table key by little and are still separate: "enableMIDI" here and
// "enabledMIDI" there, or "TallyvoxStopInputIndex" here and "TallyvoxStopActionInputIndex" there.
// A key that is given a row in the table no longer belongs in this list.
QStringList ApplicationDelegate::keysReadWithoutDefault() {
  return {
      "newV3Players", "enableSmartPlayoutEngine", "playbackMode", "showLogWindow", "ScheduleFilePath",
      "Enable Scheduling", "UserHasAcceptedLicense", "UserLicenseVersionNumber", "asRunLogFolderPath", "presetNodes",
      "enableMIDI", "Path Prefix", "BlackInterface", "showPlaylistElasped", "showPlaylistRemaining",
      "lastOfflineClipDuration", "Log_actions_in_as_run_logs", "GPISwitcherAutoCueNextItem",
      "TallyvoxCueSelectedClipInputIndex", "TallyvoxPlaySelectedClipInputIndex", "TallyvoxReCueCurrentClipInputIndex",
      "TallyvoxRePlayCurrentClipInputIndex", "TallyvoxCueNextClipInputIndex", "TallyvoxPlayNextClipInputIndex",
      "TallyvoxSpaceBarInputIndex", "TallyvoxStopInputIndex", "TallyvoxPauseInputIndex",
      "TallyvoxReleasePauseInputIndex", "TallyvoxSwitchPlaylistActionInputIndex", "TallyvoxSelectPreviousClipInputIndex",
      "TallyvoxSelectNextClipInputIndex", "TallyvoxPausedOutputIndex", "TallyvoxPlayingOutputIndex",
      "TallyvoxStopToBlackInputIndex", "itemReadAheadBuffer", "videoCardBufferSize", "VNKDefaultVideoMode",
      "LiveSources",
  };
}

// The table is built afresh on each call, so the metadata keys and the log folder path are those
// found at the moment of registration.
void ApplicationDelegate::registerDefaults(UserDefaults& defaults) { defaults.registerDefaults(registeredDefaults()); }
