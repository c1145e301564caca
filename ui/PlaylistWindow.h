#pragma once

#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"
#include "VNKTimeFormatter.h"

#include <QMainWindow>

#include <array>

class PlaylistDocument;
class PlaylistTableModel;
class QLabel;
class QTableView;
class QToolButton;

// The playlist window's widgets: the table, the transport control, the mode buttons, the
// counters and labels. It forwards the operator's actions to its controller and mirrors what the
// controller sets; every widget is named after its outlet.
class PlaylistWindow : public QMainWindow, public PlaylistWindowView {
  Q_OBJECT

 public:
  PlaylistWindow(PlaylistWindowController* controller, PlaylistDocument& document);
  ~PlaylistWindow() override;

  // The counter font family, registered once; the default family when its file is missing.
  static QString counterFontFamily();
  // A key press as the controller reads it.
  static PlaylistWindowController::KeyEvent keyEventFromQt(const QKeyEvent& event);

  // PlaylistWindowView.
  IndexSet selectedRows() const override;
  void selectRows(const IndexSet& rows) override;
  int64_t clickedRow() const override { return clickedRow_; }
  void reloadTable() override;
  void setText(Field field, const QString& text) override;
  void setSeconds(Field field, double seconds) override;
  void setSegmentImages(const QStringList& imageNames) override;
  void setModeButtonStates(bool loop, bool chain, bool cue) override;
  void setPlaybackControlsEnabled(bool enabled) override;
  bool keyButtonState() const override;
  void setKeyButtonState(bool on) override;
  bool isKeyButtonEnabled() const override;
  void setKeyButtonEnabled(bool enabled) override;
  int lockButtonState() const override;
  void setLockButtonState(int state) override;
  void makeKeyAndOrderFront() override;
  void beep() override;
  void showWindow() override;
  QRectF frame() const override { return QRectF(frameGeometry()); }
  void setFrame(const QRectF& frame) override;
  void closeWindow() override;
  void detachController() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* label(Field field) const;
  bool forwardKey(QKeyEvent* event);
  void buildMenus();

  PlaylistWindowController* controller_;
  PlaylistTableModel* model_ = nullptr;
  QTableView* tableView_ = nullptr;
  std::array<QToolButton*, 5> segments_{};
  QToolButton* loopButton_ = nullptr;
  QToolButton* chainButton_ = nullptr;
  QToolButton* cueButton_ = nullptr;
  QToolButton* alphaKeyButton_ = nullptr;
  QToolButton* enablePlaybackControlsButton_ = nullptr;
  std::array<QLabel*, 9> labels_{};
  int64_t clickedRow_ = -1;
  bool closing_ = false;
  VNKTimeFormatter timeFormatter_;
};
