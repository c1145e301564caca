// caldrane-probe playlist: builds a playlist document from the items on the command line through
// its own edits and prints, as one JSON object, its start times, the items its rules choose and
// the item at each asked position.
#include "ProbeCommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <vector>

#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"

namespace {

constexpr const char* kPrefix = "playlist";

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
      const std::optional<ItemArgument> item = parseItemArgument(argument, &problem);
      if (!item) return refuseArguments(err, kPrefix, problem);
      itemArguments.push_back(*item);
    }
  }
  if (itemArguments.empty()) return refuseArguments(err, kPrefix, "give at least one item");

  PlaylistDocument::Items items;
  for (const ItemArgument& argument : itemArguments) items.push_back(makePlaylistItem(argument, kPrefix, err));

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
