#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class UserDefaults;

// The playlist window's touch strip, from one table: its items, their controls, images, widths
// and actions, and the default and customisable sets. Toolkit-free.
namespace PlaylistTouchStripItems {

enum class Kind { Button, SegmentedControl, FlexibleSpace, Popover, Slider };
enum class Action { LockUnlock, PlaybackControls, ChainMode, LoopMode, CueMode, KeyMode, ShowPopover, TimelineSlider, None };

struct Descriptor {
  QString name;        // "lockButtonItem", ...
  QString identifier;  // "com.varnokmedia.CaldraneVideo." + name; the widget's objectName
  QString customizationLabel;
  Kind kind;
  Action action;
  // The width constraint of a button, of each segment of the segmented control; 0: none.
  int width;
  // One image for a button, one per segment for the segmented control.
  QStringList imageNames;
};

inline constexpr int kSegmentCount = 5;

QString identifierPrefix();
// The strip's customisation identifier, under which the operator's set is stored.
QString customizationIdentifier();
QString flexibleSpaceIdentifier();
QString timelineSliderIdentifier();

// Every item, the flexible space included.
const std::vector<Descriptor>& descriptors();
// None for an identifier not in the table.
std::optional<Descriptor> descriptorForIdentifier(const QString& identifier);
std::optional<Descriptor> descriptorForAction(Action action);
// Lock, playback controls, chain, loop, cue mode, alpha key, a flexible space, timeline popover.
QStringList defaultItemIdentifiers();
// The default items without the flexible space.
QStringList customizationAllowedItemIdentifiers();
// The timeline popover's own bar: its slider alone.
QStringList popoverDefaultItemIdentifiers();

// The operator's set, stored under the customisation identifier; the default set when none is
// stored. Unknown identifiers and repeats are dropped; the flexible space stays where it is.
QStringList itemIdentifiers(const UserDefaults& defaults);
// Adds or removes one allowed item, keeping the default order, and stores the set.
QStringList toggleItem(UserDefaults& defaults, const QString& identifier);
// Forgets the operator's set: the default set again.
void resetItems(UserDefaults& defaults);

}  // namespace PlaylistTouchStripItems
