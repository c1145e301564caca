#pragma once

#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "TestSupport.h"
#include "UiTestDoubles.h"

#include <QFile>
#include <QLatin1Char>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A file for each clip name: a valid item whose file is there stays valid when a document
// validates it.
inline QString clipPath(const QString& name) {
  static const QString folder = TestSupport::makeTempDir(QStringLiteral("clips"));
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".mov");
  QFile file(path);
  if (!file.exists() && file.open(QIODevice::WriteOnly)) file.close();
  return path;
}

// A valid clip of that name and file, `seconds` long, in `mode`.
inline PlaylistItem::Ptr clip(const QString& name, double seconds = 10,
                              int32_t mode = PlaylistItemPlaybackModeNormal) {
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(clipPath(name));
  item->setDisplayName(name);
  item->setMediaFileDurationInSeconds(seconds);
  item->updateDuration();
  item->setValidationStatus(ValidationStatusValid);
  item->setPlaybackMode(mode);
  return item;
}

// A document named `name` (none: its own name) of valid clips `seconds` long, with loop, chain and
// cue off.
inline std::unique_ptr<PlaylistDocument> documentOfClips(const QString& name, const QStringList& clips,
                                                         double seconds = 10) {
  auto document = std::make_unique<PlaylistDocument>();
  if (!name.isEmpty()) document->setDisplayName(name);
  PlaylistDocument::Items items;
  for (const QString& clipName : clips) items.push_back(clip(clipName, seconds));
  if (!items.empty()) document->insertClips(items, indexSetWithIndexesInRange(0, items.size()), std::nullopt, true);
  document->setLoop(false);
  document->setChain(false);
  document->setCueMode(false);
  return document;
}

// One-letter clip names, one per letter.
inline QStringList letters(const QString& names) {
  QStringList out;
  for (QChar name : names) out << QString(name);
  return out;
}

// A document and its window controller, with plain widgets in place of the window's.
struct FakeWindow {
  // The controller is made for `document` as the test has set it up, with the program's services
  // unless the test gives its own.
  explicit FakeWindow(std::unique_ptr<PlaylistDocument> made,
                      std::optional<PlaylistWindowServices> services = std::nullopt)
      : document(std::move(made)) {
    controller = services ? std::make_shared<PlaylistWindowController>(*document, std::move(*services))
                          : std::make_shared<PlaylistWindowController>(*document);
    document->addWindowController(controller);
    view = std::make_shared<FakePlaylistWindowView>();
    controller->setView(view);
  }
  PlaylistItem::Ptr item(std::size_t index) const { return document->playlistItemAtIndex(index); }

  std::unique_ptr<PlaylistDocument> document;
  std::shared_ptr<PlaylistWindowController> controller;
  std::shared_ptr<FakePlaylistWindowView> view;
};

// The window tests' world: a recording player, the shell that answers with it, and the windows a
// test opens (of a FakeWindow type), which go before the shell does.
template <typename Window, typename Player = RecordingPlayer>
class FakeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { app_.install(&player_); }
  void TearDown() override {
    windows_.clear();
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  }
  template <typename... Arguments>
  Window& openWindow(Arguments&&... arguments) {
    windows_.push_back(std::make_unique<Window>(std::forward<Arguments>(arguments)...));
    return *windows_.back();
  }

  // The window follows the player, which plays `index` at `position` in `status`; the requests
  // and lines so far are forgotten.
  void follow(Window& window, std::size_t index, double position, int32_t status) {
    player_.statusNow = status;
    player_.playing = window.item(index);
    player_.position = position;
    player_.setDelegate(window.controller.get());
    window.controller->setCurrentlyPlayingClip(window.item(index));
    window.controller->playbackStatusDidChange(status);
    player_.calls.clear();
    app_.lines.clear();
  }

  Player player_;
  AsRunRecorder app_;
  std::vector<std::unique_ptr<Window>> windows_;
};
