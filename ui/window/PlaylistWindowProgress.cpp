/*
 * Writes the playlist window's counters and summary lines into its view. The two summary lines add
 * up durations from the document and format them as timecodes at the player's frame rate. Nothing
 * is cached, so each update reads the document again and has to be called after a change. Without
 * a view the updates do nothing.
 */
#include "PlaylistWindowProgress.h"

#include "ApplicationDelegateProtocol.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"
#include "TimecodeUtilities.h"

// Clears the fields that belong to the running clip and both progress bars; the selection and
// playlist summaries keep their text.
void PlaylistWindowProgress::resetCounters() {
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  using Field = PlaylistWindowView::Field;
  view->setSeconds(Field::durationTextField, 0);
  view->setSeconds(Field::elapsedBigTextField, 0);
  view->setSeconds(Field::remainingBigTextField, 0);
  view->setSeconds(Field::elapsedTextField, 0);
  view->setClipProgressValue(0);
  view->setPlaylistProgressValue(0);
  view->setAccurateSliderValue(0);
  view->setText(Field::clipInfoTextField, QString());
}

double PlaylistWindowProgress::playerFramesPerSecond() {
  PlaybackController* player = window_.services().application().videoPlayer();
  // A rate of 0 or below is replaced too, so the timecode formatting is given a positive rate.
  const double rate = player ? player->framesPerSecond() : 0;
  // Without a player the rate of a player without a mode.
  return rate > 0 ? rate : 25.0;
}

void PlaylistWindowProgress::updateSelectedClipsTextField() {
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  const IndexSet rows = view->selectedRows();
  // Selected items of 10 s and 20.5 s give a total of 30.5 s and a text ending in "(2 items)"; an
  // empty selection gives a total of 0 and "(0 items)".
  double total = 0;
  for (const PlaylistItem::Ptr& item : window_.document().playlistItemsAtIndexes(rows)) {
    total += item->durationInSeconds();
  }
  const QString time = TimecodeUtilities::timecodeStringWithTime(total, playerFramesPerSecond(), true);
  const QString text = rows.size() == 1 ? QStringLiteral("Selection: %1 (1 item)").arg(time)
                                        : QStringLiteral("Selection: %1 (%2 items)").arg(time).arg(rows.size());
  view->setText(PlaylistWindowView::Field::selectedClipCountTextField, text);
}

QString PlaylistWindowProgress::playlistDurationString() {
  // Tested first because document() is used as a reference and needs a document to exist.
  if (!window_.playlistDocument()) return QStringLiteral("00:00:00");
  return TimecodeUtilities::timecodeStringWithTime(window_.document().playlistDurationInSeconds(),
                                                   playerFramesPerSecond(), true);
}

void PlaylistWindowProgress::updateClipCountTextField() {
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  const std::size_t count = window_.document().playlistItemsCount();
  const QString text = count == 1 ? QStringLiteral("Playlist: %1 (1 item)").arg(playlistDurationString())
                                  : QStringLiteral("Playlist: %1 (%2 items)").arg(playlistDurationString()).arg(count);
  view->setText(PlaylistWindowView::Field::clipCountTextField, text);
  // The drop hint shows just while the playlist is empty.
  view->setDropHereImageHidden(count > 0);
}
