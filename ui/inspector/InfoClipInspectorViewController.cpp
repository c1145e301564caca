/*
 * Turns the inspector's selection into the text of the Info pane. The constructor lays down one
 * row for each label, and updateContents then rewrites only the values, finding rows by label
 * text, before it announces the new state. The table methods read that same list, so row order is
 * the order of labels().
 */
#include "InfoClipInspectorViewController.h"

#include "ClipInspectorLayout.h"
#include "ClipInspectorWindowController.h"
#include "TimecodeFormatter.h"

namespace {
// Uses the item's own frame rate and drop-frame setting, so the same number of seconds can read
// differently for two items.
QString timecode(const PlaylistItem& item, double seconds) {
  return TimecodeFormatter(item.framesPerSecond(), item.dropFrame()).stringForObjectValue(QVariant(seconds));
}

QString orDash(const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; }
}  // namespace

InfoClipInspectorViewController::InfoClipInspectorViewController(ClipInspectorWindowController* delegate)
    : ClipInspectorViewController(delegate) {
  for (const QString& label : labels()) state_.infos.append({label, QString()});
  setViewFrameSize(kInfoPaneSize);
}

QStringList InfoClipInspectorViewController::labels() {
  return {QStringLiteral("Clip Name:"), QStringLiteral("Source:"),   QStringLiteral("Format:"),
          QStringLiteral("FPS:"),       QStringLiteral("Duration:"), QStringLiteral("Size:"),
          QStringLiteral("In Point:"),  QStringLiteral("Out Point:"), QStringLiteral("Closed Caption:")};
}

void InfoClipInspectorViewController::updateContents() {
  // Without a delegate the list is empty and the pane reads "No Selection".
  const std::vector<PlaylistItem::Ptr> clips = delegate() ? delegate()->clipsArray() : std::vector<PlaylistItem::Ptr>();
  if (clips.empty()) {
    state_.selectionValidationLabel = QStringLiteral("No Selection");
    // The values of the last single item stay in the list; only the flag tells the view to hide
    // them.
    state_.tableVisible = false;
  } else if (clips.size() >= 2) {
    state_.selectionValidationLabel = QStringLiteral("Multiple Selection");
    state_.tableVisible = false;
  } else {
    const PlaylistItem& item = *clips.front();
    state_.selectionValidationLabel.clear();
    state_.tableVisible = true;
    setValue(QStringLiteral("Clip Name:"), orDash(item.displayName()));
    // Unlike the name, source and format, an item with no caption types leaves this value blank
    // rather than a dash. Several types are joined as "A, B".
    setValue(QStringLiteral("Closed Caption:"), item.availableClosedCaptionTypes().value_or(QStringList()).join(QStringLiteral(", ")));
    setValue(QStringLiteral("Source:"), orDash(item.mediaFilePath()));
    setValue(QStringLiteral("Format:"), orDash(item.videoCodecDescription()));
    // A still image has no meaningful rate to show. Otherwise the rate is rounded to two decimals,
    // so 23.976 reads "23.98".
    setValue(QStringLiteral("FPS:"), item.isStillImage() ? QStringLiteral("Still Image")
                                                         : QString::asprintf("%0.2f", item.framesPerSecond()));
    setValue(QStringLiteral("Duration:"), timecode(item, item.mediaFileDurationInSeconds()));
    setValue(QStringLiteral("In Point:"), item.hasInPoint() ? timecode(item, item.inPointInSeconds()) : QStringLiteral("none"));
    setValue(QStringLiteral("Out Point:"), item.hasOutPoint() ? timecode(item, item.outPointInSeconds()) : QStringLiteral("none"));
    const QSizeF size = item.mediaFileDisplaySize();
    setValue(QStringLiteral("Size:"), QString::asprintf("%0.0f x %0.0f", size.width(), size.height()));
  }
  // Comes after all the values are set, so an observer never sees a half-updated item.
  stateDidChange();
}

QString InfoClipInspectorViewController::valueForLabel(const QString& label) const {
  for (const auto& [key, value] : state_.infos)
    if (key == label) return value;
  return {};
}

QString InfoClipInspectorViewController::objectValueForTableColumn(const QString& columnIdentifier, int row) const {
  if (row < 0 || row >= state_.infos.size()) return {};
  const auto& [label, value] = state_.infos.at(row);
  // Any identifier other than "label" gives the value.
  return columnIdentifier == QLatin1String("label") ? label : value;
}

void InfoClipInspectorViewController::setValue(const QString& label, const QString& value) {
  // A label that matches no row is ignored, so the strings in updateContents must equal those in
  // labels() exactly.
  for (auto& entry : state_.infos)
    if (entry.first == label) entry.second = value;
}
