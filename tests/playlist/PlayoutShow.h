#pragma once

#include "IndexSet.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "TestSupport.h"

#include <optional>

class AlertPresenter;

// The playout tests' document "Show": the three generated clips, two seconds each and valid, with
// chain, loop and cue mode off. The first clip loops, so that it still plays when a test pauses it
// or takes it off air.
inline void fillPlayoutShow(PlaylistDocument& document, AlertPresenter* alerts) {
  document.setDisplayName(QStringLiteral("Show"));
  document.setAlertPresenter(alerts);
  document.setChain(false);
  document.setLoop(false);
  document.setCueMode(false);
  PlaylistDocument::Items items;
  for (const char* file : {"play_a.mov", "play_b.mov", "play_c.ts"}) {
    PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(TestSupport::mediaFixture(QString::fromLatin1(file)));
    item->setMediaFileDurationInSeconds(2.0);
    item->updateDuration();
    item->setValidationStatus(ValidationStatusValid);
    items.push_back(item);
  }
  items[0]->setPlaybackMode(PlaylistItemPlaybackModeLoop);
  document.insertClips(items, indexSetWithIndexesInRange(0, 3), std::nullopt, true);
}
