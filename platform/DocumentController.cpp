/*
 * Maps file extensions to document types, builds documents through their makers and readers, and
 * keeps the open ones in a list with the front document first. Opening sets up a document
 * completely before listing it, and makes its windows only after that. Documents closed elsewhere
 * stay listed until a query prunes them. Reviewing and closing are driven by callbacks because a
 * document may answer late; the callbacks hold the documents they need but only a plain pointer to
 * the controller, which must outlive them.
 */
#include "DocumentController.h"

#include "DocumentBase.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
DocumentController* sharedController = nullptr;
}

DocumentController::DocumentController() {
  // Controllers made while the slot is taken never move up later; after the shared one is gone,
  // only a newly constructed controller fills it.
  if (!sharedController) sharedController = this;
}

DocumentController::~DocumentController() {
  if (sharedController == this) sharedController = nullptr;
}

DocumentController* DocumentController::sharedDocumentController() { return sharedController; }

void DocumentController::registerDocumentType(const QString& typeName, const QStringList& extensions,
                                              DocumentMaker maker, DocumentReader reader) {
  // Order matters: lookups by name or extension return the first match, so an earlier type wins
  // when two claim the same extension.
  types_.push_back(DocumentType{typeName, extensions, std::move(maker), std::move(reader)});
}

QString DocumentController::defaultType() const { return types_.empty() ? QString() : types_.front().name; }

QString DocumentController::typeForContentsOfURL(const QUrl& url) const {
  // Only the part after the last dot counts, in lower case: "Plan.TAR.GZ" looks up "gz". The
  // comparison is case-sensitive, hence the rule that extensions are registered in lower case.
  const QString extension = QFileInfo(url.toLocalFile()).suffix().toLower();
  if (extension.isEmpty()) return QString();
  for (const DocumentType& type : types_) {
    if (type.extensions.contains(extension)) return type.name;
  }
  return QString();
}

// The pointer leads into types_, and registering another type may move the elements, so it must
// not be kept.
const DocumentController::DocumentType* DocumentController::typeNamed(const QString& name) const {
  for (const DocumentType& type : types_) {
    if (type.name == name) return &type;
  }
  return nullptr;
}

std::shared_ptr<DocumentBase> DocumentController::makeDocument(const DocumentType& type) {
  std::shared_ptr<DocumentBase> document = type.maker ? type.maker() : nullptr;
  if (!document) return nullptr;
  document->setFileType(type.name);
  // Copied at creation: a presenter set on the controller later does not reach documents that
  // already exist.
  document->setAlertPresenter(alertPresenter_);
  return document;
}

std::shared_ptr<DocumentBase> DocumentController::openUntitledDocumentAndDisplay(bool display, QString* error) {
  const DocumentType* type = typeNamed(defaultType());
  std::shared_ptr<DocumentBase> document = type ? makeDocument(*type) : nullptr;
  if (!document) {
    if (error) *error = QStringLiteral("No document type can make a new document.");
    return nullptr;
  }
  // Listed before its windows are made, so code running in makeWindowControllers() already finds
  // it as the current document.
  addDocument(document);
  document->makeWindowControllers();
  // `display` governs showing only; the window controllers are made either way.
  if (display) document->showWindows();
  return document;
}

std::shared_ptr<DocumentBase> DocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display,
                                                                                QString* error) {
  const auto fail = [error](const QString& reason) {
    if (error) *error = reason;
    return std::shared_ptr<DocumentBase>();
  };
  if (!url.isLocalFile()) return fail(QStringLiteral("Only local files can be opened."));
  // Made absolute so that a relative path finds a document already open under its full path.
  // Symbolic links are not resolved, so two names of one file count as two documents.
  const QUrl fileURL = QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absoluteFilePath());
  if (std::shared_ptr<DocumentBase> open = documentForURL(fileURL)) {
    noteDocumentBecameFront(open.get());
    if (display) open->showWindows();
    // The open document is returned as it stands, with its unsaved edits; the file is not read
    // again.
    return open;
  }
  const DocumentType* type = typeNamed(typeForContentsOfURL(fileURL));
  if (!type) return fail(QStringLiteral("The file \"%1\" is not a document this application opens.")
                             .arg(QFileInfo(fileURL.toLocalFile()).fileName()));
  QFile file(fileURL.toLocalFile());
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
  std::shared_ptr<DocumentBase> document = makeDocument(*type);
  if (!document) return fail(QStringLiteral("No document could be made for this file."));
  // Set before reading, so the reader can already ask the document for its URL and name.
  document->setFileURL(fileURL);
  QString problem;
  // A type without a reader opens with the URL set and the contents unread. After a failed read
  // the document never enters the list.
  if (type->reader && !type->reader(*document, file.readAll(), type->name, &problem)) return fail(problem);
  addDocument(document);
  document->makeWindowControllers();
  if (display) document->showWindows();
  return document;
}

// Const because the queries call it, which is why documents_ is mutable.
void DocumentController::pruneClosed() const {
  std::erase_if(documents_, [](const std::shared_ptr<DocumentBase>& document) { return document->isClosed(); });
}

std::vector<std::shared_ptr<DocumentBase>> DocumentController::documents() const {
  pruneClosed();
  return documents_;
}

std::shared_ptr<DocumentBase> DocumentController::documentForURL(const QUrl& url) const {
  pruneClosed();
  for (const auto& document : documents_) {
    // An empty URL matches nothing; otherwise it would find the first untitled document.
    if (!url.isEmpty() && document->fileURL() == url) return document;
  }
  return nullptr;
}

std::shared_ptr<DocumentBase> DocumentController::currentDocument() const {
  pruneClosed();
  return documents_.empty() ? nullptr : documents_.front();
}

void DocumentController::addDocument(const std::shared_ptr<DocumentBase>& document) {
  if (!document) return;
  // Removing first keeps entries unique, so adding a listed document moves it to the front.
  removeDocument(document.get());
  documents_.insert(documents_.begin(), document);
}

void DocumentController::removeDocument(DocumentBase* document) {
  std::erase_if(documents_, [document](const std::shared_ptr<DocumentBase>& open) { return open.get() == document; });
}

void DocumentController::noteDocumentBecameFront(DocumentBase* document) {
  const auto found = std::find_if(documents_.begin(), documents_.end(),
                                  [document](const std::shared_ptr<DocumentBase>& open) { return open.get() == document; });
  if (found == documents_.end()) return;
  // Shifts the documents before it back by one and keeps their order: A B C with C activated
  // becomes C A B.
  std::rotate(documents_.begin(), found, found + 1);
}

void DocumentController::reviewUnsavedDocuments(bool cancellable, std::function<void(bool didReviewAll)> done) {
  (void)cancellable;
  std::vector<std::shared_ptr<DocumentBase>> edited;
  for (const auto& document : documents()) {
    if (document->isDocumentEdited()) edited.push_back(document);
  }
  // Works on a snapshot: documents that become edited during the review are not asked.
  reviewFrom(std::move(edited), 0, std::move(done));
}

void DocumentController::reviewFrom(std::vector<std::shared_ptr<DocumentBase>> documents, std::size_t index,
                                    std::function<void(bool)> done) {
  if (index >= documents.size()) {
    if (done) done(true);
    return;
  }
  // Taken out before the vector moves into the callback below, since the call still needs the
  // document.
  std::shared_ptr<DocumentBase> document = documents[index];
  document->canCloseDocument([this, documents = std::move(documents), index, done = std::move(done)](bool mayClose) mutable {
    if (!mayClose) {
      if (done) done(false);
      return;
    }
    // The captures are moved out here, so an answer may come only once. With three documents, a
    // refusal by the second ends in done(false) and the third is never asked. Documents that
    // agreed are still open.
    reviewFrom(std::move(documents), index + 1, std::move(done));
  });
}

void DocumentController::closeDocument(const std::shared_ptr<DocumentBase>& document,
                                       std::function<void(bool closed)> done) {
  if (!document) {
    if (done) done(false);
    return;
  }
  document->canCloseDocument([this, document, done = std::move(done)](bool shouldClose) {
    if (shouldClose) {
      document->close();
      // Dropped at once rather than at the next prune, so `done` already sees the list without it.
      removeDocument(document.get());
    }
    if (done) done(shouldClose);
  });
}

void DocumentController::closeAllDocuments(std::function<void(bool didCloseAll)> done) {
  const std::vector<std::shared_ptr<DocumentBase>> open = documents();
  // Starts at the full number, so that documents answering immediately cannot bring it to zero
  // before the others were asked.
  auto remaining = std::make_shared<std::size_t>(open.size());
  auto allClosed = std::make_shared<bool>(true);
  // Without this, `done` would never run, as no document would be there to count down.
  if (open.empty()) {
    if (done) done(true);
    return;
  }
  auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
  for (const auto& document : open) {
    // A refusal does not stop the loop. With three documents and one refusal the counter runs 3,
    // 2, 1, 0, the flag stays false, and done(false) is called once, after the last answer.
    closeDocument(document, [remaining, allClosed, finish](bool closed) {
      *allClosed = *allClosed && closed;
      if (--*remaining == 0 && *finish) (*finish)(*allClosed);
    });
  }
}
