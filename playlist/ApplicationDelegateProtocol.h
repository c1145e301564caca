#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <mutex>
#include <optional>

class PlaybackController;
class PlaylistWindowControllerProtocol;
class TimeInformations;
class VNKLogControllerDelegate;

// What the playlist model asks of the application shell above it. The shell installs its
// delegate at start-up; until then (and in tools) a plain one answers: as-run lines go to the
// technical log, there is no player and the application is not quitting.
class ApplicationDelegateProtocol {
 public:
  virtual ~ApplicationDelegateProtocol() = default;

  // The installed delegate, else the plain one. Not owned; main thread.
  static ApplicationDelegateProtocol& applicationDelegate();
  static void setApplicationDelegate(ApplicationDelegateProtocol* delegate);

  // The first player, or none.
  virtual PlaybackController* videoPlayer() { return nullptr; }
  // The one time-information publisher the windows observe; none until the shell made it.
  virtual TimeInformations* timeInformations() { return nullptr; }
  // The as-run entry: the text at information level, with the document's name, not shown.
  virtual void writeStringToAsRunLog(const QString& text, const QString& documentName, bool isProblem, bool show);
  // Whether the document controller has started quitting the application.
  virtual bool isQuitting() const { return false; }
  // The answer to a pending request to quit: false keeps the application running.
  virtual void replyToApplicationShouldTerminate(bool shouldTerminate) { (void)shouldTerminate; }

  // The technical log's delegate, which shows messages to the operator; none here.
  virtual VNKLogControllerDelegate* logDelegate() { return nullptr; }
  // The GPI tallies of the player's state.
  virtual void setTallyvoxToStopped() {}
  virtual void setTallyvoxToPaused() {}
  virtual void setTallyvoxToPlaying() {}
  // Runs the first loaded action script of that name with the parameter; false when none has it.
  virtual bool executeActionWithName(const QString& name, const QString& parameter) {
    (void)name;
    (void)parameter;
    return false;
  }
  // The selected output came back.
  virtual void selectedOutputDeviceDidAppear() {}
  // The player's description changed.
  virtual void updateVideoPlayerDescription() {}
  // A memory size as text; plain digits here.
  virtual QString formattedNumber(uint64_t number) { return QString::number(number); }
  // The XML date form "yyyy-MM-dd HH:mm:ss" in the local time zone, both ways. An invalid date
  // gives the empty text; a text that is not of that form gives an invalid date.
  virtual QString XMLStringWithDate(const QDateTime& date);
  virtual QDateTime dateWithXMLString(const QString& text);
  // The integer formatter: plain digits, no grouping.
  virtual QString stringFromIntegerNumber(qint64 number);
  virtual QString stringFromUnsignedIntegerNumber(quint64 number);
  // The real formatter: at least one integer digit, one to ten fraction digits, a point as the
  // separator whatever the locale.
  virtual QString stringFromRealNumber(double number);
  // Thumbnails of items without one of their own (JPEG data): the built-in images, read once;
  // none when the image is missing.
  virtual QByteArray defaultSoundClipThumbnailData();
  virtual QByteArray defaultVideoClipThumbnailData();
  // This run's resume-playback cache file: "<XDG cache folder>/<bundle identifier>/<UUID>.plist",
  // the UUID made once per run; the folder is created when missing.
  virtual QString resumePlaybackCacheFilePath();
  // The user information of the last start-time notification; none before the first. Any thread.
  virtual std::optional<QVariantMap> lastOpenedPlaylistWithKLDTInfo() const;
  virtual void setLastOpenedPlaylistWithKLDTInfo(const std::optional<QVariantMap>& info);
  // Whether the playlist windows' speed and jog/shuttle bars are hidden; a new window starts so.
  virtual bool jogShuttleIsHidden() const { return true; }

  // MIDI: a window learns a note, assigns one to a control's part (note and channel 0: none) and
  // asks for the note of an item that starts. Nothing happens here.
  virtual void startLearningMIDINoteForWindowController(PlaylistWindowControllerProtocol* window) { (void)window; }
  virtual void stopLearningMIDINoteForWindowController(PlaylistWindowControllerProtocol* window) { (void)window; }
  virtual void setMIDINote(int32_t note, int32_t channel, int32_t controlIndex, int32_t controlPartIndex) {
    (void)note, (void)channel, (void)controlIndex, (void)controlPartIndex;
  }
  virtual void sendMIDINote(int32_t note, int32_t channel) { (void)note, (void)channel; }

 private:
  mutable std::mutex startTimeInfoMutex_;
  std::optional<QVariantMap> lastOpenedPlaylistWithKLDTInfo_;
};
