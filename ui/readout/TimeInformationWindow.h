#pragma once

#include "TimeInformationWindowView.h"

#include <QWidget>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class TimeInformationWindowController;

// The time read-out's window: the large time on a dark ground, the current and next clip's names
// under it and the read-out pop-up. Thin: the controller decides texts, colours and fonts; the
// labels ignore their texts' sizes, so that fonts follow the window and never the other way.
class TimeInformationWindow : public QWidget, public TimeInformationWindowView {
  Q_OBJECT

 public:
  explicit TimeInformationWindow(TimeInformationWindowController& controller);
  ~TimeInformationWindow() override;

  // The program's factory for the controller.
  static std::unique_ptr<TimeInformationWindowView> makeView(TimeInformationWindowController& controller);

  // The pop-up's item titles, by tag.
  static QString titleForTag(int tag);

  // TimeInformationWindowView
  void showWindow() override;
  void setTimeText(const StyledText& text) override;
  Color timeTextColor() const override;
  QString text(Field field) const override;
  void setText(Field field, const QString& text) override;
  QFont font(Field field) const override;
  void setFont(Field field, const QFont& font) override;
  QSizeF frameSize(Field field) const override;
  int selectedTag() const override;
  void cascadeTopLeftFromPoint(QPointF point) override;
  void dispose() override;

  QComboBox* timeInformationPopUpButton() const { return popUp_; }
  QLabel* label(Field field) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  TimeInformationWindowController* controller_;
  QLabel* timeField_ = nullptr;
  QLabel* currentClipField_ = nullptr;
  QLabel* currentClipValue_ = nullptr;
  QLabel* nextClipField_ = nullptr;
  QLabel* nextClipValue_ = nullptr;
  QComboBox* popUp_ = nullptr;
  QString timeText_;
  std::vector<StyledText::Run> timeRuns_;
  bool closing_ = false;
};
