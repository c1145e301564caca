#pragma once

#include "PlaylistWindowView.h"

// A playlist window's widgets as plain values, for the commands that run the window's controller
// without a window: a selection and nothing shown.
class ProbeWindowView : public PlaylistWindowView {
 public:
  IndexSet selection;

  IndexSet selectedRows() const override { return selection; }
  void selectRows(const IndexSet& rows) override { selection = rows; }
  int64_t clickedRow() const override { return -1; }
  void reloadTable() override {}
  void setText(Field, const QString&) override {}
  void setSeconds(Field, double) override {}
  void setSegmentImages(const QStringList&) override {}
  void setModeButtonStates(bool, bool, bool) override {}
  void setPlaybackControlsEnabled(bool) override {}
  bool keyButtonState() const override { return false; }
  void setKeyButtonState(bool) override {}
  bool isKeyButtonEnabled() const override { return false; }
  void setKeyButtonEnabled(bool) override {}
  int lockButtonState() const override { return 0; }
  void setLockButtonState(int) override {}
  void makeKeyAndOrderFront() override {}
  void beep() override {}
  void showWindow() override {}
  void closeWindow() override {}
};
