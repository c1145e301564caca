/*
 * Keeps the state of each control and announces changes through the one changed signal, at which
 * bound widgets read the state again. Setters of single values return early when nothing changes,
 * which stops echoes between widget and model; edits of the pop-up's items notify without
 * comparing. The user operations set the state first and then run the action, so the action reads
 * the new value. Edits that move items also adjust the selected index before they notify, so
 * listeners see the two in step.
 */
#include "ControlModels.h"

#include <algorithm>

void ControlModel::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  notify();
}

void ControlModel::setHidden(bool hidden) {
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  notify();
}

void ControlModel::setOrigin(QPoint origin) {
  if (origin_ == origin) return;
  origin_ = origin;
  notify();
}

void ControlModel::performAction() {
  // Calling an empty std::function would throw.
  if (action_) action_();
}

// The pointer leads into the list, so do not keep it across a change of the items.
const PopUpItem* PopUpButtonModel::itemAtIndex(int index) const {
  return index >= 0 && index < numberOfItems() ? &items_[index] : nullptr;
}

QStringList PopUpButtonModel::itemTitles() const {
  QStringList titles;
  for (const PopUpItem& item : items_) titles << item.title;
  return titles;
}

void PopUpButtonModel::removeAllItems() {
  items_.clear();
  selectedIndex_ = -1;
  notify();
}

void PopUpButtonModel::addItemWithTitle(const QString& title) {
  // With A, B, C and C selected (index 2), adding A again gives B, C, A and index 1, still C. Had
  // A been selected, the selection would be cleared, although the new item has the same title. The
  // old item's tag and object go with it.
  const int existing = indexOfItemWithTitle(title);
  if (existing >= 0) {
    items_.removeAt(existing);
    if (selectedIndex_ == existing) {
      selectedIndex_ = -1;
    } else if (selectedIndex_ > existing) {
      --selectedIndex_;
    }
  }
  PopUpItem item;
  item.title = title;
  items_.append(std::move(item));
  notify();
}

void PopUpButtonModel::addItem(PopUpItem item) {
  items_.append(std::move(item));
  notify();
}

void PopUpButtonModel::insertItem(PopUpItem item, int index) {
  index = std::clamp(index, 0, numberOfItems());
  items_.insert(index, std::move(item));
  // An insertion at the selected place pushes that item down: index 1 becomes 2. With no
  // selection, -1 is below any clamped index and stays.
  if (selectedIndex_ >= index) ++selectedIndex_;
  notify();
}

// With three items and the last selected (index 2), removing item 0 moves the selection to 1, the
// same item; removing item 2 selects item 0.
void PopUpButtonModel::removeItemAtIndex(int index) {
  if (index < 0 || index >= numberOfItems()) return;
  items_.removeAt(index);
  if (selectedIndex_ == index) {
    // As the platform's pop-up: the first item takes the selection when there is one.
    selectedIndex_ = items_.isEmpty() ? -1 : 0;
  } else if (selectedIndex_ > index) {
    --selectedIndex_;
  }
  notify();
}

void PopUpButtonModel::setItem(int index, PopUpItem item) {
  if (index < 0 || index >= numberOfItems()) return;
  items_[index] = std::move(item);
  notify();
}

void PopUpButtonModel::setItemEnabled(int index, bool enabled) {
  if (index < 0 || index >= numberOfItems()) return;
  items_[index].enabled = enabled;
  notify();
}

void PopUpButtonModel::setItemTitle(int index, const QString& title) {
  if (index < 0 || index >= numberOfItems()) return;
  items_[index].title = title;
  notify();
}

void PopUpButtonModel::setItemTag(int index, int tag) {
  if (index < 0 || index >= numberOfItems()) return;
  // On the selected item this changes selectedTag() without running the action.
  items_[index].tag = tag;
  notify();
}

int PopUpButtonModel::indexOfItemWithTitle(const QString& title) const {
  for (int index = 0; index < numberOfItems(); ++index)
    if (items_[index].title == title) return index;
  return -1;
}

int PopUpButtonModel::indexOfItemWithTag(int tag) const {
  // Tags may repeat, as they start at 0; the first match wins.
  for (int index = 0; index < numberOfItems(); ++index)
    if (items_[index].tag == tag) return index;
  return -1;
}

int PopUpButtonModel::indexOfItemWithRepresentedIdentity(const void* identity) const {
  // Items without an object have a null identity, so a search for null would find one of them.
  if (!identity) return -1;
  for (int index = 0; index < numberOfItems(); ++index)
    if (items_[index].representedIdentity == identity) return index;
  return -1;
}

QString PopUpButtonModel::titleOfSelectedItem() const {
  const PopUpItem* item = selectedItem();
  return item ? item->title : QString();
}

int PopUpButtonModel::selectedTag() const {
  const PopUpItem* item = selectedItem();
  // An item may itself carry the tag -1; selectedItem() tells the two cases apart.
  return item ? item->tag : -1;
}

void PopUpButtonModel::selectItemAtIndex(int index) {
  const int selected = index >= 0 && index < numberOfItems() ? index : -1;
  if (selected == selectedIndex_) return;
  selectedIndex_ = selected;
  notify();
}

bool PopUpButtonModel::selectItemWithTitle(const QString& title) {
  const int index = indexOfItemWithTitle(title);
  // A failed search gives -1, which clears the selection.
  selectItemAtIndex(index);
  return index >= 0;
}

bool PopUpButtonModel::selectItemWithTag(int tag) {
  const int index = indexOfItemWithTag(tag);
  selectItemAtIndex(index);
  return index >= 0;
}

void PopUpButtonModel::userSelectItemAtIndex(int index) {
  // Disabled items are refused here, while selectItemAtIndex accepts them. Choosing the selected
  // item again sends no changed signal but still runs the action.
  if (index < 0 || index >= numberOfItems() || !items_[index].enabled) return;
  selectItemAtIndex(index);
  performAction();
}

void CheckBoxModel::setOn(bool on) {
  if (on_ == on) return;
  on_ = on;
  notify();
}

void CheckBoxModel::setTitle(const QString& title) {
  if (title_ == title) return;
  title_ = title;
  notify();
}

void CheckBoxModel::userSetOn(bool on) {
  setOn(on);
  performAction();
}

void TextFieldModel::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  notify();
}

// The action runs even when the text is the same; bindTextField relies on this for Return and does
// its own comparison when focus leaves.
void TextFieldModel::userEndEditing(const QString& text) {
  setText(text);
  performAction();
}

void ButtonModel::setTitle(const QString& title) {
  if (title_ == title) return;
  title_ = title;
  notify();
}

void ButtonModel::userPress() {
  if (isEnabled()) performAction();
}

void ImageViewModel::setImageName(const QString& name) {
  if (imageName_ == name) return;
  imageName_ = name;
  notify();
}

void ProgressIndicatorModel::startAnimation() {
  // Starts are not counted: after two starts, one stop ends the animation.
  if (animating_) return;
  animating_ = true;
  notify();
}

void ProgressIndicatorModel::stopAnimation() {
  if (!animating_) return;
  animating_ = false;
  notify();
}
