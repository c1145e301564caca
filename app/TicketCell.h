#pragma once

#include <QStyledItemDelegate>

// Draws one ticket entry ("subject", "ticketID", "zendeskApplicationTag") of the ticket table's
// column "tickets" in two lines: the subject in bold and "#number - tag" below it. The entry is
// the index's Qt::UserRole value, a QVariantMap.
class TicketCell : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  static constexpr int kRowHeight = 38;
  static QString secondLine(const QVariantMap& entry);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
