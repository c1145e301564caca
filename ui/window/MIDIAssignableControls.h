#pragma once

#include "PlaylistWindowMIDI.h"

#include <QObject>

#include <functional>

class QMenu;
class QWidget;

// A button notes can be assigned to: a right click on it shows no menu, and does not reach the
// widgets under it either. Its delegate is the window's MIDI side (reached through a function,
// as the window's controller may go first); this program never asks it, as `menuForEvent`
// answers no menu. Attached to the button, which owns it.
class MIDIAssignableButton : public QObject {
  Q_OBJECT
 public:
  using DelegateSource = std::function<MIDIAssignableButton_Delegate*()>;
  static MIDIAssignableButton* attach(QWidget* button, DelegateSource delegate);

  MIDIAssignableButton_Delegate* delegate() const { return delegate_ ? delegate_() : nullptr; }
  QMenu* menuForEvent() const { return nullptr; }

 private:
  MIDIAssignableButton(QWidget* button, DelegateSource delegate);
  DelegateSource delegate_;
};

// The same for a segmented control: its segment buttons show no menu.
class MIDIAssignableSegmentedControl : public QObject {
  Q_OBJECT
 public:
  using DelegateSource = std::function<MIDIAssignableSegmentedControl_Delegate*()>;
  static MIDIAssignableSegmentedControl* attach(QWidget* control, DelegateSource delegate);

  MIDIAssignableSegmentedControl_Delegate* delegate() const { return delegate_ ? delegate_() : nullptr; }
  QMenu* menuForEvent() const { return nullptr; }

 private:
  MIDIAssignableSegmentedControl(QWidget* control, DelegateSource delegate);
  DelegateSource delegate_;
};
