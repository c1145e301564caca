// caldrane-probe validate: validates the items of a playlist document through the player's media
// services, as the playlist window does on opening, and prints what each item became, one JSON
// object a line.
#include "ProbeCommands.h"
#include "ProbeValidation.h"
#include "ProbeValidationApplication.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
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
// The still duration the program registers for a user who never chose one.
constexpr double kStillImagesDefaultDuration = 10.0;

// A reason without a name here is given as its number in text, so the field stays a string and the
// value is not lost.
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

// Reads the item after validation and changes nothing in it. The captions are an empty array both
// when the types are not known and when there are none, so the output does not tell these two
// apart.
QJsonObject describeItem(const PlaylistItem& item, std::size_t index) {
  QJsonArray captions;
  if (const std::optional<QStringList> types = item.availableClosedCaptionTypes()) {
    for (const QString& type : *types) captions.append(type);
  }
  // Stays null when the item has no thumbnail data or the data cannot be decoded. Otherwise only
  // the picture's size is given, for example [160,90], not its content.
  QJsonValue thumbnail(QJsonValue::Null);
  const QByteArray data = item.thumbnailData();
  if (!data.isEmpty()) {
    const QImage image = QImage::fromData(data);
    if (!image.isNull()) thumbnail = QJsonArray{image.width(), image.height()};
  }
  const QSizeF size = item.mediaFileDisplaySize();
  // QJsonObject keeps its keys sorted, so the printed line begins with audioCodec whatever the
  // order here.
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

void printUsage(FILE* err) {
  std::fprintf(err,
               "usage: caldrane-probe validate [--output-mode NAME] ITEM...\n"
               "  ITEM: PATH[@IN:OUT][#MODE][!STATUS] or =SECONDS[#MODE][!STATUS]\n");
}

// Adds the usage after the problem and passes on the exit code of refuseArguments, so callers can
// return it directly.
int refuse(FILE* err, const QString& problem) {
  const int code = refuseArguments(err, kPrefix, problem);
  printUsage(err);
  return code;
}

}  // namespace

// Arguments and mode are checked first, then the output is prepared, and only then are the items
// made and validated. A mistake in the command line is therefore refused before any of that work
// begins.
int runValidateCommand(const QStringList& arguments, FILE* out, FILE* err) {
  OutputOptions options;
  // Set before the options are read, so that --output-mode replaces it and outputDisplayMode has a
  // name to look up either way.
  options.modeName = QStringLiteral("1080i 50");
  std::vector<ItemArgument> itemArguments;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    QString problem;
    // An option can be recognised and still have a bad value, so the problem text is tested inside
    // this branch. Only arguments not taken here go on to be refused as unknown options or read as
    // items.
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

  // Registered before the items are made, so that whatever asks for the duration from here on
  // finds it.
  UserDefaults::standardUserDefaults().registerDefaults(
      {{QStringLiteral("StillImagesDefaultDuration"), kStillImagesDefaultDuration}});
  const std::shared_ptr<VNKVideoOutput> output = prepareSoftwareOutput(*mode, options.output, kPrefix, err);
  if (!output) return 1;

  PlaylistDocument::Items items;
  // One item for each argument and in the same order.
  for (const ItemArgument& argument : itemArguments) items.push_back(unvalidatedItem(argument, kPrefix, err));

  int result = 0;
  {
    // This inner block ends the life of the document, the player and the application before the
    // function returns, while the output is still held. They go in reverse order: the application,
    // which was given the player, goes before it.
    PlaylistDocument document;
    document.addClips(items);
    DevicePlaybackController player;
    ProbeValidationApplication application(player);
    // The delegate is shared by the whole process but points to a local object here, so it must be
    // cleared again before this block ends.
    ApplicationDelegateProtocol::setApplicationDelegate(&application);
    // Any result other than 0 becomes the exit code, and then no item is printed at all.
    result = validateDocumentItems(document, player, output, modeName, kPrefix, err);
    if (result == 0) {
      // Read from the document after validation, so the index printed is the position in the
      // document's own list.
      const PlaylistDocument::Items listed = document.playlistItems();
      for (std::size_t index = 0; index < listed.size(); ++index) {
        std::fprintf(out, "%s\n",
                     QJsonDocument(describeItem(*listed[index], index)).toJson(QJsonDocument::Compact).constData());
      }
    }
    // Runs whether validation succeeded or not, and while the delegate is still set, in case
    // stopping the player calls on it.
    player.stopUsingEngine();
    // Must come before the closing brace: application is destroyed there, and the pointer would be
    // left dangling.
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  }
  return result;
}
