#pragma once

#include <QSize>
#include <QString>

#include <functional>

class ClipInspectorWindowController;
class UndoManager;

// A key press in the inspector panel: Command is Ctrl, Option is Alt.
struct ClipInspectorKeyEvent {
  enum class Key { Character, Tab, Space, LeftArrow, RightArrow, Other };
  Key key = Key::Character;
  QString characters;  // the key's character without modifiers, lower case
  bool command = false;
  bool option = false;
  bool shift = false;
};

// The base of the inspector's panes. A pane keeps what its controls show in its own state and
// tells its widgets through `setStateObserver` when it changed; it reaches the shown items only
// through its delegate. Main thread only.
class ClipInspectorViewController {
 public:
  explicit ClipInspectorViewController(ClipInspectorWindowController* delegate = nullptr) : delegate_(delegate) {}
  virtual ~ClipInspectorViewController() = default;
  ClipInspectorViewController(const ClipInspectorViewController&) = delete;
  ClipInspectorViewController& operator=(const ClipInspectorViewController&) = delete;

  void setName(const QString& name) { name_ = name; }
  QString name() const { return name_; }
  ClipInspectorWindowController* delegate() const { return delegate_; }
  void setDelegate(ClipInspectorWindowController* delegate) { delegate_ = delegate; }

  void didBecomeKeyView() {
    isKeyView_ = true;
    updateContents();
  }
  void didResignKeyView() { isKeyView_ = false; }
  bool isKeyView() const { return isKeyView_; }

  // Refreshes the pane from the inspector's items.
  virtual void updateContents() {}
  // After the pane has been put on screen.
  virtual void paneDidChange() {}
  // The current document's undo manager; none without a document.
  UndoManager* undoManager() const;

  // The size of the pane's view: its widget sets it when it is made.
  QSize viewFrameSize() const { return viewFrameSize_; }
  void setViewFrameSize(QSize size) { viewFrameSize_ = size; }

  // Told after every change of what the pane shows.
  void setStateObserver(std::function<void()> observer) { stateObserver_ = std::move(observer); }

 protected:
  void stateDidChange() {
    if (stateObserver_) stateObserver_();
  }

 private:
  ClipInspectorWindowController* delegate_ = nullptr;
  bool isKeyView_ = false;
  QString name_;
  QSize viewFrameSize_;
  std::function<void()> stateObserver_;
};
