// caldrane-probe midi: the playlist window's MIDI side over a document of the items on the command
// line, through the window's own controller on a view without widgets. Items may carry an input
// note; the window may learn a note for an item or a control; then each note is handed to the
// window as the application delegate's MIDI input would, and what it did is printed.
#include "ProbeCommands.h"
#include "ProbeWindowView.h"

#include "ApplicationDelegateProtocol.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowMIDI.h"
#include "VNKVideoOutput.h"

#include <QRegularExpression>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Parses the whole command line first, then builds a document and a window over it, starts at most
// one learn request and feeds the notes in the order given. The window reaches its surroundings
// through MidiShell, installed as the application delegate, whose player and note list only record
// calls. What a note did is worked out by comparing those records, and the window's learning
// state, before and after the call. The shell therefore has to be installed before the window
// exists and stay until it is gone.
constexpr const char* kPrefix = "midi";

// A player that only remembers the items it was asked to play.
class PlayRecorder : public PlaybackController {
 public:
  // Only grows, so a longer list after a note means that the note played something.
  std::vector<PlaylistItem::Ptr> played;

  QString uniqueID() const override { return QString(); }
  QString playerFormatDescription() const override { return QString(); }
  bool selectOutputDeviceWithUniqueID(const QString&) override { return false; }
  bool selectOutputDevice(const std::shared_ptr<VNKVideoOutput>&) override { return false; }
  std::shared_ptr<VNKVideoOutput> selectedOutputDevice() const override { return nullptr; }
  bool isPlaying() const override { return false; }
  bool isOutputting() const override { return false; }
  void setIsLocked(bool) override {}
  bool isLocked() const override { return false; }
  double framesPerSecond() const override { return 25; }
  bool dropFrame() const override { return false; }
  bool isDisplayModeValidForLiveInput(const VNKDeviceDisplayMode&) const override { return false; }
  bool startOutput() override { return false; }
  void endOutput() override {}
  int32_t status() const override { return 0; }
  bool hasQueuedItemFromDocument(const PlaylistDocument*) const override { return false; }
  void validateMediaFileAtPath(const QString&, MediaInformationHandler) override {}
  void getThumbnailOfMediaFileAtPath(const QString&, int32_t, int32_t, double, ThumbnailDataHandler) override {}
  double diskPerformanceRatio() override { return 0; }
  double decompressionPerformanceRatio() override { return 0; }
  double renderingPerformanceRatio() override { return 0; }
  double transferPerformanceRatio() override { return 0; }
  double memoryPerformanceRatio() override { return 0; }
  void playbackStatusDidChange(int32_t) override {}
  void itemDidChange(const std::optional<QVariantMap>&) override {}
  void logMessage(const QString&, int32_t, bool) override {}
  bool playItem(const PlaylistItem::Ptr& item, double, bool, bool) override {
    // The start position and the flags are not recorded; the result tells the caller that the item
    // was taken.
    played.push_back(item);
    return true;
  }
  void pause() override {}
  void resume() override {}
  void stop() override {}
  void stepBackward() override {}
  void stepForward() override {}
  void goToBeginning() override {}
  void goToEndWithOffset(double) override {}
  void captureCurrentFrameToFileAtPath(const QString&) override {}
  bool alphaKeyState() const override { return false; }
  void setAlphaKeyState(bool) override {}
  PlaylistItem::Ptr currentlyPlayingItem() const override { return nullptr; }
  double currentPositionInSeconds() const override { return 0; }
  void setCurrentPositionInSeconds(double) override {}
  PlaylistItem::Ptr nextValidItem() const override { return nullptr; }
  PlaylistItem::Ptr nextCuedPlaylistItem() const override { return nullptr; }
  void setNextCuedPlaylistItem(const PlaylistItem::Ptr&) override {}
  PlaybackController_Delegate* delegate() const override { return nullptr; }
  void setDelegate(PlaybackController_Delegate*) override {}
};

// The shell: the recording player, and the no-device MIDI service's record of the control notes.
class MidiShell : public ApplicationDelegateProtocol {
 public:
  PlayRecorder player;
  struct ControlNote {
    int32_t note, channel, control, part;
  };
  // In the order of the calls and never cleared, so the entries past a remembered size are the new
  // ones.
  std::vector<ControlNote> controlNotes;

  PlaybackController* videoPlayer() override { return &player; }
  void writeStringToAsRunLog(const QString&, const QString&, bool, bool) override {}
  void setMIDINote(int32_t note, int32_t channel, int32_t controlIndex, int32_t controlPartIndex) override {
    controlNotes.push_back(ControlNote{note, channel, controlIndex, controlPartIndex});
  }
};

struct NoteArgument {
  int32_t note = 0;
  int32_t channel = 0;
};

// "N/C": a note 0 to 127 and a channel 0 to 16.
std::optional<NoteArgument> noteNamed(const QString& text) {
  // The pattern admits digits only, so a sign or a blank is refused and the conversions below
  // cannot fail. "127/16" passes, while "128/0" and "60/17" fit the pattern but fail the range
  // check.
  static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,3})/([0-9]{1,2})$"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const int note = match.captured(1).toInt();
  const int channel = match.captured(2).toInt();
  if (note > 127 || channel > 16) return std::nullopt;
  return NoteArgument{note, channel};
}

// "CONTROL.PART": the transport control 1 with a part 0 to 4, or a mode button 2 to 5 with part 0.
std::optional<std::pair<int32_t, int32_t>> controlNamed(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^([0-9])\\.([0-9])$"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const int control = match.captured(1).toInt();
  const int part = match.captured(2).toInt();
  // "1.4" names a transport part and "3.0" a mode button. "3.1" is refused because only the
  // transport control has parts.
  if (control == PlaylistWindowMIDI::kControlTransport && part <= 4) return std::pair(control, part);
  if (control >= PlaylistWindowMIDI::kControlLoop && control <= PlaylistWindowMIDI::kControlAlphaKey && part == 0) {
    return std::pair(control, part);
  }
  return std::nullopt;
}

// The right click that names the control and part to the window.
void pickControl(PlaylistWindowController& window, int32_t control, int32_t part) {
  if (control == PlaylistWindowMIDI::kControlTransport) {
    // The mapping is known only from segment to part, so the segments are tried until one gives
    // the wanted part. This leaves the layout to PlaylistWindowMIDI alone.
    for (int segment = 0; segment < 5; ++segment) {
      if (PlaylistWindowMIDI::transportPartOfSegment(segment) == part) window.contextualMenuForSegmentAtIndex(segment);
    }
    return;
  }
  // The same search backwards for the mode buttons, which the window knows by name.
  for (const char* button : {"loopButton", "chainButton", "cueButton", "alphaKeyButton"}) {
    if (PlaylistWindowMIDI::controlOfButton(QLatin1String(button)) == control) {
      window.contextualMenuForButton(QLatin1String(button));
    }
  }
}

QByteArray noteText(const NoteArgument& note) { return QByteArray::number(note.note) + '/' + QByteArray::number(note.channel); }

}  // namespace

int runMidiCommand(const QStringList& arguments, FILE* out, FILE* err) {
  // Without an input note the item's MIDI fields are left as makePlaylistItem() made them.
  struct ItemWithNote {
    ItemArgument item;
    std::optional<NoteArgument> input;
  };
  std::vector<ItemWithNote> itemArguments;
  std::optional<std::size_t> learnItem;
  std::optional<std::pair<int32_t, int32_t>> learnControl;
  std::vector<NoteArgument> notes;
  // Matches a last '%' followed by text with exactly one slash. "clip.mov%60/1" carries a note,
  // and "50%.mov" does not match and stays a plain name. A path such as "a%20b/c.mov" does match,
  // and is refused because "20b/c.mov" is no note.
  static const QRegularExpression inputSuffix(QStringLiteral("%([^%/]*/[^%/]*)$"));
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == "--learn-item") {
      if (i + 1 >= arguments.size()) return refuseArguments(err, kPrefix, "--learn-item needs an item index");
      bool ok = false;
      const qulonglong index = arguments[++i].toULongLong(&ok);
      // The conversion skips leading blanks, so the first character is checked as well: " 1" is
      // refused.
      if (!ok || arguments[i].isEmpty() || !arguments[i].front().isDigit()) {
        return refuseArguments(err, kPrefix, QStringLiteral("bad item index '%1'").arg(arguments[i]));
      }
      learnItem = std::size_t(index);
    } else if (argument == "--learn") {
      if (i + 1 >= arguments.size()) return refuseArguments(err, kPrefix, "--learn needs CONTROL.PART");
      // A repeated option replaces the earlier one, and so does --learn-item; repeated notes add
      // up instead.
      learnControl = controlNamed(arguments[++i]);
      if (!learnControl) return refuseArguments(err, kPrefix, QStringLiteral("bad control '%1'").arg(arguments[i]));
    } else if (argument == "--note") {
      if (i + 1 >= arguments.size()) return refuseArguments(err, kPrefix, "--note needs N/C");
      const std::optional<NoteArgument> note = noteNamed(arguments[++i]);
      if (!note) return refuseArguments(err, kPrefix, QStringLiteral("bad note '%1'").arg(arguments[i]));
      notes.push_back(*note);
    } else if (argument.startsWith("--")) {
      return refuseArguments(err, kPrefix, QStringLiteral("unknown option '%1'").arg(argument));
    } else {
      QString text = argument;
      std::optional<NoteArgument> input;
      const QRegularExpressionMatch match = inputSuffix.match(text);
      if (match.hasMatch()) {
        input = noteNamed(match.captured(1));
        if (!input) return refuseArguments(err, kPrefix, QStringLiteral("bad input note '%1'").arg(match.captured(1)));
        // Takes off the '%' along with the note, so "clip.mov%60/1" loses five characters and
        // "clip.mov" goes on to the item parser.
        text.chop(match.capturedLength(0));
      }
      QString problem;
      const std::optional<ItemArgument> item = parseItemArgument(text, &problem);
      if (!item) return refuseArguments(err, kPrefix, problem);
      itemArguments.push_back(ItemWithNote{*item, input});
    }
  }
  if (learnItem && learnControl) return refuseArguments(err, kPrefix, "give --learn-item or --learn, not both");
  // Checked only now because items may follow the option. Indexes count from 0, so with two items
  // the index 2 is refused.
  if (learnItem && *learnItem >= itemArguments.size()) {
    return refuseArguments(err, kPrefix, QStringLiteral("learn item beyond the %1 items").arg(itemArguments.size()));
  }

  // Declared before the window, which takes it by reference, so that it is destroyed after it.
  auto document = std::make_unique<PlaylistDocument>();
  PlaylistDocument::Items items;
  for (const ItemWithNote& argument : itemArguments) {
    PlaylistItem::Ptr item = makePlaylistItem(argument.item, kPrefix, err);
    if (argument.input) {
      // Set before the items join the document, so the window finds the notes in place when it is
      // created.
      item->setInputMIDINote(argument.input->note);
      item->setInputMIDIChannel(argument.input->channel);
    }
    items.push_back(item);
  }
  if (!items.empty()) document->addClips(items);

  MidiShell shell;
  // The delegate is kept as a plain pointer to this local, which is why it is reset before the
  // function returns.
  ApplicationDelegateProtocol::setApplicationDelegate(&shell);
  {
    auto view = std::make_shared<ProbeWindowView>();
    PlaylistWindowController window(*document);
    window.setView(view);
    if (learnItem) {
      // The row menu opened on the item, then its assign entry.
      window.menuForRows(IndexSet{*learnItem});
      // The call takes no item: the menu opened just before is what names it.
      window.assignMIDINoteToClip();
    } else if (learnControl) {
      // As with the row menu, the right click has to come first, because assignMIDINote() does not
      // say which control is meant.
      pickControl(window, learnControl->first, learnControl->second);
      window.assignMIDINote();
    }
    for (const NoteArgument& note : notes) {
      // Read before the note is handed over, since the note may end the learning and afterwards
      // nothing would tell whose note it was.
      const bool learning = window.midiAssignment().learningMIDINote();
      const PlaylistItem::Ptr learningItem = window.midiAssignment().learningMIDIClip();
      const std::size_t playsBefore = shell.player.played.size();
      const std::size_t controlNotesBefore = shell.controlNotes.size();
      window.receivedMIDINote(note.note, note.channel);
      QByteArray line = "note " + noteText(note) + " -> ";
      // Asked first, so a note used for learning is reported as learned whatever the player
      // recorded meanwhile.
      if (learning) {
        std::fprintf(out, "%slearned\n", line.constData());
        if (learningItem) {
          const std::size_t index = document->indexOfPlaylistItem(learningItem);
          // Read back from the item rather than copied from the argument, so the line shows what
          // was really stored.
          const NoteArgument stored{learningItem->inputMIDINote(), learningItem->inputMIDIChannel()};
          std::fprintf(out, "stored item %zu note %s\n", index, noteText(stored).constData());
        }
        // Starts at the remembered size: with one note recorded before and two now, only entry 1
        // is printed. Learning for an item that sets no control note prints nothing here.
        for (std::size_t i = controlNotesBefore; i < shell.controlNotes.size(); ++i) {
          const MidiShell::ControlNote& set = shell.controlNotes[i];
          std::fprintf(out, "stored control %d.%d note %s\n", set.control, set.part,
                       noteText(NoteArgument{set.note, set.channel}).constData());
        }
      } else if (shell.player.played.size() > playsBefore) {
        // The newest play is the last one; if a note started several, only that one is named. The
        // index is the item's place in the document.
        const std::size_t index = document->indexOfPlaylistItem(shell.player.played.back());
        std::fprintf(out, "%splay %zu\n", line.constData(), index);
      } else {
        // The note was neither learned nor led to a play; other effects it may have had in the
        // window are not reported.
        std::fprintf(out, "%snone\n", line.constData());
      }
    }
  }
  // Runs after the block has destroyed the window, so the window can still reach the shell while
  // it is torn down.
  ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  return 0;
}
