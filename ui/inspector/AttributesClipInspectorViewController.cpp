/*
 * Turns the selected playlist items into one State of menus, check box and volume, and writes each
 * choice back to the items. updateContents rebuilds that State from the delegate's clips; the
 * select, click and volume methods change it first and then call a handler that reads it, sets the
 * clips, marks their documents and reports through stateDidChange. The handlers use the delegate
 * unchecked, so a choice needs one, while a refresh copes without. The playback, resize and logo
 * handlers also remember the last entry applied, which each refresh that finds clips forgets
 * again.
 */
#include "AttributesClipInspectorViewController.h"

#include "ClipInspectorLayout.h"
#include "ClipInspectorWindowController.h"
#include "PlaylistDocument.h"
#include "PlaylistWindowControllerProtocol.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {
// Both the title shown and the mark by which code recognises the mixed entry. Its tag is 0, the
// same as Normal and Fill, so it has to be told apart by title.
const QString kMultipleValues = QStringLiteral("Multiple Values");
const QString kNone = QStringLiteral("None");
const QString kDefault = QStringLiteral("Default");
}  // namespace

AttributesClipInspectorViewController::AttributesClipInspectorViewController(ClipInspectorWindowController* delegate)
    : ClipInspectorViewController(delegate) {
  // Set in the constructor because the window controller reads viewFrameSize() right after making
  // the pane, to work out the panel's minimum size.
  setViewFrameSize(kAttributesPaneSize);
  state_.playbackMode = playbackModeMenu();
  state_.resizeMode = resizeModeMenu();
  // No logo title is selected yet, so this first build of the menu ends on its first entry, None.
  updateLogoPopupButton();
  state_.audioVolumeDBText = decibelText(0);
}

AttributesClipInspectorViewController::~AttributesClipInspectorViewController() {
  // The observer's callback holds `this`, so the registration must not outlive the pane. center()
  // asks the delegate again, which therefore has to be valid still and lead to the same centre as
  // at registration.
  if (logoObserver_) center().removeObserver(*logoObserver_);
}

NotificationCenter& AttributesClipInspectorViewController::center() const {
  NotificationCenter* given = delegate() ? delegate()->services().center : nullptr;
  return given ? *given : NotificationCenter::defaultCenter();
}

AttributesClipInspectorViewController::Menu AttributesClipInspectorViewController::playbackModeMenu() {
  Menu menu;
  // The tags are the values passed to setPlaybackMode and compared with playbackMode().
  menu.items = {{QStringLiteral("Normal"), 0},         {QStringLiteral("Stop At End"), 1}, {QStringLiteral("Hold Last Frame"), 2},
                {QStringLiteral("Play Next Clip"), 3}, {QStringLiteral("Loop"), 4}};
  menu.selectedIndex = 0;
  return menu;
}

AttributesClipInspectorViewController::Menu AttributesClipInspectorViewController::resizeModeMenu() {
  Menu menu;
  // Tags do not follow the menu order: Pan & Scan sits at index 1 with tag 2, Letterbox at index 2
  // with tag 1. An item's mode must go through indexOfTag, never be used as an index.
  menu.items = {{QStringLiteral("Fill"), 0}, {QStringLiteral("Pan & Scan"), 2}, {QStringLiteral("Letterbox"), 1}, {QStringLiteral("Natural"), 3}};
  menu.selectedIndex = 0;
  return menu;
}

// Answers -1 when no entry carries the tag, which selectedItem() turns into no selection. The
// mixed entry is skipped because its tag 0 would otherwise be found at the front in place of
// Normal or Fill.
int AttributesClipInspectorViewController::indexOfTag(const Menu& menu, int tag) {
  for (std::size_t i = 0; i < menu.items.size(); ++i)
    if (!menu.items[i].isSeparator && menu.items[i].title != kMultipleValues && menu.items[i].tag == tag) return int(i);
  return -1;
}

int AttributesClipInspectorViewController::indexOfTitle(const Menu& menu, const QString& title) {
  for (std::size_t i = 0; i < menu.items.size(); ++i)
    if (!menu.items[i].isSeparator && menu.items[i].title == title) return int(i);
  return -1;
}

void AttributesClipInspectorViewController::removeMultipleValues(Menu& menu) {
  // Copied before the erase, which moves the entries and would leave a pointer on the wrong one.
  const std::optional<MenuItem> selected = menu.selectedItem() ? std::optional<MenuItem>(*menu.selectedItem()) : std::nullopt;
  std::erase_if(menu.items, [](const MenuItem& item) { return !item.isSeparator && item.title == kMultipleValues; });
  menu.selectedIndex = -1;
  if (!selected) return;
  // Finds the selection again at its shifted place: with the mixed entry at 0 and Stop At End
  // selected at 2, the erase leaves it at 1. If the mixed entry itself was selected, nothing
  // matches and the index stays -1.
  for (std::size_t i = 0; i < menu.items.size(); ++i)
    if (menu.items[i] == *selected) menu.selectedIndex = int(i);
}

QString AttributesClipInspectorViewController::logoTitleOf(const PlaylistItem& item) const {
  if (!item.logoIsEnabled()) return kNone;
  const QString file = item.logoFilename();
  // A null file name on an enabled logo means the default one. This is the reverse of what
  // logoOverlaySelectionDidChange writes for None, Default and a named file.
  return file.isNull() ? kDefault : file;
}

// Showing the selection.

void AttributesClipInspectorViewController::hideAudioVolumeIfNeeded() {
  // The volume controls are made visible on each call. With a view the panel also gets the fixed
  // height from ClipInspectorLayout.h, keeping its width and top-left corner; without one only the
  // state changes.
  state_.audioVolumeContainerVisible = true;
  ClipInspectorWindowView* view = delegate() ? delegate()->view() : nullptr;
  if (!view) return;
  QRect frame = view->panelFrame();
  frame.setHeight(kAttributesPanelHeight);
  view->setPanelFrame(frame, false);
}

void AttributesClipInspectorViewController::updateContents() {
  hideAudioVolumeIfNeeded();
  // Registered once, on the first refresh, and kept until the destructor. A second registration
  // would rebuild the menu twice for each notification and lose the first token.
  if (!logoObserver_) {
    logoObserver_ = center().addObserver(kLogoFilenamesDidChangeNotification, nullptr,
                                         [this](const NotificationCenter::Notification&) { updateLogoPopupButton(); });
  }
  const std::vector<PlaylistItem::Ptr> clips = delegate() ? delegate()->clipsArray() : std::vector<PlaylistItem::Ptr>();
  if (clips.empty()) {
    state_.selectionValidationLabel = QStringLiteral("No Selection");
    state_.contentViewVisible = false;
    stateDidChange();
    return;
  }
  state_.logoOverlayVisible = false;
  state_.selectionValidationLabel.clear();
  state_.contentViewVisible = true;
  state_.playbackMode = playbackModeMenu();
  state_.resizeMode = resizeModeMenu();
  // An entry for mixed logos is made afresh by each refresh that needs it.
  removeMultipleValues(state_.logoOverlay);
  // The remembered choices belong to the former selection. Were they kept, picking Loop for one
  // clip and then Loop again for the next would be taken as a repeat and skipped.
  lastPlaybackModePopUpButtonSelectedItem_.reset();
  lastResizeModePopUpButtonSelectedItem_.reset();
  lastLogoOverlayPopUpButtonSelectedItem_.reset();

  const PlaylistItem& first = *clips.front();
  if (clips.size() == 1) {
    // A mode with no entry in the menu gives -1, so the menu shows no choice rather than a wrong
    // one.
    state_.playbackMode.selectedIndex = indexOfTag(state_.playbackMode, first.playbackMode());
    state_.resizeMode.selectedIndex = indexOfTag(state_.resizeMode, first.resizeMode());
    state_.audioVolumeDBFieldEnabled = true;
    state_.audioVolumeSliderEnabled = true;
    // The slider is clamped to its range but the text is not: a clip with gain 4 puts the slider
    // at 2 while the field reads 12.0412.
    state_.audioVolume = std::clamp(first.audioVolume(), kMinimumVolume, kMaximumVolume);
    state_.audioVolumeDBText = decibelText(getDecibelValueFromValue(first.audioVolume()));
    state_.logoOverlay.selectedIndex = indexOfTitle(state_.logoOverlay, logoTitleOf(first));
    state_.reverseFieldOrderAllowsMixedState = false;
    state_.reverseFieldOrder = first.reverseFieldOrder() ? CheckState::On : CheckState::Off;
    stateDidChange();
    return;
  }

  // Every item is compared with the first one, which is enough: if none differs from it, they all
  // agree.
  bool playbackMixed = false, resizeMixed = false, reverseMixed = false, volumeMixed = false, logoMixed = false;
  const QString firstLogo = first.logoFilename();
  for (const PlaylistItem::Ptr& item : clips) {
    playbackMixed |= item->playbackMode() != first.playbackMode();
    resizeMixed |= item->resizeMode() != first.resizeMode();
    reverseMixed |= item->reverseFieldOrder() != first.reverseFieldOrder();
    // An exact comparison, so gains that differ only by rounding count as mixed.
    volumeMixed |= item->audioVolume() != first.audioVolume();
    const QString logo = item->logoFilename();
    const bool sameFile = !logo.isNull() && !firstLogo.isNull() && logo == firstLogo;
    logoMixed |= item->logoIsEnabled() != first.logoIsEnabled() && !sameFile;
  }

  if (logoMixed) {
    // Goes to the front and shifts the other entries by one, hence the index 0 here and the lookup
    // by title in the other branch.
    state_.logoOverlay.items.insert(state_.logoOverlay.items.begin(), MenuItem{kMultipleValues, 0, false, false});
    state_.logoOverlay.selectedIndex = 0;
  } else {
    state_.logoOverlay.selectedIndex = indexOfTitle(state_.logoOverlay, logoTitleOf(first));
  }

  // The third state can be reached by clicking only while the items disagree;
  // clickReverseFieldOrderCheckBox relies on this flag.
  state_.reverseFieldOrderAllowsMixedState = reverseMixed;
  state_.reverseFieldOrder = reverseMixed ? CheckState::Mixed : first.reverseFieldOrder() ? CheckState::On : CheckState::Off;

  state_.audioVolumeSliderEnabled = true;
  // With mixed volumes no single decibel value is right, so the field is disabled while slider
  // position and text keep their last values. The slider stays enabled, so one move can give all
  // the items the same gain.
  if (volumeMixed) {
    state_.audioVolumeDBFieldEnabled = false;
  } else {
    state_.audioVolumeDBFieldEnabled = true;
    state_.audioVolume = std::clamp(first.audioVolume(), kMinimumVolume, kMaximumVolume);
    state_.audioVolumeDBText = decibelText(getDecibelValueFromValue(first.audioVolume()));
  }

  if (playbackMixed) {
    // playbackModeMenu() has just made this menu anew, so there is never more than one mixed entry
    // in it.
    state_.playbackMode.items.insert(state_.playbackMode.items.begin(), MenuItem{kMultipleValues, 0});
    state_.playbackMode.selectedIndex = 0;
  } else {
    state_.playbackMode.selectedIndex = indexOfTag(state_.playbackMode, first.playbackMode());
  }
  if (resizeMixed) {
    state_.resizeMode.items.insert(state_.resizeMode.items.begin(), MenuItem{kMultipleValues, 0});
    state_.resizeMode.selectedIndex = 0;
  } else {
    state_.resizeMode.selectedIndex = indexOfTag(state_.resizeMode, first.resizeMode());
  }
  stateDidChange();
}

void AttributesClipInspectorViewController::updateLogoPopupButton() {
  // The selection is carried over by title, since indexes shift when file names come or go. It
  // must be read before the menu is replaced below.
  const QString selected = state_.logoOverlay.selectedTitle();
  Menu menu;
  menu.items = {{kNone, 0}, {kDefault, 0}};
  // Both the delegate and the logoFilenames function may be absent; the menu then holds just None
  // and Default, without a separator.
  const QStringList names = delegate() && delegate()->services().logoFilenames ? delegate()->services().logoFilenames() : QStringList();
  if (!names.isEmpty()) {
    menu.items.push_back(MenuItem{QString(), 0, true, false});
    for (const QString& name : names) menu.items.push_back(MenuItem{name, 0});
  }
  // A title that is no longer in the menu gives -1, which max turns into 0, the None entry.
  menu.selectedIndex = std::max(0, indexOfTitle(menu, selected));
  state_.logoOverlay = menu;
  stateDidChange();
}

// Choices.

void AttributesClipInspectorViewController::selectPlaybackModeItem(int index) {
  // An index outside the menu makes selectedItem() null, and the handler then leaves the clips
  // alone.
  state_.playbackMode.selectedIndex = index;
  playbackModePopUpButtonDidChange();
}

void AttributesClipInspectorViewController::selectResizeModeItem(int index) {
  state_.resizeMode.selectedIndex = index;
  resizeModeSelectionDidChange();
}

void AttributesClipInspectorViewController::selectLogoOverlayItem(int index) {
  state_.logoOverlay.selectedIndex = index;
  logoOverlaySelectionDidChange();
}

bool AttributesClipInspectorViewController::selectTitleOrTag(Menu& menu, const QString& titleOrTag) {
  // The title wins over the tag; a number is tried as a tag only when no entry has it as its
  // title. In the resize menu "2" matches no title and selects Pan & Scan at index 1. On failure
  // the menu is left as it was.
  int index = indexOfTitle(menu, titleOrTag);
  bool isNumber = false;
  const int tag = titleOrTag.toInt(&isNumber);
  if (index < 0 && isNumber) index = indexOfTag(menu, tag);
  if (index < 0) return false;
  menu.selectedIndex = index;
  return true;
}

bool AttributesClipInspectorViewController::selectPlaybackModeItemWithTitleOrTag(const QString& titleOrTag) {
  if (!selectTitleOrTag(state_.playbackMode, titleOrTag)) return false;
  playbackModePopUpButtonDidChange();
  return true;
}

bool AttributesClipInspectorViewController::selectResizeModeItemWithTitleOrTag(const QString& titleOrTag) {
  if (!selectTitleOrTag(state_.resizeMode, titleOrTag)) return false;
  resizeModeSelectionDidChange();
  return true;
}

bool AttributesClipInspectorViewController::selectLogoOverlayItemWithTitle(const QString& title) {
  // Matched by title alone, because every logo entry has tag 0.
  const int index = indexOfTitle(state_.logoOverlay, title);
  if (index < 0) return false;
  selectLogoOverlayItem(index);
  return true;
}

void AttributesClipInspectorViewController::playbackModePopUpButtonDidChange() {
  const MenuItem* chosen = state_.playbackMode.selectedItem();
  // The mixed entry stands for no value: choosing it sets nothing.
  if (!chosen || chosen->title == kMultipleValues) return;
  // Choosing the same entry twice in a row must not mark the documents as changed again.
  if (lastPlaybackModePopUpButtonSelectedItem_ && *lastPlaybackModePopUpButtonSelectedItem_ == *chosen) return;
  // A copy, because `chosen` points into the items that removeMultipleValues is about to erase
  // from.
  const MenuItem item = *chosen;
  removeMultipleValues(state_.playbackMode);
  for (const PlaylistItem::Ptr& clip : delegate()->clipsArray()) clip->setPlaybackMode(item.tag);
  // Playback mode is the one setting in this pane whose change makes the documents recompute their
  // start times.
  markDocumentsChanged(true, false);
  lastPlaybackModePopUpButtonSelectedItem_ = item;
  stateDidChange();
}

void AttributesClipInspectorViewController::resizeModeSelectionDidChange() {
  const MenuItem* chosen = state_.resizeMode.selectedItem();
  if (!chosen || chosen->title == kMultipleValues) return;
  if (lastResizeModePopUpButtonSelectedItem_ && *lastResizeModePopUpButtonSelectedItem_ == *chosen) return;
  // Copied for the same reason as in the playback handler: the erase below may move the entry.
  const MenuItem item = *chosen;
  removeMultipleValues(state_.resizeMode);
  for (const PlaylistItem::Ptr& clip : delegate()->clipsArray()) clip->setResizeMode(item.tag);
  markDocumentsChanged(false, false);
  lastResizeModePopUpButtonSelectedItem_ = item;
  stateDidChange();
}

void AttributesClipInspectorViewController::logoOverlaySelectionDidChange() {
  const MenuItem* chosen = state_.logoOverlay.selectedItem();
  // Separators are let through this test and are left out clip by clip in the loop.
  if (!chosen || (!chosen->isSeparator && chosen->title == kMultipleValues)) return;
  if (lastLogoOverlayPopUpButtonSelectedItem_ && *lastLogoOverlayPopUpButtonSelectedItem_ == *chosen) return;
  const MenuItem item = *chosen;
  removeMultipleValues(state_.logoOverlay);
  for (const PlaylistItem::Ptr& clip : delegate()->clipsArray()) {
    if (item.isSeparator) continue;
    // None clears the file name as well as the flag, so a name chosen earlier does not come back
    // when the logo is enabled again through Default.
    if (item.title == kNone) {
      clip->setLogoIsEnabled(false);
      clip->setLogoFilename(QString());
    } else if (item.title == kDefault) {
      clip->setLogoIsEnabled(true);
      clip->setLogoFilename(QString());
    } else {
      clip->setLogoIsEnabled(true);
      clip->setLogoFilename(item.title);
    }
  }
  markDocumentsChanged(false, false);
  lastLogoOverlayPopUpButtonSelectedItem_ = item;
  stateDidChange();
}

void AttributesClipInspectorViewController::clickReverseFieldOrderCheckBox() {
  // The cycle is Mixed, On, Off and back to Mixed, or straight from Off to On when the items
  // agreed at the last refresh.
  switch (state_.reverseFieldOrder) {
    case CheckState::Mixed: state_.reverseFieldOrder = CheckState::On; break;
    case CheckState::On: state_.reverseFieldOrder = CheckState::Off; break;
    case CheckState::Off:
      state_.reverseFieldOrder = state_.reverseFieldOrderAllowsMixedState ? CheckState::Mixed : CheckState::On;
      break;
  }
  reverseFieldOrderCheckBoxDidChange();
}

void AttributesClipInspectorViewController::reverseFieldOrderCheckBoxDidChange() {
  const bool reverse = state_.reverseFieldOrder == CheckState::On;
  for (const PlaylistItem::Ptr& clip : delegate()->clipsArray()) clip->setReverseFieldOrder(reverse);
  // Unlike the menus, the check box has no memory of its last choice, so every click marks the
  // documents and redraws their rows.
  markDocumentsChanged(false, true);
  stateDidChange();
}

// Volume.

void AttributesClipInspectorViewController::audioVolumeSliderAction(double gain) {
  // The text is made from the clamped gain, so slider and field agree: 0.5 reads -6.0206.
  state_.audioVolume = std::clamp(gain, kMinimumVolume, kMaximumVolume);
  state_.audioVolumeDBText = decibelText(getDecibelValueFromValue(state_.audioVolume));
  changeAudioVolumeWithDoubleValue(state_.audioVolume);
}

// Text after the number is ignored: "-6 dB" gives 10^(-6/20), a gain of about 0.501, and "abc"
// counts as 0 dB, a gain of 1. "12" would be about 3.98 and is clamped to 2.
void AttributesClipInspectorViewController::audioVolumeDBFieldAction(const QString& text) {
  // The number the text begins with; none reads as 0 dB.
  static const QRegularExpression leadingNumber(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
  const QRegularExpressionMatch match = leadingNumber.match(text);
  const double decibels = match.hasMatch() ? match.captured(0).trimmed().toDouble() : 0.0;
  state_.audioVolume = std::clamp(std::pow(10.0, decibels / 20.0), kMinimumVolume, kMaximumVolume);
  // The field keeps what was typed, even if the gain was clamped. The next refresh writes the
  // clip's own value, so "12" then becomes 6.0206.
  state_.audioVolumeDBText = text;
  changeAudioVolumeWithDoubleValue(state_.audioVolume);
}

void AttributesClipInspectorViewController::changeAudioVolumeWithDoubleValue(double value) {
  (void)value;
  // The clips get the gain held in the state, which both callers set before they call this.
  for (const PlaylistItem::Ptr& clip : delegate()->clipsArray()) clip->setAudioVolume(state_.audioVolume);
  markDocumentsChanged(false, true);
  stateDidChange();
}

double AttributesClipInspectorViewController::getDecibelValueFromValue(double gain) {
  // Zero has no logarithm, and the negated test catches NaN too. -99 is also the floor for very
  // small gains: 0.00001 would be -100 and answers -99.
  if (!(gain > 0)) return -99;
  return std::max(-99.0, 20.0 * std::log10(gain));
}

QString AttributesClipInspectorViewController::decibelText(double decibels) {
  // Four decimals, then trailing zeros and a bare point are cut: -6.0000 becomes "-6" and 12.0412
  // stays. The test for a point keeps the zeros of a whole number from being cut.
  QString text = QString::number(decibels, 'f', 4);
  if (text.contains(QLatin1Char('.'))) {
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  }
  // A tiny negative value rounds to "-0.0000" and is cut to "-0", which should read as plain zero.
  return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Marking.

void AttributesClipInspectorViewController::markDocumentsChanged(bool recomputeStartTimes, bool redrawRows) {
  // Gathers each document once, so a choice made for ten clips of one document raises its change
  // count by one, not ten. An item with no document of its own, when there is no current one
  // either, marks nothing.
  std::vector<PlaylistDocument*> documents;
  for (const PlaylistItem::Ptr& clip : delegate()->clipsArray()) {
    PlaylistDocument* document = clip->document() ? clip->document() : delegate()->currentDocument();
    if (document && std::find(documents.begin(), documents.end(), document) == documents.end()) documents.push_back(document);
  }
  for (PlaylistDocument* document : documents) {
    if (recomputeStartTimes) document->updatePlaylistItemsRelativeStartTimes();
    document->updateChangeCount(DocumentBase::ChangeDone);
    if (redrawRows) {
      // A document may have no window controller; it is still marked, just not redrawn.
      if (PlaylistWindowControllerProtocol* window = document->playlistWindowController()) window->reloadClipTableView();
    }
  }
}
