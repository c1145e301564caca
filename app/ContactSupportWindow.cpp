/*
 * Shows the contact-support window and lets its controls be read and changed by outlet name. Most
 * methods find the widget through `require` and cast it to the Qt class they need, so a missing or
 * unsuitable control leads to no change or a neutral answer. Changes made here to text, choices
 * and dates block signals, so they are not mistaken for the user's input. Tables read their rows
 * from the target through their models, and the end of editing is reported to it by the focus
 * filter. Shakes and fades are remembered, so a new one can replace one still running.
 */
#include "ContactSupportWindow.h"

#include "ContactSupportOutlets.h"
#include "ContactSupportTableModel.h"
#include "ContactSupportWindowTarget.h"
#include "DidChangeTextView.h"
#include "SpinningIndicator.h"
#include "WindowShake.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QSignalBlocker>
#include <QTableView>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>

namespace O = ContactSupportOutlets;

namespace {

constexpr int kAlphaAnimationMilliseconds = 250;
const char kAlphaProperty[] = "caldraneAlpha";

// A widget with a button group below it is treated as a matrix, whose button ids are its row
// numbers. Callers use the null answer to try the widget as a table instead.
QButtonGroup* matrixGroup(const QWidget* matrix) { return matrix ? matrix->findChild<QButtonGroup*>() : nullptr; }

// The palette role a control's text is drawn in.
QPalette::ColorRole textRole(const QWidget* widget) {
  // `setTextColor` and `textColor` must use the same role, or a colour that was set could not be
  // read back.
  if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
      qobject_cast<const QComboBox*>(widget) || qobject_cast<const QDateTimeEdit*>(widget))
    return QPalette::Text;
  if (qobject_cast<const QAbstractButton*>(widget)) return QPalette::ButtonText;
  return QPalette::WindowText;
}

}  // namespace

ContactSupportWindow::ContactSupportWindow(ContactSupportWindowTarget* target, QWidget* parent)
    : QWidget(parent, Qt::Window), target_(target) {
  setObjectName(QStringLiteral("ContactSupportWindow"));
  setWindowTitle(QStringLiteral("Contact Support"));
  setFixedSize(kContentWidth, kContentHeight);
  // The opener is a replaceable function; this default hands links to the desktop.
  urlOpener_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

ContactSupportWindow::~ContactSupportWindow() {
  // The animations are children of the window, and children are destroyed after its own members.
  // Stopping them here keeps them from running on while the window is taken apart.
  for (const QPointer<QPropertyAnimation>& animation : std::as_const(alphaAnimations_))
    if (animation) animation->stop();
  if (shake_) shake_->stop();
}

// Replaces the target in each table model and in both description views, which hold their own
// pointer to it. The reload makes the tables show the new target's rows at once; a null target
// leaves them empty.
void ContactSupportWindow::setTarget(ContactSupportWindowTarget* target) {
  target_ = target;
  for (ContactSupportTableModel* model : std::as_const(tables_)) {
    model->setTarget(target);
    model->reload();
  }
  for (const char* name : {O::problemDescriptionTextView, O::replyDescriptionTextView})
    if (auto* text = outletAs<DidChangeTextView>(QLatin1String(name))) text->setDelegate(target);
}

QWidget* ContactSupportWindow::outlet(const QString& name) const { return outlets_.value(name); }

// The lookup for callers that expect the control to exist: a wrong name is logged and gives null.
// `outlet` does the same lookup silently.
QWidget* ContactSupportWindow::require(const QString& name) const {
  QWidget* widget = outlets_.value(name);
  if (!widget) qWarning("ContactSupportWindow: no control '%s'", qPrintable(name));
  return widget;
}

ContactSupportTableModel* ContactSupportWindow::tableModel(const QString& name) const { return tables_.value(name); }

QColor ContactSupportWindow::colorFor(Color color) {
  switch (color) {
    case Color::Black: return QColor(0, 0, 0);
    case Color::Red: return QColor(255, 0, 0);
    case Color::Blue: return QColor(0, 0, 255);
    case Color::Verified: return QColor(1, 123, 2);
  }
  return QColor(0, 0, 0);
}

QFont ContactSupportWindow::descriptionFont() {
  const QString requested = QStringLiteral("Lucida Grande");
  // The fallback is the system's general font, and the size of 13 points is applied to either
  // choice.
  QFont font = QFontDatabase::hasFamily(requested) ? QFont(requested) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(13);
  return font;
}

// -- The window --

void ContactSupportWindow::showWindow() {
  // The contents are built at the first showing only; later calls bring the same window back with
  // its state.
  if (!loaded_) loadWindow();
  show();
  raise();
  activateWindow();
}

void ContactSupportWindow::closeWindow() { hide(); }

QRectF ContactSupportWindow::windowFrame() const { return QRectF(geometry()); }

void ContactSupportWindow::setWindowFrame(const QRectF& frame) {
  const QRect rect = frame.toRect();
  // The fixed size has to change first, because the old one would limit what `setGeometry` can do.
  setFixedSize(rect.size());
  setGeometry(rect);
  // Laid out directly, since a hidden window gets its resize event only when shown, and a mere
  // move brings none.
  layoutContents();
}

double ContactSupportWindow::contentWidth() const { return width(); }

void ContactSupportWindow::closeEvent(QCloseEvent* event) {
  // The close box only hides the window; the wizard stays.
  event->accept();
}

void ContactSupportWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize can arrive before the controls have been built, when there is nothing to lay out.
  if (loaded_) layoutContents();
}

bool ContactSupportWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && target_) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    // Another window or a pop-up taking the focus does not end the editing.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
      target_->controlTextShouldEndEditing(watched->objectName());
  }
  return QWidget::eventFilter(watched, event);
}

void ContactSupportWindow::shakeWindow() { shakeWindowOn(QGuiApplication::platformName()); }

void ContactSupportWindow::shakeWindowOn(const QString& platformName) {
  // Depending on the platform, either the contents move inside a still window or the window itself
  // moves. Before the contents exist, `shakeTo` receives null and does nothing.
  shakeTo(WindowShake::movesContents(platformName) ? contents_ : this);
}

void ContactSupportWindow::shakeTo(QWidget* target) {
  if (!target) return;
  if (shake_) {
    // A shake under way ends where it began.
    shake_->stop();
    // Stopping leaves the widget wherever the shake had brought it. If it began at x = 100 and
    // stands at 108, it must return to 100 before the position is read below, or repeated shakes
    // would make it drift.
    if (shakeTarget_) shakeTarget_->move(shakeOrigin_);
    delete shake_;
  }
  shakeTarget_ = target;
  shakeOrigin_ = target->pos();
  shake_ = new QPropertyAnimation(target, "pos", this);
  shake_->setDuration(WindowShake::kDurationMilliseconds);
  // The key frames are computed around the starting position and rounded to whole pixels, as `pos`
  // is a QPoint.
  for (const WindowShake::KeyFrame& frame : WindowShake::keyFrames(QPointF(shakeOrigin_), width()))
    shake_->setKeyValueAt(frame.at, frame.position.toPoint());
  shake_->start();
}

// -- Any control --

void ContactSupportWindow::setHidden(const QString& name, bool hidden) {
  if (QWidget* widget = require(name)) widget->setHidden(hidden);
}

bool ContactSupportWindow::isHidden(const QString& name) const {
  const QWidget* widget = require(name);
  return widget ? widget->isHidden() : true;
}

void ContactSupportWindow::setAlpha(const QString& name, double alpha, bool animated) {
  QWidget* widget = require(name);
  if (!widget) return;
  alpha = std::clamp(alpha, 0.0, 1.0);
  // The requested value is recorded at once, so `alpha` reports where a fade is heading and not
  // the opacity of the moment.
  widget->setProperty(kAlphaProperty, alpha);
  // Taking the entry out before stopping means the old animation no longer counts as the widget's
  // current one if its finished handler runs.
  if (QPointer<QPropertyAnimation> running = alphaAnimations_.take(widget)) {
    running->stop();
    delete running;
  }
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (!effect) {
    // A control without an effect is already fully opaque, so there is nothing to change or
    // animate.
    if (alpha >= 1.0) return;
    effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(1.0);
    widget->setGraphicsEffect(effect);
  }
  if (!animated) {
    // Fully opaque controls draw without an effect.
    if (alpha >= 1.0)
      widget->setGraphicsEffect(nullptr);
    else
      effect->setOpacity(alpha);
    return;
  }
  auto* animation = new QPropertyAnimation(effect, "opacity", this);
  animation->setDuration(kAlphaAnimationMilliseconds);
  // A fade starts from the opacity now on screen. If one from 1 to 0 is replaced halfway by one to
  // 1, the new one runs from about 0.5 to 1 without a jump.
  animation->setStartValue(effect->opacity());
  animation->setEndValue(alpha);
  alphaAnimations_.insert(widget, animation);
  QPointer<QWidget> guarded(widget);
  connect(animation, &QPropertyAnimation::finished, this, [this, guarded, animation, alpha] {
    // Only the animation still registered for the widget may remove the entry; a newer one keeps
    // its own.
    if (guarded && alphaAnimations_.value(guarded) == animation) alphaAnimations_.remove(guarded);
    animation->deleteLater();
    if (alpha < 1.0 || !guarded) return;
    // Fully opaque again: the effect goes once the animation that drives it is gone.
    QTimer::singleShot(0, guarded, [this, guarded] {
      // Checked again because another `setAlpha` may have come in since the timer was set; its
      // effect must then stay.
      if (guarded && guarded->property(kAlphaProperty).toDouble() >= 1.0 && !alphaAnimations_.value(guarded))
        guarded->setGraphicsEffect(nullptr);
    });
  });
  animation->start();
}

double ContactSupportWindow::alpha(const QString& name) const {
  const QWidget* widget = require(name);
  if (!widget) return 0.0;
  const QVariant value = widget->property(kAlphaProperty);
  // A control whose alpha was never set has no such property and counts as opaque.
  return value.isValid() ? value.toDouble() : 1.0;
}

void ContactSupportWindow::setEnabled(const QString& name, bool enabled) {
  if (QWidget* widget = require(name)) widget->setEnabled(enabled);
}

bool ContactSupportWindow::isEnabled(const QString& name) const {
  const QWidget* widget = require(name);
  return widget && widget->isEnabled();
}

void ContactSupportWindow::setTextColor(const QString& name, Color color) {
  QWidget* widget = require(name);
  if (!widget) return;
  // Working on a copy of the widget's palette keeps its other roles. `setColor` without a group
  // sets the active, inactive and disabled colours together, so the text keeps this colour when
  // the control is disabled.
  QPalette palette = widget->palette();
  palette.setColor(textRole(widget), colorFor(color));
  widget->setPalette(palette);
}

ContactSupportView::Color ContactSupportWindow::textColor(const QString& name) const {
  const QWidget* widget = require(name);
  if (!widget) return Color::Black;
  const QColor shown = widget->palette().color(textRole(widget));
  // Compares the drawn colour with the known ones; any colour that matches none of them is
  // reported as black.
  for (Color color : {Color::Red, Color::Blue, Color::Verified})
    if (colorFor(color) == shown) return color;
  return Color::Black;
}

// Sets the text of a label, field, text view or button, or the title of a dialog. Pop-ups are not
// handled and end in the warning; their choice is made with `selectItemAtIndex`.
void ContactSupportWindow::setStringValue(const QString& name, const QString& text) {
  QWidget* widget = require(name);
  if (!widget) return;
  const QSignalBlocker blocker(widget);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    // Plain format shows characters such as "<" literally and also undoes the rich format left by
    // an earlier `setHTML`.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
  } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
    field->setText(text);
  } else if (auto* view = qobject_cast<QTextEdit*>(widget)) {
    view->setPlainText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* dialog = qobject_cast<QDialog*>(widget)) {
    dialog->setWindowTitle(text);
  } else {
    qWarning("ContactSupportWindow: '%s' has no text", qPrintable(name));
  }
}

QString ContactSupportWindow::stringValue(const QString& name) const {
  const QWidget* widget = require(name);
  if (auto* label = qobject_cast<const QLabel*>(widget)) {
    if (label->textFormat() == Qt::PlainText) return label->text();
    // Markup is removed, so a label set to "<b>3</b> files" reads as "3 files".
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
  }
  if (auto* field = qobject_cast<const QLineEdit*>(widget)) return field->text();
  if (auto* view = qobject_cast<const QTextEdit*>(widget)) return view->toPlainText();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* popUp = qobject_cast<const QComboBox*>(widget)) return popUp->currentText();
  if (auto* dialog = qobject_cast<const QDialog*>(widget)) return dialog->windowTitle();
  return {};
}

void ContactSupportWindow::setFrame(const QString& name, const QRectF& frame) {
  if (QWidget* widget = require(name)) {
    widget->setGeometry(frame.toRect());
    const QVariant offset = widget->property("caldraneBottomOffset");
    // For a control that carries this property, it holds the distance from the window's bottom
    // edge to the control's top. In a window 500 high, a control moved to y = 420 gets 80.
    // Controls without the property are left without it.
    if (offset.isValid()) widget->setProperty("caldraneBottomOffset", height() - widget->y());
  }
}

QRectF ContactSupportWindow::frame(const QString& name) const {
  const QWidget* widget = require(name);
  return widget ? QRectF(widget->geometry()) : QRectF();
}

void ContactSupportWindow::setAnimating(const QString& name, bool animating) {
  QWidget* widget = require(name);
  if (auto* spinner = qobject_cast<SpinningIndicator*>(widget)) {
    animating ? spinner->startAnimation() : spinner->stopAnimation();
  } else if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
    // A busy bar has an empty range.
    bar->setRange(0, animating ? 0 : 1);
    bar->setValue(0);
  }
}

void ContactSupportWindow::makeFirstResponder(const QString& name) {
  // An empty name means that no control should have the focus.
  if (name.isEmpty()) {
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    return;
  }
  if (QWidget* widget = require(name)) widget->setFocus(Qt::OtherFocusReason);
}

QString ContactSupportWindow::firstResponder() const {
  // The focus may be in an inner part of a control, so the search climbs through the parents to
  // the first widget with an outlet name and stops at the window.
  for (const QWidget* widget = focusWidget(); widget && widget != this; widget = widget->parentWidget())
    if (outlets_.contains(widget->objectName())) return widget->objectName();
  return {};
}

// -- Check boxes and pop-ups --

void ContactSupportWindow::setState(const QString& name, bool on) {
  if (auto* box = qobject_cast<QAbstractButton*>(require(name))) {
    const QSignalBlocker blocker(box);
    box->setChecked(on);
  }
}

bool ContactSupportWindow::state(const QString& name) const {
  const auto* box = qobject_cast<const QAbstractButton*>(require(name));
  return box && box->isChecked();
}

// Attaches one object to each item by position and leaves the titles of existing items alone. With
// two items and three objects, a third item is added whose title is the object itself. Items
// beyond the end of the list keep their old data.
void ContactSupportWindow::setItemRepresentedObjects(const QString& name, const QStringList& objects) {
  auto* popUp = qobject_cast<QComboBox*>(require(name));
  if (!popUp) return;
  const QSignalBlocker blocker(popUp);
  for (int index = 0; index < objects.size(); ++index) {
    if (index >= popUp->count()) popUp->addItem(objects[index]);
    popUp->setItemData(index, objects[index]);
  }
}

void ContactSupportWindow::selectItemAtIndex(const QString& name, int index) {
  if (auto* popUp = qobject_cast<QComboBox*>(require(name))) {
    const QSignalBlocker blocker(popUp);
    // An index of -1 leaves the pop-up with nothing selected.
    popUp->setCurrentIndex(index);
  }
}

int ContactSupportWindow::indexOfSelectedItem(const QString& name) const {
  const auto* popUp = qobject_cast<const QComboBox*>(require(name));
  return popUp ? popUp->currentIndex() : -1;
}

QString ContactSupportWindow::titleOfSelectedItem(const QString& name) const {
  const auto* popUp = qobject_cast<const QComboBox*>(require(name));
  return popUp ? popUp->currentText() : QString();
}

QString ContactSupportWindow::representedObjectOfSelectedItem(const QString& name) const {
  const auto* popUp = qobject_cast<const QComboBox*>(require(name));
  return popUp ? popUp->currentData().toString() : QString();
}

// -- The choice matrix and the tables --

void ContactSupportWindow::selectRow(const QString& name, int row) {
  QWidget* widget = require(name);
  if (QButtonGroup* group = matrixGroup(widget)) {
    if (row < 0) return deselectAll(name);
    if (QAbstractButton* button = group->button(row)) {
      const QSignalBlocker blocker(group);
      button->setChecked(true);
    }
    return;
  }
  if (auto* table = qobject_cast<QTableView*>(widget)) {
    // With the selection model silenced, the target does not hear of this as a choice by the user.
    // The view is not told either, hence the explicit repaint below.
    const QSignalBlocker blocker(table->selectionModel());
    if (row < 0 || row >= table->model()->rowCount()) {
      table->selectionModel()->clearSelection();
    } else {
      const QModelIndex index = table->model()->index(row, 0);
      table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    table->viewport()->update();
  }
}

int ContactSupportWindow::selectedRow(const QString& name) const {
  const QWidget* widget = require(name);
  // `checkedId` is -1 when no button is checked, the same answer as for a table without a
  // selection.
  if (QButtonGroup* group = matrixGroup(widget)) return group->checkedId();
  if (const auto* table = qobject_cast<const QTableView*>(widget)) {
    // The row as selected, also when the data source has fewer rows by now.
    const QItemSelection selection = table->selectionModel()->selection();
    return selection.isEmpty() ? -1 : selection.first().top();
  }
  return -1;
}

void ContactSupportWindow::setRowEnabled(const QString& name, int row, bool enabled) {
  if (QButtonGroup* group = matrixGroup(require(name)))
    if (QAbstractButton* button = group->button(row)) button->setEnabled(enabled);
}

bool ContactSupportWindow::isRowEnabled(const QString& name, int row) const {
  if (QButtonGroup* group = matrixGroup(require(name)))
    if (QAbstractButton* button = group->button(row)) return button->isEnabled();
  return false;
}

void ContactSupportWindow::deselectAll(const QString& name) {
  QWidget* widget = require(name);
  if (QButtonGroup* group = matrixGroup(widget)) {
    const QSignalBlocker blocker(group);
    // An exclusive group won't let its checked button be unchecked, so exclusivity is lifted for
    // the loop and then restored.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons()) button->setChecked(false);
    group->setExclusive(true);
  } else if (auto* table = qobject_cast<QTableView*>(widget)) {
    const QSignalBlocker blocker(table->selectionModel());
    table->selectionModel()->clearSelection();
    table->viewport()->update();
  }
}

// Fetches the table's rows again and puts the selection back silently if its row still exists.
// With row 4 selected and five rows left, row 4 is selected again; with three left, the selection
// is gone.
void ContactSupportWindow::reloadData(const QString& name) {
  ContactSupportTableModel* model = tableModel(name);
  if (!model) {
    // Called for its warning when the name belongs to no control.
    require(name);
    return;
  }
  // As a table keeps its selected row across a reload while that row still exists.
  const int selected = selectedRow(name);
  model->reload();
  if (selected >= 0 && selected < model->rowCount()) {
    selectRow(name, selected);
  } else if (selected >= 0 && target_) {
    // A reset clears the selection without a change signal, so the target is told here that its
    // row is gone.
    target_->tableViewSelectionDidChange(name);
  }
}

// -- Date pickers --

void ContactSupportWindow::setDateValue(const QString& name, const QDateTime& date) {
  if (auto* picker = qobject_cast<QDateTimeEdit*>(require(name))) {
    const QSignalBlocker blocker(picker);
    picker->setDateTime(date);
  }
}

QDateTime ContactSupportWindow::dateValue(const QString& name) const {
  const auto* picker = qobject_cast<const QDateTimeEdit*>(require(name));
  return picker ? picker->dateTime() : QDateTime();
}

void ContactSupportWindow::setMinDate(const QString& name, const QDateTime& date) {
  if (auto* picker = qobject_cast<QDateTimeEdit*>(require(name))) {
    // A new limit can push the shown date into range; with the signals blocked, that correction is
    // not announced. An invalid date removes the limit, here and in `setMaxDate`.
    const QSignalBlocker blocker(picker);
    if (date.isValid())
      picker->setMinimumDateTime(date);
    else
      picker->clearMinimumDateTime();
  }
}

void ContactSupportWindow::setMaxDate(const QString& name, const QDateTime& date) {
  if (auto* picker = qobject_cast<QDateTimeEdit*>(require(name))) {
    const QSignalBlocker blocker(picker);
    if (date.isValid())
      picker->setMaximumDateTime(date);
    else
      picker->clearMaximumDateTime();
  }
}

// -- Links --

void ContactSupportWindow::setHyperlink(const QString& name, const QString& string) {
  auto* view = qobject_cast<QTextEdit*>(require(name));
  if (!view || string.isEmpty()) return;
  const QSignalBlocker blocker(view);
  view->setTextInteractionFlags(view->textInteractionFlags() | Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  QTextCursor found = view->document()->find(string, 0, QTextDocument::FindCaseSensitively);
  if (found.isNull()) return;
  QTextCharFormat link;
  link.setAnchor(true);
  link.setAnchorHref(string);
  link.setForeground(colorFor(Color::Blue));
  link.setFontUnderline(true);
  // Merging adds the link's properties and keeps the rest of the text's format, such as its font.
  found.mergeCharFormat(link);
}

void ContactSupportWindow::setHTML(const QString& name, const QString& html) {
  QWidget* widget = require(name);
  if (!widget) return;
  // In the control's own font; its size in points, or in pixels for a font sized so.
  const QFont font = widget->font();
  // `pointSizeF` is -1 for a font sized in pixels. A size of 10.5 points is rounded to 11.
  const bool points = font.pointSizeF() > 0;
  const QString size = points ? QStringLiteral("%1pt").arg(qRound(font.pointSizeF())) : QStringLiteral("%1px").arg(font.pixelSize());
  const QString wrapped =
      QStringLiteral("<span style=\"font-family:'%1'; font-size:%2;\">%3</span>").arg(font.family(), size, html);
  const QSignalBlocker blocker(widget);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The label then reports a click by signal instead of opening the link itself, which leaves
    // the opening to this window's opener.
    label->setOpenExternalLinks(false);
    label->setText(wrapped);
  } else if (auto* view = qobject_cast<QTextEdit*>(widget)) {
    view->setHtml(wrapped);
  }
}

void ContactSupportWindow::linkActivated(const QString& link) {
  // A link to a folder of this computer is its path, with no scheme.
  const QUrl url = link.startsWith(u'/') ? QUrl::fromLocalFile(link) : QUrl(link);
  openURL(url);
}

void ContactSupportWindow::openURL(const QUrl& url) {
  if (urlOpener_) urlOpener_(url);
}

// -- Sheets --

void ContactSupportWindow::beginSheet(const QString& sheet) {
  QDialog* dialog = sheets_.value(sheet);
  if (!dialog) {
    require(sheet);
    return;
  }
  // `open` shows the dialog modal to its window and returns at once, so the caller does not wait
  // for an answer. A sheet already on screen is left alone.
  if (!dialog->isVisible()) dialog->open();
}

void ContactSupportWindow::endSheet(const QString& sheet) {
  if (QDialog* dialog = sheets_.value(sheet)) {
    // Hiding the dialog, unlike `accept`, does not emit `accepted` or `finished`; only the stored
    // result changes.
    dialog->hide();
    dialog->setResult(QDialog::Accepted);
  } else {
    require(sheet);
  }
}

bool ContactSupportWindow::isSheetVisible(const QString& sheet) const {
  const QDialog* dialog = sheets_.value(sheet);
  return dialog && dialog->isVisible();
}
