// The application's GPI routing on scripted boxes: which input edges of which box fire which
// window operations (with their log lines, in order), the switcher usage, the windows reached
// with every document on, and the tallies written to the box.

#include "ApplicationDelegate.h"
#include "DocumentBase.h"
#include "GPIRouting.h"
#include "PlaylistWindowControllerProtocol.h"
#include "RecordingPlaylistWindow.h"
#include "ScriptedGpiBus.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The box the fixture selects in the settings. A test that uses another serial number means a box
// the routing should ignore.
const QString kBox = QStringLiteral("BOX1");

// A window that writes each GPI operation it gets into the shared list, after its document's name.
class GpiWindow : public RecordingPlaylistWindow {
 public:
  GpiWindow(QString name, QStringList& events) : name_(std::move(name)), events_(events) {}

  void gpiCueSelectedClip() override { note("gpiCueSelectedClip"); }
  void gpiPlaySelectedClip() override { note("gpiPlaySelectedClip"); }
  void gpiReCueCurrentClip() override { note("gpiReCueCurrentClip"); }
  void gpiRePlayCurrentClip() override { note("gpiRePlayCurrentClip"); }
  void gpiCueNextClip() override { note("gpiCueNextClip"); }
  void gpiPlayNextClip() override { note("gpiPlayNextClip"); }
  void gpiSpaceBar() override { note("gpiSpaceBar"); }
  void gpiStop() override { note("gpiStop"); }
  void gpiPause() override { note("gpiPause"); }
  void gpiReleasePause() override { note("gpiReleasePause"); }
  void gpiSelectPreviousClip() override { note("gpiSelectPreviousClip"); }
  void gpiSelectNextClip() override { note("gpiSelectNextClip"); }
  void GPITriggeredPlaybackStart() override { note("GPITriggeredPlaybackStart"); }
  void GPITriggeredPlaybackStop() override { note("GPITriggeredPlaybackStop"); }

 private:
  // Gives entries such as "D1 gpiStop". Windows, log and document switch all append to one list,
  // so comparing that list checks the order between them too.
  void note(const char* operation) { events_ << name_ + u' ' + QLatin1String(operation); }
  QString name_;
  // A reference to the fixture's list, which is declared before the documents and so outlives the
  // windows they hold.
  QStringList& events_;
};

using Settings = std::vector<std::pair<const char*, QVariant>>;

// Builds the routing around a scripted bus and windows that write down their calls. A test
// normally stores settings, opens documents, calls make(), lets a box arrive, and then drives
// edge() or the tally setters. What happened is read from events for operations and from written()
// for outputs.
class GPIRoutingTest : public ::testing::Test {
 protected:
  GPIRoutingTest() {
    ApplicationDelegate::registerDefaults(defaults);
    defaults.setObject(QStringLiteral("TallyvoxSerialNumber"), kBox);
  }
  // The routing's callbacks reach into the other members, so it is destroyed while the bus,
  // defaults, documents and lists still exist.
  ~GPIRoutingTest() override { routing.reset(); }

  // Values go in as they are given, so a case can store a port as a number or as text.
  void apply(const Settings& settings) {
    for (const auto& [key, value] : settings) defaults.setObject(QString::fromLatin1(key), value);
  }
  // Documents D1, D2… front to back, each with one window on the player numbered in `players`.
  void openDocuments(const std::vector<int>& players) {
    // Names count from 1 while the index counts from 0, so players {1, 1, 2} give D1 and D2 on
    // player 1 and D3 on player 2.
    for (std::size_t i = 0; i < players.size(); ++i) {
      auto document = std::make_shared<DocumentBase>();
      auto window = std::make_shared<GpiWindow>(QStringLiteral("D%1").arg(i + 1), events);
      document->addWindowController(window);
      // Keyed by the protocol pointer, the same type the player lookup in make() receives; a
      // window not entered here would make its at() throw.
      playerOf[window.get()] = players[i];
      documents.push_back(document);
    }
  }
  // The callbacks look at the documents and settings when called, so these may change afterwards.
  // Boxes already on the bus are reported during this call, and later ones as they arrive.
  GPIRouting& make() {
    GPIRouting::Environment environment;
    environment.defaults = &defaults;
    environment.bus = &bus;
    environment.frontWindowController = [this]() -> PlaylistWindowControllerProtocol* {
      // front() on an empty list is undefined, so no open document is reported as a null window.
      if (documents.empty()) return nullptr;
      return dynamic_cast<PlaylistWindowControllerProtocol*>(documents.front()->windowControllers().front().get());
    };
    environment.allWindowControllers = [this] {
      // The documents are passed front to back, and the first window of each player is the one
      // kept: with players {1, 1, 2} these are D1 and D3.
      return ApplicationDelegate::oneWindowPerPlayer(documents, [this](PlaylistWindowControllerProtocol& window) {
        // Player numbers stand for the players; they are only compared.
        return reinterpret_cast<const void*>(intptr_t(playerOf.at(&window)));
      });
    };
    // Just notes the request and reports success; the order of the documents stays as it is.
    environment.switchToNextOpenDocument = [this] {
      events << QStringLiteral("switchToNextOpenDocument");
      return true;
    };
    environment.technicalLog = [this](const QString& message, int level, bool show) {
      // The suffix ", shown" appears when the message is to be displayed, so an unexpected display
      // would fail the comparison with logLine().
      events << QStringLiteral("log %1 (level %2%3)").arg(message).arg(level).arg(show ? ", shown" : "");
    };
    environment.devicesListChanged = [this] { events << QStringLiteral("devicesListChanged"); };
    environment.device.console = [this](const QString& line) { console << line; };
    // Drops the delayed work without running it, so no test depends on time.
    environment.device.performAfterDelay = [](std::chrono::milliseconds, std::function<void()>) {};
    routing = std::make_unique<GPIRouting>(std::move(environment));
    return *routing;
  }
  // The box's input line goes active (rising) or inactive.
  void edge(const QString& serial, int line, bool active) {
    // try_emplace starts a box at the idle word the first time and otherwise keeps the word from
    // its last edge, so lines changed earlier stay as they were.
    uint32_t& word = words.try_emplace(serial, ScriptedGpiBus::kIdleWord).first->second;
    active ? word &= ~(1u << line) : word |= 1u << line;
    bus.report(serial, word);
  }
  // Lists the words in the order they were written, each as eight upper-case hex digits with
  // leading zeros, so the cases can spell them out.
  QStringList written(const QString& serial) const {
    QStringList out;
    for (uint32_t word : bus.writtenWords(serial)) out << QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0')).toUpper();
    return out;
  }

  UserDefaults defaults{QString()};
  ScriptedGpiBus bus;
  QStringList events;
  QStringList console;
  std::vector<std::shared_ptr<DocumentBase>> documents;
  std::map<PlaylistWindowControllerProtocol*, int> playerOf;
  // The last input word of each box, which edge() changes one bit at a time.
  std::map<QString, uint32_t> words;
  std::unique_ptr<GPIRouting> routing;
};

// The expected form of a message logged at level 2 and not shown, matching the text that make()
// builds.
QString logLine(const char* text) { return QStringLiteral("log %1 (level 2)").arg(QLatin1String(text)); }

// Settings, documents and the input edges of one box, then the log lines and window calls, in order.
struct RouteCase {
  const char* name;
  Settings settings;
  std::vector<int> players;  // the documents' players, front to back
  QString box;               // the box whose inputs change
  // Pairs of line, counted from 0, and whether it goes active; {2, true} is a rising edge on input
  // 3.
  std::vector<std::pair<int, bool>> edges;
  QStringList events;
};

class GPIRoutingTableTest : public GPIRoutingTest, public ::testing::WithParamInterface<RouteCase> {};

// Stores the settings and opens the documents before the routing is made, then replays the edges
// and compares the complete list, so a surplus call fails as much as an absent one.
TEST_P(GPIRoutingTableTest, FiresTheBoundOperationsInOrder) {
  const RouteCase& c = GetParam();
  apply(c.settings);
  openDocuments(c.players);
  make();
  bus.arrive(c.box);
  // The arrival itself notes "devicesListChanged"; clearing leaves just what the edges cause.
  events.clear();

  for (const auto& [line, active] : c.edges) edge(c.box, line, active);

  EXPECT_EQ(events, c.events);
}

// The pane refuses such duplicates, but the settings can hold them, and then one edge fires each
// bound action in turn. This makes the firing order of the whole table visible in a single case.
const Settings kEveryActionOnInput5 = {
    {"TallyvoxCueSelectedClipInputIndex", 5},  {"TallyvoxPlaySelectedClipInputIndex", 5},
    {"TallyvoxReCueCurrentClipInputIndex", 5}, {"TallyvoxRePlayCurrentClipInputIndex", 5},
    {"TallyvoxCueNextClipInputIndex", 5},      {"TallyvoxPlayNextClipInputIndex", 5},
    {"TallyvoxSpaceBarInputIndex", 5},         {"TallyvoxStopInputIndex", 5},
    {"TallyvoxPauseInputIndex", 5},            {"TallyvoxReleasePauseInputIndex", 5},
    {"TallyvoxSwitchPlaylistActionInputIndex", 5}, {"TallyvoxSelectPreviousClipInputIndex", 5},
    {"TallyvoxSelectNextClipInputIndex", 5}};

INSTANTIATE_TEST_SUITE_P(
    Rules, GPIRoutingTableTest,
    ::testing::Values(
        RouteCase{"TwoActionsOnOneInputFireInTableOrder",
                  {{"TallyvoxCueSelectedClipInputIndex", 3}, {"TallyvoxStopInputIndex", 3}},
                  {1}, kBox, {{2, true}},
                  {logLine("Tallyvox CUE Selected clip"), "D1 gpiCueSelectedClip", logLine("Tallyvox - STOP Playback"), "D1 gpiStop"}},
        RouteCase{"FallingEdgeFiresNothing", {{"TallyvoxCueSelectedClipInputIndex", 3}}, {1}, kBox, {{2, true}, {2, false}},
                  {logLine("Tallyvox CUE Selected clip"), "D1 gpiCueSelectedClip"}},
        RouteCase{"RisingAgainFiresAgain", {{"TallyvoxPauseInputIndex", 1}}, {1}, kBox, {{0, true}, {0, false}, {0, true}},
                  {logLine("Tallyvox - PAUSE Playback"), "D1 gpiPause", logLine("Tallyvox - PAUSE Playback"), "D1 gpiPause"}},
        RouteCase{"EveryActionOnOneInputInTableOrder", kEveryActionOnInput5, {1}, kBox, {{4, true}},
                  {logLine("Tallyvox CUE Selected clip"), "D1 gpiCueSelectedClip",
                   logLine("Tallyvox - PLAY Selected clip"), "D1 gpiPlaySelectedClip",
                   logLine("Tallyvox - RE-CUE Current clip"), "D1 gpiReCueCurrentClip",
                   logLine("Tallyvox - RE-PLAY Current clip"), "D1 gpiRePlayCurrentClip",
                   logLine("Tallyvox - CUE Next clip"), "D1 gpiCueNextClip",
                   logLine("Tallyvox - PLAY Next clip"), "D1 gpiPlayNextClip",
                   logLine("Tallyvox - PRESS Space bar"), "D1 gpiSpaceBar",
                   logLine("Tallyvox - STOP Playback"), "D1 gpiStop",
                   logLine("Tallyvox - PAUSE Playback"), "D1 gpiPause",
                   logLine("Tallyvox - RELEASE PAUSE Playback"), "D1 gpiReleasePause",
                   logLine("Tallyvox - Switch playlist"), "switchToNextOpenDocument",
                   logLine("Tallyvox - Select previous clip"), "D1 gpiSelectPreviousClip",
                   logLine("Tallyvox - Select next clip"), "D1 gpiSelectNextClip"}},
        RouteCase{"EachInputFiresOnlyItsOwnAction",
                  {{"TallyvoxPlayNextClipInputIndex", 24}, {"TallyvoxReCueCurrentClipInputIndex", 1}, {"TallyvoxSpaceBarInputIndex", 2}},
                  {1}, kBox, {{23, true}, {1, true}, {0, true}},
                  {logLine("Tallyvox - PLAY Next clip"), "D1 gpiPlayNextClip", logLine("Tallyvox - PRESS Space bar"),
                   "D1 gpiSpaceBar", logLine("Tallyvox - RE-CUE Current clip"), "D1 gpiReCueCurrentClip"}},
        RouteCase{"InputNumberStoredAsText", {{"TallyvoxStopInputIndex", QStringLiteral("4")}}, {1}, kBox, {{3, true}},
                  {logLine("Tallyvox - STOP Playback"), "D1 gpiStop"}},
        RouteCase{"UnboundInputFiresNothing", {{"TallyvoxStopInputIndex", 4}}, {1}, kBox, {{2, true}, {4, true}}, {}},
        RouteCase{"ForeignBoxFiresNothing", {{"TallyvoxStopInputIndex", 1}}, {1}, QStringLiteral("BOX2"), {{0, true}}, {}},
        RouteCase{"AllDocumentsReachOneWindowPerPlayer",
                  {{"TallyvoxTriggerAllDocuments", true}, {"TallyvoxStopInputIndex", 1}}, {1, 1, 2}, kBox, {{0, true}},
                  {logLine("Tallyvox - STOP Playback"), "D1 gpiStop", "D3 gpiStop"}},
        RouteCase{"AllDocumentsOnOnePlayerReachTheFirstOnly",
                  {{"TallyvoxTriggerAllDocuments", true}, {"TallyvoxCueNextClipInputIndex", 1}}, {7, 7}, kBox, {{0, true}},
                  {logLine("Tallyvox - CUE Next clip"), "D1 gpiCueNextClip"}},
        RouteCase{"RowSelectionGoesToTheFrontWindowOnly",
                  {{"TallyvoxTriggerAllDocuments", true}, {"TallyvoxSelectNextClipInputIndex", 2},
                   {"TallyvoxSwitchPlaylistActionInputIndex", 2}},
                  {1, 2}, kBox, {{1, true}},
                  {logLine("Tallyvox - Switch playlist"), "switchToNextOpenDocument", logLine("Tallyvox - Select next clip"),
                   "D1 gpiSelectNextClip"}},
        RouteCase{"NoDocumentOnlyLogs", {{"TallyvoxPlaySelectedClipInputIndex", 1}}, {}, kBox, {{0, true}},
                  {logLine("Tallyvox - PLAY Selected clip")}},
        RouteCase{"AllDocumentsWithoutDocumentsOnlyLogs",
                  {{"TallyvoxTriggerAllDocuments", true}, {"TallyvoxPlaySelectedClipInputIndex", 1}}, {}, kBox, {{0, true}},
                  {logLine("Tallyvox - PLAY Selected clip")}},
        RouteCase{"SwitcherUsageStartsAndStopsOnAnyInput",
                  {{"TallyvoxUsage", 1}, {"TallyvoxStopInputIndex", 6}, {"TallyvoxSwitcherInputIndex", 2}}, {1, 2}, kBox,
                  {{5, true}, {5, false}, {0, true}},
                  {logLine("Tallyvox Switcher Mode START playback"), "D1 GPITriggeredPlaybackStart",
                   logLine("Tallyvox Switcher Mode STOP playback"), "D1 GPITriggeredPlaybackStop",
                   logLine("Tallyvox Switcher Mode START playback"), "D1 GPITriggeredPlaybackStart"}},
        RouteCase{"SwitcherUsageWithoutDocumentOnlyLogs", {{"TallyvoxUsage", 1}}, {}, kBox, {{0, true}},
                  {logLine("Tallyvox Switcher Mode START playback")}},
        RouteCase{"SwitcherUsageIgnoresAForeignBox", {{"TallyvoxUsage", 1}}, {1}, QStringLiteral("BOX2"), {{0, true}}, {}},
        RouteCase{"AnotherUsageIgnoresInputs", {{"TallyvoxUsage", 2}, {"TallyvoxStopInputIndex", 1}}, {1}, kBox, {{0, true}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The tallies: the paused output P and the playing output Q (from 1, 0 none), one write each, in
// that order, starting from every line inactive.
struct TallyCase {
  const char* name;
  // Held as variants so a case can store the output number as text as well as a number.
  QVariant paused;
  QVariant playing;
  // Tally states set one after another on the same box, so later writes start from the outputs the
  // earlier ones left.
  QStringList states;
  bool boxPresent;
  // The full words expected at the box, one per write; an empty list means nothing at all was
  // written.
  QStringList words;
};

class GPITallyTest : public GPIRoutingTest, public ::testing::WithParamInterface<TallyCase> {};

// Compares each word written rather than the final state, which also fixes the order of the two
// writes. The second box checks that the tallies go by serial number and not to whichever box is
// connected.
TEST_P(GPITallyTest, WritesTheStateToTheTwoOutputs) {
  const TallyCase& c = GetParam();
  defaults.setObject(QStringLiteral("TallyvoxPausedOutputIndex"), c.paused);
  defaults.setObject(QStringLiteral("TallyvoxPlayingOutputIndex"), c.playing);
  make();
  // A box of another serial is always there; it never shows the tallies.
  bus.arrive(QStringLiteral("BOX2"));
  // When the box is absent the setters must simply do nothing: no words and no console lines.
  if (c.boxPresent) bus.arrive(kBox);

  for (const QString& state : c.states) {
    if (state == "stopped") routing->setTallyvoxToStopped();
    if (state == "paused") routing->setTallyvoxToPaused();
    if (state == "playing") routing->setTallyvoxToPlaying();
  }

  EXPECT_EQ(written(kBox), c.words);
  EXPECT_TRUE(written(QStringLiteral("BOX2")).isEmpty());
  EXPECT_TRUE(console.isEmpty());
}

// Output n is bit 23 + n and active when clear, so output 1 gives FEFFFFFF, output 2 FDFFFFFF and
// output 8 7FFFFFFF. In the first case playing writes output 1 inactive (FFFFFFFF), then output 2
// active (FDFFFFFF); paused writes output 1 active (FCFFFFFF, both on for a moment), then output 2
// inactive (FEFFFFFF). A write goes out even if it changes nothing. With one output for both, the
// second write wins, so playing shows. Output numbers 0, 9 and 12 write nothing.
INSTANTIATE_TEST_SUITE_P(
    States, GPITallyTest,
    ::testing::Values(
        TallyCase{"PlayingThenPaused", 1, 2, {"playing", "paused"}, true, {"FFFFFFFF", "FDFFFFFF", "FCFFFFFF", "FEFFFFFF"}},
        TallyCase{"PlayingThenStopped", 1, 2, {"playing", "stopped"}, true, {"FFFFFFFF", "FDFFFFFF", "FDFFFFFF", "FFFFFFFF"}},
        TallyCase{"PausedThenStopped", 1, 2, {"paused", "stopped"}, true, {"FEFFFFFF", "FEFFFFFF", "FFFFFFFF", "FFFFFFFF"}},
        TallyCase{"PausedOutputOnly", 3, 0, {"paused", "playing"}, true, {"FBFFFFFF", "FFFFFFFF"}},
        TallyCase{"PlayingOutputOnly", 0, 8, {"playing", "paused"}, true, {"7FFFFFFF", "FFFFFFFF"}},
        TallyCase{"OneOutputForBothShowsPlaying", 1, 1, {"playing"}, true, {"FFFFFFFF", "FEFFFFFF"}},
        TallyCase{"NumbersStoredAsText", QStringLiteral("1"), QStringLiteral("2"), {"paused"}, true, {"FEFFFFFF", "FEFFFFFF"}},
        TallyCase{"NoOutputsWriteNothing", 0, 0, {"playing", "paused", "stopped"}, true, {}},
        TallyCase{"OutputNumbersBeyondTheBoxWriteNothing", 9, 12, {"playing", "paused"}, true, {}},
        TallyCase{"WithoutTheBoxNothingIsWritten", 1, 2, {"playing", "paused"}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows one box through arrival, departure and return, since the routing must find it anew by
// serial number each time instead of keeping the earlier device.
TEST_F(GPIRoutingTest, ABoxThatLeavesAndComesBackFiresAndShowsAgain) {
  defaults.setInteger(QStringLiteral("TallyvoxStopInputIndex"), 1);
  defaults.setInteger(QStringLiteral("TallyvoxPlayingOutputIndex"), 1);
  openDocuments({1});
  make();
  bus.arrive(kBox);
  ASSERT_NE(routing->findCurrentTallyvoxDevice(), nullptr);
  bus.leave(kBox);
  EXPECT_EQ(routing->findCurrentTallyvoxDevice(), nullptr);
  // With the box gone this has no target, and the state is not kept for later: the return alone
  // writes nothing.
  routing->setTallyvoxToPlaying();
  EXPECT_TRUE(written(kBox).isEmpty());
  // Forgets the first arrival and the departure, so the list checked at the end belongs to the
  // return.
  events.clear();

  // Back with input 0 held active: the new controller starts from it without firing.
  bus.arrive(kBox, 0, 0xFFFFFFFEu);
  // Keeps the word edge() works from equal to the one the box reported.
  words[kBox] = 0xFFFFFFFEu;
  routing->setTallyvoxToPlaying();
  // The input must first go inactive before it can rise; the next call is then the one edge that
  // fires stop.
  edge(kBox, 0, false);
  edge(kBox, 0, true);

  // One word, from the call made after the return, as no paused output is set. Bit 0 is set in it
  // although input 0 was active: the outputs start from every line inactive and do not copy the
  // input word.
  EXPECT_EQ(written(kBox), QStringList{"FEFFFFFF"});
  EXPECT_EQ(events, (QStringList{"devicesListChanged", logLine("Tallyvox - STOP Playback"), "D1 gpiStop"}));
}

// The pane changes the settings while the box is in use: each edge follows the settings of its time.
TEST_F(GPIRoutingTest, SettingsChangedBetweenEdgesTakeEffectAtTheNextEdge) {
  // Each rising edge below meets different settings with the same routing and the same box, so a
  // value read once at the start would show up as a wrong operation.
  defaults.setInteger(QStringLiteral("TallyvoxStopInputIndex"), 1);
  openDocuments({1});
  make();
  bus.arrive(kBox);
  edge(kBox, 0, true);
  edge(kBox, 0, false);
  // Input 1 passes from stop to pause: 0 unbinds stop, so the next rising edge fires pause alone.
  defaults.setInteger(QStringLiteral("TallyvoxStopInputIndex"), 0);
  defaults.setInteger(QStringLiteral("TallyvoxPauseInputIndex"), 1);
  edge(kBox, 0, true);
  edge(kBox, 0, false);
  // From here a rising edge means a switcher start, although pause is still bound to input 1.
  defaults.setInteger(QStringLiteral("TallyvoxUsage"), 1);
  edge(kBox, 0, true);
  // The selected box is now another one, so the falling edge that would have stopped playback in
  // switcher usage is ignored. The expected list therefore ends with the start.
  defaults.setObject(QStringLiteral("TallyvoxSerialNumber"), QStringLiteral("BOX2"));
  edge(kBox, 0, false);

  EXPECT_EQ(events, (QStringList{"devicesListChanged", logLine("Tallyvox - STOP Playback"), "D1 gpiStop",
                                 logLine("Tallyvox - PAUSE Playback"), "D1 gpiPause",
                                 logLine("Tallyvox Switcher Mode START playback"), "D1 GPITriggeredPlaybackStart"}));
}

TEST_F(GPIRoutingTest, ArrivalsAndDeparturesRefillTheLists) {
  make();
  bus.arrive(kBox);
  bus.arrive(QStringLiteral("BOX2"));
  bus.arrive(kBox, 1);  // another interface of the same box
  bus.leave(kBox);
  // Four bus changes give three entries: two arrivals and the departure. The second interface of a
  // box already known adds neither an entry nor a device.
  EXPECT_EQ(events, (QStringList{"devicesListChanged", "devicesListChanged", "devicesListChanged"}));
  // Ends the test if the count is wrong, as front() below needs a device. BOX2 being the one left
  // shows that the departure removed the right box.
  ASSERT_EQ(routing->gpiGlobalController()->devices().size(), 1u);
  EXPECT_EQ(routing->gpiGlobalController()->devices().front()->serialNumber(), QStringLiteral("BOX2"));
}

// The boxes are on the bus before the routing exists, so it has to find them while it is being
// made, and it reports each one just as it does a later arrival.
TEST_F(GPIRoutingTest, BoxesPresentAtStartFillTheLists) {
  bus.arrive(kBox);
  bus.arrive(QStringLiteral("BOX2"));
  make();
  EXPECT_EQ(routing->gpiGlobalController()->devices().size(), 2u);
  EXPECT_EQ(events, (QStringList{"devicesListChanged", "devicesListChanged"}));
}

}  // namespace
