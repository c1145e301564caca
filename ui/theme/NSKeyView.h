#pragma once

#include <QWidget>

// A plain view that takes the keyboard focus, by click or by tab.
class NSKeyView : public QWidget {
  Q_OBJECT

 public:
  explicit NSKeyView(QWidget* parent = nullptr) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
};
