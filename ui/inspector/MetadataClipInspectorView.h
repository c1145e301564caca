#pragma once

#include <QWidget>

class MetadataClipInspectorViewController;
class QLabel;
class QTableWidget;

// The Metadata pane's widget: the selection label and a read-only key and value table sorted by
// a click on a column's header.
class MetadataClipInspectorView : public QWidget {
  Q_OBJECT
 public:
  MetadataClipInspectorView(MetadataClipInspectorViewController& controller, QWidget* parent = nullptr);
  void refresh();

 private:
  MetadataClipInspectorViewController& controller_;
  QLabel* selectionValidationLabel_ = nullptr;
  QWidget* scrollView_ = nullptr;
  QTableWidget* tableView_ = nullptr;
};
