#pragma once

#include <QWidget>

class InfoClipInspectorViewController;
class QLabel;
class QTableWidget;

// The Info pane's widget: the selection label and a read-only table of the nine facts.
class InfoClipInspectorView : public QWidget {
  Q_OBJECT
 public:
  InfoClipInspectorView(InfoClipInspectorViewController& controller, QWidget* parent = nullptr);
  void refresh();

 private:
  InfoClipInspectorViewController& controller_;
  QLabel* selectionValidationLabel_ = nullptr;
  QTableWidget* tableView_ = nullptr;
};
