/*
 * Learns MIDI notes for the playback controls and clips, plays the clip whose note arrives and
 * sends a clip's own note when it starts. A context menu or clip command first records the target,
 * then a sheet opens, and the next note received closes it and is stored for that target. Control
 * notes go to the application, clip notes into the item. The assignment and output sheets share
 * `learningMIDIClip_`, so one may not open while the other is up. Note 0 on channel 0 stands for
 * no assignment throughout.
 */
#include "PlaylistWindowMIDI.h"

#include "ApplicationDelegateProtocol.h"
#include "DocumentBase.h"
#include "PlaylistDocument.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowServices.h"
#include "PlaylistWindowView.h"

#include <array>

namespace {

// Segments 0 previous, 1 stop, 2 pause, 3 play, 4 next, as the transport parts number them.
constexpr std::array<int32_t, 5> kTransportPartOfSegment = {4, 0, 2, 1, 3};

// A whole number from 0 to `maximum`, blanks around it allowed.
std::optional<int32_t> fieldNumber(const QString& text, int32_t maximum) {
  // Testing the characters first refuses signs, so "+5" and "-1" fail although `toInt` would take
  // them. " 007 " gives 7, and a run of digits too long for an int fails in the conversion.
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  for (QChar c : trimmed) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  bool ok = false;
  const int value = trimmed.toInt(&ok, 10);
  if (!ok || value > maximum) return std::nullopt;
  return int32_t(value);
}

}  // namespace

std::optional<int32_t> PlaylistWindowMIDI::transportPartOfSegment(int segment) {
  // Segment 3, play, gives part 1; segment 5 is outside the table and gives none.
  if (segment < 0 || segment >= int(kTransportPartOfSegment.size())) return std::nullopt;
  return kTransportPartOfSegment[std::size_t(segment)];
}

std::optional<int32_t> PlaylistWindowMIDI::controlOfButton(const QString& buttonName) {
  if (buttonName == QLatin1String("loopButton")) return kControlLoop;
  if (buttonName == QLatin1String("chainButton")) return kControlChain;
  if (buttonName == QLatin1String("cueButton")) return kControlCue;
  if (buttonName == QLatin1String("alphaKeyButton")) return kControlAlphaKey;
  return std::nullopt;
}

std::optional<PlaylistWindowMIDI::OutputNote> PlaylistWindowMIDI::outputNoteFromFields(const QString& channel,
                                                                                       const QString& note,
                                                                                       QString* problem) {
  const std::optional<int32_t> channelValue = fieldNumber(channel, 16);
  const std::optional<int32_t> noteValue = fieldNumber(note, 127);
  QString reason;
  if (!channelValue) {
    reason = QStringLiteral("The channel must be a whole number from 0 to 16.");
  } else if (!noteValue) {
    reason = QStringLiteral("The note must be a whole number from 0 to 127.");
  }
  // Written on success as well, as empty text, so an earlier reason does not linger. When both
  // fields are wrong, the channel is the one reported.
  if (problem) *problem = reason;
  if (!reason.isEmpty()) return std::nullopt;
  return OutputNote{*channelValue, *noteValue};
}

PlaylistWindowMIDI::~PlaylistWindowMIDI() {
  // The application was given this window's address when learning began, so learning still under
  // way must be stopped before the window goes.
  if (startedLearning_) window_.services().application().stopLearningMIDINoteForWindowController(&window_);
}

MIDIAssignmentMenu PlaylistWindowMIDI::contextualMenuForButton(const QString& buttonName) {
  // The target is kept for the menu command that follows, `assignMIDINote` or `clearMIDINote`. An
  // unknown button name leaves the previous control in place.
  if (const std::optional<int32_t> control = controlOfButton(buttonName)) learningMIDIControlIndex_ = *control;
  learningMIDIControlPartIndex_ = 0;
  return MIDIAssignmentMenu::playbackControlsContextualMenu;
}

MIDIAssignmentMenu PlaylistWindowMIDI::contextualMenuForSegmentAtIndex(int segment) {
  learningMIDIControlIndex_ = kControlTransport;
  if (const std::optional<int32_t> part = transportPartOfSegment(segment)) learningMIDIControlPartIndex_ = *part;
  return MIDIAssignmentMenu::playbackControlsContextualMenu;
}

PlaylistItem::Ptr PlaylistWindowMIDI::selectLastClickedRow() {
  const int64_t row = window_.lastClickedRow();
  PlaylistDocument& document = window_.document();
  if (row < 0 || std::size_t(row) >= document.playlistItemsCount()) return nullptr;
  // A clicked row that is already selected leaves a multiple selection alone; otherwise it becomes
  // the sole selection.
  if (PlaylistWindowView* view = window_.view(); view && !view->selectedRows().count(std::size_t(row))) {
    window_.selectRowsAtIndexes(IndexSet{std::size_t(row)});
  }
  return document.playlistItemAtIndex(std::size_t(row));
}

void PlaylistWindowMIDI::assignMIDINote() {
  if (assignmentSheetOpen_ || outputSheetOpen_) return;
  selectLastClickedRow();
  // From here the next note received is taken as the answer and plays nothing. The target must be
  // set already: by the context menu for a control, by `assignMIDINoteToClip` for a clip.
  learningMIDINote_ = true;
  startedLearning_ = true;
  window_.services().application().startLearningMIDINoteForWindowController(&window_);
  assignmentSheetOpen_ = true;
  if (PlaylistWindowView* view = window_.view()) view->showMIDIAssignmentSheet();
}

void PlaylistWindowMIDI::midiAssignmentSheetDidEnd(int returnCode) {
  startedLearning_ = false;
  ApplicationDelegateProtocol& application = window_.services().application();
  application.stopLearningMIDINoteForWindowController(&window_);
  // Any other code, such as a cancel, stores nothing, but the learning state below is cleared
  // either way.
  if (returnCode == kStopCode) {
    if (learningMIDIControlIndex_ != kControlItem) {
      application.setMIDINote(lastReceivedMIDINote_, lastReceivedMIDIChannel_, learningMIDIControlIndex_,
                              learningMIDIControlPartIndex_);
    } else if (learningMIDIClip_) {
      learningMIDIClip_->setInputMIDIChannel(lastReceivedMIDIChannel_);
      learningMIDIClip_->setInputMIDINote(lastReceivedMIDINote_);
      documentEdited();
    }
  }
  learningMIDINote_ = false;
  learningMIDIClip_.reset();
}

void PlaylistWindowMIDI::endAssignmentSheet(int returnCode) {
  if (!assignmentSheetOpen_) return;
  // Lowered before the view closes the sheet, so a second call made during the closing returns at
  // once and the result is handled once.
  assignmentSheetOpen_ = false;
  if (PlaylistWindowView* view = window_.view()) view->closeMIDIAssignmentSheet();
  midiAssignmentSheetDidEnd(returnCode);
}

void PlaylistWindowMIDI::cancelMIDIAssignment() { endAssignmentSheet(kAbortCode); }

void PlaylistWindowMIDI::clearMIDINote() {
  // 0 and 0 is the pair that means no note.
  window_.services().application().setMIDINote(0, 0, learningMIDIControlIndex_, learningMIDIControlPartIndex_);
}

PlaylistItem::Ptr PlaylistWindowMIDI::firstItemForMIDINote(int32_t note, int32_t channel) const {
  for (const PlaylistItem::Ptr& item : window_.document().playlistItems()) {
    const int32_t itemNote = item->inputMIDINote();
    const int32_t itemChannel = item->inputMIDIChannel();
    // Note 0 on channel 0 is no note at all.
    if (itemNote == 0 && itemChannel == 0) continue;
    if (itemNote == note && itemChannel == channel) return item;
  }
  return nullptr;
}

bool PlaylistWindowMIDI::receivedMIDINote(int32_t note, int32_t channel) {
  // Stored before the sheet ends, because `midiAssignmentSheetDidEnd` reads the note from these
  // fields.
  lastReceivedMIDINote_ = note;
  lastReceivedMIDIChannel_ = channel;
  if (learningMIDINote_) {
    endAssignmentSheet(kStopCode);
    return true;
  }
  const PlaylistItem::Ptr item = firstItemForMIDINote(note, channel);
  if (!item) return false;
  window_.playClip(item, 0);
  return true;
}

void PlaylistWindowMIDI::assignMIDINoteToClip() {
  // Tested here as well as in `assignMIDINote`, since the lines below would otherwise replace the
  // target of a sheet that is already open.
  if (assignmentSheetOpen_ || outputSheetOpen_) return;
  const PlaylistItem::Ptr item = selectLastClickedRow();
  if (!item) return;
  learningMIDINote_ = true;
  learningMIDIClip_ = item;
  learningMIDIControlIndex_ = kControlItem;
  assignMIDINote();
}

void PlaylistWindowMIDI::clearMIDINoteFromClip() {
  const int64_t row = window_.lastClickedRow();
  PlaylistDocument& document = window_.document();
  if (row < 0 || std::size_t(row) >= document.playlistItemsCount()) return;
  const PlaylistItem::Ptr item = document.playlistItemAtIndex(std::size_t(row));
  // A clip without a note is left alone, so the document is not marked as changed for nothing.
  if (!item || (item->inputMIDINote() == 0 && item->inputMIDIChannel() == 0)) return;
  item->setInputMIDINote(0);
  item->setInputMIDIChannel(0);
  documentEdited();
}

void PlaylistWindowMIDI::configureMIDIOutputForClip() {
  if (assignmentSheetOpen_ || outputSheetOpen_) return;
  const PlaylistItem::Ptr item = selectLastClickedRow();
  if (!item) return;
  // The clip is held from here until the sheet ends, so a later change of selection does not
  // redirect the result.
  learningMIDIClip_ = item;
  outputSheetOpen_ = true;
  if (PlaylistWindowView* view = window_.view()) {
    view->setMIDIOutputConfigurationMessage(QString());
    view->showMIDIOutputConfigurationSheet(QString::number(item->outputMIDIChannel()),
                                           QString::number(item->outputMIDINote()));
  }
}

void PlaylistWindowMIDI::OKMIDIOutputConfigurationDialog() {
  if (!outputSheetOpen_) return;
  if (PlaylistWindowView* view = window_.view()) {
    QString problem;
    // Checked while the sheet is open, so a wrong value can be corrected. With channel "17" the
    // message names the channel and nothing is stored.
    if (!outputNoteFromFields(view->midiOutputChannelText(), view->midiOutputNoteText(), &problem)) {
      // The sheet stays open with the reason.
      view->setMIDIOutputConfigurationMessage(problem);
      return;
    }
  }
  endOutputSheet(kStopCode);
}

void PlaylistWindowMIDI::cancelMIDIOutputConfigurationDialog() { endOutputSheet(kAbortCode); }

void PlaylistWindowMIDI::endOutputSheet(int returnCode) {
  if (!outputSheetOpen_) return;
  outputSheetOpen_ = false;
  if (PlaylistWindowView* view = window_.view()) view->closeMIDIOutputConfigurationSheet();
  midiConfigurationSheetDidEnd(returnCode);
}

void PlaylistWindowMIDI::midiConfigurationSheetDidEnd(int returnCode) {
  // Taken out of the member first, so each early return below leaves no clip behind.
  const PlaylistItem::Ptr item = std::move(learningMIDIClip_);
  learningMIDIClip_.reset();
  PlaylistWindowView* view = window_.view();
  if (returnCode != kStopCode || !item || !view) return;
  // The fields are read after the sheet has closed, so the view must keep their texts until then.
  const std::optional<OutputNote> output = outputNoteFromFields(view->midiOutputChannelText(), view->midiOutputNoteText());
  if (!output) return;
  // Unchanged values do not count as an edit.
  if (item->outputMIDIChannel() == output->channel && item->outputMIDINote() == output->note) return;
  item->setOutputMIDIChannel(output->channel);
  item->setOutputMIDINote(output->note);
  documentEdited();
}

void PlaylistWindowMIDI::itemDidStart(const PlaylistItem::Ptr& item) {
  if (!item) return;
  const int32_t channel = item->outputMIDIChannel();
  const int32_t note = item->outputMIDINote();
  // One value above 0 is enough: note 0 on channel 3 is sent, and so is note 60 on channel 0.
  if (channel > 0 || note > 0) window_.services().application().sendMIDINote(note, channel);
}

void PlaylistWindowMIDI::documentEdited() { window_.document().updateChangeCount(DocumentBase::ChangeDone); }
