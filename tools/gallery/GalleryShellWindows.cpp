/*
 * Puts the About box, the agreement window and a playlist window's menus into pictures and JSON.
 * writeShellWindowsGallery opens each window through its controller, saves a grab and copies the
 * texts, sizes and button states that go with it. The menus give no picture: writeMenus builds an
 * ApplicationDelegate on an environment of its own, opens one untitled document and walks its menu
 * bar with itemsOf. The first step that fails ends the run with -1.
 */
#include "GalleryShell.h"

#include "AboutPanelWindow.h"
#include "AboutPanelWindowController.h"
#include "ApplicationDelegate.h"
#include "ApplicationMenuBar.h"
#include "ApplicationMenus.h"
#include "CaldraneDocumentController.h"
#include "CaldraneVideoApplication.h"
#include "LicenseWindow.h"
#include "LicenseWindowController.h"
#include "NotificationCenter.h"
#include "PlaylistDocument.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "UserDefaults.h"
#include "VNKLogController.h"

#include <QAction>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// grab renders the widget itself, not the screen, so a window lying over it does not get into the
// picture.
bool save(QWidget& widget, const QDir& out, const QString& name) {
  if (widget.grab().save(out.filePath(name))) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
  return false;
}

QJsonArray sizeOf(const QSize& size) { return QJsonArray{size.width(), size.height()}; }

// Separators are left out, so a position in the array is not a position in the menu. Hidden and
// disabled entries stay in, told apart by their flags. A submenu is added by recursion under
// "items"; an entry without a submenu has no such key.
QJsonArray itemsOf(const QMenu& menu) {
  QJsonArray items;
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator()) continue;
    // The shortcut is written as PortableText, such as Ctrl+O, so its spelling does not change
    // with the platform or the language.
    QJsonObject item{{QStringLiteral("title"), action->text()},
                     {QStringLiteral("enabled"), action->isEnabled()},
                     {QStringLiteral("visible"), action->isVisible()},
                     {QStringLiteral("shortcut"), action->shortcut().toString(QKeySequence::PortableText)}};
    if (const QMenu* submenu = action->menu()) item.insert(QStringLiteral("items"), itemsOf(*submenu));
    items.append(item);
  }
  return items;
}

// The menus of a playlist window of a headless shell: private defaults, no device, no bus.
bool writeMenus(QJsonArray* menus) {
  // Declared first and so destroyed last: the folder is deleted only after the log that was given
  // a path in it.
  QTemporaryDir folder;
  UserDefaults defaults{QString()};
  ApplicationDelegate::registerDefaults(defaults);
  NotificationCenter center;
  VNKLogController::Environment logEnvironment;
  logEnvironment.defaults = &defaults;
  logEnvironment.console = [](const QString&) {};
  VNKLogController log(logEnvironment);
  log.setTechnicalLogFolderPath(folder.filePath(QStringLiteral("log")));
  ApplicationDelegate::Environment environment;
  environment.defaults = &defaults;
  environment.notificationCenter = &center;
  environment.log = &log;
  environment.availableOutputs = [] { return QList<std::shared_ptr<VNKVideoOutput>>(); };
  // QDBusConnection only looks a name up and connects nothing. No connection is opened here under
  // these two names, so both objects stay disconnected.
  environment.systemBus = QDBusConnection(QStringLiteral("caldrane-gallery-no-system-bus"));
  environment.sessionBus = QDBusConnection(QStringLiteral("caldrane-gallery-no-session-bus"));
  environment.cacheDirectoryPath = folder.filePath(QStringLiteral("cache"));
  environment.startTimers = false;
  environment.backgroundOnly = true;
  environment.makeGpiBus = [] { return std::unique_ptr<GpiBus>(); };  // no USB
  bool written = false;
  {
    // The delegate is given pointers to defaults, center and log, so the inner block ends its life
    // before theirs.
    ApplicationDelegate delegate(std::move(environment));
    delegate.awakeFromNib();
    delegate.setMenuItemTitlesForApplicationWithName(QStringLiteral("Caldrane Video Tessary"));
    const ApplicationMenus table(delegate, {[] {}});
    PlaylistWindow::installWindowFactory();
    // The installer is static and holds table by reference. It is set before the document opens,
    // as the window is fetched right after that, and has to be taken out again before table goes.
    PlaylistWindow::setMenuInstaller([&table](QMainWindow& window, PlaylistWindow&) { ApplicationMenuBar::install(window, table); });
    std::shared_ptr<DocumentBase> document = delegate.documentController().openUntitledDocumentAndDisplay(false);
    auto* playlist = dynamic_cast<PlaylistDocument*>(document.get());
    auto* controller = playlist ? dynamic_cast<PlaylistWindowController*>(playlist->playlistWindowController()) : nullptr;
    auto* window = controller ? dynamic_cast<PlaylistWindow*>(controller->view()) : nullptr;
    if (window) {
      for (QAction* action : window->menuBar()->actions()) {
        if (const QMenu* menu = action->menu())
          menus->append(QJsonObject{{QStringLiteral("title"), action->text()}, {QStringLiteral("items"), itemsOf(*menu)}});
      }
      written = true;
    } else {
      std::fprintf(stderr, "no playlist window for the menus\n");
    }
    PlaylistWindow::setMenuInstaller({});
    if (document) document->close();
    // Deletes now what was left to deleteLater, while the delegate and the table still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  log.waitUntilIdle();
  return written;
}

}  // namespace

int writeShellWindowsGallery(const QDir& out, QJsonObject* about, QJsonObject* agreement, QJsonArray* menus) {
  int pictures = 0;

  // The About box, with the program's notice and without one.
  AboutPanelWindowController::Bundle bundle = AboutPanelWindowController::mainBundle();
  AboutPanelWindowController withNotice(bundle, &makeAboutPanelWindow);
  withNotice.displayPanel();
  auto* window = dynamic_cast<AboutPanelWindow*>(withNotice.view());
  if (!window || !save(*window, out, QStringLiteral("about.png"))) return -1;
  ++pictures;
  // Only the notice differs between the two boxes, so the two sizes written below show how much
  // room it takes.
  bundle.additionalLicenseInfo.clear();
  AboutPanelWindowController withoutNotice(bundle, &makeAboutPanelWindow);
  withoutNotice.displayPanel();
  auto* lower = dynamic_cast<AboutPanelWindow*>(withoutNotice.view());
  if (!lower || !save(*lower, out, QStringLiteral("about-no-notice.png"))) return -1;
  ++pictures;
  QJsonArray notice;
  for (const QString& line : withNotice.additionalLicenseInfoLines()) notice.append(line);
  *about = QJsonObject{{QStringLiteral("name"), withNotice.aboutApplicationName().text()},
                       {QStringLiteral("version"), withNotice.aboutVersionField().text()},
                       {QStringLiteral("notice"), notice},
                       {QStringLiteral("size"), sizeOf(window->size())},
                       {QStringLiteral("sizeWithoutNotice"), sizeOf(lower->size())}};
  window->close();
  lower->close();

  // The agreement window, its box off and then on (the picture with the box on).
  LicenseWindowController license;
  license.awakeFromNib();
  LicenseWindow agreementWindow(license);
  agreementWindow.show();
  auto* accept = agreementWindow.findChild<QPushButton*>(QStringLiteral("acceptLicenseButton"));
  auto* box = agreementWindow.findChild<QCheckBox*>(QStringLiteral("acceptanceCheckBox"));
  if (!accept || !box) return -1;
  // Read before and after the click, which takes effect at once. The array therefore holds the
  // unchecked state first: a button that follows the box gives [false, true].
  const bool enabledUnchecked = accept->isEnabled();
  box->click();
  const bool enabledChecked = accept->isEnabled();
  if (!save(agreementWindow, out, QStringLiteral("agreement.png"))) return -1;
  ++pictures;
  *agreement = QJsonObject{{QStringLiteral("acceptEnabled"), QJsonArray{enabledUnchecked, enabledChecked}}};
  agreementWindow.hide();

  // The menus do not count as a picture, so a full run answers 3.
  if (!writeMenus(menus)) return -1;
  return pictures;
}
