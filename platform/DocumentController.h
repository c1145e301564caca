#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class AlertPresenter;
class DocumentBase;

// The application's open documents: a maker and a reader per document type, the documents in
// front-to-back order, opening, the review before quitting and closing them all. The first
// controller made is the shared one. Main thread only.
class DocumentController {
 public:
  using DocumentMaker = std::function<std::shared_ptr<DocumentBase>()>;
  // Reads a file's contents into a new document of the type; false with a reason when it cannot.
  using DocumentReader = std::function<bool(DocumentBase& document, const QByteArray& data, const QString& typeName,
                                            QString* error)>;

  DocumentController();
  virtual ~DocumentController();
  DocumentController(const DocumentController&) = delete;
  DocumentController& operator=(const DocumentController&) = delete;

  // The first controller made while it lives; none before or after.
  static DocumentController* sharedDocumentController();

  // A document type: its name, the file extensions it reads (lower case, without the dot), the
  // maker and the reader. The first type registered is the type of untitled documents. Several
  // type names may share one maker.
  void registerDocumentType(const QString& typeName, const QStringList& extensions, DocumentMaker maker,
                            DocumentReader reader);
  QString defaultType() const;
  // The registered type reading files with the extension of `path`; empty when none does.
  QString typeForContentsOfURL(const QUrl& url) const;

  // Not owned; handed to every document the controller makes.
  AlertPresenter* alertPresenter() const { return alertPresenter_; }
  void setAlertPresenter(AlertPresenter* presenter) { alertPresenter_ = presenter; }

  // A new untitled document of the default type, added at the front; `display` makes and shows
  // its windows. None when no type is registered.
  std::shared_ptr<DocumentBase> openUntitledDocumentAndDisplay(bool display, QString* error = nullptr);
  // The open document of that file brought to the front, else a new one read from the file and
  // added at the front. None, with the reason, when the file cannot be read or has no type.
  std::shared_ptr<DocumentBase> openDocumentWithContentsOfURL(const QUrl& url, bool display,
                                                              QString* error = nullptr);

  // Front to back; closed documents are dropped.
  std::vector<std::shared_ptr<DocumentBase>> documents() const;
  std::shared_ptr<DocumentBase> documentForURL(const QUrl& url) const;
  // The front document; none when no document is open.
  std::shared_ptr<DocumentBase> currentDocument() const;
  void addDocument(const std::shared_ptr<DocumentBase>& document);
  void removeDocument(DocumentBase* document);
  // A window of the document became active: the document moves to the front.
  void noteDocumentBecameFront(DocumentBase* document);

  // Asks each edited document, front to back, whether it may close (it may offer to save);
  // `done(false)` as soon as one refuses, `done(true)` when all agreed. Subclasses put their
  // own step before it.
  virtual void reviewUnsavedDocuments(bool cancellable, std::function<void(bool didReviewAll)> done);
  // Asks each document in turn and closes those that agree; `done(true)` when none is left.
  void closeAllDocuments(std::function<void(bool didCloseAll)> done);
  // Asks the document and closes it when it agrees; `done` gets whether it closed.
  void closeDocument(const std::shared_ptr<DocumentBase>& document, std::function<void(bool closed)> done = {});

 private:
  struct DocumentType {
    QString name;
    QStringList extensions;
    DocumentMaker maker;
    DocumentReader reader;
  };
  const DocumentType* typeNamed(const QString& name) const;
  std::shared_ptr<DocumentBase> makeDocument(const DocumentType& type);
  void pruneClosed() const;
  void reviewFrom(std::vector<std::shared_ptr<DocumentBase>> documents, std::size_t index,
                  std::function<void(bool)> done);

  std::vector<DocumentType> types_;
  mutable std::vector<std::shared_ptr<DocumentBase>> documents_;
  AlertPresenter* alertPresenter_ = nullptr;
};
