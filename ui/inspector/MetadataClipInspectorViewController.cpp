/*
 * Turns the window controller's selection into the Metadata pane's state: a message for zero or
 * several items, sorted text rows for exactly one. updateContents() sets the state, builds the
 * rows, applies the remembered sort order and then reports the change, so an observer finds rows
 * and state in step. The row getters check the selection again on each call.
 */
#include "MetadataClipInspectorViewController.h"

#include "ClipInspectorLayout.h"
#include "ClipInspectorWindowController.h"

#include <algorithm>

MetadataClipInspectorViewController::MetadataClipInspectorViewController(ClipInspectorWindowController* delegate)
    : ClipInspectorViewController(delegate) {
  setViewFrameSize(kMetadataPaneSize);
}

// Guards the row getters against stale rows: once the selection is no longer one item they answer
// empty, even before updateContents() has run.
bool MetadataClipInspectorViewController::showsOneItem() const { return delegate() && delegate()->clipsArray().size() == 1; }

void MetadataClipInspectorViewController::updateContents() {
  metadataArray_.reset();
  const std::size_t count = delegate() ? delegate()->clipsArray().size() : 0;
  if (count == 0) {
    state_.selectionValidationLabel = QStringLiteral("No Selection");
    state_.scrollViewVisible = false;
  } else if (count == 1) {
    // The label keeps its former text here; the view hides it whenever the table is visible.
    state_.scrollViewVisible = true;
  } else {
    state_.selectionValidationLabel = QStringLiteral("Multiple Selection");
    state_.scrollViewVisible = false;
  }
  metadataArray_ = buildMetadataArray();
  sortRows();
  stateDidChange();
}

// No value means there is no single item; an item without metadata gives an empty list instead.
std::optional<std::vector<MetadataObject>> MetadataClipInspectorViewController::buildMetadataArray() const {
  if (!showsOneItem()) return std::nullopt;
  std::vector<MetadataObject> rows;
  const QVariantMap metadata = delegate()->clipsArray().front()->metadata().value_or(QVariantMap());
  // QVariantMap iterates in ascending key order, which is the row order until a sort is chosen.
  // Each key gains a leading space, so "artist" is shown as " artist".
  for (auto it = metadata.constBegin(); it != metadata.constEnd(); ++it)
    rows.emplace_back(QStringLiteral(" %1").arg(it.key()), descriptionOfValue(it.value()));
  return rows;
}

QString MetadataClipInspectorViewController::descriptionOfValue(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads "0.3".
    case QMetaType::Float: return QString::number(value.toDouble(), 'g', 17 - 2);
    case QMetaType::QByteArray: {
      // Bytes as hex, in groups of four.
      const QByteArray hex = value.toByteArray().toHex();
      QString text;
      // Eight hex digits are four bytes, so the bytes 01 02 03 04 05 give "<01020304 05>" and an
      // empty array gives "<>".
      for (qsizetype i = 0; i < hex.size(); i += 8) {
        if (i) text += QLatin1Char(' ');
        text += QString::fromLatin1(hex.mid(i, 8));
      }
      return QStringLiteral("<%1>").arg(text);
    }
    default: break;
  }
  if (value.isValid() && !value.isNull() && value.canConvert<QString>()) return value.toString();
  return QStringLiteral("error");
}

int MetadataClipInspectorViewController::numberOfRowsInTableView() const {
  if (!showsOneItem() || !metadataArray_) return 0;
  return int(metadataArray_->size());
}

QVariant MetadataClipInspectorViewController::objectValueForTableColumn(const QString& columnIdentifier, int row) const {
  if (!showsOneItem() || !metadataArray_ || row < 0 || row >= int(metadataArray_->size())) return {};
  const MetadataObject& object = metadataArray_->at(std::size_t(row));
  return columnIdentifier == QLatin1String("key") ? QVariant(object.key()) : object.value();
}

void MetadataClipInspectorViewController::sortDescriptorsDidChange(const std::vector<SortDescriptor>& descriptors) {
  // The table keeps the order chosen; the rows follow it while one item is shown.
  sortDescriptors_ = descriptors;
  if (!showsOneItem()) return;
  sortRows();
  stateDidChange();
}

void MetadataClipInspectorViewController::sortRows() {
  if (!metadataArray_ || sortDescriptors_.empty()) return;
  const auto text = [](const MetadataObject& object, const QString& key) {
    return key == QLatin1String("key") ? object.key() : object.value().toString();
  };
  // Values compare as text, so "10" sorts before "9". The stable sort keeps tied rows in their
  // previous order: sorting by key and then by value leaves equal values in key order.
  std::stable_sort(metadataArray_->begin(), metadataArray_->end(), [&](const MetadataObject& a, const MetadataObject& b) {
    for (const SortDescriptor& descriptor : sortDescriptors_) {
      const int order = QString::compare(text(a, descriptor.key), text(b, descriptor.key), Qt::CaseSensitive);
      if (order != 0) return descriptor.ascending ? order < 0 : order > 0;
    }
    return false;
  });
}
