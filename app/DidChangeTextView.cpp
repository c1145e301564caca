#include "DidChangeTextView.h"

DidChangeTextView::DidChangeTextView(QWidget* parent) : QTextEdit(parent) {
  setAcceptRichText(false);
  setTabChangesFocus(true);
  connect(this, &QTextEdit::textChanged, this, [this] {
    // Text set while the signals are blocked (mirroring the controller) is not reported.
    didChangeText();
  });
}

void DidChangeTextView::didChangeText() {
  if (delegate_) delegate_->textViewDidChangeText();
}
