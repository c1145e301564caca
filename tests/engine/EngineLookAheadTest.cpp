// The look-ahead over a playlist of items: an item whose frames are all read asks for the one after
// it only while the queued items' time left together is within the 10 s lead, so items shorter
// than that are not all opened at once; playback stays gapless to the last frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EngineTestSupport.h"

namespace {

using namespace EngineTest;

// Opens at once, and once allowed to buffer has read and decoded everything, as a short item does.
class WholeReadItem : public FakeItem {
 public:
  using FakeItem::FakeItem;

  void allowBufferingWithBufferFormat(uint32_t bufferFormat) override {
    FakeItem::allowBufferingWithBufferFormat(bufferFormat);
    if (allowed_.exchange(true)) return;
    queue()->async([weak = self] {
      const auto item = std::static_pointer_cast<WholeReadItem>(weak.lock());
      if (!item) return;
      item->makeReady();
      item->finishUsingDisk();
      item->finishUsingCPU();
    });
  }
  const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }
  void setQueue(std::shared_ptr<DispatchQueue> queue) { queue_ = std::move(queue); }

 private:
  std::shared_ptr<DispatchQueue> queue_;
  std::atomic<bool> allowed_{false};
};

struct LookAheadCase {
  const char* name;
  int items;
  int framesPerItem;  // at 25 frames per second
};
void PrintTo(const LookAheadCase& c, std::ostream* os) { *os << c.name; }

class EngineLookAheadTest : public EngineFixture, public ::testing::WithParamInterface<LookAheadCase> {
 public:
  void SetUp() override {
    EngineFixture::SetUp();
    engine->setItemFactory([this](const QVariantMap& dictionary, int32_t, const QSizeF& size,
                                  const AudioStreamBasicDescription& asbd, VNKIOLibTessary& owner,
                                  const std::shared_ptr<DispatchQueue>& queue) {
      auto made = std::make_shared<WholeReadItem>(dictionary, uint32_t(items.size() + 1), owner, queue,
                                                  int32_t(size.width()), int32_t(size.height()),
                                                  output->bufferFormat(), asbd.mBytesPerFrame);
      made->self = made;
      made->setQueue(queue);
      // The session opens its media at once.
      queue->async([weak = made->self] {
        if (const auto opened = weak.lock()) opened->initialize(true);
      });
      std::lock_guard lock(itemsMutex);
      items.push_back(made);
      return made;
    });
  }
};

TEST_P(EngineLookAheadTest, QueuesNoMoreThanTheLeadAndPlaysEveryFrameInOrder) {
  const LookAheadCase c = GetParam();
  constexpr double kLeadSeconds = 10;
  constexpr double kFrameSeconds = 1.0 / 25;
  const double itemSeconds = c.framesPerItem * kFrameSeconds;
  // Asked while what is queued leaves at most the lead: at most one item more than fills it.
  const size_t bound = size_t(std::ceil(kLeadSeconds / itemSeconds)) + 1;
  for (int i = 0; i < c.items; ++i) delegate.push(itemNamed(QStringLiteral("I%1").arg(i + 1), c.framesPerItem));
  ASSERT_TRUE(engine->startPlayback());

  size_t mostQueued = 0;
  std::vector<std::pair<uint32_t, uint32_t>> shown;  // item, frame
  const int total = c.items * c.framesPerItem;
  for (int request = 0; request < total + 100 && shown.size() < size_t(total); ++request) {
    const Frame frame = pull();
    mostQueued = std::max(mostQueued, size_t(engine->lockedItems().size()));
    if (!frame.black) {
      shown.emplace_back(frame.item, frame.index);
    } else {
      ASSERT_TRUE(shown.empty()) << "black after " << shown.size() << " frames";
    }
  }
  EXPECT_LE(mostQueued, std::min(bound, size_t(c.items)));
  ASSERT_EQ(shown.size(), size_t(total));
  for (int n = 0; n < total; ++n) {
    ASSERT_EQ(shown[size_t(n)], std::make_pair(uint32_t(n / c.framesPerItem + 1), uint32_t(n % c.framesPerItem)))
        << "output frame " << n;
  }
  EXPECT_TRUE(pull().black) << "the last item ended with nothing after it";
  EXPECT_EQ(delegate.questions(), c.items + 1);
}

INSTANTIATE_TEST_SUITE_P(Playlists, EngineLookAheadTest,
                         ::testing::Values(LookAheadCase{"FortyHalfSecondItems", 40, 13},
                                           LookAheadCase{"ItemsLongerThanTheLead", 3, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
