#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <any>
#include <functional>
#include <memory>

// Toolkit-free state of the preference window's controls. The pane controllers decide on these;
// the window's widgets mirror them (ControlBinding.h) and hand the operator's changes back through
// the `user...` operations, which change the state and then run the control's action, as a
// control's target and action do. Programmatic changes never run the action. Main thread.
class ControlModel : public QObject {
  Q_OBJECT

 public:
  explicit ControlModel(QObject* parent = nullptr) : QObject(parent) {}

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  // Where the control sits in its superview, for the few controls whose place code decides.
  QPoint origin() const { return origin_; }
  void setOrigin(QPoint origin);

  // The operator's action; none does nothing.
  void setAction(std::function<void()> action) { action_ = std::move(action); }
  void performAction();

 signals:
  // Any state a widget shows changed.
  void changed();

 protected:
  void notify() { emit changed(); }

 private:
  std::function<void()> action_;
  bool enabled_ = true;
  bool hidden_ = false;
  QPoint origin_;
};

// One item of a pop-up button.
struct PopUpItem {
  QString title;
  int tag = 0;
  bool enabled = true;
  // A std::shared_ptr<T> or nothing, and the object's address for identity tests.
  std::any representedObject;
  const void* representedIdentity = nullptr;

  template <class T>
  void setRepresentedObject(std::shared_ptr<T> object) {
    representedIdentity = object.get();
    representedObject = object ? std::any(std::move(object)) : std::any();
  }
  template <class T>
  std::shared_ptr<T> represented() const {
    const auto* object = std::any_cast<std::shared_ptr<T>>(&representedObject);
    return object ? *object : nullptr;
  }
  bool hasRepresentedObject() const { return representedIdentity != nullptr; }
};

// A pop-up button: its items, in order, and the selected one (-1 for none).
class PopUpButtonModel : public ControlModel {
  Q_OBJECT

 public:
  explicit PopUpButtonModel(QObject* parent = nullptr) : ControlModel(parent) {}

  const QList<PopUpItem>& items() const { return items_; }
  int numberOfItems() const { return int(items_.size()); }
  const PopUpItem* itemAtIndex(int index) const;
  QStringList itemTitles() const;

  void removeAllItems();
  // Appends an item; an item already titled so is removed first (titles stay unique).
  void addItemWithTitle(const QString& title);
  // Appends without the title test (menus whose titles repeat).
  void addItem(PopUpItem item);
  void insertItem(PopUpItem item, int index);
  void removeItemAtIndex(int index);
  // Replaces the item at `index` (same place, selection kept).
  void setItem(int index, PopUpItem item);
  void setItemEnabled(int index, bool enabled);
  void setItemTitle(int index, const QString& title);
  void setItemTag(int index, int tag);
  template <class T>
  void setItemRepresentedObject(int index, std::shared_ptr<T> object) {
    if (index < 0 || index >= numberOfItems()) return;
    items_[index].setRepresentedObject(std::move(object));
    notify();
  }

  // -1 when absent.
  int indexOfItemWithTitle(const QString& title) const;
  int indexOfItemWithTag(int tag) const;
  int indexOfItemWithRepresentedIdentity(const void* identity) const;

  int indexOfSelectedItem() const { return selectedIndex_; }
  const PopUpItem* selectedItem() const { return itemAtIndex(selectedIndex_); }
  QString titleOfSelectedItem() const;
  int selectedTag() const;  // -1 with no selection
  // Out of range selects nothing.
  void selectItemAtIndex(int index);
  // Whether an item was found; nothing found selects nothing (as the platform's pop-up does).
  bool selectItemWithTitle(const QString& title);
  bool selectItemWithTag(int tag);

  // The operator chose the item at `index`: selects it, then runs the action.
  void userSelectItemAtIndex(int index);

 private:
  QList<PopUpItem> items_;
  int selectedIndex_ = -1;
};

// A check box: on or off.
class CheckBoxModel : public ControlModel {
  Q_OBJECT

 public:
  explicit CheckBoxModel(QObject* parent = nullptr) : ControlModel(parent) {}

  bool isOn() const { return on_; }
  void setOn(bool on);
  QString title() const { return title_; }
  void setTitle(const QString& title);
  // The operator turned it on or off: sets it, then runs the action.
  void userSetOn(bool on);

 private:
  bool on_ = false;
  QString title_;
};

// A text field (or a label, when its action is never run).
class TextFieldModel : public ControlModel {
  Q_OBJECT

 public:
  explicit TextFieldModel(QObject* parent = nullptr) : ControlModel(parent) {}

  QString text() const { return text_; }
  void setText(const QString& text);
  // The operator ended editing with this text (Return, or leaving the field): sets it, then runs
  // the action.
  void userEndEditing(const QString& text);

 private:
  QString text_;
};

// A push button, an image or a box whose state is only its enabled and hidden flags.
class ButtonModel : public ControlModel {
  Q_OBJECT

 public:
  explicit ButtonModel(QObject* parent = nullptr) : ControlModel(parent) {}

  QString title() const { return title_; }
  void setTitle(const QString& title);
  // The operator pressed it: runs the action when enabled.
  void userPress();

 private:
  QString title_;
};

// An image view: the name of the image it shows (empty: none).
class ImageViewModel : public ControlModel {
  Q_OBJECT

 public:
  explicit ImageViewModel(QObject* parent = nullptr) : ControlModel(parent) {}

  QString imageName() const { return imageName_; }
  void setImageName(const QString& name);

 private:
  QString imageName_;
};

// A spinning progress indicator.
class ProgressIndicatorModel : public ControlModel {
  Q_OBJECT

 public:
  explicit ProgressIndicatorModel(QObject* parent = nullptr) : ControlModel(parent) {}

  bool isAnimating() const { return animating_; }
  void startAnimation();
  void stopAnimation();

 private:
  bool animating_ = false;
};
