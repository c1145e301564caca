#pragma once

#include "ApplicationDelegateProtocol.h"
#include "PlayerHarness.h"
#include "PlaylistDocument.h"
#include "RecordingApplicationDelegate.h"
#include "ScriptedEngine.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// The world of the tests of the player on a scripted engine: a recording shell as the application
// delegate, the player harness, and the documents a test opens. At the end the player and the
// documents go, and the shell and the window factory the test installed are taken away.
class PlayerTestBase : public ::testing::Test {
 protected:
  void SetUp() override { ApplicationDelegateProtocol::setApplicationDelegate(&application); }
  void TearDown() override {
    harness.destroyPlayer();
    documents.clear();
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
    PlaylistDocument::setWindowControllerFactory(nullptr);
    TestSupport::drainMainQueue();
  }

  ScriptedEngine& engine() const { return *harness.engine; }

  // A document with its window, set up by `prepare` before it takes `items`.
  PlaylistDocument& openDocument(const PlaylistDocument::Items& items,
                                 const std::function<void(PlaylistDocument&)>& prepare = {}) {
    documents.push_back(std::make_unique<PlaylistDocument>());
    PlaylistDocument& document = *documents.back();
    document.makeWindowControllers();
    if (prepare) prepare(document);
    document.addClips(items);
    TestSupport::drainMainQueue();
    return document;
  }

  RecordingApplicationDelegate application;
  PlayerHarness harness;
  std::vector<std::unique_ptr<PlaylistDocument>> documents;
};
