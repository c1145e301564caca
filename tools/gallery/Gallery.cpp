// The playlist window's rows in every state, at every details level, as PNG files: a playlist with
// rows playing, paused, holding the last frame, offline, invalid, validating, selected, already
// played, locked, live and plain, some with attributes, shown in the window as the key window and
// as a background window.
//
// Usage: caldrane-gallery OUT_DIR. Writes level-0.png … level-2.png and level-N-background.png.
#include "ApplicationDelegateProtocol.h"
#include "ClipInspectorWindowController.h"
#include "KeyboardAwarePanel.h"
#include "DispatchQueue.h"
#include "GalleryShell.h"
#include "GallerySupport.h"
#include "GallerySpeedBar.h"
#include "GalleryReadout.h"
#include "GalleryStrip.h"
#include "LivePlaylistItem.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "rows/PlaylistRowDelegate.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "StubPlaybackController.h"
#include "UndoManager.h"
#include "UserDefaults.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QImage>
#include <QItemSelectionModel>
#include <QLinearGradient>
#include <QMainWindow>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Builds playlist documents from made-up clips, shows their real windows and saves grabs of them
// as PNG files. The work runs in main, one block per group of pictures, and the playlist blocks
// each follow one path: make items, add them to a document, make its window, set the state, let
// events run, grab, close. The blocks share the application delegate, whose player they swap, and
// two counters, the pictures written and the pictures expected. The application, delegate and
// window factory must be in place before the first document makes its window.
class GalleryApplication : public ApplicationDelegateProtocol {
 public:
  // Not owned. main points it at a player on its stack and must point it elsewhere before that
  // player goes out of scope.
  PlaybackController* player = nullptr;
  PlaybackController* videoPlayer() override { return player; }
  // The empty body keeps the gallery from writing any log entries through this delegate.
  void writeStringToAsRunLog(const QString&, const QString&, bool, bool) override {}
};

// A JPEG thumbnail: a colour ramp with a bar, so that thumbnails differ from row to row.
QByteArray thumbnail(QColor colour) {
  // RGB32 has no alpha channel, which suits JPEG. The ramp covers the whole rectangle, so no
  // uninitialised pixel is left.
  QImage image(160, 90, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient ramp(0, 0, 160, 90);
  ramp.setColorAt(0, colour.lighter(150));
  ramp.setColorAt(1, colour.darker(200));
  painter.fillRect(image.rect(), ramp);
  painter.fillRect(QRect(0, 60, 160, 12), QColor(235, 235, 235));
  // The painter has to let go of the image before it is encoded.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The buffer writes straight into the byte array and must be open for writing before the image
  // is saved to it.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return bytes;
}

// One line of the table. The name serves as display name and, for a file clip, as part of its
// path. The state function is kept apart from making the item because it has to run later, once
// the window exists.
struct Row {
  const char* name;
  std::function<void(PlaylistItem&)> state;
  bool live = false;
};

// The gallery's playlist: one row per state, in the order of the table.
std::vector<Row> rows() {
  // The order matters: main selects row 6 by number, which is the entry named Selected. That
  // entry's function does nothing, because selection belongs to the view and not to the item.
  return {
      {"Playing", [](PlaylistItem& item) { item.setPlaybackStatus(PlaylistItemPlaybackStatusPlaying); }},
      {"Paused", [](PlaylistItem& item) { item.setPlaybackStatus(PlaylistItemPlaybackStatusPaused); }},
      {"Holding Last Frame", [](PlaylistItem& item) { item.setPlaybackStatus(PlaylistItemPlaybackStatusHoldingLastFrame); }},
      {"Offline", [](PlaylistItem& item) { item.setValidationStatus(ValidationStatusOffline); }},
      {"Invalid", [](PlaylistItem& item) { item.setValidationStatus(ValidationStatusInvalid); }},
      {"Validating", [](PlaylistItem& item) { item.setValidationStatus(ValidationStatusNotYetValidated); }},
      {"Selected", [](PlaylistItem&) {}},
      {"Already Played", [](PlaylistItem& item) { item.setIsAlreadyPlayed(true); }},
      {"Locked (cued)", [](PlaylistItem& item) { item.setIsLocked(true); }},
      {"Loop, Actions, Volume, Captions",
       [](PlaylistItem& item) {
         // Several attributes are put on one item so that a single row shows them together.
         item.setPlaybackMode(PlaylistItemPlaybackModeLoop);
         item.setActions({QVariantMap{{QStringLiteral("Action Name"), QStringLiteral("Logo On")},
                                      {QStringLiteral("Action Time"), 1.0},
                                      {QStringLiteral("Action Parameter"), QString()}}});
         item.setAudioVolume(0.5);
         item.setAvailableClosedCaptionTypes(QStringList{QStringLiteral("CEA-608")});
         item.setReverseFieldOrder(true);
       }},
      {"Camera 1", [](PlaylistItem&) {}, true},
      {"Idle", [](PlaylistItem&) {}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already set in the environment. It has to come before the
  // QApplication, which picks its platform when it is constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  DispatchQueue::attachMainQueue();
  // Checked after the QApplication is made, since that removes Qt's own options from argc and
  // argv. Exit status 2 means wrong usage, 1 means a failure later on.
  if (argc != 2) {
    std::fprintf(stderr, "usage: caldrane-gallery OUT_DIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // mkpath also succeeds when the folder already exists, so a second run writes into the same one.
  if (!QDir().mkpath(out.absolutePath())) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    return 1;
  }

  // The player and the shell live on main's stack and so outlast the documents made in the blocks
  // below. The delegate is registered by address and is cleared again before the inspector block.
  StubPlaybackController player;
  GalleryApplication shell;
  shell.player = &player;
  ApplicationDelegateProtocol::setApplicationDelegate(&shell);
  // Has to come before the first makeWindowControllers, which needs a way to make the window.
  PlaylistWindow::installWindowFactory();

  const std::vector<Row> table = rows();
  int written = 0;
  // Each further view adds its pictures.
  int expected = 6;
  for (int level = 0; level <= 2; ++level) {
    auto document = std::make_unique<PlaylistDocument>();
    document->setDisplayName(QStringLiteral("Gallery"));
    PlaylistDocument::Items items;
    int index = 0;
    for (const Row& row : table) {
      const QString name = QString::fromUtf8(row.name);
      PlaylistItem::Ptr item = row.live ? LivePlaylistItem::create()
                                        : PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/gallery/") + name + ".mov");
      item->setDisplayName(name);
      if (!row.live) {
        item->setVideoCodecDescription(QStringLiteral("Apple ProRes 422 HQ"));
        item->setMediaFileDisplaySize(QSizeF(1920, 1080));
        item->setMediaFileLastModificationDate(QDateTime(QDate(2026, 12, 1), QTime(9, 30)));
        // The hue moves 29 degrees per row, so the twelve rows stay below 360 (row 11 has 319) and
        // no two thumbnails share a colour.
        item->setThumbnailData(thumbnail(QColor::fromHsv((index * 29) % 360, 160, 200)));
      }
      // Each row is a second longer than the one before, from 30 to 41 seconds, so the time
      // columns differ.
      item->setMediaFileDurationInSeconds(30.0 + index);
      item->setFramesPerSecond(25.0);
      item->updateDuration();
      // Every item starts as valid; the table's functions then change only what their row is meant
      // to show.
      item->setValidationStatus(ValidationStatusValid);
      items.push_back(item);
      ++index;
    }
    // The rows' states are the table's: nothing validates them again.
    document->addClips(items);
    // Start times build on the durations of the rows before, so the durations have to be set
    // first.
    document->updatePlaylistItemsRelativeStartTimes();
    // Drops any undo steps left by adding the clips, so the window starts from a document without
    // edits to undo.
    document->undoManager()->removeAllActions();
    document->makeWindowControllers();
    // The window takes the level of the defaults when it is made.
    document->setDetailsLevel(uint64_t(level));
    // The states once the window is up: opening a playlist settles which rows were played.
    for (size_t row = 0; row < table.size(); ++row) table[row].state(*items[row]);
    // Each step passes null on when the one before failed, so the single test of the delegate
    // covers a missing controller, window, table or row painter.
    auto* controller = dynamic_cast<PlaylistWindowController*>(document->playlistWindowController());
    auto* window = controller ? dynamic_cast<QMainWindow*>(controller->view()) : nullptr;
    auto* view = window ? window->findChild<QAbstractItemView*>(QStringLiteral("tableView")) : nullptr;
    auto* delegate = view ? qobject_cast<PlaylistRowDelegate*>(view->itemDelegate()) : nullptr;
    if (!delegate) {
      std::fprintf(stderr, "the playlist window has no row painting\n");
      return 1;
    }
    // The index of the Selected entry in the table; it has to follow if rows are added before it.
    const int selected = 6;
    view->selectionModel()->select(view->model()->index(selected, 0), QItemSelectionModel::ClearAndSelect);
    // Asked for after the details level is set, because the row height can depend on it.
    const int rowHeight = view->sizeHintForRow(0);
    // Makes the window tall enough for all rows: at a row height of 40, twelve rows take 480 and
    // the window becomes 740 high. The 260 is the room left for everything but the rows.
    window->resize(900, 260 + rowHeight * int(table.size()));
    window->show();
    // Lets the layout and the first paint happen before anything is grabbed.
    QCoreApplication::processEvents();
    // Both pictures come from the same window. The override tells the row painter which look to
    // use, so the result does not depend on which window really has the focus.
    for (const bool key : {true, false}) {
      delegate->setWindowIsKeyOverride(key);
      view->viewport()->update();
      QCoreApplication::processEvents();
      // For level 1 the two rounds give level-1.png and level-1-background.png.
      const QString name = QStringLiteral("level-%1%2.png").arg(level).arg(key ? QString() : QStringLiteral("-background"));
      if (!window->grab().save(out.filePath(name))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out.filePath(name)));
        return 1;
      }
      std::printf("%s\n", qPrintable(out.filePath(name)));
      ++written;
    }
    // Closed while the document still exists; the unique_ptr frees it at the end of the round.
    document->close();
  }
  // -- counters and progress --
  // The window on air: the third clip part-way, the playlist chained, the counters and both bars
  // moving; then the scrub popover over the counters.
  {
    // A stub whose status is fixed at 2, the same number handed to playbackStatusDidChange below,
    // so the player and the notification agree.
    struct PlayingPlayer : StubPlaybackController {
      int32_t status() const override { return 2; }
    };
    PlayingPlayer onAir;
    onAir.playingNow = true;
    // onAir lives only in this block, so the shell is pointed back at the first player before the
    // block ends. The document is declared after onAir and is therefore destroyed before it.
    shell.player = &onAir;
    auto document = std::make_unique<PlaylistDocument>();
    document->setDisplayName(QStringLiteral("Evening Show"));
    const std::vector<std::pair<const char*, double>> clips = {{"Opening Titles", 30}, {"News Intro", 45},
                                                               {"Interview", 120},     {"Weather", 60},
                                                               {"Sports", 90},         {"Closing", 20}};
    PlaylistDocument::Items items;
    for (const auto& [name, seconds] : clips) {
      PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/gallery/%1.mov").arg(name));
      item->setDisplayName(QString::fromUtf8(name));
      item->setVideoCodecDescription(QStringLiteral("Apple ProRes 422 HQ"));
      item->setMediaFileDisplaySize(QSizeF(1920, 1080));
      // The item is not yet in the list, so the list's size is its index: the hues run 0, 53, 106
      // and so on up to 265.
      item->setThumbnailData(thumbnail(QColor::fromHsv(int(items.size()) * 53 % 360, 160, 200)));
      item->setMediaFileDurationInSeconds(seconds);
      item->setFramesPerSecond(25.0);
      item->updateDuration();
      item->setValidationStatus(ValidationStatusValid);
      items.push_back(item);
    }
    document->addClips(items);
    document->setChain(true);
    document->updatePlaylistItemsRelativeStartTimes();
    document->undoManager()->removeAllActions();
    document->makeWindowControllers();
    document->setDetailsLevel(1);
    auto* controller = dynamic_cast<PlaylistWindowController*>(document->playlistWindowController());
    auto* window = controller ? dynamic_cast<PlaylistWindow*>(controller->view()) : nullptr;
    if (!window) {
      std::fprintf(stderr, "the playlist window is not made\n");
      return 1;
    }
    // Seconds into the third clip, which is 120 long.
    const double position = 48;
    // The player is given its clip and position before the controller is attached and told, so
    // anything the controller asks of it in reply already fits.
    onAir.playing = items[2];
    onAir.position = position;
    controller->becomePlayerDelegate();
    controller->playbackStatusDidChange(2);
    controller->playbackItemDidChange(items[2]);
    controller->setCurrentlyPlayingClip(items[2]);
    // The lengths of the two clips before the one playing, 75 seconds; it has to be changed along
    // with the clip table.
    const double before = 30 + 45;
    const double total = document->playlistDurationInSeconds();
    // The four times are worked out from one position so that they agree: at 48 the clip has 72
    // left and the playlist has run 123. With a total of 365, the plain sum of the clips, 242
    // would remain. Elapsed and remaining time add up to the total again.
    controller->updatePlaybackTimer({{QStringLiteral("clipPositionTime"), position},
                                     {QStringLiteral("playlistElapsedTime"), before + position},
                                     {QStringLiteral("clipRemainingTime"), 120 - position},
                                     {QStringLiteral("playlistRemainingTime"), total - before - position},
                                     {QStringLiteral("currentlyPlayingItem"), QVariant::fromValue(items[2])}});
    window->resize(900, 600);
    window->move(60, 260);
    window->show();
    QCoreApplication::processEvents();
    // Takes a ready image so that both a plain grab and the composed screen below can use it. It
    // counts a picture only once it is saved.
    const auto save = [&](const QImage& image, const char* name) {
      const QString path = out.filePath(QString::fromLatin1(name));
      if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
      }
      std::printf("%s\n", qPrintable(path));
      ++written;
      return true;
    };
    if (!save(window->grab().toImage(), "playing.png")) return 1;
    controller->showScrubView(PlaybackProgressBar::Clip);
    QCoreApplication::processEvents();
    // The popover is a window of its own: both are drawn where they are on the screen.
    QFrame* popover = window->scrubPopover();
    // Both geometries are in screen coordinates. Their union, widened by 10 on each side, is the
    // area of the picture, and subtracting its corner turns a screen position into one inside the
    // picture. If the popover lies within the window at 60, 260, the area starts at 50, 250 and
    // the window is drawn at 10, 10.
    const QRect windowArea = window->geometry();
    const QRect area = windowArea.united(popover->geometry()).adjusted(-10, -10, 10, 10);
    QImage screen(area.size(), QImage::Format_RGB32);
    // The fill stands for the desktop and shows wherever neither window covers the area.
    screen.fill(QColor(90, 90, 100));
    {
      // The window goes first so that the popover lies on top. The inner block ends the painter
      // before the image is saved.
      QPainter painter(&screen);
      painter.drawPixmap(windowArea.topLeft() - area.topLeft(), window->grab());
      painter.drawPixmap(popover->geometry().topLeft() - area.topLeft(), popover->grab());
    }
    popover->hide();
    if (!save(screen, "scrub-popover.png")) return 1;
    document->close();
    // Must happen before onAir is destroyed at the end of this block.
    shell.player = &player;
    expected += 2;
  }

  // -- adding files --
  {
    // The Add command's file panel: clips and a folder to choose, a file it does not enable greyed.
    expected += 1;
    const QString folder = out.filePath(QStringLiteral("add-panel-files"));
    // Clears what an earlier run may have left when it stopped before its own clean-up, so that
    // the panel lists just the entries made here.
    QDir(folder).removeRecursively();
    // Creates the outer folder as well as the one inside it, so the files below have a place to
    // go.
    QDir().mkpath(folder + QStringLiteral("/Evening News"));
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::black);
    for (const char* name : {"Opening.mov", "Weather.mov", "notes.txt"}) {
      // The files hold a one-pixel PNG whatever their name says. The format has to be given,
      // because the suffixes mov and txt do not name an image format.
      tiny.save(folder + QLatin1Char('/') + QLatin1String(name), "PNG");
    }
    auto document = std::make_unique<PlaylistDocument>();
    document->setDisplayName(QStringLiteral("Gallery"));
    document->makeWindowControllers();
    auto* controller = dynamic_cast<PlaylistWindowController*>(document->playlistWindowController());
    auto* window = controller ? dynamic_cast<PlaylistWindow*>(controller->view()) : nullptr;
    if (!window) {
      std::fprintf(stderr, "the playlist window was not made\n");
      return 1;
    }
    window->resize(900, 420);
    window->show();
    PlaylistWindowView::OpenPanelOptions options;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = true;
    options.directory = folder;
    // The controller class's own test is used, so the greyed entries match what the Add command
    // would refuse.
    options.shouldEnableURL = &PlaylistWindowController::panelShouldEnableURL;
    // The chosen files are ignored. The call comes back with the panel still open, which is why it
    // can be looked up and grabbed below.
    window->runOpenPanel(options, [](const QList<QUrl>&) {});
    QWidget* panel = window->findChild<QWidget*>(QStringLiteral("openPanel"));
    if (!panel) {
      std::fprintf(stderr, "the file panel did not open\n");
      return 1;
    }
    panel->resize(720, 420);
    // The folder is listed in the background.
    for (int round = 0; round < 100; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QString name = out.filePath(QStringLiteral("add-panel.png"));
    if (!panel->grab().save(name)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
      return 1;
    }
    std::printf("%s\n", qPrintable(name));
    ++written;
    // The panel and the document are closed before the folder they were showing is removed.
    panel->close();
    document->close();
    QDir(folder).removeRecursively();
  }

  // -- editing commands --
  {
    // The live-clip sheet on two clips of different names and sources, and the still-image sheet.
    auto document = std::make_unique<PlaylistDocument>();
    document->setDisplayName(QStringLiteral("Gallery"));
    PlaylistDocument::Items items;
    for (const char* name : {"Studio Camera", "Field Reporter"}) {
      LivePlaylistItem::Ptr live = LivePlaylistItem::create();
      live->setDisplayName(QString::fromUtf8(name));
      // Each source name is built from the clip's own name, so both fields differ between the two
      // clips when the sheet edits them together.
      live->setLiveSourceName(QString::fromUtf8(name) + QStringLiteral(" Input"));
      live->setDurationInSeconds(1800);
      items.push_back(live);
    }
    PlaylistItem::Ptr still = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/gallery/Logo.png"));
    still->setDisplayName(QStringLiteral("Logo"));
    // The flag is set by hand here, along with the name, since the sheet below is meant for still
    // images.
    still->setIsStillImage(true);
    items.push_back(still);
    document->addClips(items);
    document->undoManager()->removeAllActions();
    document->makeWindowControllers();
    auto* controller = dynamic_cast<PlaylistWindowController*>(document->playlistWindowController());
    auto* window = controller ? dynamic_cast<QMainWindow*>(controller->view()) : nullptr;
    if (!window) {
      std::fprintf(stderr, "the playlist window is not made\n");
      return 1;
    }
    window->resize(720, 420);
    window->show();
    // Lets events run, then finds the sheet by object name and grabs it. It must also be visible,
    // because a hidden sheet can be found by name too. Closing it afterwards clears the way for
    // the next sheet.
    const auto grabSheet = [&](const char* objectName, const char* fileName) {
      QCoreApplication::processEvents();
      QWidget* sheet = window->findChild<QWidget*>(QLatin1String(objectName));
      const QString path = out.filePath(QLatin1String(fileName));
      if (!sheet || !sheet->isVisible() || !sheet->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
      }
      std::printf("%s\n", qPrintable(path));
      ++written;
      sheet->close();
      return true;
    };
    // This command is handed its items directly and needs no selection.
    controller->editLiveClipMenuItemAction({items[0], items[1]});
    if (!grabSheet("makeLiveClipPanel", "live-clip-sheet.png")) return 1;
    // setImageDuration takes no argument, so the still image, row 2 after the two live clips, has
    // to be selected first.
    controller->selectRowsAtIndexes({2});
    controller->setImageDuration();
    if (!grabSheet("stillImageDurationPanel", "still-image-duration-sheet.png")) return 1;
    expected += 2;
    document->close();
  }

  // -- search and scrolling --
  // search.png: the search bar shown, "news" typed and its first match selected;
  // search-wrapped.png: find next from the last match, the wrap overlay at full alpha.
  {
    auto document = std::make_unique<PlaylistDocument>();
    document->setDisplayName(QStringLiteral("Gallery Search"));
    // Ignoring case, "news" occurs in rows 1, 4 and 6, each time written differently and at
    // another place in the name.
    const QStringList names = {"Morning Show", "Evening NEWS", "Weather",   "Sport",   "newsflash",
                               "Traffic",      "Late News",    "Film Trailer", "Credits", "Station Ident"};
    PlaylistDocument::Items items;
    for (int index = 0; index < names.size(); ++index) {
      PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/gallery/") + names[index] + ".mov");
      item->setDisplayName(names[index]);
      item->setVideoCodecDescription(QStringLiteral("Apple ProRes 422 HQ"));
      item->setMediaFileDisplaySize(QSizeF(1920, 1080));
      item->setThumbnailData(thumbnail(QColor::fromHsv((index * 37) % 360, 160, 200)));
      // Lengths grow by 15 seconds per row, from 60 to 195.
      item->setMediaFileDurationInSeconds(60.0 + index * 15);
      item->setFramesPerSecond(25.0);
      item->updateDuration();
      item->setValidationStatus(ValidationStatusValid);
      items.push_back(item);
    }
    document->addClips(items);
    document->updatePlaylistItemsRelativeStartTimes();
    document->undoManager()->removeAllActions();
    document->makeWindowControllers();
    document->setDetailsLevel(1);
    auto* controller = dynamic_cast<PlaylistWindowController*>(document->playlistWindowController());
    auto* window = controller ? dynamic_cast<QMainWindow*>(controller->view()) : nullptr;
    // Both are looked up by object name and driven through properties, so their concrete types are
    // not needed here. The null checks let one test below catch a missing window as well.
    QObject* field = window ? window->findChild<QObject*>(QStringLiteral("searchField")) : nullptr;
    QObject* overlay = window ? window->findChild<QObject*>(QStringLiteral("returnToBeginningEndingAnimation")) : nullptr;
    if (!field || !overlay) {
      std::fprintf(stderr, "the playlist window has no search bar\n");
      return 1;
    }
    window->resize(900, 640);
    window->show();
    QCoreApplication::processEvents();
    controller->showSearchView();
    // The bar's fade, ended where it goes.
    if (QObject* fade = window->findChild<QObject*>(QStringLiteral("searchViewAnimation"))) {
      // Moves the animation straight to its last moment, so the grab shows the finished bar
      // without waiting for the fade.
      fade->setProperty("currentTime", fade->property("duration"));
    }
    field->setProperty("text", QStringLiteral("news"));
    // The text was set as a property and not typed, so the controller is told of the change by
    // hand.
    controller->searchFieldChanged();
    QCoreApplication::processEvents();
    const auto save = [&](const QString& name) {
      if (!window->grab().save(out.filePath(name))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out.filePath(name)));
        return false;
      }
      std::printf("%s\n", qPrintable(out.filePath(name)));
      ++written;
      return true;
    };
    if (!save(QStringLiteral("search.png"))) return 1;
    // Row 6 holds the last match, so the next search has to start again from the top and lands on
    // row 1.
    controller->selectRowsAtIndexes(IndexSet{6});
    controller->findNextClip();
    // The overlay held at the end of its fade-in.
    overlay->setProperty("currentTime", 500);
    // Pausing after the jump keeps the overlay where it is while the events below are handled; a
    // running animation would move on before the grab.
    QMetaObject::invokeMethod(overlay, "pause");
    QCoreApplication::processEvents();
    if (!save(QStringLiteral("search-wrapped.png"))) return 1;
    document->close();
  }
  expected += 2;

  // -- touch strip --
  {
    // The callback lets the strip's pictures put their own player behind the shell. Passing null
    // brings back the plain stub, so the shell is not left with a player that is gone.
    const int pictures = writeStripGallery(out, [&](PlaybackController* stripPlayer) {
      shell.player = stripPlayer ? stripPlayer : static_cast<PlaybackController*>(&player);
    });
    if (pictures < 0) return 1;
    written += pictures;
    // A fixed number, so a count other than 2 from the strip makes the whole run fail at the end.
    expected += 2;
  }

  // The playlist windows are finished with. The inspector's document below never calls
  // makeWindowControllers, so it needs neither the factory nor the delegate.
  PlaylistDocument::setWindowControllerFactory(nullptr);
  ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  // -- inspector --
  {
    // One item with in and out points, captions, metadata and an action, and a second one that
    // differs from it in each attribute.
    auto document = std::make_unique<PlaylistDocument>();
    PlaylistItem::Ptr first = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/News Opening.mov"));
    first->setDisplayName(QStringLiteral("News Opening"));
    first->setVideoCodecDescription(QStringLiteral("Apple ProRes 422 HQ"));
    first->setMediaFileDisplaySize(QSizeF(1920, 1080));
    first->setFramesPerSecond(25.0);
    first->setMediaFileDurationInSeconds(95.0);
    // The points leave 84.5 of the 95 seconds, from 4 to 88.5. Each has a value and a separate
    // flag, and updateDuration follows once both pairs are set.
    first->setInPointInSeconds(4.0);
    first->setHasInPoint(true);
    first->setOutPointInSeconds(88.5);
    first->setHasOutPoint(true);
    first->updateDuration();
    first->setAvailableClosedCaptionTypes(QStringList{QStringLiteral("CEA-608"), QStringLiteral("CEA-708")});
    first->setMetadata(QVariantMap{{QStringLiteral("artist"), QStringLiteral("Newsroom")},
                                   {QStringLiteral("year"), 2026},
                                   {QStringLiteral("encoder"), QStringLiteral("Lavc59 prores_ks")}});
    first->setActions(QVariantList{QVariantMap{{QStringLiteral("Action Name"), QStringLiteral("Lower Third")},
                                               {QStringLiteral("Action Time"), 12.5},
                                               {QStringLiteral("Action Parameter"), QString()}}});
    first->setThumbnailData(thumbnail(QColor(40, 90, 160)));
    first->setValidationStatus(ValidationStatusValid);
    first->setPlaybackMode(PlaylistItemPlaybackModeChain);
    first->setAudioVolume(0.5);
    PlaylistItem::Ptr second = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/Weather.mov"));
    second->setDisplayName(QStringLiteral("Weather"));
    second->setMediaFileDurationInSeconds(30.0);
    second->updateDuration();
    second->setValidationStatus(ValidationStatusValid);
    second->setPlaybackMode(PlaylistItemPlaybackModeLoop);
    second->setReverseFieldOrder(true);
    document->addClips({first, second});
    document->undoManager()->removeAllActions();

    // Only its address goes into the services, so it has to outlive the inspector. Being declared
    // earlier, it is destroyed later, and the same holds for the document.
    UserDefaults defaults{QString()};
    ClipInspectorServices services;
    services.defaults = &defaults;
    // A fixed list, so the logo choices in the picture do not depend on files on the machine.
    services.logoFilenames = [] { return QStringList{QStringLiteral("Station.png")}; };
    services.makeView = [](ClipInspectorWindowController& controller) { return KeyboardAwarePanel::makeView(controller); };
    // The services are moved in and must not be used after this.
    ClipInspectorWindowController inspector(std::move(services));
    // The window has to be loaded before its view is asked for.
    inspector.loadWindow();
    auto* panel = dynamic_cast<QWidget*>(inspector.view());
    if (!panel) {
      std::fprintf(stderr, "the inspector has no panel\n");
      return 1;
    }
    panel->move(40, 40);
    panel->show();
    inspector.setCurrentDocument(document.get());
    inspector.setClipsArray({first});
    // Events run before each grab so that the pane or clips just chosen are painted. It returns
    // false after a message, and the caller then ends the run.
    const auto save = [&](const char* name) {
      QCoreApplication::processEvents();
      const QString path = out.filePath(QLatin1String(name));
      if (!panel->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
      }
      std::printf("%s\n", qPrintable(path));
      ++written;
      return true;
    };
    // The attributes pane stands last on purpose of order: it stays selected after the loop, and
    // the picture of two clips relies on that.
    const std::pair<int, const char*> panes[] = {{ClipInspectorWindowController::InfoPane, "inspector-info.png"},
                                                 {ClipInspectorWindowController::TimelinePane, "inspector-timeline.png"},
                                                 {ClipInspectorWindowController::MetadataPane, "inspector-metadata.png"},
                                                 {ClipInspectorWindowController::AttributesPane, "inspector-attributes.png"}};
    for (const auto& [pane, name] : panes) {
      inspector.selectPaneWithIdentifier(pane);
      if (!save(name)) return 1;
    }
    // With both clips given, the pane has to show attributes whose values disagree, such as chain
    // against loop.
    inspector.setClipsArray({first, second});
    if (!save("inspector-attributes-multiple.png")) return 1;
    // No document and no clips: the inspector's empty look.
    inspector.setCurrentDocument(nullptr);
    inspector.setClipsArray({});
    if (!save("inspector-none.png")) return 1;
    panel->hide();
  }
  // Four panes, the pair of clips and the empty inspector.
  expected += 6;

  // -- speed and jog/shuttle bar --
  {
    const int pictures = writeSpeedBarGallery(out);
    if (pictures < 0) return 1;
    written += pictures;
    // The count is added to both sides, so here only a negative result can make the run fail.
    expected += pictures;
  }

  // -- the shell's windows, and shell.json --
  {
    QJsonArray preferences;
    QJsonObject about;
    QJsonObject agreement;
    QJsonArray menus;
    // Both writers run before either result is tested. They fill the JSON values through the
    // pointers, so the object below can only be put together after them.
    const int preferencesPictures = writePreferencesGallery(out, &preferences);
    const int shellPictures = writeShellWindowsGallery(out, &about, &agreement, &menus);
    if (preferencesPictures < 0 || shellPictures < 0) return 1;
    written += preferencesPictures + shellPictures;
    expected += preferencesPictures + shellPictures;
    QJsonObject shell{{QStringLiteral("preferences"), preferences},
                      {QStringLiteral("about"), about},
                      {QStringLiteral("agreement"), agreement},
                      {QStringLiteral("menus"), menus}};
    QFile file(out.filePath(QStringLiteral("shell.json")));
    // An old file is emptied first. This file is not a picture and is left out of both counters,
    // so its failure has to end the run here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QJsonDocument(shell).toJson(QJsonDocument::Indented)) < 0) {
      std::fprintf(stderr, "cannot write shell.json\n");
      return 1;
    }
  }

  // -- the time read-outs and the load meters --
  {
    const int readoutPictures = writeReadoutGallery(out);
    if (readoutPictures < 0) return 1;
    written += readoutPictures;
    expected += readoutPictures;
  }

  // -- the contact-support window --
  {
    const int supportPictures = writeSupportGallery(out);
    if (supportPictures < 0) return 1;
    written += supportPictures;
    // Fixed like the strip's count: the run succeeds only if nine support pictures were written.
    expected += 9;
  }

  // Failed saves in main have already returned by now, so this catches a group that wrote more or
  // fewer pictures than its fixed number. It does so through the exit status alone, without a
  // message.
  return written == expected ? 0 : 1;
}
