// The private pasteboard's archive read back from damaged data: the clipboard is shared with every
// program of the session, so whatever it holds is refused or read, never a crash.

#include "LivePlaylistItem.h"
#include "PlaylistItemPasteboard.h"
#include "PlaylistItemTypes.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <random>

namespace {

// Exercises the pasteboard's two readers with broken input: decodeItems for the archive of items
// and readDragSource for the row list of a drag. Both tests begin by writing and reading an intact
// value, so that a later refusal comes from the damage and not from a format that fails anyway.
// The sample holds one file item and one live item, so both kinds pass through the archive.
PlaylistItemPasteboard::Items sampleItems() {
  PlaylistItem::Ptr clip = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/show/Opener.mov"));
  clip->setDisplayName(QStringLiteral("Opener"));
  clip->setActions({QVariantMap{{QStringLiteral("Action Name"), QStringLiteral("Logo On")},
                                {QStringLiteral("Action Time"), 1.5},
                                {QStringLiteral("Action Parameter"), QString()}}});
  clip->setAvailableClosedCaptionTypes(QStringList{QStringLiteral("CEA-708")});
  PlaylistItem::Ptr live = LivePlaylistItem::create();
  live->setDisplayName(QStringLiteral("Camera 1"));
  return {clip, live};
}

TEST(PlaylistItemPasteboardTest, DamagedArchivesAreRefusedOrReadNeverCrash) {
  const QByteArray archive = PlaylistItemPasteboard::encodeItems(sampleItems());
  const auto intact = PlaylistItemPasteboard::decodeItems(archive);
  ASSERT_TRUE(intact);
  ASSERT_EQ(intact->size(), 2u);
  EXPECT_FALSE((*intact)[0]->isLiveClip());
  EXPECT_TRUE((*intact)[1]->isLiveClip());

  // Every cut short is refused.
  for (qsizetype length = 0; length < archive.size(); length += 7) {
    // The lengths go 0, 7, 14 and so on below the full size, so the empty archive is among those
    // that must be refused.
    EXPECT_FALSE(PlaylistItemPasteboard::decodeItems(archive.left(length))) << "length " << length;
  }
  // Bytes changed at random: refused, or items that hold together.
  std::mt19937 random(20261227);
  for (int seed = 0; seed < 400; ++seed) {
    QByteArray damaged = archive;
    // One to eight writes, which may hit the same byte twice or store the value already there. A
    // damaged archive can therefore still be readable, and success is accepted below.
    const int changes = 1 + int(random() % 8);
    for (int change = 0; change < changes; ++change) {
      damaged[qsizetype(random() % quint32(damaged.size()))] = char(random() & 0xff);
    }
    // The round's random numbers are all drawn by now, so whether this archive is refused does not
    // shift the numbers of later rounds.
    const auto decoded = PlaylistItemPasteboard::decodeItems(damaged);
    if (!decoded) continue;
    for (const PlaylistItem::Ptr& item : *decoded) {
      ASSERT_TRUE(item);
      (void)PlaylistItemPasteboard::encodeItems({item});
    }
  }
}

TEST(PlaylistItemPasteboardTest, DragSourcesOutOfOrderOrDamagedAreRefused) {
  QMimeData pasteboard;
  PlaylistItemPasteboard::writeDragSource(pasteboard, {QStringLiteral("window-1"), {{1, "A"}, {4, "D"}}});
  const auto source = PlaylistItemPasteboard::readDragSource(pasteboard);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->rowIndexes(), (IndexSet{1, 4}));

  // The reader wants strictly rising rows: 4 before 1 is refused, and so is 2 twice. Reusing the
  // pasteboard also shows that a write replaces the source before it.
  PlaylistItemPasteboard::writeDragSource(pasteboard, {QStringLiteral("window-1"), {{4, "D"}, {1, "A"}}});
  EXPECT_FALSE(PlaylistItemPasteboard::readDragSource(pasteboard));
  PlaylistItemPasteboard::writeDragSource(pasteboard, {QStringLiteral("window-1"), {{2, "B"}, {2, "B"}}});
  EXPECT_FALSE(PlaylistItemPasteboard::readDragSource(pasteboard));

  QMimeData truncated;
  QMimeData full;
  PlaylistItemPasteboard::writeDragSource(full, {QStringLiteral("window-1"), {{1, "A"}, {4, "D"}}});
  const QByteArray data = full.data(PlaylistItemPasteboard::kDragSourceType);
  truncated.setData(PlaylistItemPasteboard::kDragSourceType, data.left(data.size() - 3));
  EXPECT_FALSE(PlaylistItemPasteboard::readDragSource(truncated));
}

}  // namespace
