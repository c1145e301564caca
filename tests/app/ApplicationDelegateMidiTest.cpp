// The application delegate's MIDI entry points: they reach the MIDI service, and the notes the
// service receives reach the window that is learning.
#include "MidiService.h"
#include "RecordingPlaylistWindow.h"
#include "ShellHarness.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A service that records the entry points and keeps the receiver, so the test can play a note.
class RecordingMidiService : public MidiService {
 public:
  QStringList calls;
  NoteReceiver receiver;

  void startLearningMIDINoteForWindowController(PlaylistWindowControllerProtocol*) override { calls << "start learning"; }
  void stopLearningMIDINoteForWindowController(PlaylistWindowControllerProtocol*) override { calls << "stop learning"; }
  void setMIDINote(int32_t note, int32_t channel, int32_t control, int32_t part) override {
    calls << QStringLiteral("set %1/%2 %3.%4").arg(note).arg(channel).arg(control).arg(part);
  }
  void sendMIDINote(int32_t note, int32_t channel) override { calls << QStringLiteral("send %1/%2").arg(note).arg(channel); }
  void setNoteReceiver(NoteReceiver r) override { receiver = std::move(r); }
};

class MidiWindow : public RecordingPlaylistWindow {
 public:
  bool takes = true;
  bool receivedMIDINote(int32_t note, int32_t channel) override {
    record(QStringLiteral("receivedMIDINote %1/%2").arg(note).arg(channel));
    return takes;
  }
};

TEST(ApplicationDelegateMidiTest, EntryPointsGoToTheServiceAndNotesToTheLearningWindow) {
  auto service = std::make_shared<RecordingMidiService>();
  {
    ShellHarness shell;
    shell.adjustEnvironment = [service](ApplicationDelegate::Environment& environment) {
      environment.midiService = service;
    };
    ApplicationDelegate& delegate = shell.make();
    ASSERT_TRUE(service->receiver);
    ApplicationDelegateProtocol& protocol = delegate;
    MidiWindow window;
    protocol.startLearningMIDINoteForWindowController(&window);
    EXPECT_TRUE(service->receiver(64, 3));
    window.takes = false;
    EXPECT_FALSE(service->receiver(65, 3));
    EXPECT_EQ(window.calls(), (QStringList{"receivedMIDINote 64/3", "receivedMIDINote 65/3"}));
    protocol.stopLearningMIDINoteForWindowController(&window);
    // No document is open: no window takes the note.
    window.takes = true;
    EXPECT_FALSE(service->receiver(64, 3));
    EXPECT_EQ(window.calls().size(), 2);
    protocol.setMIDINote(64, 3, 1, 4);
    protocol.sendMIDINote(70, 2);
    EXPECT_EQ(service->calls, (QStringList{"start learning", "stop learning", "set 64/3 1.4", "send 70/2"}));
  }
  // The delegate has gone: the service no longer reaches it.
  EXPECT_FALSE(service->receiver);
}

TEST(ApplicationDelegateMidiTest, WithoutAServiceTheEntryPointsDoNothing) {
  ShellHarness shell;
  ApplicationDelegate& delegate = shell.make();
  MidiWindow window;
  delegate.startLearningMIDINoteForWindowController(&window);
  delegate.sendMIDINote(1, 1);
  delegate.setMIDINote(1, 1, 2, 0);
  delegate.stopLearningMIDINoteForWindowController(&window);
  EXPECT_TRUE(window.calls().isEmpty());
  EXPECT_NE(dynamic_cast<NoMidiService*>(&delegate.midiService()), nullptr);
}

}  // namespace
