// caldrane-probe add: the playlist window's add command, without a window. A document is made of
// the ITEMs (as `playlist` makes them), its window controller gets a view of plain values, and the
// PATHs are added as if dropped on the table, or as if chosen in the Add command's file panel
// (--chosen), at INDEX (default: the end). Once the validation the add started has answered for
// every item, the document is printed as `playlist --read` prints it (one JSON object), then one
// line per path the add left out: "skipped PATH REASON", REASON one of "hidden", "logo",
// "not enabled in the panel", "unreadable", "loop", "inside another path of the same add".
#include "AlertPresenter.h"
#include "ApplicationDelegateProtocol.h"
#include "DevicePlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"
#include "ProbeCommands.h"
#include "ProbeValidationApplication.h"
#include "ProbeWindowView.h"
#include "UserDefaults.h"
#include "VNKDisplayMode.h"
#include "VNKVideoOutput.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QUrl>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr const char* kPrefix = "add";
constexpr const char* kModeName = "1080i 50";
constexpr auto kPatience = std::chrono::minutes(2);
constexpr double kStillImagesDefaultDuration = 10.0;

// Alerts go to the error stream, one line each; none waits for an answer.
class ProbeAlerts : public AlertPresenter {
 public:
  explicit ProbeAlerts(FILE* err) : err_(err) {}
  int runModal(const AlertRequest& alert) override {
    std::fprintf(err_, "%s: alert: %s %s\n", kPrefix, alert.messageText.toUtf8().constData(),
                 alert.informativeText.toUtf8().constData());
    return 0;
  }

 private:
  FILE* err_;
};

void printUsage(FILE* err) {
  std::fprintf(err,
               "usage: caldrane-probe add [--at INDEX] [--chosen] PATH... [-- ITEM...]\n"
               "  adds the PATHs to a document of the ITEMs as a drop on the playlist window does, or as\n"
               "  chosen in its file panel (--chosen: a path the panel does not enable is left out), at\n"
               "  INDEX (default: the end); prints, once the items are validated, the document as\n"
               "  playlist --read prints it, then one line per path left out: skipped PATH REASON\n"
               "  REASON: hidden, logo, not enabled in the panel, unreadable, loop,\n"
               "          inside another path of the same add\n"
               "  ITEM: PATH[@IN:OUT][#MODE][!STATUS] or =SECONDS[#MODE][!STATUS]\n");
}

int refuse(FILE* err, const QString& problem) {
  const int code = refuseArguments(err, kPrefix, problem);
  printUsage(err);
  return code;
}

// Still validating: a file item without its answer yet, or valid and waiting for its thumbnail
// (one always comes, a default picture when the file gives none). An item without a file has
// nothing to wait for.
bool isValidating(const PlaylistItem& item) {
  if (item.mediaFilePath().isEmpty()) return false;
  if (item.validationStatus() == ValidationStatusNotYetValidated) return true;
  return item.validationStatus() == ValidationStatusValid && !item.hasThumbnailData();
}

}  // namespace

int runAddCommand(const QStringList& arguments, FILE* out, FILE* err) {
  std::optional<int64_t> at;
  bool chosen = false;
  QStringList paths;
  std::vector<ItemArgument> itemArguments;
  bool items = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (items) {
      QString problem;
      const std::optional<ItemArgument> item = parseItemArgument(argument, &problem);
      if (!item) return refuse(err, problem);
      itemArguments.push_back(*item);
    } else if (argument == "--") {
      items = true;
    } else if (argument == "--at") {
      if (i + 1 >= arguments.size()) return refuse(err, "--at needs a row");
      bool ok = false;
      const qlonglong row = arguments[++i].toLongLong(&ok);
      if (!ok || row < 0) return refuse(err, QStringLiteral("bad row '%1'").arg(arguments[i]));
      at = row;
    } else if (argument == "--chosen") {
      chosen = true;
    } else if (argument.startsWith("--")) {
      return refuse(err, QStringLiteral("unknown option '%1'").arg(argument));
    } else {
      paths << argument;
    }
  }
  if (paths.isEmpty()) return refuse(err, "give at least one path");

  const VNKDisplayMode::ConstPtr mode = displayModeNamed(QString::fromLatin1(kModeName));
  if (!mode) {
    std::fprintf(err, "%s: no display mode '%s'\n", kPrefix, kModeName);
    return 1;
  }
  UserDefaults::standardUserDefaults().registerDefaults(
      {{QStringLiteral("StillImagesDefaultDuration"), kStillImagesDefaultDuration},
       {QStringLiteral("useImagesAsLogos"), false}});
  const std::shared_ptr<VNKVideoOutput> output = prepareSoftwareOutput(*mode, SoftwareOutputOptions{}, kPrefix, err);
  if (!output) return 1;

  PlaylistDocument::Items initial;
  for (const ItemArgument& argument : itemArguments) initial.push_back(makePlaylistItem(argument, kPrefix, err));
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());

  int result = 0;
  DevicePlaybackController player;
  ProbeValidationApplication application(player);
  ApplicationDelegateProtocol::setApplicationDelegate(&application);
  if (!player.selectOutputDevice(output) || !player.selectDisplayModeWithName(QString::fromLatin1(kModeName))) {
    std::fprintf(err, "%s: the player does not offer the software output in mode '%s'\n", kPrefix, kModeName);
    result = 1;
  }
  if (result == 0) {
    ProbeAlerts alerts(err);
    PlaylistDocument document;
    document.setAlertPresenter(&alerts);
    document.addClips(initial);
    document.updatePlaylistItemsRelativeStartTimes();
    auto controller = std::make_shared<PlaylistWindowController>(document);
    document.addWindowController(controller);
    controller->setView(std::make_shared<ProbeWindowView>());
    QStringList skipped;
    controller->setAddSkipObserver([&skipped](const QString& path, const QString& reason) {
      skipped << QStringLiteral("skipped %1 %2").arg(path, reason);
    });
    const int64_t row = at ? *at : -1;
    if (chosen) {
      controller->addChosenURLs(urls, row);
    } else {
      controller->addFilesAndDirectoriesToPlaylist(urls, row);
    }
    // The answers come on the main queue, in the order the reads end.
    const auto validating = [&document] {
      for (const PlaylistItem::Ptr& item : document.playlistItems()) {
        if (isValidating(*item)) return true;
      }
      return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (validating()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        std::fprintf(err, "%s: the items were not validated within two minutes\n", kPrefix);
        result = 3;
        break;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (result == 0) {
      document.updatePlaylistItemsRelativeStartTimes();
      const QJsonObject report = playlistDocumentReport(document, {}, true);
      std::fprintf(out, "%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
      for (const QString& line : skipped) std::fprintf(out, "%s\n", line.toUtf8().constData());
    }
    controller->setAddSkipObserver(nullptr);
    controller->close();
  }
  player.stopUsingEngine();
  ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  return result;
}
