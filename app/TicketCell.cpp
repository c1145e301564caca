/*
 * Paints a table cell in two passes: the style first draws the item without text, so background
 * and selection look as in other cells, then two lines from the entry's map go on top. The height
 * is fixed, the width left to the base class.
 */
#include "TicketCell.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

QString TicketCell::secondLine(const QVariantMap& entry) {
  return QStringLiteral("#%1 - %2").arg(entry.value(QStringLiteral("ticketID")).toString(),
                                         entry.value(QStringLiteral("zendeskApplicationTag")).toString());
}

void TicketCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem base = option;
  initStyleOption(&base, index);
  // initStyleOption has filled in the index's display text; left there, the style would draw it
  // beneath the two lines.
  base.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

  const QVariantMap entry = index.data(Qt::UserRole).toMap();
  const bool highlighted = option.state.testFlag(QStyle::State_Selected);
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(12);
  QFont bold = font;
  bold.setBold(true);

  // The painter is shared with the cells drawn after this one, so pen and font are put back.
  painter->save();
  painter->setPen(highlighted ? Qt::white : Qt::black);
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
  painter->setFont(bold);
  painter->drawText(option.rect.translated(5, 2), flags, entry.value(QStringLiteral("subject")).toString());
  painter->setFont(font);
  painter->drawText(option.rect.translated(5, 18), flags, secondLine(entry));
  painter->restore();
}

QSize TicketCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
}
