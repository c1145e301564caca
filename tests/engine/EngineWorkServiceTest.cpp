/*
 * Checks how media information and thumbnails are fetched in background jobs and what the answers
 * contain. The first group replaces readers and thumbnail maker with fakes that hold each job
 * until the test releases it, which makes order, slot limits and timeouts visible. The second
 * turns readers with set facts straight into dictionaries, with no service running. The last
 * groups use the engine's class-level calls on real files and compare the answers with ffprobe,
 * with a second reader or with known error codes. Answers arrive through the main queue, so tests
 * must spin it while they wait.
 */
#include "FormatDescription.h"
#include "FourCC.h"
#include "LogRecorder.h"
#include "MediaTime.h"
#include "SampleBuffer.h"
#include "TestSupport.h"
#include "VNKAssetReader.h"
#include "VNKEngineBase.h"
#include "VNKEngineWorkService.h"
#include "VNKItemKeys.h"
#include "VNKVideoOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TestSupport::kPatience;
using TestSupport::mediaFixture;
using TestSupport::mediaFixtureURL;
using TestSupport::spinMainQueueUntil;
using TestSupport::waitUntil;

bool onMainThread() { return QThread::currentThread() == qApp->thread(); }

// Nothing needs to exist at this path. The fakes look only at the file name, which also serves as
// the job's name in the fixture's maps.
QUrl fakeURL(const QString& name) { return QUrl::fromLocalFile(QStringLiteral("/work-service-test/") + name); }

// What a fake reader reports once its information is loaded.
struct ReaderFacts {
  // The defaults describe a valid, silent 1920x1080 movie at 25 frames per second lasting 50/25 =
  // 2 seconds. A case sets only what differs.
  bool valid = true;
  int32_t validationError = VNKAssetValidationNoError;
  int32_t assetType = VNKAssetTypeQuickTime;
  FormatDescription::Ptr video = FormatDescription::createVideo(fourCC("apch"), 1920, 1080);
  std::vector<FormatDescription::Ptr> audio;
  FormatDescription::Ptr closedCaption;
  FormatDescription::Ptr timeCode;
  int32_t firstFrameNumber = 0;
  MediaTime duration = MediaTime::make(50, 25);
  QSizeF displaySize{1920, 1080};
  double framerate = 25;
  int32_t fieldOrder = VNKFieldOrderTopFirst;
  QVariantMap metadata;
};

FormatDescription::Ptr pcmDescription(uint32_t formatID) {
  // The layout is the same for every format ID: 2 channels * 16 bits = 4 bytes per frame, one
  // frame per packet. The compressed formats built with it are therefore right in their ID only,
  // which is the field the tests compare.
  AudioStreamBasicDescription asbd;
  asbd.mFormatID = formatID;
  asbd.mSampleRate = 48000;
  asbd.mChannelsPerFrame = 2;
  asbd.mBitsPerChannel = 16;
  asbd.mBytesPerFrame = 4;
  asbd.mFramesPerPacket = 1;
  asbd.mBytesPerPacket = 4;
  return FormatDescription::createAudio(asbd);
}

// A reader whose facts are set by the test. A holding reader keeps the handler of its information
// load until the test completes it; the others answer at once, on the calling thread, as the base
// reader does.
class FakeReader : public VNKAssetReader {
 public:
  using LoadObserver = std::function<void(const QUrl& url)>;

  FakeReader(const QUrl& url, ReaderFacts facts, bool hold = false, LoadObserver observer = {})
      : VNKAssetReader(url), facts_(std::move(facts)), hold_(hold), observer_(std::move(observer)) {
    // These facts go into members inherited from the base reader, the rest through the overrides
    // below. All are set here, so they can be read without a load. The values come from facts_, as
    // the parameter has already been moved from.
    isValid_ = facts_.valid;
    validationError_ = facts_.validationError;
    assetType_ = facts_.assetType;
    videoFormatDescription_ = facts_.video;
    audioFormatDescriptionArray_ = facts_.audio;
    closedCaptionFormatDescription_ = facts_.closedCaption;
    timeCodeFormatDescription_ = facts_.timeCode;
    firstFrameNumber_ = facts_.firstFrameNumber;
  }

  // The observer hears of the load once the handler is held (before it runs, for the others).
  void loadInfoWithMetadata(bool, CompletionHandler completionHandler) override {
    if (!hold_) {
      if (observer_) observer_(fileURL());
      // Runs before this method returns, on the caller's thread, so a service that calls it must
      // cope with an answer arriving inside its own request.
      if (completionHandler) completionHandler();
      return;
    }
    {
      // The handler is stored before the observer hears of the load. A test that sees the job as
      // started can then release it at once and find something to release. The lock is dropped
      // first, since the observer goes on into the fixture, which has a lock of its own.
      std::lock_guard lock(mutex_);
      held_ = std::move(completionHandler);
    }
    if (observer_) observer_(fileURL());
  }

  bool isHolding() {
    std::lock_guard lock(mutex_);
    return bool(held_);
  }

  // Runs the held handler on a thread of its own and waits for it; false when nothing is held.
  bool complete() {
    CompletionHandler handler;
    {
      std::lock_guard lock(mutex_);
      // Taking the handler out under the lock means that of two callers only one can run it. It
      // runs after the lock is released, so whatever it sets off may ask this reader again.
      handler = std::exchange(held_, nullptr);
    }
    if (!handler) return false;
    // The join lets the thread use the local handler by reference, and it means the handler has
    // finished when complete() returns.
    std::thread([&handler] { handler(); }).join();
    return true;
  }

  MediaTime duration() const override { return facts_.duration; }
  int64_t numberOfAudioTracks() const override { return int64_t(facts_.audio.size()); }
  QSizeF displaySize() const override { return facts_.displaySize; }
  double framerate() const override { return facts_.framerate; }
  int32_t fieldOrder() const override { return facts_.fieldOrder; }
  QVariantMap metadata() const override { return facts_.metadata; }

 private:
  ReaderFacts facts_;
  bool hold_;
  LoadObserver observer_;
  std::mutex mutex_;
  CompletionHandler held_;
};

// ---- Jobs: order, slots, threads, timeouts ----

// A service on fake readers and a fake thumbnail maker. Jobs whose file name starts with "quick"
// are answered at once; the others wait for the test's release.
class EngineWorkServiceJobs : public ::testing::Test {
 protected:
  // One delivered answer. An information job fills the dictionary and a thumbnail job the
  // thumbnail; the thread is noted at the moment of delivery.
  struct Answer {
    bool onMainThread = false;
    QVariantMap information;
    std::optional<BlockBuffer> thumbnail;
  };

  void TearDown() override {
    if (!service_) return;
    // Nothing may stay held: a held handler keeps its job (and so the reader) alive.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Goes round again because every release frees a slot, in which a waiting job may start and be
    // held in turn. The deadline keeps a stuck service from hanging the whole run.
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<QString> names;
      {
        // The names are copied first because release() takes the same lock, and a std::mutex must
        // not be locked twice by one thread.
        std::lock_guard lock(mutex_);
        for (const auto& [name, reader] : readers_) names.push_back(name);
        for (const auto& [name, handler] : thumbnails_) names.push_back(name);
      }
      bool released = false;
      // release() stands on the left so that it runs for every name. The other way round, the
      // first success would make || skip the rest.
      for (const QString& name : names) released = release(name) || released;
      // Done only when a full pass released nothing and the service has neither running nor
      // waiting jobs.
      if (!released && service_->runningJobCount() == 0 && service_->pendingJobCount() == 0) break;
      // The condition never holds, so this just runs the main queue for 10 ms and gives the
      // service time to move on.
      if (!released) spinMainQueueUntil([] { return false; }, 10ms);
    }
    // Answers still queued write into this fixture's maps, so they are run before the service and
    // the fixture go away.
    TestSupport::drainMainQueue();
    service_.reset();
  }

  // With the default timeout a held load should not run out during a test; a test about timeouts
  // passes a short one.
  void makeService(std::chrono::milliseconds loadTimeout = kPatience, int jobSlots = 4) {
    VNKEngineWorkService::Environment environment;
    environment.loadTimeout = loadTimeout;
    environment.jobSlots = jobSlots;
    environment.makeReader = [this](const QUrl& url) -> VNKAssetReader::Ptr {
      const bool hold = !url.fileName().startsWith("quick");
      auto reader = std::make_shared<FakeReader>(url, ReaderFacts{}, hold, [this](const QUrl& loaded) {
        didStart(loaded.fileName());
      });
      // The reader is in the map before the service gets it, so it can be found by the time its
      // load is reported as started. Names must differ within a test, or a later reader would
      // replace an earlier one here.
      std::lock_guard lock(mutex_);
      readers_[url.fileName()] = reader;
      return reader;
    };
    environment.makeThumbnail = [this](const QUrl& url, VNKDimensions, double, bool, int32_t,
                                       VNKEngineWorkService::ThumbnailHandler handler) {
      if (url.fileName().startsWith("quick")) {
        didStart(url.fileName());
        // Answers inside the call, like a reader that does not hold.
        handler(BlockBuffer::fromBytes(QByteArray("jpeg")), 0);
        return;
      }
      {
        std::lock_guard lock(mutex_);
        // Stored before didStart is called, for the same reason as in the reader: a job counted as
        // started must be ready for release. The lock ends with the block because didStart takes
        // it again.
        thumbnails_[url.fileName()] = std::move(handler);
      }
      didStart(url.fileName());
    };
    service_ = std::make_unique<VNKEngineWorkService>(std::move(environment));
  }

  void askInformation(const QString& name) {
    service_->loadInfoDictionaryForURL(fakeURL(name), [this, name](const QVariantMap& information) {
      // Each answer is appended and none replaced, so a job answered twice shows up as two
      // entries.
      std::lock_guard lock(mutex_);
      answers_[name].push_back({onMainThread(), information, std::nullopt});
    });
  }
  void askThumbnail(const QString& name) {
    service_->thumbnailForURL(fakeURL(name), VNKDimensions{160, 90}, 1.0, false, 0,
                              [this, name](std::optional<BlockBuffer> thumbnail, int64_t) {
                                std::lock_guard lock(mutex_);
                                answers_[name].push_back({onMainThread(), {}, std::move(thumbnail)});
                              });
  }

  // Lets the job of `name` finish: its reader's load completes, or its thumbnail is handed over,
  // on a thread of its own. False when nothing of that name is held.
  bool release(const QString& name) {
    // The reader or handler is picked up under the lock and run without it, because finishing a
    // job can start the next one, which calls back into didStart and needs that lock.
    std::shared_ptr<FakeReader> reader;
    VNKEngineWorkService::ThumbnailHandler thumbnail;
    {
      std::lock_guard lock(mutex_);
      if (auto found = readers_.find(name); found != readers_.end()) reader = found->second;
      if (auto found = thumbnails_.find(name); found != thumbnails_.end()) {
        thumbnail = std::move(found->second);
        thumbnails_.erase(found);
      }
    }
    if (reader && reader->isHolding()) {
      // Counted before the load completes, because completing frees the slot and the next job may
      // start at once. With four held and one let go, a late count would see 5 started - 0
      // released = 5 and report a broken limit; in this order it sees 5 - 1 = 4.
      ++released_;
      return reader->complete();
    }
    if (thumbnail) {
      ++released_;
      // Joined before returning, as the thread uses the local handler by reference.
      std::thread([&thumbnail] { thumbnail(BlockBuffer::fromBytes(QByteArray("jpeg")), 0); }).join();
      return true;
    }
    return false;
  }

  std::vector<QString> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  size_t answerCount(const QString& name) {
    std::lock_guard lock(mutex_);
    auto found = answers_.find(name);
    return found == answers_.end() ? 0 : found->second.size();
  }
  std::vector<Answer> answers(const QString& name) {
    std::lock_guard lock(mutex_);
    return answers_[name];
  }
  bool startedCountIs(size_t count) {
    // Waits for at least this many, then wants exactly this many, so a job that started too early
    // fails the check. One that starts later is caught by the next count.
    return waitUntil([&] { return started().size() >= count; }) && started().size() == count;
  }
  bool answered(const QStringList& names) {
    // Spins the main queue instead of merely waiting: the answers are delivered there, and the
    // test itself is running on that thread.
    return spinMainQueueUntil([&] {
      return std::all_of(names.begin(), names.end(), [&](const QString& name) { return answerCount(name) > 0; });
    });
  }
  // Every job of `names` answered once, on the main thread.
  void expectAnsweredOnceOnMainThread(const QStringList& names) {
    // Callers drain the main queue first, so a second answer would already be in the list. A
    // failed ASSERT leaves this helper but not the test.
    for (const QString& name : names) {
      const std::vector<Answer> all = answers(name);
      ASSERT_EQ(all.size(), 1u) << name.toStdString();
      EXPECT_TRUE(all.front().onMainThread) << name.toStdString();
    }
  }

  std::unique_ptr<VNKEngineWorkService> service_;
  // Counts held jobs let go by release(). Jobs named "quick" never raise it, so mostHeld_ means
  // something only in tests where all jobs are held.
  std::atomic<int> released_{0};
  std::atomic<int> mostHeld_{0};

 private:
  void didStart(const QString& name) {
    std::lock_guard lock(mutex_);
    started_.push_back(name);
    // Started minus released is the number held right now: with six started and two released it is
    // 4. The highest value seen is kept and compared with the number of slots at the end.
    mostHeld_ = std::max(mostHeld_.load(), int(started_.size()) - released_.load());
  }

  // Guards the list and the three maps below, which are used from the service's threads, the
  // releasing threads and the test.
  std::mutex mutex_;
  std::vector<QString> started_;
  std::map<QString, std::shared_ptr<FakeReader>> readers_;
  std::map<QString, VNKEngineWorkService::ThumbnailHandler> thumbnails_;
  std::map<QString, std::vector<Answer>> answers_;
};

TEST_F(EngineWorkServiceJobs, MixedJobsStartInArrivalOrderFourAtATime) {
  // Information and thumbnail jobs alternate, so the test also shows that both kinds share one
  // queue and one set of slots.
  makeService();
  askInformation("a.mov");
  askThumbnail("b.mov");
  askInformation("c.mov");
  askThumbnail("d.mov");
  askInformation("e.mov");
  askThumbnail("f.mov");

  // The first four run side by side, so they may reach the fakes in any order; each later job
  // gets the one slot just given back, in arrival order.
  ASSERT_TRUE(startedCountIs(4));
  std::vector<QString> first = started();
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<QString>{"a.mov", "b.mov", "c.mov", "d.mov"}));
  EXPECT_EQ(service_->runningJobCount(), 4);
  // While its load is held, a job must not have been answered.
  EXPECT_EQ(answerCount("a.mov"), 0u);

  // An information job gives its slot back when its reader's load completes, a thumbnail job when
  // its thumbnail is handed over.
  ASSERT_TRUE(release("c.mov"));
  ASSERT_TRUE(startedCountIs(5));
  EXPECT_EQ(started().back(), "e.mov");
  ASSERT_TRUE(release("b.mov"));
  ASSERT_TRUE(startedCountIs(6));
  EXPECT_EQ(started().back(), "f.mov");

  // These four are the ones still held after c and b. A true result for each proves that it had
  // started and was waiting.
  for (const char* name : {"a.mov", "d.mov", "e.mov", "f.mov"}) ASSERT_TRUE(release(name)) << name;
  const QStringList all{"a.mov", "b.mov", "c.mov", "d.mov", "e.mov", "f.mov"};
  ASSERT_TRUE(answered(all));
  // Gives any surplus answer the chance to arrive before the answers are counted.
  TestSupport::drainMainQueue();
  expectAnsweredOnceOnMainThread(all);
  EXPECT_LE(mostHeld_.load(), 4);
  // Waited for rather than checked at once, because the count may fall a moment after the answer
  // was delivered.
  EXPECT_TRUE(waitUntil([&] { return service_->runningJobCount() == 0; }));

  for (const char* name : {"a.mov", "c.mov", "e.mov"}) {
    const QVariantMap information = answers(name).front().information;
    EXPECT_EQ(information.value(kItemURLKey).toUrl(), fakeURL(name)) << name;
    EXPECT_TRUE(information.value(kItemIsValidMediaFileKey).toBool()) << name;
  }
  for (const char* name : {"b.mov", "d.mov", "f.mov"}) {
    const std::optional<BlockBuffer> thumbnail = answers(name).front().thumbnail;
    ASSERT_TRUE(thumbnail.has_value()) << name;
    // The same four bytes the fake maker handed over, so the service passed the thumbnail on
    // unchanged.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(thumbnail->data()), qsizetype(thumbnail->size())), "jpeg");
  }
}

TEST_F(EngineWorkServiceJobs, SlotCountComesFromTheEnvironment) {
  // With a single slot the jobs run strictly one after the other: b may start only once a has been
  // released, and the highest number held is exactly 1.
  makeService(kPatience, 1);
  askInformation("a.mov");
  askThumbnail("b.mov");
  ASSERT_TRUE(startedCountIs(1));
  ASSERT_TRUE(release("a.mov"));
  ASSERT_TRUE(startedCountIs(2));
  EXPECT_EQ(started().back(), "b.mov");
  ASSERT_TRUE(release("b.mov"));
  ASSERT_TRUE(answered({"a.mov", "b.mov"}));
  EXPECT_EQ(mostHeld_.load(), 1);
}

// Readers and makers that answer on the calling thread, jobs asked from another thread: the answers
// still come on the main thread, once each.
TEST_F(EngineWorkServiceJobs, AnswersComeOnTheMainThreadWhateverThreadAskedOrAnswered) {
  makeService();
  QStringList names;
  // Twelve jobs, of which numbers 2, 5, 8 and 11 ask for thumbnails and the other eight for
  // information.
  for (int i = 0; i < 12; ++i) names << QStringLiteral("quick%1.mov").arg(i);
  std::thread asker([&] {
    for (int i = 0; i < names.size(); ++i) {
      if (i % 3 == 2) {
        askThumbnail(names[i]);
      } else {
        askInformation(names[i]);
      }
    }
  });
  // The main thread blocks here without running its queue. If asking for a job had to wait for the
  // main thread, this join would never return.
  asker.join();
  ASSERT_TRUE(answered(names));
  TestSupport::drainMainQueue();
  expectAnsweredOnceOnMainThread(names);
  EXPECT_EQ(started().size(), size_t(names.size()));
  // Both counts are needed: with nothing running there could still be jobs waiting for a slot.
  EXPECT_TRUE(waitUntil([&] { return service_->runningJobCount() == 0 && service_->pendingJobCount() == 0; }));
}

TEST_F(EngineWorkServiceJobs, LoadThatNeverCompletesIsAnsweredAsInvalidAndGivesItsSlotBack) {
  // Set up before the service, so that messages from its first job on are recorded.
  ScopedLogRecorder log;
  // Short enough to run out within the test. The four stuck loads take up all four default slots.
  makeService(200ms);
  const QStringList stuck{"stuck1.mov", "stuck2.mov", "stuck3.mov", "stuck4.mov"};
  for (const QString& name : stuck) askInformation(name);
  askInformation("quick5.mov");

  // The stuck loads never complete: the fifth gets a slot only because their waits ran out.
  ASSERT_TRUE(answered(stuck + QStringList{"quick5.mov"}));
  // The quick job was asked last, so it must also be the last to reach a reader.
  EXPECT_EQ(started().back(), "quick5.mov");
  expectAnsweredOnceOnMainThread(stuck);
  for (const QString& name : stuck) {
    const QVariantMap information = answers(name).front().information;
    EXPECT_EQ(information.value(kItemURLKey).toUrl(), fakeURL(name)) << name.toStdString();
    // The key must be present, because a missing one would also read as false below and pass as an
    // invalid file.
    ASSERT_TRUE(information.contains(kItemIsValidMediaFileKey)) << name.toStdString();
    EXPECT_FALSE(information.value(kItemIsValidMediaFileKey).toBool()) << name.toStdString();
    EXPECT_NE(information.value(kItemValidationErrorKey).toInt(), 0) << name.toStdString();
    const QString path = fakeURL(name).toLocalFile();
    // Waits for a log message with the file's path, as it may be written a little after the
    // answer.
    EXPECT_TRUE(waitUntil([&] { return !log.writtenMatching(path).isEmpty(); })) << path.toStdString();
  }
  EXPECT_TRUE(answers("quick5.mov").front().information.value(kItemIsValidMediaFileKey).toBool());

  // Late completions answer nothing more.
  for (const QString& name : stuck) EXPECT_TRUE(release(name)) << name.toStdString();
  // One more job shows that the late completions did not upset the slots. It also gives a wrongly
  // repeated answer time to appear before the final count.
  askInformation("quick6.mov");
  ASSERT_TRUE(answered({"quick6.mov"}));
  TestSupport::drainMainQueue();
  expectAnsweredOnceOnMainThread(stuck + QStringList{"quick5.mov", "quick6.mov"});
  EXPECT_TRUE(waitUntil([&] { return service_->runningJobCount() == 0; }));
}

// ---- The media-information dictionary of a reader ----

struct InformationCase {
  // Becomes part of the test's name, so it must be unique in the list and made of letters and
  // digits.
  const char* name;
  ReaderFacts facts;
};

// A description with the general MPEG-2 code and a profile in its extensions. Where there is a
// profile, the dictionary is expected to give it as the codec.
FormatDescription::Ptr mpeg2Video(uint32_t profile) {
  return FormatDescription::createVideo(fourCC("mp2v"), 1920, 1080,
                                        {{kFormatDescriptionExtension_ConformsToMPEG2VideoProfile, profile}});
}

// Each case starts from the defaults of ReaderFacts and changes what it is about. The expected
// values are worked out in the test from the same facts, so a new case needs no second table.
std::vector<InformationCase> informationCases() {
  std::vector<InformationCase> cases;
  {
    ReaderFacts facts;
    // The codec expected for this case is 14, not the code for mp2v.
    facts.video = mpeg2Video(14);
    // Two tracks of different formats: the stream count must be 2, while the audio codec must be
    // that of the first, lpcm.
    facts.audio = {pcmDescription(fourCC("lpcm")), pcmDescription(fourCC("ac-3"))};
    facts.closedCaption = FormatDescription::create(kMediaTypeClosedCaption, fourCC("c608"));
    facts.timeCode = FormatDescription::createTimeCode(kTimeCodeFormatType_TimeCode32, MediaTime::make(1001, 30000),
                                                       30, TimeCodeFormatDescription::kFlagDropFrame);
    // One hour in drop-frame counting. 30 * 3600 gives 108000 numbers, and two are left out in
    // each of the 54 minutes not divisible by ten, so 108000 - 108 = 107892.
    facts.firstFrameNumber = 107892;
    // 60060 / 30000 = 2.002 seconds, which is 60 frames of 1001/30000 each.
    facts.duration = MediaTime::make(60060, 30000);
    facts.displaySize = QSizeF(1920, 1080);
    facts.framerate = 30000.0 / 1001.0;
    facts.fieldOrder = VNKFieldOrderTopFirst;
    facts.metadata = {{"title", "Evening news"}};
    cases.push_back({"MPEG2WithAudioCaptionsAndDropFrameTimecode", facts});
  }
  {
    // No audio, captions, timecode or metadata are set, so the audio, caption and timecode keys
    // must be left out, while the metadata key must be there with an empty map.
    ReaderFacts facts;
    facts.video = FormatDescription::createVideo(fourCC("avc1"), 640, 360);
    facts.duration = MediaTime::make(20, 1);
    facts.displaySize = QSizeF(640, 360);
    facts.framerate = 25;
    facts.fieldOrder = VNKFieldOrderProgressive;
    cases.push_back({"SilentMovieWithoutTimecode", facts});
  }
  {
    ReaderFacts facts;
    facts.video = FormatDescription::createVideo(fourCC("apch"), 1920, 1080);
    facts.audio = {pcmDescription(fourCC("lpcm"))};
    facts.timeCode = FormatDescription::createTimeCode(kTimeCodeFormatType_TimeCode32, MediaTime::make(1, 25), 25, 0);
    // At 25 frames per second this is 900000 / 25 = 36000 seconds, or ten hours, as the first
    // timecode.
    facts.firstFrameNumber = 900000;
    facts.duration = MediaTime::make(10, 25);
    cases.push_back({"ProResWithNonDropTimecode", facts});
  }
  {
    // The asset type alone marks the still. Duration and frame rate keep their defaults, so the
    // dictionary must carry them here as well.
    ReaderFacts facts;
    facts.assetType = VNKAssetTypeStillImage;
    facts.video = FormatDescription::createVideo(fourCC("BGRA"), 1920, 1200);
    facts.displaySize = QSizeF(1920, 1200);
    facts.fieldOrder = VNKFieldOrderProgressive;
    cases.push_back({"StillImage", facts});
  }
  {
    ReaderFacts facts;
    facts.assetType = VNKAssetTypeAudioOnly;
    // No video description at all: building the dictionary must get by with the null pointer, and
    // the size and frame rate are zero.
    facts.video = nullptr;
    facts.audio = {pcmDescription(fourCC(".mp3"))};
    facts.displaySize = QSizeF(0, 0);
    facts.framerate = 0;
    facts.fieldOrder = VNKFieldOrderUnknown;
    facts.duration = MediaTime::make(12, 1);
    cases.push_back({"SoundOnly", facts});
  }
  {
    ReaderFacts facts;
    // Sound and timecode are set although the file is not valid, so the test can show that an
    // invalid file's dictionary leaves them out.
    facts.valid = false;
    facts.validationError = VNKAssetValidationNoVideoTrack;
    facts.audio = {pcmDescription(fourCC("lpcm"))};
    facts.timeCode = FormatDescription::createTimeCode(kTimeCodeFormatType_TimeCode32, MediaTime::make(1, 25), 25, 0);
    cases.push_back({"NotValid", facts});
  }
  return cases;
}

class EngineWorkServiceReaderInformation : public ::testing::TestWithParam<InformationCase> {};

TEST_P(EngineWorkServiceReaderInformation, FollowsTheReader) {
  const ReaderFacts& facts = GetParam().facts;
  const QUrl url = fakeURL(QStringLiteral("%1.mov").arg(GetParam().name));
  // No load is needed, since the fake has its facts from the constructor on. The dictionary is
  // built by a static call, so no service or main queue is involved.
  const FakeReader reader(url, facts);
  const QVariantMap information = VNKEngineWorkService::informationOfReader(url, reader);

  EXPECT_EQ(information.value(kItemURLKey).toUrl(), url);
  // Checked first because value() on a missing key gives false, the same as a file reported as
  // invalid.
  ASSERT_TRUE(information.contains(kItemIsValidMediaFileKey));
  EXPECT_EQ(information.value(kItemIsValidMediaFileKey).toBool(), facts.valid);
  // Wanted in every case, the invalid one included.
  for (const QString& key : {kItemMediaFileDisplayWidthKey, kItemMediaFileDisplayHeightKey, kItemFrameRateKey,
                             kItemFieldOrderKey}) {
    EXPECT_TRUE(information.contains(key)) << key.toStdString();
  }
  EXPECT_DOUBLE_EQ(information.value(kItemMediaFileDisplayWidthKey).toDouble(), facts.displaySize.width());
  EXPECT_DOUBLE_EQ(information.value(kItemMediaFileDisplayHeightKey).toDouble(), facts.displaySize.height());
  EXPECT_DOUBLE_EQ(information.value(kItemFrameRateKey).toDouble(), facts.framerate);
  EXPECT_EQ(information.value(kItemFieldOrderKey).toInt(), facts.fieldOrder);

  // An invalid file gives its error code and none of the keys below, so the test ends here for it.
  if (!facts.valid) {
    EXPECT_EQ(information.value(kItemValidationErrorKey).toInt(), facts.validationError);
    for (const QString& key : {kItemDurationKey, kItemVideoCodecKey, kItemAudioCodecKey, kItemTimeCodeIsDropFrameKey}) {
      EXPECT_FALSE(information.contains(key)) << key.toStdString();
    }
    return;
  }

  EXPECT_NEAR(information.value(kItemDurationKey).toDouble(), facts.duration.seconds(), 1e-9);
  if (facts.video) {
    // A profile in the description takes the place of the media subtype: the MPEG-2 case expects
    // 14, the ProRes case the code of apch.
    const QVariant profile = facts.video->extension(kFormatDescriptionExtension_ConformsToMPEG2VideoProfile);
    const qulonglong codec = profile.isValid() ? profile.toULongLong() : facts.video->mediaSubType();
    EXPECT_EQ(information.value(kItemVideoCodecKey).toULongLong(), codec);
  }
  EXPECT_EQ(information.value(kItemNumberOfAudioStreamsKey).toLongLong(), qlonglong(facts.audio.size()));
  EXPECT_EQ(information.value(kItemIsStillImageKey).toBool(), facts.assetType == VNKAssetTypeStillImage);
  EXPECT_EQ(information.value(kItemIsSoundOnlyKey).toBool(), facts.assetType == VNKAssetTypeAudioOnly);
  // A missing flag would read as false and pass the two comparisons above, so its presence is
  // checked by itself.
  ASSERT_TRUE(information.contains(kItemIsStillImageKey));
  ASSERT_TRUE(information.contains(kItemIsSoundOnlyKey));
  if (facts.audio.empty()) {
    EXPECT_FALSE(information.contains(kItemAudioCodecKey));
  } else {
    EXPECT_EQ(information.value(kItemAudioCodecKey).toULongLong(),
              facts.audio.front()->audioStreamBasicDescription()->mFormatID);
  }
  if (facts.closedCaption) {
    EXPECT_TRUE(information.contains(kItemClosedCaptionCodecKey));
    EXPECT_EQ(information.value(kItemClosedCaptionCodecKey).toULongLong(), facts.closedCaption->mediaSubType());
  } else {
    EXPECT_FALSE(information.contains(kItemClosedCaptionCodecKey));
  }
  // Present even when the reader has no metadata; the map is then empty.
  ASSERT_TRUE(information.contains(kItemMetadataKey));
  EXPECT_EQ(information.value(kItemMetadataKey).toMap(), facts.metadata);

  if (!facts.timeCode) {
    // Without a timecode track the keys must be absent, so that zero or false is not taken for a
    // real value.
    for (const QString& key : {kItemTimeCodeIsDropFrameKey, kItemTimeCodeFramePerSecondKey,
                               kItemTimeCodeFirstFrameNumberKey, kItemTimeCodeFirstTimeCodeKey}) {
      EXPECT_FALSE(information.contains(key)) << key.toStdString();
    }
    return;
  }
  // The flags are masked first, so other flags in the description do not change the result.
  EXPECT_EQ(information.value(kItemTimeCodeIsDropFrameKey).toBool(),
            bool(facts.timeCode->timeCodeFlags() & TimeCodeFormatDescription::kFlagDropFrame));
  EXPECT_EQ(information.value(kItemTimeCodeFramePerSecondKey).toLongLong(), qlonglong(facts.timeCode->frameQuanta()));
  EXPECT_EQ(information.value(kItemTimeCodeFirstFrameNumberKey).toLongLong(), facts.firstFrameNumber);
  // Asserted before the next line dereferences it. The text is compared with what the reader
  // itself gives, so this checks that it is passed on, not how it is worked out.
  ASSERT_TRUE(reader.firstTimeCode().has_value());
  EXPECT_EQ(information.value(kItemTimeCodeFirstTimeCodeKey).toString(), *reader.firstTimeCode());
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineWorkServiceReaderInformation, ::testing::ValuesIn(informationCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Both paths end in .txt, so the only difference between the two cases is whether the file exists.
// That alone must decide between the two error codes.
TEST(EngineWorkServiceNoReader, MissingFileIsNotFoundAndAnExistingOneIsNotSupported) {
  const QString folder = TestSupport::makeTempDir("no-reader");
  const QString text = QDir(folder).filePath("readme.txt");
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("Not media.\n");
  file.close();

  struct Case {
    QString path;
    int error;
  };
  for (const Case& c : {Case{QDir(folder).filePath("absent.txt"), VNKAssetValidationFileNotFound},
                        Case{text, VNKAssetValidationFormatNotSupported}}) {
    const QUrl url = QUrl::fromLocalFile(c.path);
    const QVariantMap information = VNKEngineWorkService::informationWithoutReader(url);
    EXPECT_EQ(information.value(kItemURLKey).toUrl(), url);
    ASSERT_TRUE(information.contains(kItemIsValidMediaFileKey)) << c.path.toStdString();
    EXPECT_FALSE(information.value(kItemIsValidMediaFileKey).toBool());
    EXPECT_EQ(information.value(kItemValidationErrorKey).toInt(), c.error) << c.path.toStdString();
  }
}

// ---- The shared service on the generated media ----

QVariantMap loadInformation(const QUrl& url) {
  // The callback writes into these locals by reference. The drain after the first answer is there
  // so that a second one would be counted before they go out of scope. On a timeout the caller
  // gets an empty map, and its own checks then fail.
  std::optional<QVariantMap> answer;
  int answers = 0;
  bool mainThread = false;
  VNKEngineBase::loadInfoDictionaryForURL(url, [&](const QVariantMap& information) {
    answer = information;
    ++answers;
    mainThread = onMainThread();
  });
  EXPECT_TRUE(spinMainQueueUntil([&] { return answer.has_value(); })) << url.toString().toStdString();
  TestSupport::drainMainQueue();
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(mainThread);
  return answer.value_or(QVariantMap{});
}

// A real reader of `url`, its information loaded.
VNKAssetReader::Ptr loadedReader(const QUrl& url) {
  // Null means either that no reader takes the file or that its load did not finish in time;
  // callers assert on the result.
  VNKAssetReader::Ptr reader = VNKAssetReader::assetReaderWithFileURL(url);
  if (!reader) return nullptr;
  std::promise<void> loaded;
  // The handler may run only once, because a second set_value on the same promise throws.
  reader->loadInfoWithMetadata(true, [&loaded] { loaded.set_value(); });
  // Blocks this thread without running the main queue, so the load has to complete without the
  // main thread.
  if (loaded.get_future().wait_for(kPatience) != std::future_status::ready) return nullptr;
  return reader;
}

// Runs the installed ffprobe program as the independent judge of the media files. If it fails or
// prints no JSON, the object is empty and the failed run is reported here.
QJsonObject ffprobe(const QString& file) {
  const TestSupport::ProgramRun run = TestSupport::runProgram(
      "ffprobe", {"-v", "error", "-of", "json", "-show_streams", "-show_format", file});
  EXPECT_TRUE(run.succeeded()) << run.err.toStdString();
  return QJsonDocument::fromJson(run.out).object();
}

QJsonObject firstStream(const QJsonObject& report, const QString& type) {
  for (const QJsonValue& value : report["streams"].toArray()) {
    const QJsonObject stream = value.toObject();
    // ffprobe lists cover art as a video stream as well. Skipping attached pictures keeps a cover
    // from being taken for the movie.
    if (stream["codec_type"].toString() == type && stream["disposition"].toObject()["attached_pic"].toInt() != 1) {
      return stream;
    }
  }
  return {};
}

// Turns ffprobe's fractions into numbers: "30000/1001" gives about 29.97. Plain text such as "25"
// is read as it is, and "0/0" cannot be parsed as a number and gives 0 instead of a division by
// zero.
double rational(const QString& text) {
  const QStringList parts = text.split('/');
  if (parts.size() != 2 || parts[1].toDouble() == 0) return text.toDouble();
  return parts[0].toDouble() / parts[1].toDouble();
}

enum class Kind { Movie, Still, Sound };

// What is known beforehand about a file. The two flags say whether the audio and timecode keys
// must be there or must be missing; the values come from ffprobe or a reader.
struct FixtureCase {
  const char* file;
  Kind kind;
  bool hasAudio;
  bool hasTimeCode;
};

class EngineWorkServiceFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(EngineWorkServiceFixtures, AgreesWithFFprobe) {
  const FixtureCase& c = GetParam();
  const QString path = mediaFixture(c.file);
  const QUrl url = QUrl::fromLocalFile(path);
  const QVariantMap information = loadInformation(url);
  const QJsonObject report = ffprobe(path);

  EXPECT_EQ(information.value(kItemURLKey).toUrl(), url);
  // On failure the message shows the validation error, which tells why the file was refused.
  ASSERT_TRUE(information.value(kItemIsValidMediaFileKey).toBool()) << information.value(kItemValidationErrorKey).toInt();
  EXPECT_EQ(information.value(kItemIsStillImageKey).toBool(), c.kind == Kind::Still);
  EXPECT_EQ(information.value(kItemIsSoundOnlyKey).toBool(), c.kind == Kind::Sound);
  EXPECT_TRUE(information.contains(kItemMetadataKey));
  EXPECT_TRUE(information.contains(kItemFieldOrderKey));

  if (c.kind != Kind::Sound) {
    // The display size: the stored width stretched by the sample aspect ratio (PAL DV is 720 wide, shown 768).
    const QJsonObject video = firstStream(report, "video");
    // ffprobe writes the ratio with a colon, so "16:15" becomes "16/15" for rational(), and 720 *
    // 16 / 15 = 768.
    const QString sampleAspect = video["sample_aspect_ratio"].toString().replace(':', '/');
    // A missing ratio, or one such as "0:1" that says it is unknown, counts as square pixels.
    const double stretch = sampleAspect.isEmpty() || rational(sampleAspect) <= 0 ? 1.0 : rational(sampleAspect);
    // Half a pixel of tolerance, as the stretched width need not be a whole number.
    EXPECT_NEAR(information.value(kItemMediaFileDisplayWidthKey).toDouble(), video["width"].toInt() * stretch, 0.5);
    EXPECT_EQ(information.value(kItemMediaFileDisplayHeightKey).toInt(), video["height"].toInt());
  }
  // Frame rate and duration are compared for movies only; for a still there is no playing time to
  // hold them against.
  if (c.kind == Kind::Movie) {
    const QJsonObject video = firstStream(report, "video");
    EXPECT_NEAR(information.value(kItemFrameRateKey).toDouble(), rational(video["avg_frame_rate"].toString()), 1e-6);
    // Some streams carry no duration of their own, and the container's is used instead.
    const double duration = video.contains("duration") ? video["duration"].toString().toDouble()
                                                       : report["format"].toObject()["duration"].toString().toDouble();
    EXPECT_NEAR(information.value(kItemDurationKey).toDouble(), duration, 0.001);
  }
  if (c.kind == Kind::Sound) {
    const QJsonObject audio = firstStream(report, "audio");
    EXPECT_NEAR(information.value(kItemDurationKey).toDouble(), audio["duration"].toString().toDouble(), 0.001);
  }

  // The codecs as the reader's own descriptions give them.
  const VNKAssetReader::Ptr reader = loadedReader(url);
  ASSERT_TRUE(reader);
  if (const FormatDescription::Ptr video = reader->videoFormatDescription(); video && c.kind == Kind::Movie) {
    const QVariant profile = video->extension(kFormatDescriptionExtension_ConformsToMPEG2VideoProfile);
    EXPECT_EQ(information.value(kItemVideoCodecKey).toULongLong(),
              profile.isValid() ? profile.toULongLong() : qulonglong(video->mediaSubType()));
  }
  EXPECT_EQ(information.value(kItemNumberOfAudioStreamsKey).toLongLong(), reader->numberOfAudioTracks());
  // Absence counts as well: a file without sound must not have the key at all.
  EXPECT_EQ(information.contains(kItemAudioCodecKey), c.hasAudio);
  if (c.hasAudio) {
    const FormatDescription::Ptr audio = reader->audioFormatDescriptionForTrackIndex(0);
    ASSERT_TRUE(audio && audio->audioStreamBasicDescription());
    EXPECT_EQ(information.value(kItemAudioCodecKey).toULongLong(), audio->audioStreamBasicDescription()->mFormatID);
  }

  EXPECT_EQ(information.contains(kItemTimeCodeIsDropFrameKey), c.hasTimeCode);
  EXPECT_EQ(information.contains(kItemTimeCodeFramePerSecondKey), c.hasTimeCode);
  EXPECT_EQ(information.contains(kItemTimeCodeFirstFrameNumberKey), c.hasTimeCode);
  EXPECT_EQ(information.contains(kItemTimeCodeFirstTimeCodeKey), c.hasTimeCode);
  if (c.hasTimeCode) {
    const QString timecode = firstStream(report, "video")["tags"].toObject()["timecode"].toString();
    EXPECT_EQ(information.value(kItemTimeCodeFirstTimeCodeKey).toString(), timecode);
    // In timecode text a semicolon before the frames marks drop-frame counting, as in 01:00:00;00,
    // so the flag can be checked against ffprobe's text.
    EXPECT_EQ(information.value(kItemTimeCodeIsDropFrameKey).toBool(), timecode.contains(';'));
  }
}

// The flags are audio first, then timecode. testName turns the file name into a test name, as
// GoogleTest does not accept the dot.
INSTANTIATE_TEST_SUITE_P(Generated, EngineWorkServiceFixtures,
                         ::testing::Values(FixtureCase{"prores_hq.mov", Kind::Movie, true, true},
                                           FixtureCase{"h264_df.mov", Kind::Movie, true, true},
                                           FixtureCase{"tc5994df.mov", Kind::Movie, false, true},
                                           FixtureCase{"gop50.ts", Kind::Movie, false, false},
                                           FixtureCase{"mpeg2.ts", Kind::Movie, true, false},
                                           FixtureCase{"xdcam.mov", Kind::Movie, false, false},
                                           FixtureCase{"pal.dv", Kind::Movie, true, false},
                                           FixtureCase{"mp4v_mp3.avi", Kind::Movie, true, false},
                                           FixtureCase{"still.jpg", Kind::Still, false, false},
                                           FixtureCase{"tone.wav", Kind::Sound, true, false}),
                         [](const auto& info) { return TestSupport::testName(info.param.file); });

// Asks through the same asynchronous call as for good files, so an unreadable file must also be
// answered, once and on the main thread.
TEST(EngineWorkServiceFixtureErrors, FilesThatCannotBeReadGiveTheirCode) {
  const QString folder = TestSupport::makeTempDir("unreadable");
  const QString text = QDir(folder).filePath("readme.txt");
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("Not media.\n");
  file.close();

  struct Case {
    QString path;
    int error;
  };
  // The name alone does not decide: with a .mov ending the file can be unsupported or missing, and
  // the same holds for .txt.
  const Case cases[] = {{mediaFixture("notmovie.mov"), VNKAssetValidationFormatNotSupported},
                        {QDir(folder).filePath("absent.mov"), VNKAssetValidationFileNotFound},
                        {text, VNKAssetValidationFormatNotSupported},
                        {QDir(folder).filePath("absent.txt"), VNKAssetValidationFileNotFound}};
  for (const Case& c : cases) {
    const QUrl url = QUrl::fromLocalFile(c.path);
    const QVariantMap information = loadInformation(url);
    EXPECT_EQ(information.value(kItemURLKey).toUrl(), url) << c.path.toStdString();
    ASSERT_TRUE(information.contains(kItemIsValidMediaFileKey)) << c.path.toStdString();
    EXPECT_FALSE(information.value(kItemIsValidMediaFileKey).toBool()) << c.path.toStdString();
    EXPECT_EQ(information.value(kItemValidationErrorKey).toInt(), c.error) << c.path.toStdString();
  }
}

// ---- The class's file facts ----

TEST(EngineWorkServiceFiles, CanPlayTellsStillsAndSoundFromMovies) {
  // The two flags are compared only for playable files.
  struct Case {
    QString path;
    bool playable;
    bool isImage;
    bool isAudioOnly;
  };
  const Case cases[] = {{mediaFixture("prores_hq.mov"), true, false, false},
                        {mediaFixture("still.jpg"), true, true, false},
                        {mediaFixture("tone.wav"), true, false, true},
                        {mediaFixture("tone.aiff"), true, false, true}};
  for (const Case& c : cases) {
    const QUrl url = QUrl::fromLocalFile(c.path);
    // Both flags start as the opposite of what is expected, so a call that does not write them
    // fails the comparison.
    bool isImage = !c.isImage;
    bool isAudioOnly = !c.isAudioOnly;
    // Asked once without the flags and once with them, since the out parameters are optional and
    // must not change the answer.
    EXPECT_EQ(VNKEngineBase::canPlayItemWithURL(url), c.playable) << c.path.toStdString();
    EXPECT_EQ(VNKEngineBase::canPlayItemWithURL(url, &isImage, &isAudioOnly), c.playable) << c.path.toStdString();
    if (!c.playable) continue;
    EXPECT_EQ(isImage, c.isImage) << c.path.toStdString();
    EXPECT_EQ(isAudioOnly, c.isAudioOnly) << c.path.toStdString();
  }
}

// A missing file cannot be played, whatever its name's type.
TEST(EngineWorkServiceFiles, MissingFileCannotBePlayed) {
  // The folder is new and empty, so each name has a familiar media ending but no file behind it.
  // The answer must be no with and without the flags.
  const QDir folder(TestSupport::makeTempDir("can-play"));
  for (const char* name : {"absent.mov", "absent.jpg", "absent.wav"}) {
    const QUrl url = QUrl::fromLocalFile(folder.filePath(name));
    bool isImage = false;
    bool isAudioOnly = false;
    EXPECT_FALSE(VNKEngineBase::canPlayItemWithURL(url)) << name;
    EXPECT_FALSE(VNKEngineBase::canPlayItemWithURL(url, &isImage, &isAudioOnly)) << name;
  }
}

TEST(EngineWorkServiceFiles, OverlayLogoMustBeAnImage) {
  const QDir folder(TestSupport::makeTempDir("logo"));
  // A real picture is written for the accepted case. The refused ones each lack something:
  // logo.txt exists but holds plain text, and absent.png has an image's name but no file.
  QImage logo(64, 32, QImage::Format_ARGB32);
  logo.fill(Qt::red);
  ASSERT_TRUE(logo.save(folder.filePath("logo.png"), "PNG"));
  QFile text(folder.filePath("logo.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("Not an image.\n");
  text.close();

  EXPECT_TRUE(VNKEngineBase::isValidOverlayLogoFileAtURL(QUrl::fromLocalFile(folder.filePath("logo.png"))));
  EXPECT_FALSE(VNKEngineBase::isValidOverlayLogoFileAtURL(QUrl::fromLocalFile(folder.filePath("logo.txt"))));
  EXPECT_FALSE(VNKEngineBase::isValidOverlayLogoFileAtURL(QUrl::fromLocalFile(folder.filePath("absent.png"))));
}

TEST(EngineWorkServiceFiles, BlockingThumbnailIsAJPEGOfTheAskedSize) {
  // This form returns the picture directly, so no spinning of the main queue is needed here.
  const std::optional<QByteArray> jpeg =
      VNKEngineBase::thumbnailForURL(mediaFixtureURL("prores_hq.mov"), 320, 180, 0.2, true);
  ASSERT_TRUE(jpeg.has_value());
  QImage picture;
  // Naming the format makes Qt use its JPEG decoder, so a picture in another format would fail to
  // load.
  ASSERT_TRUE(picture.loadFromData(*jpeg, "JPEG"));
  EXPECT_EQ(picture.width(), 320);
  EXPECT_EQ(picture.height(), 180);

  const QString folder = TestSupport::makeTempDir("thumbnail");
  // A file that is not there gives no value, not an empty picture.
  EXPECT_FALSE(
      VNKEngineBase::thumbnailForURL(QUrl::fromLocalFile(QDir(folder).filePath("absent.mov")), 320, 180, 0, false)
          .has_value());
}

TEST(EngineWorkServiceFiles, DeviceOutputsLeaveOutTheVirtualOutput) {
  // The expected list is built from the outputs this machine has, so the test holds with or
  // without video cards. Comparing whole lists checks the order too: the device list must be the
  // full list minus the virtual output, and nothing else may be missing.
  QStringList expected;
  for (const auto& output : VNKEngineBase::availableOutputs()) {
    if (output && output->uniqueID() != "Virtual Output") expected << output->uniqueID();
  }
  QStringList listed;
  for (const auto& output : VNKEngineBase::availableDeviceOutputs()) {
    ASSERT_TRUE(output);
    listed << output->uniqueID();
  }
  EXPECT_FALSE(listed.contains("Virtual Output"));
  EXPECT_EQ(listed, expected);
}

}  // namespace
