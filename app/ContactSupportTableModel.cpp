/*
 * Presents the target's rows as a flat Qt table without keeping a copy of them. Each count, value
 * and check-box change goes straight to the target with the outlet name, column identifier and
 * row. Since the model can't notice changes by itself, `reload` has to be called when the target's
 * rows change.
 */
#include "ContactSupportTableModel.h"

#include "ContactSupportWindowTarget.h"

namespace {
const QString kSelectedColumn = QStringLiteral("selected");
}

ContactSupportTableModel::ContactSupportTableModel(QString outlet, QStringList columns, QObject* parent)
    : QAbstractTableModel(parent), outlet_(std::move(outlet)), columns_(std::move(columns)) {}

// An empty reset makes attached views drop what they know, their selection included, and ask
// again. A caller that wants to keep the selection must save it first.
void ContactSupportTableModel::reload() {
  beginResetModel();
  endResetModel();
}

int ContactSupportTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !target_) return 0;
  // A negative count from the target is shown as an empty table.
  return std::max(0, target_->numberOfRowsInTableView(outlet_));
}

int ContactSupportTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(columns_.size());
}

bool ContactSupportTableModel::isCheckColumn(int column) const {
  return column >= 0 && column < columns_.size() && columns_[column] == kSelectedColumn;
}

QVariant ContactSupportTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !target_) return {};
  const QVariant value = target_->objectValue(outlet_, columns_.value(index.column()), index.row());
  // A check column answers the check state alone, so no "true" or "false" text is drawn beside the
  // box.
  if (isCheckColumn(index.column())) {
    if (role == Qt::CheckStateRole) return value.toBool() ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  // A map (a ticket entry) is drawn by the column's cell from the user role; anything else is text.
  if (value.typeId() == QMetaType::QVariantMap) return role == Qt::UserRole ? value : QVariant();
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return value.toString();
  return {};
}

bool ContactSupportTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || !target_ || role != Qt::CheckStateRole || !isCheckColumn(index.column())) return false;
  // Qt::Checked is 2, so a partial check (1) is stored as off, just like an unchecked box (0).
  const bool on = value.toInt() == Qt::Checked;
  target_->setObjectValue(outlet_, columns_[index.column()], index.row(), on);
  return true;
}

Qt::ItemFlags ContactSupportTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Without this flag the view would not let the user toggle the box, and `setData` would not be
  // reached by a click.
  if (isCheckColumn(index.column())) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant ContactSupportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return columns_.value(section);
  return {};
}
