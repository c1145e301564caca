/*
 * Lets the user type a search text, step between matches and read a count, and animates the bar in
 * and out. The bar does no searching: clicks leave as segmentPushed and Escape goes to a command
 * handler, while the field and the label are handed out for others to use. setShown records the
 * target state before animateTo moves opacity and maximum height together, so isShown already
 * answers the new state during the animation.
 */
#include "PlaylistSearchBar.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QToolButton>

PlaylistSearchField::PlaylistSearchField(QWidget* parent) : QLineEdit(parent) {}

void PlaylistSearchField::keyPressEvent(QKeyEvent* event) {
  // Only a bare Escape is offered. A handler that is unset or returns false leaves the key to
  // QLineEdit.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && commandHandler_ &&
      commandHandler_(QStringLiteral("cancelOperation:"))) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

PlaylistSearchBar::PlaylistSearchBar(QWidget* parent) : VNKColorView(parent) {
  setObjectName(QStringLiteral("searchView"));
  setColor(QColor(0x4a, 0x4a, 0x4a), 1.0);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(6);
  searchField_ = new PlaylistSearchField(this);
  searchField_->setObjectName(QStringLiteral("searchField"));
  searchField_->setPlaceholderText(tr("Search"));
  searchField_->setClearButtonEnabled(true);
  layout->addWidget(searchField_, 1);

  auto* segmented = new QWidget(this);
  segmented->setObjectName(QStringLiteral("findPreviousNextSoundClipSegmentedControl"));
  auto* segments = new QHBoxLayout(segmented);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  const auto makeSegment = [&](const char* name, Qt::ArrowType arrow, const QString& tip, int segment) {
    auto* button = new QToolButton(segmented);
    button->setObjectName(QLatin1String(name));
    button->setArrowType(arrow);
    button->setToolTip(tip);
    // Clicking a button leaves the keyboard focus in the search field.
    button->setFocusPolicy(Qt::NoFocus);
    segments->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, segment] { emit segmentPushed(segment); });
    return button;
  };
  previousButton_ = makeSegment("findPreviousButton", Qt::UpArrow, tr("Find Previous"), 0);
  nextButton_ = makeSegment("findNextButton", Qt::DownArrow, tr("Find Next"), 1);
  layout->addWidget(segmented);

  matchNumberLabel_ = new QLabel(tr("Search Result"), this);
  matchNumberLabel_->setObjectName(QStringLiteral("matchNumberLabel"));
  QPalette labelPalette = matchNumberLabel_->palette();
  labelPalette.setColor(QPalette::WindowText, QColor(230, 230, 230));
  matchNumberLabel_->setPalette(labelPalette);
  // Reserves room for a four-digit count, so the field does not change width as the number
  // changes.
  matchNumberLabel_->setMinimumWidth(matchNumberLabel_->fontMetrics().horizontalAdvance(QStringLiteral("0000 matches")));
  layout->addWidget(matchNumberLabel_);

  opacity_ = new QGraphicsOpacityEffect(this);
  opacity_->setOpacity(0.0);
  setGraphicsEffect(opacity_);
  setMaximumHeight(0);
  hide();
}

void PlaylistSearchBar::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  animateTo(shown);
}

void PlaylistSearchBar::finishAnimation() {
  // Jumping to the end emits finished at once, so the slot set in animateTo runs before this
  // returns.
  if (animation_) animation_->setCurrentTime(animation_->totalDuration());
}

void PlaylistSearchBar::animateTo(bool shown) {
  // A stop before the end emits no finished, so an interrupted hide cannot hide the bar that is
  // being shown again.
  if (animation_) animation_->stop();
  delete animation_;
  const int height = sizeHint().height();
  if (shown) {
    setMaximumHeight(0);
    opacity_->setOpacity(0.0);
    show();
  }
  auto* group = new QParallelAnimationGroup(this);
  group->setObjectName(QStringLiteral("searchViewAnimation"));
  auto* fade = new QPropertyAnimation(opacity_, "opacity", group);
  fade->setDuration(kAnimationMilliseconds);
  fade->setStartValue(opacity_->opacity());
  fade->setEndValue(shown ? 1.0 : 0.0);
  auto* grow = new QPropertyAnimation(this, "maximumHeight", group);
  grow->setDuration(kAnimationMilliseconds);
  // A hide begins at the height reached so far: a show interrupted at 20 pixels turns round from
  // 20, not from the full height.
  grow->setStartValue(shown ? 0 : std::min(height, maximumHeight()));
  grow->setEndValue(shown ? height : 0);
  connect(group, &QAbstractAnimation::finished, this, [this, shown, height] {
    if (shown) {
      setMaximumHeight(height);
    } else {
      hide();
    }
  });
  animation_ = group;
  group->start(QAbstractAnimation::DeleteWhenStopped);
}
