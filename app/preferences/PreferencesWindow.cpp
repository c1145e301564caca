/*
 * Turns the controller's decisions into Qt widgets: a toolbar whose clicks go to the controller,
 * and a host widget in which one pane at a time is visible. A pane is built the first time its
 * view or size is asked for, then kept in the host and reused. Sizes are reported to the
 * controller, which works out the new frame and passes it back. Device settings views move between
 * the Output pane's container and a hidden shelf. A flag tells the controller's own close, which
 * goes straight through, from the user's, which is put to the controller first.
 */
#include "PreferencesWindow.h"

#include "ATEMDevicePreferencesViewController.h"
#include "PreferencesOwnPaneViews.h"
#include "PreferencesPaneViews.h"
#include "PreferencesWindowController.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QIcon>
#include <QToolBar>
#include <QWidget>

namespace {
// The pane host before the first pane is shown.
constexpr int kEmptyPanelWidth = 520;
constexpr int kEmptyPanelHeight = 300;
}  // namespace

PreferencesWindow::PreferencesWindow(PreferencesWindowController& controller) : controller_(controller) {
  setObjectName(QStringLiteral("Preferences"));
  setWindowTitle(QStringLiteral("Preferences"));
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("preferencesToolbar"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setIconSize(QSize(32, 32));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->toggleViewAction()->setEnabled(false);
  addToolBar(Qt::TopToolBarArea, toolbar_);
  toolbarGroup_ = new QActionGroup(this);
  // Optional exclusivity lets the group have no checked action, which
  // setSelectedToolbarItemIdentifier needs for an identifier without an item. It also lets a click
  // uncheck the current item; changePanes then checks it again.
  toolbarGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const QString& identifier : PreferencesWindowController::toolbarIDs()) {
    const PreferencesToolbarItem item = PreferencesWindowController::toolbarItemForItemIdentifier(identifier);
    QAction* action = toolbar_->addAction(item.label);
    if (!item.imageName.isEmpty()) action->setIcon(QIcon(QStringLiteral(":/images/%1.png").arg(item.imageName)));
    action->setToolTip(item.toolTip);
    action->setData(item.itemIdentifier);
    action->setCheckable(true);
    toolbarGroup_->addAction(action);
    // triggered comes from a user's click and not from setChecked, so selecting an item from the
    // controller does not run changePanes again.
    connect(action, &QAction::triggered, this, [this, identifier] { controller_.changePanes(identifier); });
  }

  emptyPanelView_ = new QWidget(this);
  emptyPanelView_->setObjectName(QStringLiteral("emptyPanelView"));
  setCentralWidget(emptyPanelView_);
  settingsViewShelf_ = new QWidget(this);
  settingsViewShelf_->hide();
  // With the toolbar's hint added here and taken off in emptyPanelViewSize, the first pane is
  // measured against 520 x 300.
  resize(kEmptyPanelWidth, toolbar_->sizeHint().height() + kEmptyPanelHeight);
}

PreferencesWindow::~PreferencesWindow() = default;

std::unique_ptr<PreferencesWindowView> PreferencesWindow::makeView(PreferencesWindowController& controller) {
  return std::make_unique<PreferencesWindow>(controller);
}

QRect PreferencesWindow::windowFrame() const { return geometry(); }

void PreferencesWindow::setWindowFrame(const QRect& frame, bool animate) {
  // Set at once: an animated change would leave the frame between sizes while the next one is asked.
  (void)animate;
  // A frame below the minimum is taken as given (the controller sets the new minimum after it).
  QMainWindow::setMinimumSize(QMainWindow::minimumSize().boundedTo(frame.size()));
  setGeometry(frame);
}

QSize PreferencesWindow::minimumSize() const { return QMainWindow::minimumSize(); }
void PreferencesWindow::setMinimumSize(const QSize& size) { QMainWindow::setMinimumSize(size); }

// Const for its callers, yet it fills the cache: panes_ is mutable and the container pointer is
// set through the cast. An entry whose widget was deleted reads as null, so the pane is built
// again.
QWidget* PreferencesWindow::paneView(int tag) const {
  if (QWidget* made = panes_.value(tag)) return made;
  auto& self = const_cast<PreferencesWindow&>(*this);
  QWidget* view = nullptr;
  switch (tag) {
    case PreferencesWindowController::kOutputPaneTag:
      view = makeOutputPreferencesView(controller_.outputPane());
      self.playerPluginConfigurationView_ =
          view->findChild<QWidget*>(QString::fromLatin1(kPlayerPluginConfigurationViewName));
      break;
    case PreferencesWindowController::kGeneralPaneTag:
      view = makeGeneralPreferencesView(controller_.generalPanes());
      break;
    case PreferencesWindowController::kGPIPaneTag:
      view = makeGPIPreferencesView(controller_.gpiPreferencesPane());
      break;
    case PreferencesWindowController::kImageCapturePaneTag:
      view = makeImageCapturePreferencesView(controller_.generalPanes());
      break;
    case PreferencesWindowController::kGraphicsPaneTag:
      view = makeGraphicsPreferencesView(controller_.generalPanes());
      break;
    case PreferencesWindowController::kMIDIPaneTag:
      view = makeMidiPreferencesView(controller_.generalPanes());
      break;
    case PreferencesWindowController::kNodesPaneTag:
      view = makeNodesPreferencesView(controller_.generalPanes());
      break;
    case PreferencesWindowController::kSourcesPaneTag:
      view = makeLiveInputPreferencesView(controller_.liveInputViewController());
      break;
    case PreferencesWindowController::kATEMPaneTag:
      // Null until the controller has made the ATEM controller. Nothing is cached then, so a later
      // call tries again.
      if (ATEMDevicePreferencesViewController* pane = controller_.atemPreferencesViewController()) {
        view = makeATEMPreferencesView(*pane);
      }
      break;
    default:
      break;
  }
  if (!view) return nullptr;
  // The host takes ownership here. The explicit hide keeps the pane out of sight until showPane,
  // even when the host itself is shown.
  view->setParent(emptyPanelView_);
  view->move(0, 0);
  view->hide();
  panes_.insert(tag, view);
  return view;
}

QSize PreferencesWindow::paneSize(int tag) const {
  QWidget* view = paneView(tag);
  return view ? view->size() : QSize(0, 0);
}

QSize PreferencesWindow::emptyPanelViewSize() const {
  return QSize(width(), height() - toolbar_->sizeHint().height());
}

void PreferencesWindow::showPane(int tag) {
  if (shown_) shown_->hide();
  shown_ = paneView(tag);
  if (shown_) shown_->show();
}

void PreferencesWindow::makeATEMPane() { paneView(PreferencesWindowController::kATEMPaneTag); }

void PreferencesWindow::setSelectedToolbarItemIdentifier(const QString& identifier) {
  if (QAction* action = toolbarAction(identifier)) {
    action->setChecked(true);
  } else if (QAction* checked = toolbarGroup_->checkedAction()) {
    // An identifier without an item, such as "LiveSources", leaves the toolbar with nothing
    // checked.
    checked->setChecked(false);
  }
}

QAction* PreferencesWindow::toolbarAction(const QString& identifier) const {
  for (QAction* action : toolbarGroup_->actions())
    if (action->data().toString() == identifier) return action;
  return nullptr;
}

QSize PreferencesWindow::playerConfigurationContainerSize() const {
  // Called for its side effect: building the Output pane is what sets the container pointer.
  paneView(PreferencesWindowController::kOutputPaneTag);
  return playerPluginConfigurationView_ ? playerPluginConfigurationView_->size() : QSize(0, 0);
}

QSize PreferencesWindow::sizeOfSettingsView(QObject* settingsView) const {
  auto* view = qobject_cast<QWidget*>(settingsView);
  return view ? view->size() : QSize(0, 0);
}

void PreferencesWindow::removePlayerConfigurationViews() {
  if (!playerPluginConfigurationView_) return;
  // Direct children only, so a settings view moves whole with its nested widgets. On the shelf it
  // keeps a parent and stays alive.
  for (QWidget* child : playerPluginConfigurationView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->hide();
    child->setParent(settingsViewShelf_);
  }
}

void PreferencesWindow::placePlayerConfigurationView(QObject* settingsView, const QSize& containerSize) {
  auto* view = qobject_cast<QWidget*>(settingsView);
  QWidget* pane = paneView(PreferencesWindowController::kOutputPaneTag);
  if (!view || !pane || !playerPluginConfigurationView_) return;
  // The pane grows or shrinks with its container.
  const int dh = containerSize.height() - playerPluginConfigurationView_->height();
  // dh is taken before this line changes the height. From 100 to 160 it is 60, and a pane 240 high
  // becomes 300; the controller has already grown the window by the same amount.
  playerPluginConfigurationView_->setFixedSize(containerSize);
  pane->setFixedSize(pane->width(), pane->height() + dh);
  view->setParent(playerPluginConfigurationView_);
  view->setGeometry(QRect(QPoint(0, 0), containerSize));
  view->show();
}

bool PreferencesWindow::isVisible() const { return QMainWindow::isVisible(); }

void PreferencesWindow::showWindow() {
  show();
  raise();
  activateWindow();
}

void PreferencesWindow::closeWindow() {
  // close() delivers closeEvent before it returns, so the flag covers just this call and the
  // controller, which has already asked in performClose, is not asked twice.
  closing_ = true;
  close();
  closing_ = false;
}

void PreferencesWindow::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // The close button: the controller asks; on NO the window stays.
  if (!controller_.windowShouldClose()) {
    event->ignore();
    return;
  }
  // performClose makes this call itself, so here it serves the close button's path.
  controller_.windowWillClose();
  event->accept();
}
