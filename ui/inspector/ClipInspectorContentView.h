#pragma once

#include <QWidget>

// The panel's content: a plain view that always takes the keyboard.
class ClipInspectorContentView : public QWidget {
  Q_OBJECT
 public:
  explicit ClipInspectorContentView(QWidget* parent = nullptr) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
};
