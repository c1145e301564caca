#pragma once

#include "CallRecorder.h"
#include "EnginePlaybackStatus.h"
#include "PlaylistItem.h"
#include "VNKEngineDelegate.h"
#include "VNKEngineProtocol.h"
#include "VNKVideoOutput.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// An engine that plays nothing: it records each command as one line of text, in order, with the
// thread it came on, and answers what the test scripts.
//
// Lines: "startEngine", "stopEngine", "startPlayback", "pausePlayback 1" (0 to resume),
// "stopPlayback", "forceNextItem", "setCurrentItemTime 3.5", "setSelectedOutput NAME" ("none"),
// "setResizeMode N", "setDelegate" ("setDelegate none"), "setLogDelegate" ("setLogDelegate none"),
// "addAuxiliaryOuput NAME", "clearQueuedItemsAndAskForNextItem 1", "updateItem ID",
// "setOwnsOutput 1". Queries are not recorded.
//
// As a real engine's, its status goes from Closed to Stopped when startEngine succeeds and back to
// Closed, without item, on stopEngine; every other status change is the test's. With
// setAsksForItems(true), startPlayback and forceNextItem ask the delegate for the next item on the
// calling thread, as a real engine does, and keep the answers. Any thread.
class ScriptedEngine : public VNKEngineProtocol, public CallRecorder {
 public:
  // ---- scripting ----

  void setStatus(int32_t status) {
    std::lock_guard lock(callMutex());
    status_ = status;
  }
  // The status and the current item's dictionary ("playlistItem", "elapsedTime").
  void setStatus(int32_t status, const PlaylistItem::Ptr& item, double elapsedTime = 0) {
    std::lock_guard lock(callMutex());
    status_ = status;
    currentItem_ = item ? std::optional<QVariantMap>(itemDictionary(item, elapsedTime)) : std::nullopt;
  }
  // A current item dictionary as the engine keeps it.
  static QVariantMap itemDictionary(const PlaylistItem::Ptr& item, double elapsedTime) {
    return QVariantMap{{kEngineItemPlaylistItemKey, QVariant::fromValue(item)},
                       {kEngineItemElapsedTimeKey, elapsedTime}};
  }
  void setStartEngineResult(bool result) {
    std::lock_guard lock(callMutex());
    startEngineResult_ = result;
  }
  void setStartPlaybackResult(bool result) {
    std::lock_guard lock(callMutex());
    startPlaybackResult_ = result;
  }
  void setAsksForItems(bool asks) {
    std::lock_guard lock(callMutex());
    asksForItems_ = asks;
  }

  // ---- what happened ----

  // The answers the delegate gave startPlayback and forceNextItem.
  std::vector<std::optional<QVariantMap>> answers() const {
    std::lock_guard lock(callMutex());
    return answers_;
  }
  void clearAnswers() {
    std::lock_guard lock(callMutex());
    answers_.clear();
  }
  VNKEngineDelegate* delegate() const {
    std::lock_guard lock(callMutex());
    return delegate_;
  }

  // The engine's questions to its delegate, asked on the calling thread; none without delegate.
  std::optional<QVariantMap> askNextItem() {
    VNKEngineDelegate* asked = delegate();
    return asked ? asked->nextItem() : std::nullopt;
  }
  std::optional<QVariantMap> askNextItemBecauseOfError() {
    VNKEngineDelegate* asked = delegate();
    return asked ? asked->nextItemBecauseOfError() : std::nullopt;
  }

  // ---- VNKEngineProtocol ----

  void setSelectedOutput(VNKVideoOutput* output) override {
    std::lock_guard lock(callMutex());
    selectedOutput_ = output;
    recordLocked(QStringLiteral("setSelectedOutput ") + (output ? output->name() : QStringLiteral("none")));
  }
  VNKVideoOutput* selectedOutput() const override {
    std::lock_guard lock(callMutex());
    return selectedOutput_;
  }
  void setResizeMode(int32_t resizeMode) override {
    std::lock_guard lock(callMutex());
    if (resizeMode >= 0 && resizeMode <= 4) resizeMode_ = resizeMode;
    recordLocked(QStringLiteral("setResizeMode %1").arg(resizeMode));
  }
  int32_t resizeMode() const override {
    std::lock_guard lock(callMutex());
    return resizeMode_;
  }
  bool startEngine() override {
    std::lock_guard lock(callMutex());
    recordLocked(QStringLiteral("startEngine"));
    if (startEngineResult_ && status_ == EnginePlaybackStatusClosed) status_ = EnginePlaybackStatusStopped;
    return startEngineResult_;
  }
  bool stopEngine() override {
    std::lock_guard lock(callMutex());
    recordLocked(QStringLiteral("stopEngine"));
    status_ = EnginePlaybackStatusClosed;
    currentItem_.reset();
    return true;
  }
  void setDelegate(VNKEngineDelegate* delegate) override {
    std::lock_guard lock(callMutex());
    delegate_ = delegate;
    recordLocked(delegate ? QStringLiteral("setDelegate") : QStringLiteral("setDelegate none"));
  }
  void setLogDelegate(VNKLogControllerDelegate* delegate) override {
    std::lock_guard lock(callMutex());
    recordLocked(delegate ? QStringLiteral("setLogDelegate") : QStringLiteral("setLogDelegate none"));
  }
  void addAuxiliaryOuput(std::shared_ptr<VNKVideoOutput> output) override {
    std::lock_guard lock(callMutex());
    recordLocked(QStringLiteral("addAuxiliaryOuput ") + (output ? output->name() : QStringLiteral("none")));
  }
  bool startPlayback() override {
    bool result = false;
    {
      std::lock_guard lock(callMutex());
      recordLocked(QStringLiteral("startPlayback"));
      result = startPlaybackResult_;
    }
    askIfScripted();
    return result;
  }
  void pausePlayback(bool pause) override {
    std::lock_guard lock(callMutex());
    recordLocked(QStringLiteral("pausePlayback %1").arg(pause ? 1 : 0));
  }
  bool stopPlayback() override {
    std::lock_guard lock(callMutex());
    recordLocked(QStringLiteral("stopPlayback"));
    return true;
  }
  bool forceNextItem() override {
    {
      std::lock_guard lock(callMutex());
      recordLocked(QStringLiteral("forceNextItem"));
    }
    askIfScripted();
    return true;
  }
  void clearQueuedItemsAndAskForNextItem(bool ask) override {
    std::lock_guard lock(callMutex());
    recordLocked(QStringLiteral("clearQueuedItemsAndAskForNextItem %1").arg(ask ? 1 : 0));
  }
  bool updateItem(const QString& uniqueID, const QVariantMap& attributes) override {
    (void)attributes;
    std::lock_guard lock(callMutex());
    recordLocked(QStringLiteral("updateItem ") + uniqueID);
    return false;
  }
  QList<QVariantMap> lockedItems() const override { return {}; }
  int32_t enginePlaybackStatus() const override {
    std::lock_guard lock(callMutex());
    return status_;
  }
  bool setCurrentItemTime(double seconds) override {
    std::lock_guard lock(callMutex());
    recordLocked(QStringLiteral("setCurrentItemTime %1").arg(seconds));
    return true;
  }
  std::optional<QVariantMap> playbackStatus() const override {
    std::lock_guard lock(callMutex());
    return enginePlaybackStatusDictionary(status_, currentItem_);
  }
  double diskPerformanceRatio() override { return 0; }
  double decompressionPerformanceRatio() override { return 0; }
  double renderingPerformanceRatio() override { return 0; }
  double transferPerformanceRatio() override { return 0; }
  bool ownsOutput() const override {
    std::lock_guard lock(callMutex());
    return ownsOutput_;
  }
  void setOwnsOutput(bool ownsOutput) override {
    std::lock_guard lock(callMutex());
    ownsOutput_ = ownsOutput;
    recordLocked(QStringLiteral("setOwnsOutput %1").arg(ownsOutput ? 1 : 0));
  }

 private:
  // The delegate is asked without the engine's lock, as the player may call back into the engine.
  void askIfScripted() {
    VNKEngineDelegate* asked = nullptr;
    {
      std::lock_guard lock(callMutex());
      if (asksForItems_) asked = delegate_;
    }
    if (!asked) return;
    std::optional<QVariantMap> answer = asked->nextItem();
    std::lock_guard lock(callMutex());
    answers_.push_back(std::move(answer));
  }

  std::vector<std::optional<QVariantMap>> answers_;
  VNKEngineDelegate* delegate_ = nullptr;
  VNKVideoOutput* selectedOutput_ = nullptr;
  int32_t status_ = EnginePlaybackStatusClosed;
  std::optional<QVariantMap> currentItem_;
  int32_t resizeMode_ = 0;
  bool startEngineResult_ = true;
  bool startPlaybackResult_ = true;
  bool asksForItems_ = false;
  bool ownsOutput_ = true;
};
