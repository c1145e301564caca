// The engine with its own engine items: their reports reach the engine and the queue follows them.

#include "EngineTestSupport.h"
#include "LogRecorder.h"
#include "VNKItem.h"

namespace {

using namespace EngineTest;

// An item that gets no session reports itself not valid; the engine drops it and asks for another
// because of the error.
TEST(EngineItemTest, ItemWithoutASessionIsReplaced) {
  VNKItem::setSessionFactory([](const VNKItem&, std::weak_ptr<VNKDecompressionSessionDelegate>,
                                const std::shared_ptr<DispatchQueue>&) { return std::shared_ptr<VNKSessionBase>(); });
  ScopedLogRecorder log;
  SimulatedOutput output;
  ScriptedDelegate delegate;
  {
    VNKIOLibTessary engine;
    engine.setDelegate(&delegate);
    engine.setSelectedOutput(&output);
    ASSERT_TRUE(engine.startEngine());
    delegate.push(itemNamed("A"));
    ASSERT_TRUE(engine.startPlayback());
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return delegate.errorQuestions() == 1; }, 30s));
    engine.playbackQueue()->sync([] {});
    EXPECT_TRUE(engine.lockedItems().isEmpty());
    EXPECT_EQ(log.matching("Error: Item A (A.mov) is not valid, asking for next item").size(), 1u);
    ASSERT_TRUE(engine.stopEngine());
    runMainQueueToHere();
  }
  VNKItem::setSessionFactory({});
}

}  // namespace
