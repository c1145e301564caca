/*
 * Switches context menus off on a button or a segmented control. Attaching makes a small QObject
 * whose constructor sets the widget's policy and keeps a function that answers the delegate on
 * demand. The widget is its parent and deletes it, so callers need not keep the returned pointer.
 */
#include "MIDIAssignableControls.h"

#include <QWidget>

#include <utility>

namespace {

// No menu, and the click does not travel on to the parent.
void preventContextMenu(QWidget* widget) { widget->setContextMenuPolicy(Qt::PreventContextMenu); }

}  // namespace

MIDIAssignableButton* MIDIAssignableButton::attach(QWidget* button, DelegateSource delegate) {
  return new MIDIAssignableButton(button, std::move(delegate));
}

MIDIAssignableButton::MIDIAssignableButton(QWidget* button, DelegateSource delegate)
    : QObject(button), delegate_(std::move(delegate)) {
  setObjectName(QStringLiteral("MIDIAssignableButton"));
  preventContextMenu(button);
}

MIDIAssignableSegmentedControl* MIDIAssignableSegmentedControl::attach(QWidget* control, DelegateSource delegate) {
  return new MIDIAssignableSegmentedControl(control, std::move(delegate));
}

MIDIAssignableSegmentedControl::MIDIAssignableSegmentedControl(QWidget* control, DelegateSource delegate)
    : QObject(control), delegate_(std::move(delegate)) {
  setObjectName(QStringLiteral("MIDIAssignableSegmentedControl"));
  preventContextMenu(control);
  // Covers the direct children that exist now; a segment added after attaching keeps its own
  // policy.
  for (QWidget* segment : control->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    preventContextMenu(segment);
  }
}
