/*
 * Builds the About box's labels from the controller's models and frames, and ties each label to
 * its model through ControlBinding. The notice label needs more: its model separates lines with
 * CR, so the text is set again with line feeds, once at the start and after each change. The
 * window keeps a reference to the controller, which therefore has to outlive it.
 */
#include "AboutPanelWindow.h"

#include "ControlBinding.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>

AboutPanelWindow::AboutPanelWindow(AboutPanelWindowController& controller, QWidget* parent)
    : QWidget(parent, Qt::Dialog), controller_(controller) {
  setObjectName(QStringLiteral("AboutPanel"));
  setWindowTitle(QStringLiteral("About %1").arg(controller_.bundle().name));
  // Size and frames are read once, here, so the controller's windowDidLoad must have run before:
  // it fits both to the notice.
  setFixedSize(controller_.windowSize());

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("applicationIconImageView"));
  icon->setGeometry(controller_.applicationIconFrame());
  const QPixmap image(controller_.applicationIconPath());
  // A missing path and an unreadable file both leave a null pixmap, and both lead to the drawn
  // icon.
  icon->setPixmap(image.isNull() ? drawnApplicationIcon(icon->width())
                                 : image.scaled(icon->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  icon->setAlignment(Qt::AlignCenter);

  const auto field = [this](TextFieldModel& model, const char* name, int pointSize, bool bold) {
    auto* label = new QLabel(this);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setGeometry(controller_.frameOf(model));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    if (pointSize > 0) font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    ControlBinding::bindLabel(label, &model);
    ControlBinding::bindControl(label, &model, true);
    return label;
  };
  field(controller_.aboutApplicationName(), "aboutApplicationName", 14, true);
  field(controller_.aboutVersionField(), "aboutVersionField", 10, false);
  QLabel* notice = field(controller_.additionalLicenseInfoField(), "additionalLicenseInfoField", 9, false);
  // The notice's CR separates its lines.
  notice->setText(controller_.additionalLicenseInfoLines().join(u'\n'));
  // The label is the connection's context, so the connection ends when the label is destroyed.
  connect(&controller_.additionalLicenseInfoField(), &ControlModel::changed, notice,
          [this, notice] { notice->setText(controller_.additionalLicenseInfoLines().join(u'\n')); });
  field(controller_.copyrightField(), "copyrightField", 8, false);
}

void AboutPanelWindow::centerAndShow() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    // A 1920 by 1040 area at the origin has its centre at (959, 519); a window of 360 by 250 then
    // goes to (779, 394).
    move(available.center() - QPoint(width() / 2, height() / 2));
  }
  show();
  raise();
  activateWindow();
}

// All but the holes' corner radius scales with the size: at 96 the box starts 5.76 from the edge
// and is 84.48 wide.
QPixmap AboutPanelWindow::drawnApplicationIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
  QLinearGradient gradient(box.topLeft(), box.bottomLeft());
  gradient.setColorAt(0, QColor(70, 76, 92));
  gradient.setColorAt(1, QColor(24, 26, 32));
  painter.setPen(QPen(QColor(12, 12, 16), size / 48.0));
  painter.setBrush(gradient);
  painter.drawRoundedRect(box, size * 0.18, size * 0.18);
  // A play triangle on a film strip's edge marks.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(230, 232, 238, 200));
  for (int hole = 0; hole < 5; ++hole) {
    // The holes start at 14, 31, 48, 65 and 82 percent of the box's height; the last one ends near
    // 90 percent, inside the box.
    const double y = box.top() + box.height() * (0.14 + hole * 0.17);
    painter.drawRoundedRect(QRectF(box.left() + size * 0.06, y, size * 0.08, size * 0.07), 2, 2);
    painter.drawRoundedRect(QRectF(box.right() - size * 0.14, y, size * 0.08, size * 0.07), 2, 2);
  }
  QPainterPath triangle;
  triangle.moveTo(size * 0.38, size * 0.30);
  triangle.lineTo(size * 0.70, size * 0.50);
  triangle.lineTo(size * 0.38, size * 0.70);
  triangle.closeSubpath();
  painter.setBrush(QColor(232, 64, 48));
  painter.drawPath(triangle);
  return pixmap;
}

// No parent is given, so the returned pointer is the window's only owner.
std::unique_ptr<AboutPanelView> makeAboutPanelWindow(AboutPanelWindowController& controller) {
  return std::make_unique<AboutPanelWindow>(controller);
}
