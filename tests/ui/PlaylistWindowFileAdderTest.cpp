// Adding files, folders and playlists to a playlist window: the walk of folders, what it leaves
// out and why, where the items go, the undo step, the Add command and its file panel's filter.

#include "FakeWindow.h"
#include "FileLinks.h"
#include "FinderLabelUtilities.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"
#include "UiTestDoubles.h"
#include "UndoManager.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A folder tree made for one test.
class Tree {
 public:
  // The canonical path is used because the temporary folder may itself be reached through a link.
  // The playlist stores resolved paths, and entries() and rel() only work if those begin with
  // exactly this root.
  Tree() : root_(QDir(TestSupport::makeTempDir(QStringLiteral("adder"))).canonicalPath()) {}
  QString path(const QString& relative) const { return root_ + QLatin1Char('/') + relative; }
  const QString& root() const { return root_; }
  QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
  // A file with some bytes; the folders on its way are made.
  QString file(const QString& relative, const QByteArray& data = "not media\n") const {
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile out(full);
    // A failed open is reported without stopping, since GoogleTest's ASSERT macros return without
    // a value and do not compile in a function that returns a string.
    EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << full.toStdString();
    out.write(data);
    return full;
  }
  QString folder(const QString& relative) const {
    QDir().mkpath(path(relative));
    return path(relative);
  }
  // The target is handed on as given and need not exist, so tests can make links that lead
  // nowhere. A relative target counts from the folder the link is in.
  void link(const QString& target, const QString& relative) const {
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    EXPECT_TRUE(QFile::link(target, path(relative))) << relative.toStdString();
  }
  // The files under `relative` as a walk meets them: the listing's own order, hidden entries
  // left out, a sub-folder's files where the walk reaches it.
  QStringList walk(const QString& relative) const {
    QStringList out;
    const QDir dir(path(relative));
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted)) {
      const QString child = relative + QLatin1Char('/') + name;
      // isDir() follows links, so use walk() only on trees without a link back to a folder above
      // it.
      if (QFileInfo(path(child)).isDir()) {
        out << walk(child);
      } else {
        out << child;
      }
    }
    return out;
  }

 private:
  QString root_;
};

// A stored default for the length of a test.
class AdderDefault {
 public:
  // Notes the earlier value only if one is stored. Otherwise earlier_ stays an invalid QVariant,
  // and that is what the destructor hands back to the defaults.
  AdderDefault(const QString& key, const QVariant& value) : key_(key) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (defaults.hasStoredValue(key)) earlier_ = defaults.objectForKey(key);
    defaults.setObject(key, value);
  }
  ~AdderDefault() { UserDefaults::standardUserDefaults().setObject(key_, earlier_); }
  // A copy would write the earlier value back a second time, possibly over a value set in between.
  AdderDefault(const AdderDefault&) = delete;
  AdderDefault& operator=(const AdderDefault&) = delete;

 private:
  QString key_;
  QVariant earlier_;
};

// A document of one-letter clips and its window; the paths each add leaves out, with why.
struct Window : FakeWindow {
  Window(const QString& names, AlertPresenter* alerts) : FakeWindow(documentOf(names, alerts)) {
    TestSupport::drainMainQueue();
    document->undoManager()->removeAllActions();
    // Each skip becomes one line of full path, space and reason. With the root cut off, a file
    // that could not be read appears as "/gone.mov unreadable". The observer captures this window.
    controller->setAddSkipObserver(
        [this](const QString& path, const QString& reason) { skipped << path + QStringLiteral(" ") + reason; });
  }
  static std::unique_ptr<PlaylistDocument> documentOf(const QString& names, AlertPresenter* alerts) {
    auto document = documentOfClips(QString(), letters(names));
    document->setAlertPresenter(alerts);
    return document;
  }
  // Each item: its letter for the clips the window opened with, else its file relative to `tree`.
  QStringList entries(const Tree& tree) const {
    QStringList out;
    const QString& root = tree.root();
    for (const PlaylistItem::Ptr& item : document->playlistItems()) {
      const QString path = item->mediaFilePath();
      // The root has no slash at its end, so a file directly in the tree comes out as "/x.mov".
      // The leading slash tells it apart from the letters of the opening clips.
      out << (path.startsWith(root) ? path.mid(root.size()) : item->displayName());
    }
    return out;
  }
  // A row of -1 means that no row was asked for, and the items go to the end.
  bool add(const QList<QUrl>& urls, int64_t row = -1) { return controller->addFilesAndDirectoriesToPlaylist(urls, row); }
  QString undoName() const {
    TestSupport::drainMainQueue();
    return document->undoManager()->undoActionName();
  }
  void undo() const {
    TestSupport::drainMainQueue();
    document->undoManager()->undo();
  }

  QStringList skipped;
};

class FileAdderTest : public FakeWindowTest<Window> {
 protected:
  Window& open(const QString& names = QStringLiteral("AB")) { return openWindow(names, &alerts_); }
  // Cuts by length without checking the start, so it is meant only for paths inside the tree.
  QString rel(const QString& path) const { return path.mid(tree_.root().size()); }
  QStringList skippedRelative(const Window& w) const {
    QStringList out;
    for (const QString& line : w.skipped) out << rel(line);
    return out;
  }

  ScriptedAlertPresenter alerts_;
  Tree tree_;
};

TEST_F(FileAdderTest, AFolderIsWalkedInListingOrderWithItsSubFoldersWhereTheWalkReachesThem) {
  for (const char* name : {"Shows/a.mov", "Shows/b.mov", "Shows/Sub/c.mov", "Shows/Sub/d.mov", "Shows/Sub/Deep/e.mov",
                           "Shows/f.mov", "Shows/g.mov"}) {
    tree_.file(QString::fromLatin1(name));
  }
  Window& w = open(QStringLiteral("AB"));
  ASSERT_TRUE(w.add({tree_.url("Shows")}, 1));
  QStringList expected{QStringLiteral("A")};
  // A listing has no fixed order, so the expected rows come from a walk of the same folder and not
  // from a written list.
  for (const QString& file : tree_.walk(QStringLiteral("Shows"))) expected << QLatin1Char('/') + file;
  expected << QStringLiteral("B");
  EXPECT_EQ(w.entries(tree_), expected);
  // Seven files went in from row 1, so the index is 1 + 7 = 8, the row after the last one added,
  // where B now is.
  EXPECT_EQ(w.controller->addedIndex(), 8);
  EXPECT_TRUE(w.skipped.isEmpty()) << w.skipped.join(u'\n').toStdString();
}

TEST_F(FileAdderTest, HiddenFilesOfAFolderAreNeverAdded) {
  tree_.file(QStringLiteral("Shows/.intro.mov"));
  tree_.file(QStringLiteral("Shows/.cache/x.mov"));
  tree_.file(QStringLiteral("Shows/a.mov"));
  Window& w = open(QStringLiteral(""));
  ASSERT_TRUE(w.add({tree_.url("Shows")}));
  EXPECT_EQ(w.entries(tree_), QStringList{"/Shows/a.mov"});
  // Sorted because the listing may give the two in either order. The hidden folder is reported
  // once as a whole, and the file in it has no line of its own, so the folder was not entered.
  QStringList skipped = skippedRelative(w);
  skipped.sort();
  EXPECT_EQ(skipped, (QStringList{"/Shows/.cache hidden", "/Shows/.intro.mov hidden"}));
}

TEST_F(FileAdderTest, TheAddCommandInsertsBeforeTheRowMostRecentlySelectedOrAtTheEnd) {
  tree_.file(QStringLiteral("x.mov"));
  struct Case {
    const char* name;
    IndexSet selection;
    int64_t mostRecent;
    QStringList expected;
  };
  // With rows 0 and 2 selected and 0 the most recent, the file goes before A. With one row
  // selected and -1 as the most recent, the selected row decides; with no selection either, the
  // file goes to the end.
  const std::vector<Case> cases = {
      {"nothing selected", {}, -1, {"A", "B", "C", "/x.mov"}},
      {"one row", {1}, -1, {"A", "/x.mov", "B", "C"}},
      {"the row last added to the selection", {0, 2}, 0, {"/x.mov", "A", "B", "C"}},
  };
  for (const Case& c : cases) {
    Window& w = open(QStringLiteral("ABC"));
    w.view->selection = c.selection;
    w.view->mostRecentlySelectedRow = c.mostRecent;
    w.view->openPanelAnswer = {tree_.url("x.mov")};
    w.controller->addClips();
    ASSERT_EQ(w.view->openPanels.size(), 1u) << c.name;
    const PlaylistWindowView::OpenPanelOptions& panel = w.view->openPanels.front();
    EXPECT_TRUE(panel.canChooseFiles && panel.canChooseDirectories && panel.allowsMultipleSelection) << c.name;
    ASSERT_TRUE(panel.shouldEnableURL) << c.name;
    EXPECT_EQ(w.entries(tree_), c.expected) << c.name;
    EXPECT_EQ(w.undoName(), "Add") << c.name;
  }
  // Cancel adds nothing.
  Window& w = open(QStringLiteral("ABC"));
  // This window has no scripted panel answer, so the panel comes back empty, as on Cancel.
  w.controller->addClips();
  EXPECT_EQ(w.entries(tree_), (QStringList{"A", "B", "C"}));
  EXPECT_FALSE(w.document->undoManager()->canUndo());
}

TEST_F(FileAdderTest, TheAddCommandDoesNothingWhileThePlayingWindowIsLocked) {
  tree_.file(QStringLiteral("x.mov"));
  Window& w = open(QStringLiteral("AB"));
  player_.locked = true;
  player_.setDelegate(w.controller.get());
  w.view->openPanelAnswer = {tree_.url("x.mov")};
  w.controller->addClips();
  EXPECT_TRUE(w.view->openPanels.empty());
  // The command gives up silently here and opens no panel, so a beep would be as wrong as an added
  // clip.
  EXPECT_EQ(w.view->beeps, 0);
  EXPECT_EQ(w.document->playlistItemsCount(), 2u);
  // The player was given a bare pointer to this window's controller, so it is detached before the
  // window goes away.
  player_.setDelegate(nullptr);
  player_.locked = false;
}

TEST_F(FileAdderTest, WithImagesAsLogosAnImageBesideAFileOfItsNameIsLeftOut) {
  tree_.file(QStringLiteral("Pair/logo.mov"));
  tree_.file(QStringLiteral("Pair/Logo.PNG"));
  tree_.file(QStringLiteral("Lone/Logo.png"));
  // Case and diacritics do not count.
  tree_.file(QStringLiteral("Accents/ete.mov"));
  tree_.file(QString::fromUtf8("Accents/\xC3\x89t\xC3\xA9.png"));
  // The order matters, since the items are expected in the order of this list with the left-out
  // images missing. The image in Lone has no file of its name beside it and stays, although Pair
  // holds a file of that name: only the same folder counts.
  const QList<QUrl> urls{tree_.url("Pair/logo.mov"), tree_.url("Pair/Logo.PNG"), tree_.url("Lone/Logo.png"),
                         tree_.url("Accents/ete.mov"), tree_.url(QString::fromUtf8("Accents/\xC3\x89t\xC3\xA9.png"))};
  {
    const AdderDefault on(QStringLiteral("useImagesAsLogos"), true);
    Window& w = open(QStringLiteral(""));
    ASSERT_TRUE(w.add(urls));
    EXPECT_EQ(w.entries(tree_), (QStringList{"/Pair/logo.mov", "/Lone/Logo.png", "/Accents/ete.mov"}));
    EXPECT_EQ(skippedRelative(w), (QStringList{"/Pair/Logo.PNG logo", QString::fromUtf8("/Accents/\xC3\x89t\xC3\xA9.png logo")}));
  }
  // The default set above was put back at the end of its block, so the two never overlap. Switched
  // off, the images are ordinary files and all five paths come in.
  const AdderDefault off(QStringLiteral("useImagesAsLogos"), false);
  Window& w = open(QStringLiteral(""));
  ASSERT_TRUE(w.add(urls));
  EXPECT_EQ(w.document->playlistItemsCount(), 5u);
}

TEST_F(FileAdderTest, OneUndoRemovesEverythingOneAddInserted) {
  struct Case {
    const char* name;
    QList<QUrl> urls;
  };
  const std::vector<Case> cases = {
      {"three files", {tree_.url("Three/a.mov"), tree_.url("Three/b.mov"), tree_.url("Three/c.mov")}},
      {"a folder of three files", {tree_.url("Three")}},
      {"a folder and a sub-folder", {tree_.url("Nested")}},
  };
  for (const char* name : {"Three/a.mov", "Three/b.mov", "Three/c.mov", "Nested/a.mov", "Nested/Sub/b.mov"}) {
    tree_.file(QString::fromLatin1(name));
  }
  for (const Case& c : cases) {
    Window& w = open(QStringLiteral("AB"));
    ASSERT_TRUE(w.add(c.urls, 1)) << c.name;
    // The smallest case adds two files to A and B, which makes 4. The other two add three and make
    // 5.
    EXPECT_GE(w.document->playlistItemsCount(), 4u) << c.name;
    EXPECT_EQ(w.undoName(), "Add") << c.name;
    w.undo();
    EXPECT_EQ(w.entries(tree_), (QStringList{"A", "B"})) << c.name;
    // Nothing is left to undo, so the files of one add share a step however many folders they came
    // from.
    EXPECT_FALSE(w.document->undoManager()->canUndo()) << c.name;
  }
}

TEST_F(FileAdderTest, APlaylistInADroppedFolderKeepsItsIDsAndATextPlaylistIsAnItem) {
  Window& source = open(QStringLiteral("PQ"));
  // Saves a real window's document to get a playlist file with known IDs. That window is read
  // again below, to compare its IDs with those of the added items.
  const std::optional<QByteArray> xml = source.document->dataOfType(QStringLiteral("XMLPlaylistDocument"), nullptr);
  ASSERT_TRUE(xml);
  tree_.file(QStringLiteral("Drop/show.xpls"), *xml);
  // A text playlist is no playlist file: the drop rules take it only inside a folder.
  tree_.file(QStringLiteral("Text/list.txt"), tree_.path(QStringLiteral("Drop/show.xpls")).toUtf8() + "\n");

  Window& w = open(QStringLiteral("AB"));
  auto drop = std::make_unique<QMimeData>();
  drop->setUrls({tree_.url("Drop"), tree_.url("Text")});
  ASSERT_EQ(w.controller->validateDrop(*drop, 1, false, false), DropOperation::Copy);
  ASSERT_TRUE(w.controller->acceptDrop(*drop, 1, false, false));
  // The playlist file is opened up into its items P and Q, while the text playlist stays a single
  // item. Both land between A and B in the order of the dropped folders.
  EXPECT_EQ(w.entries(tree_), (QStringList{"A", "P", "Q", "/Text/list.txt", "B"}));
  EXPECT_EQ(w.item(1)->uniqueID(), source.item(0)->uniqueID());
  EXPECT_EQ(w.item(2)->uniqueID(), source.item(1)->uniqueID());
  // The text playlist goes to validation as any other file.
  bool asked = false;
  // The first member of a recorded validation is the path that was asked about.
  for (const auto& request : player_.validations) asked = asked || request.first == tree_.path("Text/list.txt");
  EXPECT_TRUE(asked);
  EXPECT_EQ(w.undoName(), "Add");
  w.undo();
  EXPECT_EQ(w.entries(tree_), (QStringList{"A", "B"}));
}

// A drop's folders are walked; its links are followed, and one that leads nowhere refuses it.
TEST_F(FileAdderTest, ADropWalksItsFoldersAndRefusesALinkThatLeadsNowhere) {
  tree_.file(QStringLiteral("Shows/a.mov"));
  tree_.link(tree_.path(QStringLiteral("Shows")), QStringLiteral("linked"));
  tree_.link(tree_.path(QStringLiteral("nowhere.mov")), QStringLiteral("dangling.mov"));
  Window& w = open(QStringLiteral("AB"));
  QMimeData dangling;
  // The folder alone would be fine. One link without a target is enough to refuse the whole drop,
  // so nothing is added in part.
  dangling.setUrls({tree_.url("Shows"), tree_.url("dangling.mov")});
  EXPECT_EQ(w.controller->validateDrop(dangling, 1, false, false), DropOperation::None);
  QMimeData linked;
  linked.setUrls({tree_.url("linked")});
  ASSERT_EQ(w.controller->validateDrop(linked, 1, false, false), DropOperation::Copy);
  ASSERT_TRUE(w.controller->acceptDrop(linked, 1, false, false));
  // The item's path runs through Shows and not through linked, so the link was resolved before the
  // folder was walked.
  EXPECT_EQ(w.entries(tree_), (QStringList{"A", "/Shows/a.mov", "B"}));
}

TEST_F(FileAdderTest, APathOfTheListInsideAnotherIsRefusedWhicheverComesSecond) {
  tree_.file(QStringLiteral("Shows/intro.mov"));
  tree_.file(QStringLiteral("Shows/outro.mov"));
  struct Case {
    const char* name;
    QList<QUrl> urls;
    QString refused;
  };
  // The path that comes second is the one refused, even when it is the wider one. With the file
  // first, the whole folder is left out, and outro.mov with it.
  const std::vector<Case> cases = {
      {"folder first", {tree_.url("Shows"), tree_.url("Shows/intro.mov")}, "/Shows/intro.mov"},
      {"file first", {tree_.url("Shows/intro.mov"), tree_.url("Shows")}, "/Shows"},
      {"the same path twice", {tree_.url("Shows/intro.mov"), tree_.url("Shows/intro.mov")}, "/Shows/intro.mov"},
  };
  for (const Case& c : cases) {
    Window& w = open(QStringLiteral(""));
    ASSERT_TRUE(w.add(c.urls)) << c.name;
    QStringList files = w.entries(tree_);
    // Counts the one file that all cases share, since the folder-first case also brings in
    // outro.mov.
    EXPECT_EQ(files.count(QStringLiteral("/Shows/intro.mov")), 1) << c.name;
    EXPECT_EQ(skippedRelative(w), QStringList{c.refused + " inside another path of the same add"}) << c.name;
  }
}

// A folder and a file whose name begins with the folder's are two paths side by side.
TEST_F(FileAdderTest, AFileNamedAfterAFolderBesideItIsAdded) {
  tree_.file(QStringLiteral("News/headlines.mov"));
  // "News" is a plain text prefix of "News Intro.mov". A test for being inside a folder has to
  // compare up to a path separator, or this file would be refused.
  tree_.file(QStringLiteral("News Intro.mov"));
  Window& w = open(QStringLiteral(""));
  ASSERT_TRUE(w.add({tree_.url("News"), tree_.url("News Intro.mov")}));
  EXPECT_EQ(w.entries(tree_), (QStringList{"/News/headlines.mov", "/News Intro.mov"}));
  EXPECT_TRUE(w.skipped.isEmpty()) << w.skipped.join(u'\n').toStdString();
}

// Links back to a folder the add is in would be walked for ever.
TEST_F(FileAdderTest, ALinkToAnAncestorFolderIsEnteredOnce) {
  tree_.file(QStringLiteral("Shows/a.mov"));
  tree_.file(QStringLiteral("Shows/Sub/b.mov"));
  tree_.link(tree_.path(QStringLiteral("Shows")), QStringLiteral("Shows/Sub/up"));
  // A relative target of "." resolves to the folder holding the link, so this one leads straight
  // back to Shows. The link in Sub reaches the same folder from one level down.
  tree_.link(QStringLiteral("."), QStringLiteral("Shows/self"));
  Window& w = open(QStringLiteral(""));
  ASSERT_TRUE(w.add({tree_.url("Shows")}));
  QStringList files = w.entries(tree_);
  files.sort();
  EXPECT_EQ(files, (QStringList{"/Shows/Sub/b.mov", "/Shows/a.mov"}));
  QStringList skipped = skippedRelative(w);
  skipped.sort();
  EXPECT_EQ(skipped, (QStringList{"/Shows/Sub/up loop", "/Shows/self loop"}));
}

// What cannot be read is left out and the rest of its list still comes in.
TEST_F(FileAdderTest, AnUnreadableEntryIsLeftOutAndTheWalkGoesOn) {
  tree_.file(QStringLiteral("b.mov"));
  tree_.link(tree_.path(QStringLiteral("nowhere.mov")), QStringLiteral("dangling.mov"));
  // A link to itself never resolves to a file. It gets the same reason as a missing path and a
  // dangling link.
  tree_.link(QStringLiteral("circle"), QStringLiteral("circle"));
  Window& w = open(QStringLiteral("A"));
  // The add still succeeds with three of its four paths left out, so a true result does not mean
  // that everything came in.
  ASSERT_TRUE(w.add({tree_.url("gone.mov"), tree_.url("dangling.mov"), tree_.url("circle"), tree_.url("b.mov")}));
  EXPECT_EQ(w.entries(tree_), (QStringList{"A", "/b.mov"}));
  EXPECT_EQ(skippedRelative(w),
            (QStringList{"/gone.mov unreadable", "/dangling.mov unreadable", "/circle unreadable"}));
}

TEST_F(FileAdderTest, ThePanelEnablesFoldersAndPlayableFilesOnly) {
  tree_.folder(QStringLiteral("Shows"));
  tree_.file(QStringLiteral("a.mov"));
  tree_.file(QStringLiteral("notes.txt"));
  tree_.file(QStringLiteral("show.xpls"), "<?xml version=\"1.0\"?><playlistDocument version=\"3.0\"/>");
  tree_.link(tree_.path(QStringLiteral("Shows")), QStringLiteral("linked"));
  struct Case {
    const char* name;
    bool enabled;
  };
  // The linked folder is enabled like the real one, so links are followed. The file a.mov holds
  // only a line of text and is still enabled, so its contents are not what decides.
  const std::vector<Case> cases = {{"Shows", true},     {"linked", true},     {"a.mov", true},
                                   {"notes.txt", false}, {"show.xpls", false}, {"missing.mov", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(PlaylistWindowController::panelShouldEnableURL(tree_.url(QString::fromLatin1(c.name))), c.enabled)
        << c.name;
  }
  // As if chosen: what the panel would not enable is left out.
  Window& w = open(QStringLiteral(""));
  // The filter is applied again to the chosen URLs, so a file that gets past the panel is still
  // left out, with a reason of its own.
  ASSERT_TRUE(w.controller->addChosenURLs({tree_.url("notes.txt"), tree_.url("a.mov")}, -1));
  EXPECT_EQ(w.entries(tree_), QStringList{"/a.mov"});
  EXPECT_EQ(skippedRelative(w), QStringList{"/notes.txt not enabled in the panel"});
}

TEST(FileLinksTest, LinksAreResolvedAndDanglingOnesLeadNowhere) {
  const Tree tree;
  tree.file(QStringLiteral("a.mov"));
  tree.link(tree.path(QStringLiteral("a.mov")), QStringLiteral("link.mov"));
  tree.link(tree.path(QStringLiteral("link.mov")), QStringLiteral("chain.mov"));
  tree.link(tree.path(QStringLiteral("gone.mov")), QStringLiteral("dangling.mov"));
  struct Case {
    const char* name;
    QUrl url;
    QUrl resolved;
  };
  // A path that names nothing comes back unchanged, while a link to nothing gives an empty URL, so
  // callers can tell the two apart. A remote URL also gives an empty one, even though its path
  // looks like a file.
  const std::vector<Case> cases = {
      {"a file", tree.url("a.mov"), tree.url("a.mov")},
      {"a link", tree.url("link.mov"), tree.url("a.mov")},
      {"a link to a link", tree.url("chain.mov"), tree.url("a.mov")},
      {"a path that names nothing", tree.url("none.mov"), tree.url("none.mov")},
      {"a dangling link", tree.url("dangling.mov"), QUrl()},
      {"a remote URL", QUrl(QStringLiteral("http://127.0.0.1/a.mov")), QUrl()},
  };
  for (const Case& c : cases) EXPECT_EQ(urlByResolvingSymlinksAndAliasesInPath(c.url), c.resolved) << c.name;
}

TEST(FinderLabelUtilitiesTest, FilesCarryNoLabelAndLabelNumbersKeepTheirColours) {
  const Tree tree;
  const QUrl file = QUrl::fromLocalFile(tree.file(QStringLiteral("a.mov")));
  // An empty URL has to give the same answers as a real file without a label.
  for (const QUrl& url : {file, QUrl()}) {
    EXPECT_EQ(FinderLabelUtilities::finderLabelWithURL(url), QString(""));
    EXPECT_FALSE(FinderLabelUtilities::finderLabelNumberWithURL(url));
    EXPECT_FALSE(FinderLabelUtilities::finderColorWithURL(url));
    EXPECT_TRUE(FinderLabelUtilities::finderLabelImageRepresentationWithURL(url).isEmpty());
  }
  const QStringList names{"Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"};
  // Runs from 0 to 8 to step just outside the known range of 1 to 7 at both ends. Names are looked
  // up at number - 1, so label 6 is names[5], Red, which agrees with the colour checked at the
  // end.
  for (int number = 0; number <= 8; ++number) {
    const bool known = number >= 1 && number <= 7;
    EXPECT_EQ(FinderLabelUtilities::imageNameForLabelNumber(number), known ? names[number - 1] : QString()) << number;
    EXPECT_EQ(FinderLabelUtilities::colorForLabelNumber(number).has_value(), known) << number;
  }
  EXPECT_EQ(FinderLabelUtilities::colorForLabelNumber(6), QColor(Qt::red));
}

}  // namespace
