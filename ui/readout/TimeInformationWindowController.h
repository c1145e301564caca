#pragma once

#include "TimeInformationWindowView.h"
#include "VNKTimeFormatter.h"

#include <QFont>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class TimeInformations;

// A time read-out: one time of the playout, chosen by tag from a pop-up, in figures that fill the
// window, with the names of the clip on air and of the next one. It follows the shared time
// information and has no timer of its own. Main thread.
class TimeInformationWindowController {
 public:
  // The size of a text set in a font (QFontMetricsF's when not given).
  using TextMeasurer = std::function<QSizeF(const QString& text, const QFont& font)>;

  struct Services {
    // Observed under "timeInformation" from creation on; none: only updates shown by hand.
    TimeInformations* timeInformations = nullptr;
    // The window, made when it is first shown; none runs without one.
    std::function<std::unique_ptr<TimeInformationWindowView>(TimeInformationWindowController&)> makeView;
    // The application delegate's list of open read-outs, and the removal from it (which frees
    // this controller).
    std::function<std::vector<TimeInformationWindowController*>()> timeInformationWindowControllers;
    std::function<void(TimeInformationWindowController&)> removeTimeInformationWindowController;
    TextMeasurer measureText;
  };

  // A read-out: its tag, the dictionary key of its time and whether it counts down in colour.
  struct ReadOut {
    int32_t tag;
    QString key;
    bool countDownColors;
  };
  static const std::array<ReadOut, 6>& readOuts();
  static std::optional<ReadOut> readOutWithTag(int32_t tag);

  // The time field's area leaves this much on its left and on its right.
  static constexpr double kTimeFieldSideInset = 30;
  // The smallest scale of a fitted font: an area too small for any text still gives a font.
  static constexpr float kMinimumScale = 0.01f;
  // The probe font's size for measuring.
  static constexpr double kProbePointSize = 10;

  explicit TimeInformationWindowController(Services services);
  ~TimeInformationWindowController();
  TimeInformationWindowController(const TimeInformationWindowController&) = delete;
  TimeInformationWindowController& operator=(const TimeInformationWindowController&) = delete;

  // Loads the window on first use (its set-up, then the pop-up's tag and the cascade), then shows it.
  void showWindow();
  TimeInformationWindowView* view() const { return view_.get(); }

  // The pop-up's action: −1 at once, the new tag, its colours and fonts; its time from the next update.
  void timeInformationPopUpButtonPushed();
  void windowWillClose();
  void windowDidResize();

  // One time-information dictionary.
  void updateTimeInformationWithInfosDict(const QVariantMap& infos);
  void adaptTimeFormatter();
  void computeFonts();
  // The font of `font`'s family and style sized so that `string` fits `area`; an empty text, or
  // one that measures nothing, keeps `font`.
  QFont fontSizedForAreaSize(QSizeF area, const QString& string, const QFont& font) const;
  // The smaller of (into − padding) / size per side, in single precision; never below
  // kMinimumScale, and 1 where the sizes give no number.
  static float scaleToAspectFit(QSizeF size, QSizeF into, float padding);

  double timeInformationToDisplayAsDouble() const { return timeInformationToDisplayAsDouble_; }
  void setTimeInformationToDisplayAsDouble(double seconds);
  int32_t timeInfoType() const { return timeInfoType_; }
  const VNKTimeFormatter& timeFormatter() const { return formatter_; }

 private:
  struct ViewDisposer {
    void operator()(TimeInformationWindowView* view) const {
      if (view) view->dispose();
    }
  };

  void awakeFromNib();
  void windowDidLoad();
  void showTimeText();

  Services services_;
  std::unique_ptr<QObject> context_;
  std::unique_ptr<TimeInformationWindowView, ViewDisposer> view_;
  VNKTimeFormatter formatter_;
  int32_t timeInfoType_ = 0;
  double timeInformationToDisplayAsDouble_ = -1;
};
