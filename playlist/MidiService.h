#pragma once

#include <cstdint>
#include <functional>

class PlaylistWindowControllerProtocol;

// MIDI input and output behind the application delegate's MIDI entry points. A real service
// learns a note for a window, keeps the notes assigned to the window's controls, sends the notes
// items carry, and hands each note it receives to the receiver the shell installed (which gives
// it to a window's receivedMIDINote). Main thread.
class MidiService {
 public:
  // A received note and its channel; the answer says whether a window took it.
  using NoteReceiver = std::function<bool(int32_t note, int32_t channel)>;

  virtual ~MidiService() = default;

  virtual void startLearningMIDINoteForWindowController(PlaylistWindowControllerProtocol* window) = 0;
  virtual void stopLearningMIDINoteForWindowController(PlaylistWindowControllerProtocol* window) = 0;
  // The note and channel of a control's part (note and channel 0: none).
  virtual void setMIDINote(int32_t note, int32_t channel, int32_t controlIndex, int32_t controlPartIndex) = 0;
  virtual void sendMIDINote(int32_t note, int32_t channel) = 0;
  // Where received notes go; none drops them.
  virtual void setNoteReceiver(NoteReceiver receiver) = 0;
};

// The program's service: it opens no device, sends nothing and never receives a note.
class NoMidiService : public MidiService {
 public:
  void startLearningMIDINoteForWindowController(PlaylistWindowControllerProtocol* window) override { (void)window; }
  void stopLearningMIDINoteForWindowController(PlaylistWindowControllerProtocol* window) override { (void)window; }
  void setMIDINote(int32_t note, int32_t channel, int32_t controlIndex, int32_t controlPartIndex) override {
    (void)note, (void)channel, (void)controlIndex, (void)controlPartIndex;
  }
  void sendMIDINote(int32_t note, int32_t channel) override { (void)note, (void)channel; }
  void setNoteReceiver(NoteReceiver receiver) override { (void)receiver; }
};
