/*
 * Shows the controller's metadata rows in a table, or a centred message in its place while the
 * selection is not exactly one item. A header click goes to the controller as a sort descriptor
 * and the controller orders the rows. refresh() then copies the state and the cells afresh, so the
 * widget holds no row data beyond what the table displays.
 */
#include "MetadataClipInspectorView.h"

#include "ClipInspectorLayout.h"
#include "MetadataClipInspectorViewController.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const QString kColumns[] = {QStringLiteral("key"), QStringLiteral("value")};
}

MetadataClipInspectorView::MetadataClipInspectorView(MetadataClipInspectorViewController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("metadataClipInspectorView"));
  setMinimumSize(kMetadataPaneSize);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  selectionValidationLabel_ = new QLabel(this);
  selectionValidationLabel_->setObjectName(QStringLiteral("selectionValidationLabel"));
  selectionValidationLabel_->setAlignment(Qt::AlignCenter);
  tableView_ = new QTableWidget(0, 2, this);
  tableView_->setObjectName(QStringLiteral("tableView"));
  tableView_->setHorizontalHeaderLabels({tr("Key"), tr("Value")});
  tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView_->verticalHeader()->hide();
  tableView_->horizontalHeader()->setStretchLastSection(true);
  tableView_->horizontalHeader()->setSortIndicatorShown(true);
  tableView_->horizontalHeader()->setSectionsClickable(true);
  // Row order belongs to the controller. With the table's own sorting on, rows could move while
  // refresh() is still filling them.
  tableView_->setSortingEnabled(false);
  scrollView_ = tableView_;
  scrollView_->setProperty("outlet", QStringLiteral("scrollView"));
  connect(tableView_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
    // Qt can report section -1 for no sort column, which must not index the two entries of
    // kColumns.
    if (column < 0 || column > 1) return;
    controller_.sortDescriptorsDidChange({{kColumns[column], order == Qt::AscendingOrder}});
  });
  layout->addWidget(selectionValidationLabel_);
  layout->addWidget(tableView_, 1);
  controller_.setStateObserver([this] { refresh(); });
  refresh();
}

void MetadataClipInspectorView::refresh() {
  const auto& state = controller_.state();
  selectionValidationLabel_->setText(state.selectionValidationLabel);
  selectionValidationLabel_->setVisible(!state.scrollViewVisible);
  scrollView_->setVisible(state.scrollViewVisible);
  const int rows = controller_.numberOfRowsInTableView();
  // The rows have to exist before setItem() can fill them; the table owns each new item and
  // deletes the one it replaces.
  tableView_->setRowCount(rows);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < 2; ++column)
      tableView_->setItem(row, column, new QTableWidgetItem(controller_.objectValueForTableColumn(kColumns[column], row).toString()));
  }
}
