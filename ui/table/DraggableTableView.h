#pragma once

#include "VNKTableViewWithMenu.h"

#include <functional>

class QMimeData;

// The playlist table. Rows are dragged as copies only, so that no other program can move or
// delete the media files a drag lists; moving rows is the dropping table's work. A drop lands
// between rows; the model decides it (the Ctrl or Alt key asks for a copy). Row heights are the
// same for all rows, from the item delegate's size hint.
class DraggableTableView : public VNKTableViewWithMenu {
  Q_OBJECT

 public:
  explicit DraggableTableView(QWidget* parent = nullptr);

  // Raised while a drop onto the table is validated; lowered when it is accepted or refused.
  bool isDragging() const { return isDragging_; }
  // Raised by the window while the playlist scrolls.
  bool isScrolling() const { return isScrolling_; }
  void setScrolling(bool scrolling) { isScrolling_ = scrolling; }
  // The delete keys (Delete, Backspace) call this.
  void setDeleteKeyHandler(std::function<void()> handler) { deleteKeyHandler_ = std::move(handler); }
  // A drag enters the table, before its first validation.
  void setDragEnterHandler(std::function<void()> handler) { dragEnterHandler_ = std::move(handler); }
  // The row a drop at `point` (viewport coordinates) lands before: the nearer edge of the row
  // under it, the row count below the last row.
  int dropRowAt(const QPoint& point) const;
  // Whether the keys held during a drag ask for a copy.
  static bool isCopyModifier(Qt::KeyboardModifiers modifiers);

 protected:
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool validateDrag(QDropEvent* event);

  bool isDragging_ = false;
  bool isScrolling_ = false;
  int dropRow_ = -1;  // where the drop indicator is drawn; none when -1
  std::function<void()> deleteKeyHandler_;
  std::function<void()> dragEnterHandler_;
};
