/*
 * Builds the Info pane's label and table and fills them from the controller's state. The
 * constructor registers refresh as the state observer, so data flows one way: the controller
 * changes its state, and refresh reads it back and rewrites the widgets.
 */
#include "InfoClipInspectorView.h"

#include "ClipInspectorLayout.h"
#include "InfoClipInspectorViewController.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

InfoClipInspectorView::InfoClipInspectorView(InfoClipInspectorViewController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("infoClipInspectorView"));
  setMinimumSize(kInfoPaneSize);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  selectionValidationLabel_ = new QLabel(this);
  selectionValidationLabel_->setObjectName(QStringLiteral("selectionValidationLabel"));
  selectionValidationLabel_->setAlignment(Qt::AlignCenter);
  tableView_ = new QTableWidget(0, 2, this);
  tableView_->setObjectName(QStringLiteral("tableView"));
  tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView_->setSelectionMode(QAbstractItemView::NoSelection);
  tableView_->setFocusPolicy(Qt::NoFocus);
  tableView_->horizontalHeader()->hide();
  tableView_->verticalHeader()->hide();
  // The label column is as wide as its longest text, and the value column takes the rest.
  tableView_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  tableView_->horizontalHeader()->setStretchLastSection(true);
  tableView_->setShowGrid(false);
  tableView_->verticalHeader()->setDefaultSectionSize(24);
  tableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  layout->addWidget(selectionValidationLabel_);
  layout->addWidget(tableView_, 1);
  controller_.setStateObserver([this] { refresh(); });
  // Shows the state the controller already holds, since the observer only hears of later changes.
  refresh();
}

void InfoClipInspectorView::refresh() {
  const auto& state = controller_.state();
  selectionValidationLabel_->setText(state.selectionValidationLabel);
  selectionValidationLabel_->setVisible(!state.selectionValidationLabel.isEmpty());
  // The rows below are filled even while the table is hidden.
  tableView_->setVisible(state.tableVisible);
  const int rows = controller_.numberOfRowsInTableView();
  tableView_->setRowCount(rows);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < 2; ++column) {
      auto* cell = new QTableWidgetItem(controller_.objectValueForTableColumn(column == 0 ? QStringLiteral("label") : QStringLiteral("value"), row));
      if (column == 0) cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The table takes ownership of the new cell and deletes the one it replaces, so refreshing
      // repeatedly doesn't pile up cells.
      tableView_->setItem(row, column, cell);
    }
  }
}
