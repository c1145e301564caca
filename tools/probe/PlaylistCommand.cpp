// caldrane-probe playlist: builds a playlist document from the items on the command line through
// its own edits and prints, as one JSON object, its start times, the items its rules choose and
// the item at each asked position.
#include "ProbeCommands.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>
#include <vector>

#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"

namespace {

constexpr const char* kPrefix = "playlist";

// One ITEM argument: PATH[@IN:OUT][#MODE][!STATUS] or =SECONDS[#MODE][!STATUS].
struct ItemArgument {
  QString path;          // empty for an item of a given duration without a file
  double seconds = 0;    // that duration
  std::optional<double> inPoint;
  std::optional<double> outPoint;
  std::optional<int32_t> mode;
  std::optional<int32_t> status;
};

std::optional<double> finiteNumber(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> secondsNamed(const QString& text) {
  const std::optional<double> value = finiteNumber(text);
  if (!value || *value < 0) return std::nullopt;
  return value;
}

// Cuts "MARK WORD" off the end of `text` when the mark comes after the last '/'; the word.
std::optional<QString> takeSuffix(QString& text, char16_t mark) {
  const qsizetype at = text.lastIndexOf(mark);
  if (at < 0 || at < text.lastIndexOf(u'/')) return std::nullopt;
  const QString word = text.mid(at + 1);
  text.truncate(at);
  return word;
}

// "IN:OUT" in seconds, either left empty; the out point after the in point.
bool parsePoints(const QString& text, ItemArgument* item) {
  const QStringList points = text.split(u':');
  if (points.size() != 2) return false;
  if (!points[0].isEmpty() && !(item->inPoint = secondsNamed(points[0]))) return false;
  if (!points[1].isEmpty() && !(item->outPoint = secondsNamed(points[1]))) return false;
  return !(item->inPoint && item->outPoint && *item->outPoint <= *item->inPoint);
}

// The item, or the problem with it.
std::optional<ItemArgument> parseItem(const QString& argument, QString* problem) {
  ItemArgument item;
  QString text = argument;
  if (const std::optional<QString> name = takeSuffix(text, u'!')) {
    item.status = validationStatusNamed(*name);
    if (!item.status) {
      *problem = QStringLiteral("unknown validation status '%1' in '%2'").arg(*name, argument);
      return std::nullopt;
    }
  }
  if (const std::optional<QString> name = takeSuffix(text, u'#')) {
    item.mode = playbackModeNamed(*name);
    if (!item.mode) {
      *problem = QStringLiteral("unknown playback mode '%1' in '%2'").arg(*name, argument);
      return std::nullopt;
    }
  }
  if (text.startsWith(u'=')) {
    const std::optional<double> seconds = secondsNamed(text.mid(1));
    if (!seconds) {
      *problem = QStringLiteral("bad duration in '%1'").arg(argument);
      return std::nullopt;
    }
    item.seconds = *seconds;
    return item;
  }
  if (const std::optional<QString> points = takeSuffix(text, u'@')) {
    if (!parsePoints(*points, &item)) {
      *problem = QStringLiteral("bad in and out points in '%1'").arg(argument);
      return std::nullopt;
    }
  }
  if (text.isEmpty()) {
    *problem = QStringLiteral("no file in '%1'").arg(argument);
    return std::nullopt;
  }
  item.path = text;
  return item;
}

// The item of a file as validation would leave it: its duration from the reader, valid when
// readable, offline when missing, invalid otherwise.
PlaylistItem::Ptr fileItem(const ItemArgument& argument, FILE* err) {
  const QString path = QFileInfo(argument.path).absoluteFilePath();
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(path);
  if (!QFileInfo::exists(path)) {
    item->setValidationStatus(ValidationStatusOffline);
    item->setValidationErrorReason(ValidationErrorReasonFileNotFound);
  } else if (const VNKAssetReader::Ptr reader = openLoadedReader(path, kPrefix, err)) {
    const MediaTime duration = reader->duration();
    item->setMediaFileDurationInSeconds(duration.isNumeric() ? duration.seconds() : 0.0);
    item->setValidationStatus(ValidationStatusValid);
  } else {
    item->setValidationStatus(ValidationStatusInvalid);
  }
  item->updateDuration();
  if (argument.inPoint) {
    item->setInPointInSeconds(*argument.inPoint);
    item->setHasInPoint(true);
  }
  if (argument.outPoint) {
    item->setOutPointInSeconds(*argument.outPoint);
    item->setHasOutPoint(true);
  }
  return item;
}

PlaylistItem::Ptr makeItem(const ItemArgument& argument, FILE* err) {
  PlaylistItem::Ptr item;
  if (argument.path.isEmpty()) {
    // An item of a known duration, as a validated one.
    item = PlaylistItem::create();
    item->setMediaFileDurationInSeconds(argument.seconds);
    item->updateDuration();
    item->setValidationStatus(ValidationStatusValid);
  } else {
    item = fileItem(argument, err);
  }
  if (argument.mode) item->setPlaybackMode(*argument.mode);
  if (argument.status) item->setValidationStatus(*argument.status);
  return item;
}

QJsonValue indexValue(const PlaylistDocument& document, const PlaylistItem::Ptr& item) {
  const std::size_t index = document.indexOfPlaylistItem(item);
  return index == kNotFoundIndex ? QJsonValue(QJsonValue::Null) : QJsonValue(qint64(index));
}

QJsonObject describeItem(const PlaylistDocument& document, const PlaylistItem::Ptr& item, std::size_t index) {
  return QJsonObject{{"index", qint64(index)},
                     {"displayName", item->displayName()},
                     {"mode", playbackModeName(item->playbackMode())},
                     {"status", validationStatusName(item->validationStatus())},
                     {"duration", item->durationInSeconds()},
                     {"start", item->relativeStartTimeInSeconds()},
                     {"nextStop", item->timeUntilNextStopOrEndOfPlaylist()},
                     {"next", indexValue(document, document.nextValidItemAfterItem(item))},
                     {"forcedNext", indexValue(document, document.forcedNextValidItemAfterItem(item))},
                     {"forcedPrevious", indexValue(document, document.forcedPreviousValidItemBeforeItem(item))},
                     {"holdLastFrame", document.shouldHoldLastFrameForItem(item)}};
}

QJsonObject describePosition(const PlaylistDocument& document, double position) {
  PlaylistItem::Ptr item;
  double offset = 0;
  const QJsonValue null(QJsonValue::Null);
  if (!document.findValidPlaylistItem(&item, position, &offset)) {
    return QJsonObject{{"position", position}, {"item", null}, {"offset", null}};
  }
  return QJsonObject{{"position", position}, {"item", indexValue(document, item)}, {"offset", offset}};
}

}  // namespace

int runPlaylistCommand(const QStringList& arguments, FILE* out, FILE* err) {
  bool chain = false;
  bool loop = false;
  bool cue = false;
  std::vector<double> positions;
  std::vector<ItemArgument> itemArguments;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == "--chain") {
      chain = true;
    } else if (argument == "--loop") {
      loop = true;
    } else if (argument == "--cue") {
      cue = true;
    } else if (argument == "--position") {
      if (i + 1 >= arguments.size()) return refuseArguments(err, kPrefix, "--position needs a number of seconds");
      const std::optional<double> position = finiteNumber(arguments[++i]);
      if (!position) return refuseArguments(err, kPrefix, QStringLiteral("bad position '%1'").arg(arguments[i]));
      positions.push_back(*position);
    } else if (argument.startsWith("--")) {
      return refuseArguments(err, kPrefix, QStringLiteral("unknown option '%1'").arg(argument));
    } else {
      QString problem;
      const std::optional<ItemArgument> item = parseItem(argument, &problem);
      if (!item) return refuseArguments(err, kPrefix, problem);
      itemArguments.push_back(*item);
    }
  }
  if (itemArguments.empty()) return refuseArguments(err, kPrefix, "give at least one item");

  PlaylistDocument::Items items;
  for (const ItemArgument& argument : itemArguments) items.push_back(makeItem(argument, err));

  PlaylistDocument document;
  document.setChain(chain);
  document.setLoop(loop);
  document.setCueMode(cue);
  document.addClips(items);
  document.updatePlaylistItemsRelativeStartTimes();

  QJsonArray described;
  const PlaylistDocument::Items listed = document.playlistItems();
  for (std::size_t index = 0; index < listed.size(); ++index) described.append(describeItem(document, listed[index], index));
  QJsonArray found;
  for (double position : positions) found.append(describePosition(document, position));
  const QJsonObject report{{"loop", document.loop()},
                           {"chain", document.chain()},
                           {"cue", document.cueMode()},
                           {"duration", document.playlistDurationInSeconds()},
                           {"first", indexValue(document, document.firstPlayableItem())},
                           {"last", indexValue(document, document.lastPlayableItem())},
                           {"items", described},
                           {"positions", found}};
  std::fprintf(out, "%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
  return 0;
}
