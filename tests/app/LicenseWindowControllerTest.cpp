#include "LicenseWindow.h"
#include "LicenseWindowController.h"

#include "CaldraneDocumentController.h"
#include "PlaylistDocument.h"
#include "ShellHarness.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTextBrowser>

#include <gtest/gtest.h>

using TestSupport::drainMainQueue;

namespace {

// What the operator does in the agreement window.
enum class Operator { Accept, Decline, Escape, AcceptWithoutTheBox };

// Builds a modal runner that performs one operator action on the controller and returns its modal
// code, or -1 if the action left none. The counter is held by pointer and must outlive the runner;
// it shows whether the agreement was asked for at all.
LicenseWindowController::ModalRunner scripted(Operator action, int* runs) {
  return [action, runs](LicenseWindowController& controller) {
    ++*runs;
    switch (action) {
      case Operator::Accept:
        controller.acceptanceCheckBox().userSetOn(true);
        controller.acceptLicenseButton().userPress();
        break;
      case Operator::AcceptWithoutTheBox:
        // With the box off, neither the button nor a direct call to acceptLicense() may count as
        // acceptance. Declining then ends the session, so the runner has a code to return.
        controller.acceptLicenseButton().userPress();
        controller.acceptLicense();
        controller.declineLicenseButton().userPress();
        break;
      case Operator::Decline:
        controller.declineLicenseButton().userPress();
        break;
      case Operator::Escape:
        controller.windowWillClose();
        break;
    }
    return controller.modalCode().value_or(-1);
  };
}

}  // namespace

TEST(LicenseWindowController, VersionIsCurrentFromTheApplicationsAgreementVersionOn) {
  struct Case {
    QVariant number;
    bool current;
  };
  // The number may be stored as text: "30" converts and passes, while "thirty" and a missing value
  // count as not current.
  for (const Case& c : {Case{29, false}, Case{30, true}, Case{31, true}, Case{QString("30"), true}, Case{QVariant(), false},
                        Case{QString("thirty"), false}}) {
    EXPECT_EQ(LicenseWindowController::isVersionCurrent(c.number), c.current) << c.number.toString().toStdString();
  }
}

TEST(LicenseWindowController, AsksUntilTheCurrentAgreementIsAcceptedAndStoresOnlyAnAcceptance) {
  struct Case {
    const char* name;
    std::optional<bool> accepted;
    std::optional<int> version;
    Operator action;
    bool asked;
    bool answer;
    bool storesAcceptance;
  };
  // Rows that expect no question still script Decline: if the agreement were shown by mistake, the
  // answer would turn false and the run count would be 1. The last row shows that a current
  // version number is not enough without the stored acceptance.
  const Case cases[] = {
      {"first launch, declined", std::nullopt, std::nullopt, Operator::Decline, true, false, false},
      {"first launch, escaped", std::nullopt, std::nullopt, Operator::Escape, true, false, false},
      {"first launch, Accept without the box", std::nullopt, std::nullopt, Operator::AcceptWithoutTheBox, true, false, false},
      {"first launch, accepted", std::nullopt, std::nullopt, Operator::Accept, true, true, true},
      {"older agreement accepted", true, 29, Operator::Accept, true, true, true},
      {"older agreement, declined", true, 29, Operator::Decline, true, false, false},
      {"current agreement accepted", true, 30, Operator::Decline, false, true, false},
      {"later agreement accepted", true, 31, Operator::Decline, false, true, false},
      {"version without the acceptance", false, 30, Operator::Decline, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserDefaults defaults{QString()};
    // An empty optional leaves the key unset, which is a different state from a stored false.
    if (c.accepted) defaults.setBool("UserHasAcceptedLicense", *c.accepted);
    if (c.version) defaults.setInteger("UserLicenseVersionNumber", *c.version);
    int runs = 0;
    EXPECT_EQ(LicenseWindowController::displayAndAcceptLicenseIfNeeded(defaults, scripted(c.action, &runs)), c.answer);
    EXPECT_EQ(runs, c.asked ? 1 : 0);
    if (c.storesAcceptance) {
      EXPECT_TRUE(defaults.boolForKey("UserHasAcceptedLicense"));
      EXPECT_EQ(defaults.objectForKey("UserLicenseVersionNumber"), QVariant(qint64(30)));
    } else {
      // A refusal, or a launch without a question, leaves the defaults as they were: after
      // declining, version 29 is still 29, and a first launch still has no keys.
      EXPECT_EQ(defaults.hasStoredValue("UserHasAcceptedLicense"), c.accepted.has_value());
      EXPECT_EQ(defaults.objectForKey("UserLicenseVersionNumber"), c.version ? QVariant(qint64(*c.version)) : QVariant());
    }
  }
}

TEST(LicenseWindowController, AcceptIsUsableExactlyWhileTheBoxIsOn) {
  LicenseWindowController controller;
  controller.awakeFromNib();
  EXPECT_TRUE(controller.licenseText().contains("License Agreement"));
  // The first entry is the state before any click, so the expected list has four values for three
  // clicks.
  std::vector<bool> enabled{controller.acceptLicenseButton().isEnabled()};
  for (bool on : {true, false, true}) {
    controller.acceptanceCheckBox().userSetOn(on);
    enabled.push_back(controller.acceptLicenseButton().isEnabled());
  }
  EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, true}));
}

TEST(LicenseWindow, TitledWithTheTextAndEndsWithTheOperatorsCode) {
  struct Case {
    bool checkTheBox;
    const char* button;  // none: Escape
    int code;
  };
  // Only the Accept button gives 1. The last row shows that a ticked box does not matter once the
  // operator declines.
  for (const Case& c : {Case{true, "acceptLicenseButton", 1}, Case{false, "declineLicenseButton", 0}, Case{false, nullptr, 0},
                        Case{true, "declineLicenseButton", 0}}) {
    SCOPED_TRACE(c.button ? c.button : "Escape");
    LicenseWindowController controller;
    controller.awakeFromNib();
    LicenseWindow window(controller);
    window.show();
    EXPECT_EQ(window.windowTitle(), "License Agreement");
    EXPECT_FALSE(window.licenseTextView()->toPlainText().isEmpty());
    auto* accept = window.findChild<QPushButton*>("acceptLicenseButton");
    auto* box = window.findChild<QCheckBox*>("acceptanceCheckBox");
    ASSERT_TRUE(accept && box);
    EXPECT_FALSE(accept->isEnabled());
    if (c.checkTheBox) box->click();
    EXPECT_EQ(accept->isEnabled(), c.checkTheBox);
    if (c.button) {
      window.findChild<QPushButton*>(c.button)->click();
    } else {
      // A Qt dialog handles the Escape key by calling reject(), so this stands for the key press.
      window.reject();
    }
    // The controller's code and the dialog's result must agree, whichever of the two the caller
    // reads.
    EXPECT_EQ(controller.modalCode(), std::optional<int>(c.code));
    EXPECT_EQ(window.result(), c.code);
    EXPECT_FALSE(window.isVisible());
  }
}

// The check at launch.

TEST(LaunchAgreement, RunsBeforeAnyDocumentUnlessTheProgramRunsInTheBackground) {
  struct Case {
    bool backgroundOnly;
    bool accepts;
    int checks;
    bool launched;
  };
  for (const Case& c : {Case{false, true, 1, true}, Case{false, false, 1, false}, Case{true, false, 0, true}}) {
    SCOPED_TRACE(testing::Message() << "background " << c.backgroundOnly << ", accepts " << c.accepts);
    ShellHarness shell;
    int checks = 0;
    // 99 means that the check never ran. A check that ran at the right time overwrites it with 0,
    // the number of documents open at that moment.
    std::size_t documentsAtCheck = 99;
    // Filled in only when launch() returns. The check below uses it through a reference, which
    // works because the check runs later, inside finishLaunching().
    ApplicationDelegate* made = nullptr;
    shell.adjustEnvironment = [&](ApplicationDelegate::Environment& environment) {
      environment.backgroundOnly = c.backgroundOnly;
      environment.displayAndAcceptLicenseIfNeeded = [&] {
        ++checks;
        documentsAtCheck = made->documentController().documents().size();
        return c.accepts;
      };
    };
    made = &shell.launch();
    EXPECT_EQ(made->finishLaunching(), c.launched);
    // Lets work queued on the main thread finish before the documents are counted.
    drainMainQueue();
    EXPECT_EQ(checks, c.checks);
    // Background mode expects the untouched 99, since there the agreement is skipped and the
    // launch goes on as if accepted.
    EXPECT_EQ(documentsAtCheck, c.checks ? 0u : 99u);
    EXPECT_EQ(made->documentController().documents().size(), c.launched ? 1u : 0u);
    for (const auto& document : made->documentController().documents()) document->close();
    // Work queued by closing the documents runs here, while the shell and the captured locals
    // still exist.
    drainMainQueue();
  }
}
