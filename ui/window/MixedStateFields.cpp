/*
 * Keeps the state of a text field and of the live-source pop-up, with no widget involved,
 * including how each looks when the edited items disagree. The selection is a plain index into the
 * entries, so whatever adds or removes entries at the top must move it too.
 */
#include "MixedStateFields.h"

void MixedTextField::setMixed(bool mixed, const QString& string, const std::optional<QColor>& color) {
  if (mixed) {
    text.clear();
    placeholder = string;
    placeholderColor = color;
  } else {
    placeholder.clear();
    placeholderColor.reset();
  }
}

void LiveSourcePopUp::removeAllItems() {
  entries.clear();
  selected = -1;
}

void LiveSourcePopUp::addSeparator() {
  Entry separator;
  separator.kind = Kind::Separator;
  separator.enabled = false;
  entries.push_back(std::move(separator));
}

// Separators are skipped because their empty title would match an empty search. Without a match
// the earlier selection stays.
bool LiveSourcePopUp::selectItemWithTitle(const QString& title) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind != Kind::Separator && entries[i].title == title) {
      selected = int(i);
      return true;
    }
  }
  return false;
}

void LiveSourcePopUp::setMixed(bool mixed) {
  // The tag at the front tells whether the entry is already there, so a repeated call adds no
  // second pair.
  const bool hasMixedEntry = !entries.empty() && entries.front().tag == -1;
  if (mixed) {
    if (!hasMixedEntry) {
      Entry separator;
      separator.kind = Kind::Separator;
      separator.enabled = false;
      Entry multiple;
      multiple.kind = Kind::MultipleValues;
      multiple.title = kMultipleValues;
      multiple.tag = -1;
      multiple.enabled = false;
      entries.insert(entries.begin(), {std::move(multiple), std::move(separator)});
      if (selected >= 0) selected += 2;
    }
    selected = 0;
  } else if (hasMixedEntry) {
    const bool separatorBelow = entries.size() > 1 && entries[1].kind == Kind::Separator;
    const int removed = separatorBelow ? 2 : 1;
    entries.erase(entries.begin(), entries.begin() + removed);
    // With two entries removed, index 5 becomes 3; index 0 or 1 pointed at a removed entry and
    // falls to the first one left.
    selected = selected >= removed ? selected - removed : (entries.empty() ? -1 : 0);
  }
}

const LiveSourcePopUp::Entry* LiveSourcePopUp::selectedItem() const {
  return selected >= 0 && std::size_t(selected) < entries.size() ? &entries[std::size_t(selected)] : nullptr;
}
