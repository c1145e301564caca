/*
 * Keeps the About box's texts and layout in models, so they can be filled and measured without a
 * window. The constructor places the fields for the tall layout. The first displayPanel runs
 * windowDidLoad, which fills the fields and shrinks the layout when there is no notice, and only
 * then makes the view, which reads the finished sizes. Later calls show the same view again.
 */
#include "AboutPanelWindowController.h"

#include "CaldraneResources.h"
#include "CaldraneVideoApplication.h"
#include "VarnokApplication.h"

#include <QFile>

namespace {
constexpr int kFieldLeft = 17;
// 360 less a margin of 17 on both sides leaves 326.
constexpr int kFieldWidth = AboutPanelWindowController::kWindowWidth - 2 * kFieldLeft;
// Without the notice the copyright line sits this far above the window's bottom edge.
constexpr int kCopyrightBottomWithoutNotice = 6;
}  // namespace

AboutPanelWindowController::Bundle AboutPanelWindowController::mainBundle() {
  initCaldraneResources();
  Bundle bundle;
  bundle.name = VarnokApplication::applicationBundleName();
  const QString version = VarnokApplication::applicationBundleVersion();
  // An empty version stays unset, which windowDidLoad turns into "0.0.0".
  if (!version.isEmpty()) bundle.shortVersion = version;
  bundle.additionalLicenseInfo = CaldraneVideoApplication::applicationAdditionalLicenseInfo();
  const QString icon = QStringLiteral(":/images/%1.png").arg(bundle.name);
  if (QFile::exists(icon)) bundle.iconPath = icon;
  return bundle;
}

QString AboutPanelWindowController::copyrightText() {
  return QStringLiteral("Copyright \u00A9 Varnok Media. All rights reserved.");
}

AboutPanelWindowController::AboutPanelWindowController(Bundle bundle, ViewFactory makeView)
    : bundle_(std::move(bundle)), makeView_(std::move(makeView)) {
  aboutApplicationName_.setOrigin(QPoint(kFieldLeft, 118));
  aboutVersionField_.setOrigin(QPoint(kFieldLeft, 143));
  additionalLicenseInfoField_.setOrigin(QPoint(kFieldLeft, 172));
  // The top edge is 250 - 16 - 16 = 218, leaving 16 free below the line.
  copyrightField_.setOrigin(QPoint(kFieldLeft, kWindowHeight - 16 - kCopyrightHeight));
  copyrightField_.setText(copyrightText());
}

AboutPanelWindowController::~AboutPanelWindowController() = default;

void AboutPanelWindowController::displayPanel() {
  if (!loaded_) {
    // Set before the factory runs, so a factory that returns null is not asked again.
    loaded_ = true;
    windowDidLoad();
    if (makeView_) view_ = makeView_(*this);
  }
  if (view_) view_->centerAndShow();
}

void AboutPanelWindowController::windowDidLoad() {
  const QString notice = bundle_.additionalLicenseInfo;
  if (!notice.isEmpty()) {
    additionalLicenseInfoField_.setText(notice);
    additionalLicenseInfoField_.setHidden(false);
    windowSize_ = QSize(kWindowWidth, kWindowHeight);
  } else {
    // The notice's room goes: the window is lower, the copyright line near its bottom edge.
    additionalLicenseInfoField_.setText(QString());
    additionalLicenseInfoField_.setHidden(true);
    windowSize_ = QSize(kWindowWidth, kWindowHeight - kNoticeHeight);
    // Without the notice the height is 250 - 32 = 218, and the line's top is 218 - 6 - 16 = 196.
    copyrightField_.setOrigin(
        QPoint(kFieldLeft, windowSize_.height() - kCopyrightBottomWithoutNotice - kCopyrightHeight));
  }
  aboutApplicationName_.setText(bundle_.name);
  const bool hasVersion = bundle_.shortVersion && !bundle_.shortVersion->isEmpty();
  aboutVersionField_.setText(QStringLiteral("version %1").arg(hasVersion ? *bundle_.shortVersion : QStringLiteral("0.0.0")));
}

// Fields are told apart by address, so pass this controller's own models; a copy would get the
// default height of 17.
QRect AboutPanelWindowController::frameOf(const TextFieldModel& field) const {
  int height = 17;
  if (&field == &aboutApplicationName_) height = 22;
  if (&field == &additionalLicenseInfoField_) height = kNoticeHeight + 2;
  if (&field == &copyrightField_) height = kCopyrightHeight;
  return QRect(field.origin(), QSize(kFieldWidth, height));
}

QStringList AboutPanelWindowController::additionalLicenseInfoLines() const {
  const QString text = additionalLicenseInfoField_.text();
  if (text.isEmpty()) return {};
  // Empty lines between two CRs are kept; the test above avoids a list holding one empty string.
  return text.split(u'\r');
}
