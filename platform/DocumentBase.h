#pragma once

#include "ObservableObject.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class AlertPresenter;
class UndoManager;
class WindowController;

// Base of a document: its file, type and name, its change count, its undo manager and window
// controllers, and the check before it closes. Alerts and panels go through an alert presenter.
// Main thread only. Observable keys: "fileURL", "fileType", "displayName", "documentEdited".
class DocumentBase : public ObservableObject {
  Q_OBJECT

 public:
  enum ChangeType : int {
    ChangeDone = 0,
    ChangeUndone = 1,
    ChangeCleared = 2,
    ChangeRedone = 5,
  };

  DocumentBase();
  ~DocumentBase() override;

  QUrl fileURL() const;
  void setFileURL(const QUrl& url);
  QString fileType() const;
  void setFileType(const QString& typeName);
  // The name set by `setDisplayName`, else the file's name without its extension, else
  // "Untitled" (the first untitled document of the run) or "Untitled N".
  virtual QString displayName() const;
  void setDisplayName(const QString& name);  // empty goes back to the file's name

  // Done and redone changes count up, undone ones down; cleared sets zero. Undo groups that
  // close, undos and redos of the document's undo manager count by themselves.
  void updateChangeCount(ChangeType change);
  int changeCount() const;
  bool isDocumentEdited() const;

  UndoManager* undoManager() const;

  // Not owned; none by default (then the standard close check answers as if "Cancel").
  AlertPresenter* alertPresenter() const;
  void setAlertPresenter(AlertPresenter* presenter);

  // Window controllers, owned by the document.
  virtual void makeWindowControllers() {}
  void addWindowController(std::shared_ptr<WindowController> controller);
  void removeWindowController(WindowController* controller);
  const std::vector<std::shared_ptr<WindowController>>& windowControllers() const;
  void showWindows();

  // The check before the document closes: `answer(true)` lets it close. May answer later (after
  // an alert), but always answers exactly once.
  virtual void canCloseDocument(std::function<void(bool shouldClose)> answer);
  // Closes and removes the window controllers. Further calls do nothing.
  virtual void close();
  bool isClosed() const;

  // Saving. `writeToURL` is the document's own writer (none here: false with a reason).
  virtual bool writeToURL(const QUrl& url, const QString& typeName, QString* error);
  // Writes to the file, or to a place chosen in a save panel for an untitled document; true
  // when written, which clears the change count.
  bool saveDocument();

 protected:
  // The standard close check: an edited document asks whether to save ("Save", "Cancel",
  // "Don't Save"); saving that fails keeps the document open.
  void standardCloseCheck(const std::function<void(bool shouldClose)>& answer);

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};
