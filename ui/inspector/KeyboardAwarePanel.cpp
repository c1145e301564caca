/*
 * Implements the inspector's panel as a Qt tool window: a toolbar that picks the pane, a title, a
 * warning line and an area holding the four pane widgets. The controller drives it through the
 * view interface, and the panel hands toolbar clicks, key presses and activation changes back to
 * the controller. The pane widgets are made once and kept in a map keyed by their pane
 * controllers, which showPaneView and makeFirstResponder use to find the widget for a pane. The
 * pane controllers must exist before the panel is constructed, because the constructor
 * dereferences them.
 */
#include "KeyboardAwarePanel.h"

#include "AttributesClipInspectorView.h"
#include "AttributesClipInspectorViewController.h"
#include "CaldraneResources.h"
#include "ClipInspectorContentView.h"
#include "ClipInspectorLayout.h"
#include "InfoClipInspectorView.h"
#include "InfoClipInspectorViewController.h"
#include "MetadataClipInspectorView.h"
#include "MetadataClipInspectorViewController.h"
#include "TimelineClipInspectorView.h"
#include "TimelineClipInspectorViewController.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// The name "Warning" gives ":/images/Warning.png".
QPixmap image(const QString& name) { return QPixmap(QStringLiteral(":/images/%1.png").arg(name)); }
}  // namespace

// Translates a Qt key press into the toolkit-free event the panes understand. Named keys return
// early; the rest are passed on as lower-case characters, with shift told only by its flag.
ClipInspectorKeyEvent clipInspectorKeyEvent(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  ClipInspectorKeyEvent event;
  // Qt reports the Command key as ControlModifier on macOS, so one test serves each platform.
  event.command = modifiers.testFlag(Qt::ControlModifier);
  event.option = modifiers.testFlag(Qt::AltModifier);
  event.shift = modifiers.testFlag(Qt::ShiftModifier);
  switch (key) {
    case Qt::Key_Tab:
    // Qt sends Shift+Tab as Backtab; both become Tab, and the shift flag keeps them apart.
    case Qt::Key_Backtab: event.key = ClipInspectorKeyEvent::Key::Tab; return event;
    case Qt::Key_Space: event.key = ClipInspectorKeyEvent::Key::Space, event.characters = QStringLiteral(" "); return event;
    case Qt::Key_Left: event.key = ClipInspectorKeyEvent::Key::LeftArrow; return event;
    case Qt::Key_Right: event.key = ClipInspectorKeyEvent::Key::RightArrow; return event;
    default: break;
  }
  // Letters come from the key code because the text of a press with Control held is usually a
  // control character. Key_C is two past Key_A and gives "c".
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    event.characters = QString(QChar(u'a' + (key - Qt::Key_A)));
  } else if (!text.isEmpty() && text.at(0).isPrint()) {
    event.characters = text.toLower();
  } else {
    event.key = ClipInspectorKeyEvent::Key::Other;
  }
  return event;
}

std::unique_ptr<ClipInspectorWindowView> KeyboardAwarePanel::makeView(ClipInspectorWindowController& controller) {
  return std::make_unique<KeyboardAwarePanel>(controller);
}

KeyboardAwarePanel::KeyboardAwarePanel(ClipInspectorWindowController& controller, QWidget* parent)
    : QMainWindow(parent, Qt::Tool), controller_(controller) {
  // Runs before the toolbar loads its icons from the ":/images/" resources.
  initCaldraneResources();
  setObjectName(QStringLiteral("clipInspectorPanel"));
  setWindowTitle(tr("Clip Inspector"));
  // Closing only hides the panel. makeView gives it to a unique_ptr, so deletion on close would
  // leave that pointer dangling.
  setAttribute(Qt::WA_DeleteOnClose, false);

  myToolbar_ = new QToolBar(this);
  myToolbar_->setObjectName(QStringLiteral("myToolbar"));
  myToolbar_->setMovable(false);
  myToolbar_->setFloatable(false);
  myToolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  myToolbar_->setIconSize(QSize(24, 24));
  myToolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
  toolbarGroup_ = new QActionGroup(this);
  // Checking one item unchecks the others, so selectToolbarItem needs to set only the new one.
  toolbarGroup_->setExclusive(true);
  for (const QString& identifier : ClipInspectorWindowController::toolbarDefaultItemIdentifiers()) {
    QAction* item = myToolbar_->addAction(QIcon(image(ClipInspectorWindowController::toolbarItemImageName(identifier))), identifier);
    item->setObjectName(identifier);
    item->setToolTip(identifier);
    item->setCheckable(true);
    item->setData(ClipInspectorWindowController::toolbarItemTag(identifier));
    toolbarGroup_->addAction(item);
    toolbarItems_.insert(identifier, item);
    // The triggered signal comes from a user's click and not from setChecked, so selectToolbarItem
    // doesn't call back into changePanes.
    connect(item, &QAction::triggered, this, [this, item] { controller_.changePanes(item->data().toInt()); });
  }
  addToolBar(Qt::TopToolBarArea, myToolbar_);

  auto* content = new ClipInspectorContentView(this);
  content->setObjectName(QStringLiteral("clipInspectorContentView"));
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 4, 0, 0);
  layout->setSpacing(2);
  clipTitle_ = new QLabel(content);
  clipTitle_->setObjectName(QStringLiteral("clipTitle"));
  clipTitle_->setAlignment(Qt::AlignCenter);
  QFont titleFont = clipTitle_->font();
  titleFont.setBold(true);
  clipTitle_->setFont(titleFont);
  clipTitle_->setTextInteractionFlags(Qt::NoTextInteraction);
  layout->addWidget(clipTitle_);

  clipWarningDescriptionView_ = new QWidget(content);
  clipWarningDescriptionView_->setObjectName(QStringLiteral("clipWarningDescriptionView"));
  clipWarningDescriptionView_->setFixedHeight(kClipWarningDescriptionViewHeight);
  auto* warning = new QHBoxLayout(clipWarningDescriptionView_);
  warning->setContentsMargins(8, 0, 8, 0);
  warning->addStretch(1);
  warningImageView_ = new QLabel(clipWarningDescriptionView_);
  warningImageView_->setObjectName(QStringLiteral("warningImageView"));
  warningImageView_->setFixedSize(16, 16);
  warningImageView_->setScaledContents(true);
  clipWarningDescriptionField_ = new QLabel(clipWarningDescriptionView_);
  clipWarningDescriptionField_->setObjectName(QStringLiteral("clipWarningDescriptionField"));
  warning->addWidget(warningImageView_);
  warning->addWidget(clipWarningDescriptionField_);
  warning->addStretch(1);
  layout->addWidget(clipWarningDescriptionView_);

  emptyPanelView_ = new QWidget(content);
  emptyPanelView_->setObjectName(QStringLiteral("emptyPanelView"));
  auto* area = new QVBoxLayout(emptyPanelView_);
  area->setContentsMargins(0, 0, 0, 0);
  // The stretch gives the pane area all the height that the title and warning line leave.
  layout->addWidget(emptyPanelView_, 1);
  setCentralWidget(content);

  // The panes' widgets, made once; the area shows one at a time.
  const auto addPane = [this, area](const ClipInspectorViewController* pane, QWidget* view) {
    // Each widget starts hidden, and the area stays empty until showPaneView is called.
    view->hide();
    area->addWidget(view);
    paneViews_.insert(pane, view);
  };
  addPane(controller_.infoClipInspectorViewController(),
          new InfoClipInspectorView(*controller_.infoClipInspectorViewController(), emptyPanelView_));
  addPane(controller_.metadataClipInspectorViewController(),
          new MetadataClipInspectorView(*controller_.metadataClipInspectorViewController(), emptyPanelView_));
  addPane(controller_.attributesClipInspectorViewController(),
          new AttributesClipInspectorView(*controller_.attributesClipInspectorViewController(), emptyPanelView_));
  TimelineClipInspectorViewController* timeline = controller_.timelineClipInspectorViewController();
  addPane(timeline, new TimelineClipInspectorView(*timeline, controller_.services().defaults, emptyPanelView_));

  resize(kAttributesPaneSize.width(), kAttributesPanelHeight);
  // The header may have been set before the panel existed, so it is read once here.
  headerDidChange();
}

void KeyboardAwarePanel::showPanel() {
  show();
  raise();
  activateWindow();
}

void KeyboardAwarePanel::setPanelFrame(const QRect& frame, bool animate) {
  (void)animate;
  // The frame is applied at once, whether or not animation was asked for.
  setGeometry(frame);
}

// Before the panel is first laid out the area has the first pane's size.
QSize KeyboardAwarePanel::emptyPanelSize() const { return emptyPanelView_->isVisible() ? emptyPanelView_->size() : kAttributesPaneSize; }

void KeyboardAwarePanel::showPaneView(ClipInspectorViewController& pane) {
  // Exactly the widget whose key is this pane is shown. A pane that isn't in the map would leave
  // the area empty.
  for (auto it = paneViews_.cbegin(); it != paneViews_.cend(); ++it) it.value()->setVisible(it.key() == &pane);
}

void KeyboardAwarePanel::selectToolbarItem(const QString& identifier) {
  // An unknown identifier finds null and leaves the current item checked.
  if (QAction* item = toolbarItems_.value(identifier)) item->setChecked(true);
}

void KeyboardAwarePanel::makeFirstResponder(ClipInspectorViewController* pane) {
  // A null pane and a pane without a widget are treated alike: whichever widget has the keyboard
  // gives it up.
  QWidget* view = pane ? paneViews_.value(pane) : nullptr;
  if (view) {
    view->setFocus(Qt::OtherFocusReason);
  } else if (QWidget* focused = focusWidget()) {
    // With no focused child, Qt sends key presses to the panel itself, where keyPressEvent passes
    // them to the controller.
    focused->clearFocus();
  }
}

void KeyboardAwarePanel::headerDidChange() {
  const ClipInspectorHeader& header = controller_.header();
  clipTitle_->setText(header.title);
  clipWarningDescriptionView_->setVisible(header.warningLineVisible);
  warningImageView_->setVisible(header.warningImageVisible);
  // The image name is used only when the image is visible; otherwise an empty pixmap clears the
  // previous one.
  warningImageView_->setPixmap(header.warningImageVisible ? image(header.warningImageName) : QPixmap());
  clipWarningDescriptionField_->setText(header.warningText);
}

void KeyboardAwarePanel::keyPressEvent(QKeyEvent* event) {
  // Presses arrive here when the focused child has ignored them, so a text field being edited
  // keeps its own typing. What the controller doesn't handle goes on to Qt's default.
  if (controller_.panelKeyDown(clipInspectorKeyEvent(event->key(), event->modifiers(), event->text()))) {
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void KeyboardAwarePanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) {
    // Qt sends the same event for gaining and losing activation, and isActiveWindow already gives
    // the new state.
    if (isActiveWindow()) {
      controller_.windowDidBecomeKey();
    } else {
      controller_.windowDidResignKey();
    }
  }
  QMainWindow::changeEvent(event);
}
