/*
 * Keeps a document's state in a private struct and turns changes to it into key notifications.
 * Undo manager events feed the change count, and a count other than zero is what makes the
 * document edited. That decides whether the close check asks anything; its "Save" answer runs
 * saveDocument, which calls the virtual writer and, once that succeeds, stores the URL and clears
 * the count. Window controllers are shared pointers that hold a plain pointer back to the
 * document, so leaving the list also resets that pointer.
 */
#include "DocumentBase.h"

#include "AlertPresenter.h"
#include "UndoManager.h"
#include "WindowController.h"

#include <algorithm>
#include <utility>

namespace {

// Untitled documents are numbered in the order they first tell their name. Main thread only.
int nextUntitledNumber() {
  static int last = 0;
  return ++last;
}

// The file's name without its last extension; a leading dot is part of the name.
QString nameWithoutExtension(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  // "notes.tar.gz" gives "notes.tar". ".profile" (dot at 0) and "README" (dot at -1) stay whole.
  return dot > 0 ? fileName.left(dot) : fileName;
}

QString quoted(const QString& name) { return QStringLiteral("\u201C") + name + QStringLiteral("\u201D"); }

}  // namespace

struct DocumentBase::Private {
  QUrl fileURL;
  QString fileType;
  QString displayName;
  // Zero means no number was handed out yet. It is mutable because the const displayName() assigns
  // it on first need.
  mutable int untitledNumber = 0;
  // Signed on purpose: undoing past the last save gives -1, which still counts as edited, and the
  // redo brings it back to 0.
  int changeCount = 0;
  std::unique_ptr<UndoManager> undoManager = std::make_unique<UndoManager>();
  AlertPresenter* alertPresenter = nullptr;
  std::vector<std::shared_ptr<WindowController>> windowControllers;
  bool closed = false;
};

DocumentBase::DocumentBase() : d_(std::make_unique<Private>()) {
  // The callback captures the bare `this`; the manager is owned by d_ and so goes away together
  // with the document.
  d_->undoManager->addObserver([this](UndoManager::Event event) {
    switch (event) {
      case UndoManager::Event::DidCloseUndoGroup:
        updateChangeCount(ChangeDone);
        break;
      case UndoManager::Event::DidUndoChange:
        updateChangeCount(ChangeUndone);
        break;
      case UndoManager::Event::DidRedoChange:
        updateChangeCount(ChangeRedone);
        break;
    }
  });
}

DocumentBase::~DocumentBase() {
  // Controllers that someone else still holds must not point here any more.
  for (const auto& controller : d_->windowControllers) controller->setDocument(nullptr);
}

QUrl DocumentBase::fileURL() const { return d_->fileURL; }

void DocumentBase::setFileURL(const QUrl& url) {
  if (url == d_->fileURL) return;
  d_->fileURL = url;
  didChangeValueForKey(QStringLiteral("fileURL"));
  // The name may derive from the URL, so its observers are told too, even when a name set by hand
  // hides the change.
  didChangeValueForKey(QStringLiteral("displayName"));
}

QString DocumentBase::fileType() const { return d_->fileType; }

void DocumentBase::setFileType(const QString& typeName) {
  if (typeName == d_->fileType) return;
  d_->fileType = typeName;
  didChangeValueForKey(QStringLiteral("fileType"));
}

QString DocumentBase::displayName() const {
  if (!d_->displayName.isEmpty()) return d_->displayName;
  const QString fileName = d_->fileURL.fileName();
  if (!fileName.isEmpty()) return nameWithoutExtension(fileName);
  // The number is taken once and kept, so repeated calls agree. A document that has a file or a
  // set name when asked uses up no number.
  if (d_->untitledNumber == 0) d_->untitledNumber = nextUntitledNumber();
  if (d_->untitledNumber == 1) return QStringLiteral("Untitled");
  return QStringLiteral("Untitled %1").arg(d_->untitledNumber);
}

void DocumentBase::setDisplayName(const QString& name) {
  if (name == d_->displayName) return;
  d_->displayName = name;
  didChangeValueForKey(QStringLiteral("displayName"));
}

void DocumentBase::updateChangeCount(ChangeType change) {
  const bool wasEdited = isDocumentEdited();
  switch (change) {
    case ChangeDone:
    case ChangeRedone:
      ++d_->changeCount;
      break;
    case ChangeUndone:
      --d_->changeCount;
      break;
    case ChangeCleared:
      d_->changeCount = 0;
      break;
    default:
      // Values outside the four known kinds, such as 3, change nothing and notify nobody.
      return;
  }
  // Observers hear only of the switch between clean and edited: going from 0 to 1 notifies, from 1
  // to 2 does not.
  if (wasEdited != isDocumentEdited()) didChangeValueForKey(QStringLiteral("documentEdited"));
}

int DocumentBase::changeCount() const { return d_->changeCount; }

bool DocumentBase::isDocumentEdited() const { return d_->changeCount != 0; }

UndoManager* DocumentBase::undoManager() const { return d_->undoManager.get(); }

AlertPresenter* DocumentBase::alertPresenter() const { return d_->alertPresenter; }

void DocumentBase::setAlertPresenter(AlertPresenter* presenter) { d_->alertPresenter = presenter; }

void DocumentBase::addWindowController(std::shared_ptr<WindowController> controller) {
  if (!controller) return;
  auto& controllers = d_->windowControllers;
  // Adding the same controller twice keeps a single entry, so one removal is enough to release it.
  if (std::find(controllers.begin(), controllers.end(), controller) != controllers.end()) return;
  controller->setDocument(this);
  controllers.push_back(std::move(controller));
}

void DocumentBase::removeWindowController(WindowController* controller) {
  auto& controllers = d_->windowControllers;
  const auto it = std::find_if(controllers.begin(), controllers.end(),
                               [controller](const auto& held) { return held.get() == controller; });
  if (it == controllers.end()) return;
  // Held until it is off the list, so that it outlives its own removal.
  const std::shared_ptr<WindowController> removed = *it;
  controllers.erase(it);
  removed->setDocument(nullptr);
}

const std::vector<std::shared_ptr<WindowController>>& DocumentBase::windowControllers() const {
  return d_->windowControllers;
}

void DocumentBase::showWindows() {
  // Iterates over a copy, so that a controller may be added or removed while a window is being
  // shown.
  const auto controllers = d_->windowControllers;
  for (const auto& controller : controllers) controller->showWindow();
}

void DocumentBase::canCloseDocument(std::function<void(bool shouldClose)> answer) { standardCloseCheck(answer); }

void DocumentBase::close() {
  if (d_->closed) return;
  // Set before any controller is closed, so that a close() arriving back from one of them returns
  // at once.
  d_->closed = true;
  const auto controllers = d_->windowControllers;
  for (const auto& controller : controllers) controller->close();
  // A controller that already left the list during its own close() is not found here, and the call
  // does nothing.
  for (const auto& controller : controllers) removeWindowController(controller.get());
}

bool DocumentBase::isClosed() const { return d_->closed; }

bool DocumentBase::writeToURL(const QUrl& url, const QString& typeName, QString* error) {
  (void)url;
  (void)typeName;
  if (error) *error = QStringLiteral("This document cannot be saved.");
  return false;
}

bool DocumentBase::saveDocument() {
  QUrl url = d_->fileURL;
  if (url.isEmpty()) {
    if (!d_->alertPresenter) return false;
    const std::optional<QString> path =
        d_->alertPresenter->runSavePanel(QStringLiteral("Save"), displayName(), QStringList());
    // Leaving the panel without a path is not an error: no alert is shown, and the document keeps
    // its edits.
    if (!path || path->isEmpty()) return false;
    url = QUrl::fromLocalFile(*path);
  }
  QString error;
  if (!writeToURL(url, d_->fileType, &error)) {
    if (d_->alertPresenter) {
      AlertRequest alert;
      alert.messageText = QStringLiteral("The document %1 could not be saved.").arg(quoted(displayName()));
      alert.informativeText = error;
      alert.buttons = QStringList{QStringLiteral("OK")};
      d_->alertPresenter->runModal(alert);
    }
    return false;
  }
  // Stored only after the write succeeded, so a failed first save leaves the document untitled and
  // its change count untouched.
  setFileURL(url);
  updateChangeCount(ChangeCleared);
  return true;
}

void DocumentBase::standardCloseCheck(const std::function<void(bool shouldClose)>& answer) {
  // Captures `answer` by reference, which holds because the alert is modal and each reply is given
  // before this method returns.
  const auto reply = [&answer](bool shouldClose) {
    if (answer) answer(shouldClose);
  };
  if (!isDocumentEdited()) return reply(true);
  // With nobody to ask, refusing is the choice that keeps the unsaved changes.
  if (!d_->alertPresenter) return reply(false);
  AlertRequest alert;
  alert.messageText =
      QStringLiteral("Do you want to save the changes made to the document %1?").arg(quoted(displayName()));
  alert.informativeText = QStringLiteral("Your changes will be lost if you don't save them.");
  alert.buttons = QStringList{QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")};
  alert.style = AlertRequest::Style::Warning;
  // The result is an index into the button list above, so reordering the buttons means changing
  // these cases: 0 is "Save", 1 "Cancel", 2 "Don't Save".
  switch (d_->alertPresenter->runModal(alert)) {
    case 0:
      // A dismissed save panel or a failed write yields false here, and the document stays open.
      return reply(saveDocument());
    case 2:
      return reply(true);
    default:  // "Cancel", or dismissed
      return reply(false);
  }
}
