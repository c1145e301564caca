/*
 * Builds the log window and keeps its text, player description and load meters up to date. New
 * lines enter through appendLine, which scrolls along only if the operator is already at the
 * bottom with nothing selected. Meter values go straight to the indicator of their channel, so the
 * channel order of PerformanceMonitor ties names, widgets and values together. Showing comes in
 * two forms, behind other windows without focus or in front with it, and only a close from the
 * window system reaches the close handler.
 */
#include "LogWindow.h"

#include "theme/PerformanceIndicatorView.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>


LogWindow::LogWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Log"));
  resize(900, 420);

  textView_ = new QPlainTextEdit(this);
  textView_->setReadOnly(true);
  textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
  textView_->setWordWrapMode(QTextOption::NoWrap);
  textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Bounds the memory of a long run: once the limit is reached, each further line drops the oldest
  // from the top.
  textView_->setMaximumBlockCount(kMaximumLines);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(11);
  textView_->setFont(font);

  playerDescriptionLabel_ = new QLabel(this);
  playerDescriptionLabel_->setObjectName(QStringLiteral("playerDescriptionLabel"));

  // Both tables are indexed by channel, so their entries must stay in the order of the Channel
  // enum.
  static const char* const kMeterNames[PerformanceMonitor::ChannelCount] = {"Read", "Decompression", "Rendering",
                                                                            "Video Output", "Memory"};
  static const char* const kMeterObjectNames[PerformanceMonitor::ChannelCount] = {
      "readPerformanceIndicator", "decompressionPerformanceIndicator", "renderingPerformanceIndicator",
      "outputPerformanceIndicator", "memoryPerformanceIndicator"};
  auto* meters = new QGridLayout;
  for (int channel = 0; channel < PerformanceMonitor::ChannelCount; ++channel) {
    auto* label = new QLabel(QString::fromLatin1(kMeterNames[channel]), this);
    auto* meter = new PerformanceIndicatorView(this);
    meter->setObjectName(QString::fromLatin1(kMeterObjectNames[channel]));
    meter->setFixedHeight(10);
    meters->addWidget(label, 0, channel);
    meters->addWidget(meter, 1, channel);
    meters_[channel] = meter;
    // Kept so that setMemoryMeterHidden can hide the caption together with its meter.
    if (channel == PerformanceMonitor::Memory) memoryPerformanceLabel_ = label;
  }

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(playerDescriptionLabel_);
  layout->addWidget(textView_, 1);
  layout->addLayout(meters);
}

void LogWindow::appendLine(const QString& line) {
  // The view follows new lines while it shows the last one, with its cursor at the start of the
  // last line so that neither appending nor showing the window scrolls it sideways. A selection
  // or a view scrolled up stays as it is.
  QScrollBar* vertical = textView_->verticalScrollBar();
  // Must be read before appending, because the new line raises the maximum and the view would then
  // no longer seem to be at the bottom.
  const bool follow = vertical->value() == vertical->maximum() && !textView_->textCursor().hasSelection();
  const int sideways = textView_->horizontalScrollBar()->value();
  textView_->appendPlainText(line);
  if (!follow) return;
  // textCursor returns a copy, so moving it changes nothing until setTextCursor puts it back.
  QTextCursor cursor = textView_->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.movePosition(QTextCursor::StartOfBlock);
  textView_->setTextCursor(cursor);
  // Setting the cursor scrolls it into view, which can move the view to column 0; the sideways
  // position saved before the append is restored here.
  textView_->horizontalScrollBar()->setValue(sideways);
  vertical->setValue(vertical->maximum());
}

QString LogWindow::text() const { return textView_->toPlainText(); }

// An empty document still holds one block, so its block count of 1 is reported as 0 lines.
int LogWindow::lineCount() const {
  return textView_->document()->isEmpty() ? 0 : textView_->document()->blockCount();
}

void LogWindow::setPlayerDescription(const QString& description) { playerDescriptionLabel_->setText(description); }

QString LogWindow::playerDescription() const { return playerDescriptionLabel_->text(); }

// The channel indexes the array directly, so it must be a real channel and not ChannelCount.
void LogWindow::setMeterValue(PerformanceMonitor::Channel channel, double value) {
  meters_[channel]->setDoubleValue(value);
}

double LogWindow::meterValue(PerformanceMonitor::Channel channel) const { return meters_[channel]->doubleValue(); }

void LogWindow::setMemoryMeterHidden(bool hidden) {
  meters_[PerformanceMonitor::Memory]->setHidden(hidden);
  memoryPerformanceLabel_->setHidden(hidden);
}

void LogWindow::orderBack() {
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  show();
  lower();
  // The attribute is needed only for this show; left on, it would also keep later ones from
  // activating the window.
  setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void LogWindow::orderFront() {
  show();
  raise();
  activateWindow();
}

void LogWindow::closeEvent(QCloseEvent* event) {
  // Spontaneous events come from the window system, such as a click on the close button. A close()
  // from the program is not spontaneous and skips the handler.
  if (event->spontaneous() && closeButtonHandler_) closeButtonHandler_();
  QWidget::closeEvent(event);
}
