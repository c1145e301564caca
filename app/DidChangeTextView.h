#pragma once

#include <QTextEdit>

// Told of every change of a DidChangeTextView's text.
class DidChangeTextView_Protocol {
 public:
  virtual ~DidChangeTextView_Protocol() = default;
  virtual void textViewDidChangeText() = 0;
};

// A text view that reports each change of its text to a delegate of its own, beside the text
// edit's own signals.
class DidChangeTextView : public QTextEdit {
  Q_OBJECT

 public:
  explicit DidChangeTextView(QWidget* parent = nullptr);

  // Not owned; nullptr for none.
  void setDelegate(DidChangeTextView_Protocol* delegate) { delegate_ = delegate; }
  DidChangeTextView_Protocol* delegate() const { return delegate_; }

  // Tells the delegate; called for each change of the text the user makes.
  void didChangeText();

 private:
  DidChangeTextView_Protocol* delegate_ = nullptr;
};
