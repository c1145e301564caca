/*
 * Builds the playlist window's widgets and serves as the view of a PlaylistWindowController.
 * Clicks, keys and menu commands go to controller_, and the controller answers through the setters
 * further down. controller_ is a plain pointer that detachController clears, and the window may
 * live on after that, so the handlers test it before use. The constructor's order matters: labels
 * come before the bars that hold them, the counters before the progress bars, and the menus before
 * the entries added to them. Closing takes two passes through closeEvent, told apart by closing_.
 */
#include "PlaylistWindow.h"

#include "CaldraneResources.h"
#include "DraggableTableView.h"
#include "EditingDialogs.h"
#include "LiveClipSheet.h"
#include "PlaybackAccurateSliderCell.h"
#include "MIDIAssignableControls.h"
#include "MIDISheets.h"
#include "PlaybackProgressView.h"
#include "PlaylistDocument.h"
#include "PlaylistItemListModel.h"
#include "PlaylistOpenPanel.h"
#include "PlaylistPasteboardWatch.h"
#include "PlaylistRowDelegate.h"
#include "PlaylistSearchBar.h"
#include "PlaylistSpeedBar.h"
#include "PlaylistWindowEditing.h"
#include "RateSlider.h"
#include "UserDefaults.h"
#include "theme/BasicBlackView.h"
#include "theme/BlackPopUpButton.h"
#include "theme/CountersBackgroundView.h"
#include "theme/NavigationContentView.h"
#include "theme/PatternView.h"
#include "theme/VNKBlackColors.h"
#include "theme/VNKColorView.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollBar>
#include <QSequentialAnimationGroup>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The order must follow the Field values: the constructor names labels_[i] after entry i, and
// label() finds a label by its Field value. The array needs at least as many names as labels_ has
// places, because the loop runs over labels_.
const char* const kFieldNames[] = {"elapsedBigTextField",        "remainingBigTextField", "elapsedTextField",
                                   "durationTextField",          "clipInfoTextField",     "playerDescriptionLabel",
                                   "selectedClipCountTextField", "clipCountTextField",    "speedLabel"};

const QString kCounterFontResource = QStringLiteral(":/fonts/LiberationSansNarrow-Bold.ttf");

// The dark interface's palette: dark backgrounds, light texts, the dark selection blue.
QPalette blackInterfacePalette() {
  // This constructor takes the button colour and the window colour and derives the other roles
  // from them. The roles set below replace derived ones that would not suit the dark look.
  QPalette palette(VNKBlackColors::basicBlackColor(), VNKBlackColors::darkBlackColor());
  const QColor text(230, 230, 230);
  const QColor disabledText(110, 110, 110);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText}) {
    palette.setColor(QPalette::Active, role, text);
    palette.setColor(QPalette::Inactive, role, text);
    palette.setColor(QPalette::Disabled, role, disabledText);
  }
  // Without a colour group, setColor sets the role for active, inactive and disabled widgets
  // alike, unlike the text roles above, which give disabled widgets a dimmer colour.
  palette.setColor(QPalette::Base, VNKBlackColors::darkBlackColor());
  palette.setColor(QPalette::AlternateBase, VNKBlackColors::basicBlackColor());
  palette.setColor(QPalette::Highlight, VNKBlackColors::blackUIBlueSelectionColor());
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, VNKBlackColors::basicBlackColor());
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, disabledText);
  return palette;
}

// The application's palette with every role set, so that it holds inside a dark window.
QPalette standardPalette() {
  const QPalette application = QApplication::palette();
  QPalette palette;
  for (int group = 0; group < QPalette::NColorGroups; ++group) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      const auto g = QPalette::ColorGroup(group);
      const auto r = QPalette::ColorRole(role);
      // Setting a brush marks the role as chosen by the widget, and Qt fills in only unmarked
      // roles from the parent. A plain copy of the application's palette can have unmarked roles,
      // and those would take the dark window's colours.
      palette.setBrush(g, r, application.brush(g, r));
    }
  }
  return palette;
}

QToolButton* makeButton(QWidget* parent, const char* name, const QString& text, bool checkable) {
  auto* button = new QToolButton(parent);
  // The name is copied into a QString here, so a caller may pass a pointer into a short-lived
  // buffer, as the loops that number their segments do.
  button->setObjectName(QLatin1String(name));
  button->setText(text);
  button->setCheckable(checkable);
  // Keys belong to the window's controller, not to a focused button.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

QString PlaylistWindow::counterFontResourcePath() { return kCounterFontResource; }

// Loads the font on the first call and keeps the answer, a failure included: an empty family then
// stays empty for the rest of the run. The first call therefore has to come after the application
// object exists, since Qt's font database needs it.
QString PlaylistWindow::counterFontFamily() {
  static const QString family = [] {
    // The font lies in the compiled-in resources, so they have to be registered before its path
    // can be opened.
    initCaldraneResources();
    const int id = QFontDatabase::addApplicationFont(kCounterFontResource);
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    return families.isEmpty() ? QString() : families.front();
  }();
  return family;
}

void PlaylistWindow::installWindowFactory() {
  PlaylistDocument::setWindowControllerFactory([](PlaylistDocument& document) {
    // The window gets a plain pointer to its controller, while the controller is handed the window
    // in a shared_ptr. Were both shared, the two would keep each other alive.
    auto controller = std::make_shared<PlaylistWindowController>(document);
    auto* window = new PlaylistWindow(controller.get(), document);
    // The custom deleter runs when the last reference to the view goes. It hands the window to the
    // event loop for deletion, so the window can still exist for a short while after its
    // controller, which is why detachController clears the pointer back.
    controller->setView(std::shared_ptr<PlaylistWindowView>(window, [](PlaylistWindowView* view) {
      // The window may be inside one of its own event handlers.
      static_cast<PlaylistWindow*>(view)->deleteLater();
    }));
    return std::static_pointer_cast<PlaylistWindowControllerProtocol>(controller);
  });
}

// The controller may be null: the window then falls back to the standard defaults, has no
// notification center, and its handlers do nothing.
PlaylistWindow::PlaylistWindow(PlaylistWindowController* controller, PlaylistDocument& document)
    : controller_(controller) {
  initCaldraneResources();
  setObjectName(QStringLiteral("PlaylistDocument"));
  // The window's lifetime belongs to the shared_ptr made in installWindowFactory. If closing
  // deleted the window as well, it would be destroyed twice.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(document.displayName());
  QPointer<PlaylistWindow> self(this);
  // The callback holds the window through a QPointer, so a change of name that is reported after
  // the window has gone does nothing.
  document.observeValueForKey(
      QStringLiteral("displayName"),
      [self, &document] {
        if (self) self->setWindowTitle(document.displayName());
      },
      this);

  UserDefaults& defaults =
      controller && controller->services().defaults ? *controller->services().defaults : UserDefaults::standardUserDefaults();
  NotificationCenter* center = controller ? controller->services().center : nullptr;
  // Read before any widget is built, because buildHeader and makeCounterPopUp choose palettes and
  // widget classes by it.
  blackInterface_ = defaults.boolForKey(QStringLiteral("BlackInterface"));
  // Set before the children are made: buildCounters copies the palette that its panel inherits at
  // that moment and changes one role in the copy.
  if (blackInterface_) setPalette(blackInterfacePalette());

  patternView_ = new PatternView(this);
  patternView_->setObjectName(QStringLiteral("patternView"));
  QWidget* central = patternView_;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The layouts below hand each label to its bar.
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    labels_[i] = new QLabel(central);
    labels_[i]->setObjectName(QLatin1String(kFieldNames[i]));
  }
  // Needs the labels made just above. It also creates the counters panel and its pop-ups, which
  // buildProgressAndScrub relies on later.
  layout->addWidget(buildHeader(central, defaults, center));

  // Clear in the standard look: the pattern shows between the rows.
  playlistBackgroundView_ = new BasicBlackView(central, &defaults, center);
  playlistBackgroundView_->setObjectName(QStringLiteral("playlistBackgroundView"));
  playlistBackgroundView_->setStandardColor(Qt::transparent);
  auto* playlistLayout = new QVBoxLayout(playlistBackgroundView_);
  playlistLayout->setContentsMargins(6, 4, 6, 4);
  tableView_ = new DraggableTableView(playlistBackgroundView_);
  tableView_->setObjectName(QStringLiteral("tableView"));
  tableView_->setFrameShape(QFrame::NoFrame);
  // A viewport that fills itself would paint its base colour over the background view and hide the
  // pattern.
  tableView_->viewport()->setAutoFillBackground(false);
  model_ = new PlaylistItemListModel(document, controller ? controller->tableDragDelegate() : nullptr, this);
  tableView_->setModel(model_);
  rowDelegate_ = new PlaylistRowDelegate(tableView_);
  rowDelegate_->setLevelOfDetails(int(detailsLevel_));
  tableView_->setItemDelegate(rowDelegate_);
  tableView_->setContextMenuDelegate(this);
  tableView_->setDeleteKeyHandler([this] {
    if (controller_) controller_->removeSelectedObjects();
  });
  tableView_->setDragEnterHandler([this] {
    if (controller_) controller_->dropSessionBegan();
  });
  tableView_->installEventFilter(this);
  connect(tableView_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    // Stored before the controller is called, so the row is already known while the double click
    // is handled; -1 stands for no row.
    clickedRow_ = index.isValid() ? index.row() : -1;
    if (controller_) controller_->doubleClick(true);
  });
  // setModel gives the table a new selection model, so this connection has to follow it. It hears
  // of changes made by selectRows and by Select All too, not just of clicks.
  connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (controller_) controller_->tableViewSelectionDidChange();
  });
  playlistLayout->addWidget(tableView_);
  layout->addWidget(playlistBackgroundView_, 1);

  footerView_ = new BasicBlackView(central, &defaults, center);
  footerView_->setObjectName(QStringLiteral("footerView"));
  footerView_->setBorderOptions(BasicBlackView::TopBorder);
  auto* footer = new QHBoxLayout(footerView_);
  footer->setContentsMargins(8, 5, 8, 5);
  footer->addWidget(label(Field::clipCountTextField));
  footer->addStretch(1);
  footer->addWidget(label(Field::speedLabel));
  footer->addWidget(label(Field::selectedClipCountTextField));
  layout->addWidget(footerView_);
  // The two bars share one border colour: black in the dark look, otherwise a shade taken from the
  // window's own palette.
  const QColor borderColor = blackInterface_ ? QColor(Qt::black) : palette().color(QPalette::Mid);
  for (BasicBlackView* view : {headerView_, footerView_}) view->setBorderColor(borderColor);

  // -- counters and progress --
  buildProgressAndScrub(footer);

  // -- speed and jog/shuttle bar --
  buildSpeedBar(layout, footer);
  // The window's keys go to the controller; those it passes on are the window's own.
  setKeyDownDelegate([this](QKeyEvent& event) { return forwardKey(&event); });

  // -- adding files --
  // The Add command; Ctrl and Alt with a letter alone belong to the transport keys.
  addClipsMenuItem_ = new QAction(tr("Add\u2026"), this);
  addClipsMenuItem_->setObjectName(QStringLiteral("addClipsMenuItem"));
  addClipsMenuItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
  addClipsMenuItem_->setShortcutContext(Qt::WindowShortcut);
  addAction(addClipsMenuItem_);
  connect(addClipsMenuItem_, &QAction::triggered, this, [this] {
    if (controller_) controller_->addClips();
  });

  // -- search and scrolling --
  buildSearchAndScrolling();

  setCentralWidget(central);
  // The Edit menu and its commands ask this object whether the clipboard has items, instead of
  // reading the clipboard's contents each time.
  pasteboardWatch_ = new PlaylistPasteboardWatch(QApplication::clipboard(), this);
  // Runs after the Add action exists, because the File menu takes it in, and before
  // buildMIDIAssignment, which appends its entries to the row menu created here.
  buildMenus();
  // -- MIDI assignment --
  buildMIDIAssignment();
  resize(720, 560);
  // The table starts with the focus so that key presses pass through eventFilter and reach the
  // controller from the start.
  tableView_->setFocus();
}

PlaylistWindow::~PlaylistWindow() {
  // The bars go with the widgets, after the window's own members: they report to nobody now.
  for (PlaybackProgressView* bar : {clipPlaybackProgressView_, playlistPlaybackProgressView_}) bar->setDelegate(nullptr);
}

// Fills the header from top to bottom: the player's description, the counters, the clip
// information with its times, then the transport row. It expects labels_ and blackInterface_ to be
// set, and it creates the buttons that the state setters address later.
QWidget* PlaylistWindow::buildHeader(QWidget* parent, UserDefaults& defaults, NotificationCenter* center) {
  headerView_ = new BasicBlackView(parent, &defaults, center);
  headerView_->setObjectName(QStringLiteral("headerView"));
  headerView_->setBorderOptions(BasicBlackView::BottomBorder);
  auto* layout = new QVBoxLayout(headerView_);
  layout->setContentsMargins(8, 6, 8, 8);
  layout->setSpacing(6);
  layout->addWidget(label(Field::playerDescriptionLabel));
  layout->addWidget(buildCounters(headerView_, defaults));
  auto* info = new QHBoxLayout;
  info->setSpacing(10);
  // The stretch of 1 gives the clip information all the spare width, which keeps the two times at
  // the right edge at their own size.
  info->addWidget(label(Field::clipInfoTextField), 1);
  info->addWidget(label(Field::elapsedTextField));
  info->addWidget(label(Field::durationTextField));
  layout->addLayout(info);

  // The transport images are dark: their panel stays light, its buttons standard.
  auto* transport = new QHBoxLayout;
  navigationContentView_ = new NavigationContentView(headerView_);
  navigationContentView_->setObjectName(QStringLiteral("navigationContentView"));
  if (blackInterface_) navigationContentView_->setPalette(standardPalette());
  auto* navigationLayout = new QHBoxLayout(navigationContentView_);
  navigationLayout->setContentsMargins(3, 3, 3, 3);
  navigationLayout->setSpacing(0);
  auto* segmented = new QWidget(navigationContentView_);
  // buildMIDIAssignment finds this widget by its name. With another name here the search would
  // return null and the segments would quietly get no MIDI assignment.
  segmented->setObjectName(QStringLiteral("playbackControlsSegmentedControl"));
  auto* segmentLayout = new QHBoxLayout(segmented);
  segmentLayout->setContentsMargins(0, 0, 0, 0);
  segmentLayout->setSpacing(0);
  // The position in this list is the segment number passed to playbackControlsPushed, and
  // setSegmentImages fills the icons by the same number. Index 3, for example, is Play in both.
  const QStringList segmentTitles = {tr("Previous"), tr("Stop"), tr("Pause"), tr("Play"), tr("Next")};
  for (int i = 0; i < 5; ++i) {
    const QByteArray name = "segment" + QByteArray::number(i);
    segments_[std::size_t(i)] = makeButton(segmented, name.constData(), segmentTitles[i], false);
    segments_[std::size_t(i)]->setToolTip(segmentTitles[i]);
    segments_[std::size_t(i)]->setIconSize(QSize(24, 18));
    segmentLayout->addWidget(segments_[std::size_t(i)]);
    // The number is captured by value, because the loop variable no longer exists when the button
    // is clicked.
    connect(segments_[std::size_t(i)], &QToolButton::clicked, this, [this, i] {
      if (controller_) controller_->playbackControlsPushed(i);
    });
  }
  navigationLayout->addWidget(segmented);
  transport->addWidget(navigationContentView_);
  transport->addSpacing(6);
  loopButton_ = makeButton(headerView_, "loopButton", tr("Loop"), true);
  chainButton_ = makeButton(headerView_, "chainButton", tr("Chain"), true);
  cueButton_ = makeButton(headerView_, "cueButton", tr("Cue"), true);
  alphaKeyButton_ = makeButton(headerView_, "alphaKeyButton", tr("Key"), true);
  enablePlaybackControlsButton_ = makeButton(headerView_, "enablePlaybackControlsButton", tr("Unlocked"), true);
  // clicked reports the operator's presses and stays silent when code calls setChecked.
  // setModeButtonStates can therefore show the controller's state without being heard here as a
  // new press. The other mode buttons below rely on the same rule.
  connect(loopButton_, &QToolButton::clicked, this, [this](bool on) {
    if (controller_) controller_->loopControlPushed(on);
  });
  connect(chainButton_, &QToolButton::clicked, this, [this](bool on) {
    if (controller_) controller_->chainControlPushed(on);
  });
  connect(cueButton_, &QToolButton::clicked, this, [this](bool on) {
    if (controller_) controller_->cueControlPushed(on);
  });
  connect(alphaKeyButton_, &QToolButton::clicked, this, [this](bool on) {
    if (controller_) controller_->alphaKeyButtonChanged(on);
  });
  // The new check state is not passed on. The controller just learns of the press, and
  // setLockButtonState later sets both the check and the text, so the two cannot drift apart for
  // long.
  connect(enablePlaybackControlsButton_, &QToolButton::clicked, this, [this](bool) {
    if (controller_) controller_->lockUnlockButtonPushed();
  });
  for (QToolButton* button : {loopButton_, chainButton_, cueButton_, alphaKeyButton_, enablePlaybackControlsButton_}) {
    transport->addWidget(button);
  }
  transport->addStretch(1);
  layout->addLayout(transport);
  return headerView_;
}

// Lays out the two big counters, each under a pop-up that chooses between clip time and playlist
// time. It leaves a grid of two rows and two columns, and buildProgressAndScrub adds the progress
// bars beneath them.
QWidget* PlaylistWindow::buildCounters(QWidget* parent, UserDefaults& defaults) {
  countersBackgroundView_ = new CountersBackgroundView(parent);
  countersBackgroundView_->setObjectName(QStringLiteral("countersBackgroundView"));
  // Dark figures on the pale panel in either look.
  QPalette counterPalette = countersBackgroundView_->palette();
  counterPalette.setColor(QPalette::WindowText, Qt::black);
  for (Field field : {Field::elapsedBigTextField, Field::remainingBigTextField}) {
    label(field)->setPalette(counterPalette);
  }

  QFont counterFont;
  const QString family = counterFontFamily();
  // When the font could not be loaded, the default family stays in place and just the weight and
  // size below apply.
  if (!family.isEmpty()) counterFont.setFamily(family);
  counterFont.setBold(true);
  counterFont.setPointSize(34);
  auto* grid = new QGridLayout(countersBackgroundView_);
  grid->setContentsMargins(10, 6, 12, 4);
  grid->setHorizontalSpacing(20);
  grid->setVerticalSpacing(0);
  elapsedCounterPopUpButton_ =
      makeCounterPopUp(countersBackgroundView_, "elapsedCounterPopUpButton", {tr("Clip Elapsed"), tr("Playlist Elapsed")},
                       defaults.boolForKey(QStringLiteral("showPlaylistElasped")));
  remainingCounterPopUpButton_ = makeCounterPopUp(countersBackgroundView_, "remainingCounterPopUpButton",
                                                  {tr("Clip Remaining"), tr("Playlist Remaining")},
                                                  defaults.boolForKey(QStringLiteral("showPlaylistRemaining")));
  // activated fires for the operator's choice but not for setCurrentIndex, so setCounterMenuStates
  // can move the pop-ups without starting another round. Index 1 is the playlist entry and index 0
  // the clip entry, as in makeCounterPopUp.
  connect(elapsedCounterPopUpButton_, &QComboBox::activated, this, [this](int index) {
    if (controller_) controller_->showPlaylistElapsedSelected(index == 1);
  });
  connect(remainingCounterPopUpButton_, &QComboBox::activated, this, [this](int index) {
    if (controller_) controller_->showPlaylistRemainingSelected(index == 1);
  });
  // The first pass puts the elapsed pop-up at row 0 and its counter at row 1 of column 0; the
  // second does the same for the remaining time in column 1. Equal stretch keeps both columns the
  // same share of the width.
  int column = 0;
  for (const auto& [popUp, field] : {std::pair{elapsedCounterPopUpButton_, Field::elapsedBigTextField},
                                     std::pair{remainingCounterPopUpButton_, Field::remainingBigTextField}}) {
    QLabel* counter = label(field);
    counter->setFont(counterFont);
    counter->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(popUp, 0, column, Qt::AlignLeft);
    grid->addWidget(counter, 1, column);
    grid->setColumnStretch(column, 1);
    ++column;
  }
  return countersBackgroundView_;
}

// The titles must come with the clip's entry first and the playlist's second, since the flag
// selects index 1 for the playlist and the handlers test for that index.
QComboBox* PlaylistWindow::makeCounterPopUp(QWidget* parent, const char* name, const QStringList& titles,
                                            bool playlist) {
  QComboBox* popUp = blackInterface_ ? new BlackPopUpButton(parent) : new QComboBox(parent);
  popUp->setObjectName(QLatin1String(name));
  popUp->setAttribute(Qt::WA_MacSmallSize);
  popUp->setFocusPolicy(Qt::NoFocus);
  popUp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  popUp->addItems(titles);
  popUp->setCurrentIndex(playlist ? 1 : 0);
  return popUp;
}

void PlaylistWindow::buildMenus() {
  // No mnemonics: Alt with a letter belongs to the window's commands.
  QMenu* file = menuBar()->addMenu(tr("File"));
  file->setObjectName(QStringLiteral("fileMenu"));
  // This is the same action that the constructor added to the window, so the menu entry and the
  // shortcut share one handler.
  if (addClipsMenuItem_) file->addAction(addClipsMenuItem_);
  QAction* closeAction = file->addAction(tr("Close"));
  closeAction->setObjectName(QStringLiteral("closeAction"));
  closeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  // Goes through closeEvent like the title bar's button, so the document gets its say here too.
  connect(closeAction, &QAction::triggered, this, [this] { close(); });
  QAction* quitAction = file->addAction(tr("Quit"));
  quitAction->setObjectName(QStringLiteral("quitAction"));
  quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quitAction, &QAction::triggered, this, [] { QCoreApplication::quit(); });
  buildEditMenu();
  QMenu* window = menuBar()->addMenu(tr("Window"));
  window->setObjectName(QStringLiteral("windowMenu"));
  QAction* logAction = window->addAction(tr("Log Window"));
  logAction->setObjectName(QStringLiteral("logWindowAction"));
  connect(logAction, &QAction::triggered, this, [] { PlaylistWindowController::showLogWindow(); });
  QAction* inspectorAction = window->addAction(tr("Clip Inspector"));
  inspectorAction->setObjectName(QStringLiteral("clipInspectorAction"));
  inspectorAction->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
  connect(inspectorAction, &QAction::triggered, this, [] { PlaylistWindowEditing::showClipInspector(-1); });
  // Called last, when the window's own menus are in place, so an installer can find and extend
  // them.
  if (menuInstaller()) menuInstaller()(*this, *this);
}

std::function<void(QMainWindow&, PlaylistWindow&)>& PlaylistWindow::menuInstaller() {
  // A static inside the function is built on first use, so the installer can be set before any
  // window exists and regardless of the order in which other static objects are built.
  static std::function<void(QMainWindow&, PlaylistWindow&)> installer;
  return installer;
}

// Affects windows built from now on. Menus of windows that already exist stay as they are, because
// buildMenus runs once, in the constructor.
void PlaylistWindow::setMenuInstaller(std::function<void(QMainWindow&, PlaylistWindow&)> installer) {
  menuInstaller() = std::move(installer);
}

void PlaylistWindow::buildEditMenu() {
  using Command = PlaylistWindowController::EditCommand;
  editMenu_ = menuBar()->addMenu(tr("Edit"));
  editMenu_->setObjectName(QStringLiteral("editMenu"));
  // Makes one entry and records it with its command in editActions_, the list through which
  // updateEditMenu and the handler for a hidden menu reach the entries. An entry added by other
  // means would miss both.
  const auto add = [this](Command command, const char* name, const QString& title, const QKeySequence& keys) {
    QAction* action = editMenu_->addAction(title);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(keys);
    connect(action, &QAction::triggered, this, [this, command] { editCommand(command); });
    editActions_.emplace_back(command, action);
  };
  add(Command::Undo, "undoAction", tr("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
  add(Command::Redo, "redoAction", tr("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  editMenu_->addSeparator();
  add(Command::Cut, "cutAction", tr("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X));
  add(Command::Copy, "copyAction", tr("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
  add(Command::Paste, "pasteAction", tr("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
  add(Command::Delete, "deleteAction", tr("Delete"), QKeySequence(Qt::Key_Delete));
  add(Command::SelectAll, "selectAllAction", tr("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A));
  // Shown: enabled as the commands allow. Hidden: all enabled, so that every shortcut reaches
  // its command, which checks again.
  connect(editMenu_, &QMenu::aboutToShow, this, [this] { updateEditMenu(); });
  connect(editMenu_, &QMenu::aboutToHide, this, [this] {
    for (const auto& [command, action] : editActions_) action->setEnabled(true);
  });

  // The row menu belongs to the window but sits in no menu bar. tableViewMenuForRows adapts it to
  // the clicked rows and hands it to the table.
  clipContextualMenu_ = new QMenu(this);
  clipContextualMenu_->setObjectName(QStringLiteral("clipContextualMenu"));
  editLiveClipMenuItem_ = clipContextualMenu_->addAction(tr("Edit Live Clip…"));
  editLiveClipMenuItem_->setObjectName(QStringLiteral("editLiveClipMenuItem"));
  revealInFinderMenuItem_ = clipContextualMenu_->addAction(tr("Reveal in File Manager"));
  revealInFinderMenuItem_->setObjectName(QStringLiteral("revealInFinderMenuItem"));
  singleRowMenuItem_ = clipContextualMenu_->addAction(tr("Edit Attributes…"));
  singleRowMenuItem_->setObjectName(QStringLiteral("singleRowMenuItem"));
  singleRowMenuItem_->setData(1);
  // Comes after the three entries above, because it connects their handlers and appends another
  // entry behind them.
  buildEditingCommands();
}

void PlaylistWindow::updateEditMenu() {
  if (!controller_) return;
  // Asked once for all the entries, so they are judged by the same state of the clipboard.
  const bool hasItems = pasteboardWatch_->hasItems();
  for (const auto& [command, action] : editActions_) {
    QString title;
    // The controller may also supply a title through the last argument. An empty one leaves the
    // present text alone, which is why the string is fresh for each entry.
    action->setEnabled(controller_->validateMenuItem(command, hasItems, &title));
    if (!title.isEmpty()) action->setText(title);
  }
}

void PlaylistWindow::editCommand(PlaylistWindowController::EditCommand command) {
  using Command = PlaylistWindowController::EditCommand;
  if (!controller_) return;
  QClipboard* clipboard = QApplication::clipboard();
  // A refused paste beeps; the other commands that do not apply do nothing. Only a paste reads
  // the clipboard.
  if (command != Command::Paste && !controller_->validateMenuItem(command, pasteboardWatch_->hasItems())) return;
  // Commands other than Paste arrive here already validated. Paste arrives unchecked and leaves
  // the decision, and the beep, to the controller.
  switch (command) {
    case Command::Copy:
    case Command::Cut: {
      // Allocated on the heap because setMimeData takes ownership below; deleting it here as well
      // would free it twice.
      auto* data = new QMimeData;
      if (command == Command::Copy) {
        controller_->copy(*data);
      } else {
        controller_->cut(*data);
      }
      clipboard->setMimeData(data);
      break;
    }
    case Command::Paste:
      controller_->paste(clipboard->mimeData());
      break;
    case Command::Delete:
      controller_->deleteSelection();
      break;
    case Command::SelectAll:
      // The table selects its own rows, and the controller hears of it through the
      // selectionChanged connection made in the constructor.
      tableView_->selectAll();
      break;
    case Command::Undo:
      controller_->undo();
      break;
    case Command::Redo:
      controller_->redo();
      break;
    case Command::Other:
      break;
  }
}

// Returns the same menu object on each call, refitted to the given rows, so a caller must not
// delete it. Without a controller there is no menu.
QMenu* PlaylistWindow::tableViewMenuForRows(VNKTableViewWithMenu* tableView, const IndexSet& rows) {
  (void)tableView;
  if (!controller_) return nullptr;
  const PlaylistWindowController::RowMenu menu = controller_->menuForRows(rows);
  editLiveClipMenuItem_->setVisible(!menu.liveItems.empty());
  // Copied into a QList because the handler in buildEditingCommands reads the action's data back
  // as exactly this type. The items' shared pointers in the data also keep them alive until the
  // menu is filled again.
  const QList<PlaylistItem::Ptr> liveItems(menu.liveItems.begin(), menu.liveItems.end());
  editLiveClipMenuItem_->setData(QVariant::fromValue(liveItems));
  revealInFinderMenuItem_->setEnabled(!menu.locations.isEmpty());
  revealInFinderMenuItem_->setData(QVariant::fromValue(menu.locations));
  // This flag governs two entries: the one for the in and out points copies it when the menu is
  // about to show.
  singleRowMenuItem_->setEnabled(menu.singleRowCommandEnabled);
  return clipContextualMenu_;
}

QLabel* PlaylistWindow::label(Field field) const { return labels_[std::size_t(field)]; }

// Reduces a Qt key press to the modifiers and the few keys the controller tells apart. Anything
// but Escape, Space and the left and right arrows is passed on as a character.
PlaylistWindowController::KeyEvent PlaylistWindow::keyEventFromQt(const QKeyEvent& event) {
  using KeyEvent = PlaylistWindowController::KeyEvent;
  KeyEvent key;
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  // Qt reports the Command key as ControlModifier on macOS and the Control key elsewhere, so this
  // flag follows the platform's main shortcut key.
  key.command = modifiers.testFlag(Qt::ControlModifier);
  key.option = modifiers.testFlag(Qt::AltModifier);
  key.shift = modifiers.testFlag(Qt::ShiftModifier);
  switch (event.key()) {
    case Qt::Key_Escape:
      key.key = KeyEvent::Key::Escape;
      break;
    case Qt::Key_Space:
      key.key = KeyEvent::Key::Space;
      break;
    case Qt::Key_Left:
      key.key = KeyEvent::Key::LeftArrow;
      break;
    case Qt::Key_Right:
      key.key = KeyEvent::Key::RightArrow;
      break;
    default:
      key.key = KeyEvent::Key::Character;
      // Letters are taken from the key code, because with Control held the event's text is a
      // control character and not the letter. Key_C, for example, gives 'a' + 2, which is 'c',
      // with or without Shift; Shift is reported by its own flag.
      if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) {
        key.characters = QChar(u'a' + (event.key() - Qt::Key_A));
      } else {
        // Digits and signs do not have such a simple relation to their key codes once the keyboard
        // layout matters, so their typed text is used. It may be empty for keys that type nothing.
        key.characters = event.text().toLower();
      }
      break;
  }
  return key;
}

// Returns whether the controller claimed the key. Callers pass an unclaimed key on to its usual
// receiver, which is also what happens when there is no controller.
bool PlaylistWindow::forwardKey(QKeyEvent* event) {
  if (!controller_) return false;
  return controller_->keyDown(keyEventFromQt(*event));
}

bool PlaylistWindow::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees a key before the table does. Returning true ends its journey, so a transport
  // key such as Space does not change the table's selection as well.
  if (watched == tableView_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Table navigation keys the window does not claim stay with the table.
    if (forwardKey(key)) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void PlaylistWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && controller_) {
    // Qt sends the event after the change has taken effect, so isActiveWindow already tells the
    // new state, and the same event type serves for gaining and for losing activation.
    if (isActiveWindow()) {
      controller_->windowDidBecomeMain();
    } else {
      controller_->windowDidResignMain();
    }
  }
  QMainWindow::changeEvent(event);
}

void PlaylistWindow::closeEvent(QCloseEvent* event) {
  // The second pass: closeWindow or detachController has set closing_, or there is no controller
  // to ask, so the window really closes.
  if (closing_ || !controller_) {
    event->accept();
    return;
  }
  // The document decides, possibly after asking; the window closes when the document does.
  event->ignore();
  // The request waits for the event loop, so that closeEvent has returned before the controller
  // can close or release the window. By then the window may be gone or detached, hence the fresh
  // tests of both pointers inside the call.
  QPointer<PlaylistWindow> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self && self->controller_) self->controller_->performClose();
      },
      Qt::QueuedConnection);
}

// PlaylistWindowView.

IndexSet PlaylistWindow::selectedRows() const { return tableView_->selectedRowIndexes(); }

// Replaces the selection with the given rows, leaving out those beyond the end of the table. An
// empty set clears the selection.
void PlaylistWindow::selectRows(const IndexSet& rows) {
  // One range per run of rows: selections of many rows stay cheap.
  QItemSelection selection;
  const int count = model_->rowCount();
  // Rows come in ascending order, so the loop may stop at the first one past the end. With eight
  // rows and the set 2, 3, 4, 6, 9, the first pass yields the range 2 to 4, the second 6 to 6, and
  // 9 ends the loop.
  for (auto it = rows.begin(); it != rows.end() && int(*it) < count;) {
    const std::size_t first = *it;
    std::size_t last = first;
    for (++it; it != rows.end() && *it == last + 1 && int(*it) < count; ++it) last = *it;
    selection.append(QItemSelectionRange(model_->index(int(first)), model_->index(int(last))));
  }
  tableView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void PlaylistWindow::reloadTable() { model_->reload(); }

void PlaylistWindow::detailsLevelChanged(uint64_t level) {
  detailsLevel_ = level;
  // The row delegate gets 2 at most, so a level of 5 draws as level 2. detailsLevel_ and the
  // signal below keep the level as given, and the segment handler limits it again for itself.
  rowDelegate_->setLevelOfDetails(int(std::min<uint64_t>(level, 2)));
  // A reset makes the list read the (uniform) row height again.
  const IndexSet selected = selectedRows();
  // Resetting the model discards the selection, so the rows were copied first and are selected
  // again afterwards. Their numbers still fit, because the reset changes no items.
  model_->resetRows();
  selectRows(selected);
  emit detailsLevelDidChange(int(level));
}

void PlaylistWindow::setText(Field field, const QString& text) { label(field)->setText(text); }

void PlaylistWindow::setSeconds(Field field, double seconds) {
  label(field)->setText(timeFormatter_.stringForObjectValue(seconds));
}

// Images go to the segments by position. A list shorter than the row of segments leaves the rest
// unchanged, and surplus names are ignored.
void PlaylistWindow::setSegmentImages(const QStringList& imageNames) {
  for (std::size_t i = 0; i < segments_.size() && int(i) < imageNames.size(); ++i) {
    const QString path = QStringLiteral(":/images/%1.png").arg(imageNames[int(i)]);
    segments_[i]->setIcon(QIcon(path));
    // An icon does not tell which file it came from, so the name is kept beside it, where it can
    // be read back.
    segments_[i]->setProperty("imageName", imageNames[int(i)]);
  }
}

void PlaylistWindow::setModeButtonStates(bool loop, bool chain, bool cue) {
  loopButton_->setChecked(loop);
  chainButton_->setChecked(chain);
  cueButton_->setChecked(cue);
}

// The lock button is left out on purpose: disabled along with the rest, it could not be used to
// unlock the controls again. The alpha key button has its own setter for this.
void PlaylistWindow::setPlaybackControlsEnabled(bool enabled) {
  for (QToolButton* button : segments_) button->setEnabled(enabled);
  loopButton_->setEnabled(enabled);
  chainButton_->setEnabled(enabled);
  cueButton_->setEnabled(enabled);
}

bool PlaylistWindow::keyButtonState() const { return alphaKeyButton_->isChecked(); }

void PlaylistWindow::setKeyButtonState(bool on) { alphaKeyButton_->setChecked(on); }

bool PlaylistWindow::isKeyButtonEnabled() const { return alphaKeyButton_->isEnabled(); }

void PlaylistWindow::setKeyButtonEnabled(bool enabled) { alphaKeyButton_->setEnabled(enabled); }

int PlaylistWindow::lockButtonState() const { return enablePlaybackControlsButton_->isChecked() ? 1 : 0; }

// Any state other than 1 counts as unlocked. The check mark and the text are set together, so the
// button's wording agrees with its state.
void PlaylistWindow::setLockButtonState(int state) {
  enablePlaybackControlsButton_->setChecked(state == 1);
  enablePlaybackControlsButton_->setText(state == 1 ? tr("Locked") : tr("Unlocked"));
}

void PlaylistWindow::makeKeyAndOrderFront() {
  // The window has to be visible before it can be raised and given the focus, so the order of
  // these calls matters.
  show();
  raise();
  activateWindow();
}

void PlaylistWindow::detachController() {
  // Cleared first: hiding the window below can change its activation, and changeEvent would
  // otherwise report that to a controller that is on its way out. From here on the handlers find
  // no controller and do nothing.
  controller_ = nullptr;
  model_->detach();
  tableView_->setContextMenuDelegate(nullptr);
  // Lets a later close event through at once, since there is nobody left to ask. The window is
  // just hidden here; its deletion is left to the deleter set in installWindowFactory.
  closing_ = true;
  hide();
}

void PlaylistWindow::beep() { QApplication::beep(); }

void PlaylistWindow::showWindow() { show(); }

void PlaylistWindow::setFrame(const QRectF& frame) {
  const QRect rect = frame.toRect();
  resize(rect.size());
  move(rect.topLeft());
}

void PlaylistWindow::closeWindow() {
  // Without this mark closeEvent would refuse the close and put the question to the controller
  // once more.
  closing_ = true;
  close();
}

// -- counters and progress --

void PlaylistWindow::buildProgressAndScrub(QHBoxLayout* footer) {
  // The lambda looks controller_ up when it is called, so after detachController it yields null
  // and not a stale pointer. The bars keep plain pointers to this delegate, which the destructor
  // therefore takes back.
  progressDelegate_ = std::make_unique<ForwardingProgressDelegate>(
      [this]() -> PlaybackProgressView_Protocol* { return controller_ ? controller_->progressViewDelegate() : nullptr; });

  // The bars under the counters: the clip's blue, the playlist's red.
  clipPlaybackProgressView_ = new PlaybackProgressView(PlaybackProgressBar::Clip, countersBackgroundView_);
  clipPlaybackProgressView_->setObjectName(QStringLiteral("clipPlaybackProgressView"));
  clipPlaybackProgressView_->setColor(QColor::fromRgbF(0.3f, 0.3f, 1.0f, 1.0f));
  playlistPlaybackProgressView_ = new PlaybackProgressView(PlaybackProgressBar::Playlist, countersBackgroundView_);
  playlistPlaybackProgressView_->setObjectName(QStringLiteral("playlistPlaybackProgressView"));
  playlistPlaybackProgressView_->setColor(QColor::fromRgbF(1.0f, 0.3f, 0.3f, 1.0f));
  if (auto* grid = qobject_cast<QGridLayout*>(countersBackgroundView_->layout())) {
    // buildCounters has filled rows 0 and 1, so the count is 2: the clip's bar goes to row 2 and
    // the playlist's to row 3, both across the full width.
    int row = grid->rowCount();
    for (PlaybackProgressView* bar : {clipPlaybackProgressView_, playlistPlaybackProgressView_}) {
      bar->setDelegate(progressDelegate_.get());
      bar->setFixedHeight(7);
      grid->addWidget(bar, row++, 0, 1, grid->columnCount());
      // row has already moved on, so row - 1 is the row just filled. A minimum of 9 pixels for a
      // bar of 7 leaves a little space around it.
      grid->setRowMinimumHeight(row - 1, 9);
    }
  }

  // The counters' choice menu, in step with their pop-ups.
  countersBackgroundView_->setContextMenuPolicy(Qt::ActionsContextMenu);
  // The order here fixes the indices of counterMenuItems_: 0 and 1 for elapsed, 2 and 3 for
  // remaining, with the playlist's entry first in each pair. The connections below and
  // setCounterMenuStates depend on it.
  const std::array<std::pair<const char*, QString>, 4> items = {
      std::pair{"playlistElapsedContextualMenuItem", tr("Playlist Elapsed")},
      std::pair{"itemElapsedContextualMenuItem", tr("Clip Elapsed")},
      std::pair{"playlistRemainingContextualMenuItem", tr("Playlist Remaining")},
      std::pair{"itemRemainingContextualMenuItem", tr("Clip Remaining")}};
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* action = new QAction(items[i].second, countersBackgroundView_);
    action->setObjectName(QLatin1String(items[i].first));
    // The entries form no exclusive group. setCounterMenuStates is what keeps one of each pair
    // checked, and it also restores the mark when the operator picks the entry that was already
    // checked and Qt unchecks it.
    action->setCheckable(true);
    countersBackgroundView_->addAction(action);
    counterMenuItems_[i] = action;
    // The separator divides the elapsed pair from the remaining pair. It is not stored in
    // counterMenuItems_, so the indices stay as they are.
    if (i == 1) {
      auto* separator = new QAction(countersBackgroundView_);
      separator->setSeparator(true);
      countersBackgroundView_->addAction(separator);
    }
  }
  connect(counterMenuItems_[0], &QAction::triggered, this, [this] {
    if (controller_) controller_->showPlaylistElapsedSelected(true);
  });
  connect(counterMenuItems_[1], &QAction::triggered, this, [this] {
    if (controller_) controller_->showItemElapsedSelected();
  });
  connect(counterMenuItems_[2], &QAction::triggered, this, [this] {
    if (controller_) controller_->showPlaylistRemainingSelected(true);
  });
  connect(counterMenuItems_[3], &QAction::triggered, this, [this] {
    if (controller_) controller_->showItemRemainingSelected();
  });
  // Takes the first check marks from the pop-ups, which buildCounters has set from the defaults,
  // so menu and pop-ups agree before the controller says anything.
  setCounterMenuStates(elapsedCounterPopUpButton_->currentIndex() == 1, remainingCounterPopUpButton_->currentIndex() == 1);

  // The scrub popover: the playing item, its position and what is left, the accurate slider.
  scrubPopover_ = new QFrame(this, Qt::Popup);
  scrubPopover_->setObjectName(QStringLiteral("scrubPopover"));
  scrubPopover_->setFrameShape(QFrame::StyledPanel);
  auto* popoverLayout = new QGridLayout(scrubPopover_);
  popoverLayout->setContentsMargins(12, 8, 12, 10);
  scrubItemNameField_ = new QLabel(scrubPopover_);
  scrubItemNameField_->setObjectName(QStringLiteral("scrubItemNameField"));
  // Both times start as a formatted zero, which gives the labels a realistic width before the
  // first times arrive.
  scrubPositionField_ = new QLabel(timeFormatter_.stringForObjectValue(0.0), scrubPopover_);
  scrubPositionField_->setObjectName(QStringLiteral("scrubPositionField"));
  scrubRemainingField_ = new QLabel(timeFormatter_.stringForObjectValue(0.0), scrubPopover_);
  scrubRemainingField_->setObjectName(QStringLiteral("scrubRemainingField"));
  scrubRemainingField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  clipPlaybackAccurateProgressSlider_ = new QSlider(Qt::Horizontal, scrubPopover_);
  clipPlaybackAccurateProgressSlider_->setObjectName(QStringLiteral("clipPlaybackAccurateProgressSlider"));
  // A slider holds whole numbers, so a position from 0 to 1 is spread over this range.
  // setAccurateSliderValue multiplies by the scale and the handler below divides by it.
  clipPlaybackAccurateProgressSlider_->setRange(0, kAccurateSliderScale);
  clipPlaybackAccurateProgressSlider_->setMinimumWidth(320);
  popoverLayout->addWidget(scrubItemNameField_, 0, 0, 1, 2);
  popoverLayout->addWidget(scrubPositionField_, 1, 0);
  popoverLayout->addWidget(scrubRemainingField_, 1, 1);
  popoverLayout->addWidget(clipPlaybackAccurateProgressSlider_, 2, 0, 1, 2);
  // Reports the start and the end of a drag separately from the values in between, so the
  // controller can tell a drag in progress from single changes.
  auto* accurateSliderCell = new PlaybackAccurateSliderCell(clipPlaybackAccurateProgressSlider_);
  accurateSliderCell->setDelegate({[this] {
                                     if (controller_) controller_->userStartedDraggingClipPlaybackAccurateProgressSlider();
                                   },
                                   [this] {
                                     if (controller_) controller_->userStoppedDraggingClipPlaybackAccurateProgressSlider();
                                   }});
  // valueChanged also fires when code moves the slider, unlike the buttons' clicked.
  // setAccurateSliderValue therefore blocks the slider's signals while it shows the playing
  // position; otherwise that position would return here as a seek.
  connect(clipPlaybackAccurateProgressSlider_, &QSlider::valueChanged, this, [this](int value) {
    if (controller_) controller_->clipPlaybackAccurateProgressSliderAction(double(value) / kAccurateSliderScale);
  });

  // The empty table's invitation; drops go through it to the table.
  dropVideoPlaylistHereImageView_ = new QLabel(tableView_->viewport());
  dropVideoPlaylistHereImageView_->setObjectName(QStringLiteral("dropVideoPlaylistHereImageView"));
  dropVideoPlaylistHereImageView_->setPixmap(QPixmap(QStringLiteral(":/images/DropVideoPlaylistHere.png")));
  dropVideoPlaylistHereImageView_->setAlignment(Qt::AlignCenter);
  dropVideoPlaylistHereImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The layout fits the picture to the viewport whenever the table is resized, so it stays in the
  // middle without any code of its own.
  auto* viewportLayout = new QVBoxLayout(tableView_->viewport());
  viewportLayout->addWidget(dropVideoPlaylistHereImageView_);

  // The details level: three segments for the row heights.
  auto* details = new QWidget(footerView_);
  details->setObjectName(QStringLiteral("detailsLevelSegmentedControl"));
  auto* detailsLayout = new QHBoxLayout(details);
  detailsLayout->setContentsMargins(0, 0, 0, 0);
  detailsLayout->setSpacing(0);
  auto* group = new QButtonGroup(details);
  group->setExclusive(true);
  const QStringList titles = {tr("S"), tr("M"), tr("L")};
  for (int i = 0; i < 3; ++i) {
    const QByteArray name = "detailsLevelSegment" + QByteArray::number(i);
    QToolButton* segment = makeButton(details, name.constData(), titles[i], true);
    segment->setToolTip(tr("Details level %1").arg(i));
    // The id is the details level itself, so idClicked delivers 0, 1 or 2 without a lookup.
    group->addButton(segment, i);
    detailsLayout->addWidget(segment);
    detailsLevelSegments_[std::size_t(i)] = segment;
  }
  detailsLevelSegments_[std::size_t(std::min<uint64_t>(detailsLevel_, 2))]->setChecked(true);
  // idClicked comes from clicks alone. The handler below can check a segment after a change made
  // elsewhere without asking the controller for that change again.
  connect(group, &QButtonGroup::idClicked, this, [this](int level) {
    if (controller_) controller_->detailsLevelSegmentedControlPushed(level);
  });
  // The signal carries the level as it was given, possibly above 2; a level of 4, for example,
  // checks the third segment.
  connect(this, &PlaylistWindow::detailsLevelDidChange, this, [this](int level) {
    detailsLevelSegments_[std::size_t(std::clamp(level, 0, 2))]->setChecked(true);
  });
  // At this point the footer holds the clip count at index 0 and the stretch at index 1, so the
  // control lands directly after the count and the stretch moves to its right.
  footer->insertWidget(1, details);
}

void PlaylistWindow::setClipProgressValue(double value) { clipPlaybackProgressView_->setDoubleValue(value); }

void PlaylistWindow::setPlaylistProgressValue(double value) { playlistPlaybackProgressView_->setDoubleValue(value); }

void PlaylistWindow::setAccurateSliderValue(double value) {
  // Blocks signals for the length of this function, so that showing a position is not taken for
  // the operator moving the slider.
  const QSignalBlocker blocker(clipPlaybackAccurateProgressSlider_);
  clipPlaybackAccurateProgressSlider_->setValue(int(std::lround(std::clamp(value, 0.0, 1.0) * kAccurateSliderScale)));
}

void PlaylistWindow::setScrubTimes(double position, double remaining) {
  scrubPositionField_->setText(timeFormatter_.stringForObjectValue(position));
  scrubRemainingField_->setText(timeFormatter_.stringForObjectValue(remaining));
}

bool PlaylistWindow::isScrubPopoverShown() const { return scrubPopover_->isVisible(); }

void PlaylistWindow::showScrubPopover(const QString& itemName) {
  scrubItemNameField_->setText(itemName);
  // Styles and sizes the popover before it is visible, because the placement below needs its width
  // and height.
  scrubPopover_->ensurePolished();
  scrubPopover_->adjustSize();
  // Centred on the counters' top edge, above it, or below their bottom edge when the screen has
  // no room above; placed again once shown, at its final size.
  const auto place = [this] {
    const QPoint top = countersBackgroundView_->mapToGlobal(QPoint(countersBackgroundView_->width() / 2, 0));
    const QScreen* screen = countersBackgroundView_->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // With the counters' top edge at 100 and a popover 120 high, y is -20. On a screen starting at
    // 0 that is out of view, so with counters 90 high the popover goes to 100 + 90 = 190, just
    // below them.
    int y = top.y() - scrubPopover_->height();
    if (available.isValid() && y < available.top()) y = top.y() + countersBackgroundView_->height();
    int x = top.x() - scrubPopover_->width() / 2;
    // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to 1919 a popover
    // 340 wide may start at 1580 at most. The max keeps the upper bound from falling below the
    // lower one, which std::clamp does not allow, when the popover is wider than the screen.
    if (available.isValid()) x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - scrubPopover_->width()));
    scrubPopover_->move(x, y);
  };
  place();
  scrubPopover_->show();
  place();
}

// Brings the four menu entries and the two pop-ups to the same choice. Neither setChecked nor
// setCurrentIndex triggers the handlers connected here, so the update does not come back to the
// controller.
void PlaylistWindow::setCounterMenuStates(bool playlistElapsed, bool playlistRemaining) {
  counterMenuItems_[0]->setChecked(playlistElapsed);
  counterMenuItems_[1]->setChecked(!playlistElapsed);
  counterMenuItems_[2]->setChecked(playlistRemaining);
  counterMenuItems_[3]->setChecked(!playlistRemaining);
  elapsedCounterPopUpButton_->setCurrentIndex(playlistElapsed ? 1 : 0);
  remainingCounterPopUpButton_->setCurrentIndex(playlistRemaining ? 1 : 0);
}

void PlaylistWindow::setLockButtonImage(const QString& imageName) {
  enablePlaybackControlsButton_->setIcon(QIcon(QStringLiteral(":/images/%1.png").arg(imageName)));
  enablePlaybackControlsButton_->setProperty("imageName", imageName);
}

void PlaylistWindow::setDropHereImageHidden(bool hidden) { dropVideoPlaylistHereImageView_->setHidden(hidden); }

void PlaylistWindow::scrollRowToVisibleAfterRelayout(int64_t row) {
  if (row < 0 || row >= model_->rowCount()) return;
  // Once the rows have their new heights.
  QPointer<PlaylistWindow> self(this);
  // The row count is tested again when the call runs, since rows can be removed while it waits in
  // the event queue.
  QMetaObject::invokeMethod(
      this,
      [self, row] {
        if (self && row < self->model_->rowCount()) self->tableView_->scrollTo(self->model_->index(int(row)));
      },
      Qt::QueuedConnection);
}

// -- adding files --

void PlaylistWindow::runOpenPanel(const OpenPanelOptions& options,
                                  std::function<void(const QList<QUrl>&)> completion) {
  // A window whose controller has gone answers nothing.
  openPlaylistOpenPanel(this, options, [window = QPointer<PlaylistWindow>(this), completion](const QList<QUrl>& urls) {
    if (window && window->controller_ && completion) completion(urls);
  });
}

int64_t PlaylistWindow::selectedRowMostRecentlyAdded() const {
  const QItemSelectionModel* selection = tableView_->selectionModel();
  const QModelIndex current = selection ? selection->currentIndex() : QModelIndex();
  // The current row is the one the operator last clicked or reached.
  if (current.isValid() && selection->isRowSelected(current.row(), current.parent())) return current.row();
  // select() in selectRows leaves the current row where it was, so that row can lie outside the
  // selection. The base class then chooses among the selected rows.
  return PlaylistWindowView::selectedRowMostRecentlyAdded();
}

// -- editing commands --

void PlaylistWindow::buildEditingCommands() {
  using Command = void (PlaylistWindowController::*)();
  clipMenu_ = new QMenu(tr("Clip"), this);
  clipMenu_->setObjectName(QStringLiteral("clipMenu"));
  // Makes an entry for a controller command without arguments. The action is returned for callers
  // that need it later, as the entry for the in and out points does.
  const auto add = [this](QMenu* menu, const char* name, const QString& title, Command command) {
    QAction* action = menu->addAction(title);
    action->setObjectName(QLatin1String(name));
    // The command as a callable object: the member pointer is not kept in the slot itself.
    std::function<void(PlaylistWindowController&)> run = std::mem_fn(command);
    connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
      if (controller_) run(*controller_);
    });
    return action;
  };
  add(clipMenu_, "replaceClipAction", tr("Replace Clip…"), &PlaylistWindowController::replaceClip);
  add(clipMenu_, "setImageDurationAction", tr("Set Still Image Duration…"), &PlaylistWindowController::setImageDuration);
  clipMenu_->addSeparator();
  add(clipMenu_, "addLiveClipAction", tr("New Live Clip…"), &PlaylistWindowController::addLiveClip);
  add(clipMenu_, "addOfflineClipAction", tr("New Offline Clip…"), &PlaylistWindowController::addOfflineClip);
  clipMenu_->addSeparator();
  add(clipMenu_, "checkForMissingClipsAction", tr("Check for Missing Clips"),
      &PlaylistWindowController::checkForMissingClips);
  const QList<QAction*> menus = menuBar()->actions();
  // Before the Window menu.
  if (menus.isEmpty()) {
    menuBar()->addMenu(clipMenu_);
  } else {
    menuBar()->insertMenu(menus.last(), clipMenu_);
  }

  // The row menu's entries.
  connect(editLiveClipMenuItem_, &QAction::triggered, this, [this] {
    // These are the items that tableViewMenuForRows stored when the menu was opened, so the
    // command applies to them even if the table's selection has changed since.
    const QList<PlaylistItem::Ptr> items = editLiveClipMenuItem_->data().value<QList<PlaylistItem::Ptr>>();
    if (controller_) controller_->editLiveClipMenuItemAction(std::vector<PlaylistItem::Ptr>(items.begin(), items.end()));
  });
  connect(revealInFinderMenuItem_, &QAction::triggered, this, [this] {
    if (controller_) controller_->revealInFinder();
  });
  connect(singleRowMenuItem_, &QAction::triggered, this, [this] {
    if (controller_) controller_->setAttributesContextualTarget();
  });
  // Appended behind the existing row commands; the MIDI entries follow later, after a separator.
  QAction* inOutPoints = add(clipContextualMenu_, "inOutPointMenuItem", tr("Edit In and Out Points…"),
                             &PlaylistWindowController::setInOutPointContextualTarget);
  // tableViewMenuForRows sets the attributes entry before the menu opens, so copying its state at
  // this moment keeps both single-row commands in step. The action is also the connection's
  // context, which ends the connection with the action.
  connect(clipContextualMenu_, &QMenu::aboutToShow, inOutPoints,
          [this, inOutPoints] { inOutPoints->setEnabled(singleRowMenuItem_->isEnabled()); });
}

void PlaylistWindow::runStillImageDurationSheet(std::function<void(int returnCode, double seconds)> didEnd) {
  // One panel for the window's life: its field keeps the last value.
  if (!stillImageDurationPanel_) stillImageDurationPanel_ = new StillImageDurationDialog(this);
  StillImageDurationDialog* panel = stillImageDurationPanel_;
  // Drops a handler left from an earlier run that has not finished. Otherwise one answer would
  // call both the old didEnd and the new one.
  panel->disconnect(this);
  // The panel is reused, so the connection must last for one answer only. The handler turns Qt's
  // result into 1 for accepted and 0 for anything else, the same codes that runLiveClipSheet uses.
  connect(panel, &QDialog::finished, this, [panel, didEnd = std::move(didEnd)](int result) {
    didEnd(result == QDialog::Accepted ? 1 : 0, panel->seconds());
  }, Qt::SingleShotConnection);
  panel->open();
}

void PlaylistWindow::runLiveClipSheet(std::shared_ptr<LiveClipSheet> sheet, std::function<void(int returnCode)> didEnd) {
  // At most one live clip panel is current: a new request schedules the previous one for deletion
  // and takes its place.
  if (makeLiveClipPanel_) makeLiveClipPanel_->deleteLater();
  auto* panel = new LiveClipDialog(this, std::move(sheet));
  makeLiveClipPanel_ = panel;
  connect(panel, &QDialog::finished, this, [this, panel, didEnd = std::move(didEnd)](int result) {
    // The test matters when a newer panel has already replaced this one, whose pointer must then
    // stay. Clearing it before didEnd also lets didEnd open the next panel with nothing left to
    // replace.
    if (makeLiveClipPanel_ == panel) makeLiveClipPanel_ = nullptr;
    panel->deleteLater();
    didEnd(result == QDialog::Accepted ? 1 : 0);
  });
  panel->open();
}

void PlaylistWindow::liveClipSheetSourcesChanged() {
  if (makeLiveClipPanel_) makeLiveClipPanel_->reloadSourcePopUp();
}

void PlaylistWindow::runOfflineClipPanel(const OfflineClipPanelOptions& options,
                                         std::function<void(const std::optional<OfflineClipPanelAnswer>&)> completion) {
  // makeOfflineClipPanel fills this in with the duration field it adds to the panel. The handler
  // reads the field while the panel still exists.
  QDoubleSpinBox* durationField = nullptr;
  QFileDialog* panel = makeOfflineClipPanel(this, options.proposedName, options.duration, &durationField);
  connect(panel, &QDialog::finished, this, [panel, durationField, completion = std::move(completion)](int result) {
    // Stays empty when the panel was cancelled or no file was chosen. completion runs in either
    // case, so the caller always learns that the panel is done.
    std::optional<OfflineClipPanelAnswer> answer;
    const QStringList files = panel->selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty()) answer = OfflineClipPanelAnswer{files.first(), durationField->value()};
    panel->deleteLater();
    completion(answer);
  });
  panel->open();
}

// -- search and scrolling --

void PlaylistWindow::buildSearchAndScrolling() {
  // The window's own scrolls move the table by pixels.
  tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  QScrollBar* scrollBar = tableView_->verticalScrollBar();
  // Hears of scrolling from any source: the wheel, the scroll bar, and each step of the animation
  // made below.
  connect(scrollBar, &QScrollBar::valueChanged, this, [this] {
    if (controller_) controller_->playlistBoundsChanged();
  });
  // Animates the scroll bar's value, which moves the table along with it. This works smoothly
  // because the table scrolls by pixels; by rows it would jump.
  scrollAnimation_ = new QPropertyAnimation(scrollBar, "value", this);
  scrollAnimation_->setObjectName(QStringLiteral("scrollAnimation"));
  scrollAnimation_->setDuration(300);
  connect(scrollAnimation_, &QAbstractAnimation::finished, this, [this] {
    // Takes the completion out of the member before running it, so that the completion can start
    // another scroll and leave a completion of its own there.
    std::function<void()> completion = std::exchange(scrollCompletion_, {});
    if (controller_ && completion) completion();
  });

  // The search bar goes above the table and pushes it down.
  searchView_ = new PlaylistSearchBar(playlistBackgroundView_);
  if (auto* playlistLayout = qobject_cast<QVBoxLayout*>(playlistBackgroundView_->layout())) {
    playlistLayout->insertWidget(0, searchView_);
  }
  searchView_->searchField()->setCommandHandler([this](const QString& selector) {
    return controller_ && controller_->control(selector);
  });
  // textEdited fires for typing and not for setText, so setSearchFieldText can fill the field
  // without starting a search.
  connect(searchView_->searchField(), &QLineEdit::textEdited, this, [this] {
    if (controller_) controller_->searchFieldChanged();
  });
  connect(searchView_, &PlaylistSearchBar::segmentPushed, this, [this](int segment) {
    if (controller_) controller_->findPreviousNextSoundClipSegmentedControlPushed(segment);
  });

  // The wrap overlay: dark grey with rounded corners, over the middle of the table.
  returnToBeginningEndingView_ = new VNKColorView(playlistBackgroundView_);
  returnToBeginningEndingView_->setObjectName(QStringLiteral("returnToBeginningEndingView"));
  returnToBeginningEndingView_->setColor(QColor(0x30, 0x30, 0x30), 0.85);
  returnToBeginningEndingView_->setRoundedPath(true, 14.0f);
  // Clicks pass through the overlay to the rows under it, so the table stays usable while the
  // picture fades.
  returnToBeginningEndingView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* overlayLayout = new QVBoxLayout(returnToBeginningEndingView_);
  overlayLayout->setContentsMargins(16, 16, 16, 16);
  returnToBeginningEndingImageView_ = new QLabel(returnToBeginningEndingView_);
  returnToBeginningEndingImageView_->setObjectName(QStringLiteral("returnToBeginningEndingImageView"));
  returnToBeginningEndingImageView_->setAlignment(Qt::AlignCenter);
  overlayLayout->addWidget(returnToBeginningEndingImageView_);
  returnToBeginningEndingView_->resize(112, 112);
  // The fades change this effect's opacity, since a child widget has no opacity property of its
  // own. setGraphicsEffect makes the view the effect's owner.
  returnToBeginningEndingOpacity_ = new QGraphicsOpacityEffect(returnToBeginningEndingView_);
  returnToBeginningEndingOpacity_->setOpacity(0.0);
  returnToBeginningEndingView_->setGraphicsEffect(returnToBeginningEndingOpacity_);
  returnToBeginningEndingView_->hide();
  // Runs the two fades one after the other: half a second in and one and a half out, two seconds
  // in all.
  auto* overlay = new QSequentialAnimationGroup(this);
  overlay->setObjectName(QStringLiteral("returnToBeginningEndingAnimation"));
  auto* fadeIn = new QPropertyAnimation(returnToBeginningEndingOpacity_, "opacity", overlay);
  fadeIn->setDuration(500);
  fadeIn->setStartValue(0.0);
  fadeIn->setEndValue(1.0);
  auto* fadeOut = new QPropertyAnimation(returnToBeginningEndingOpacity_, "opacity", overlay);
  fadeOut->setDuration(1500);
  fadeOut->setStartValue(1.0);
  fadeOut->setEndValue(0.0);
  // At the end the overlay is fully transparent but still shown, so it is hidden to take no
  // further part in painting.
  connect(overlay, &QAbstractAnimation::finished, returnToBeginningEndingView_, &QWidget::hide);
  returnToBeginningEndingAnimation_ = overlay;

  // The find commands, Ctrl+F, Ctrl+G and Ctrl+Shift+G, and Now, reach the window wherever the
  // focus is in it, the search field included.
  struct FindAction {
    const char* name;
    QString title;
    QKeySequence keys;
    // Tells the controller which find command was chosen: 1 shows the search, 2 goes to the next
    // match and 3 to the previous one.
    int tag;
  };
  const FindAction findActions[] = {
      {"findAction", tr("Find…"), QKeySequence(Qt::CTRL | Qt::Key_F), 1},
      {"findNextAction", tr("Find Next"), QKeySequence(Qt::CTRL | Qt::Key_G), 2},
      {"findPreviousAction", tr("Find Previous"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), 3},
  };
  for (const FindAction& find : findActions) {
    auto* action = new QAction(find.title, this);
    action->setObjectName(QLatin1String(find.name));
    action->setShortcut(find.keys);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setData(find.tag);
    addAction(action);
    // The tag is copied into the handler, because the array of find commands exists only while
    // this method runs.
    connect(action, &QAction::triggered, this, [this, tag = find.tag] {
      if (controller_) controller_->performFindPanelAction(tag);
    });
  }
  // Gets no shortcut here; it is added to the window under its object name so that it can be found
  // and triggered.
  auto* nowAction = new QAction(tr("Now Playing"), this);
  nowAction->setObjectName(QStringLiteral("nowAction"));
  addAction(nowAction);
  connect(nowAction, &QAction::triggered, this, [this] {
    if (controller_) controller_->now();
  });
}

QAbstractAnimation* PlaylistWindow::scrollAnimation() const { return scrollAnimation_; }

QWidget* PlaylistWindow::returnToBeginningEndingView() const { return returnToBeginningEndingView_; }

QRectF PlaylistWindow::rectOfRow(int64_t row) const {
  if (row < 0 || row >= model_->rowCount()) return QRectF();
  const QRect rect = tableView_->visualRect(model_->index(int(row)));
  // visualRect measures from the viewport's corner, so adding the scroll values gives a position
  // within the whole list. A row seen at -20 with the table scrolled by 120 lies at 100. rectOfRow
  // and visibleRect share these coordinates and can be compared directly.
  return QRectF(rect.translated(tableView_->horizontalScrollBar()->value(), tableView_->verticalScrollBar()->value()));
}

QRectF PlaylistWindow::visibleRect() const {
  const QSize size = tableView_->viewport()->size();
  return QRectF(tableView_->horizontalScrollBar()->value(), tableView_->verticalScrollBar()->value(), size.width(),
                size.height());
}

// Takes the row under the viewport's top left corner, even if it is partly scrolled away. An empty
// table gives 0, so a caller cannot tell it from a table at its first row.
int64_t PlaylistWindow::firstVisibleRow() const {
  const QModelIndex index = tableView_->indexAt(QPoint(0, 0));
  return index.isValid() ? index.row() : 0;
}

// Brings the given position of the list to the top left of the viewport. The completion runs once
// the table has arrived, which can be before this method returns.
void PlaylistWindow::scrollToOrigin(const QPointF& origin, bool animated, std::function<void()> completion) {
  QScrollBar* vertical = tableView_->verticalScrollBar();
  // A scroll of the window's own that is still on its way ends where it is.
  if (scrollAnimation_->state() != QAbstractAnimation::Stopped) {
    // stop() before the end does not emit finished, so the interrupted scroll's completion has to
    // be run here, or its caller would wait for it forever.
    scrollAnimation_->stop();
    std::function<void()> previous = std::exchange(scrollCompletion_, {});
    if (controller_ && previous) previous();
  }
  tableView_->horizontalScrollBar()->setValue(int(origin.x()));
  // A request beyond the end stops at the last possible position: with a range of 0 to 800, asking
  // for 1000 scrolls to 800.
  const int target = std::clamp(int(origin.y()), vertical->minimum(), vertical->maximum());
  // With no distance to cover there is nothing to animate, so the completion runs at once and not
  // after 300 milliseconds of standing still.
  if (!animated || target == vertical->value()) {
    vertical->setValue(target);
    if (completion) completion();
    return;
  }
  // Stored before the animation starts, so that it is in place for the finished handler.
  scrollCompletion_ = std::move(completion);
  scrollAnimation_->setStartValue(vertical->value());
  scrollAnimation_->setEndValue(target);
  scrollAnimation_->start();
}

void PlaylistWindow::setTableScrolling(bool scrolling) { tableView_->setScrolling(scrolling); }

bool PlaylistWindow::isSearchViewShown() const { return searchView_->isShown(); }

void PlaylistWindow::setSearchViewShown(bool shown) {
  if (shown) {
    // A hidden field cannot take the focus, so the bar is shown first. Selecting the old text lets
    // the operator type over it.
    searchView_->setShown(true);
    searchView_->searchField()->setFocus();
    searchView_->searchField()->selectAll();
  } else {
    // The window's keys go through the table again.
    tableView_->setFocus();
    // Hidden after the focus has moved. Hiding the field while it still had the focus would let Qt
    // pick the next widget for it.
    searchView_->setShown(false);
  }
}

QString PlaylistWindow::searchFieldText() const { return searchView_->searchField()->text(); }

void PlaylistWindow::setSearchFieldText(const QString& text) { searchView_->searchField()->setText(text); }

void PlaylistWindow::setMatchNumberText(const QString& text) { searchView_->matchNumberLabel()->setText(text); }

void PlaylistWindow::setReturnToBeginningEndingImage(const QString& imageName) {
  returnToBeginningEndingImageView_->setPixmap(QPixmap(QStringLiteral(":/images/%1.png").arg(imageName)));
  returnToBeginningEndingImageView_->setProperty("imageName", imageName);
}

void PlaylistWindow::showReturnToBeginningEndingView() {
  const QRect table = tableView_->geometry();
  // Both views share a parent, so the table's geometry can be used as it is. With the table's
  // centre at 200, 150 and the overlay's own centre at 55, 55, the overlay moves to 145, 95.
  returnToBeginningEndingView_->move(table.center() - returnToBeginningEndingView_->rect().center());
  returnToBeginningEndingView_->raise();
  returnToBeginningEndingView_->show();
  // start() does nothing while the animation is running, so it is stopped first to begin again
  // from the fade in. A stop midway does not emit finished, so the view stays shown.
  returnToBeginningEndingAnimation_->stop();
  returnToBeginningEndingAnimation_->start();
}

// -- speed and jog/shuttle bar --
void PlaylistWindow::buildSpeedBar(QVBoxLayout* layout, QHBoxLayout* footer) {
  speedView_ = new PlaylistSpeedBar(patternView_);
  // The constructor put this label into the footer. It leaves that layout before the speed bar
  // takes it over, since a widget should belong to one layout at a time.
  footer->removeWidget(label(Field::speedLabel));
  speedView_->setSpeedField(label(Field::speedLabel));
  speedView_->speedSlider()->cell().setDrawSpecialMark(true);
  speedView_->speedSlider()->cell().setController({[this] {
                                                     if (controller_) controller_->userStartedDraggingSlider();
                                                   },
                                                   [this] {
                                                     if (controller_) controller_->userStoppedDraggingSlider();
                                                   }});
  // The layout holds the header at 0, the table's background at 1 and the footer at 2, so the bar
  // takes index 2 and pushes the footer to 3.
  layout->insertWidget(layout->indexOf(footerView_), speedView_);
  connect(speedView_, &PlaylistSpeedBar::speedValueChanged, this, [this](double position) {
    if (controller_) controller_->speedValueChanged(position);
  });
  connect(speedView_, &PlaylistSpeedBar::jogShuttleValueChanged, this, [this](double value) {
    if (controller_) controller_->jogShuttleValueChanged(value);
  });
  connect(speedView_, &PlaylistSpeedBar::jogShuttlePressed, this, [this] {
    if (controller_) controller_->setReturningJoggleToZeroToFalse();
  });
  connect(speedView_, &PlaylistSpeedBar::jogShuttleReleased, this, [this] {
    if (controller_) controller_->jogShuttleReleased();
  });
  connect(speedView_, &PlaylistSpeedBar::jogShuttleReturnedToZero, this, [this] {
    if (controller_) controller_->jogShuttleReturnedToZero();
  });
  // The bar starts hidden, without animation, until setSpeedViewShown asks for it.
  speedView_->setShown(false, false);
}

bool PlaylistWindow::isSpeedViewShown() const { return speedView_->isShown(); }

// A window that is not on screen switches at once, because nobody would see the bar slide.
void PlaylistWindow::setSpeedViewShown(bool shown, bool animated) { speedView_->setShown(shown, animated && isVisible()); }

void PlaylistWindow::setSpeedSliderPosition(double position) { speedView_->setSpeedSliderPosition(position); }

void PlaylistWindow::redrawJogShuttleSlider() { speedView_->jogShuttleSlider()->update(); }

void PlaylistWindow::returnJogShuttleToZero() { speedView_->returnJogShuttleToZero(); }

// -- MIDI assignment --

void PlaylistWindow::buildMIDIAssignment() {
  // Looks the controller up on each call, so the MIDI controls of a detached window get null and
  // no dangling address.
  const auto delegate = [this]() -> PlaylistWindowMIDI* { return controller_ ? &controller_->midiAssignment() : nullptr; };
  for (QToolButton* button : {loopButton_, chainButton_, cueButton_, alphaKeyButton_}) {
    MIDIAssignableButton::attach(button, delegate);
  }
  // The segments' container is not kept in a member, so it is found by the object name that
  // buildHeader gave it.
  if (auto* segmented = findChild<QWidget*>(QStringLiteral("playbackControlsSegmentedControl"))) {
    MIDIAssignableSegmentedControl::attach(segmented, delegate);
  }

  using Command = void (PlaylistWindowController::*)();
  const auto add = [this](const char* name, const QString& title, Command command) {
    QAction* action = clipContextualMenu_->addAction(title);
    action->setObjectName(QLatin1String(name));
    std::function<void(PlaylistWindowController&)> run = std::mem_fn(command);
    connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
      if (controller_) run(*controller_);
    });
  };
  // buildMenus has already filled the row menu, so the separator and the MIDI entries come at its
  // end.
  clipContextualMenu_->addSeparator();
  add("assignMIDINoteMenuItem", tr("Assign MIDI Note\u2026"), &PlaylistWindowController::assignMIDINoteToClip);
  add("clearMIDINoteMenuItem", tr("Clear MIDI Note"), &PlaylistWindowController::clearMIDINoteFromClip);
  add("configureMIDIOutputMenuItem", tr("Configure MIDI Output\u2026"),
      &PlaylistWindowController::configureMIDIOutputForClip);
}

void PlaylistWindow::showMIDIAssignmentSheet() {
  // The dialog is made on first use and then kept for the window's life. Its callback therefore
  // reads controller_ at the time of the press and not when the dialog was made.
  if (!midiAssignmentWindow_) {
    midiAssignmentWindow_ = new MIDIAssignmentDialog(this, [this] {
      if (controller_) controller_->cancelMIDIAssignment();
    });
  }
  midiAssignmentWindow_->open();
}

void PlaylistWindow::closeMIDIAssignmentSheet() {
  // Does nothing when the dialog has never been shown, so the controller may call this without
  // knowing.
  if (midiAssignmentWindow_) midiAssignmentWindow_->closeSheet();
}

void PlaylistWindow::showMIDIOutputConfigurationSheet(const QString& channel, const QString& note) {
  if (!midiOutputConfigurationWindow_) {
    midiOutputConfigurationWindow_ = new MIDIOutputConfigurationDialog(
        this,
        [this] {
          if (controller_) controller_->OKMIDIOutputConfigurationDialog();
        },
        [this] {
          if (controller_) controller_->cancelMIDIOutputConfigurationDialog();
        });
  }
  // Filled in on each showing, before opening, because the dialog is reused and would otherwise
  // show the values of the previous clip.
  midiOutputConfigurationWindow_->setFields(channel, note);
  midiOutputConfigurationWindow_->open();
}

void PlaylistWindow::closeMIDIOutputConfigurationSheet() {
  if (midiOutputConfigurationWindow_) midiOutputConfigurationWindow_->closeSheet();
}

QString PlaylistWindow::midiOutputChannelText() const {
  // Before the dialog has been made, the text is empty, which looks the same as a field left
  // blank.
  return midiOutputConfigurationWindow_ ? midiOutputConfigurationWindow_->channelText() : QString();
}

QString PlaylistWindow::midiOutputNoteText() const {
  return midiOutputConfigurationWindow_ ? midiOutputConfigurationWindow_->noteText() : QString();
}

void PlaylistWindow::setMIDIOutputConfigurationMessage(const QString& text) {
  // A message that arrives before the dialog exists is dropped and does not appear when the dialog
  // is first shown.
  if (midiOutputConfigurationWindow_) midiOutputConfigurationWindow_->setMessage(text);
}
