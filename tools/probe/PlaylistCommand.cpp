// caldrane-probe playlist: builds a playlist document from the items on the command line through
// its own edits, or reads it from a playlist file, and prints, as one JSON object, its start times,
// the items its rules choose and the item at each asked position; it can write the document as an
// XML playlist. caldrane-probe scan: a playlist file's duration, as the scan reads it.
#include "ProbeCommands.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <vector>

#include "LivePlaylistItem.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"

namespace {

constexpr const char* kPrefix = "playlist";

// Gives an item's place in the document's list, or JSON null when the lookup answers
// kNotFoundIndex, so that the sentinel never reaches the output as a number. Callers pass the
// result of a rule straight in and need no test of their own for an item that was not found.
QJsonValue indexValue(const PlaylistDocument& document, const PlaylistItem::Ptr& item) {
  const std::size_t index = document.indexOfPlaylistItem(item);
  return index == kNotFoundIndex ? QJsonValue(QJsonValue::Null) : QJsonValue(qint64(index));
}

// Nothing is computed here: the item and the document are only asked. runPlaylistCommand therefore
// updates the relative start times before it builds the report. "next", "forcedNext" and
// "forcedPrevious" are indexes into the same list as "index", or null.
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

// Keeps a null QString apart from an empty one: the first prints as null, the second as "".
QJsonValue textOrNull(const QString& text) { return text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

// What a playlist file stores of an item, beside what the rules make of it.
void addStoredFields(QJsonObject& described, const PlaylistItem::Ptr& item) {
  const QJsonValue null(QJsonValue::Null);
  QJsonArray actions;
  for (const QVariant& entry : item->actions()) {
    // A key absent from the map gives an invalid QVariant, so a missing name prints as "", a
    // missing time as 0 and a missing parameter as null.
    const QVariantMap action = entry.toMap();
    actions.append(QJsonObject{{"name", action.value("Action Name").toString()},
                               {"time", action.value("Action Time").toDouble()},
                               {"parameter", textOrNull(action.value("Action Parameter").toString())}});
  }
  // Items of any other class give a null pointer here, and "liveSourceName" is then null.
  // "isLiveClip" does not depend on this cast; the item answers it.
  const auto* live = dynamic_cast<const LivePlaylistItem*>(item.get());
  described.insert("uniqueID", item->uniqueID());
  described.insert("path", item->mediaFilePath());
  // The test keeps an unset point apart from a point at 0 seconds: the first prints null, the
  // second 0.
  described.insert("inPoint", item->hasInPoint() ? QJsonValue(item->inPointInSeconds()) : null);
  described.insert("outPoint", item->hasOutPoint() ? QJsonValue(item->outPointInSeconds()) : null);
  described.insert("audioVolume", item->audioVolume());
  described.insert("resizeMode", item->resizeMode());
  described.insert("logoFilename", textOrNull(item->logoFilename()));
  described.insert("isLiveClip", item->isLiveClip());
  described.insert("liveSourceName", live ? QJsonValue(live->liveSourceName()) : null);
  described.insert("actions", actions);
}

// The document type of a playlist file, by its extension.
QString documentTypeOfFile(const QString& path) {
  // suffix() is the text after the last dot, so "evening.v2.xpls" gives "xpls". Whatever matches
  // neither name below, a file without an extension included, is read as ASCII.
  const QString extension = QFileInfo(path).suffix();
  if (extension == QStringLiteral("xpls")) return QStringLiteral("XMLPlaylistDocument");
  if (extension == QStringLiteral("vpls")) return QStringLiteral("PlaylistDocument");
  return QStringLiteral("ASCIIPlaylistDocument");
}

QJsonObject describePosition(const PlaylistDocument& document, double position) {
  PlaylistItem::Ptr item;
  double offset = 0;
  const QJsonValue null(QJsonValue::Null);
  // Item and offset are used only when the search succeeds. Otherwise both members are null, and
  // the position is still printed so that each answer can be matched to its question.
  if (!document.findValidPlaylistItem(&item, position, &offset)) {
    return QJsonObject{{"position", position}, {"item", null}, {"offset", null}};
  }
  return QJsonObject{{"position", position}, {"item", indexValue(document, item)}, {"offset", offset}};
}

}  // namespace

// Only reads the document, so edits, switches and start times must be settled before the call.
// Items come out in list order, which is what makes the printed indexes usable, and positions in
// the order asked, repeated ones included.
QJsonObject playlistDocumentReport(const PlaylistDocument& document, const std::vector<double>& positions,
                                   bool storedFields) {
  QJsonArray described;
  const PlaylistDocument::Items listed = document.playlistItems();
  for (std::size_t index = 0; index < listed.size(); ++index) {
    QJsonObject item = describeItem(document, listed[index], index);
    if (storedFields) addStoredFields(item, listed[index]);
    described.append(item);
  }
  QJsonArray found;
  for (double position : positions) found.append(describePosition(document, position));
  QJsonObject report{{"loop", document.loop()},
                           {"chain", document.chain()},
                           {"cue", document.cueMode()},
                           {"duration", document.playlistDurationInSeconds()},
                           {"first", indexValue(document, document.firstPlayableItem())},
                           {"last", indexValue(document, document.lastPlayableItem())},
                           {"items", described},
                           {"positions", found}};
  // These two members say how the file was read, so they are left out for a document built from
  // command-line items.
  if (storedFields) {
    report.insert("format", document.readFormat());
    report.insert("isConverted", document.isConverted());
  }
  return report;
}

int runPlaylistCommand(const QStringList& arguments, FILE* out, FILE* err) {
  // Unset means that the switch was not given, and the value of the file or of the new document
  // then stands. The switches can only turn a flag on: a file that stores loop as true cannot be
  // read as not looping.
  std::optional<bool> chain;
  std::optional<bool> loop;
  std::optional<bool> cue;
  QString readPath;
  QString writePath;
  std::vector<double> positions;
  std::vector<ItemArgument> itemArguments;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == "--read" || argument == "--write") {
      // The bound is tested before ++i takes the next argument. That argument is used as it
      // stands, so "--read --loop" names a file called "--loop". A repeated --read or --write
      // replaces the earlier path, whereas each --position adds one.
      if (i + 1 >= arguments.size()) return refuseArguments(err, kPrefix, argument + " needs a file");
      (argument == "--read" ? readPath : writePath) = arguments[++i];
    } else if (argument == "--chain") {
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
  // After this test and the next, exactly one source is left, so an empty readPath below means
  // that there are items. An empty file name after --read counts as no file.
  if (!readPath.isEmpty() && !itemArguments.empty()) {
    return refuseArguments(err, kPrefix, "give either --read FILE or items, not both");
  }
  if (readPath.isEmpty() && itemArguments.empty()) return refuseArguments(err, kPrefix, "give at least one item");

  PlaylistDocument document;
  if (!readPath.isEmpty()) {
    if (!fileIsThere(readPath, err)) return 1;
    QFile file(readPath);
    if (!file.open(QIODevice::ReadOnly)) {
      printCannotRead(err, kPrefix, readPath, file.errorString());
      return 1;
    }
    // The type comes from the file name alone and goes both to the document and to the reader, so
    // the two cannot disagree.
    const QString type = documentTypeOfFile(readPath);
    // fromLocalFile does not resolve a relative path, so the argument is first made absolute
    // against the working directory.
    document.setFileURL(QUrl::fromLocalFile(QFileInfo(readPath).absoluteFilePath()));
    document.setFileType(type);
    QString problem;
    if (!document.readFromData(file.readAll(), type, &problem)) {
      printCannotRead(err, kPrefix, readPath, problem);
      return 1;
    }
  } else {
    PlaylistDocument::Items items;
    for (const ItemArgument& argument : itemArguments) items.push_back(makePlaylistItem(argument, kPrefix, err));
    document.addClips(items);
  }
  // Switches given override what the file says.
  if (chain) document.setChain(*chain);
  if (loop) document.setLoop(*loop);
  if (cue) document.setCueMode(*cue);
  // Has to follow the last change to items and switches and precede both the write and the report,
  // which use the document as it stands here.
  document.updatePlaylistItemsRelativeStartTimes();

  if (!writePath.isEmpty()) {
    QString problem;
    // The XML type is fixed, whatever the extension of the target: reading a.vpls and writing
    // b.txt still gives an XML playlist. The write comes before the report, so a failed write ends
    // with status 1 and prints no JSON.
    if (!document.writeToURL(QUrl::fromLocalFile(QFileInfo(writePath).absoluteFilePath()),
                             QStringLiteral("XMLPlaylistDocument"), &problem)) {
      std::fprintf(err, "%s: cannot write %s: %s\n", kPrefix, writePath.toUtf8().constData(),
                   problem.toUtf8().constData());
      return 1;
    }
  }

  // Stored fields are asked for only when the document came from a file.
  const QJsonObject report = playlistDocumentReport(document, positions, !readPath.isEmpty());
  std::fprintf(out, "%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
  return 0;
}

int runScanCommand(const QStringList& arguments, FILE* out, FILE* err) {
  // Exactly one argument is taken, and one that starts with "--" is refused instead of being
  // looked up as a file.
  if (arguments.size() != 1 || arguments[0].startsWith("--")) {
    return refuseArguments(err, "scan", "give one playlist file: scan FILE");
  }
  if (!fileIsThere(arguments[0], err)) return 1;
  bool looping = false;
  int32_t missing = 0;
  // A static call, so no document is built or edited here. The two extra results come back through
  // the pointers, and their starting values, false and 0, are what prints if the call leaves them
  // alone.
  const double duration = PlaylistDocument::durationOfPlaylistAtPath(arguments[0], &looping, &missing);
  const QJsonObject report{{"duration", duration}, {"containsLoopingClip", looping}, {"missingItems", missing}};
  std::fprintf(out, "%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
  return 0;
}
