#pragma once

#include "theme/VNKColorView.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>

class QAbstractAnimation;
class QGraphicsOpacityEffect;
class QLabel;
class QToolButton;

// The search field of the search bar: Escape goes to the bar's command handler first, as the
// field editor's cancelOperation: command; what the handler does not take is the field's.
class PlaylistSearchField : public QLineEdit {
  Q_OBJECT

 public:
  using CommandHandler = std::function<bool(const QString& selector)>;
  explicit PlaylistSearchField(QWidget* parent = nullptr);
  void setCommandHandler(CommandHandler handler) { commandHandler_ = std::move(handler); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CommandHandler commandHandler_;
};

// The playlist window's search bar ("searchView"): the field ("searchField"), the previous and
// next buttons ("findPreviousButton", "findNextButton", segments 0 and 1 of
// "findPreviousNextSoundClipSegmentedControl") and the count label ("matchNumberLabel"). It
// shows by fading in while it grows to its height, pushing the table down, and hides the other
// way round, in 0.3 s each.
class PlaylistSearchBar : public VNKColorView {
  Q_OBJECT

 public:
  static constexpr int kAnimationMilliseconds = 300;

  explicit PlaylistSearchBar(QWidget* parent = nullptr);

  PlaylistSearchField* searchField() const { return searchField_; }
  QLabel* matchNumberLabel() const { return matchNumberLabel_; }
  // Shown or on its way in.
  bool isShown() const { return shown_; }
  void setShown(bool shown);
  // Ends a running fade where it was going.
  void finishAnimation();

 signals:
  void segmentPushed(int segment);

 private:
  void animateTo(bool shown);

  PlaylistSearchField* searchField_ = nullptr;
  QToolButton* previousButton_ = nullptr;
  QToolButton* nextButton_ = nullptr;
  QLabel* matchNumberLabel_ = nullptr;
  QGraphicsOpacityEffect* opacity_ = nullptr;
  QPointer<QAbstractAnimation> animation_;
  bool shown_ = false;
};
