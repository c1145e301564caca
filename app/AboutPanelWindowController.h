#pragma once

#include "ControlModels.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AboutPanelWindowController;

// The About box's window as its controller drives it.
class AboutPanelView {
 public:
  virtual ~AboutPanelView() = default;
  // Centres the window on the screen, brings it to the front and shows it.
  virtual void centerAndShow() = 0;
  virtual bool isVisible() const = 0;
};

// The About box: the application's icon, name and version and the notice of the libraries it
// uses. Its controls are models the window's widgets follow; positions are in the window's
// coordinates, from its top-left corner.
class AboutPanelWindowController {
 public:
  // What the box shows of the application's bundle.
  struct Bundle {
    QString name;                         // "CFBundleName"
    std::optional<QString> shortVersion;  // "CFBundleShortVersionString"; none when absent
    QString additionalLicenseInfo;        // the notice; its lines are separated by a CR
    QString iconPath;                     // the image file named after the bundle; none when missing
  };
  using ViewFactory = std::function<std::unique_ptr<AboutPanelView>(AboutPanelWindowController&)>;

  // The layout's sizes: the window with the notice, the part of its height the notice takes.
  static constexpr int kWindowWidth = 360;
  static constexpr int kWindowHeight = 250;
  static constexpr int kNoticeHeight = 32;
  static constexpr int kCopyrightHeight = 16;

  // This program's bundle.
  static Bundle mainBundle();
  // The fixed line of the layout under the notice.
  static QString copyrightText();

  // `makeView` makes the window when it is first shown; none runs headless.
  explicit AboutPanelWindowController(Bundle bundle, ViewFactory makeView = {});
  ~AboutPanelWindowController();
  AboutPanelWindowController(const AboutPanelWindowController&) = delete;
  AboutPanelWindowController& operator=(const AboutPanelWindowController&) = delete;

  // Loads the window on first use, then centres and shows it.
  void displayPanel();
  // The set-up of the loaded window: fills the fields and fits the window to the notice.
  void windowDidLoad();
  bool isWindowLoaded() const { return loaded_; }
  AboutPanelView* view() const { return view_.get(); }

  // Not owned: the application object that made the controller.
  QObject* delegate() const { return delegate_; }
  void setDelegate(QObject* delegate) { delegate_ = delegate; }

  const Bundle& bundle() const { return bundle_; }
  // The window's size once loaded.
  QSize windowSize() const { return windowSize_; }
  // The image the icon view shows; empty when none was read.
  QString applicationIconPath() const { return bundle_.iconPath; }
  TextFieldModel& aboutApplicationName() { return aboutApplicationName_; }
  TextFieldModel& aboutVersionField() { return aboutVersionField_; }
  TextFieldModel& additionalLicenseInfoField() { return additionalLicenseInfoField_; }
  TextFieldModel& copyrightField() { return copyrightField_; }
  // The frames of the fields and of the icon (each field's origin is also its model's).
  QRect applicationIconFrame() const { return QRect((kWindowWidth - 96) / 2, 16, 96, 96); }
  QRect frameOf(const TextFieldModel& field) const;
  // The notice as its lines.
  QStringList additionalLicenseInfoLines() const;

 private:
  Bundle bundle_;
  ViewFactory makeView_;
  std::unique_ptr<AboutPanelView> view_;
  QObject* delegate_ = nullptr;
  bool loaded_ = false;
  QSize windowSize_{kWindowWidth, kWindowHeight};
  TextFieldModel aboutApplicationName_;
  TextFieldModel aboutVersionField_;
  TextFieldModel additionalLicenseInfoField_;
  TextFieldModel copyrightField_;
};
