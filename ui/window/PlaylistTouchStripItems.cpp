/*
 * Describes the touch strip's items in one table and works out which of them the strip shows.
 * Lookups, default lists and the stored set all use identifiers: the common prefix plus an item's
 * name, except for the flexible space. itemIdentifiers reads the operator's set from the defaults
 * and filters it by what may be customised. toggleItem starts from that result, changes one item
 * and writes the whole set back.
 */
#include "PlaylistTouchStripItems.h"

#include "UserDefaults.h"

#include <QVariant>

namespace PlaylistTouchStripItems {

namespace {

Descriptor make(const char* name, const char* label, Kind kind, Action action, int width, QStringList images) {
  return Descriptor{QString::fromLatin1(name), identifierPrefix() + QString::fromLatin1(name),
                    QString::fromLatin1(label), kind, action, width, std::move(images)};
}

// The names must match those in descriptors(): nothing is checked here, and
// descriptorForIdentifier finds no row for another spelling.
QStringList identifiersOf(std::initializer_list<const char*> names) {
  QStringList identifiers;
  for (const char* name : names) identifiers << identifierPrefix() + QString::fromLatin1(name);
  return identifiers;
}

}  // namespace

QString identifierPrefix() { return QStringLiteral("com.varnokmedia.CaldraneVideo."); }

QString customizationIdentifier() { return identifierPrefix() + QStringLiteral("playlistWindowController"); }

QString flexibleSpaceIdentifier() { return QStringLiteral("NSTouchBarItemIdentifierFlexibleSpace"); }

QString timelineSliderIdentifier() { return identifierPrefix() + QStringLiteral("timelinePopoverSliderItem"); }

const std::vector<Descriptor>& descriptors() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<Descriptor> table = [] {
    std::vector<Descriptor> rows = {
        make("lockButtonItem", "Lock", Kind::Button, Action::LockUnlock, 40, {QStringLiteral("NSLockUnlockedTemplate")}),
        make("playbackControlsItem", "Playback Controls", Kind::SegmentedControl, Action::PlaybackControls, 50,
             {QStringLiteral("NSTouchBarSkipToStartTemplate"), QStringLiteral("NSTouchBarRecordStopTemplate"),
              QStringLiteral("NSTouchBarPauseTemplate"), QStringLiteral("NSTouchBarPlayTemplate"),
              QStringLiteral("NSTouchBarSkipToEndTemplate")}),
        make("chainModeButtonItem", "Chain", Kind::Button, Action::ChainMode, 52, {QStringLiteral("ChainTemplate")}),
        make("loopModeButtonItem", "Loop", Kind::Button, Action::LoopMode, 46, {QStringLiteral("LoopTemplate")}),
        make("cueModeButtonItem", "Cue Mode", Kind::Button, Action::CueMode, 46, {QStringLiteral("CUETemplate")}),
        make("keyModeButtonItem", "Alpha Key", Kind::Button, Action::KeyMode, 46, {QStringLiteral("KeyTemplate")}),
        make("timelinePopoverButtonItem", "Timeline", Kind::Popover, Action::ShowPopover, 46,
             {QStringLiteral("TimelineTemplate")}),
        make("timelinePopoverSliderItem", "Timeline Slider", Kind::Slider, Action::TimelineSlider, 0, {}),
    };
    // Written out in full because make() would put the prefix before its identifier.
    rows.push_back(Descriptor{QStringLiteral("flexibleSpace"), flexibleSpaceIdentifier(), QString(), Kind::FlexibleSpace,
                              Action::None, 0, {}});
    return rows;
  }();
  return table;
}

std::optional<Descriptor> descriptorForIdentifier(const QString& identifier) {
  for (const Descriptor& descriptor : descriptors()) {
    if (descriptor.identifier == identifier) return descriptor;
  }
  return std::nullopt;
}

std::optional<Descriptor> descriptorForAction(Action action) {
  // The flexible space's row carries None, so without this test the search would return that row.
  if (action == Action::None) return std::nullopt;
  for (const Descriptor& descriptor : descriptors()) {
    if (descriptor.action == action) return descriptor;
  }
  return std::nullopt;
}

QStringList defaultItemIdentifiers() {
  QStringList identifiers = identifiersOf({"lockButtonItem", "playbackControlsItem", "chainModeButtonItem",
                                           "loopModeButtonItem", "cueModeButtonItem", "keyModeButtonItem"});
  identifiers << flexibleSpaceIdentifier();
  identifiers << identifierPrefix() + QStringLiteral("timelinePopoverButtonItem");
  return identifiers;
}

QStringList customizationAllowedItemIdentifiers() {
  QStringList identifiers = defaultItemIdentifiers();
  // With the flexible space gone from this list, toggleItem leaves the set as it is when asked to
  // toggle it, and itemIdentifiers has to admit it by a test of its own.
  identifiers.removeAll(flexibleSpaceIdentifier());
  return identifiers;
}

QStringList popoverDefaultItemIdentifiers() { return {timelineSliderIdentifier()}; }

QStringList itemIdentifiers(const UserDefaults& defaults) {
  // A stored set that is empty, or that holds no known identifier, gives an empty list and not the
  // default one.
  if (!defaults.hasStoredValue(customizationIdentifier())) return defaultItemIdentifiers();
  const QStringList allowed = customizationAllowedItemIdentifiers();
  QStringList identifiers;
  for (const QVariant& value : defaults.arrayForKey(customizationIdentifier())) {
    const QString identifier = value.toString();
    if (identifiers.contains(identifier)) continue;
    if (allowed.contains(identifier) || identifier == flexibleSpaceIdentifier()) identifiers << identifier;
  }
  return identifiers;
}

QStringList toggleItem(UserDefaults& defaults, const QString& identifier) {
  const QStringList current = itemIdentifiers(defaults);
  if (!customizationAllowedItemIdentifiers().contains(identifier)) return current;
  // With lock and loop stored, toggling chain finds it not shown, and the loop below yields lock,
  // chain, loop; toggling loop instead leaves lock alone. An order of its own that the stored set
  // had gives way to the default order.
  const bool shown = current.contains(identifier);
  QStringList updated;
  // In the default order, the flexible space where the set has it.
  for (const QString& candidate : defaultItemIdentifiers()) {
    if (candidate == flexibleSpaceIdentifier()) {
      if (current.contains(candidate)) updated << candidate;
    } else if (candidate == identifier ? !shown : current.contains(candidate)) {
      updated << candidate;
    }
  }
  QVariantList stored;
  for (const QString& item : updated) stored << item;
  defaults.setObject(customizationIdentifier(), stored);
  return updated;
}

void resetItems(UserDefaults& defaults) { defaults.removeObjectForKey(customizationIdentifier()); }

}  // namespace PlaylistTouchStripItems
