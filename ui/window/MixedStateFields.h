#pragma once

#include "VNKLiveSource.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

// A text field as the sheets fill it: its text and, in the mixed state, a placeholder instead.
struct MixedTextField {
  QString text;
  QString placeholder;
  // The colour the placeholder is drawn in; none: a plain placeholder.
  std::optional<QColor> placeholderColor;

  // Mixed: the text emptied and `string` shown as the placeholder. Not mixed: the placeholder
  // cleared, the text left.
  void setMixed(bool mixed, const QString& string, const std::optional<QColor>& color);
  bool isInMixedState() const { return !placeholder.isEmpty() && text.isEmpty(); }
};

// The live-source pop-up: its entries and the selected one.
struct LiveSourcePopUp {
  enum class Kind { Source, DeletedSource, Separator, EditLiveSources, MultipleValues };
  struct Entry {
    Kind kind = Kind::Source;
    QString title;
    VNKLiveSource::Ptr source;  // a source's entry
    QString sourceName;         // a deleted source's name
    int tag = 0;                // -1 for "<Multiple Values>"
    bool enabled = true;
  };
  static inline const QString kMultipleValues = QStringLiteral("<Multiple Values>");

  std::vector<Entry> entries;
  int selected = -1;

  void removeAllItems();
  void addItem(Entry entry) { entries.push_back(std::move(entry)); }
  void addSeparator();
  // The first entry with that title; false when none has it.
  bool selectItemWithTitle(const QString& title);
  // Mixed: "<Multiple Values>" (tag -1, disabled) and a separator put at the top unless there,
  // and selected. Not mixed: that entry and its separator taken out again.
  void setMixed(bool mixed);
  const Entry* selectedItem() const;
};
