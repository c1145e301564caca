/*
 * Replaces what the Timeline pane talks to with recording doubles, so its tests need no real
 * preview, panel or window. The fixture's pane reads the fake inspector, whose services build a
 * new fake preview on request; that preview stays at the time the test gives it and reports back
 * through the delegate it was made with. A TimelineDocument ties a recording window to a real
 * playlist document, so split requests end up in a vector the test can read. A test makes items
 * with timelineClip(), puts them in a document if its edits need one, and then calls show().
 */
#pragma once

// Doubles for the Timeline pane's tests: a preview that records what it is asked, the inspector
// as the pane reads it, and a playlist window that records splits and refreshes.

#include "ClipInspectorServices.h"
#include "IndexSet.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowControllerProtocol.h"
#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"
#include "TimelineClipInspectorViewController.h"
#include "TimelinePaneInspector.h"
#include "UndoManager.h"
#include "VNKAssetPlayerLayerDelegate.h"
#include "VNKAssetPlayerLayerProtocol.h"

#include <QFile>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A preview that holds its position where the test puts it and records the requests.
class FakeTimelinePreview : public VNKAssetPlayerLayerProtocol {
 public:
  struct Seek {
    double seconds;
    bool precisely;
    bool backwards;
  };
  // The delegate is not owned and the report methods use it unchecked, so it must be non-null and
  // outlive the last report.
  FakeTimelinePreview(QUrl url, VNKAssetPlayerLayerDelegate* delegate) : url(std::move(url)), delegate(delegate) {}

  bool play() override {
    calls << QStringLiteral("play");
    playing = true;
    return true;
  }
  // Reads the flag before clearing it: after play(), a first pause() returns true and a second
  // returns false.
  bool pause() override {
    calls << QStringLiteral("pause");
    const bool was = playing;
    playing = false;
    return was;
  }
  bool isPlaying() const override { return playing; }
  void displayNextFrame() override { calls << QStringLiteral("displayNextFrame"); }
  void displayPreviousFrame() override { calls << QStringLiteral("displayPreviousFrame"); }
  // Leaves `current` alone, so a test that needs the position to move sets it or calls
  // reportScrubbed().
  void seekToTime(double seconds, bool precisely, bool backwards) override {
    seeks.push_back(Seek{seconds, precisely, backwards});
  }
  // Replaces the duration given at creation and also logs the value, so repeated calls with the
  // same number can still be told apart.
  void setSessionDuration(double seconds) override {
    duration = seconds;
    sessionDurations.push_back(seconds);
  }
  double sessionCurrentTime() const override { return current; }
  double sessionDuration() const override { return duration; }
  void removeFromSuperlayer() override { removed = true; }

  // The preview's reports, as the real one sends them on the main thread.
  void reportInitialized() { delegate->assetPlayerLayerDidInitialize(this); }
  // The position changes before the report goes out, so a delegate that asks for
  // sessionCurrentTime() while handling it gets the new time.
  void reportScrubbed(double seconds) {
    current = seconds;
    delegate->assetPlayerLayer(this, seconds, true);
  }
  void reportFinished() { delegate->assetPlayerLayerDidFinishPlaying(this); }

  QUrl url;
  VNKAssetPlayerLayerDelegate* delegate;
  QStringList calls;
  std::vector<Seek> seeks;
  std::vector<double> sessionDurations;
  double current = 0;
  double duration = 10;
  bool playing = false;
  bool removed = false;
};

// The inspector as the pane reads it: the shown items and the services.
class FakeTimelineInspector : public TimelinePaneInspector {
 public:
  // The services capture `this`, so the inspector has to stay at one address: a copy's services
  // would still reach the original's alerts, previews and action names.
  FakeTimelineInspector() {
    services_.alertPresenter = [this] { return &alerts; };
    services_.applicationName = QStringLiteral("Caldrane Video");
    services_.makePreview = [this](const QUrl& url, VNKAssetPlayerLayerDelegate* delegate) {
      auto preview = std::make_shared<FakeTimelinePreview>(url, delegate);
      // Read at creation: a test sets nextPreviewDuration before the pane asks for a preview, and
      // earlier previews keep their own value.
      preview->duration = nextPreviewDuration;
      // The list holds its own share, so the calls and `removed` can still be read after the pane
      // lets the preview go.
      previews.push_back(preview);
      return preview;
    };
    // The names are read at each load, not at construction, so a test may change `actionNames` at
    // any time and see it at the next load.
    services_.loadActionNames = [this] {
      ++actionNameLoads;
      return actionNames;
    };
  }
  const std::vector<PlaylistItem::Ptr>& clipsArray() const override { return clips; }
  const ClipInspectorServices& services() const override { return services_; }
  void setPanelMinimumSize(QSize size) override { panelMinimumSize = size; }
  void makeFirstResponder(ClipInspectorViewController* pane) override { firstResponder = pane; }

  // services() returns a reference to this same object, so a service replaced here is what the
  // next reader gets.
  ClipInspectorServices& mutableServices() { return services_; }
  // Null until a preview has been made; otherwise the newest one.
  std::shared_ptr<FakeTimelinePreview> lastPreview() const { return previews.empty() ? nullptr : previews.back(); }

  std::vector<PlaylistItem::Ptr> clips;
  ScriptedAlertPresenter alerts;
  std::vector<std::shared_ptr<FakeTimelinePreview>> previews;
  double nextPreviewDuration = 10;
  QStringList actionNames;
  int actionNameLoads = 0;
  QSize panelMinimumSize;
  ClipInspectorViewController* firstResponder = nullptr;

 private:
  ClipInspectorServices services_;
};

// A playlist window that records the splits and refreshes it is asked for.
class RecordingSplitWindow : public PlaylistWindowControllerProtocol {
 public:
  struct Split {
    PlaylistItem::Ptr item;
    double position;
  };
  void showWindow() override {}
  void close() override {}
  QRectF windowFrame() const override { return {}; }
  void setWindowFrame(const QRectF& frame, bool display) override { (void)frame, (void)display; }
  void becomePlayerDelegate() override {}
  void relinquishPlayerDelegate() override {}
  void playbackItemDidChange(const PlaylistItem::Ptr& item) override { (void)item; }
  void playbackStatusDidChange(int32_t status) override { (void)status; }
  void errorOnItem(const PlaylistItem::Ptr& item) override { (void)item; }
  void playlistDidChangeForItem(const PlaylistItem::Ptr& item, int32_t changeType) override {
    (void)item, (void)changeType;
  }
  void reloadDurationAndInOutPoints() override { ++durationReloads; }
  void reloadClipTableView() override {}
  // Nothing is really split: the item and position are noted as passed, and the playlist stays as
  // it was.
  void splitClip(const PlaylistItem::Ptr& item, double position) override { splits.push_back(Split{item, position}); }
  void selectRowsAtIndexes(const IndexSet& rows) override { (void)rows; }
  PlaylistItem::Ptr currentlyPlayingClip() const override { return nullptr; }
  void setCurrentlyPlayingClip(const PlaylistItem::Ptr& item) override { (void)item; }
  void stopPlaybackButtonPushed() override {}
  int32_t playbackStatus() const override { return 0; }

  std::vector<Split> splits;
  int durationReloads = 0;
};

// A valid movie item `seconds` long, at 25 frames per second.
inline PlaylistItem::Ptr timelineClip(const QString& name, double seconds = 10) {
  // Created on the first call and shared by later ones, so two clips of the same name use the same
  // file.
  static const QString folder = TestSupport::makeTempDir(QStringLiteral("timeline-clips"));
  const QString path = folder + QStringLiteral("/") + name + QStringLiteral(".mov");
  QFile file(path);
  // The file is empty and so has no length or frame rate to offer; the setters below supply them.
  if (!file.exists() && file.open(QIODevice::WriteOnly)) file.close();
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(path);
  item->setDisplayName(name);
  item->setMediaFileDurationInSeconds(seconds);
  item->setFramesPerSecond(25);
  item->setDropFrame(false);
  // Runs after the length, rate and drop-frame flag are in place.
  item->updateDuration();
  item->setValidationStatus(ValidationStatusValid);
  return item;
}

// A document with its recording window, holding the items it is given, unedited and with an
// empty undo history.
struct TimelineDocument {
  explicit TimelineDocument(const std::vector<PlaylistItem::Ptr>& items) {
    window = std::make_shared<RecordingSplitWindow>();
    document->addWindowController(window);
    // Covers indexes 0 to size - 1, so three items go to rows 0, 1 and 2. An empty list skips the
    // insert.
    if (!items.empty()) document->insertClips(items, indexSetWithIndexesInRange(0, items.size()), std::nullopt, true);
    // Work queued by the insert has to run before the two resets below; run later, it could leave
    // an undo step or an edited mark behind.
    TestSupport::drainMainQueue();
    document->undoManager()->removeAllActions();
    document->updateChangeCount(DocumentBase::ChangeCleared);
  }
  UndoManager& undo() const { return *document->undoManager(); }

  std::unique_ptr<PlaylistDocument> document = std::make_unique<PlaylistDocument>();
  std::shared_ptr<RecordingSplitWindow> window;
};

// The pane over a fake inspector, showing the items the test selects.
class TimelinePaneFixture : public ::testing::Test {
 protected:
  // Setting `clips` alone tells the pane nothing; updateContents() makes it read them. An empty
  // list means no selection.
  void show(std::vector<PlaylistItem::Ptr> items) {
    inspector_.clips = std::move(items);
    pane_.updateContents();
  }
  // Valid only once a preview has been made, since the pointer is not checked.
  FakeTimelinePreview& preview() const { return *inspector_.lastPreview(); }

  // Declared before `pane_`, which keeps a pointer to it, so it is built first and destroyed last.
  FakeTimelineInspector inspector_;
  TimelineClipInspectorViewController pane_{nullptr, &inspector_};
};
