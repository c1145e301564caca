/*
 * Translates playback modes and validation statuses between their numbers and the names used in
 * playlist files, and supplies the table of item keys. A number is the position of its name in a
 * fixed array, so a name is fetched by a range-checked index and a number is found by comparing
 * the names in turn. Numbers outside an array get a fallback text, and unknown names give no
 * value.
 */
#include "PlaylistItemTypes.h"

namespace {

// The order follows PlaylistItemPlaybackMode from 0, so "chain" at index 3 is
// PlaylistItemPlaybackModeChain. Undefined is -1 and has no place here.
const std::array<QString, 5> kPlaybackModeNames = {QStringLiteral("normal"), QStringLiteral("stop"),
                                                   QStringLiteral("holdLastFrame"), QStringLiteral("chain"),
                                                   QStringLiteral("loop")};
const std::array<QString, 4> kValidationStatusNames = {QStringLiteral("notYetValidated"), QStringLiteral("invalid"),
                                                       QStringLiteral("valid"), QStringLiteral("offline")};

}  // namespace

QString playbackModeName(int32_t mode) {
  // Both bounds matter, as operator[] does not check them: 4 gives "loop", while -1 and 5 fall
  // through to "undefined".
  if (mode >= 0 && mode < static_cast<int32_t>(kPlaybackModeNames.size())) return kPlaybackModeNames[mode];
  return QStringLiteral("undefined");
}

// "undefined" is not in the array, so it gives no value rather than -1.
std::optional<int32_t> playbackModeNamed(const QString& name) {
  for (size_t i = 0; i < kPlaybackModeNames.size(); ++i) {
    if (kPlaybackModeNames[i] == name) return static_cast<int32_t>(i);
  }
  return std::nullopt;
}

QString validationStatusName(int32_t status) {
  if (status >= 0 && status < static_cast<int32_t>(kValidationStatusNames.size())) return kValidationStatusNames[status];
  return QString("");
}

// The empty text written for an unknown status matches no entry and gives no value.
std::optional<int32_t> validationStatusNamed(const QString& name) {
  for (size_t i = 0; i < kValidationStatusNames.size(); ++i) {
    if (kValidationStatusNames[i] == name) return static_cast<int32_t>(i);
  }
  return std::nullopt;
}

const std::array<QString, kPlaylistItemSerializationKeyCount>& PlaylistItemSerializationKeys() {
  // Built on the first call. A new key needs its place here and a higher count; too few entries
  // would still compile and leave null strings at the end.
  static const std::array<QString, kPlaylistItemSerializationKeyCount> keys = {
      kPlaylistItemUniqueIDKey,
      kPlaylistItemDisplayNameKey,
      kPlaylistItemActionsKey,
      kPlaylistItemValidationStatusKey,
      kPlaylistItemValidationErrorReasonKey,
      kPlaylistItemPlaybackStatusKey,
      kPlaylistItemMediaFilePathKey,
      kPlaylistItemPlaybackModeKey,
      kPlaylistItemFinderLabelIndexKey,
      kPlaylistItemResizeModeKey,
      kPlaylistItemFileLastModificationDateKey,
      kPlaylistItemFileDurationInSecondsKey,
      kPlaylistItemFramesPerSecondKey,
      kPlaylistItemDropFrameKey,
      kPlaylistItemReverseFieldOrderKey,
      kPlaylistItemHasInPointKey,
      kPlaylistItemHasOutPointKey,
      kPlaylistItemInPointInSecondsKey,
      kPlaylistItemOutPointInSecondsKey,
      kPlaylistItemDurationInSecondsKey,
      kPlaylistItemAvailableAudioLanguagesKey,
      kPlaylistItemAvailableClosedCaptionTypesKey,
      kPlaylistItemAvailableSubtitleLanguagesKey,
      kPlaylistItemThumbnailDataKey,
      kPlaylistItemIsStillImageKey,
      kPlaylistItemIsSoundFileKey,
      kPlaylistItemMetadataKey,
      kPlaylistItemInputMIDINoteKey,
      kPlaylistItemOutputMIDINoteKey,
      kPlaylistItemAudioVolumeKey,
      kPlaylistItemMediaFileDisplaySizeKey,
      kPlaylistItemDisplayRectKey,
      kPlaylistItemVideoCodecDescriptionKey,
      kPlaylistItemAudioCodecDescriptionKey,
      kPlaylistItemClosedCaptionCodecDescriptionKey,
      kPlaylistItemIsLockedKey,
      kPlaylistItemLogoFilenameKey,
      kPlaylistItemLogoIsEnabledKey,
      kPlaylistItemIsLiveClipKey,
  };
  return keys;
}
