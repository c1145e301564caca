/*
 * Runs the clip inspector panel: it owns the four panes, holds the selected clips and current
 * document, and keeps the header and panel size in step with the pane shown. Nothing is built
 * until showWindow calls loadWindow, which makes the panes, then the optional view, and puts the
 * Attributes pane on screen. From then on a new selection arrives through setClipsArray and a new
 * pane through setInspectorPaneViewController, and both end by recomputing the header. Without a
 * view the same steps run on state alone.
 */
#include "ClipInspectorWindowController.h"

#include "AttributesClipInspectorViewController.h"
#include "ClipInspectorLayout.h"
#include "InfoClipInspectorViewController.h"
#include "MetadataClipInspectorViewController.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "TimelineClipInspectorViewController.h"
#include "UndoManager.h"
#include "UserDefaults.h"

namespace {
// These names serve as pane names, toolbar identifiers and keys of minimumPanelSizes_ at once, so
// the three uses must stay equal.
const QString kInfo = QStringLiteral("Info");
const QString kTimeline = QStringLiteral("Timeline");
const QString kMetadata = QStringLiteral("Metadata");
const QString kAttributes = QStringLiteral("Attributes");
const QString kShowInspector = QStringLiteral("ShowInspector");
}  // namespace

// Defined here because the base pane's header only forward-declares the window controller, whose
// full type this call needs.
UndoManager* ClipInspectorViewController::undoManager() const { return delegate_ ? delegate_->undoManager() : nullptr; }

ClipInspectorWindowController::ClipInspectorWindowController(ClipInspectorServices services)
    : services_(std::move(services)) {}

ClipInspectorWindowController::~ClipInspectorWindowController() {
  // The widgets go before the panes they show.
  view_.reset();
}

void ClipInspectorWindowController::loadWindow() {
  if (windowLoaded_) return;
  // Set before anything is made, so a call that comes back here while the panes or the view are
  // being built returns at once.
  windowLoaded_ = true;
  info_ = std::make_unique<InfoClipInspectorViewController>(this);
  timeline_ = std::make_unique<TimelineClipInspectorViewController>(this);
  metadata_ = std::make_unique<MetadataClipInspectorViewController>(this);
  attributes_ = std::make_unique<AttributesClipInspectorViewController>(this);
  // The panes come first because the factory receives this controller and can already reach them.
  // An empty factory leaves view_ null, which the other methods test before each use.
  if (services_.makeView) view_ = services_.makeView(*this);
  windowDidLoad();
}

void ClipInspectorWindowController::windowDidLoad() {
  const int warningHeight = kClipWarningDescriptionViewHeight;
  // Each pane needs its name before it is shown, since setInspectorPaneViewController looks up the
  // minimum size by that name.
  attributes_->setName(kAttributes);
  const QSize attributesSize = attributes_->viewFrameSize();
  // The Attributes pane gets room for the warning line on top of its own height: 205 + 22 = 227.
  minimumPanelSizes_.insert(kAttributes, QSize(attributesSize.width(), attributesSize.height() + warningHeight));

  timeline_->setName(kTimeline);
  minimumPanelSizes_.insert(kTimeline, kTimelinePaneSize);
  // The resize in setInspectorPaneViewController works from viewFrameSize(), so this has to match
  // the size the panel should give the Timeline pane.
  timeline_->setViewFrameSize(kTimelinePaneSize);

  info_->setName(kInfo);
  minimumPanelSizes_.insert(kInfo, info_->viewFrameSize());
  metadata_->setName(kMetadata);
  minimumPanelSizes_.insert(kMetadata, metadata_->viewFrameSize());

  if (view_) view_->selectToolbarItem(kAttributes);
  setInspectorPaneViewController(attributes_.get());
  updateContents();
}

// The selection.

void ClipInspectorWindowController::setCurrentDocument(PlaylistDocument* document) { currentDocument_ = document; }

PlaylistDocument* ClipInspectorWindowController::currentDocument() const { return currentDocument_; }

void ClipInspectorWindowController::setClipsArray(const std::vector<PlaylistItem::Ptr>& clips) {
  // This is what triggers the refresh; setCurrentDocument only stores its pointer. When both
  // change, set the document first so that the refresh already sees it.
  clipsArray_ = clips;
  updateContents();
}

void ClipInspectorWindowController::updateContents() {
  // Before loadWindow there is no pane yet and only the header is brought up to date.
  if (currentPanelViewController_) currentPanelViewController_->updateContents();
  updateWarningMessage();
}

void ClipInspectorWindowController::updateWarningMessage() {
  // Starts from a new header each time, so no icon or text of the former selection is left over.
  ClipInspectorHeader header;
  header.warningImageVisible = false;
  header.warningLineVisible = true;
  const std::size_t count = clipsArray_.size();
  if (count == 0) {
    header.warningLineVisible = false;
    header.title = QStringLiteral("No Selection");
  } else if (count >= 2) {
    // With several clips the line depends on the pane shown, so the header has to be recomputed on
    // a change of pane as well as of selection.
    header.warningLineVisible = currentPanelViewController_ && currentPanelViewController_ == attributes_.get();
    header.title = QStringLiteral("Multiple Selection");
    header.warningText = QStringLiteral("-");
  } else {
    const PlaylistItem::Ptr& item = clipsArray_.front();
    header.title = item->displayName();
    header.warningText = item->isLiveClip() ? QString() : QStringLiteral("File is valid");
    if (item->validationStatus() == ValidationStatusInvalid) {
      header.warningLineVisible = true;
      header.warningImageVisible = true;
      header.warningImageName = QStringLiteral("NewCross");
      header.warningText = QStringLiteral("Media is in an unsupported format");
    } else if (item->validationStatus() == ValidationStatusOffline) {
      header.warningImageVisible = true;
      header.warningImageName = QStringLiteral("NewCross");
      header.warningText = QStringLiteral("Media file cannot be found (offline)");
    }
    // Checked last, so a wrong frame rate replaces the icon and text that an invalid or offline
    // status set above.
    if (item->validationErrorReason() == ValidationErrorReasonIncorrectFrameRate) {
      header.warningLineVisible = true;
      header.warningImageVisible = true;
      header.warningImageName = QStringLiteral("Warning");
      header.warningText = QStringLiteral("The clip uses a different fps than the selected video output.");
    }
  }
  // Stored before the view is told, because headerDidChange carries no data of its own.
  header_ = header;
  if (view_) view_->headerDidChange();
}

// The panel.

void ClipInspectorWindowController::showWindow() {
  // Must come first: it creates view_ on the first call and does nothing on later ones.
  loadWindow();
  UserDefaults& defaults = services_.defaults ? *services_.defaults : UserDefaults::standardUserDefaults();
  defaults.setBool(kShowInspector, true);
  defaults.synchronize();
  // Stands in for the panel's visibility when there is no view; isWindowVisible reads it only
  // then.
  headlessVisible_ = true;
  if (view_) view_->showPanel();
}

bool ClipInspectorWindowController::isWindowVisible() const {
  if (!windowLoaded_) return false;
  return view_ ? view_->isPanelVisible() : headlessVisible_;
}

UndoManager* ClipInspectorWindowController::undoManager() const {
  return currentDocument_ ? currentDocument_->undoManager() : nullptr;
}

UndoManager* ClipInspectorWindowController::windowWillReturnUndoManager() {
  if (currentDocument_) return currentDocument_->undoManager();
  // Without a document the caller still gets a manager, a new and empty one on each call. It
  // belongs to this controller and replaces the former one, so a pointer from an earlier call must
  // not be kept.
  emptyUndoManager_ = std::make_unique<UndoManager>();
  return emptyUndoManager_.get();
}

// The toolbar.

QStringList ClipInspectorWindowController::toolbarDefaultItemIdentifiers() { return {kAttributes, kTimeline, kMetadata, kInfo}; }

QStringList ClipInspectorWindowController::toolbarSelectableItemIdentifiers() { return toolbarDefaultItemIdentifiers(); }

QStringList ClipInspectorWindowController::toolbarAllowedItemIdentifiers() {
  return toolbarDefaultItemIdentifiers() + QStringList{QStringLiteral("NSToolbarSeparatorItem"), QStringLiteral("NSToolbarSpaceItem"),
                                                       QStringLiteral("NSToolbarFlexibleSpaceItem"),
                                                       QStringLiteral("NSToolbarCustomizeToolbarItem")};
}

int ClipInspectorWindowController::toolbarItemTag(const QString& identifier) {
  if (identifier == kInfo) return InfoPane;
  if (identifier == kTimeline) return TimelinePane;
  if (identifier == kMetadata) return MetadataPane;
  if (identifier == kAttributes) return AttributesPane;
  // -1 stands for an identifier that is none of the four panes, such as the separator and space
  // items allowed above.
  return -1;
}

QString ClipInspectorWindowController::toolbarItemImageName(const QString& identifier) {
  if (identifier == kInfo) return QStringLiteral("NSInfo");
  if (identifier == kTimeline) return QStringLiteral("InOutPoints");
  if (identifier == kMetadata) return QStringLiteral("CategoryIcon");
  if (identifier == kAttributes) return QStringLiteral("AttributesInspectorIcon");
  return {};
}

// The panes.

void ClipInspectorWindowController::selectPaneWithIdentifier(int identifier) {
  ClipInspectorViewController* pane = nullptr;
  QString name;
  switch (identifier) {
    case InfoPane: pane = info_.get(), name = kInfo; break;
    case TimelinePane: pane = timeline_.get(), name = kTimeline; break;
    case MetadataPane: pane = metadata_.get(), name = kMetadata; break;
    case AttributesPane: pane = attributes_.get(), name = kAttributes; break;
    default: return;
  }
  // The panes are null until loadWindow has run, and a choice made before that is dropped.
  if (!pane) return;
  if (view_) view_->selectToolbarItem(name);
  setInspectorPaneViewController(pane);
}

void ClipInspectorWindowController::setInspectorPaneViewController(ClipInspectorViewController* pane) {
  if (!pane) return;
  if (view_) {
    // The panel is resized by the difference between the panes, which keeps the space around them.
    // Going from Attributes (205 high) to Timeline (369) adds 164, so a panel of 309 becomes 473.
    // The first pane is measured against the empty panel.
    const QSize oldSize = currentPanelViewController_ ? currentPanelViewController_->viewFrameSize() : view_->emptyPanelSize();
    const QSize newSize = pane->viewFrameSize();
    const int dw = newSize.width() - oldSize.width();
    const int dh = newSize.height() - oldSize.height();
    // Top-left stays where it is: the frame grows to the right and downwards.
    QRect frame = view_->panelFrame();
    frame.setSize(QSize(frame.width() + dw, frame.height() + dh));
    // Given before the frame, so the former pane's larger minimum is no longer set when the panel
    // shrinks.
    view_->setPanelMinimumSize(minimumPanelSizes_.value(pane->name()));
    view_->setPanelFrame(frame, true);
    view_->showPaneView(*pane);
  }
  // Comes after the resize, because the Attributes pane sets a fixed panel height during its
  // refresh, and the size difference would otherwise be added on top.
  pane->updateContents();
  currentPanelViewController_ = pane;
  if (view_) view_->makeFirstResponder(pane);
  pane->paneDidChange();
  // Has to follow the assignment of currentPanelViewController_, which the header consults for a
  // multiple selection.
  updateWarningMessage();
}

void ClipInspectorWindowController::windowDidBecomeKey() {
  if (view_) view_->makeFirstResponder(currentPanelViewController_);
}

void ClipInspectorWindowController::windowDidResignKey() {
  if (view_) view_->makeFirstResponder(nullptr);
}

bool ClipInspectorWindowController::panelKeyDown(const ClipInspectorKeyEvent& event) {
  // The Timeline pane is offered every key first, whichever pane is current; what it does not take
  // goes to the controller's own keyDown.
  if (timeline_ && timeline_->keyDown(event)) return true;
  return keyDown(event);
}
