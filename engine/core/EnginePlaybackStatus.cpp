/*
 * Turns an engine status into display text, or into a dictionary that carries it together with the
 * current item. The two functions are independent and keep no state, so the dictionary holds the
 * number and not the text.
 */
#include "EnginePlaybackStatus.h"

QString stringFromEnginePlaybackStatus(int32_t status) {
  switch (status) {
    case EnginePlaybackStatusClosed:
      return QStringLiteral("Closed");
    case EnginePlaybackStatusStopped:
      return QStringLiteral("Stopped");
    case EnginePlaybackStatusPlaying:
      return QStringLiteral("Playing");
    case EnginePlaybackStatusPaused:
      return QStringLiteral("Paused");
    case EnginePlaybackStatusHoldLastFrame:
      return QStringLiteral("Hold Last Frame");
    case EnginePlaybackStatusHoldFirstFrame:
      return QStringLiteral("Hold First Frame");
    default:
      return QStringLiteral("Undefined");
  }
}

QVariantMap enginePlaybackStatusDictionary(int32_t status, const std::optional<QVariantMap>& currentItem) {
  QVariantMap dictionary;
  dictionary.insert(kEnginePlaybackStatusStatusKey, static_cast<int>(status));
  // A map that is present but empty is still inserted; only nullopt leaves the key out.
  if (currentItem) dictionary.insert(kEnginePlaybackStatusItemKey, *currentItem);
  return dictionary;
}
