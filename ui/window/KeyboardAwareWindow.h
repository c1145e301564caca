#pragma once

#include <QMainWindow>

#include <functional>

class QKeyEvent;

// A window that hands its key presses to its delegate. The delegate answers whether it took the
// key; one it did not take goes on as the window's own key. Without a delegate a key does
// nothing and goes no further.
class KeyboardAwareWindow : public QMainWindow {
  Q_OBJECT

 public:
  using KeyDown = std::function<bool(QKeyEvent& event)>;

  explicit KeyboardAwareWindow(QWidget* parent = nullptr) : QMainWindow(parent) {}

  void setKeyDownDelegate(KeyDown delegate) { keyDown_ = std::move(delegate); }
  bool hasKeyDownDelegate() const { return bool(keyDown_); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  KeyDown keyDown_;
};
