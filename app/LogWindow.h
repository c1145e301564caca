#pragma once

#include "PerformanceMonitor.h"

#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QPlainTextEdit;
class PerformanceIndicatorView;

// The log window: the shown technical-log lines in a read-only view that scrolls sideways instead
// of wrapping, the current player's description and the five load meters. The view keeps the
// last kMaximumLines lines; the log files keep every line.
class LogWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaximumLines = 20000;

  explicit LogWindow(QWidget* parent = nullptr);

  // Appends one line (without its line end) at the end of the view.
  void appendLine(const QString& line);
  QString text() const;
  int lineCount() const;
  QPlainTextEdit* textView() const { return textView_; }

  void setPlayerDescription(const QString& description);
  QString playerDescription() const;

  // Percent: the meter's load, with its peak kept until a click.
  void setMeterValue(PerformanceMonitor::Channel channel, double value);
  double meterValue(PerformanceMonitor::Channel channel) const;
  void setMemoryMeterHidden(bool hidden);

  // Shows the window behind the application's other windows, without taking the focus.
  void orderBack();
  // Brings it to the front and gives it the focus.
  void orderFront();

  // Called when the operator closes the window with its close button, before it closes.
  void setCloseButtonHandler(std::function<void()> handler) { closeButtonHandler_ = std::move(handler); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QPlainTextEdit* textView_ = nullptr;
  QLabel* playerDescriptionLabel_ = nullptr;
  QLabel* memoryPerformanceLabel_ = nullptr;
  std::array<PerformanceIndicatorView*, PerformanceMonitor::ChannelCount> meters_{};
  std::function<void()> closeButtonHandler_;
};
