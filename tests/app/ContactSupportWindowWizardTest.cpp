// The contact-support window with the wizard's own controller behind it and no desk: clicks on the
// real buttons move the wizard between its pages, and the window shows what the wizard set.
#include "ContactSupportOutlets.h"
#include "ContactSupportWindow.h"
#include "ContactSupportWindowController.h"
#include "ContactSupportWindowController_Delegate.h"
#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QButtonGroup>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace O = ContactSupportOutlets;

namespace {

// Answering true to the documents question is what puts the documents area on the description
// page, and the first test measures the window's height and the area's parent widget by it. No
// support files are offered, so the wizard has none of the program's own to gather.
class DocumentsDelegate : public ContactSupportWindowController_Delegate {
 public:
  bool showInvolvedDocumentsView() override { return true; }
  QStringList supportFilePathsWithDate(const QDateTime&) override { return {}; }
  // The keys are looked up by name. The value under contactSupportVersion comes back in the first
  // test as the label "Version 1.1", so the two must change together.
  QVariantMap applicationInformationForSupport() override {
    return {{"bundleName", "Caldrane Video"}, {"bundleVersion", "3.2.1"}, {"macOSVersionString", "12"},
            {"contactSupportVersion", "1.1"}};
  }
};

class ContactSupportWindowWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString root = TestSupport::makeTempDir("support-window");
    // Writes one input file under the temporary folder and returns its path. The QFile closes when
    // the lambda returns, so the bytes are on disk before the wizard is built and can read them.
    const auto file = [&root](const char* name, const QByteArray& bytes) {
      const QString path = root + "/" + name;
      QFile out(path);
      EXPECT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(bytes);
      return path;
    };
    ProfilerSources sources;
    sources.productNamePath = file("product_name", "Test Model\n");
    sources.osReleasePath = file("os-release", "VERSION_ID=\"12\"\n");
    sources.cpuInfoPath = file("cpuinfo", "model name\t: Test CPU\n");
    sources.memInfoPath = file("meminfo", "MemTotal: 1024 kB\n");
    // From here on the paths are only named and nothing is created at them. The profile has to
    // finish with these sources and programs absent, and it takes nothing from the machine the
    // test runs on.
    sources.sysVendorPath = root + "/sys_vendor";
    sources.systemLogFolder = root + "/log";
    sources.systemCrashFolder = root + "/crash";
    sources.lsblkProgram = root + "/no-lsblk";
    sources.unameProgram = root + "/no-uname";
    sources.journalProgram = root + "/no-journal";
    SupportSettings settings;  // no desk address: the desk is never tried
    settings.credentialFilePath = root + "/no-credential";
    // The wizard is given plain pointers to the delegate and the alert presenter. Both are fixture
    // members declared before it, so they are still alive when it is destroyed.
    wizard = std::make_unique<ContactSupportWindowController>(delegate.applicationInformationForSupport(), &delegate,
                                                              settings, &alerts, sources);
    wizard->setDesktopFolderPath(root);
    // The view pointer takes ownership of the new window, and the window member below is the same
    // object under its concrete type, used to reach the outlets.
    view.reset(makeContactSupportWindow(wizard.get()));
    window = static_cast<ContactSupportWindow*>(view.get());
    // Replaces the opener with one that does nothing, so no link can start a browser during a
    // test.
    window->setUrlOpener([](const QUrl&) {});
  }
  // The order matters: wait for the profile, take the view away from the wizard, destroy the
  // window, then the wizard. Detaching first keeps the wizard from holding a pointer to a
  // destroyed window. The wait is an EXPECT, so the cleanup below still runs when it times out.
  void TearDown() override {
    // The profile's programs end before the wizard goes.
    EXPECT_TRUE(QTest::qWaitFor([this] { return std::as_const(*wizard).systemProfileRetrieved(); }));
    wizard->setView(nullptr);
    view.reset();
    wizard.reset();
  }

  bool pageShown(const char* page) const { return !window->isHidden(page); }
  // Positions are relative to the outlet's parent widget, so they compare with the content width
  // and with each other only for outlets laid out in the same parent.
  QRect geometryOf(const char* name) const { return window->outlet(name)->geometry(); }

  DocumentsDelegate delegate;
  ScriptedAlertPresenter alerts;
  std::unique_ptr<ContactSupportWindowController> wizard;
  std::unique_ptr<ContactSupportView> view;
  // Not owned. It points into the view above and dangles once TearDown has reset that.
  ContactSupportWindow* window = nullptr;
};

TEST_F(ContactSupportWindowWizardTest, WithoutADeskTheChoicePageOffersOnlyGatheringAndContinueOpensItsPage) {
  EXPECT_EQ(wizard->view(), view.get());
  wizard->showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_EQ(window->outletAs<QLabel>(O::navigationTitleField)->text(), "Welcome");
  EXPECT_TRUE(pageShown(O::contactTypeView));
  EXPECT_EQ(window->outletAs<QLabel>(O::contactSupportVersionLabel)->text(), "Version 1.1");
  // The window grew for the documents area, which sits on the description page.
  EXPECT_EQ(window->height(), ContactSupportWindow::kContentHeight + ContactSupportWindow::kDocumentsAreaHeight - 30);
  EXPECT_EQ(window->outlet(O::documentsView)->parentWidget(), window->outlet(O::profilerView));

  // The first row is not disabled at once when the window is shown, so the test polls for it.
  // Reading the rows before this wait could still find them enabled.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !window->outlet(O::contactTypeChoiceMatrix)->findChild<QButtonGroup*>()->button(0)->isEnabled(); }));
  const QButtonGroup* rows = window->outlet(O::contactTypeChoiceMatrix)->findChild<QButtonGroup*>();
  EXPECT_FALSE(rows->button(0)->isEnabled());
  EXPECT_FALSE(rows->button(1)->isEnabled());
  // With rows 0 and 1 disabled, the third is the choice left, and it must already be checked so
  // that Continue works without another click.
  EXPECT_TRUE(rows->button(2)->isChecked());
  EXPECT_TRUE(window->outlet(O::zendeskEmailView)->isHidden());
  EXPECT_FALSE(window->outlet(O::previousButton)->isEnabled());

  // The click is handled before mouseClick returns, so the new page can be checked straight away
  // without a wait.
  QTest::mouseClick(window->outlet(O::nextButton), Qt::LeftButton);
  EXPECT_EQ(wizard->currentPage(), ContactSupportWindowController::Page::Description);
  EXPECT_TRUE(pageShown(O::profilerView));
  EXPECT_FALSE(pageShown(O::contactTypeView));
  EXPECT_TRUE(window->outlet(O::userInformationView)->isHidden());
  EXPECT_EQ(window->outletAs<QPushButton>(O::nextButton)->text(), "Gather Logs…");
  // Continue 13 points from the right edge, Back 97 points to its left.
  EXPECT_EQ(geometryOf(O::nextButton).width(), 125);
  // The left edge lies 13 + 125 = 138 points in from the right side of the content, and Back
  // starts another 97 points to the left, at 235. The wider button for the longer title grows
  // leftwards and moves Back with it.
  EXPECT_EQ(geometryOf(O::nextButton).x(), ContactSupportWindow::kContentWidth - 13 - 125);
  EXPECT_EQ(geometryOf(O::previousButton).x(), geometryOf(O::nextButton).x() - 97);
  EXPECT_TRUE(window->outlet(O::previousButton)->isEnabled());

  // Going back has to undo what the description page changed: the page shown, the title, the
  // button's text and its width, which returns from 125 to 97.
  QTest::mouseClick(window->outlet(O::previousButton), Qt::LeftButton);
  EXPECT_EQ(wizard->currentPage(), ContactSupportWindowController::Page::Choice);
  EXPECT_TRUE(pageShown(O::contactTypeView));
  EXPECT_FALSE(pageShown(O::profilerView));
  EXPECT_EQ(window->outletAs<QLabel>(O::navigationTitleField)->text(), "Welcome");
  EXPECT_EQ(window->outletAs<QPushButton>(O::nextButton)->text(), "Continue");
  EXPECT_EQ(geometryOf(O::nextButton).width(), 97);
  // What the wizard had to say went through the alert presenter, none as a box of the window's own.
  for (QWidget* top : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QMessageBox*>(top), nullptr);
}

TEST_F(ContactSupportWindowWizardTest, AGatherOnlyFormWithoutItsDateShakesTheWindowAndMarksTheDate) {
  wizard->showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !window->outlet(O::contactTypeChoiceMatrix)->findChild<QButtonGroup*>()->button(0)->isEnabled(); }));
  // The first click only leaves the choice page. The click that is refused is the second one, on
  // the same button under its new title.
  QTest::mouseClick(window->outlet(O::nextButton), Qt::LeftButton);
  ASSERT_TRUE(pageShown(O::profilerView));
  // The profile is complete before the form is submitted, so the refusal checked below is due to
  // the form and not to a profile still being collected.
  ASSERT_TRUE(QTest::qWaitFor([this] { return std::as_const(*wizard).systemProfileRetrieved(); }));
  // "Gather Logs…" with the occurrence left at "Select below…".
  QTest::mouseClick(window->outlet(O::nextButton), Qt::LeftButton);
  EXPECT_EQ(window->textColor(O::occuredLabel), ContactSupportView::Color::Red);
  EXPECT_FALSE(window->outlet(O::missingInfosLabel)->isHidden());
  EXPECT_EQ(window->outletAs<QLabel>(O::missingInfosLabel)->text(), "Fields marked with an asterisk (*) are mandatory.");
  // An ASSERT, because the next line dereferences the animation. That line asks the window for it
  // again at each poll, so the window must go on returning it after the shake has ended.
  ASSERT_NE(window->shakeAnimation(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([this] { return window->shakeAnimation()->state() == QAbstractAnimation::Stopped; }));
  // The refused form leaves the wizard on the description page, where the marked field can still
  // be filled in.
  EXPECT_TRUE(pageShown(O::profilerView));
}

}  // namespace
