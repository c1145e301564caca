/*
 * Builds the playlist window and acts as a thin view between Qt and a controller. Clicks, keys,
 * selection and activation changes go out to the controller, which drives the labels, buttons and
 * table back through the setters. Closing takes two passes: a user's close is refused and handed
 * to the controller, and closeWindow() later closes for real. The controller pointer may become
 * null through detachController(), so each use of it is guarded. After that call the window is
 * hidden, its table is empty and a further close is simply accepted.
 */
#include "PlaylistWindow.h"

#include "CaldraneResources.h"
#include "PlaylistDocument.h"
#include "PlaylistTableModel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The order must follow the Field enum: the constructor names labels_[i] from entry i, while
// label() indexes the same array by enum value. A swapped pair would put an object name on the
// wrong label.
const char* const kFieldNames[] = {"elapsedBigTextField",        "remainingBigTextField", "elapsedTextField",
                                   "durationTextField",          "clipInfoTextField",     "playerDescriptionLabel",
                                   "selectedClipCountTextField", "clipCountTextField",    "speedLabel"};

const QString kCounterFontPath = QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf");

// The name is copied into the button's object name, so a caller may pass a temporary buffer, as
// the segment loop does.
QToolButton* makeButton(QWidget* parent, const char* name, const QString& text, bool checkable) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setText(text);
  button->setCheckable(checkable);
  // Keys belong to the window's controller, not to a focused button.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

// The font is loaded once, on the first call, which needs a running QApplication. A missing or
// unreadable file gives an empty string that is remembered too, and the constructor then keeps the
// default family.
QString PlaylistWindow::counterFontFamily() {
  static const QString family = [] {
    if (QFile::exists(kCounterFontPath)) {
      const int id = QFontDatabase::addApplicationFont(kCounterFontPath);
      const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
      if (!families.isEmpty()) return families.front();
    }
    return QString();
  }();
  return family;
}

PlaylistWindow::PlaylistWindow(PlaylistWindowController* controller, PlaylistDocument& document)
    : controller_(controller) {
  initCaldraneResources();
  setObjectName(QStringLiteral("PlaylistDocument"));
  // Closing only hides the window; the object stays alive until its owner deletes it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(document.displayName());
  // The observer may fire after the window is gone, so it goes through a QPointer, which becomes
  // null by itself.
  QPointer<PlaylistWindow> self(this);
  document.observeValueForKey(
      QStringLiteral("displayName"),
      [self, &document] {
        if (self) self->setWindowTitle(document.displayName());
      },
      this);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    labels_[i] = new QLabel(central);
    labels_[i]->setObjectName(QLatin1String(kFieldNames[i]));
  }
  layout->addWidget(label(Field::playerDescriptionLabel));

  QFont counterFont;
  const QString family = counterFontFamily();
  if (!family.isEmpty()) counterFont.setFamily(family);
  counterFont.setBold(true);
  counterFont.setPointSize(34);
  auto* counters = new QHBoxLayout;
  for (Field field : {Field::elapsedBigTextField, Field::remainingBigTextField}) {
    label(field)->setFont(counterFont);
    counters->addWidget(label(field));
  }
  layout->addLayout(counters);
  auto* info = new QHBoxLayout;
  info->addWidget(label(Field::clipInfoTextField), 1);
  info->addWidget(label(Field::elapsedTextField));
  info->addWidget(label(Field::durationTextField));
  layout->addLayout(info);

  auto* transport = new QHBoxLayout;
  auto* segmented = new QWidget(central);
  segmented->setObjectName(QStringLiteral("playbackControlsSegmentedControl"));
  auto* segmentLayout = new QHBoxLayout(segmented);
  segmentLayout->setContentsMargins(0, 0, 0, 0);
  segmentLayout->setSpacing(0);
  const QStringList segmentTitles = {tr("Previous"), tr("Stop"), tr("Pause"), tr("Play"), tr("Next")};
  // The index is the command the controller receives: 0 Previous, 1 Stop, 2 Pause, 3 Play, 4 Next.
  // Reordering the titles without changing the controller would make buttons do the wrong thing.
  for (int i = 0; i < 5; ++i) {
    const QByteArray name = "segment" + QByteArray::number(i);
    segments_[std::size_t(i)] = makeButton(segmented, name.constData(), segmentTitles[i], false);
    // Once setSegmentImages() gives the button an icon, the icon replaces the text, so the tooltip
    // is what still names it.
    segments_[std::size_t(i)]->setToolTip(segmentTitles[i]);
    segments_[std::size_t(i)]->setIconSize(QSize(24, 18));
    segmentLayout->addWidget(segments_[std::size_t(i)]);
    connect(segments_[std::size_t(i)], &QToolButton::clicked, this, [this, i] {
      if (controller_) controller_->playbackControlsPushed(i);
    });
  }
  transport->addWidget(segmented);
  loopButton_ = makeButton(central, "loopButton", tr("Loop"), true);
  chainButton_ = makeButton(central, "chainButton", tr("Chain"), true);
  cueButton_ = makeButton(central, "cueButton", tr("Cue"), true);
  alphaKeyButton_ = makeButton(central, "alphaKeyButton", tr("Key"), true);
  enablePlaybackControlsButton_ = makeButton(central, "enablePlaybackControlsButton", tr("Unlocked"), true);
  // The mode buttons use clicked, not toggled, because clicked is not emitted by setChecked(). The
  // controller can therefore set their state without being called back as if the user had pressed
  // them.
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
  // Qt has already flipped the button when this runs, so lockButtonState() returns the state after
  // the click.
  connect(enablePlaybackControlsButton_, &QToolButton::clicked, this, [this](bool) {
    if (controller_) controller_->lockUnlockButtonPushed();
  });
  for (QToolButton* button : {loopButton_, chainButton_, cueButton_, alphaKeyButton_, enablePlaybackControlsButton_}) {
    transport->addWidget(button);
  }
  transport->addStretch(1);
  layout->addLayout(transport);

  tableView_ = new QTableView(central);
  tableView_->setObjectName(QStringLiteral("tableView"));
  model_ = new PlaylistTableModel(document, this);
  tableView_->setModel(model_);
  tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView_->horizontalHeader()->setStretchLastSection(true);
  tableView_->verticalHeader()->hide();
  // The table normally has the focus and would consume keys such as the arrows itself. The filter
  // offers each key press to the controller first.
  tableView_->installEventFilter(this);
  connect(tableView_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    // Stored before the call, so the row is already current while the controller handles the
    // double click.
    clickedRow_ = index.isValid() ? index.row() : -1;
    if (controller_) controller_->doubleClick(true);
  });
  // setModel() installs a new selection model, so this connection has to come after it or it would
  // watch the wrong object.
  connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (controller_) controller_->tableViewSelectionDidChange();
  });
  layout->addWidget(tableView_, 1);

  auto* footer = new QHBoxLayout;
  footer->addWidget(label(Field::clipCountTextField));
  footer->addStretch(1);
  footer->addWidget(label(Field::speedLabel));
  footer->addWidget(label(Field::selectedClipCountTextField));
  layout->addLayout(footer);

  setCentralWidget(central);
  buildMenus();
  resize(720, 560);
  tableView_->setFocus();
}

PlaylistWindow::~PlaylistWindow() = default;

void PlaylistWindow::buildMenus() {
  // No mnemonics: Alt with a letter belongs to the window's commands.
  QMenu* file = menuBar()->addMenu(tr("File"));
  QAction* closeAction = file->addAction(tr("Close"));
  closeAction->setObjectName(QStringLiteral("closeAction"));
  closeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  // This goes through closeEvent(), so the menu gets the same refusal and hand-over to the
  // controller as the title bar's close button.
  connect(closeAction, &QAction::triggered, this, [this] { close(); });
  QAction* quitAction = file->addAction(tr("Quit"));
  quitAction->setObjectName(QStringLiteral("quitAction"));
  quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quitAction, &QAction::triggered, this, [] { QCoreApplication::quit(); });
  QMenu* window = menuBar()->addMenu(tr("Window"));
  QAction* logAction = window->addAction(tr("Log Window"));
  logAction->setObjectName(QStringLiteral("logWindowAction"));
  connect(logAction, &QAction::triggered, this, [] { PlaylistWindowController::showLogWindow(); });
}

QLabel* PlaylistWindow::label(Field field) const { return labels_[std::size_t(field)]; }

// Translates a Qt key event into the controller's own form, with Control as `command` and Alt as
// `option`. Four keys get their own codes; anything else is a Character, whose text may be empty,
// as for a function key.
PlaylistWindowController::KeyEvent PlaylistWindow::keyEventFromQt(const QKeyEvent& event) {
  using KeyEvent = PlaylistWindowController::KeyEvent;
  KeyEvent key;
  const Qt::KeyboardModifiers modifiers = event.modifiers();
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
      // Letters come from the key code because with Control held the event's text is a control
      // character. Ctrl+Shift+L gives 'a' + 11 = 'l' with `command` and `shift` set, so the
      // characters stay lower case and Shift shows only in its flag.
      if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) {
        key.characters = QChar(u'a' + (event.key() - Qt::Key_A));
      } else {
        key.characters = event.text().toLower();
      }
      break;
  }
  return key;
}

// True means the controller claimed the key and it must go no further. Without a controller
// nothing is claimed and Qt's normal handling applies.
bool PlaylistWindow::forwardKey(QKeyEvent* event) {
  if (!controller_) return false;
  return controller_->keyDown(keyEventFromQt(*event));
}

bool PlaylistWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tableView_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Table navigation keys the window does not claim stay with the table.
    if (forwardKey(key)) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void PlaylistWindow::keyPressEvent(QKeyEvent* event) {
  if (forwardKey(event)) return;
  QMainWindow::keyPressEvent(event);
}

void PlaylistWindow::changeEvent(QEvent* event) {
  // The event does not say which way activation went, so isActiveWindow() is asked. After
  // detachController() no notice is sent.
  if (event->type() == QEvent::ActivationChange && controller_) {
    if (isActiveWindow()) {
      controller_->windowDidBecomeMain();
    } else {
      controller_->windowDidResignMain();
    }
  }
  QMainWindow::changeEvent(event);
}

void PlaylistWindow::closeEvent(QCloseEvent* event) {
  // closing_ is set by closeWindow() and detachController(). Without this test closeWindow() would
  // only ask the controller again and the window could never close.
  if (closing_ || !controller_) {
    event->accept();
    return;
  }
  // The document decides, possibly after asking; the window closes when the document does.
  event->ignore();
  QPointer<PlaylistWindow> self(this);
  // Queued so that the close event has finished before the controller runs, since it may show a
  // question or tear the window down. Window and controller are both checked again because either
  // may be gone by then.
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self && self->controller_) self->controller_->performClose();
      },
      Qt::QueuedConnection);
}

// PlaylistWindowView.

IndexSet PlaylistWindow::selectedRows() const {
  IndexSet rows;
  // selectedRows() reports only rows whose every column is selected, which is why selectRows()
  // spans them from first to last column.
  for (const QModelIndex& index : tableView_->selectionModel()->selectedRows()) rows.insert(std::size_t(index.row()));
  return rows;
}

// Replaces the whole selection, so an empty set clears it. Rows past the end are skipped: with 3
// rows, {1, 5} selects row 1 alone.
void PlaylistWindow::selectRows(const IndexSet& rows) {
  QItemSelection selection;
  for (std::size_t row : rows) {
    if (int(row) >= model_->rowCount()) continue;
    selection.select(model_->index(int(row), 0), model_->index(int(row), PlaylistTableModel::ColumnCount - 1));
  }
  tableView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// A model reset clears the selection without emitting selectionChanged, so the controller gets no
// call for it. A caller that wants the selection kept must read it first and pass it to
// selectRows() afterwards.
void PlaylistWindow::reloadTable() { model_->reload(); }

void PlaylistWindow::setText(Field field, const QString& text) { label(field)->setText(text); }

void PlaylistWindow::setSeconds(Field field, double seconds) {
  label(field)->setText(timeFormatter_.stringForObjectValue(seconds));
}

void PlaylistWindow::setSegmentImages(const QStringList& imageNames) {
  // Stops at the shorter of the two lists: three names for five segments leave the last two icons
  // as they were. The name is also kept as a property, since the icon does not give it back.
  for (std::size_t i = 0; i < segments_.size() && int(i) < imageNames.size(); ++i) {
    const QString path = QStringLiteral(":/images/%1.png").arg(imageNames[int(i)]);
    segments_[i]->setIcon(QIcon(path));
    segments_[i]->setProperty("imageName", imageNames[int(i)]);
  }
}

void PlaylistWindow::setModeButtonStates(bool loop, bool chain, bool cue) {
  loopButton_->setChecked(loop);
  chainButton_->setChecked(chain);
  cueButton_->setChecked(cue);
}

// The lock button is left out, so it stays clickable while the others are disabled. The key button
// is also untouched and has its own setter.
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

// Only 1 means locked; any other value shows as unlocked. Check mark and caption are set together
// here, as a click by itself changes just the check mark.
void PlaylistWindow::setLockButtonState(int state) {
  enablePlaybackControlsButton_->setChecked(state == 1);
  enablePlaybackControlsButton_->setText(state == 1 ? tr("Locked") : tr("Unlocked"));
}

void PlaylistWindow::makeKeyAndOrderFront() {
  show();
  raise();
  activateWindow();
}

void PlaylistWindow::detachController() {
  // Cleared first, so that the selection and activation changes set off by emptying and hiding the
  // window no longer reach the controller.
  controller_ = nullptr;
  model_->detachDocument();
  closing_ = true;
  hide();
}

void PlaylistWindow::beep() { QApplication::beep(); }

void PlaylistWindow::showWindow() { show(); }

void PlaylistWindow::setFrame(const QRectF& frame) {
  // Fractional coordinates are rounded, as widgets are placed on whole pixels.
  const QRect rect = frame.toRect();
  resize(rect.size());
  move(rect.topLeft());
}

void PlaylistWindow::closeWindow() {
  // Must be set before close(), which runs closeEvent() at once and reads it there.
  closing_ = true;
  close();
}
