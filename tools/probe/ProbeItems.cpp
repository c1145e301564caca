// Playlist items from command-line ITEM arguments, shared by `playlist` and `player`.
#include "ProbeCommands.h"

#include <QFileInfo>

#include <cmath>

#include "PlaylistItemTypes.h"

// Parses the ITEM arguments of the command line and builds playlist items from them.
// parseItemArgument peels the optional suffixes off the end of the text and fills a plain
// ItemArgument without looking at the disk. makePlaylistItem then creates the item, either from a
// bare duration or through fileItem, which opens the file to learn its duration and status. Parse
// failures are reported through `problem`, while a file that cannot be read still yields an item,
// marked invalid.
std::optional<double> finiteNumber(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Zero is allowed; a caller that needs a positive time checks for that itself.
std::optional<double> secondsNamed(const QString& text) {
  const std::optional<double> value = finiteNumber(text);
  if (!value || *value < 0) return std::nullopt;
  return value;
}

namespace {

// Cuts "MARK WORD" off the end of `text` when the mark comes after the last '/'; the word.
std::optional<QString> takeSuffix(QString& text, char16_t mark) {
  const qsizetype at = text.lastIndexOf(mark);
  // A mark before the last '/' belongs to a directory name: 'a#1/b.mov' has no '#' suffix and is
  // left whole.
  if (at < 0 || at < text.lastIndexOf(u'/')) return std::nullopt;
  const QString word = text.mid(at + 1);
  text.truncate(at);
  return word;
}

// "IN:OUT" in seconds, either left empty; the out point after the in point.
bool parsePoints(const QString& text, ItemArgument* item) {
  const QStringList points = text.split(u':');
  if (points.size() != 2) return false;
  // The assignment inside the condition stores the point and tests it at once. An empty side is
  // skipped and stays unset, so '2:' gives only an in point and ':' gives neither.
  if (!points[0].isEmpty() && !(item->inPoint = secondsNamed(points[0]))) return false;
  if (!points[1].isEmpty() && !(item->outPoint = secondsNamed(points[1]))) return false;
  // The order matters only when both points are given; '5:5' is refused because the range would be
  // empty.
  return !(item->inPoint && item->outPoint && *item->outPoint <= *item->inPoint);
}

// The item of a file as validation would leave it: its duration from the reader, valid when
// readable, offline when missing, invalid otherwise.
PlaylistItem::Ptr fileItem(const ItemArgument& argument, const char* prefix, FILE* err) {
  const QString path = QFileInfo(argument.path).absoluteFilePath();
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(path);
  if (!QFileInfo::exists(path)) {
    item->setValidationStatus(ValidationStatusOffline);
    item->setValidationErrorReason(ValidationErrorReasonFileNotFound);
  } else if (const VNKAssetReader::Ptr reader = openLoadedReader(path, prefix, err)) {
    const MediaTime duration = reader->duration();
    // A duration that is not numeric is recorded as 0 seconds, and the item still counts as valid.
    item->setMediaFileDurationInSeconds(duration.isNumeric() ? duration.seconds() : 0.0);
    item->setValidationStatus(ValidationStatusValid);
  } else {
    item->setValidationStatus(ValidationStatusInvalid);
  }
  item->updateDuration();
  applyEditPoints(argument, *item);
  return item;
}

}  // namespace

void applyEditPoints(const ItemArgument& argument, PlaylistItem& item) {
  // The optional is tested, not the number, so an in point of 0 is applied and flagged. A point
  // that was not given leaves the item's own value and flag alone.
  if (argument.inPoint) {
    item.setInPointInSeconds(*argument.inPoint);
    item.setHasInPoint(true);
  }
  if (argument.outPoint) {
    item.setOutPointInSeconds(*argument.outPoint);
    item.setHasOutPoint(true);
  }
}

std::optional<ItemArgument> parseItemArgument(const QString& argument, QString* problem) {
  ItemArgument item;
  QString text = argument;
  // Suffixes are cut from the right, because each cut takes everything after its mark.
  // 'a.mov@2:5#M!S' yields S, then M, then '2:5', and leaves 'a.mov'; cutting '#' first would give
  // the word 'M!S'.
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
  // This form returns before '@' is looked for, so '=5@1:2' fails as a bad duration.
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

PlaylistItem::Ptr makePlaylistItem(const ItemArgument& argument, const char* prefix, FILE* err) {
  PlaylistItem::Ptr item;
  if (argument.path.isEmpty()) {
    // An item of a known duration, as a validated one.
    item = PlaylistItem::create();
    item->setMediaFileDurationInSeconds(argument.seconds);
    item->updateDuration();
    item->setValidationStatus(ValidationStatusValid);
  } else {
    item = fileItem(argument, prefix, err);
  }
  // Applied last so that a status given in the argument replaces the one found from the file.
  if (argument.mode) item->setPlaybackMode(*argument.mode);
  if (argument.status) item->setValidationStatus(*argument.status);
  return item;
}
