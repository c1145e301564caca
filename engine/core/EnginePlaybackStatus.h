#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// The current item's entries ("playbackDuration", "elapsedTime", "remainingTime") are item keys.
#include "VNKItemKeys.h"

// What an engine is doing; the player's status is the engine's.
enum EnginePlaybackStatus : int32_t {
  EnginePlaybackStatusClosed = 0,         // the output is not started
  EnginePlaybackStatusStopped = 1,        // the output runs, nothing plays, black goes out
  EnginePlaybackStatusPlaying = 2,        // frames of the first queued item go out
  EnginePlaybackStatusPaused = 3,         // the last frame is repeated with silence
  EnginePlaybackStatusHoldLastFrame = 4,  // an item's last frame is held after its end
  EnginePlaybackStatusHoldFirstFrame = 5, // a cued item shows its first frame until resumed
};

// "Closed", "Stopped", "Playing", "Paused", "Hold Last Frame", "Hold First Frame"; any other value
// reads "Undefined".
QString stringFromEnginePlaybackStatus(int32_t status);

// Keys of the engine playback status dictionary.
inline const QString kEnginePlaybackStatusStatusKey = QStringLiteral("status");
inline const QString kEnginePlaybackStatusItemKey = QStringLiteral("item");

// "status" with the status as an int, and "item" with the current item's dictionary when there is
// a current item.
QVariantMap enginePlaybackStatusDictionary(int32_t status, const std::optional<QVariantMap>& currentItem);
