/*
 * Lays out and drives the read-out window: one large time label, two rows of clip names and a
 * pop-up whose items carry the read-out tags. Texts and fonts come in through the view interface,
 * while resizing, closing and a choice in the pop-up go out to the controller. The time label
 * holds markup, so its plain text and runs are kept beside it for comparing and measuring. Once
 * dispose has cleared the controller pointer, no event is passed on, and the window is deleted at
 * once or, during its own close, later.
 */
#include "TimeInformationWindow.h"

#include "TimeInformationWindowController.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kGround(32, 32, 32);
const QColor kTimeColour(Qt::white);
const QColor kLabelColour(150, 150, 150);
const QColor kNameColour(225, 225, 225);

// Channels are fractions scaled to 0..255, so 0.5 becomes 128; alpha stays a fraction with three
// decimals.
QString htmlColour(const Color& colour) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(int(std::lround(colour.r * 255)))
      .arg(int(std::lround(colour.g * 255)))
      .arg(int(std::lround(colour.b * 255)))
      .arg(colour.a, 0, 'f', 3);
}

QLabel* makeLabel(QWidget* parent, const char* name, const QColor& colour, Qt::Alignment alignment) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Takes the text out of the layout's sums. Otherwise a larger font would ask for a larger label,
  // and the next fit to that label could choose a larger font again.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  label->setMinimumSize(1, 1);
  label->setAlignment(alignment);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

}  // namespace

TimeInformationWindow::TimeInformationWindow(TimeInformationWindowController& controller)
    : QWidget(nullptr, Qt::Window), controller_(&controller) {
  setObjectName(QStringLiteral("TimeInformationWindowController"));
  setWindowTitle(QStringLiteral("Time Information"));
  setAutoFillBackground(true);
  QPalette ground = palette();
  ground.setColor(QPalette::Window, kGround);
  setPalette(ground);
  setMinimumSize(200, 100);
  resize(640, 240);

  timeField_ = makeLabel(this, "timeField", kTimeColour, Qt::AlignCenter);
  // setTimeText passes span markup, which must be parsed and not shown as characters.
  timeField_->setTextFormat(Qt::RichText);
  QFont timeFont(QStringLiteral("DejaVu Sans Mono"));
  timeFont.setBold(true);
  timeField_->setFont(timeFont);

  QFont nameFont;
  nameFont.setBold(true);
  currentClipField_ = makeLabel(this, "currentClipField", kLabelColour, Qt::AlignRight | Qt::AlignVCenter);
  currentClipField_->setText(tr("On Air:"));
  currentClipValue_ = makeLabel(this, "currentClipValue", kNameColour, Qt::AlignLeft | Qt::AlignVCenter);
  currentClipValue_->setText(QStringLiteral("<none>"));
  currentClipValue_->setFont(nameFont);
  nextClipField_ = makeLabel(this, "nextClipField", kLabelColour, Qt::AlignRight | Qt::AlignVCenter);
  nextClipField_->setText(tr("Next:"));
  nextClipValue_ = makeLabel(this, "nextClipValue", kNameColour, Qt::AlignLeft | Qt::AlignVCenter);
  nextClipValue_->setText(QStringLiteral("<none>"));
  nextClipValue_->setFont(nameFont);
  for (QLabel* name : {currentClipValue_, nextClipValue_}) name->setTextFormat(Qt::PlainText);

  popUp_ = new QComboBox(this);
  popUp_->setObjectName(QStringLiteral("timeInformationPopUpButton"));
  // The tag is stored as the item's data, and selectedTag reads it back from there, not from the
  // item's index.
  for (int tag = 0; tag < 6; ++tag) popUp_->addItem(titleForTag(tag), tag);
  // activated is emitted for the user's choices only, so filling the list above does not call the
  // controller.
  connect(popUp_, &QComboBox::activated, this, [this](int) {
    if (controller_) controller_->timeInformationPopUpButtonPushed();
  });

  auto* names = new QGridLayout;
  names->setColumnStretch(0, 1);
  names->setColumnStretch(1, 4);
  names->addWidget(currentClipField_, 0, 0);
  names->addWidget(currentClipValue_, 0, 1);
  names->addWidget(nextClipField_, 1, 0);
  names->addWidget(nextClipValue_, 1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  // Spare height is shared five parts to the time and two to the names; the pop-up has no stretch.
  layout->addWidget(timeField_, 5);
  layout->addLayout(names, 2);
  layout->addWidget(popUp_, 0, Qt::AlignHCenter);
}

TimeInformationWindow::~TimeInformationWindow() = default;

std::unique_ptr<TimeInformationWindowView> TimeInformationWindow::makeView(TimeInformationWindowController& controller) {
  return std::make_unique<TimeInformationWindow>(controller);
}

QString TimeInformationWindow::titleForTag(int tag) {
  switch (tag) {
    case 0:
      return tr("Clip Remaining");
    case 1:
      return tr("Clip Position");
    case 2:
      return tr("Timecode");
    case 3:
      return tr("Playlist Remaining");
    case 4:
      return tr("Playlist Elapsed");
    case 5:
      return tr("Clock");
    default:
      return QString();
  }
}

void TimeInformationWindow::showWindow() {
  show();
  raise();
}

// Builds the label's markup run by run, giving a run with a colour its own span. Only text covered
// by a run reaches the label, so the runs have to span the whole text. The text and runs are
// stored before the markup is built, and the next call compares against them.
void TimeInformationWindow::setTimeText(const StyledText& text) {
  // Most updates show what is shown already.
  if (text.text() == timeText_ && text.runs() == timeRuns_) return;
  timeText_ = text.text();
  timeRuns_ = text.runs();
  QString html;
  for (const StyledText::Run& run : text.runs()) {
    // Escaped before it is wrapped, so that characters of the text cannot end or open a tag.
    const QString part = text.text().mid(run.start, run.length).toHtmlEscaped();
    if (run.attributes.foregroundColor) {
      // Both arguments go into one arg call, so a "%1" within the text is not replaced in a second
      // pass.
      html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(htmlColour(*run.attributes.foregroundColor), part);
    } else {
      html += part;
    }
  }
  timeField_->setText(html);
}

Color TimeInformationWindow::timeTextColor() const {
  return {kTimeColour.redF(), kTimeColour.greenF(), kTimeColour.blueF(), 1};
}

// The last field is returned after the switch, which gives the function a result on each path and
// still names each enumerator.
QLabel* TimeInformationWindow::label(Field field) const {
  switch (field) {
    case Field::timeField:
      return timeField_;
    case Field::currentClipField:
      return currentClipField_;
    case Field::currentClipValue:
      return currentClipValue_;
    case Field::nextClipField:
      return nextClipField_;
    case Field::nextClipValue:
      break;
  }
  return nextClipValue_;
}

// The time label's own text is markup. The controller measures what this returns to fit the font,
// so it must get the bare characters.
QString TimeInformationWindow::text(Field field) const {
  return field == Field::timeField ? timeText_ : label(field)->text();
}

// The time goes through setTimeText so that the remembered text and runs stay in step with the
// label.
void TimeInformationWindow::setText(Field field, const QString& text) {
  if (field == Field::timeField) {
    setTimeText(StyledText(text));
  } else {
    label(field)->setText(text);
  }
}

QFont TimeInformationWindow::font(Field field) const { return label(field)->font(); }

void TimeInformationWindow::setFont(Field field, const QFont& font) {
  QLabel* fitted = label(field);
  // Fonts are computed anew on each playing update and are mostly unchanged; setting an equal one
  // would only cost layout and painting.
  if (fitted->font() != font) fitted->setFont(font);
}

QSizeF TimeInformationWindow::frameSize(Field field) const {
  // The frames as the layout gives them, also before the window first shows.
  if (QLayout* windowLayout = layout()) windowLayout->activate();
  return label(field)->size();
}

int TimeInformationWindow::selectedTag() const { return popUp_->currentData().toInt(); }

// Works on the frame with its title bar and borders, which is also what move positions. With a
// screen spanning x 0 to 1919, a frame 640 wide at x 1500 has its right edge at 2139 and is moved
// to x 1280.
void TimeInformationWindow::cascadeTopLeftFromPoint(QPointF point) {
  if (!point.isNull()) move(point.toPoint());
  // Kept on the screen it is on.
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  QRect frame = frameGeometry();
  // Right and bottom are corrected before left and top, so a window larger than the screen ends
  // with its top left corner visible.
  if (frame.right() > available.right()) frame.moveRight(available.right());
  if (frame.bottom() > available.bottom()) frame.moveBottom(available.bottom());
  if (frame.left() < available.left()) frame.moveLeft(available.left());
  if (frame.top() < available.top()) frame.moveTop(available.top());
  if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
}

void TimeInformationWindow::dispose() {
  // Cleared first, so that events caused by hiding or deleting the window no longer reach the
  // controller.
  controller_ = nullptr;
  // Freed from inside its own close: later, once the close has returned.
  if (closing_) {
    hide();
    deleteLater();
  } else {
    delete this;
  }
}

void TimeInformationWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The controller is gone after dispose. While it is set, it refits the fonts to the new label
  // sizes.
  if (controller_) controller_->windowDidResize();
}

void TimeInformationWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // A refused close leaves the read-out open. A close after dispose has nobody left to tell.
  if (!event->isAccepted() || !controller_) return;
  // Set before the call so that a dispose inside it chooses deleteLater; this object then still
  // exists when the flag is cleared below.
  closing_ = true;
  // May free the controller, and with it this window (later).
  controller_->windowWillClose();
  closing_ = false;
}
