/*
 * Checks the about panel twice: first the controller's fields and layout without a window, then
 * the real window made from them. Each test builds a bundle description, gives it to a controller
 * and calls displayPanel(), after which the fields can be read. The licence notice decides the
 * panel's height: without one the field is hidden and the window is shorter.
 */
#include "AboutPanelWindow.h"
#include "AboutPanelWindowController.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

const QString kNotice = QStringLiteral("This software uses librairies from the FFmpeg project\runder the LGPLv2.1");

// The version is optional so that a bundle with no version entry can be told from one whose entry
// is an empty string; both occur in the tests.
AboutPanelWindowController::Bundle bundleWith(std::optional<QString> version, const QString& notice) {
  AboutPanelWindowController::Bundle bundle;
  bundle.name = QStringLiteral("Caldrane Video");
  bundle.shortVersion = std::move(version);
  bundle.additionalLicenseInfo = notice;
  return bundle;
}

}  // namespace

TEST(AboutPanelWindowController, VersionLineFallsBackToZerosWithoutAShortVersion) {
  struct Case {
    std::optional<QString> version;
    QString line;
  };
  // A missing version and a null string must both give 0.0.0, so testing only whether the optional
  // has a value would not be enough.
  for (const Case& c : {Case{QString("2.1.3"), "version 2.1.3"}, Case{std::nullopt, "version 0.0.0"},
                        Case{QString(), "version 0.0.0"}}) {
    AboutPanelWindowController about(bundleWith(c.version, kNotice));
    about.displayPanel();
    EXPECT_EQ(about.aboutVersionField().text(), c.line);
    EXPECT_EQ(about.aboutApplicationName().text(), "Caldrane Video");
  }
}

TEST(AboutPanelWindowController, TheNoticeShowsItsTwoLinesOrGivesItsRoomBack) {
  AboutPanelWindowController withNotice(bundleWith(QString("1.0"), kNotice));
  withNotice.displayPanel();
  EXPECT_FALSE(withNotice.additionalLicenseInfoField().isHidden());
  // The notice is one string with a carriage return in it; the controller splits it there into two
  // lines.
  EXPECT_EQ(withNotice.additionalLicenseInfoLines(),
            (QStringList{"This software uses librairies from the FFmpeg project", "under the LGPLv2.1"}));

  AboutPanelWindowController withoutNotice(bundleWith(QString("1.0"), QString()));
  withoutNotice.displayPanel();
  EXPECT_TRUE(withoutNotice.additionalLicenseInfoField().isHidden());
  EXPECT_TRUE(withoutNotice.additionalLicenseInfoField().text().isEmpty());
  // The room given back is 32 in height, and the width stays the same.
  EXPECT_EQ(withoutNotice.windowSize(), withNotice.windowSize() - QSize(0, 32));
  // The copyright line: 17 from the left, 6 above the lower window's bottom edge.
  const QRect copyright = withoutNotice.frameOf(withoutNotice.copyrightField());
  EXPECT_EQ(copyright.left(), 17);
  // The gap is measured from the window's bottom edge, so it must hold for the shorter window and
  // not just for one fixed position.
  EXPECT_EQ(withoutNotice.windowSize().height() - (copyright.top() + copyright.height()), 6);
  // The fields above the notice keep their places.
  EXPECT_EQ(withoutNotice.aboutVersionField().origin(), withNotice.aboutVersionField().origin());
}

TEST(AboutPanelWindow, IsMadeOnceSizedByItsControllerAndShowsTheNoticeLines) {
  for (const QString& notice : {kNotice, QString()}) {
    SCOPED_TRACE(notice.toStdString());
    int made = 0;
    // The controller calls this factory when it needs its window, and the counter shows how often
    // it does.
    AboutPanelWindowController about(bundleWith(QString("1.0"), notice), [&made](AboutPanelWindowController& controller) {
      ++made;
      return makeAboutPanelWindow(controller);
    });
    about.displayPanel();
    about.displayPanel();
    // The second displayPanel() must bring back the existing window and not build another.
    EXPECT_EQ(made, 1);
    auto* window = dynamic_cast<AboutPanelWindow*>(about.view());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), about.windowSize());
    auto* field = window->findChild<QLabel*>("additionalLicenseInfoField");
    ASSERT_TRUE(field);
    // isHidden() tells whether the field itself was hidden, which is what the notice decides.
    EXPECT_EQ(field->isHidden(), notice.isEmpty());
    // The label shows the notice's carriage return as a newline.
    EXPECT_EQ(field->text(), notice.isEmpty() ? QString() : QString("This software uses librairies from the FFmpeg project\nunder the LGPLv2.1"));
    auto* copyright = window->findChild<QLabel*>("copyrightField");
    ASSERT_TRUE(copyright);
    EXPECT_EQ(copyright->geometry().bottom() + 1, window->height() - (notice.isEmpty() ? 6 : 16));
    window->close();
  }
}
