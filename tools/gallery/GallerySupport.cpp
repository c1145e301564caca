// The contact-support wizard's window in the gallery: its five pages and three sheets, driven
// through the wizard's own controller with a delegate of the gallery's, the profile's facts from
// small files and no desk (the address is a closed port of this computer).
#include "GallerySupport.h"

#include "ContactSupportOutlets.h"
#include "ContactSupportWindow.h"
#include "ContactSupportWindowController.h"
#include "ContactSupportWindowController_Delegate.h"
#include "ScriptedAlertPresenter.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace O = ContactSupportOutlets;

namespace {

// Answers the wizard's questions with fixed values, so the pictures do not change with the
// computer they are made on. No support files are offered for any date.
class GallerySupportDelegate : public ContactSupportWindowController_Delegate {
 public:
  bool showInvolvedDocumentsView() override { return true; }
  QStringList supportFilePathsWithDate(const QDateTime&) override { return {}; }
  QVariantMap applicationInformationForSupport() override {
    return {{QStringLiteral("bundleName"), QStringLiteral("Caldrane Video")},
            {QStringLiteral("bundleVersion"), QStringLiteral("3.2.1")},
            {QStringLiteral("macOSVersionString"), QStringLiteral("12")},
            {QStringLiteral("contactSupportVersion"), QStringLiteral("1.1")}};
  }
};

// True only when the whole of bytes was taken; a file that is already there is emptied first.
bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(bytes) == bytes.size();
}

// Runs the event loop in slices of at most 10 ms until done() holds. The condition is tested
// before the clock, so one that comes true in the last slice still counts, and one that holds at
// the start runs no events at all.
bool settle(const std::function<bool()>& done, int milliseconds = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

bool saveImage(const QImage& image, const QDir& out, const char* file) {
  const QString path = out.filePath(QString::fromLatin1(file));
  if (!image.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// The window with a sheet hanging from the top of its contents, as the sheet shows.
QImage withSheet(ContactSupportWindow& window, const char* sheet) {
  // Sheet and window are grabbed apart and put together here. An outlet that is missing or is no
  // QDialog gives the plain window.
  QImage image = window.grab().toImage();
  auto* dialog = qobject_cast<QDialog*>(window.outlet(QLatin1String(sheet)));
  if (!dialog) return image;
  const QImage panel = dialog->grab().toImage();
  QPainter painter(&image);
  painter.fillRect(image.rect(), QColor(0, 0, 0, 40));
  // Centred across and flush with the top: a 700 pixel window and a 500 pixel panel give x = 100,
  // y = 0.
  const QPoint at((image.width() - panel.width()) / 2, 0);
  // The shadow is painted before the panel, which then covers all but a strip of 3 pixels at its
  // right and bottom.
  painter.fillRect(QRect(at + QPoint(3, 3), panel.size()), QColor(0, 0, 0, 60));
  painter.drawImage(at, panel);
  painter.setPen(QColor(120, 120, 120));
  // A one pixel pen draws an outline one pixel wider and higher than its rectangle, so the
  // rectangle is made smaller to keep the line on the panel's edge.
  painter.drawRect(QRect(at, panel.size()).adjusted(0, 0, -1, -1));
  return image;
}

}  // namespace

// Walks one wizard and one window through their pages, so each picture starts from the state the
// steps before it left; moving a step changes the later ones. The first picture that cannot be
// saved ends the walk with -1, and a full walk answers 9.
int writeSupportGallery(const QDir& out) {
  // Holds the files the profile is read from. It is declared before the wizard, so it is deleted
  // after it.
  QTemporaryDir facts;
  if (!facts.isValid()) {
    std::fprintf(stderr, "cannot make a folder for the support facts\n");
    return -1;
  }
  const QString root = facts.path();
  QDir(root).mkpath(QStringLiteral("log"));
  QDir(root).mkpath(QStringLiteral("crash"));
  QDir(root).mkpath(QStringLiteral("Desktop"));
  ProfilerSources sources;
  sources.productNamePath = root + QStringLiteral("/product_name");
  sources.sysVendorPath = root + QStringLiteral("/sys_vendor");
  sources.osReleasePath = root + QStringLiteral("/os-release");
  sources.cpuInfoPath = root + QStringLiteral("/cpuinfo");
  sources.memInfoPath = root + QStringLiteral("/meminfo");
  sources.systemLogFolder = root + QStringLiteral("/log");
  sources.systemCrashFolder = root + QStringLiteral("/crash");
  // None of these four programs is created in the folder, so the profile cannot start a real one
  // and has to do with the small files.
  sources.lsblkProgram = root + QStringLiteral("/no-lsblk");
  sources.unameProgram = root + QStringLiteral("/no-uname");
  sources.journalProgram = root + QStringLiteral("/no-journal");
  sources.zipProgram = root + QStringLiteral("/no-zip");
  if (!writeFile(sources.productNamePath, "Gallery Workstation\n") ||
      !writeFile(sources.osReleasePath, "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n") ||
      !writeFile(sources.cpuInfoPath, "model name\t: Gallery CPU\n") || !writeFile(sources.memInfoPath, "MemTotal: 1024 kB\n")) {
    std::fprintf(stderr, "cannot write the support facts\n");
    return -1;
  }

  SupportSettings settings;
  settings.supportDeskAddress = QStringLiteral("http://127.0.0.1:9");
  settings.credentialFilePath = root + QStringLiteral("/no-credential");
  GallerySupportDelegate delegate;
  ScriptedAlertPresenter alerts;
  // The wizard gets the addresses of delegate and alerts, which are declared before it and so
  // outlive it.
  ContactSupportWindowController wizard(delegate.applicationInformationForSupport(), &delegate, settings, &alerts, sources);
  wizard.setDesktopFolderPath(root + QStringLiteral("/Desktop"));
  // The delay asked for is dropped, but the work still runs from the event loop, after the caller
  // has returned. With the wizard as the timer's context, work still waiting when it is destroyed
  // is not run.
  wizard.setDelayPerformer([&wizard](int, std::function<void()> work) { QTimer::singleShot(0, &wizard, std::move(work)); });
  std::unique_ptr<ContactSupportView> view(makeContactSupportWindow(&wizard));
  // The cast is not checked: makeContactSupportWindow has to answer a ContactSupportWindow.
  auto& window = *static_cast<ContactSupportWindow*>(view.get());
  window.setUrlOpener([](const QUrl&) {});
  int written = 0;
  // Counts a picture only once it is on the disk, which makes written the answer of the whole
  // function.
  const auto save = [&](const QImage& image, const char* file) {
    if (!saveImage(image, out, file)) return false;
    ++written;
    return true;
  };

  // The choice page as it opens: the desk being tried, an address typed.
  wizard.showWindow();
  window.outletAs<QLineEdit>(QLatin1String(O::emailField))->setText(QStringLiteral("ann@example.org"));
  // No event loop is run here between showWindow and this grab, so work put off through the delay
  // performer has not started yet.
  if (!save(window.grab().toImage(), "support-welcome.png")) return -1;

  // Let the desk's test fail and the profile be gathered; the information line is then empty.
  settle([&] { return std::as_const(wizard).systemProfileRetrieved(); });
  // The result of settle is not looked at: after five seconds the walk goes on even without the
  // profile.
  wizard.setInformationString(QString(), ContactSupportView::Color::Black, true);

  // A new ticket with the end-user company left out, refused.
  view->selectRow(QLatin1String(O::contactTypeChoiceMatrix), 0);
  // The pages share one content view, so the page before is hidden first; the later page changes
  // do the same.
  wizard.hideAllViewInContentView();
  wizard.showSubmitView();
  // As Continue on the choice page leaves it.
  view->setEnabled(QLatin1String(O::previousButton), true);
  wizard.profiler().setPaylistInvolved({QStringLiteral("/home/ann/Playlists/Evening News.vpls"),
                                        QStringLiteral("/home/ann/Playlists/Weekend Loop.xpls")});
  // The table is told to read its rows again after the profiler's list has changed.
  view->reloadData(QLatin1String(O::documentTableView));
  // setText does not send the signals of a user's editing, so the field's action is called by hand
  // for the wizard to take the value over. The pop-up choices below are followed by their actions
  // in the same way.
  const auto enter = [&](const char* field, const QString& text, void (ContactSupportWindowController::*action)()) {
    auto* edit = window.outletAs<QLineEdit>(QLatin1String(field));
    edit->setText(text);
    (wizard.*action)();
  };
  enter(O::yourNameField, QStringLiteral("Ann Example"), &ContactSupportWindowController::yourNameFieldAction);
  enter(O::yourCompanyField, QStringLiteral("Example Films"), &ContactSupportWindowController::yourCompanyFieldAction);
  view->selectItemAtIndex(QLatin1String(O::requesterType), 2);
  wizard.requesterTypeAction();
  enter(O::titleField, QStringLiteral("Playout stops after the third clip"), &ContactSupportWindowController::titleFieldAction);
  window.outletAs<QTextEdit>(QLatin1String(O::problemDescriptionTextView))
      ->setPlainText(QStringLiteral("The output freezes on the last frame of the third clip\nand the next one never starts."));
  view->selectItemAtIndex(QLatin1String(O::occuredPopUpButton), 1);
  wizard.occuredAction();
  // Comes after the other fields are filled in, so that the company left out is what it has to
  // refuse.
  wizard.checkProfilerMissingInfos();
  if (!save(window.grab().toImage(), "support-description.png")) return -1;

  // The explanation sheet over it.
  wizard.showFilesAttachedExplanationWindow();
  if (!save(withSheet(window, O::filesAttachedExplanationWindow), "support-sheet-explanation.png")) return -1;
  wizard.closeFilesAttachedExplanationWindow();

  // The upload sheet while the zip file goes.
  view->setAnimating(QLatin1String(O::uploadingIndicator), true);
  wizard.showUploadingFilesWindow();
  if (!save(withSheet(window, O::uploadingFilesWindow), "support-sheet-uploading.png")) return -1;
  // No upload is running that would end the sheet, so the indicator is stopped and the sheet
  // closed by hand before the next page.
  view->setAnimating(QLatin1String(O::uploadingIndicator), false);
  view->endSheet(QLatin1String(O::uploadingFilesWindow));

  // Gather only, as the user gets there: the choice page, the third row, Continue.
  wizard.hideAllViewInContentView();
  wizard.showContactView();
  view->selectRow(QLatin1String(O::contactTypeChoiceMatrix), 2);
  wizard.contactTypeChose();
  wizard.nextButtonPushed();
  // A different entry from the one on the ticket page, where index 1 was chosen.
  view->selectItemAtIndex(QLatin1String(O::occuredPopUpButton), 2);
  wizard.occuredAction();
  if (!save(window.grab().toImage(), "support-gather.png")) return -1;

  // The activity sheet while the logs are collected.
  wizard.showCollectLogWindow();
  if (!save(withSheet(window, O::activityLogWindow), "support-sheet-activity.png")) return -1;
  view->endSheet(QLatin1String(O::activityLogWindow));

  // The ticket list with two open tickets, the second one marked.
  view->selectRow(QLatin1String(O::contactTypeChoiceMatrix), 1);
  // Filled in directly in place of a desk's answer; ticketListingRetrieved below then tells the
  // wizard that the list is there.
  wizard.zendeskController().relatedTickets() = {
      {{QStringLiteral("ticketID"), QStringLiteral("4711")},
       {QStringLiteral("subject"), QStringLiteral("Output stops after the third clip")},
       {QStringLiteral("zendeskApplicationTag"), QStringLiteral("caldrane_video")},
       {QStringLiteral("selected"), false}},
      {{QStringLiteral("ticketID"), QStringLiteral("4698")},
       {QStringLiteral("subject"), QStringLiteral("No sound on the software output")},
       {QStringLiteral("zendeskApplicationTag"), QStringLiteral("caldrane_video")},
       {QStringLiteral("selected"), false}}};
  wizard.hideAllViewInContentView();
  wizard.showTicketsView();
  wizard.ticketListingRetrieved();
  // Rows count from 0, so this marks ticket 4698. Both tickets start with selected false, and the
  // call that follows reports the new selection to the wizard.
  view->selectRow(QLatin1String(O::ticketListingTableView), 1);
  wizard.tableViewSelectionDidChange(QLatin1String(O::ticketListingTableView));
  if (!save(window.grab().toImage(), "support-tickets.png")) return -1;

  // The reply to the marked ticket.
  wizard.nextButtonPushed();
  window.outletAs<QTextEdit>(QLatin1String(O::replyDescriptionTextView))
      ->setPlainText(QStringLiteral("It happened again this morning with the new playlist."));
  view->selectItemAtIndex(QLatin1String(O::occuredReplyPopUpButton), 1);
  wizard.occuredReplyAction();
  if (!save(window.grab().toImage(), "support-reply.png")) return -1;

  // The result of a new ticket.
  view->selectRow(QLatin1String(O::contactTypeChoiceMatrix), 0);
  // Called as if the desk had taken the ticket; nothing is sent. Row 0 is chosen again just
  // before, since the walk had left the choice on the ticket list.
  wizard.zendeskTicketSentSuccessFullyWithTicketUniqueID(QStringLiteral("4712"));
  if (!save(window.grab().toImage(), "support-result.png")) return -1;

  view->closeWindow();
  // The view is destroyed before the wizard, being declared after it, so the wizard must not keep
  // its pointer.
  wizard.setView(nullptr);
  return written;
}
