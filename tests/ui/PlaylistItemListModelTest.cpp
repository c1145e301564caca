// The table's model follows edits of its document by row ranges: the rows that come are inserted,
// the rows that go removed, a new order is a layout change; no edit resets the model, and only
// the items that come are observed.

#include "PlaylistDocument.h"
#include "PlaylistItemListModel.h"
#include "PlaylistItemRoles.h"
#include "PlaylistItemTypes.h"
#include "TestSupport.h"

#include <QMetaMethod>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Edits a playlist document, has the list model catch up, and checks both the resulting rows and
// the signals the model sent on the way. The document changes first and the model compares on
// reload, so several edits can arrive as one change. Items are shared pointers, and their identity
// decides whether a row counts as moved or replaced. Two further tests watch the connections to
// the items: which changes repaint a row, and how a full reset treats items that stay.
PlaylistItem::Ptr makeItem(const QString& name) {
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/nonexistent/%1.mov").arg(name));
  item->setDisplayName(name);
  item->setValidationStatus(ValidationStatusValid);
  return item;
}

PlaylistDocument::Items makeItems(const QString& names) {
  PlaylistDocument::Items items;
  // One item for each character, so a string such as "ABC" stands for a list of three rows and can
  // be compared with rowNames.
  for (QChar name : names) items.push_back(makeItem(QString(name)));
  return items;
}

QString rowNames(const QAbstractItemModel& model) {
  QString names;
  for (int row = 0; row < model.rowCount(); ++row) names += model.index(row, 0).data().toString();
  return names;
}

// The model's structural signals, as "+first-last", "-first-last", "layout" and "reset".
class ModelSignals {
 public:
  explicit ModelSignals(QAbstractItemModel& model) {
    // context_ is the context of the connections, so they end with this recorder. The lambdas
    // capture this and must not run after it is gone.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context_, [this](const QModelIndex&, int a, int b) {
      log_ << QStringLiteral("+%1-%2").arg(a).arg(b);
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context_, [this](const QModelIndex&, int a, int b) {
      log_ << QStringLiteral("-%1-%2").arg(a).arg(b);
    });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, &context_, [this] { log_ << QStringLiteral("layout"); });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &context_, [this] { log_ << QStringLiteral("reset"); });
  }
  // Empties the log while returning it, so a later call would give only newer signals.
  QStringList take() { return std::exchange(log_, {}); }

 private:
  QObject context_;
  QStringList log_;
};

struct EditCase {
  const char* name;
  // Changes only the document; the test calls reload afterwards.
  std::function<void(PlaylistDocument&)> edit;
  QString rows;         // the rows after the edit
  QStringList expected;  // what the model told its views
};

TEST(PlaylistItemListModel, EditsChangeTheRowsByRangesWithoutAReset) {
  // Insert indexes are positions in the finished list: XYZ at 0, 1 and 4 gives XYABZCDEF's prefix
  // up to Z as X, Y, A, B, Z. Removals are reported from the end, "-4-4" before "-0-1", so that
  // the lower row numbers still hold when they are used.
  const EditCase cases[] = {
      {"one row inserted",
       [](PlaylistDocument& d) { d.insertClips({makeItem("X")}, IndexSet{2}, std::nullopt, false); },
       "ABXCDEF",
       {"+2-2"}},
      {"rows appended",
       [](PlaylistDocument& d) { d.insertClips(makeItems("XY"), IndexSet{6, 7}, std::nullopt, false); },
       "ABCDEFXY",
       {"+6-7"}},
      {"two runs inserted",
       [](PlaylistDocument& d) { d.insertClips(makeItems("XYZ"), IndexSet{0, 1, 4}, std::nullopt, false); },
       "XYABZCDEF",
       {"+0-1", "+4-4"}},
      {"one row removed", [](PlaylistDocument& d) { d.removeClipsAtIndexes(IndexSet{3}, std::nullopt, false); },
       "ABCEF",
       {"-3-3"}},
      {"runs removed", [](PlaylistDocument& d) { d.removeClipsAtIndexes(IndexSet{0, 1, 4}, std::nullopt, false); },
       "CDF",
       {"-4-4", "-0-1"}},
      {"a row moved",
       [](PlaylistDocument& d) {
         // Fetched before the removal, because the same item objects have to return. They let the
         // model see a move: B leaves index 1, goes in at 4 of the remaining rows, and one layout
         // change is reported.
         const PlaylistDocument::Items moved = d.playlistItemsAtIndexes(IndexSet{1});
         d.removeClipsAtIndexes(IndexSet{1}, std::nullopt, false);
         d.insertClips(moved, IndexSet{4}, std::nullopt, false);
       },
       "ACDEBF",
       {"layout"}},
      {"a row replaced",
       [](PlaylistDocument& d) {
         // The item that returns to row 2 is a new one, so this is a removal and an insertion
         // although the number of rows stays the same.
         d.removeClipsAtIndexes(IndexSet{2}, std::nullopt, false);
         d.insertClips({makeItem("X")}, IndexSet{2}, std::nullopt, false);
       },
       "ABXDEF",
       {"-2-2", "+2-2"}},
      {"nothing changed", [](PlaylistDocument&) {}, "ABCDEF", {}},
  };
  for (const EditCase& c : cases) {
    PlaylistDocument document;
    document.insertClips(makeItems("ABCDEF"), indexSetWithIndexesInRange(0, 6), std::nullopt, false);
    PlaylistItemListModel model(document, nullptr);
    // Attached after the model has its first rows, so the log holds nothing from their loading.
    ModelSignals changes(model);
    c.edit(document);
    model.reload();
    EXPECT_EQ(rowNames(model), c.rows) << c.name;
    EXPECT_EQ(changes.take(), c.expected) << c.name;
  }
}

TEST(PlaylistItemListModel, AMovedRowKeepsItsPersistentIndexAndNewRowsAreObserved) {
  PlaylistDocument document;
  document.insertClips(makeItems("ABCDE"), indexSetWithIndexesInRange(0, 5), std::nullopt, false);
  PlaylistItemListModel model(document, nullptr);
  const QPersistentModelIndex b(model.index(1, 0));

  const PlaylistDocument::Items moved = document.playlistItemsAtIndexes(IndexSet{1});
  document.removeClipsAtIndexes(IndexSet{1}, std::nullopt, false);
  document.insertClips(moved, IndexSet{3}, std::nullopt, false);
  document.insertClips({makeItem("X")}, IndexSet{0}, std::nullopt, false);
  // The move and the insertion arrive together. B goes from row 1 to 3, and the X put in front
  // pushes it to 4, where the persistent index has to find it.
  model.reload();
  ASSERT_EQ(rowNames(model), "XACDBE");
  EXPECT_EQ(b.row(), 4);
  EXPECT_EQ(b.data(PlaylistItemRoles::Item).value<PlaylistItem::Ptr>(), moved.front());

  // The new row repaints on its item's change; a row that went does not.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // Row 5 is E. The pointer keeps the item alive after its removal, so that it can still be
  // changed below.
  const PlaylistItem::Ptr removed = document.playlistItemAtIndex(5);
  document.removeClipsAtIndexes(IndexSet{5}, std::nullopt, false);
  model.reload();
  // Lets pending notifications arrive before the spy is cleared; otherwise a late one would be
  // counted with the changes below.
  TestSupport::drainMainQueue();
  changed.clear();
  // The removed item changes first, so a leftover observation would have its chance to report too.
  removed->setDisplayName(QStringLiteral("E2"));
  document.playlistItemAtIndex(0)->setDisplayName(QStringLiteral("Y"));
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !changed.isEmpty(); }));
  // Drained once more after the first signal, so that a second, unwanted one would show up in the
  // count.
  TestSupport::drainMainQueue();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 0);
  EXPECT_EQ(changed.first().at(1).value<QModelIndex>().row(), 0);
}

// An item that counts the connections made to it and ended.
class CountedItem : public PlaylistItem {
 public:
  int connects = 0;
  int disconnects = 0;

 protected:
  // Qt calls this for each signal connected on the object, so the counters see the model's
  // connections without asking the model.
  void connectNotify(const QMetaMethod&) override { ++connects; }
  void disconnectNotify(const QMetaMethod&) override { ++disconnects; }
};

// A reset (a new level of details makes one) shows the same thousands of items: those that stay
// keep their one observation rather than being disconnected and connected again.
TEST(PlaylistItemListModel, AResetObservesOnlyTheItemsThatCameAndForgetsThoseThatWent) {
  PlaylistDocument document;
  const auto kept = std::make_shared<CountedItem>();
  const auto gone = std::make_shared<CountedItem>();
  const auto came = std::make_shared<CountedItem>();
  for (const auto& item : {kept, gone, came}) item->setValidationStatus(ValidationStatusValid);
  document.insertClips({kept, gone}, IndexSet{0, 1}, std::nullopt, false);
  PlaylistItemListModel model(document, nullptr);
  ASSERT_EQ(kept->connects, 1);
  // Resets once with the same items, so a disconnect and reconnect would show in the counts of the
  // kept item even before the document changes.
  model.resetRows();
  document.removeClipsAtIndexes(IndexSet{1}, std::nullopt, false);
  document.insertClips({came}, IndexSet{1}, std::nullopt, false);
  model.resetRows();
  EXPECT_EQ(kept->connects, 1);
  EXPECT_EQ(kept->disconnects, 0);
  // Compared with its own connects rather than a fixed number: whatever was connected to the item
  // has to be ended.
  EXPECT_EQ(gone->disconnects, gone->connects);
  EXPECT_EQ(came->connects, 1);

  // The rows still repaint on their items' changes.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // Changes the item that arrived with the second reset, which proves that its one connection
  // works and leads to row 1.
  came->setDisplayName(QStringLiteral("came"));
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !changed.isEmpty(); }));
  EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 1);
}

}  // namespace
