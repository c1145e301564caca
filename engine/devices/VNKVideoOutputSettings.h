#pragma once

#include <QString>
#include <QStringList>

// Keys of an output settings dictionary, the "outputSettings" a player keeps for its output.
inline const QString kOutputSettingsVideoModeKey = QStringLiteral("videoMode");
// The selected display mode's dictionary representation; its "name" selects the mode.
inline const QString kOutputSettingsVideoModeDescriptionKey = QStringLiteral("videoModeDescription");
inline const QString kOutputSettingsBufferFormatKey = QStringLiteral("bufferFormat");
inline const QString kOutputSettingsForce169Key = QStringLiteral("force169");
inline const QString kOutputSettingsBitsPerAudioChannelKey = QStringLiteral("bitsPerAudioChannel");
inline const QString kOutputSettingsAcquireKey = QStringLiteral("acquire");
inline const QString kOutputSettingsVideoCardBufferSizeKey = QStringLiteral("videoCardBufferSize");
inline const QString kOutputSettingsNumberOfAudioChannelsKey = QStringLiteral("numberOfAudioChannels");
inline const QString kOutputSettingsKeyingKey = QStringLiteral("keying");
inline const QString kOutputSettingsReferenceKey = QStringLiteral("reference");
inline const QString kOutputSettingsHDMIOutputKey = QStringLiteral("HDMIOutput");
// Unapplied changes, for an output whose settings view controller does not tell.
inline const QString kOutputSettingsDirtyKey = QStringLiteral("dirty");

// The eleven keys of the table, in their order.
inline QStringList outputSettingsKeys() {
  return {kOutputSettingsVideoModeKey,
          kOutputSettingsVideoModeDescriptionKey,
          kOutputSettingsBufferFormatKey,
          kOutputSettingsForce169Key,
          kOutputSettingsBitsPerAudioChannelKey,
          kOutputSettingsAcquireKey,
          kOutputSettingsVideoCardBufferSizeKey,
          kOutputSettingsNumberOfAudioChannelsKey,
          kOutputSettingsKeyingKey,
          kOutputSettingsReferenceKey,
          kOutputSettingsHDMIOutputKey};
}
