/*
 * Holds a speed slider and a jog/shuttle slider and turns their movements into signals for the
 * bar's owner. Letting go of the jog/shuttle only emits jogShuttleReleased; the spring back starts
 * when returnJogShuttleToZero is called and ends with jogShuttleReturnedToZero. Independently of
 * that, setShown opens and closes the bar through its maximum height. Both animations are kept in
 * QPointers, which turn null once an animation is deleted.
 */
#include "PlaylistSpeedBar.h"

#include "AnimatedSliderAppDelegate.h"
#include "PlaylistWindowJogShuttle.h"
#include "RateSlider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSignalBlocker>

#include <algorithm>

PlaylistSpeedBar::PlaylistSpeedBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("speedView"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMaximumHeight(PlaylistWindowJogShuttle::kSpeedViewHeight);
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(8, 0, 8, 0);
  layout_->setSpacing(10);

  auto* speedCaption = new QLabel(tr("Speed"), this);
  speedCaption->setObjectName(QStringLiteral("speedCaption"));
  speedSlider_ = new RateSlider(this);
  speedSlider_->setObjectName(QStringLiteral("speedSlider"));
  speedSlider_->setDoubleRange(PlaylistWindowJogShuttle::kSpeedSliderMinimum, PlaylistWindowJogShuttle::kSpeedSliderMaximum);
  speedSlider_->setDoubleValue(PlaylistWindowJogShuttle::kNormalSpeedPosition);
  speedSlider_->setFixedHeight(34);
  speedSlider_->setMinimumWidth(160);
  connect(speedSlider_, &FloatValueSlider::doubleValueChanged, this, &PlaylistSpeedBar::speedValueChanged);

  auto* jogCaption = new QLabel(tr("Jog/Shuttle"), this);
  jogCaption->setObjectName(QStringLiteral("jogShuttleCaption"));
  jogShuttleSlider_ = new FloatValueSlider(this);
  jogShuttleSlider_->setObjectName(QStringLiteral("jogShuttleSlider"));
  jogShuttleSlider_->setDoubleRange(PlaylistWindowJogShuttle::kJogShuttleMinimum, PlaylistWindowJogShuttle::kJogShuttleMaximum);
  jogShuttleSlider_->setDoubleValue(0);
  jogShuttleSlider_->setFixedHeight(34);
  jogShuttleSlider_->setMinimumWidth(120);
  connect(jogShuttleSlider_, &FloatValueSlider::doubleValueChanged, this, &PlaylistSpeedBar::jogShuttleValueChanged);
  connect(jogShuttleSlider_, &QSlider::sliderPressed, this, [this] {
    // The spring back must not pull the slider while the operator holds it. Stopped before its
    // end, the animation emits no finished, so jogShuttleReturnedToZero is not sent for it.
    if (jogShuttleReturnAnimation_) jogShuttleReturnAnimation_->stop();
    emit jogShuttlePressed();
  });
  connect(jogShuttleSlider_, &QSlider::sliderReleased, this, &PlaylistSpeedBar::jogShuttleReleased);
  // A step by a click on the groove or by the wheel moves it without a drag: it springs back
  // as from a drag, once the step is made.
  connect(jogShuttleSlider_, &QAbstractSlider::actionTriggered, this, [this](int action) {
    // A drag triggers actions too, but with the slider down, and it ends with its own
    // sliderReleased.
    if (action == QAbstractSlider::SliderNoAction || jogShuttleSlider_->isSliderDown()) return;
    // Qt emits actionTriggered before the slider takes its new value, so the release is queued to
    // follow the value change.
    QMetaObject::invokeMethod(this, &PlaylistSpeedBar::jogShuttleReleased, Qt::QueuedConnection);
  });

  joggleAnimatedSliderAppDelegate_ = new AnimatedSliderAppDelegate(this);
  joggleAnimatedSliderAppDelegate_->setObjectName(QStringLiteral("joggleAnimatedSliderAppDelegate"));
  joggleAnimatedSliderAppDelegate_->setWindow(this);
  joggleAnimatedSliderAppDelegate_->setSlider(jogShuttleSlider_);

  layout_->addWidget(speedCaption);
  layout_->addWidget(speedSlider_, 2);
  layout_->addSpacing(8);
  layout_->addWidget(jogCaption);
  layout_->addWidget(jogShuttleSlider_, 1);
}

void PlaylistSpeedBar::setSpeedField(QLabel* label) {
  label->setParent(this);
  // Room for a two-digit speed, so that the sliders keep their widths as the text changes.
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("Speed: 10.00")) + 4);
  layout_->addWidget(label);
  // setParent hides a widget, so it has to be shown again.
  label->show();
}

void PlaylistSpeedBar::setShown(bool shown, bool animated) {
  shown_ = shown;
  // Stopping an unfinished hide keeps its finished slot from running, which would hide the bar
  // during a new show.
  if (showHideAnimation_) showHideAnimation_->stop();
  const int height = PlaylistWindowJogShuttle::kSpeedViewHeight;
  if (!animated) {
    setMinimumHeight(0);
    setMaximumHeight(shown ? height : 0);
    setVisible(shown);
    return;
  }
  // The bar's height between 0 and 49 points; the table's stretch takes the rest.
  setMinimumHeight(0);
  setVisible(true);
  auto* animation = new QPropertyAnimation(this, "maximumHeight", this);
  animation->setDuration(kShowHideMilliseconds);
  // Starts from the height reached so far: a hide stopped at 20 grows again from 20 to 49.
  animation->setStartValue(std::min(maximumHeight(), height));
  animation->setEndValue(shown ? height : 0);
  connect(animation, &QAbstractAnimation::finished, this, [this, shown] {
    if (!shown) setVisible(false);
  });
  connect(animation, &QAbstractAnimation::finished, animation, &QObject::deleteLater);
  showHideAnimation_ = animation;
  animation->start();
}

void PlaylistSpeedBar::setSpeedSliderPosition(double position) {
  // Without the blocker the move would come back through speedValueChanged as if the operator had
  // made it.
  const QSignalBlocker blocker(speedSlider_);
  speedSlider_->setDoubleValue(position);
}

void PlaylistSpeedBar::returnJogShuttleToZero() {
  QPropertyAnimation* animation = joggleAnimatedSliderAppDelegate_->animateToFloatValue(0);
  jogShuttleReturnAnimation_ = animation;
  // No animation means no finished signal to wait for, so the return is reported at once.
  if (!animation) {
    emit jogShuttleReturnedToZero();
    return;
  }
  connect(animation, &QAbstractAnimation::finished, this, &PlaylistSpeedBar::jogShuttleReturnedToZero);
}

QSize PlaylistSpeedBar::sizeHint() const { return QSize(layout_->sizeHint().width(), PlaylistWindowJogShuttle::kSpeedViewHeight); }

QSize PlaylistSpeedBar::minimumSizeHint() const { return QSize(layout_->minimumSize().width(), 0); }
