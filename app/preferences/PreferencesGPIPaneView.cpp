#include "PreferencesOwnPaneViews.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

// The GPI pane: its controls come with the GPI box's routing.
QWidget* makeGPIPreferencesView() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("tallyvoxPreferencesView"));
  auto* layout = new QVBoxLayout(view);
  auto* label = new QLabel(QStringLiteral("GPI"), view);
  label->setEnabled(false);
  layout->addWidget(label, 0, Qt::AlignCenter);
  view->setFixedSize(520, 320);
  return view;
}
