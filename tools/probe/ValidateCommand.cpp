// caldrane-probe validate: validates the items of a playlist document through the player's media
// services, as the playlist window does on opening, and prints what each item became, one JSON
// object a line.
#include "ProbeCommands.h"
#include "ProbeValidationApplication.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ApplicationDelegateProtocol.h"
#include "DevicePlaybackController.h"
#include "DispatchQueue.h"
#include "PixelBuffer.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "UserDefaults.h"
#include "VNKDeviceController.h"
#include "VNKDisplayMode.h"
#include "VNKVideoOutput.h"
#include "VNKVideoOutputSettings.h"

namespace {

constexpr const char* kPrefix = "validate";
// Only the output's mode, named by its own option.
constexpr OutputOptionSet kOutputOptions{"--output-mode", false};
constexpr auto kPatience = std::chrono::minutes(2);
// The still duration the program registers for a user who never chose one.
constexpr double kStillImagesDefaultDuration = 10.0;

QJsonValue reasonValue(int32_t reason) {
  switch (reason) {
    case ValidationErrorReasonUnknown: return "unknown";
    case ValidationErrorReasonNone: return "none";
    case ValidationErrorReasonFileNotFound: return "fileNotFound";
    case ValidationErrorReasonNotAMovie: return "notAMovie";
    case ValidationErrorReasonVideoCodecNotSupported: return "videoCodecNotSupported";
    case ValidationErrorReasonNoVideoTrack: return "noVideoTrack";
    case ValidationErrorReasonFileFormatNotSupported: return "fileFormatNotSupported";
    case ValidationErrorReasonIncorrectFrameRate: return "incorrectFrameRate";
    case ValidationErrorReasonLiveInputNotPresent: return "liveInputNotPresent";
    default: return QString::number(reason);
  }
}

// Validated, and a valid file item has its thumbnail (the document falls back to a default
// picture when none can be made, so one always comes). An item without a file is asked for none.
bool hasSettled(const PlaylistItem& item) {
  if (item.validationStatus() == ValidationStatusNotYetValidated) return false;
  if (item.mediaFilePath().isEmpty()) return true;
  return item.validationStatus() != ValidationStatusValid || item.hasThumbnailData();
}

QJsonObject describeItem(const PlaylistItem& item, std::size_t index) {
  QJsonArray captions;
  if (const std::optional<QStringList> types = item.availableClosedCaptionTypes()) {
    for (const QString& type : *types) captions.append(type);
  }
  QJsonValue thumbnail(QJsonValue::Null);
  const QByteArray data = item.thumbnailData();
  if (!data.isEmpty()) {
    const QImage image = QImage::fromData(data);
    if (!image.isNull()) thumbnail = QJsonArray{image.width(), image.height()};
  }
  const QSizeF size = item.mediaFileDisplaySize();
  return QJsonObject{{"index", qint64(index)},
                     {"status", validationStatusName(item.validationStatus())},
                     {"reason", reasonValue(item.validationErrorReason())},
                     {"duration", item.durationInSeconds()},
                     {"mediaDuration", item.mediaFileDurationInSeconds()},
                     {"framesPerSecond", item.framesPerSecond()},
                     {"dropFrame", item.dropFrame()},
                     {"isStillImage", item.isStillImage()},
                     {"isSoundFile", item.isSoundFile()},
                     {"width", size.width()},
                     {"height", size.height()},
                     {"videoCodec", item.videoCodecDescription()},
                     {"audioCodec", item.audioCodecDescription()},
                     {"captions", captions},
                     {"thumbnail", thumbnail}};
}

// A file item before validation: only its path, in and out points, mode and status.
PlaylistItem::Ptr unvalidatedItem(const ItemArgument& argument, FILE* err) {
  if (argument.path.isEmpty() || argument.status) {
    // Items given a status, and items without a file, are made as `playlist` makes them.
    return makePlaylistItem(argument, kPrefix, err);
  }
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QFileInfo(argument.path).absoluteFilePath());
  applyEditPoints(argument, *item);
  if (argument.mode) item->setPlaybackMode(*argument.mode);
  return item;
}

void printUsage(FILE* err) {
  std::fprintf(err,
               "usage: caldrane-probe validate [--output-mode NAME] ITEM...\n"
               "  ITEM: PATH[@IN:OUT][#MODE][!STATUS] or =SECONDS[#MODE][!STATUS]\n");
}

int refuse(FILE* err, const QString& problem) {
  const int code = refuseArguments(err, kPrefix, problem);
  printUsage(err);
  return code;
}

}  // namespace

int runValidateCommand(const QStringList& arguments, FILE* out, FILE* err) {
  OutputOptions options;
  options.modeName = QStringLiteral("1080i 50");
  std::vector<ItemArgument> itemArguments;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    QString problem;
    if (takeOutputOption(arguments, i, kOutputOptions, options, &problem)) {
      if (!problem.isEmpty()) return refuse(err, problem);
    } else if (argument.startsWith("--")) {
      return refuse(err, QStringLiteral("unknown option '%1'").arg(argument));
    } else {
      const std::optional<ItemArgument> item = parseItemArgument(argument, &problem);
      if (!item) return refuse(err, problem);
      itemArguments.push_back(*item);
    }
  }
  if (itemArguments.empty()) return refuse(err, "give at least one item");
  QString modeProblem;
  const VNKDisplayMode::ConstPtr mode = outputDisplayMode(options, kOutputOptions, &modeProblem);
  if (!mode) return refuse(err, modeProblem);
  const QString& modeName = options.modeName;

  UserDefaults::standardUserDefaults().registerDefaults(
      {{QStringLiteral("StillImagesDefaultDuration"), kStillImagesDefaultDuration}});
  const std::shared_ptr<VNKVideoOutput> output = prepareSoftwareOutput(*mode, options.output, kPrefix, err);
  if (!output) return 1;

  PlaylistDocument::Items items;
  for (const ItemArgument& argument : itemArguments) items.push_back(unvalidatedItem(argument, err));

  int result = 0;
  {
    PlaylistDocument document;
    document.addClips(items);
    DevicePlaybackController player;
    ProbeValidationApplication application(player);
    ApplicationDelegateProtocol::setApplicationDelegate(&application);
    if (!player.selectOutputDevice(output) || !player.selectDisplayModeWithName(modeName)) {
      std::fprintf(err, "validate: the player does not offer the software output in mode '%s'\n",
                   modeName.toUtf8().constData());
      result = 1;
    }
    if (result == 0) {
      document.validateUnvalidatedPlaylistItems();
      const PlaylistDocument::Items listed = document.playlistItems();
      const auto allSettled = [&] {
        for (const PlaylistItem::Ptr& item : listed) {
          if (!hasSettled(*item)) return false;
        }
        return true;
      };
      const auto deadline = std::chrono::steady_clock::now() + kPatience;
      while (!allSettled()) {
        if (std::chrono::steady_clock::now() >= deadline) {
          std::fprintf(err, "validate: the items did not settle within two minutes\n");
          result = 3;
          break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (result == 0) {
        for (std::size_t index = 0; index < listed.size(); ++index) {
          std::fprintf(out, "%s\n",
                       QJsonDocument(describeItem(*listed[index], index)).toJson(QJsonDocument::Compact).constData());
        }
      }
    }
    player.stopUsingEngine();
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  }
  return result;
}
