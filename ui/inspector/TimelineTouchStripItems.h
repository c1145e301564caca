#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class UserDefaults;

// The Timeline pane's touch strip, from one table: its items, their controls and actions, and
// the default and customisable sets. Toolkit-free.
namespace TimelineTouchStripItems {

enum class Control { Slider, ImageButton, TitledButton, MarkGoClear };
enum class Action { PositionSlider, PlayPause, InPointSegments, OutPointSegments, AddAction, Split };

struct Descriptor {
  QString name;        // "playPauseButtonItem", ...
  QString identifier;  // "com.varnokmedia.CaldraneVideo." + name
  QString customizationLabel;
  Control control;
  Action action;
  int width;           // 0: the platform's (the slider) or the segments' own (3 × kSegmentWidth)
  QString imageName;   // image buttons
  QString title;       // the titled button
};

inline constexpr int kSegmentWidth = 31;
// "Mrk", "Go", "Clr": segments 0, 1 and 2.
QStringList segmentLabels();

QString identifierPrefix();
QString customizationIdentifier();
// Stands for the items of the responders further up; the strip shows nothing for it.
QString otherItemsProxyIdentifier();

const std::vector<Descriptor>& descriptors();
std::optional<Descriptor> descriptorForIdentifier(const QString& identifier);
QStringList defaultItemIdentifiers();
QStringList customizationAllowedItemIdentifiers();

// The operator's set, stored under the customisation identifier; the default set when none is
// stored. Unknown identifiers are dropped.
QStringList itemIdentifiers(const UserDefaults& defaults);
// Adds or removes one allowed item, keeping the allowed order, and stores the set.
QStringList toggleItem(UserDefaults& defaults, const QString& identifier);

}  // namespace TimelineTouchStripItems
