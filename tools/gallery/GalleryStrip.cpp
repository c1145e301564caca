/*
 * Pictures the touch strip of a playlist window twice, unlocked with its popover and then locked.
 * A StripPlayer on the stack stands in as the shell's player through usePlayer, and its lock
 * reaches the windows as a notification. The document and window are built after the player is in
 * place, and the player is withdrawn before it goes out of scope.
 */
#include "GalleryStrip.h"

#include "NotificationCenter.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "PlaylistTouchStrip.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "StubPlaybackController.h"
#include "VNKCustomTouchSlider.h"

#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <memory>

namespace {

// A player with a key channel, whose lock the windows hear of.
class StripPlayer : public StubPlaybackController {
 public:
  bool locked = false;
  bool isLocked() const override { return locked; }
  void setIsLocked(bool value) override {
    // Stored before the post, so an observer that asks isLocked() from its handler gets the new
    // value.
    locked = value;
    NotificationCenter::defaultCenter().post(QStringLiteral("controlsLockedValueDidChange"), this);
  }
  bool isARGB() const override { return true; }
  bool alphaKeyState() const override { return true; }
};

bool save(const QImage& image, const QDir& out, const char* name) {
  const QString path = out.filePath(QString::fromLatin1(name));
  if (!image.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int writeStripGallery(const QDir& out, const std::function<void(PlaybackController*)>& usePlayer) {
  StripPlayer player;
  usePlayer(&player);
  auto document = std::make_unique<PlaylistDocument>();
  document->setDisplayName(QStringLiteral("Strip"));
  PlaylistDocument::Items items;
  for (const char* name : {"Opening Titles", "Interview"}) {
    PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/gallery/%1.mov").arg(name));
    item->setDisplayName(QString::fromUtf8(name));
    item->setMediaFileDurationInSeconds(60);
    item->updateDuration();
    item->setValidationStatus(ValidationStatusValid);
    items.push_back(item);
  }
  document->addClips(items);
  document->setChain(true);
  document->makeWindowControllers();
  auto* controller = dynamic_cast<PlaylistWindowController*>(document->playlistWindowController());
  auto* window = controller ? dynamic_cast<PlaylistWindow*>(controller->view()) : nullptr;
  PlaylistTouchStrip* strip = window ? window->touchStrip() : nullptr;
  int written = -1;
  if (!strip) {
    std::fprintf(stderr, "the playlist window has no touch strip\n");
  } else {
    window->resize(760, 420);
    window->move(40, 300);
    window->show();
    controller->setTimelineSliderTouchBarValue(0.35);
    strip->showTimelinePopover();
    QCoreApplication::processEvents();
    // The strip with its popover above it, as they are on the screen.
    QFrame* popover = strip->timelinePopover();
    const QRect stripArea(strip->mapToGlobal(QPoint(0, 0)), strip->size());
    // Both rectangles are in screen coordinates, with a margin of 8 around their union. A strip at
    // (40, 300) and a popover at (100, 240) give an area starting at (32, 232), so the strip is
    // drawn at (8, 68) and the popover at (68, 8).
    const QRect area = stripArea.united(popover->geometry()).adjusted(-8, -8, 8, 8);
    QImage screen(area.size(), QImage::Format_RGB32);
    screen.fill(QColor(90, 90, 100));
    {
      // The block ends the painter before the image is saved.
      QPainter painter(&screen);
      painter.drawPixmap(stripArea.topLeft() - area.topLeft(), strip->grab());
      painter.drawPixmap(popover->geometry().topLeft() - area.topLeft(), popover->grab());
    }
    popover->hide();
    written = 0;
    if (save(screen, out, "strip.png")) ++written;
    player.setIsLocked(true);
    QCoreApplication::processEvents();
    if (save(strip->grab().toImage(), out, "strip-locked.png")) ++written;
    // A failed first save does not stop the second, so both errors get printed, but anything short
    // of two pictures counts as failure.
    if (written != 2) written = -1;
  }
  document->close();
  // The player dies with this function, so the shell must let go of it first.
  usePlayer(nullptr);
  return written;
}
