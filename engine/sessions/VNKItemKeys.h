#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Keys of the engine item dictionary, shared with the media-information dictionary, in the order
// of their table (the index is the table position).
inline const QString kItemURLKey = QStringLiteral("itemURL");                                // 0
inline const QString kItemIsLiveEventKey = QStringLiteral("itemIsLiveEvent");                // 1
inline const QString kItemIsValidMediaFileKey = QStringLiteral("itemIsValidMediaFile");      // 2
inline const QString kItemValidationErrorKey = QStringLiteral("itemValidationErrorKey");     // 3
inline const QString kItemVideoCodecKey = QStringLiteral("itemVideoCodec");                  // 4
inline const QString kItemAudioCodecKey = QStringLiteral("itemAudioCodec");                  // 5
inline const QString kItemClosedCaptionCodecKey = QStringLiteral("itemClosedCaptionCodec");  // 6
inline const QString kItemReverseFieldOrderKey = QStringLiteral("itemReverseFieldOrder");    // 7
inline const QString kItemIsStillImageKey = QStringLiteral("itemIsStillImage");              // 8
inline const QString kItemIsSoundOnlyKey = QStringLiteral("itemIsSoundOnly");                // 9
inline const QString kItemIsLiveInputKey = QStringLiteral("itemIsLiveInput");                // 10
inline const QString kItemIsMRClipKey = QStringLiteral("itemIsMRClip");                      // 11
inline const QString kItemMRClipBytesPerSecondKey = QStringLiteral("itemMRClipBytesPerSecond");  // 12
inline const QString kItemPlaybackRateKey = QStringLiteral("itemPlaybackRate");                  // 13
inline const QString kItemReadAheadBufferKey = QStringLiteral("itemReadAheadBuffer");            // 14
inline const QString kItemNumberOfAudioStreamsKey = QStringLiteral("itemNumberOfAudioStreams");  // 15
inline const QString kItemMediaFileDisplayWidthKey = QStringLiteral("itemMediaFileDisplayWidth");    // 16
inline const QString kItemMediaFileDisplayHeightKey = QStringLiteral("itemMediaFileDisplayHeight");  // 17
inline const QString kItemFrameRateKey = QStringLiteral("itemFrameRate");                            // 18
inline const QString kItemTimeCodeFramePerSecondKey = QStringLiteral("itemTimeCodeFramePerSecond");  // 19
inline const QString kItemTimeCodeIsDropFrameKey = QStringLiteral("itemTimeCodeIsDropFrame");        // 20
inline const QString kItemTimeCodeFirstFrameNumberKey = QStringLiteral("itemTimeCodeFirstFrameNumber");  // 21
inline const QString kItemTimeCodeFirstTimeCodeKey = QStringLiteral("itemTimeCodeFirstTimeCode");        // 22
inline const QString kItemFieldOrderKey = QStringLiteral("itemFieldOrder");                              // 23
inline const QString kItemDurationKey = QStringLiteral("itemDuration");                                  // 24
inline const QString kItemMetadataKey = QStringLiteral("itemMetadata");                                  // 25
inline const QString kItemUniqueIDKey = QStringLiteral("itemUniqueID");                                  // 26
inline const QString kItemHoldFirstFrameKey = QStringLiteral("itemHoldFirstFrame");                      // 27
inline const QString kItemEndBehaviourKey = QStringLiteral("itemEndBehaviour");                          // 28
inline const QString kItemResizeModeKey = QStringLiteral("itemResizeMode");                              // 29
inline const QString kItemSDAspectRatioKey = QStringLiteral("itemSDAspectRatio");                        // 30
inline const QString kItemInPointKey = QStringLiteral("itemInPoint");                                    // 31
inline const QString kItemOutPointKey = QStringLiteral("itemOutPoint");                                  // 32
inline const QString kItemStartPositionKey = QStringLiteral("itemStartPosition");                        // 33
inline const QString kItemAudioRoutingKey = QStringLiteral("itemAudioRouting");                          // 34
inline const QString kItemTimeScaleKey = QStringLiteral("itemTimeScale");                                // 35
inline const QString kItemFrameDurationKey = QStringLiteral("itemFrameDuration");                        // 36
inline const QString kItemDisplayNameKey = QStringLiteral("itemDisplayName");                            // 37
inline const QString kItemKeepTransparencyKey = QStringLiteral("itemKeepTransparency");                  // 38
inline const QString kItemStopColorKey = QStringLiteral("itemStopColor");                                // 39
inline const QString kItemStopImageRefKey = QStringLiteral("itemStopImageRef");                          // 40
inline const QString kItemStaticOverlayLogoURLKey = QStringLiteral("itemStaticOverlayLogoURL");          // 41
inline const QString kItemContentRectKey = QStringLiteral("itemContentRect");                            // 42
inline const QString kItemAllowSmartResizeKey = QStringLiteral("itemAllowSmartResize");                  // 43
inline const QString kItemIgnoreOutputFrameRateKey = QStringLiteral("itemIgnoreOutputFrameRate");        // 44
inline const QString kItemDequeueOneFrameRequestedKey = QStringLiteral("itemDequeueOneFrameRequestedKey");  // 45
inline const QString kItemLiveSourceKey = QStringLiteral("itemLiveSource");                                // 46
inline const QString kItemOutputVolumeKey = QStringLiteral("itemOutputVolume");                            // 47

// "itemEndBehaviour": what follows an item's last frame.
enum EngineItemEndBehaviour : int32_t {
  EngineItemEndBehaviourNextItem = 0,       // the next item plays
  EngineItemEndBehaviourStop = 1,           // playback stops
  EngineItemEndBehaviourHoldLastFrame = 2,  // the last frame is held (status "Hold Last Frame")
  EngineItemEndBehaviourChain = 3,          // continues, as 0 does
  EngineItemEndBehaviourContinue = 4,       // continues, as 0 does
};

// Whether playback goes on to the next item after an item with this end behaviour.
inline bool engineItemEndBehaviourContinues(int32_t endBehaviour) {
  return endBehaviour == EngineItemEndBehaviourNextItem || endBehaviour == EngineItemEndBehaviourChain ||
         endBehaviour == EngineItemEndBehaviourContinue;
}

// "itemResizeMode" and the engine's resize mode: what is done with a picture of another size than
// the output's.
enum EngineResizeMode : int32_t {
  EngineResizeModePanAndScan = 0,  // the centre, cropped to the output size
  EngineResizeModeLetterbox = 1,   // centred on a black output-sized picture
  EngineResizeModeFill = 2,        // as it is: the item decodes at the output size
  EngineResizeModeNatural = 3,     // as it is, at its own size
  EngineResizeModeNaturalToo = 4,  // taken, and treated as 3
};

// The playlist item the player put into the dictionary, carried through unchanged.
inline const QString kEngineItemPlaylistItemKey = QStringLiteral("playlistItem");

// Entries the engine adds to the dictionary of a queued item (the item's extended copy): seconds
// the item plays (once its session has initialised), and its elapsed and remaining time (once a
// frame has been taken).
inline const QString kEngineItemPlaybackDurationKey = QStringLiteral("playbackDuration");
inline const QString kEngineItemElapsedTimeKey = QStringLiteral("elapsedTime");
inline const QString kEngineItemRemainingTimeKey = QStringLiteral("remainingTime");

// The 48 keys of the table, in their order.
inline QStringList itemDictionaryKeys() {
  return {kItemURLKey,
          kItemIsLiveEventKey,
          kItemIsValidMediaFileKey,
          kItemValidationErrorKey,
          kItemVideoCodecKey,
          kItemAudioCodecKey,
          kItemClosedCaptionCodecKey,
          kItemReverseFieldOrderKey,
          kItemIsStillImageKey,
          kItemIsSoundOnlyKey,
          kItemIsLiveInputKey,
          kItemIsMRClipKey,
          kItemMRClipBytesPerSecondKey,
          kItemPlaybackRateKey,
          kItemReadAheadBufferKey,
          kItemNumberOfAudioStreamsKey,
          kItemMediaFileDisplayWidthKey,
          kItemMediaFileDisplayHeightKey,
          kItemFrameRateKey,
          kItemTimeCodeFramePerSecondKey,
          kItemTimeCodeIsDropFrameKey,
          kItemTimeCodeFirstFrameNumberKey,
          kItemTimeCodeFirstTimeCodeKey,
          kItemFieldOrderKey,
          kItemDurationKey,
          kItemMetadataKey,
          kItemUniqueIDKey,
          kItemHoldFirstFrameKey,
          kItemEndBehaviourKey,
          kItemResizeModeKey,
          kItemSDAspectRatioKey,
          kItemInPointKey,
          kItemOutPointKey,
          kItemStartPositionKey,
          kItemAudioRoutingKey,
          kItemTimeScaleKey,
          kItemFrameDurationKey,
          kItemDisplayNameKey,
          kItemKeepTransparencyKey,
          kItemStopColorKey,
          kItemStopImageRefKey,
          kItemStaticOverlayLogoURLKey,
          kItemContentRectKey,
          kItemAllowSmartResizeKey,
          kItemIgnoreOutputFrameRateKey,
          kItemDequeueOneFrameRequestedKey,
          kItemLiveSourceKey,
          kItemOutputVolumeKey};
}
