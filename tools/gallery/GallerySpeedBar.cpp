/*
 * Makes one picture of a playlist window with its speed bar out. Three made-up clips go into a
 * document, the document makes its window, and the window's controller shows the bar and sets the
 * speed. The order matters: the window is on the screen before the bar slides in, and the slide
 * has ended before the grab.
 */
#include "GallerySpeedBar.h"

#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "PlaylistSpeedBar.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "UndoManager.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPropertyAnimation>

#include <cstdio>
#include <memory>

int writeSpeedBarGallery(const QDir& out) {
  auto document = std::make_unique<PlaylistDocument>();
  document->setDisplayName(QStringLiteral("Speed"));
  PlaylistDocument::Items items;
  for (const char* name : {"Opening Titles", "Slow Motion Replay", "Closing"}) {
    PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/gallery/%1.mov").arg(QLatin1String(name)));
    item->setDisplayName(QLatin1String(name));
    // No such media file is read: length, frame rate and the valid status are set by hand, and
    // updateDuration follows the values it is to work with.
    item->setMediaFileDurationInSeconds(40);
    item->setFramesPerSecond(25.0);
    item->updateDuration();
    item->setValidationStatus(ValidationStatusValid);
    items.push_back(item);
  }
  document->addClips(items);
  document->undoManager()->removeAllActions();
  PlaylistWindow::installWindowFactory();
  document->makeWindowControllers();
  auto* controller = dynamic_cast<PlaylistWindowController*>(document->playlistWindowController());
  auto* window = controller ? dynamic_cast<PlaylistWindow*>(controller->view()) : nullptr;
  if (!window || !window->speedView()) {
    std::fprintf(stderr, "the playlist window has no speed bar\n");
    return -1;
  }
  window->resize(900, 420);
  window->show();
  QCoreApplication::processEvents();
  // The bar slides in; then the speed the keys would give.
  controller->showJogShuttle();
  // The loop ends only on finished, so the animation must still be running here. With no animation
  // there is nothing to wait for.
  if (QPropertyAnimation* animation = window->speedView()->showHideAnimation()) {
    QEventLoop loop;
    QObject::connect(animation, &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  controller->setSpeed(1.4);
  controller->updateSpeedSliderInterface();
  QCoreApplication::processEvents();
  const QString path = out.filePath(QStringLiteral("jog.png"));
  const bool saved = window->grab().save(path);
  // The result of the save is looked at only after the document is closed and the static factory
  // cleared, so a failed save leaves neither behind.
  document->close();
  PlaylistDocument::setWindowControllerFactory(nullptr);
  if (!saved) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return -1;
  }
  std::printf("%s\n", qPrintable(path));
  return 1;
}
