// The MIDI side of the real playlist window, offscreen: the assignable controls show no menu, and
// the learn and output sheets open on the window from the row menu and end through the window.
#include "PlaylistWindow.h"
#include "RealPlaylistWindow.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Counts the context-menu events that reach a widget.
class ContextMenuCounter : public QObject {
 public:
  int count = 0;
  // Only watches: the base class answers false, so the event still goes on to the widget it was
  // sent to.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ContextMenu) ++count;
    return QObject::eventFilter(watched, event);
  }
};

// Runs the tests on a real window. Each test opens it with its own letters, one clip per letter,
// and TearDown closes it even when an ASSERT ended the test early.
class PlaylistWindowMIDIWidgetTest : public ::testing::Test, public RealPlaylistWindow {
 protected:
  void TearDown() override { close(); }
  // Null both when there is no child of that name and when it is hidden, so one ASSERT_TRUE covers
  // existence and visibility.
  template <typename T>
  T* shown(const char* name) const {
    T* widget = window_->findChild<T*>(QLatin1String(name));
    return widget && widget->isVisible() ? widget : nullptr;
  }
  // Asks the window for the row's menu and triggers the entry without popping the menu up. The
  // menu request has to come first, because it tells the window which row the command is for.
  void rowMenuCommand(std::size_t row, const char* action) {
    window_->tableViewMenuForRows(nullptr, {row});
    QAction* entry = window_->findChild<QAction*>(QLatin1String(action));
    // A failed ASSERT leaves only this helper. The callers check right afterwards that the sheet
    // is shown, which then ends the test.
    ASSERT_TRUE(entry) << action;
    // The entry was looked up in the whole window, so this makes sure it really belongs to the row
    // menu.
    EXPECT_TRUE(window_->clipContextualMenu()->actions().contains(entry));
    entry->trigger();
  }
};

// Qt passes a context-menu event on to the parent widget while nobody accepts it. A count of 0 at
// the parent therefore means the button took the event, and 1 means it let it through.
TEST_F(PlaylistWindowMIDIWidgetTest, ARightClickOnAnAssignableControlShowsNoMenu) {
  open(QStringLiteral("AB"));
  const struct {
    const char* button;
    bool assignable;
  } cases[] = {
      {"loopButton", true},   {"chainButton", true}, {"cueButton", true}, {"alphaKeyButton", true},
      {"segment0", true},     {"segment1", true},    {"segment2", true},  {"segment3", true},
      {"segment4", true},
      // Not assignable: its right click goes on to the bar under it.
      {"enablePlaybackControlsButton", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    auto* button = window_->findChild<QToolButton*>(QLatin1String(c.button));
    ASSERT_TRUE(button);
    ContextMenuCounter parent;
    button->parentWidget()->installEventFilter(&parent);
    // Takes the position twice, relative to the button and on the screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(button, &event);
    button->parentWidget()->removeEventFilter(&parent);
    EXPECT_EQ(parent.count, c.assignable ? 0 : 1);
    // sendEvent returns after the event is handled, so a menu opened by it would already be
    // showing.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  }
}

// The learn sheet has to end learning whichever way it closes: by its button, by a received note
// or by being rejected.
TEST_F(PlaylistWindowMIDIWidgetTest, TheLearnSheetOpensOnTheWindowAndEndsByCancelOrANote) {
  open(QStringLiteral("AB"));
  rowMenuCommand(1, "assignMIDINoteMenuItem");
  auto* sheet = shown<QDialog>("midiAssignmentWindow");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("cancelMIDIAssignmentButton"));
  ASSERT_TRUE(cancel);
  cancel->click();
  EXPECT_FALSE(sheet->isVisible());
  // Row 1 is B. The item is held on to, so the second pass below reads the same one.
  const PlaylistItem::Ptr item = document_->playlistItemAtIndex(1);
  EXPECT_EQ(item->inputMIDINote(), 0);
  EXPECT_EQ(item->inputMIDIChannel(), 0);

  rowMenuCommand(1, "assignMIDINoteMenuItem");
  // The dialog is kept and shown again, which is why the earlier `sheet` pointer still serves
  // below.
  ASSERT_TRUE(shown<QDialog>("midiAssignmentWindow"));
  // The note goes to the controller directly, and the controller has to close the window's sheet.
  EXPECT_TRUE(controller_->receivedMIDINote(64, 5));
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(item->inputMIDINote(), 64);
  EXPECT_EQ(item->inputMIDIChannel(), 5);
  // Two openings, two pairs: the first ended by Cancel, the second by the note.
  EXPECT_EQ(app_.midiCalls, (QStringList{"start learning", "stop learning", "start learning", "stop learning"}));

  // Escape cancels as the button does.
  rowMenuCommand(0, "assignMIDINoteMenuItem");
  ASSERT_TRUE(shown<QDialog>("midiAssignmentWindow"));
  // Escape reaches QDialog as reject(), so calling it takes the same path without a key event.
  sheet->reject();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(document_->playlistItemAtIndex(0)->inputMIDINote(), 0);
}

// Follows one sheet through a refusal, a correction and a second opening, with the same field
// widgets throughout.
TEST_F(PlaylistWindowMIDIWidgetTest, TheOutputSheetKeepsARefusedEntryOpenWithItsReason) {
  open(QStringLiteral("AB"));
  rowMenuCommand(0, "configureMIDIOutputMenuItem");
  auto* sheet = shown<QDialog>("midiOutputConfigurationWindow");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  auto* channel = sheet->findChild<QLineEdit*>(QStringLiteral("midiOutputChannelTextField"));
  auto* note = sheet->findChild<QLineEdit*>(QStringLiteral("midiOutputNoteTextField"));
  auto* message = sheet->findChild<QLabel*>(QStringLiteral("midiOutputConfigurationMessage"));
  auto* ok = sheet->findChild<QPushButton*>(QStringLiteral("okMIDIOutputConfigurationButton"));
  auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("cancelMIDIOutputConfigurationButton"));
  ASSERT_TRUE(channel && note && message && ok && cancel);
  // A new item has no output note, which the fields show as 0 rather than as blanks.
  EXPECT_EQ(channel->text(), "0");
  EXPECT_EQ(note->text(), "0");
  EXPECT_FALSE(message->isVisible());

  // 17 is one above the highest channel, while the note 5 is fine, so the message has to be about
  // the channel.
  channel->setText(QStringLiteral("17"));
  note->setText(QStringLiteral("5"));
  ok->click();
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(message->text(), "The channel must be a whole number from 0 to 16.");
  const PlaylistItem::Ptr item = document_->playlistItemAtIndex(0);
  EXPECT_EQ(item->outputMIDIChannel(), 0);

  // Only the channel is corrected. The note is stored as 5 below, so the refusal must have left
  // the typed text in place.
  channel->setText(QStringLiteral("3"));
  ok->click();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(item->outputMIDIChannel(), 3);
  EXPECT_EQ(item->outputMIDINote(), 5);

  // Opened again: the item's values, no old reason; Cancel stores nothing.
  rowMenuCommand(0, "configureMIDIOutputMenuItem");
  ASSERT_TRUE(shown<QDialog>("midiOutputConfigurationWindow"));
  EXPECT_EQ(channel->text(), "3");
  EXPECT_EQ(note->text(), "5");
  EXPECT_FALSE(message->isVisible());
  // A valid note, so that only Cancel can be the reason it is not stored.
  note->setText(QStringLiteral("9"));
  cancel->click();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(item->outputMIDINote(), 5);
}

}  // namespace
