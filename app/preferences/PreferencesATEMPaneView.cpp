#include "PreferencesOwnPaneViews.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

// The ATEM switcher pane: its controls come with the switcher connection.
QWidget* makeATEMPreferencesView() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("atemPreferencesView"));
  auto* layout = new QVBoxLayout(view);
  auto* label = new QLabel(QStringLiteral("ATEM"), view);
  label->setEnabled(false);
  layout->addWidget(label, 0, Qt::AlignCenter);
  view->setFixedSize(520, 260);
  return view;
}
