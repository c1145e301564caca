/*
 * Holds the values of the live-clip sheet for one or more clips and writes them back. The
 * constructor takes title and duration from the first clip and notes where others differ;
 * updateLiveSourcePopupButton() then builds the source list. After editing, applyTo() changes one
 * clip at a time, and fields left empty or mixed mostly keep that clip's own values.
 */
#include "LiveClipSheet.h"

#include <QDebug>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

QString deletedTitle(const QString& name) { return QStringLiteral("%1 <Deleted>").arg(name); }

}  // namespace

LiveClipSheet::LiveClipSheet(Clips clips) : clips_(std::move(clips)) {
  // The format is set before durationText() uses the formatter further down.
  formatter_.setFormat(0);
  QString firstName;
  double firstDuration = 0;
  if (!clips_.empty()) {
    firstName = clips_.front()->displayName();
    firstDuration = clips_.front()->durationInSeconds();
  }
  for (std::size_t i = 1; i < clips_.size(); ++i) {
    if (clips_[i]->displayName() != firstName) namesDiffer_ = true;
    // The tolerance is so small that this is nearly exact equality: 10 s and 10.04 s count as
    // different.
    if (std::fabs(clips_[i]->durationInSeconds() - firstDuration) > std::numeric_limits<double>::epsilon())
      durationsDiffer_ = true;
  }
  title.text = firstName.isEmpty() ? kUntitledLive : firstName;
  title.setMixed(namesDiffer_, LiveSourcePopUp::kMultipleValues, std::nullopt);
  // A first duration of 0 is treated as not set, as is an empty name above, and the default is
  // shown.
  duration.text = durationText(firstDuration == 0 ? kDefaultDuration : firstDuration);
  duration.setMixed(durationsDiffer_, LiveSourcePopUp::kMultipleValues, std::nullopt);
}

void LiveClipSheet::updateLiveSourcePopupButton(const VNKLiveSourceController::Sources& sources) {
  source.removeAllItems();
  for (const VNKLiveSource::Ptr& live : sources) {
    LiveSourcePopUp::Entry entry;
    entry.kind = LiveSourcePopUp::Kind::Source;
    entry.title = live->displayName();
    entry.source = live;
    source.addItem(std::move(entry));
  }
  // Looks through the titles already in the list, so a deleted source used by several clips gets
  // one entry.
  const auto carried = [this](const QString& name) {
    for (const LiveSourcePopUp::Entry& entry : source.entries) {
      if (entry.title == name) return true;
    }
    return false;
  };
  for (const LivePlaylistItem::Ptr& clip : clips_) {
    const QString name = clip->liveSourceName();
    // With "Cam 1" gone from the sources and used by two clips, the first adds "Cam 1 <Deleted>"
    // and the second finds it and is skipped.
    if (name.isEmpty() || carried(name) || carried(deletedTitle(name))) continue;
    LiveSourcePopUp::Entry entry;
    entry.kind = LiveSourcePopUp::Kind::DeletedSource;
    entry.title = deletedTitle(name);
    entry.sourceName = name;
    source.addItem(std::move(entry));
  }
  // The separator is left out when there is nothing above it to set apart from the edit entry.
  if (!source.entries.empty()) source.addSeparator();
  LiveSourcePopUp::Entry edit;
  edit.kind = LiveSourcePopUp::Kind::EditLiveSources;
  edit.title = QStringLiteral("Edit Live Sources");
  source.addItem(std::move(edit));

  const QString firstName = clips_.empty() ? QString() : clips_.front()->liveSourceName();
  if (firstName.isEmpty()) {
    source.selected = 0;
    return;
  }
  // The plain title is tried first. Only a name that is no longer among the sources falls back to
  // its deleted entry, added above.
  if (!source.selectItemWithTitle(firstName)) source.selectItemWithTitle(deletedTitle(firstName));
  bool differ = false;
  for (const LivePlaylistItem::Ptr& clip : clips_) differ = differ || clip->liveSourceName() != firstName;
  source.setMixed(differ);
}

QString LiveClipSheet::durationText(double seconds) const { return formatter_.stringForObjectValue(QVariant(seconds)); }

bool LiveClipSheet::isAcceptableDurationText(const QString& text) const {
  // Empty text means no change to the duration, so it is not passed to the formatter.
  if (text.isEmpty()) return true;
  QVariant value;
  QString error;
  return formatter_.getObjectValue(&value, text, &error);
}

double LiveClipSheet::secondsForDurationText(const QString& text) const {
  QVariant value;
  QString error;
  // Text that can't be parsed becomes 0, so it should be checked with isAcceptableDurationText()
  // first, as LiveClipDialog does.
  return formatter_.getObjectValue(&value, text, &error) ? value.toDouble() : 0;
}

void LiveClipSheet::applyTo(LivePlaylistItem& clip, double framesPerSecond, bool dropFrame) const {
  if (!title.text.isEmpty()) {
    clip.setDisplayName(title.text);
  } else if (!title.isInMixedState()) {
    clip.setDisplayName(kUntitledLive);
  }
  if (!duration.text.isEmpty()) {
    const double seconds = secondsForDurationText(duration.text);
    // The media file length and the clip duration are set to the same value, so an earlier
    // difference between them is lost.
    clip.setMediaFileDurationInSeconds(seconds);
    clip.setDurationInSeconds(seconds);
  }
  // A tag of -1 marks the entry for multiple values, and then the clip keeps the source it has.
  if (const LiveSourcePopUp::Entry* entry = source.selectedItem(); entry && entry->tag != -1) {
    switch (entry->kind) {
      case LiveSourcePopUp::Kind::Source:
        clip.setLiveSource(entry->source);
        clip.setLiveSourceName(entry->source->displayName());
        break;
      case LiveSourcePopUp::Kind::DeletedSource:
        // There is no source object to point to any more, so only the name is kept. It is the
        // stored name, without the "<Deleted>" ending of the title.
        clip.setLiveSource(nullptr);
        clip.setLiveSourceName(entry->sourceName);
        break;
      default:
        qWarning("fix me");
        break;
    }
  }
  // Unlike the fields above, the frame rate and drop-frame flag are set on every call.
  clip.setFramesPerSecond(framesPerSecond);
  clip.setDropFrame(dropFrame);
}
