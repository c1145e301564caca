#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// What an engine asks of and reports to its owner, the player. Every operation has a default, so
// an owner implements what it needs.
class VNKEngineDelegate {
 public:
  virtual ~VNKEngineDelegate() = default;

  // The next engine item dictionary, or none when no item is to follow. Called synchronously on
  // the thread of the engine operation that needs an item; the engine copies the answer at once.
  virtual std::optional<QVariantMap> nextItem() { return std::nullopt; }
  // The same question when an item failed (not valid, or its live input delivers no frames).
  virtual std::optional<QVariantMap> nextItemBecauseOfError() { return std::nullopt; }

  // On the main queue, with the engine's status read when the report runs (an EnginePlaybackStatus).
  virtual void playbackStatusDidChange(int32_t status) { (void)status; }
  // On the main queue: the dictionary of the item that now plays, or none when playback ended
  // without a next item.
  virtual void itemDidChange(const std::optional<QVariantMap>& item) { (void)item; }
  // The dictionaries of all queued items, in queue order.
  virtual void queuedItemsDidChange(const QList<QVariantMap>& items) { (void)items; }
  // Not called by the engine, which writes its messages to the technical log itself.
  virtual void logMessage(const QString& message, int32_t level, bool show) {
    (void)message;
    (void)level;
    (void)show;
  }

 protected:
  VNKEngineDelegate() = default;
  VNKEngineDelegate(const VNKEngineDelegate&) = default;
  VNKEngineDelegate& operator=(const VNKEngineDelegate&) = default;
};
