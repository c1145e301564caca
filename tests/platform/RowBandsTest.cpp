/*
 * Checks that a picture's rows, cut into bands and spread over a pool's workers and the calling
 * thread, are each visited exactly once. The static arithmetic (height, count, band) is tested
 * first and then serves as the expected result for blocking runs. Later tests cover started jobs,
 * where a Pending ties start() to the wait() that ends it. Jobs tally into atomics captured by
 * reference or pointer, so a job has to be waited for before those locals go away.
 */
#include "RowBands.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Bounds the waits inside bands, so a pool that fails to run bands in parallel ends in a failed
// expectation instead of a hang.
constexpr auto kPatience = TestSupport::kPatience;

// How often each row was visited, and by which threads.
struct Visits {
  // The vector is sized once and starts at zero; atomics can't be moved, so it must not grow
  // later.
  explicit Visits(int32_t rows) : counts(size_t(rows)) {}
  void visit(const RowBands::Band& band) {
    // Bands are half-open, and the counters are atomic because two bands wrongly sharing a row
    // would hit the same one from different threads.
    for (int32_t row = band.begin; row < band.end; ++row) counts[size_t(row)].fetch_add(1);
    bands.fetch_add(1);
  }
  // Catches skipped rows (0) as well as repeated ones (2 or more). With no rows it is true.
  bool eachRowOnce() const {
    for (const auto& count : counts) {
      if (count.load() != 1) return false;
    }
    return true;
  }
  std::vector<std::atomic<int>> counts;
  std::atomic<int> bands{0};
};

}  // namespace

TEST(RowBandsTest, RowsAreCutIntoEqualAlignedBandsWithTheRestLast) {
  struct Case {
    int32_t rows, bands, alignment;
    int32_t height, count;
  };
  // The height is rows / bands rounded up, then up to the alignment, and no more than the rows.
  // 1080 rows in 7 bands give 155, aligned to 8 that is 160: six bands of 160 and a last one of
  // 120. An alignment of 0 acts as 1.
  const Case cases[] = {
      {1080, 15, 1, 72, 15},  {1080, 16, 1, 68, 16}, {1081, 7, 1, 155, 7}, {1080, 7, 8, 160, 7},
      {1080, 1, 1, 1080, 1},  {5, 64, 1, 1, 5},      // more bands than rows: one row each
      {5, 64, 4, 4, 2},       {3, 2, 8, 3, 1},       // an alignment taller than the picture
      {0, 4, 1, 0, 0},        {1, 0, 1, 1, 1},       // no rows; no bands asked for is one band
      {7, 3, 0, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.bands) + " bands, alignment " +
                 std::to_string(c.alignment));
    EXPECT_EQ(RowBands::bandHeight(c.rows, c.bands, c.alignment), c.height);
    // Fatal, because the count bounds the indices passed to band() below.
    ASSERT_EQ(RowBands::bandCount(c.rows, c.bands, c.alignment), c.count);
    // Each band must begin where the previous one ended, which rules out gaps and overlaps; the
    // last must end at the row count.
    int32_t next = 0;
    for (int32_t i = 0; i < c.count; ++i) {
      const RowBands::Band band = RowBands::band(c.rows, c.bands, c.alignment, i);
      EXPECT_EQ(band.index, i);
      EXPECT_EQ(band.begin, next);
      EXPECT_GT(band.end, band.begin);
      if (i + 1 < c.count) {
        EXPECT_EQ(band.end - band.begin, c.height);
      }
      next = band.end;
    }
    EXPECT_EQ(next, c.rows);
  }
}

TEST(RowBandsTest, EveryRowRunsOnceWhateverThePool) {
  for (int32_t workers : {0, 1, 3, 8}) {
    RowBands pool(workers);
    // The calling thread counts as one more, so even a pool of no workers has a concurrency of 1.
    EXPECT_EQ(pool.concurrency(), workers + 1);
    for (auto [rows, bands] : {std::pair{1080, 16}, std::pair{1, 8}, std::pair{37, 37}, std::pair{100, 3}}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(rows) + " rows in " +
                   std::to_string(bands));
      Visits visits(rows);
      // Each band writes only the slot of its own index, so the plain structs need no lock. One
      // row asked for in 8 bands gives a single slot.
      std::vector<RowBands::Band> seen(size_t(RowBands::bandCount(rows, bands)));
      pool.run(rows, bands, 1, [&](const RowBands::Band& band) {
        seen[size_t(band.index)] = band;
        visits.visit(band);
      });
      EXPECT_TRUE(visits.eachRowOnce());
      ASSERT_EQ(visits.bands.load(), RowBands::bandCount(rows, bands));
      for (size_t i = 0; i < seen.size(); ++i) {
        const RowBands::Band expected = RowBands::band(rows, bands, 1, int32_t(i));
        EXPECT_EQ(seen[i].begin, expected.begin) << i;
        EXPECT_EQ(seen[i].end, expected.end) << i;
      }
    }
    pool.run(0, 4, 1, [](const RowBands::Band&) { ADD_FAILURE() << "a band of no rows"; });
  }
}

// Bands run at once: each band waits for all of them to have begun, which only workers beside the
// caller make possible.
TEST(RowBandsTest, BandsRunAtOnceOnTheWorkersAndTheCaller) {
  RowBands pool(3);
  constexpr int kBands = 4;
  std::atomic<int> begun{0};
  std::atomic<int> metAll{0};
  // Four rows in four bands are one row each, matching three workers plus the caller. Were two
  // bands run one after the other on the same thread, the first would time out and metAll would
  // stay below 4.
  pool.run(kBands, kBands, 1, [&](const RowBands::Band&) {
    begun.fetch_add(1);
    if (TestSupport::waitUntil([&] { return begun.load() == kBands; }, kPatience)) metAll.fetch_add(1);
  });
  EXPECT_EQ(metAll.load(), kBands);
}

// Nested jobs would deadlock if a thread inside a band only slept until other threads took its
// work, since all of them may be inside bands too.
TEST(RowBandsTest, JobsFromSeveralThreadsAndFromInsideBandsAllRun) {
  RowBands pool(4);
  constexpr int kThreads = 6;
  constexpr int kRounds = 30;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Sizes vary from 50 to 144 rows, so jobs of different shapes overlap. With 50 rows the
        // outer bands have 10 each, and the inner ones 4, 4 and 2.
        const int32_t rows = 50 + 13 * t + round;
        Visits outer(rows);
        std::atomic<int> innerWrong{0};
        pool.run(rows, 5, 1, [&](const RowBands::Band& band) {
          outer.visit(band);
          // A job from inside a band: its caller is a worker or the thread above.
          Visits inner(band.end - band.begin);
          pool.run(band.end - band.begin, 3, 1, [&](const RowBands::Band& part) { inner.visit(part); });
          if (!inner.eachRowOnce()) innerWrong.fetch_add(1);
        });
        if (!outer.eachRowOnce() || innerWrong.load() != 0) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(RowBandsTest, StartedJobRunsWhileTheCallerGoesOnAndWaitEndsIt) {
  RowBands pool(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> sawRelease{false};
  Visits visits(1);
  auto job = [&](const RowBands::Band& band) {
    // Only the caller can let this go on, after start() has come back.
    sawRelease.store(released.wait_for(kPatience) == std::future_status::ready);
    visits.visit(band);
  };
  RowBands::Pending pending;
  EXPECT_FALSE(pending.isStarted());
  // A single band, so it has to run on a worker: run by the caller inside start(), it would wait
  // in vain for the release below.
  pool.start(pending, 1, 1, 1, job);
  EXPECT_TRUE(pending.isStarted());
  // Must come before wait(), which would otherwise block until the band's patience ran out.
  release.set_value();
  pool.wait(pending);
  EXPECT_FALSE(pending.isStarted());
  EXPECT_TRUE(sawRelease.load());
  EXPECT_TRUE(visits.eachRowOnce());

  // Started again after the wait, with bands the caller may help with.
  Visits again(300);
  auto count = [&](const RowBands::Band& band) { again.visit(band); };
  // The same Pending can be used again once waited for. The bands are six of 43 rows and one of
  // 42.
  pool.start(pending, 300, 7, 1, count);
  pool.wait(pending);
  EXPECT_TRUE(again.eachRowOnce());
  EXPECT_EQ(again.bands.load(), 7);

  pool.wait(pending);  // not started: nothing
}

TEST(RowBandsTest, IsDoneTellsWithoutWaitingWhetherAStartedJobHasRun) {
  RowBands pool(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto job = [&](const RowBands::Band&) { released.wait_for(kPatience); };
  RowBands::Pending pending;
  EXPECT_TRUE(pool.isDone(pending));  // not started
  pool.start(pending, 1, 1, 1, job);
  EXPECT_FALSE(pool.isDone(pending));  // its band waits for the release
  release.set_value();
  // Polled, because the worker finishes the band some time after the release.
  EXPECT_TRUE(TestSupport::waitUntil([&] { return pool.isDone(pending); }, kPatience));
  EXPECT_TRUE(pending.isStarted());  // done, but still to be waited for
  pool.wait(pending);
  EXPECT_TRUE(pool.isDone(pending));
}

// With nobody else to run the bands, start() runs them itself before returning and leaves the
// Pending not started, so wait() has nothing to do.
TEST(RowBandsTest, StartOnAPoolWithoutWorkersRunsAtOnce) {
  RowBands pool(0);
  Visits visits(10);
  auto job = [&](const RowBands::Band& band) { visits.visit(band); };
  RowBands::Pending pending;
  pool.start(pending, 10, 4, 1, job);
  EXPECT_TRUE(visits.eachRowOnce());
  EXPECT_FALSE(pending.isStarted());
  pool.wait(pending);
  EXPECT_EQ(visits.bands.load(), 4);
}

// Several started jobs in one pool, waited for in another order than they were started.
TEST(RowBandsTest, StartedJobsAreWaitedForInAnyOrder) {
  RowBands pool(3);
  constexpr int kJobs = 5;
  // Held by pointer so that the addresses the jobs keep stay valid while the vector grows.
  std::vector<std::unique_ptr<Visits>> visits;
  std::vector<std::function<void(const RowBands::Band&)>> jobs;
  std::vector<std::unique_ptr<RowBands::Pending>> pending;
  for (int i = 0; i < kJobs; ++i) {
    visits.push_back(std::make_unique<Visits>(40 + i));
    Visits* v = visits.back().get();
    jobs.emplace_back([v](const RowBands::Band& band) { v->visit(band); });
    pending.push_back(std::make_unique<RowBands::Pending>());
  }
  // Starting only after the job list is complete means no function moves while in use. Job 0 is
  // one band of 40 rows, job 4 is 44 rows in bands of 9, 9, 9, 9 and 8.
  for (int i = 0; i < kJobs; ++i) pool.start(*pending[size_t(i)], 40 + i, 1 + i, 1, jobs[size_t(i)]);
  // The last started is waited for first, while earlier jobs may still be unfinished.
  for (int i = kJobs - 1; i >= 0; --i) {
    pool.wait(*pending[size_t(i)]);
    EXPECT_TRUE(visits[size_t(i)]->eachRowOnce()) << i;
  }
}
