#pragma once

#include "ApplicationDelegateProtocol.h"
#include "CallRecorder.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class PlaybackController;
class VNKLogControllerDelegate;

// An application shell that records the player's calls to it, one line each, in order:
// "stopped", "paused", "playing" (the tallies), "selectedOutputDeviceDidAppear",
// "updateVideoPlayerDescription". Memory sizes read "<N>". The test sets the first player and the
// log delegate it answers with. Any thread.
class RecordingApplicationDelegate : public ApplicationDelegateProtocol, public CallRecorder {
 public:
  PlaybackController* player = nullptr;
  VNKLogControllerDelegate* log = nullptr;

  // The tally lines only.
  QStringList tallies() const {
    QStringList lines;
    for (const QString& line : calls()) {
      if (line == "stopped" || line == "paused" || line == "playing") lines << line;
    }
    return lines;
  }

  PlaybackController* videoPlayer() override { return player; }
  VNKLogControllerDelegate* logDelegate() override { return log; }
  void setTallyvoxToStopped() override { record(QStringLiteral("stopped")); }
  void setTallyvoxToPaused() override { record(QStringLiteral("paused")); }
  void setTallyvoxToPlaying() override { record(QStringLiteral("playing")); }
  void selectedOutputDeviceDidAppear() override { record(QStringLiteral("selectedOutputDeviceDidAppear")); }
  void updateVideoPlayerDescription() override { record(QStringLiteral("updateVideoPlayerDescription")); }
  QString formattedNumber(uint64_t number) override { return QStringLiteral("<%1>").arg(number); }
};
