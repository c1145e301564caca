/*
 * Registers a small text type with a DocumentController and follows documents from opening through
 * review to closing. The extension of a URL selects the type, its factory makes the document and
 * its reader fills it or refuses with a reason. Documents that open join the controller's list,
 * which later opens, reviews and closes work on.
 */
#include "DocumentController.h"

#include "DocumentBase.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A document type that reads any text and records it.
class TextDocument : public DocumentBase {
 public:
  // Filled by the reader in SetUp, so a test can see which file's bytes reached the document.
  QByteArray contents;
};

class DocumentControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller.registerDocumentType(
        "Text", {"txt"}, [] { return std::make_shared<TextDocument>(); },
        [](DocumentBase& document, const QByteArray& data, const QString&, QString* error) {
          // Data starting with "bad" makes the reader refuse, which gives the tests a file that
          // exists and has a known type but still cannot be opened.
          if (data.startsWith("bad")) {
            *error = "unreadable";
            return false;
          }
          // The cast relies on the factory registered alongside, which makes only TextDocument
          // objects.
          static_cast<TextDocument&>(document).contents = data;
          return true;
        });
  }
  // The file closes on return, so its contents are complete before the caller opens the URL.
  QUrl write(const QString& name, const QByteArray& data) {
    const QString path = TestSupport::makeTempDir("documents") + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return QUrl::fromLocalFile(path);
  }
  DocumentController controller;
};

}  // namespace

TEST_F(DocumentControllerTest, OpeningReadsOnceAndBringsAnOpenFileToTheFront) {
  const QUrl first = write("one.txt", "first");
  const QUrl second = write("two.txt", "second");
  auto one = controller.openDocumentWithContentsOfURL(first, false);
  auto two = controller.openDocumentWithContentsOfURL(second, false);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(static_cast<TextDocument&>(*one).contents, "first");
  EXPECT_EQ(one->fileType(), "Text");
  EXPECT_EQ(controller.currentDocument(), two);
  // A second open of the same file returns the same object instead of reading it again, and the
  // list keeps two entries in their original order.
  EXPECT_EQ(controller.openDocumentWithContentsOfURL(first, false), one);
  EXPECT_EQ(controller.documents(), (std::vector<std::shared_ptr<DocumentBase>>{one, two}));
}

TEST_F(DocumentControllerTest, FilesThatCannotBeOpenedGiveNoDocumentAndAReason) {
  // Four separate causes: the reader refuses, the extension has no registered type, the file is
  // missing, and the URL is not a local file.
  for (const QUrl& url : {write("bad.txt", "bad data"), write("picture.png", "x"), QUrl::fromLocalFile("/no/such/file.txt"),
                          QUrl("http://127.0.0.1/list.txt")}) {
    // Declared inside the loop, so a reason left by one URL cannot pass for the next.
    QString error;
    EXPECT_EQ(controller.openDocumentWithContentsOfURL(url, false, &error), nullptr) << url.toString().toStdString();
    EXPECT_FALSE(error.isEmpty());
  }
  EXPECT_TRUE(controller.documents().empty());
}

TEST_F(DocumentControllerTest, ReviewStopsAtTheFirstEditedDocumentThatRefuses) {
  auto clean = controller.openUntitledDocumentAndDisplay(false);
  auto edited = controller.openUntitledDocumentAndDisplay(false);
  edited->updateChangeCount(DocumentBase::ChangeDone);
  // No alert presenter: an edited document refuses as if "Cancel" was chosen.
  std::optional<bool> reviewed;
  // The result is checked right after the call, so the callback has to run before the call
  // returns. The optional tells "not called" apart from "refused".
  controller.reviewUnsavedDocuments(true, [&](bool all) { reviewed = all; });
  EXPECT_EQ(reviewed, false);
  edited->updateChangeCount(DocumentBase::ChangeCleared);
  // With the change count cleared there is nothing left to ask about, and the same review now
  // succeeds.
  controller.reviewUnsavedDocuments(true, [&](bool all) { reviewed = all; });
  EXPECT_EQ(reviewed, true);

  std::optional<bool> closedAll;
  controller.closeAllDocuments([&](bool all) { closedAll = all; });
  EXPECT_EQ(closedAll, true);
  // The test's own shared pointer keeps the document alive after the controller has dropped it, so
  // its state can still be read.
  EXPECT_TRUE(clean->isClosed());
  EXPECT_TRUE(controller.documents().empty());
}

TEST_F(DocumentControllerTest, TheFirstControllerIsTheSharedOne) {
  // The application's own controller may exist already; a controller made later is never shared.
  DocumentController* shared = DocumentController::sharedDocumentController();
  // Cannot be null here, because the fixture's own controller exists by now even if the
  // application made none.
  ASSERT_NE(shared, nullptr);
  DocumentController later;
  EXPECT_EQ(DocumentController::sharedDocumentController(), shared);
}
