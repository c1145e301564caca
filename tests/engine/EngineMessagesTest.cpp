// What the engine tells the operator: sentences from the installed string table, and why an item
// it skips is not valid.
#include "EngineTestSupport.h"
#include "LogRecorder.h"
#include "VNKEngineBundle.h"
#include "VNKItemKeys.h"

namespace {

using namespace EngineTest;

TEST(EngineMessagesTest, AnEngineWithoutABundleReadsTheInstalledTable) {
  ScopedLogRecorder log;
  VNKEngineBundle::installMainBundle(
      VNKEngineBundle({{QStringLiteral("VNKEngineMessageNoOutputSelected"), QStringLiteral("Pick an output first.")}}));
  VNKIOLibTessary engine;
  EXPECT_FALSE(engine.startEngine());
  VNKEngineBundle::installMainBundle(VNKEngineBundle());
  EXPECT_EQ(log.matching(QStringLiteral("Pick an output first.")).size(), 1u);
  EXPECT_TRUE(log.matching(QStringLiteral("VNKEngineMessageNoOutputSelected")).empty());
}

// Items of the engine's own factory whose media cannot play: the error line names the reason.
struct InvalidItemCase {
  const char* name;
  QString file;  // in the media folder; empty for a live input without a source (named by its display name)
  QString reason;
};
void PrintTo(const InvalidItemCase& invalid, std::ostream* os) { *os << invalid.name; }

class EngineInvalidItemTest : public ::testing::TestWithParam<InvalidItemCase> {};

TEST_P(EngineInvalidItemTest, TheSkippedItemSaysWhyItIsNotValid) {
  ScopedLogRecorder log;
  SimulatedOutput output;
  VNKIOLibTessary engine;
  ScriptedDelegate delegate;
  engine.setDelegate(&delegate);
  engine.setSelectedOutput(&output);
  ASSERT_TRUE(engine.startEngine());
  QVariantMap item{{kItemDisplayNameKey, QStringLiteral("Broken")}, {kItemUniqueIDKey, QStringLiteral("broken")}};
  if (GetParam().file.isEmpty()) {
    item.insert(kItemIsLiveInputKey, true);
  } else {
    item.insert(kItemURLKey, QUrl::fromLocalFile(TestSupport::mediaFixture(GetParam().file)));
  }
  delegate.push(item);
  ASSERT_TRUE(engine.startPlayback());
  const QString line = QStringLiteral("Error: Item Broken (%1) is not valid (%2), asking for next item")
                           .arg(GetParam().file.isEmpty() ? QStringLiteral("Broken") : GetParam().file,
                                GetParam().reason);
  const bool logged =
      TestSupport::spinMainQueueUntil([&] { return !log.matching(line).empty(); }, TestSupport::kPatience);
  QStringList shown;
  for (const auto& message : log.shown()) shown << message.first;
  EXPECT_TRUE(logged) << line.toStdString() << "\nshown:\n" << shown.join('\n').toStdString();
  // The engine asks for a replacement because of the error.
  EXPECT_TRUE(TestSupport::spinMainQueueUntil([&] { return delegate.errorQuestions() >= 1; }));
  engine.stopEngine();
  runMainQueueToHere();
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, EngineInvalidItemTest,
    ::testing::Values(InvalidItemCase{"Missing", QStringLiteral("missing.mov"), QStringLiteral("file not found")},
                      InvalidItemCase{"NotAMovie", QStringLiteral("notmovie.mov"),
                                      QStringLiteral("file format not supported")},
                      InvalidItemCase{"LiveInputWithoutSource", QString(), QStringLiteral("no live source")}),
    [](const ::testing::TestParamInfo<InvalidItemCase>& info) { return std::string(info.param.name); });

}  // namespace
