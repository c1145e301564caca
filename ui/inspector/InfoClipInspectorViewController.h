#pragma once

#include "ClipInspectorViewController.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The Info pane: nine facts about the one selected item's media, as label and value.
class InfoClipInspectorViewController : public ClipInspectorViewController {
 public:
  struct State {
    QString selectionValidationLabel;  // "No Selection", "Multiple Selection" or empty
    bool tableVisible = false;
    QList<QPair<QString, QString>> infos;  // label, value
  };

  explicit InfoClipInspectorViewController(ClipInspectorWindowController* delegate);

  // The nine labels, in the order the table lists them.
  static QStringList labels();

  void updateContents() override;
  const State& state() const { return state_; }
  QString valueForLabel(const QString& label) const;

  // The table: the label column is "label".
  int numberOfRowsInTableView() const { return int(state_.infos.size()); }
  QString objectValueForTableColumn(const QString& columnIdentifier, int row) const;
  bool shouldSelectRow(int row) const { (void)row; return false; }

 private:
  void setValue(const QString& label, const QString& value);
  State state_;
};
