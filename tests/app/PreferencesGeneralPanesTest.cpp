/*
 * Tests the general panes of the preferences without a window. The panes reach the program only
 * through a set of services: the defaults, the notification centre, a presenter for panels, and
 * functions for the logo folder and MIDI. The fixture supplies these from its own fields, so a
 * test changes a field or acts as the user on a control, and then reads the stored default, the
 * field or the control's state. The panes are built on first use, so what a test sets before that
 * is already in place when they are made.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

#include "NotificationCenter.h"
#include "PreferencesGeneralPanes.h"
#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VNKLogController.h"

namespace {

// The panes over private defaults, centre and presenter, with a logo folder held here as the
// application delegate holds it.
class GeneralPanesTest : public ::testing::Test {
 protected:
  // The functions capture the fixture and read its fields at each call, so a test can change the
  // logo files or the folder after the panes are made. All services have to be set before the
  // first call of panes().
  GeneralPanesTest() {
    services.defaults = &defaults;
    services.center = &center;
    services.alertPresenter = [this] { return &presenter; };
    services.logoFilenames = [this] { return logoFiles; };
    services.defaultLogoFileName = [this] { return defaultLogo; };
    services.setDefaultLogoFileName = [this](const QString& name) { defaultLogo = name; };
    services.logoFolderPath = [this] { return logoFolder; };
    services.setLogoFolderPath = [this](const QString& path) { logoFolder = path; };
    services.setMIDIEnabled = [this](bool on) { midiCalls.push_back(on); };
  }
  // Made on first use, after a test has set what it reads.
  PreferencesGeneralPanes& panes() {
    if (!panes_) panes_ = std::make_unique<PreferencesGeneralPanes>(services);
    return *panes_;
  }
  // The window's set-up, as the window runs it.
  void setUpAsTheWindowDoes() {
    // The switches and logo controls are turned off first and the stored values filled in last;
    // tests of the opening state depend on going through these same three steps.
    panes().disableUnavailableSwitches();
    panes().enableDisableLogoOverlayItems();
    panes().fillFromDefaults();
  }

  UserDefaults defaults{QString()};
  NotificationCenter center;
  ScriptedAlertPresenter presenter;
  PreferencesServices services;
  QStringList logoFiles;
  QString defaultLogo;
  QString logoFolder = QStringLiteral("/srv/logos");
  // Every call to the MIDI service in order, so a missing or doubled call shows as well as a wrong
  // value.
  std::vector<bool> midiCalls;
  // Declared last and so destroyed first, while the defaults, the centre and the presenter it was
  // given still exist.
  std::unique_ptr<PreferencesGeneralPanes> panes_;
};

TEST_F(GeneralPanesTest, LogoPopUpListsTheFolderOrNone) {
  struct Case {
    QStringList files;
    QString defaultLogo;
    QStringList titles;
    QString selected;
  };
  // An empty folder shows the single title "none", even when a default logo is still stored. A
  // default that is not among the files leaves nothing selected instead of falling back to the
  // first file.
  const Case cases[] = {
      {{}, "", {"none"}, ""},
      {{}, "gone.png", {"none"}, ""},
      {{"a.png", "b.png"}, "b.png", {"a.png", "b.png"}, "b.png"},
      {{"a.png"}, "other.png", {"a.png"}, ""},
  };
  for (const Case& c : cases) {
    logoFiles = c.files;
    defaultLogo = c.defaultLogo;
    // The panes are made in the first row and kept, so each later row relies on this call to read
    // the files again.
    panes().updateLogoPopupButton();
    EXPECT_EQ(panes().defaultLogoPopUpButton().itemTitles(), c.titles) << c.files.join(',').toStdString();
    EXPECT_EQ(panes().defaultLogoPopUpButton().titleOfSelectedItem(), c.selected) << c.files.join(',').toStdString();
  }
}

TEST_F(GeneralPanesTest, LogoListChangesRefillThePopUp) {
  // This first use also creates the panes, which must exist before the notification is posted in
  // order to receive it.
  EXPECT_EQ(panes().defaultLogoPopUpButton().itemTitles(), QStringList{"none"});
  logoFiles = {"station.png"};
  center.post(QStringLiteral("LogoFilenamesDidChange"));
  EXPECT_EQ(panes().defaultLogoPopUpButton().itemTitles(), QStringList{"station.png"});
}

TEST_F(GeneralPanesTest, SetUpDisablesTheLogoControlsAndTheUnavailableSwitches) {
  logoFiles = {"a.png", "b.png"};
  defaultLogo = "b.png";
  // Both boxes are switched on beforehand, so that finding them off later is the work of the
  // set-up.
  panes().overlayLogoByDefaultCheckBox().setOn(true);
  panes().updateStartTimesCheckBox().setOn(true);
  setUpAsTheWindowDoes();
  PreferencesGeneralPanes& p = panes();
  EXPECT_FALSE(p.defaultLogoPopUpButton().isEnabled());
  // The set-up selects the first item, not the stored default: "b.png" would be index 1.
  EXPECT_EQ(p.defaultLogoPopUpButton().indexOfSelectedItem(), 0);
  EXPECT_FALSE(p.overlayLogoByDefaultCheckBox().isEnabled());
  EXPECT_FALSE(p.overlayLogoByDefaultCheckBox().isOn());
  EXPECT_FALSE(p.selectLogoFolderButton().isEnabled());
  // Of the logo controls checked here, the path field alone stays usable.
  EXPECT_TRUE(p.folderPathField().isEnabled());
  for (CheckBoxModel* box : {&p.updateStartTimesCheckBox(), &p.useImagesAsLogosCheckBox()}) {
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isOn());
  }
}

TEST_F(GeneralPanesTest, SetUpShowsTheModesAndTheLogFolders) {
  // Both numbers are item tags: resize mode 1 is shown as "Letterbox" and playback mode 4 as
  // "Loop".
  defaults.setInteger("defaultResizeMode", 1);
  defaults.setInteger("playbackMode", 4);
  defaults.setObject("technicalLogFolderPath", "/var/log/caldrane");
  defaults.setObject("asRunLogFolderPath", "/var/log/asrun");
  setUpAsTheWindowDoes();
  EXPECT_EQ(panes().resizeModePopUpButton().titleOfSelectedItem(), "Letterbox");
  EXPECT_EQ(panes().defaultPlaybackModePopUpButton().titleOfSelectedItem(), "Loop");
  EXPECT_EQ(panes().technicalLogTextField().text(), "/var/log/caldrane");
  EXPECT_EQ(panes().asRunLogTextField().text(), "/var/log/asrun");
  // Choosing another mode stores its tag as an integer.
  panes().resizeModePopUpButton().userSelectItemAtIndex(panes().resizeModePopUpButton().indexOfItemWithTag(2));
  // The type is checked apart from the value, since a stored text "2" could also be read back as
  // the integer 2.
  EXPECT_EQ(defaults.objectForKey("defaultResizeMode").typeId(), QMetaType::Int);
  EXPECT_EQ(defaults.integerForKey("defaultResizeMode"), 2);
}

TEST_F(GeneralPanesTest, OpeningAndClosingTheWindowKeepsBothLogFolders) {
  defaults.setObject("asRunLogFolderPath", "/var/log/asrun");
  defaults.setObject("technicalLogFolderPath", "/var/log/caldrane");
  setUpAsTheWindowDoes();
  // Closing the window must neither clear the folders nor exchange them; the two different paths
  // make an exchange visible.
  panes().windowWillClose();
  EXPECT_EQ(defaults.stringForKey("asRunLogFolderPath"), "/var/log/asrun");
  EXPECT_EQ(defaults.stringForKey("technicalLogFolderPath"), "/var/log/caldrane");
}

TEST_F(GeneralPanesTest, FolderPanels) {
  // The member pointers let one loop cover four buttons. The capture folder has no text field to
  // check, and the logo folder has no default key because it goes through the service function.
  struct Case {
    const char* name;
    void (PreferencesGeneralPanes::*choose)();
    const char* key;  // the default written, or none for the logo folder
    TextFieldModel& (PreferencesGeneralPanes::*field)();
  };
  const Case cases[] = {
      {"as-run", &PreferencesGeneralPanes::selectAsRunLogsFolder, "asRunLogFolderPath",
       &PreferencesGeneralPanes::asRunLogTextField},
      {"technical", &PreferencesGeneralPanes::selectTechnicalLogsFolder, "technicalLogFolderPath",
       &PreferencesGeneralPanes::technicalLogTextField},
      {"capture", &PreferencesGeneralPanes::selectDestinationFolderButtonPushed, "JPEGDestinationFolder", nullptr},
      {"logo", &PreferencesGeneralPanes::selectDefaultLogoFolderPath, nullptr, &PreferencesGeneralPanes::folderPathField},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.key) defaults.setObject(c.key, "/old");
    if (c.field) (panes().*c.field)().setText("/old");
    // Every place a row might read its folder from starts as "/old", so the panel's starting
    // directory can be checked the same way for all rows.
    logoFolder = "/old";

    // Cancelled: nothing changes.
    presenter.answerOpenPanel(std::nullopt);
    (panes().*c.choose)();
    // Must hold before back() is used; the request is then read before another panel is asked for.
    ASSERT_FALSE(presenter.openPanels().empty());
    const OpenPanelRequest& request = presenter.openPanels().back();
    EXPECT_FALSE(request.canChooseFiles);
    EXPECT_TRUE(request.canChooseDirectories);
    EXPECT_FALSE(request.allowsMultipleSelection);
    EXPECT_EQ(request.directory, "/old");
    if (c.key) { EXPECT_EQ(defaults.stringForKey(c.key), "/old"); }
    if (c.field) { EXPECT_EQ((panes().*c.field)().text(), "/old"); }
    EXPECT_EQ(logoFolder, "/old");

    // Chosen: the key (or the delegate's folder) and the field take it.
    presenter.answerOpenPanel(QStringList{"/new"});
    (panes().*c.choose)();
    if (c.key) { EXPECT_EQ(defaults.stringForKey(c.key), "/new"); }
    if (c.field) { EXPECT_EQ((panes().*c.field)().text(), "/new"); }
    if (!c.key) { EXPECT_EQ(logoFolder, "/new"); }
  }
  // Each scripted answer was used, so all eight button presses really opened a panel.
  EXPECT_EQ(presenter.unansweredCount(), 0);
}

TEST_F(GeneralPanesTest, TypedFoldersAndReturn) {
  panes().technicalLogTextField().userEndEditing("/tmp/technical");
  EXPECT_EQ(defaults.stringForKey("technicalLogFolderPath"), "/tmp/technical");
  panes().asRunLogTextField().userEndEditing("/tmp/asrun");
  EXPECT_EQ(defaults.stringForKey("asRunLogFolderPath"), "/tmp/asrun");
  // The logo path goes to the service function, unlike the two log folders, which are written to
  // the defaults.
  panes().folderPathField().userEndEditing("/tmp/logos");
  EXPECT_EQ(logoFolder, "/tmp/logos");
}

TEST_F(GeneralPanesTest, ATypedTechnicalFolderTakesTheNextLogLine) {
  const QString before = TestSupport::makeTempDir("technical-before");
  const QString after = TestSupport::makeTempDir("technical-after");
  defaults.setObject("technicalLogFolderPath", before);
  VNKLogController::Environment environment;
  // The log and the panes share one defaults object, and that is the only link between them here.
  environment.defaults = &defaults;
  environment.applicationPrefix = QStringLiteral("Panes");
  VNKLogController log(environment);
  // The folder changes while the log controller already exists, so it must look the folder up
  // again for the next line and not keep the one it was made with.
  panes().technicalLogTextField().userEndEditing(after);
  log.writeStringToTechnicalLog("after the change", false, 0, false);
  // The file is read only when the log has finished its pending work; reading earlier could miss
  // the line.
  log.waitUntilIdle();
  ASSERT_FALSE(log.lastTechnicalLogFilePath().isEmpty());
  EXPECT_TRUE(log.lastTechnicalLogFilePath().startsWith(after)) << log.lastTechnicalLogFilePath().toStdString();
  QFile file(log.lastTechnicalLogFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("after the change"));
  EXPECT_TRUE(QDir(before).entryList(QDir::Files).isEmpty());
}

TEST_F(GeneralPanesTest, LogoChoicesGoToTheDelegateAndTheDefaults) {
  logoFiles = {"a.png", "b.png"};
  panes().defaultLogoPopUpButton().userSelectItemAtIndex(1);
  // The chosen logo is handed to the service function; the check box below goes to the defaults.
  EXPECT_EQ(defaultLogo, "b.png");
  panes().overlayLogoByDefaultCheckBox().userSetOn(true);
  EXPECT_EQ(defaults.objectForKey("logoEnabledByDefault"), QVariant(true));
  panes().overlayLogoByDefaultCheckBox().userSetOn(false);
  // Switching off stores an explicit false and does not remove the key.
  EXPECT_EQ(defaults.objectForKey("logoEnabledByDefault"), QVariant(false));
}

TEST_F(GeneralPanesTest, MidiSwitchEnablesItsControls) {
  defaults.setBool("enableMIDI", true);
  PreferencesGeneralPanes& p = panes();
  // Starts with off because the default is on, so each of the three steps is a real change.
  for (const bool on : {false, true, false}) {
    p.enableMIDICheckBox().userSetOn(on);
    EXPECT_EQ(defaults.objectForKey("enableMIDI"), QVariant(on));
    EXPECT_EQ(p.midiInputDevicePopUpButton().isEnabled(), on);
    EXPECT_EQ(p.midiOutputDevicePopUpButton().isEnabled(), on);
    EXPECT_EQ(p.midiAllOpenDocumentsCheckBox().isEnabled(), on);
  }
  EXPECT_EQ(midiCalls, (std::vector<bool>{false, true, false}));
  // The loop ended with MIDI off, so these controls are disabled at this point; a choice made on
  // them is stored all the same.
  p.midiAllOpenDocumentsCheckBox().userSetOn(true);
  EXPECT_EQ(defaults.objectForKey("sendMIDIEventsToAllOpenDocuments"), QVariant(true));
  p.midiInputDevicePopUpButton().addItemWithTitle("Keys");
  // Index 0 is the item added on the line before, and its title, not its index, is what gets
  // stored.
  p.midiInputDevicePopUpButton().userSelectItemAtIndex(0);
  EXPECT_EQ(defaults.stringForKey("MIDISourceName"), "Keys");
  p.midiOutputDevicePopUpButton().addItemWithTitle("Lights");
  p.midiOutputDevicePopUpButton().userSelectItemAtIndex(0);
  EXPECT_EQ(defaults.stringForKey("MIDIDestinationName"), "Lights");
}

TEST_F(GeneralPanesTest, GraphicsPaneFollowsTheSmartEngine) {
  panes().setGraphicsContentOrigin({20, 12});
  for (const bool smart : {false, true}) {
    panes().showGraphicsPane(smart);
    EXPECT_EQ(panes().graphicsControlsContentView().isEnabled(), smart);
    EXPECT_EQ(panes().noSmartEngineWarningField().isHidden(), smart);
    // Without the smart engine the controls sit at y 57 instead of 12, a shift of 45, and the
    // warning is shown. Going from false to true also proves that the shift is undone and does not
    // add up.
    EXPECT_EQ(panes().graphicsControlsContentView().origin(), smart ? QPoint(20, 12) : QPoint(20, 57));
  }
}

TEST_F(GeneralPanesTest, NodeEditStoresTheWholeListWithTheRowReplaced) {
  const QVariantList nodes{QVariantMap{{"name", "One"}, {"address", "127.0.0.1"}},
                           QVariantMap{{"name", "Two"}, {"address", "127.0.0.2"}, {"extra", 7}}};
  defaults.setObject("presetNodes", nodes);
  PreferencesGeneralPanes& p = panes();
  // The table is known only by its address, which the panes compare to tell their own table from
  // another.
  const void* table = p.nodesTableView();
  EXPECT_EQ(p.numberOfRowsInTableView(table), 2);
  EXPECT_EQ(p.objectValueForTableColumn(table, "name", 1), QVariant("Two"));
  // Two rows have the indexes 0 and 1, so row 2 is outside the list and yields an invalid value
  // rather than an error.
  EXPECT_FALSE(p.objectValueForTableColumn(table, "name", 2).isValid());

  int told = 0;
  QObject::connect(&p, &PreferencesGeneralPanes::nodesChanged, [&told] { ++told; });
  p.setObjectValue(table, "Second", "name", 1);
  const QVariantList stored = defaults.arrayForKey("presetNodes");
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored[0], nodes[0]);
  // Only the edited column changes: the address and the unknown key "extra" survive, because the
  // row's whole map is written back.
  EXPECT_EQ(stored[1].toMap(), (QVariantMap{{"name", "Second"}, {"address", "127.0.0.2"}, {"extra", 7}}));
  EXPECT_EQ(told, 1);

  // A row outside the list, or another table, changes nothing.
  const char otherTable = 0;
  // Neither an index past the end nor a foreign table may write the list or send nodesChanged, so
  // the count stays at 1.
  p.setObjectValue(table, "X", "name", 5);
  p.setObjectValue(&otherTable, "X", "name", 0);
  EXPECT_EQ(defaults.arrayForKey("presetNodes"), stored);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(p.numberOfRowsInTableView(&otherTable), 0);
  EXPECT_FALSE(p.objectValueForTableColumn(&otherTable, "name", 0).isValid());
}

TEST_F(GeneralPanesTest, RemoveSegmentFollowsTheSelection) {
  PreferencesGeneralPanes& p = panes();
  EXPECT_FALSE(p.removeNodeSegment().isEnabled());
  p.tableViewSelectionDidChange(p.nodesTableView(), 0);
  EXPECT_TRUE(p.removeNodeSegment().isEnabled());
  const char otherTable = 0;
  // -1 means that no row is selected. Coming from another table it is ignored, and the remove
  // segment stays enabled until the panes' own table reports it.
  p.tableViewSelectionDidChange(&otherTable, -1);
  EXPECT_TRUE(p.removeNodeSegment().isEnabled());
  p.tableViewSelectionDidChange(p.nodesTableView(), -1);
  EXPECT_FALSE(p.removeNodeSegment().isEnabled());
}

TEST_F(GeneralPanesTest, IndexOfKeyDisplayName) {
  // With no list stored, the search answers -1, the same as for a name that is not found.
  EXPECT_EQ(panes().indexOfKeyDisplayName("Title"), -1);
  defaults.setObject("MetadataKeysArray", QVariantList{QVariantMap{{"DisplayName", "Title"}},
                                                       QVariantMap{{"DisplayName", "Artist"}},
                                                       QVariantMap{{"DisplayName", "Artist"}}});
  EXPECT_EQ(panes().indexOfKeyDisplayName("Title"), 0);
  // When a display name occurs twice, the first position counts: "Artist" is at 1 and 2 and gives
  // 1.
  EXPECT_EQ(panes().indexOfKeyDisplayName("Artist"), 1);
  // The comparison is case-sensitive, so "artist" does not match "Artist".
  EXPECT_EQ(panes().indexOfKeyDisplayName("artist"), -1);
}

}  // namespace
