/*
 * Checks how a document names itself, counts its changes, saves, asks before closing and looks
 * after its window controllers. The test document writes its text to a real file in a temporary
 * folder and notes each attempt, while a scripted presenter stands in for the user: answers are
 * queued before the call that needs them, and the alerts and panels shown are looked at
 * afterwards. Changes come either straight through updateChangeCount() or from the document's undo
 * manager, whose groups, undos and redos move the same count. A recorder of key notifications
 * shows what observers are told and in which order.
 */
#include "DocumentBase.h"

#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"
#include "UndoManager.h"
#include "WindowController.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The alerts put these curly quotes round the document's name.
const QString kLeftQuote = QStringLiteral("\u201C");
const QString kRightQuote = QStringLiteral("\u201D");

// A document with a writer: its text into the file.
class TextDocument : public DocumentBase {
 public:
  QByteArray text = "rundown";
  std::vector<std::pair<QUrl, QString>> writes;

  bool writeToURL(const QUrl& url, const QString& typeName, QString* error) override {
    // Noted before the file is opened, so failed attempts count as well.
    writes.emplace_back(url, typeName);
    QFile file(url.toLocalFile());
    // A short write is a failure too, not only a file that cannot be opened. The reason goes to
    // the caller only if it passed somewhere to put it.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
      if (error) *error = file.errorString();
      return false;
    }
    return true;
  }
};

// Stands in for a real window: it only counts the calls the document makes and keeps the frame it
// is given.
class CountingWindowController : public WindowController {
 public:
  int shown = 0;
  int closed = 0;
  void showWindow() override { ++shown; }
  void close() override { ++closed; }
  QRectF windowFrame() const override { return frame_; }
  void setWindowFrame(const QRectF& frame, bool) override { frame_ = frame; }

 private:
  QRectF frame_;
};

// The keys a document tells of, in order.
class KeyRecorder {
 public:
  explicit KeyRecorder(DocumentBase& document) {
    // context_ is the receiver, so the connection ends with the recorder. It is declared after
    // `keys` and so destroyed before it, and no late signal can reach a list that is gone.
    QObject::connect(&document, &ObservableObject::valueChanged, &context_,
                     [this](const QString& key) { keys << key; });
  }
  QStringList keys;

 private:
  QObject context_;
};

// Empty for a file that cannot be opened as well as for an empty one, so compare with the text
// that is expected.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 1 for "Untitled", N for "Untitled N" (N ≥ 2), 0 for anything else.
int untitledNumber(const QString& name) {
  if (name == QStringLiteral("Untitled")) return 1;
  // The pattern covers the whole name, so "Untitled 12" gives 12 while "Untitled 12b" gives 0.
  // "Untitled 1" gives 0 too, because the first document carries no number.
  const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^Untitled ([0-9]+)$")).match(name);
  const int number = match.hasMatch() ? match.captured(1).toInt() : 0;
  return number >= 2 ? number : 0;
}

class DocumentBaseTest : public ::testing::Test {
 protected:
  // The document gets a plain pointer to the presenter. The presenter is declared first and so
  // outlives the document when the fixture is torn down.
  DocumentBaseTest() { document.setAlertPresenter(&presenter); }

  QString folder = TestSupport::makeTempDir("documents");
  ScriptedAlertPresenter presenter;
  TextDocument document;
};

struct FileNameCase {
  // Becomes the end of the test's name, so it has to be made of letters and digits, without
  // spaces.
  const char* name;
  QString path;
  QString displayName;
};

class DocumentBaseDisplayNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(DocumentBaseDisplayNameTest, IsTheFileNameWithoutItsLastExtension) {
  DocumentBase document;
  // The name comes from the path alone; no such file has to exist.
  document.setFileURL(QUrl::fromLocalFile(GetParam().path));
  EXPECT_EQ(document.displayName(), GetParam().displayName);
}

// Only the last extension goes, so "archive.tar.gz" keeps ".tar". A dot at the very start belongs
// to the name: ".rundown" stays whole instead of becoming empty.
INSTANTIATE_TEST_SUITE_P(
    Files, DocumentBaseDisplayNameTest,
    ::testing::Values(FileNameCase{"Extension", "/x/Show Open.xpls", "Show Open"},
                      FileNameCase{"TwoExtensions", "/x/archive.tar.gz", "archive.tar"},
                      FileNameCase{"NoExtension", "/x/Rundown", "Rundown"},
                      FileNameCase{"LeadingDot", "/x/.rundown", ".rundown"},
                      FileNameCase{"NonLatin", "/x/Émission 7.xpls", "Émission 7"}),
    [](const ::testing::TestParamInfo<FileNameCase>& info) { return std::string(info.param.name); });

TEST(DocumentBaseNameTest, ASetNameWinsAndAnEmptyOneGivesTheFileNameBack) {
  DocumentBase document;
  document.setFileURL(QUrl::fromLocalFile("/x/Show Open.xpls"));
  document.setDisplayName("Evening Show");
  EXPECT_EQ(document.displayName(), "Evening Show");
  // An empty name clears the one that was set, and the name follows the file again.
  document.setDisplayName(QString());
  EXPECT_EQ(document.displayName(), "Show Open");
}

TEST(DocumentBaseNameTest, UntitledDocumentsAreNumberedInTheOrderTheyFirstTellTheirName) {
  DocumentBase first;
  DocumentBase second;
  DocumentBase named;
  named.setFileURL(QUrl::fromLocalFile("/x/Show.xpls"));
  DocumentBase third;

  // `second` asks first, so it has the lower number; a document with a file takes none.
  const int base = untitledNumber(second.displayName());
  ASSERT_GE(base, 1) << second.displayName().toStdString();
  EXPECT_EQ(named.displayName(), "Show");
  EXPECT_EQ(untitledNumber(first.displayName()), base + 1);
  EXPECT_EQ(untitledNumber(second.displayName()), base) << "the number is given once";
  EXPECT_EQ(untitledNumber(first.displayName()), base + 1);
  EXPECT_EQ(untitledNumber(third.displayName()), base + 2);
  EXPECT_EQ(first.displayName(), QStringLiteral("Untitled %1").arg(base + 1));

  // Losing its file makes a document untitled, with the next number.
  named.setFileURL(QUrl());
  EXPECT_EQ(untitledNumber(named.displayName()), base + 3);
}

TEST(DocumentBaseNameTest, SettersTellTheirKeysOnceForEachChange) {
  DocumentBase document;
  KeyRecorder recorder(document);
  document.setFileURL(QUrl::fromLocalFile("/x/Show.xpls"));
  // The display name is drawn from the file, so a new URL tells both keys, the URL first.
  EXPECT_EQ(recorder.keys, (QStringList{"fileURL", "displayName"}));
  recorder.keys.clear();
  document.setFileType("playlist");
  document.setDisplayName("Evening");
  EXPECT_EQ(recorder.keys, (QStringList{"fileType", "displayName"}));
  recorder.keys.clear();
  document.setFileURL(QUrl::fromLocalFile("/x/Show.xpls"));
  document.setFileType("playlist");
  document.setDisplayName("Evening");
  EXPECT_TRUE(recorder.keys.isEmpty()) << "the same values again change nothing";
  EXPECT_EQ(document.fileType(), "playlist");
  EXPECT_EQ(document.fileURL(), QUrl::fromLocalFile("/x/Show.xpls"));
}

TEST(DocumentBaseChangeCountTest, FollowsTheUndoManagersGroupsUndosAndRedos) {
  DocumentBase document;
  KeyRecorder recorder(document);
  UndoManager& undo = *document.undoManager();
  int target = 0;
  // Registers itself again whenever it runs. An undo therefore leaves something to redo, and a
  // redo something to undo, so one registration is enough for the whole test.
  const std::function<void()> toggle = [&] { undo.registerUndo(&target, toggle); };

  undo.registerUndo(&target, toggle);
  EXPECT_FALSE(document.isDocumentEdited()) << "the group is still open";
  // The open group is closed by a pass of the event loop, and only then does the edit count as a
  // change.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return undo.groupingLevel() == 0; }));
  EXPECT_EQ(document.changeCount(), 1);
  EXPECT_TRUE(document.isDocumentEdited());
  EXPECT_EQ(recorder.keys, (QStringList{"documentEdited"}));

  undo.undo();
  EXPECT_EQ(document.changeCount(), 0);
  EXPECT_FALSE(document.isDocumentEdited());
  undo.redo();
  EXPECT_EQ(document.changeCount(), 1);
  // The count went 1, 0, 1, and each step flipped the edited state once.
  EXPECT_EQ(recorder.keys, (QStringList{"documentEdited", "documentEdited", "documentEdited"}));

  // Saved, then undone past the save: edited again.
  document.updateChangeCount(DocumentBase::ChangeCleared);
  EXPECT_FALSE(document.isDocumentEdited());
  undo.undo();
  // Clearing set the count to 0 while the undo stack kept its group. Undoing it gives -1, which
  // differs from the saved state just as 1 would.
  EXPECT_EQ(document.changeCount(), -1);
  EXPECT_TRUE(document.isDocumentEdited());

  recorder.keys.clear();
  document.updateChangeCount(DocumentBase::ChangeDone);  // back at the saved state
  document.updateChangeCount(DocumentBase::ChangeCleared);
  // Going from -1 to 0 flips the state and is told; clearing a count that is already 0 is not.
  EXPECT_EQ(recorder.keys, (QStringList{"documentEdited"})) << "told only when edited flips";
}

TEST(DocumentBaseChangeCountTest, AnUndoRightAfterAnEditCountsBoth) {
  DocumentBase document;
  UndoManager& undo = *document.undoManager();
  int target = 0;
  undo.registerUndo(&target, [] {});
  undo.undo();  // closes the open group (done) and undoes it
  // Closing the group adds 1 and undoing it takes 1 away, even though no event loop pass came
  // between.
  EXPECT_EQ(document.changeCount(), 0);
}

// The answer to the alert before closing an edited document.
struct CloseCase {
  const char* name;
  std::optional<int> button;  // none: the script has no answer
  bool shouldClose;
  bool saves;
};

// Joins the fixture with its presenter and document to the parameters, so each case starts from a
// fresh document.
class DocumentBaseCloseCheckTest : public DocumentBaseTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(DocumentBaseCloseCheckTest, AnswersOnceAsTheButtonSays) {
  const QString path = folder + "/Show Open.xpls";
  document.setFileURL(QUrl::fromLocalFile(path));
  document.setFileType("playlist");
  document.updateChangeCount(DocumentBase::ChangeDone);
  if (GetParam().button) presenter.answerAlert(*GetParam().button);

  // A list rather than a flag, so that a second answer would show up as well as a missing one. The
  // answer is there as soon as the call returns.
  std::vector<bool> answers;
  document.canCloseDocument([&](bool shouldClose) { answers.push_back(shouldClose); });
  EXPECT_EQ(answers, (std::vector<bool>{GetParam().shouldClose}));

  ASSERT_EQ(presenter.alerts().size(), 1u);
  const AlertRequest& alert = presenter.alerts()[0];
  EXPECT_EQ(alert.messageText,
            "Do you want to save the changes made to the document " + kLeftQuote + "Show Open" + kRightQuote + "?");
  EXPECT_EQ(alert.informativeText, "Your changes will be lost if you don't save them.");
  EXPECT_EQ(alert.buttons, (QStringList{"Save", "Cancel", "Don't Save"}));
  EXPECT_EQ(alert.style, AlertRequest::Style::Warning);
  // With no scripted answer the alert is still shown, but counted as unanswered, and the document
  // stays open.
  EXPECT_EQ(presenter.unansweredCount(), GetParam().button ? 0 : 1);

  if (GetParam().saves) {
    ASSERT_EQ(document.writes.size(), 1u);
    EXPECT_EQ(document.writes[0].first, QUrl::fromLocalFile(path));
    EXPECT_EQ(document.writes[0].second, "playlist");
    EXPECT_EQ(contents(path), "rundown");
    EXPECT_FALSE(document.isDocumentEdited());
  } else {
    EXPECT_TRUE(document.writes.empty());
    // Holds for "Don't Save" too: the document may close, but its changes are neither written nor
    // marked as saved.
    EXPECT_TRUE(document.isDocumentEdited());
  }
}

// The number is the place of the button in the alert: 0 for Save, 1 for Cancel and 2 for Don't
// Save. A dismissed alert gives -1 and counts as a cancel.
INSTANTIATE_TEST_SUITE_P(Buttons, DocumentBaseCloseCheckTest,
                         ::testing::Values(CloseCase{"Save", 0, true, true}, CloseCase{"Cancel", 1, false, false},
                                           CloseCase{"DontSave", 2, true, false},
                                           CloseCase{"Dismissed", -1, false, false},
                                           CloseCase{"NoAnswer", std::nullopt, false, false}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(DocumentBaseTest, AnUneditedDocumentClosesWithoutAsking) {
  std::vector<bool> answers;
  document.canCloseDocument([&](bool shouldClose) { answers.push_back(shouldClose); });
  // Asked again without a presenter: with no changes there is nothing to ask, so the answer is
  // still yes.
  document.setAlertPresenter(nullptr);
  document.canCloseDocument([&](bool shouldClose) { answers.push_back(shouldClose); });
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
  EXPECT_TRUE(presenter.alerts().empty());
}

TEST_F(DocumentBaseTest, AnEditedDocumentWithoutPresenterStaysOpen) {
  document.setAlertPresenter(nullptr);
  document.updateChangeCount(DocumentBase::ChangeDone);
  std::vector<bool> answers;
  document.canCloseDocument([&](bool shouldClose) { answers.push_back(shouldClose); });
  // Nobody can be asked, so the answer is no rather than a silent loss of the changes.
  EXPECT_EQ(answers, (std::vector<bool>{false}));
  EXPECT_TRUE(document.writes.empty());
}

TEST_F(DocumentBaseTest, ASaveThatFailsKeepsTheDocumentOpenAndSaysWhy) {
  // The folder is never created, so opening the file for writing fails.
  document.setFileURL(QUrl::fromLocalFile(folder + "/missing folder/Show.xpls"));
  document.updateChangeCount(DocumentBase::ChangeDone);
  // Answers are used in the order they are queued: the first goes to the question about saving,
  // the second to the alert that reports the failure.
  presenter.answerAlert(0);  // Save
  presenter.answerAlert(0);  // OK
  std::vector<bool> answers;
  document.canCloseDocument([&](bool shouldClose) { answers.push_back(shouldClose); });
  EXPECT_EQ(answers, (std::vector<bool>{false}));
  EXPECT_TRUE(document.isDocumentEdited());

  ASSERT_EQ(presenter.alerts().size(), 2u);
  const AlertRequest& failure = presenter.alerts()[1];
  EXPECT_EQ(failure.messageText, "The document " + kLeftQuote + "Show" + kRightQuote + " could not be saved.");
  EXPECT_FALSE(failure.informativeText.isEmpty());
  EXPECT_EQ(failure.buttons, (QStringList{"OK"}));
  // Both answers were used, so the failure was told once and the user was not asked again.
  EXPECT_EQ(presenter.pendingAnswerCount(), 0);
}

TEST_F(DocumentBaseTest, SavingWritesToItsFileWithItsType) {
  const QString path = folder + "/Show.xpls";
  document.setFileURL(QUrl::fromLocalFile(path));
  document.setFileType("playlist");
  document.updateChangeCount(DocumentBase::ChangeDone);
  ASSERT_TRUE(document.saveDocument());
  ASSERT_EQ(document.writes.size(), 1u);
  EXPECT_EQ(document.writes[0], std::make_pair(QUrl::fromLocalFile(path), QString("playlist")));
  EXPECT_EQ(contents(path), "rundown");
  EXPECT_EQ(document.changeCount(), 0);
  // The document knows its file already, so it is written without a panel.
  EXPECT_TRUE(presenter.savePanels().empty());
  EXPECT_TRUE(presenter.alerts().empty());
}

TEST_F(DocumentBaseTest, AnUntitledDocumentIsSavedWhereThePanelSays) {
  document.updateChangeCount(DocumentBase::ChangeDone);
  // Read before saving, because the name follows the new file afterwards.
  const QString untitled = document.displayName();
  const QString path = folder + "/Rundown.xpls";
  presenter.answerSavePanel(path);
  KeyRecorder recorder(document);

  ASSERT_TRUE(document.saveDocument());
  ASSERT_EQ(presenter.savePanels().size(), 1u);
  EXPECT_EQ(presenter.savePanels()[0].title, "Save");
  EXPECT_EQ(presenter.savePanels()[0].suggestedFileName, untitled);
  EXPECT_EQ(contents(path), "rundown");
  EXPECT_EQ(document.fileURL(), QUrl::fromLocalFile(path));
  EXPECT_EQ(document.displayName(), "Rundown");
  EXPECT_FALSE(document.isDocumentEdited());
  // The document takes on its new file first and is marked as saved last, so an observer of
  // "documentEdited" already sees the new URL and name.
  EXPECT_EQ(recorder.keys, (QStringList{"fileURL", "displayName", "documentEdited"}));
}

TEST_F(DocumentBaseTest, ACancelledOrFailedSaveOfAnUntitledDocumentLeavesItUntitled) {
  document.updateChangeCount(DocumentBase::ChangeDone);
  // No path means that the panel was cancelled. Saving stops there, before the writer is called.
  presenter.answerSavePanel(std::nullopt);
  EXPECT_FALSE(document.saveDocument());
  EXPECT_TRUE(document.writes.empty());
  EXPECT_TRUE(presenter.alerts().empty()) << "cancelling is no failure to tell";

  presenter.answerSavePanel(folder + "/missing folder/Rundown.xpls");
  presenter.answerAlert(0);
  EXPECT_FALSE(document.saveDocument());
  // The writer was tried once, for the second save only; the cancelled one left no entry.
  EXPECT_EQ(document.writes.size(), 1u);
  EXPECT_EQ(presenter.alerts().size(), 1u);
  // The chosen path becomes the document's file only after a write that worked, so the next save
  // can ask again.
  EXPECT_TRUE(document.fileURL().isEmpty());
  EXPECT_TRUE(document.isDocumentEdited());
}

TEST_F(DocumentBaseTest, TheBaseDocumentHasNoWriter) {
  // The class itself, without an override of the writer: saving fails with a message of its own,
  // which the alert passes on, and no file appears.
  DocumentBase plain;
  plain.setAlertPresenter(&presenter);
  plain.setFileURL(QUrl::fromLocalFile(folder + "/Show.xpls"));
  plain.updateChangeCount(DocumentBase::ChangeDone);
  presenter.answerAlert(0);
  EXPECT_FALSE(plain.saveDocument());
  ASSERT_EQ(presenter.alerts().size(), 1u);
  EXPECT_EQ(presenter.alerts()[0].messageText,
            "The document " + kLeftQuote + "Show" + kRightQuote + " could not be saved.");
  EXPECT_EQ(presenter.alerts()[0].informativeText, "This document cannot be saved.");
  EXPECT_TRUE(plain.isDocumentEdited());
  EXPECT_FALSE(QFile::exists(folder + "/Show.xpls"));
}

TEST(DocumentBaseWindowsTest, TheDocumentOwnsShowsAndClosesItsControllers) {
  DocumentBase document;
  auto first = std::make_shared<CountingWindowController>();
  auto second = std::make_shared<CountingWindowController>();
  document.addWindowController(first);
  document.addWindowController(second);
  // Adding a controller also sets its pointer back to the document. Removing it, closing the
  // document or destroying the document has to clear that pointer again.
  EXPECT_EQ(first->document(), &document);
  ASSERT_EQ(document.windowControllers().size(), 2u);

  document.showWindows();
  EXPECT_EQ(first->shown, 1);
  EXPECT_EQ(second->shown, 1);

  // The test keeps its own reference, so the controller can still be checked after the document
  // has let go of it.
  document.removeWindowController(first.get());
  EXPECT_EQ(first->document(), nullptr);
  ASSERT_EQ(document.windowControllers().size(), 1u);

  document.close();
  EXPECT_TRUE(document.isClosed());
  EXPECT_EQ(second->closed, 1);
  EXPECT_EQ(first->closed, 0) << "no longer the document's";
  // Closing closes the remaining controllers, detaches them and empties the list.
  EXPECT_EQ(second->document(), nullptr);
  EXPECT_TRUE(document.windowControllers().empty());

  // Added to a document that is closed already; the second close() returns without reaching it, so
  // its count stays 0.
  document.addWindowController(first);
  document.close();  // closed already: does nothing
  EXPECT_EQ(first->closed, 0);
}

TEST(DocumentBaseWindowsTest, AControllerThatOutlivesItsDocumentNoLongerPointsToIt) {
  auto controller = std::make_shared<CountingWindowController>();
  {
    DocumentBase document;
    document.addWindowController(controller);
  }
  // The document went out of scope without close(), so its destructor has to clear the pointer;
  // otherwise the controller would point to a dead object.
  EXPECT_EQ(controller->document(), nullptr);
}

}  // namespace
