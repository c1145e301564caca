#pragma once

#include "LivePlaylistItem.h"
#include "MixedStateFields.h"
#include "VNKLiveSourceController.h"
#include "VNKTimeFormatter.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// What the live-clip sheet shows and what its OK does to the clips: the title, the duration and
// the source pop-up, filled from the clips being edited (none: a new clip). Toolkit-free; the
// dialog edits the fields and the selection. Main thread.
class LiveClipSheet {
 public:
  using Clips = std::vector<LivePlaylistItem::Ptr>;
  static inline const QString kUntitledLive = QStringLiteral("Untitled Live");
  static constexpr double kDefaultDuration = 3600;

  explicit LiveClipSheet(Clips clips);

  const Clips& clips() const { return clips_; }
  bool namesDiffer() const { return namesDiffer_; }
  bool durationsDiffer() const { return durationsDiffer_; }

  // The pop-up: one entry per source, one "<name> <Deleted>" per source name of the clips that no
  // source carries, a separator, "Edit Live Sources"; then the first clip's source selected.
  void updateLiveSourcePopupButton(const VNKLiveSourceController::Sources& sources);

  // The duration as the field shows it, and whether a text may be committed (empty: left as is).
  QString durationText(double seconds) const;
  bool isAcceptableDurationText(const QString& text) const;
  double secondsForDurationText(const QString& text) const;

  // OK: the fields into the clip. A title left empty names it "Untitled Live", unless the title
  // is mixed: then each clip keeps its own name, as a mixed duration keeps each duration.
  void applyTo(LivePlaylistItem& clip, double framesPerSecond, bool dropFrame) const;

  MixedTextField title;
  MixedTextField duration;
  LiveSourcePopUp source;
  // Chosen in the pop-up: the sources' editor, then the pop-up built again.
  std::function<void()> editLiveSources;

 private:
  Clips clips_;
  bool namesDiffer_ = false;
  bool durationsDiffer_ = false;
  VNKTimeFormatter formatter_;
};
