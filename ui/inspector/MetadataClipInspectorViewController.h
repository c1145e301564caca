#pragma once

#include "ClipInspectorViewController.h"
#include "MetadataObject.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

// The Metadata pane: the one selected item's metadata as key and value rows, sortable by either
// column; the chosen order stays across items.
class MetadataClipInspectorViewController : public ClipInspectorViewController {
 public:
  // The table's sort order: the column "key" or "value", and its direction.
  struct SortDescriptor {
    QString key;
    bool ascending = true;
  };
  struct State {
    QString selectionValidationLabel;  // "No Selection" or "Multiple Selection"
    bool scrollViewVisible = false;
  };

  explicit MetadataClipInspectorViewController(ClipInspectorWindowController* delegate);

  void updateContents() override;
  const State& state() const { return state_; }

  // The rows of the one selected item, none otherwise.
  std::optional<std::vector<MetadataObject>> buildMetadataArray() const;
  const std::optional<std::vector<MetadataObject>>& metadataArray() const { return metadataArray_; }
  void setMetadataArray(std::optional<std::vector<MetadataObject>> rows) { metadataArray_ = std::move(rows); }

  // The table: the key column is "key".
  int numberOfRowsInTableView() const;
  QVariant objectValueForTableColumn(const QString& columnIdentifier, int row) const;
  // The operator chose a sort column (a click on its header).
  void sortDescriptorsDidChange(const std::vector<SortDescriptor>& descriptors);
  const std::vector<SortDescriptor>& sortDescriptors() const { return sortDescriptors_; }

  // A metadata value's text: "error" for one that has none.
  static QString descriptionOfValue(const QVariant& value);

 private:
  bool showsOneItem() const;
  void sortRows();

  State state_;
  std::optional<std::vector<MetadataObject>> metadataArray_;
  std::vector<SortDescriptor> sortDescriptors_;
};
