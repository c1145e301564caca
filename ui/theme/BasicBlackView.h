#pragma once

#include "NotificationCenter.h"

#include <QColor>
#include <QString>
#include <QWidget>

class UserDefaults;

// A background of one colour: the standard one, or the dark one while the dark interface is on,
// with optional lines along chosen edges. Main thread only.
class BasicBlackView : public QWidget {
  Q_OBJECT

 public:
  // Bits of borderOptions().
  enum BorderOption : unsigned { TopBorder = 2, RightBorder = 4, BottomBorder = 8, LeftBorder = 16 };

  // The interface style of "appInterfaceStyleDidChange". The notification's object is compared by
  // identity: a poster turns the dark interface on by passing the address of this text, and off by
  // passing any other object.
  static inline const QString kBlackInterfaceStyle = QStringLiteral("BlackInterface");

  // The standard defaults and the default centre when none.
  explicit BasicBlackView(QWidget* parent = nullptr, UserDefaults* defaults = nullptr,
                          NotificationCenter* center = nullptr);
  ~BasicBlackView() override;
  BasicBlackView(const BasicBlackView&) = delete;
  BasicBlackView& operator=(const BasicBlackView&) = delete;

  QColor standardColor() const { return standardColor_; }
  void setStandardColor(const QColor& color);
  QColor blackInterfaceColor() const { return blackInterfaceColor_; }
  void setBlackInterfaceColor(const QColor& color);
  // Stored only: the next drawing uses them.
  QColor borderColor() const { return mpBorderColor_; }
  void setBorderColor(const QColor& color) { mpBorderColor_ = color; }
  unsigned borderOptions() const { return mnBorderOptions_; }
  void setBorderOptions(unsigned options) { mnBorderOptions_ = options; }

  void appInterfaceStyleDidChange(const NotificationCenter::Notification& notification);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NotificationCenter* center_;
  NotificationCenter::ObserverToken observer_ = 0;
  QColor standardColor_;
  QColor blackInterfaceColor_;
  bool mBlackInterface_ = false;
  QColor mpBorderColor_;
  unsigned mnBorderOptions_ = 0;
};
