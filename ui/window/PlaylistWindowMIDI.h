#pragma once

#include "PlaylistItem.h"

#include <QString>

#include <cstdint>
#include <optional>

class PlaylistWindowController;

// The menu the assignable controls would show: the assignment menu of the transport control
// and the mode buttons.
enum class MIDIAssignmentMenu { playbackControlsContextualMenu };

// What a right click on a MIDI-assignable button asks its delegate for; the button's outlet name.
class MIDIAssignableButton_Delegate {
 public:
  virtual ~MIDIAssignableButton_Delegate() = default;
  virtual MIDIAssignmentMenu contextualMenuForButton(const QString& buttonName) = 0;
};

// The same for a segment of a MIDI-assignable segmented control.
class MIDIAssignableSegmentedControl_Delegate {
 public:
  virtual ~MIDIAssignableSegmentedControl_Delegate() = default;
  virtual MIDIAssignmentMenu contextualMenuForSegmentAtIndex(int segment) = 0;
};

// The playlist window's MIDI side: the controls and items notes are assigned to, the learn sheet
// and the output sheet, the notes received and the note sent when an item starts. The MIDI
// input and output are the application delegate's. Main thread only.
class PlaylistWindowMIDI : public MIDIAssignableButton_Delegate, public MIDIAssignableSegmentedControl_Delegate {
 public:
  // The sheets' end codes: stop (the note or the fields are taken) and abort.
  static constexpr int kStopCode = -1000;
  static constexpr int kAbortCode = -1001;
  // What notes are assigned to: an item's input note, the transport control (by part) and the
  // mode buttons.
  static constexpr int32_t kControlItem = 0;
  static constexpr int32_t kControlTransport = 1;
  static constexpr int32_t kControlLoop = 2;
  static constexpr int32_t kControlChain = 3;
  static constexpr int32_t kControlCue = 4;
  static constexpr int32_t kControlAlphaKey = 5;
  // The transport part of a segment (0 previous, 1 stop, 2 pause, 3 play, 4 next); none outside.
  static std::optional<int32_t> transportPartOfSegment(int segment);
  // The control of a mode button by its outlet name; none for another button.
  static std::optional<int32_t> controlOfButton(const QString& buttonName);

  // The output sheet's fields: a channel 0 to 16 and a note 0 to 127, whole numbers, blanks
  // around them allowed. None when refused, with the reason in `problem`.
  struct OutputNote {
    int32_t channel = 0;
    int32_t note = 0;
  };
  static std::optional<OutputNote> outputNoteFromFields(const QString& channel, const QString& note,
                                                        QString* problem = nullptr);

  explicit PlaylistWindowMIDI(PlaylistWindowController& window) : window_(window) {}
  // A window going away while learning stops the learning.
  ~PlaylistWindowMIDI() override;
  PlaylistWindowMIDI(const PlaylistWindowMIDI&) = delete;
  PlaylistWindowMIDI& operator=(const PlaylistWindowMIDI&) = delete;

  // The delegates of the assignable controls: they choose what the menu's commands act on.
  MIDIAssignmentMenu contextualMenuForButton(const QString& buttonName) override;
  MIDIAssignmentMenu contextualMenuForSegmentAtIndex(int segment) override;

  // The learn sheet.
  void assignMIDINote();
  void midiAssignmentSheetDidEnd(int returnCode);
  void cancelMIDIAssignment();
  void clearMIDINote();
  bool receivedMIDINote(int32_t note, int32_t channel);
  // The row commands, on the last clicked row; nothing when it is not a row of the document.
  void assignMIDINoteToClip();
  void clearMIDINoteFromClip();
  void configureMIDIOutputForClip();
  // The output sheet.
  void OKMIDIOutputConfigurationDialog();
  void cancelMIDIOutputConfigurationDialog();
  void midiConfigurationSheetDidEnd(int returnCode);
  // An item started: its output note goes out when it has one.
  void itemDidStart(const PlaylistItem::Ptr& item);

  // The first item of the document, in order, that the note and channel play; none for none.
  PlaylistItem::Ptr firstItemForMIDINote(int32_t note, int32_t channel) const;

  bool learningMIDINote() const { return learningMIDINote_; }
  int32_t learningMIDIControlIndex() const { return learningMIDIControlIndex_; }
  int32_t learningMIDIControlPartIndex() const { return learningMIDIControlPartIndex_; }
  const PlaylistItem::Ptr& learningMIDIClip() const { return learningMIDIClip_; }
  int32_t lastReceivedMIDINote() const { return lastReceivedMIDINote_; }
  int32_t lastReceivedMIDIChannel() const { return lastReceivedMIDIChannel_; }
  bool isAssignmentSheetOpen() const { return assignmentSheetOpen_; }
  bool isOutputSheetOpen() const { return outputSheetOpen_; }

 private:
  // The item at the last clicked row, that row made the only selected one when it was not
  // selected; none when the row is not one of the document's.
  PlaylistItem::Ptr selectLastClickedRow();
  void endAssignmentSheet(int returnCode);
  void endOutputSheet(int returnCode);
  void documentEdited();

  PlaylistWindowController& window_;
  bool learningMIDINote_ = false;
  int32_t learningMIDIControlIndex_ = 0;
  int32_t learningMIDIControlPartIndex_ = 0;
  PlaylistItem::Ptr learningMIDIClip_;
  int32_t lastReceivedMIDINote_ = 0;
  int32_t lastReceivedMIDIChannel_ = 0;
  bool assignmentSheetOpen_ = false;
  bool outputSheetOpen_ = false;
  bool startedLearning_ = false;
};
