#pragma once

#include "ClipInspectorFeed.h"
#include "ClipInspectorServices.h"
#include "ClipInspectorViewController.h"
#include "PlaylistItem.h"

#include <QMap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class AttributesClipInspectorViewController;
class InfoClipInspectorViewController;
class MetadataClipInspectorViewController;
class PlaylistDocument;
class TimelineClipInspectorViewController;
class UndoManager;

// What the inspector shows above its pane.
struct ClipInspectorHeader {
  QString title;                 // "No Selection", "Multiple Selection" or the item's name
  bool warningLineVisible = false;
  bool warningImageVisible = false;
  QString warningImageName;      // "NewCross" or "Warning"
  QString warningText;
};

// The panel's widgets as the controller drives them.
class ClipInspectorWindowView {
 public:
  virtual ~ClipInspectorWindowView() = default;
  virtual void showPanel() {}
  virtual bool isPanelVisible() const { return false; }
  virtual QRect panelFrame() const { return {}; }
  virtual void setPanelFrame(const QRect& frame, bool animate) { (void)frame, (void)animate; }
  virtual void setPanelMinimumSize(QSize size) { (void)size; }
  // The size of the area that holds a pane while none is shown.
  virtual QSize emptyPanelSize() const { return {}; }
  // Takes the old pane's view away and puts `pane`'s in the area.
  virtual void showPaneView(ClipInspectorViewController& pane) { (void)pane; }
  // The toolbar item "Info", "Timeline", "Metadata" or "Attributes".
  virtual void selectToolbarItem(const QString& identifier) { (void)identifier; }
  // The pane's view, or nobody when null, takes the keyboard.
  virtual void makeFirstResponder(ClipInspectorViewController* pane) { (void)pane; }
  virtual void headerDidChange() {}
};

// The clip inspector: one floating panel for the whole run, showing the items selected in the
// main playlist window in four panes. Main thread only.
class ClipInspectorWindowController : public ClipInspectorFeed {
 public:
  enum PaneIdentifier { InfoPane = 0, TimelinePane = 1, MetadataPane = 2, AttributesPane = 3 };

  explicit ClipInspectorWindowController(ClipInspectorServices services = {});
  ~ClipInspectorWindowController() override;
  ClipInspectorWindowController(const ClipInspectorWindowController&) = delete;
  ClipInspectorWindowController& operator=(const ClipInspectorWindowController&) = delete;

  const ClipInspectorServices& services() const { return services_; }

  // The panel and its panes are made the first time the panel is shown, or by loadWindow.
  void loadWindow();
  bool isWindowLoaded() const { return windowLoaded_; }
  void windowDidLoad();
  ClipInspectorWindowView* view() const { return view_.get(); }

  // ClipInspectorFeed
  void setCurrentDocument(PlaylistDocument* document) override;
  // An empty array is no selection.
  void setClipsArray(const std::vector<PlaylistItem::Ptr>& clips) override;
  void updateContents() override;

  const std::vector<PlaylistItem::Ptr>& clipsArray() const { return clipsArray_; }
  PlaylistDocument* currentDocument() const;
  void updateWarningMessage();
  const ClipInspectorHeader& header() const { return header_; }

  // Writes YES under "ShowInspector" at once, then shows the panel.
  void showWindow();
  bool isWindowVisible() const;
  UndoManager* undoManager() const;
  // The panel's undo manager: the document's, else an empty one made afresh.
  UndoManager* windowWillReturnUndoManager();

  static QStringList toolbarDefaultItemIdentifiers();
  static QStringList toolbarSelectableItemIdentifiers();
  static QStringList toolbarAllowedItemIdentifiers();
  // The toolbar items' tag and image name by identifier.
  static int toolbarItemTag(const QString& identifier);
  static QString toolbarItemImageName(const QString& identifier);
  void changePanes(int senderTag) { selectPaneWithIdentifier(senderTag); }
  void selectPaneWithIdentifier(int identifier);
  void setInspectorPaneViewController(ClipInspectorViewController* pane);
  ClipInspectorViewController* currentPanelViewController() const { return currentPanelViewController_; }
  QSize minimumPanelSize(const QString& paneName) const { return minimumPanelSizes_.value(paneName); }
  void windowDidBecomeKey();
  void windowDidResignKey();
  // Key presses of the panel go to the Timeline pane, whichever pane is shown; what it leaves
  // comes here and is not handled.
  bool panelKeyDown(const ClipInspectorKeyEvent& event);
  bool keyDown(const ClipInspectorKeyEvent& event) { (void)event; return false; }

  // The panes, made with the panel.
  InfoClipInspectorViewController* infoClipInspectorViewController() const { return info_.get(); }
  TimelineClipInspectorViewController* timelineClipInspectorViewController() const { return timeline_.get(); }
  MetadataClipInspectorViewController* metadataClipInspectorViewController() const { return metadata_.get(); }
  AttributesClipInspectorViewController* attributesClipInspectorViewController() const { return attributes_.get(); }

 private:
  ClipInspectorServices services_;
  std::unique_ptr<ClipInspectorWindowView> view_;
  std::unique_ptr<InfoClipInspectorViewController> info_;
  std::unique_ptr<TimelineClipInspectorViewController> timeline_;
  std::unique_ptr<MetadataClipInspectorViewController> metadata_;
  std::unique_ptr<AttributesClipInspectorViewController> attributes_;
  std::vector<PlaylistItem::Ptr> clipsArray_;
  // Not owned: the document tells its window, which clears the inspector, when it goes.
  PlaylistDocument* currentDocument_ = nullptr;
  ClipInspectorViewController* currentPanelViewController_ = nullptr;
  QMap<QString, QSize> minimumPanelSizes_;
  ClipInspectorHeader header_;
  std::unique_ptr<UndoManager> emptyUndoManager_;
  bool windowLoaded_ = false;
  // Without widgets the panel counts as shown once showWindow ran.
  bool headlessVisible_ = false;
};
