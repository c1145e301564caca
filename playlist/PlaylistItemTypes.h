#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// What happens when an item ends.
enum PlaylistItemPlaybackMode : int32_t {
  PlaylistItemPlaybackModeUndefined = -1,     // named in no known way by a playlist file
  PlaylistItemPlaybackModeNormal = 0,         // continue only when the playlist chains
  PlaylistItemPlaybackModeStop = 1,           // stop at the end
  PlaylistItemPlaybackModeHoldLastFrame = 2,  // stop holding the last frame
  PlaylistItemPlaybackModeChain = 3,          // always continue with the next playable item
  PlaylistItemPlaybackModeLoop = 4,           // play the item again
};

enum ValidationStatus : int32_t {
  ValidationStatusNotYetValidated = 0,
  ValidationStatusInvalid = 1,
  ValidationStatusValid = 2,
  ValidationStatusOffline = 3,  // the file or the live source is missing
};

// Other values handed over by the media-information service stay plain numbers.
enum ValidationErrorReason : int32_t {
  ValidationErrorReasonUnknown = -1,
  ValidationErrorReasonNone = 0,
  ValidationErrorReasonFileNotFound = 1,
  ValidationErrorReasonNotAMovie = 2,
  ValidationErrorReasonVideoCodecNotSupported = 6,
  ValidationErrorReasonNoVideoTrack = 7,
  ValidationErrorReasonFileFormatNotSupported = 10,
  ValidationErrorReasonIncorrectFrameRate = 11,  // the status stays valid
  ValidationErrorReasonLiveInputNotPresent = 12,
  ValidationErrorReasonLiveSourceDisabled = 13,
  ValidationErrorReasonLiveCaptureNotStarted = 14,
  ValidationErrorReasonLiveInputFormatNotValid = 15,
};

// The playlist's numbering; the engine numbers resize modes differently.
enum ItemResizeMode : int32_t {
  ItemResizeModeFill = 0,
  ItemResizeModeLetterbox = 1,
  ItemResizeModePanAndScan = 2,
  ItemResizeModeNatural = 3,
};

// Set by the playlist window from the player's status.
enum PlaylistItemPlaybackStatus : int32_t {
  PlaylistItemPlaybackStatusIdle = 0,
  PlaylistItemPlaybackStatusPlaying = 1,
  PlaylistItemPlaybackStatusPaused = 2,  // or holding the first frame
  PlaylistItemPlaybackStatusHoldingLastFrame = 3,
};

// Names of the playback modes and validation statuses in playlist files: "normal", "stop",
// "holdLastFrame", "chain", "loop" (anything else "undefined"); "notYetValidated", "invalid",
// "valid", "offline" (anything else empty). Reading is case-sensitive.
QString playbackModeName(int32_t mode);
std::optional<int32_t> playbackModeNamed(const QString& name);
QString validationStatusName(int32_t status);
std::optional<int32_t> validationStatusNamed(const QString& name);

// The item's serialisation keys, in their table order.
inline const QString kPlaylistItemUniqueIDKey = QStringLiteral("uniqueID");                                      // 0
inline const QString kPlaylistItemDisplayNameKey = QStringLiteral("displayName");                                // 1
inline const QString kPlaylistItemActionsKey = QStringLiteral("actions");                                        // 2
inline const QString kPlaylistItemValidationStatusKey = QStringLiteral("validationStatus");                      // 3
inline const QString kPlaylistItemValidationErrorReasonKey = QStringLiteral("validationErrorReason");            // 4
inline const QString kPlaylistItemPlaybackStatusKey = QStringLiteral("playbackStatus");                          // 5
inline const QString kPlaylistItemMediaFilePathKey = QStringLiteral("mediaFilePath");                            // 6
inline const QString kPlaylistItemPlaybackModeKey = QStringLiteral("playbackMode");                              // 7
inline const QString kPlaylistItemFinderLabelIndexKey = QStringLiteral("finderLabelIndex");                      // 8
inline const QString kPlaylistItemResizeModeKey = QStringLiteral("resizeMode");                                  // 9
inline const QString kPlaylistItemFileLastModificationDateKey = QStringLiteral("fileLastModificationDate");      // 10
inline const QString kPlaylistItemFileDurationInSecondsKey = QStringLiteral("fileDurationInSeconds");            // 11
inline const QString kPlaylistItemFramesPerSecondKey = QStringLiteral("framesPerSecond");                        // 12
inline const QString kPlaylistItemDropFrameKey = QStringLiteral("dropFrame");                                    // 13
inline const QString kPlaylistItemReverseFieldOrderKey = QStringLiteral("reverseFieldOrder");                    // 14
inline const QString kPlaylistItemHasInPointKey = QStringLiteral("hasInPoint");                                  // 15
inline const QString kPlaylistItemHasOutPointKey = QStringLiteral("hasOutPoint");                                // 16
inline const QString kPlaylistItemInPointInSecondsKey = QStringLiteral("inPointInSeconds");                      // 17
inline const QString kPlaylistItemOutPointInSecondsKey = QStringLiteral("outPointInSeconds");                    // 18
inline const QString kPlaylistItemDurationInSecondsKey = QStringLiteral("durationInSeconds");                    // 19
inline const QString kPlaylistItemAvailableAudioLanguagesKey = QStringLiteral("availableAudioLanguages");        // 20
inline const QString kPlaylistItemAvailableClosedCaptionTypesKey = QStringLiteral("availableClosedCaptionTypes");// 21
inline const QString kPlaylistItemAvailableSubtitleLanguagesKey = QStringLiteral("availableSubtitleLanguages");  // 22
inline const QString kPlaylistItemThumbnailDataKey = QStringLiteral("thumbnailData");                            // 23
inline const QString kPlaylistItemIsStillImageKey = QStringLiteral("isStillImage");                              // 24
inline const QString kPlaylistItemIsSoundFileKey = QStringLiteral("isSoundFile");                                // 25
inline const QString kPlaylistItemMetadataKey = QStringLiteral("metadata");                                      // 26
inline const QString kPlaylistItemInputMIDINoteKey = QStringLiteral("inputMIDINote");                            // 27
inline const QString kPlaylistItemOutputMIDINoteKey = QStringLiteral("outputMIDINote");                          // 28
inline const QString kPlaylistItemAudioVolumeKey = QStringLiteral("audioVolume");                                // 29
inline const QString kPlaylistItemMediaFileDisplaySizeKey = QStringLiteral("mediaFileDisplaySize");              // 30
inline const QString kPlaylistItemDisplayRectKey = QStringLiteral("displayRect");                                // 31
inline const QString kPlaylistItemVideoCodecDescriptionKey = QStringLiteral("videoCodecDescription");            // 32
inline const QString kPlaylistItemAudioCodecDescriptionKey = QStringLiteral("audioCodecDescription");            // 33
inline const QString kPlaylistItemClosedCaptionCodecDescriptionKey = QStringLiteral("closedCaptionCodecDescription");  // 34
inline const QString kPlaylistItemIsLockedKey = QStringLiteral("isLocked");                                      // 35
inline const QString kPlaylistItemLogoFilenameKey = QStringLiteral("logoFilename");                              // 36
inline const QString kPlaylistItemLogoIsEnabledKey = QStringLiteral("logoIsEnabled");                            // 37
inline const QString kPlaylistItemIsLiveClipKey = QStringLiteral("isLiveClip");                                  // 38

inline constexpr std::size_t kPlaylistItemSerializationKeyCount = 39;
// The table of the keys above, index for index.
const std::array<QString, kPlaylistItemSerializationKeyCount>& PlaylistItemSerializationKeys();

// Entries of one timed action.
inline const QString kTimedItemActionNameKey = QStringLiteral("Action Name");
inline const QString kTimedItemActionTimeKey = QStringLiteral("Action Time");
inline const QString kTimedItemActionParameterKey = QStringLiteral("Action Parameter");
