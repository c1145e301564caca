/*
 * Describes the strip's items in a fixed table and works out which of them to show, and in what
 * order, from the stored defaults. A stored identifier counts if it is in the allowed list or is
 * the proxy for other items, and the table then supplies its control, action and width. Toggling
 * starts from the set in force, rebuilds it in allowed order and stores it whole. The names in the
 * table, the default list and the allowed list must agree, as they are joined by identifier alone.
 */
#include "TimelineTouchStripItems.h"

#include "UserDefaults.h"

#include <QVariant>

namespace TimelineTouchStripItems {

namespace {

Descriptor make(const char* name, const char* label, Control control, Action action, int width,
                const char* imageName = "", const char* title = "") {
  return Descriptor{QString::fromLatin1(name), identifierPrefix() + QString::fromLatin1(name),
                    QString::fromLatin1(label), control, action, width, QString::fromLatin1(imageName),
                    QString::fromLatin1(title)};
}

}  // namespace

// The position in this list is the segment number sent to the pane, so reordering the labels would
// change what the buttons do.
QStringList segmentLabels() { return {QStringLiteral("Mrk"), QStringLiteral("Go"), QStringLiteral("Clr")}; }

QString identifierPrefix() { return QStringLiteral("com.varnokmedia.CaldraneVideo."); }

// Serves both as the defaults key and as the strip's object name. A changed prefix would change
// the key too, so an existing set would no longer be found and the default would return.
QString customizationIdentifier() { return identifierPrefix() + QStringLiteral("timelineClipInspectorViewController"); }

QString otherItemsProxyIdentifier() { return QStringLiteral("NSTouchBarItemIdentifierOtherItemsProxy"); }

// Built at the first call and kept for the program's life, so the reference stays valid. Row order
// does not affect the strip, as rows are looked up by identifier.
const std::vector<Descriptor>& descriptors() {
  static const std::vector<Descriptor> table = {
      make("customSliderItem", "Timeline Slider", Control::Slider, Action::PositionSlider, 0),
      make("playPauseButtonItem", "Play/Pause", Control::ImageButton, Action::PlayPause, 40, "NSTouchBarPlayTemplate"),
      make("markGoClearInPointItem", "In Point", Control::MarkGoClear, Action::InPointSegments, 0),
      make("markGoClearOutPointItem", "Out Point", Control::MarkGoClear, Action::OutPointSegments, 0),
      make("addActionItem", "Add Action", Control::ImageButton, Action::AddAction, 40, "NSTouchBarAddTemplate"),
      make("splitClipItem", "Split", Control::TitledButton, Action::Split, 50, "", "Split"),
  };
  return table;
}

std::optional<Descriptor> descriptorForIdentifier(const QString& identifier) {
  for (const Descriptor& descriptor : descriptors()) {
    if (descriptor.identifier == identifier) return descriptor;
  }
  return std::nullopt;
}

// Puts the slider between the in and out segments and leaves out the split button, which the
// operator can add.
QStringList defaultItemIdentifiers() {
  QStringList identifiers;
  for (const char* name : {"playPauseButtonItem", "markGoClearInPointItem", "customSliderItem",
                           "markGoClearOutPointItem", "addActionItem"}) {
    identifiers << identifierPrefix() + QString::fromLatin1(name);
  }
  identifiers << otherItemsProxyIdentifier();
  return identifiers;
}

// This order is also the one toggleItem stores.
QStringList customizationAllowedItemIdentifiers() {
  QStringList identifiers;
  for (const char* name : {"playPauseButtonItem", "markGoClearInPointItem", "customSliderItem",
                           "markGoClearOutPointItem", "addActionItem", "splitClipItem"}) {
    identifiers << identifierPrefix() + QString::fromLatin1(name);
  }
  return identifiers;
}

QStringList itemIdentifiers(const UserDefaults& defaults) {
  // A stored empty list is not the same as none: it gives an empty strip, where a missing value
  // gives the default set.
  if (!defaults.hasStoredValue(customizationIdentifier())) return defaultItemIdentifiers();
  const QStringList allowed = customizationAllowedItemIdentifiers();
  QStringList identifiers;
  for (const QVariant& value : defaults.arrayForKey(customizationIdentifier())) {
    const QString identifier = value.toString();
    // Stored order is kept, and a repeated identifier counts once, at its first place.
    if ((allowed.contains(identifier) || identifier == otherItemsProxyIdentifier()) && !identifiers.contains(identifier)) {
      identifiers << identifier;
    }
  }
  return identifiers;
}

QStringList toggleItem(UserDefaults& defaults, const QString& identifier) {
  const QStringList allowed = customizationAllowedItemIdentifiers();
  QStringList current = itemIdentifiers(defaults);
  // The proxy is not in the allowed list, so it cannot be toggled. Such a call stores nothing.
  if (!allowed.contains(identifier)) return current;
  const bool shown = current.contains(identifier);
  QStringList updated;
  for (const QString& candidate : allowed) {
    // The toggled item is kept if it was absent and the others if they were present. From the
    // default set, toggling the split item gives the five defaults, then split, then the proxy:
    // seven entries.
    if (candidate == identifier ? !shown : current.contains(candidate)) updated << candidate;
  }
  if (current.contains(otherItemsProxyIdentifier())) updated << otherItemsProxyIdentifier();
  QVariantList stored;
  for (const QString& item : updated) stored << item;
  // The first toggle stores the full set, so later changes to the default list no longer reach
  // this operator.
  defaults.setObject(customizationIdentifier(), stored);
  return updated;
}

}  // namespace TimelineTouchStripItems
