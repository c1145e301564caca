// The real window's Add command and its file panel, offscreen: the panel opens window-modal
// without blocking, greys out what its filter refuses and answers what was chosen.

#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "RealPlaylistWindow.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Opens the window's file panel over a temporary folder and checks what comes back from it. SetUp
// creates the files and a window with two clips; a test then opens the panel through the Add
// command or runOpenPanel, selects a name and presses Open. The chosen URLs go to a callback or,
// with Add, into the document. The panel does not block, so the test can press its buttons itself,
// and it drains the main queue before relying on what follows the answer.
class PlaylistWindowOpenPanelTest : public ::testing::Test, protected RealPlaylistWindow {
 protected:
  void SetUp() override {
    // The canonical path has symbolic links resolved, so it can be compared with the paths the
    // panel and the document report.
    folder_ = QDir(TestSupport::makeTempDir(QStringLiteral("panel"))).canonicalPath();
    for (const char* name : {"a.mov", "b.mov", "notes.txt"}) {
      QFile file(folder_ + QLatin1Char('/') + QLatin1String(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(folder_).mkdir(QStringLiteral("Shows")));
    // Gives the folder one media file, so that adding the folder has exactly one clip to yield.
    QFile inside(folder_ + QStringLiteral("/Shows/c.mov"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    open(QStringLiteral("AB"));
  }
  // Finds the panel by its object name. A closed panel is still found until it has been deleted.
  QFileDialog* panel() const { return window_->findChild<QFileDialog*>(QStringLiteral("openPanel")); }
  // The panel's Open button, as the operator presses it.
  static void pressOpen(QFileDialog* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    ASSERT_TRUE(open);
    open->click();
  }
  QUrl url(const QString& name) const { return QUrl::fromLocalFile(folder_ + QLatin1Char('/') + name); }

  QString folder_;
};

// Follows Add from its menu entry and keys to the clip in the document.
TEST_F(PlaylistWindowOpenPanelTest, TheAddMenuItemOpensAWindowModalPanelOfFilesAndFolders) {
  auto* item = window_->findChild<QAction*>(QStringLiteral("addClipsMenuItem"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
  // No other command of the window answers to the same keys.
  for (const QAction* other : window_->findChildren<QAction*>()) {
    if (other != item && !other->shortcut().isEmpty()) {
      EXPECT_NE(other->shortcut(), item->shortcut());
    }
  }
  const QMenu* file = nullptr;
  for (const QAction* menu : window_->menuBar()->actions()) {
    if (menu->text() == QStringLiteral("File")) file = menu->menu();
  }
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->actions().contains(item));

  item->trigger();
  QFileDialog* dialog = panel();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  // pressOpen() looks for the button box among the dialog's child widgets, and a native panel
  // would not have it there.
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  ASSERT_TRUE(dialog->proxyModel());

  // A folder chosen is answered, not entered; it goes in at the end.
  dialog->setDirectory(folder_);
  dialog->selectFile(QStringLiteral("Shows"));
  pressOpen(dialog);
  // Lets the work queued by the answer run before the document is read.
  TestSupport::drainMainQueue();
  // Holds both when the panel has been deleted and when it is merely hidden and waiting for that.
  EXPECT_FALSE(panel() && panel()->isVisible());
  // Two clips from SetUp and one from the folder. The folder itself does not become an item; its
  // c.mov does, at index 2.
  ASSERT_EQ(document_->playlistItemsCount(), 3u);
  EXPECT_EQ(document_->playlistItemAtIndex(2)->mediaFilePath(), folder_ + QStringLiteral("/Shows/c.mov"));
}

// Calls runOpenPanel directly with different options. The filter refuses notes.txt, and pressing
// Open on it must neither answer nor close the panel.
TEST_F(PlaylistWindowOpenPanelTest, ThePanelAnswersWhatItsOptionsAllow) {
  struct Case {
    const char* name;
    PlaylistWindowView::OpenPanelOptions options;
    QString typed;
    bool accepted;
    QList<QUrl> answer;
  };
  PlaylistWindowView::OpenPanelOptions both;
  both.canChooseDirectories = true;
  both.allowsMultipleSelection = true;
  both.shouldEnableURL = &PlaylistWindowController::panelShouldEnableURL;
  // Folders and multiple selection keep their defaults here; only the filter is set.
  PlaylistWindowView::OpenPanelOptions oneFile;
  oneFile.shouldEnableURL = &PlaylistWindowController::panelShouldEnableURL;
  const std::vector<Case> cases = {
      {"a media file", both, QStringLiteral("a.mov"), true, {url("a.mov")}},
      {"a folder", both, QStringLiteral("Shows"), true, {url("Shows")}},
      {"one file", oneFile, QStringLiteral("b.mov"), true, {url("b.mov")}},
      {"a file the filter refuses", both, QStringLiteral("notes.txt"), false, {}},
  };
  // Takes each case by value, because the directory is filled in on the copy.
  for (Case c : cases) {
    c.options.directory = folder_;
    // An optional keeps "not answered yet" apart from an answer with no files, which is what
    // Cancel gives.
    std::optional<QList<QUrl>> answered;
    window_->runOpenPanel(c.options, [&answered](const QList<QUrl>& urls) { answered = urls; });
    QFileDialog* dialog = panel();
    ASSERT_TRUE(dialog) << c.name;
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), folder_) << c.name;
    dialog->selectFile(c.typed);
    pressOpen(dialog);
    EXPECT_EQ(answered.has_value(), c.accepted) << c.name;
    if (!answered) {
      // Still open: Cancel answers nothing.
      static_cast<QDialog*>(dialog)->reject();
      ASSERT_TRUE(answered) << c.name;
    }
    EXPECT_EQ(*answered, c.answer) << c.name;
    TestSupport::drainMainQueue();
    // Qt deletes a deleteLater() object only when that event is delivered. Sending it by hand
    // removes the old panel, so that panel() finds the new one in the next round.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
