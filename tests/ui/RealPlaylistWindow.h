#pragma once

#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"
#include "UiTestDoubles.h"

#include <gtest/gtest.h>

#include <memory>

// A document with the real playlist window, made by the program's factory against a recording
// player: one valid item (whose file is not there) per letter of the names it opens with.
class RealPlaylistWindow {
 public:
  RealPlaylistWindow() {
    app_.install(&player_);
    PlaylistWindow::installWindowFactory();
  }
  ~RealPlaylistWindow() { close(); }
  RealPlaylistWindow(const RealPlaylistWindow&) = delete;
  RealPlaylistWindow& operator=(const RealPlaylistWindow&) = delete;

  // Fails the test (ASSERT) when the window is not made.
  void open(const QString& names) {
    document_ = std::make_unique<PlaylistDocument>();
    document_->setAlertPresenter(&alerts_);
    PlaylistDocument::Items items;
    for (QChar name : names) {
      PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/nonexistent/%1.mov").arg(name));
      item->setDisplayName(QString(name));
      item->setValidationStatus(ValidationStatusValid);
      items.push_back(item);
    }
    document_->insertClips(items, indexSetWithIndexesInRange(0, items.size()), std::nullopt, true);
    document_->makeWindowControllers();
    controller_ = dynamic_cast<PlaylistWindowController*>(document_->playlistWindowController());
    ASSERT_TRUE(controller_);
    window_ = dynamic_cast<PlaylistWindow*>(controller_->view());
    ASSERT_TRUE(window_);
  }
  // Closes without saving, then takes the factory and the shell away.
  void close() {
    if (document_ && !document_->isClosed()) {
      alerts_.answerAlert(2);
      document_->close();
    }
    document_.reset();
    controller_ = nullptr;
    window_ = nullptr;
    PlaylistDocument::setWindowControllerFactory(nullptr);
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
    TestSupport::drainMainQueue();
  }

 protected:
  RecordingPlayer player_;
  AsRunRecorder app_;
  ScriptedAlertPresenter alerts_;
  std::unique_ptr<PlaylistDocument> document_;
  PlaylistWindowController* controller_ = nullptr;
  PlaylistWindow* window_ = nullptr;
};
