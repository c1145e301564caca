#pragma once

#include <QObject>

class QClipboard;

// Whether the clipboard holds playlist items, read once per change of the clipboard: the Edit
// menu's commands and their keys ask it as often as they like without reading the clipboard,
// whose contents may come from another program through the display server. Main thread only.
class PlaylistPasteboardWatch : public QObject {
  Q_OBJECT

 public:
  explicit PlaylistPasteboardWatch(QClipboard* clipboard, QObject* parent = nullptr);

  bool hasItems() const { return hasItems_; }
  // How many times the clipboard was read.
  int reads() const { return reads_; }

 private:
  void read();

  QClipboard* clipboard_;
  bool hasItems_ = false;
  int reads_ = 0;
};
