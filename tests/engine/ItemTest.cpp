/*
 * Tests how a VNKItem sets up its session, starts buffering, passes on the session's reports and
 * lets the session go, with a scripted FakeSession in place of a real one except where the default
 * factory itself is tested. The fixture installs a factory that makes the fakes; a test triggers a
 * fake's reports, which run on the serial delegate queue into the item, and the item reports in
 * turn to a RecordingItemDelegate. Both ends keep records behind mutexes, because the test thread,
 * the delegate queue and the background discard all touch them. The usual order is to make an
 * item, initialise its session, wait for the item's own report, and then read the records,
 * draining the queue first where the work was queued.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LogRecorder.h"
#include "PixelBuffer.h"
#include "SessionStatus.h"
#include "VNKAssetReader.h"
#include "VNKItem.h"
#include "VNKItemDelegate.h"
#include "VNKItemKeys.h"
#include "VNKLiveSource.h"
#include "VNKSessionBase.h"

namespace {

using namespace std::chrono_literals;

// Upper bound for the waits on conditions here. A wait ends as soon as its condition holds, so a
// passing test does not spend this time; a failing one does.
constexpr auto kWait = TestSupport::kPatience;

// A reader that only carries its kind and remembers the frame duration it is given.
class FakeAssetReader : public VNKAssetReader {
 public:
  // The empty URL means there is no media behind this reader; the item can learn nothing from it
  // but the asset type, which is what picks still, movie or audio-only handling.
  explicit FakeAssetReader(int32_t assetType) : VNKAssetReader(QUrl()) { assetType_.store(assetType); }

  bool setFrameDuration(const MediaTime& frameDuration) override {
    std::lock_guard lock(mutex_);
    frameDuration_ = frameDuration;
    return true;
  }
  MediaTime frameDuration() const {
    std::lock_guard lock(mutex_);
    return frameDuration_;
  }

 private:
  // Guards the frame duration, which the item sets while the test reads it from its own thread.
  mutable std::mutex mutex_;
  MediaTime frameDuration_;
};

// What a session was told by its item.
struct SessionLog {
  // The optionals keep "never told" apart from "told zero". A natural resize mode, for example,
  // must still deliver a size of 0x0, and a movie must get no duration at all.
  std::optional<QSizeF> decompressSize;
  std::optional<MediaTime> duration;
  std::optional<MediaTime> outputFrameDuration;
  std::optional<double> inPoint;
  std::optional<double> outPoint;
  std::optional<double> startPosition;
  std::optional<double> outputVolume;
  // Counts attempts, including those the fake refuses, so a zero proves that the item did not even
  // try.
  int startBufferingCalls = 0;
  // The three AtStart fields are snapshots taken inside startBuffering(). They show what was
  // already in place at that moment, which a later look at the session could not tell.
  uint32_t bufferFormatAtStart = 0;
  bool configuredAtStart = false;
  bool inverseFieldOrderAtStart = false;
};

// A session whose media, timing and reports the test sets; it reports through the base like a
// real session, on its delegate queue.
class FakeSession : public VNKSessionBase {
 public:
  using VNKSessionBase::scrubToTime;
  using VNKSessionBase::VNKSessionBase;

  // Set before the session initialises.
  bool valid = true;
  // The fake* fields and `valid` are read without a lock, so they must be set in the fixture's
  // `prepare` hook, before the item has the session.
  VNKAssetReader::Ptr fakeAsset;
  QSizeF fakeDisplaySize{0, 0};
  QSizeF fakeDecodedFrameSize{0, 0};
  int32_t fakeFieldOrder = VNKFieldOrderUnknown;

  void setRemainingSeconds(double seconds) {
    // The time scale of 30000 holds the values used here exactly: 10.5 s becomes 315000/30000, so
    // comparisons near the 10 s limit are not blurred by rounding.
    std::lock_guard lock(mutex_);
    remaining_ = MediaTime::makeWithSeconds(seconds, 30000);
  }
  void setHasPicture(bool hasPicture) {
    std::lock_guard lock(mutex_);
    hasPicture_ = hasPicture;
  }
  SessionLog log() const {
    // Returns a copy made under the lock, so a test can check several fields of one consistent
    // moment while the session goes on changing.
    std::lock_guard lock(mutex_);
    return log_;
  }
  bool hasDelegate() const { return delegate() != nullptr; }
  // Moves the status without posting a report, to recreate the gap in which the session is already
  // initialised but the item has not heard of it.
  void setStatusOnly(int32_t status) { setStatus(status); }

  // Reports.
  void initialize() {
    // The status changes at once on the calling thread, while the report arrives later through the
    // queue. The item can therefore see the new status before it handles the report.
    setStatus(SessionStatusInitialized);
    post([](VNKDecompressionSessionDelegate& d, VNKSessionBase& s) { d.decompressionSessionDidInitialize(&s); });
  }
  void ready() {
    // Unlike initialize() and decompressAll(), this report and the read-all report leave the
    // status alone. A test that sends just readAll() thus has a session that is still
    // decompressing.
    post([](VNKDecompressionSessionDelegate& d, VNKSessionBase& s) { d.decompressionSessionIsReadyForPlayback(&s); });
  }
  void readAll() {
    post([](VNKDecompressionSessionDelegate& d, VNKSessionBase& s) { d.decompressionSessionDidReadAllFrames(&s); });
  }
  void decompressAll() {
    setStatus(SessionStatusAllDecompressed);
    post([](VNKDecompressionSessionDelegate& d, VNKSessionBase& s) { d.decompressionSessionDidDecompressAllFrames(&s); });
  }
  void noFrames() {
    post([](VNKDecompressionSessionDelegate& d, VNKSessionBase& s) {
      // The callback is optional for a delegate, so it has to be asked for before the call.
      if (d.implementsLiveSessionDidNotReceiveAnyFramesSince()) d.liveSession(&s, 5.5);
    });
  }

  // Discarding waits until the test opens the gate (for at most kWait).
  void closeDiscardGate() {
    std::lock_guard lock(mutex_);
    gateClosed_ = true;
  }
  void openDiscardGate() {
    {
      // The lock is released before notifying, so the woken discard can take the mutex straight
      // away.
      std::lock_guard lock(mutex_);
      gateClosed_ = false;
    }
    cv_.notify_all();
  }
  // Filled in one assignment under the lock at the end of discard(); once `done` reads true, the
  // other fields are valid too.
  struct Discard {
    bool done = false;
    std::thread::id thread;
    bool onDelegateQueue = false;
    bool delegateWasCleared = false;
    bool gateWasOpened = false;
  };
  Discard discardRecord() const {
    std::lock_guard lock(mutex_);
    return discard_;
  }
  // The discard has begun (it may wait at the gate).
  bool discardStarted() const {
    std::lock_guard lock(mutex_);
    return discardStarted_;
  }

  // Overrides.
  bool isValid() const override { return valid; }
  VNKAssetReader::Ptr asset() const override { return fakeAsset; }
  QSizeF displaySize() const override { return fakeDisplaySize; }
  QSizeF decodedFrameSize() const override { return fakeDecodedFrameSize; }
  int32_t fieldOrder() const override { return fakeFieldOrder; }
  MediaTime remainingTime() const override {
    // Locked because the item asks for the remaining time on the delegate queue while the test
    // changes it from its own thread.
    std::lock_guard lock(mutex_);
    return remaining_;
  }
  SampleBuffer::Ptr nextVideoSampleBuffer() override {
    std::lock_guard lock(mutex_);
    // A null buffer stands for "no picture", which makes the item send its held read-all report
    // whatever time remains.
    if (!hasPicture_) return nullptr;
    static const auto format = FormatDescription::createVideo(kPixelFormat_422YpCbCr8, 2, 2);
    // The 8 bytes are one whole 2x2 picture: four pixels at two bytes each in 8-bit 4:2:2.
    return SampleBuffer::create(format, BlockBuffer::fromBytes(QByteArray(8, '\0')), 1,
                                {{MediaTime::make(1, 25), MediaTime::make(0, 25), MediaTime::invalid()}});
  }
  void setDecompressSize(const QSizeF& size) override {
    // The base gets the value before the fake's mutex is taken, so no base code runs under that
    // lock here.
    VNKSessionBase::setDecompressSize(size);
    std::lock_guard lock(mutex_);
    log_.decompressSize = size;
  }
  void setDuration(const MediaTime& duration) override {
    VNKSessionBase::setDuration(duration);
    std::lock_guard lock(mutex_);
    log_.duration = duration;
  }
  void setOutputFrameDuration(const MediaTime& frameDuration) override {
    // This setter and the ones for in point, out point, start position and volume just record the
    // value and do not pass it to the base.
    std::lock_guard lock(mutex_);
    log_.outputFrameDuration = frameDuration;
  }
  bool setInPoint(double seconds) override {
    std::lock_guard lock(mutex_);
    log_.inPoint = seconds;
    return true;
  }
  bool setOutPoint(double seconds) override {
    std::lock_guard lock(mutex_);
    log_.outPoint = seconds;
    return true;
  }
  bool setStartPosition(double seconds) override {
    std::lock_guard lock(mutex_);
    log_.startPosition = seconds;
    return true;
  }
  void setOutputVolume(double volume) override {
    std::lock_guard lock(mutex_);
    log_.outputVolume = volume;
  }
  bool startBuffering() override {
    // The delegate is asked before the mutex is taken. The mutex is not recursive, so an item that
    // called back into a locked getter such as remainingTime() from its answer would otherwise
    // deadlock.
    const auto owner = delegate();
    const bool inverse = owner && owner->shouldInverseFieldOrder();
    std::lock_guard lock(mutex_);
    // Counted before the status check, so a call made too early still shows up in the log.
    ++log_.startBufferingCalls;
    if (status() != SessionStatusInitialized) return false;
    log_.bufferFormatAtStart = bufferFormat();
    // True when both the decode size and the output frame duration had arrived by now, which
    // proves that the item finished its set-up before it started buffering.
    log_.configuredAtStart = log_.decompressSize.has_value() && log_.outputFrameDuration.has_value();
    log_.inverseFieldOrderAtStart = inverse;
    setStatus(SessionStatusBuffering);
    return true;
  }
  void discard() override {
    // Read before the wait at the gate, so the record tells whether the item had let go of the
    // session before the discard began, not at some later time.
    const bool cleared = delegate() == nullptr;
    const bool onDelegateQueue = delegateQueue()->isCurrent();
    std::unique_lock lock(mutex_);
    discardStarted_ = true;
    // Waiting releases the mutex, so the test can still read the records and open the gate. The
    // result is false if the gate stayed shut for all of kWait; with the gate open from the start
    // it returns true at once.
    const bool opened = cv_.wait_for(lock, kWait, [this] { return !gateClosed_; });
    discard_ = {true, std::this_thread::get_id(), onDelegateQueue, cleared, opened};
  }

 private:
  // Goes through the base's own posting, so the fake's reports take the same route to the delegate
  // as those of other sessions built on that base.
  void post(Report report) { postReportToCurrentDelegate(std::move(report)); }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  // 30 s lies well above the 10 s limit for asking for the following item, so a test must lower it
  // before a read-all report can pass on the strength of time.
  MediaTime remaining_ = MediaTime::make(30, 1);
  bool hasPicture_ = true;
  bool gateClosed_ = false;
  bool discardStarted_ = false;
  SessionLog log_;
  Discard discard_;
};

// Records the item's reports with the queue they arrived on. Items are told apart by owner, not by
// address, since a new item may take the place of one just released.
class RecordingItemDelegate : public VNKItemDelegate {
 public:
  struct Event {
    std::string name;
    // Weak, so that recording a report does not keep the item alive; the destruction test waits
    // for the item to expire while its events are still held here.
    std::weak_ptr<VNKItem> item;
    // Noted at the moment the report arrives, since the queue cannot be told afterwards.
    bool onDelegateQueue;
  };

  explicit RecordingItemDelegate(std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {}

  void itemIsInitialized(const std::shared_ptr<VNKItem>& item) override { record("initialized", item); }
  void itemIsReadyForPlayback(const std::shared_ptr<VNKItem>& item) override { record("ready", item); }
  void itemFinishedUsingDisk(const std::shared_ptr<VNKItem>& item) override { record("disk", item); }
  void itemFinishedUsingCPU(const std::shared_ptr<VNKItem>& item) override { record("cpu", item); }
  void itemEncounteredUnrecoverableError(const std::shared_ptr<VNKItem>& item) override { record("error", item); }

  // The reports of `item`, in order.
  std::vector<Event> eventsFor(const VNKItem::Ptr& item) const {
    // Takes the lock itself, so it must not be called with the mutex held; code that already holds
    // it, such as the wait predicates, uses eventsForLocked().
    std::lock_guard lock(mutex_);
    return eventsForLocked(item);
  }
  std::vector<std::string> namesFor(const VNKItem::Ptr& item) const {
    std::vector<std::string> names;
    for (const Event& event : eventsFor(item)) names.push_back(event.name);
    return names;
  }
  bool waitForReport(const VNKItem::Ptr& item, const std::string& name) {
    std::unique_lock lock(mutex_);
    // The predicate scans everything recorded so far, so a report that came before the wait began
    // counts as well and cannot be missed.
    return cv_.wait_for(lock, kWait, [&] {
      for (const Event& event : eventsForLocked(item)) {
        if (event.name == name) return true;
      }
      return false;
    });
  }
  bool waitForCount(const VNKItem::Ptr& item, size_t count) {
    std::unique_lock lock(mutex_);
    // Returns at `count` or more. To prove that no further report follows, drain the queue
    // afterwards and compare the exact number.
    return cv_.wait_for(lock, kWait, [&] { return eventsForLocked(item).size() >= count; });
  }

 private:
  static bool same(const std::weak_ptr<VNKItem>& a, const VNKItem::Ptr& b) {
    // Two pointers are the same when neither orders before the other by owner. This still works
    // after the item has expired, when lock() would give null for all dead items alike.
    return !a.owner_before(b) && !b.owner_before(a);
  }
  std::vector<Event> eventsForLocked(const VNKItem::Ptr& item) const {
    std::vector<Event> found;
    for (const Event& event : events_) {
      if (same(event.item, item)) found.push_back(event);
    }
    return found;
  }
  void record(const char* name, const std::shared_ptr<VNKItem>& item) {
    {
      std::lock_guard lock(mutex_);
      // Relies on the item calling the delegate directly on some thread; isCurrent() then tells
      // whether that thread is running the delegate queue.
      events_.push_back({name, item, queue_->isCurrent()});
    }
    cv_.notify_all();
  }

  std::shared_ptr<DispatchQueue> queue_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// Eight channels, an uncommon count, so that the set-up test can recognise this format when the
// session returns mChannelsPerFrame as 8.
AudioStreamBasicDescription outputAudioFormat() { return TestSupport::linearPCM(48000, 8, 24); }

// Both parts of a time, since 150150/30000 and 5005/1000 compare equal.
::testing::AssertionResult exactly(const std::optional<MediaTime>& time, int64_t value, int32_t timescale) {
  // A missing time is a failure with its own message, so callers may pass an optional from the log
  // without checking it first.
  if (!time) return ::testing::AssertionFailure() << "no time";
  if (time->isNumeric() && time->value() == value && time->timescale() == timescale) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << time->debugString() << " is not " << value << "/" << timescale;
}

class ItemTest : public ::testing::Test {
 protected:
  // Serial, so a sync() with an empty block returns after everything queued before it has run.
  // drain() and the checks on report order depend on this.
  std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.test.item"));
  std::shared_ptr<RecordingItemDelegate> delegate = std::make_shared<RecordingItemDelegate>(queue);
  // Called on each new fake session before the item gets it.
  std::function<void(FakeSession&)> prepare;
  // The last session the factory made, and every one as it goes.
  std::shared_ptr<FakeSession> session;
  // Weak, so the list itself does not hold up the release that TearDown() waits for.
  std::vector<std::weak_ptr<FakeSession>> sessions;
  std::vector<VNKItem::SessionKind> kinds;

  void SetUp() override {
    // The factory is shared by all items and captures this fixture, so TearDown() must remove it
    // before the fixture goes. It runs while the item is being created, so `session` is usable as
    // soon as makeItem() returns.
    VNKItem::setSessionFactory([this](const VNKItem& item, std::weak_ptr<VNKDecompressionSessionDelegate> owner,
                                      const std::shared_ptr<DispatchQueue>& delegateQueue) {
      // Noted for each request, so an empty list proves that the item never asked for a session.
      kinds.push_back(item.sessionKind());
      auto made = std::make_shared<FakeSession>(std::move(owner), delegateQueue);
      if (prepare) prepare(*made);
      // This strong reference keeps the latest fake alive after its item has gone, until the next
      // item replaces it or TearDown() drops it.
      session = made;
      sessions.push_back(made);
      return made;
    });
  }

  void TearDown() override {
    // An empty function brings back the default factory, and drops the one that captured this
    // fixture.
    VNKItem::setSessionFactory({});
    // Must come before the loop below: while the fixture holds the last session, its weak pointer
    // cannot expire and the wait would run out.
    session.reset();
    // Every session is discarded and released in the background once its item is gone.
    for (const auto& weak : sessions) {
      EXPECT_TRUE(waitUntil([&] { return weak.expired(); })) << "a session was not released";
    }
    // Lets blocks that are still queued finish while the fixture and its delegate exist.
    queue->sync([] {});
  }

  static bool waitUntil(const std::function<bool()>& done) { return TestSupport::waitUntil(done); }

  VNKItem::Ptr makeItem(const QVariantMap& dictionary, QSizeF outputSize = QSizeF(1920, 1080), int32_t resizeMode = 1) {
    return VNKItem::create(dictionary, resizeMode, outputSize, outputAudioFormat(), delegate, queue);
  }

  // Initialises the session and waits for the item to report it.
  ::testing::AssertionResult initialize(const VNKItem::Ptr& item, FakeSession& itsSession) {
    // Once the item has reported, its set-up is done and the session's log can be read without
    // draining. When buffering was allowed beforehand, the session has been started by then too.
    itsSession.initialize();
    if (delegate->waitForReport(item, "initialized")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the item did not report itself initialised";
  }

  // Runs everything queued on the delegate queue so far.
  void drain() { queue->sync([] {}); }

  SampleBuffer::Ptr takeFrame(const VNKItem::Ptr& item) {
    SampleBuffer::Ptr sample;
    // Frames are requested on the delegate queue, in turn with the session's reports, and sync()
    // makes the result ready on return. The field that the item picks is not of interest here.
    queue->sync([&] {
      int32_t field = 0;
      sample = item->nextVideoSampleBufferWithFieldToRender(&field);
    });
    return sample;
  }

  static QVariantMap timed(QVariantMap dictionary) {
    // A frame lasts 1001/30000 s, about 29.97 frames per second. With this rate 5 s is 149.85
    // frames, so the tests can tell whether durations are rounded to whole frames.
    dictionary.insert(kItemTimeScaleKey, qint64(30000));
    dictionary.insert(kItemFrameDurationKey, qint64(1001));
    return dictionary;
  }
};

// Decode size

struct DecodeSizeCase {
  const char* name;
  QSizeF output;
  QSizeF display;
  // The mode passed when the item is created; `itemMode`, if present, comes from the item's
  // dictionary and takes precedence.
  int32_t engineMode;
  std::optional<int32_t> itemMode;
  bool sixteenByNine;
  int32_t assetType;
  // A size of 0x0 is a real answer that leaves the picture at its own size, not a missing one.
  QSizeF expected;
};

// Checks the size that the item asks its session to decode to. Mode 1 fits the picture inside the
// output, mode 0 covers the output, mode 2 takes the output size, and modes 3 and 4 give 0x0. An
// audio-only asset gets the output size even in mode 3.
TEST_F(ItemTest, DecodeSizeFollowsTheResizeModeAndTheStandardDefinitionGrid) {
  // For 768x576 on 1920x1080 the ratios are 2.5 and 1.875: letterbox takes the smaller, giving
  // 1440x1080, and pan and scan the larger, giving 1920x1440. Odd results move to even: 579 * 2.5
  // = 1447.5 becomes 1448.5, while the letterboxed 1001 becomes 1000. On 720x576 widths are scaled
  // by 720/768, so 1000 gives 937.5 and ends as 936. Covering with 720x576 would give a height of
  // 614.4, which is 38.4 over and within a tenth of 576, so it snaps; 432 is 144 short and stays.
  const DecodeSizeCase cases[] = {
      {"4:3 letterboxed on HD", {1920, 1080}, {768, 576}, 1, {}, false, VNKAssetTypeQuickTime, {1440, 1080}},
      {"4:3 pan and scan on HD", {1920, 1080}, {768, 576}, 0, {}, false, VNKAssetTypeQuickTime, {1920, 1440}},
      {"the item's mode wins", {1920, 1080}, {768, 576}, 1, 0, false, VNKAssetTypeQuickTime, {1920, 1440}},
      {"fill", {1920, 1080}, {768, 576}, 2, {}, false, VNKAssetTypeQuickTime, {1920, 1080}},
      {"natural", {1920, 1080}, {768, 576}, 3, {}, false, VNKAssetTypeQuickTime, {0, 0}},
      {"mode 4 as natural", {1920, 1080}, {768, 576}, 4, {}, false, VNKAssetTypeQuickTime, {0, 0}},
      {"natural on SD", {720, 576}, {768, 576}, 3, {}, false, VNKAssetTypeQuickTime, {0, 0}},
      {"pan and scan, odd height made even", {1920, 1080}, {768, 579}, 0, {}, false, VNKAssetTypeQuickTime,
       {1920, 1448.5}},
      {"pan and scan, odd width made even", {1920, 1080}, {1007, 500}, 0, {}, false, VNKAssetTypeQuickTime,
       {2176, 1080}},
      {"letterbox, odd height made even", {1920, 1080}, {1920, 1001}, 1, {}, false, VNKAssetTypeQuickTime,
       {1920, 1000}},
      {"anamorphic 16:9 on SD 16:9", {720, 576}, {1024, 576}, 1, {}, true, VNKAssetTypeQuickTime, {720, 576}},
      {"720 grid, odd width made even, no snap", {720, 576}, {1000, 576}, 0, {}, false, VNKAssetTypeQuickTime,
       {936, 576}},
      {"snapped within a tenth of the height", {720, 576}, {720, 576}, 0, {}, false, VNKAssetTypeQuickTime,
       {720, 576}},
      {"not snapped beyond a tenth of the height", {720, 576}, {1024, 576}, 1, {}, false, VNKAssetTypeQuickTime,
       {720, 432}},
      {"audio only: the output size", {720, 576}, {0, 0}, 3, {}, false, VNKAssetTypeAudioOnly, {720, 576}},
      {"no picture size: the picture's own", {1920, 1080}, {0, 0}, 1, {}, false, VNKAssetTypeQuickTime, {0, 0}},
  };
  for (const DecodeSizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The hook captures the loop's case by reference, so it is set anew in each pass before the
    // item is made.
    prepare = [&](FakeSession& s) {
      s.fakeDisplaySize = c.display;
      s.fakeAsset = std::make_shared<FakeAssetReader>(c.assetType);
    };
    QVariantMap dictionary = timed({});
    // Left out of the dictionary when the case has no item mode, so that the mode given at
    // creation applies.
    if (c.itemMode) dictionary.insert(kItemResizeModeKey, *c.itemMode);
    if (c.sixteenByNine) dictionary.insert(kItemSDAspectRatioKey, 1);
    const VNKItem::Ptr item = makeItem(dictionary, c.output, c.engineMode);
    ASSERT_TRUE(initialize(item, *session));
    const std::optional<QSizeF> size = session->log().decompressSize;
    // Also needed for the 0x0 cases: the item must have passed a size, even an empty one.
    ASSERT_TRUE(size.has_value());
    EXPECT_DOUBLE_EQ(size->width(), c.expected.width());
    EXPECT_DOUBLE_EQ(size->height(), c.expected.height());
  }
}

// Field order

struct FieldSwapCase {
  QSizeF output;
  // Height of the decoded picture, which decides together with the output height. A bottom-first
  // picture of 576 lines is swapped on a 576-line output, but one of 480 lines is not.
  double decodedHeight;
  int32_t fieldOrder;
  bool swapped;
};

// In these cases a swap is due for bottom-first material of 576 lines on a 576-line output and for
// top-first material of 486 or 480 lines on a 486-line output. HD output and progressive pictures
// are left alone.
TEST_F(ItemTest, StandardDefinitionFieldSwapAndItsCancellation) {
  const FieldSwapCase cases[] = {
      {{720, 576}, 576, VNKFieldOrderBottomFirst, true},   {{720, 576}, 576, VNKFieldOrderTopFirst, false},
      {{720, 576}, 480, VNKFieldOrderBottomFirst, false},  {{720, 486}, 486, VNKFieldOrderTopFirst, true},
      {{720, 486}, 480, VNKFieldOrderTopFirst, true},      {{720, 486}, 486, VNKFieldOrderBottomFirst, false},
      {{1920, 1080}, 576, VNKFieldOrderBottomFirst, false}, {{720, 576}, 576, VNKFieldOrderProgressive, false},
  };
  for (const FieldSwapCase& c : cases) {
    // Runs each case with and without the item's own reverse setting, which must flip the outcome
    // both ways.
    for (const bool reverse : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.output.width() << "x" << c.output.height() << " decoded " << c.decodedHeight
                                        << " order " << c.fieldOrder << " itemReverseFieldOrder " << reverse);
      prepare = [&](FakeSession& s) {
        s.fakeDecodedFrameSize = QSizeF(720, c.decodedHeight);
        s.fakeFieldOrder = c.fieldOrder;
        s.fakeDisplaySize = QSizeF(768, c.decodedHeight);
      };
      QVariantMap dictionary = timed({});
      if (reverse) dictionary.insert(kItemReverseFieldOrderKey, true);
      const VNKItem::Ptr item = makeItem(dictionary, c.output);
      ASSERT_TRUE(initialize(item, *session));
      item->allowBufferingWithBufferFormat(kPixelFormat_422YpCbCr8);
      // Permission takes effect on the delegate queue, so the start has to be waited for before
      // the log is read.
      drain();
      // Asked by the session when it starts buffering.
      const SessionLog log = session->log();
      EXPECT_EQ(log.startBufferingCalls, 1);
      // The inequality acts as an exclusive or: a due swap plus the reverse setting cancel out,
      // and the reverse setting alone causes a swap.
      EXPECT_EQ(log.inverseFieldOrderAtStart, c.swapped != reverse);
    }
  }
}

// Timing

struct TimingCase {
  const char* name;
  VNKItem::SessionKind kind;
  int32_t assetType;
  // No value leaves the key out of the dictionary, which is a different input from 0.0, although
  // for stills both lead to the same default.
  std::optional<double> duration;
  std::optional<int64_t> expectedFrames;  // none: no duration given to the session
};

// Durations become whole output frames: 5 s * 30000 / 1001 = 149.85, rounded to 150. A still with
// no duration or with 0 s plays 10 s, which is 299.7 and becomes 300. Movies get no duration, but
// their in and out points instead.
TEST_F(ItemTest, StillsAndLiveItemsPlayTheirDurationInOutputFrames) {
  const TimingCase cases[] = {
      {"still of 5 s", VNKItem::SessionKind::File, VNKAssetTypeStillImage, 5.0, 150},
      {"still without a duration", VNKItem::SessionKind::File, VNKAssetTypeStillImage, {}, 300},
      {"still of 0 s", VNKItem::SessionKind::File, VNKAssetTypeStillImage, 0.0, 300},
      {"live event of 5 s", VNKItem::SessionKind::LiveEvent, VNKAssetTypeStillImage, 5.0, 150},
      {"live input of 5 s", VNKItem::SessionKind::LiveInput, VNKAssetTypeUnknown, 5.0, 150},
      {"movie", VNKItem::SessionKind::File, VNKAssetTypeQuickTime, 5.0, {}},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<FakeAssetReader> asset;
    // A live input has no asset reader, so the item must work out its timing while asset() returns
    // null.
    if (c.kind != VNKItem::SessionKind::LiveInput) asset = std::make_shared<FakeAssetReader>(c.assetType);
    prepare = [&](FakeSession& s) { s.fakeAsset = asset; };
    // In, out and start positions are given in all cases, so that their absence from a session's
    // log shows the item held them back and not that there were none.
    QVariantMap dictionary = timed({{kItemInPointKey, 2.0}, {kItemOutPointKey, 4.0}, {kItemStartPositionKey, 3.0}});
    if (c.duration) dictionary.insert(kItemDurationKey, *c.duration);
    if (c.kind == VNKItem::SessionKind::LiveEvent) dictionary.insert(kItemIsLiveEventKey, true);
    if (c.kind == VNKItem::SessionKind::LiveInput) {
      dictionary.insert(kItemIsLiveInputKey, true);
      dictionary.insert(kItemLiveSourceKey, QVariant::fromValue(VNKLiveSource::create()));
    }
    const VNKItem::Ptr item = makeItem(dictionary);
    ASSERT_TRUE(initialize(item, *session));
    const SessionLog log = session->log();
    EXPECT_TRUE(exactly(log.outputFrameDuration, 1001, 30000));
    EXPECT_EQ(log.startPosition, 3.0);
    if (c.expectedFrames) {
      // 150 frames give 150150/30000. The exact form matters, as it shows that the duration was
      // built by counting output frames and not converted from seconds.
      EXPECT_TRUE(exactly(log.duration, *c.expectedFrames * 1001, 30000));
      EXPECT_FALSE(log.inPoint.has_value());
      EXPECT_FALSE(log.outPoint.has_value());
      if (asset) {
        // A still's reader needs the output frame duration as well, to make its one picture into
        // frames of that length.
        EXPECT_TRUE(exactly(asset->frameDuration(), 1001, 30000));
      }
    } else {
      EXPECT_FALSE(log.duration.has_value());
      EXPECT_EQ(log.inPoint, 2.0);
      EXPECT_EQ(log.outPoint, 4.0);
    }
  }
}

TEST_F(ItemTest, CreationConfiguresTheSessionFromTheDictionary) {
  struct ReadAheadCase {
    QVariant value;
    double seconds;
  };
  // A number loses its fraction but never falls below 1 s: 2.5 gives 2 and 0.5 gives 1. The string
  // "5" is not taken as a number, although a QVariant could convert it, and gets the same 10 s as
  // a missing value.
  const ReadAheadCase cases[] = {{2.5, 2}, {0.5, 1}, {QStringLiteral("5"), 10}, {QVariant(), 10}};
  for (const ReadAheadCase& c : cases) {
    SCOPED_TRACE(c.value.toString().toStdString());
    QVariantMap dictionary{{kItemDisplayNameKey, QStringLiteral("Clip")}, {kItemEndBehaviourKey, 2}};
    if (c.value.isValid()) dictionary.insert(kItemReadAheadBufferKey, c.value);
    const VNKItem::Ptr item = makeItem(dictionary);
    // Read without initialising the session, so these values must be passed on during creation
    // already.
    EXPECT_DOUBLE_EQ(session->readAheadBufferInSeconds(), c.seconds);
    EXPECT_EQ(session->displayName(), QStringLiteral("Clip"));
    EXPECT_TRUE(item->shouldHoldLastFrame());
  }
}

TEST_F(ItemTest, SetUpLogsAndFillsTheExtendedDictionary) {
  ScopedLogRecorder recorder;
  const VNKItem::Ptr item = makeItem(timed({{kItemDisplayNameKey, QStringLiteral("Clip")},
                                            {kItemURLKey, QUrl::fromLocalFile(QStringLiteral("/media/clip.mov"))},
                                            {kItemReadAheadBufferKey, 3},
                                            {kItemOutputVolumeKey, 0.5}}));
  // The duration entry appears with the set-up, so it has to be absent while the session has not
  // yet reported.
  EXPECT_FALSE(item->extendedItemDictionary().contains(kEngineItemPlaybackDurationKey));
  ASSERT_TRUE(initialize(item, *session));
  EXPECT_EQ(session->log().outputVolume, 0.5);
  EXPECT_EQ(session->outputAudioStreamBasicDescription().mChannelsPerFrame, 8u);
  EXPECT_EQ(recorder.writtenMatching(QStringLiteral("Item 'Clip' (clip.mov) did initialize (read ahead:3.00s)")).size(), 1);

  QVariantMap extended = item->extendedItemDictionary();
  // The dictionary names no duration, and the item fills in 10 s.
  EXPECT_DOUBLE_EQ(extended.value(kEngineItemPlaybackDurationKey).toDouble(), 10.0);
  // Remaining and elapsed time come with the first frame taken, so the set-up alone must not add
  // them.
  EXPECT_FALSE(extended.contains(kEngineItemRemainingTimeKey));
  session->setRemainingSeconds(7.5);
  ASSERT_NE(takeFrame(item), nullptr);
  extended = item->extendedItemDictionary();
  EXPECT_DOUBLE_EQ(extended.value(kEngineItemRemainingTimeKey).toDouble(), 7.5);
  EXPECT_TRUE(extended.contains(kEngineItemElapsedTimeKey));
  EXPECT_EQ(extended.value(kItemDisplayNameKey), QStringLiteral("Clip"));
}

TEST_F(ItemTest, AnInvalidSessionIsNotSetUpButStillReported) {
  prepare = [](FakeSession& s) { s.valid = false; };
  const VNKItem::Ptr item = makeItem(timed({}));
  // Allowed in advance, so that the invalid session is the sole reason left for buffering not to
  // start.
  item->allowBufferingWithBufferFormat(kPixelFormat_422YpCbCr8);
  ASSERT_TRUE(initialize(item, *session));
  drain();
  EXPECT_FALSE(item->isValid());
  const SessionLog log = session->log();
  EXPECT_FALSE(log.decompressSize.has_value());
  EXPECT_EQ(log.startBufferingCalls, 0);
}

// Buffering permission

TEST_F(ItemTest, BufferingStartsOnceAllowedAndSetUp) {
  // Allowed first: the set-up starts it.
  {
    const VNKItem::Ptr item = makeItem(timed({}));
    item->allowBufferingWithBufferFormat(kPixelFormat_422YpCbCr10);
    drain();
    // Permission alone must not start anything; the session has not been given its size or timing
    // yet.
    EXPECT_EQ(session->log().startBufferingCalls, 0);
    ASSERT_TRUE(initialize(item, *session));
    const SessionLog log = session->log();
    EXPECT_EQ(log.startBufferingCalls, 1);
    EXPECT_EQ(log.bufferFormatAtStart, kPixelFormat_422YpCbCr10);
    EXPECT_TRUE(log.configuredAtStart);
  }
  // Set up first: it waits in status 2 until allowed.
  {
    const VNKItem::Ptr item = makeItem(timed({}));
    ASSERT_TRUE(initialize(item, *session));
    // The item passes on its session's status, so this also shows that the session is idle and
    // ready to be started.
    EXPECT_EQ(item->decompressionStatus(), SessionStatusInitialized);
    EXPECT_EQ(session->log().startBufferingCalls, 0);
    item->allowBufferingWithBufferFormat(kPixelFormat_32BGRA);
    drain();
    const SessionLog log = session->log();
    EXPECT_EQ(log.startBufferingCalls, 1);
    EXPECT_EQ(log.bufferFormatAtStart, kPixelFormat_32BGRA);
    EXPECT_EQ(item->decompressionStatus(), SessionStatusBuffering);
  }
  // Allowed while the session is at status 2 but its report has not arrived: nothing starts before
  // the set-up.
  {
    const VNKItem::Ptr item = makeItem(timed({}));
    // At this status the fake would accept a start, so a count of zero below means that the item
    // waits for its own set-up and does not go by the session's status.
    session->setStatusOnly(SessionStatusInitialized);
    item->allowBufferingWithBufferFormat(kPixelFormat_422YpCbCr8);
    drain();
    EXPECT_EQ(session->log().startBufferingCalls, 0);
    ASSERT_TRUE(initialize(item, *session));
    const SessionLog log = session->log();
    EXPECT_EQ(log.startBufferingCalls, 1);
    EXPECT_TRUE(log.configuredAtStart);
  }
}

// Reports

TEST_F(ItemTest, SessionReportsReachTheDelegateOnItsQueueInOrder) {
  const VNKItem::Ptr item = makeItem(timed({}));
  // 4 s is under the 10 s limit, so the read-all report goes out at once and keeps its place in
  // the order. With the default 30 s it would be held back.
  session->setRemainingSeconds(4);
  session->initialize();
  session->ready();
  session->readAll();
  session->decompressAll();
  session->noFrames();
  ASSERT_TRUE(delegate->waitForCount(item, 5));
  // Gives a surplus sixth report the chance to arrive, so that the exact count below means
  // something.
  drain();
  const std::vector<RecordingItemDelegate::Event> events = delegate->eventsFor(item);
  ASSERT_EQ(events.size(), 5u);
  const char* expected[] = {"initialized", "ready", "disk", "cpu", "error"};
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].name, expected[i]);
    EXPECT_TRUE(events[i].onDelegateQueue) << events[i].name;
  }
}

TEST_F(ItemTest, TheFollowingItemIsAskedForWhenAtMostTenSecondsRemain) {
  // All read with 30 s left: nothing until a frame leaves at most 10 s; the all-decompressed report
  // comes after it.
  {
    const VNKItem::Ptr item = makeItem(timed({}));
    ASSERT_TRUE(initialize(item, *session));
    session->setRemainingSeconds(30);
    session->readAll();
    session->decompressAll();
    drain();
    // 10.5 s is just over the limit and would slip through if the remaining time were cut to whole
    // seconds.
    for (const double remaining : {20.0, 10.5}) {
      session->setRemainingSeconds(remaining);
      ASSERT_NE(takeFrame(item), nullptr);
    }
    EXPECT_EQ(delegate->namesFor(item), (std::vector<std::string>{"initialized"}));
    // Exactly 10 s counts as due, since the limit is inclusive.
    session->setRemainingSeconds(10);
    // Not reported inside the frame request that finds it.
    std::vector<std::string> duringRequest;
    // The names are read within the same block as the request. The queue is serial, so a report
    // that was queued for later cannot have run yet; one made directly would show up here.
    queue->sync([&] {
      int32_t field = 0;
      EXPECT_NE(item->nextVideoSampleBufferWithFieldToRender(&field), nullptr);
      duringRequest = delegate->namesFor(item);
    });
    EXPECT_EQ(duringRequest, (std::vector<std::string>{"initialized"}));
    // A second due frame must not produce a second report, which the exact list below checks.
    session->setRemainingSeconds(9);
    ASSERT_NE(takeFrame(item), nullptr);
    // Reported in a step of the queue after the frame request.
    ASSERT_TRUE(delegate->waitForReport(item, "cpu"));
    EXPECT_EQ(delegate->namesFor(item), (std::vector<std::string>{"initialized", "disk", "cpu"}));
  }
  // All read with 8 s left: at once.
  {
    const VNKItem::Ptr item = makeItem(timed({}));
    ASSERT_TRUE(initialize(item, *session));
    session->setRemainingSeconds(8);
    session->readAll();
    ASSERT_TRUE(delegate->waitForReport(item, "disk"));
    session->decompressAll();
    ASSERT_TRUE(delegate->waitForReport(item, "cpu"));
    EXPECT_EQ(delegate->namesFor(item), (std::vector<std::string>{"initialized", "disk", "cpu"}));
  }
  // A frame that gives no picture reports at once, whatever remains; the session still
  // decompressing, no all-decompressed report goes with it.
  {
    const VNKItem::Ptr item = makeItem(timed({}));
    ASSERT_TRUE(initialize(item, *session));
    session->setRemainingSeconds(30);
    session->readAll();
    drain();
    session->setHasPicture(false);
    // Takes the place of the time limit: with 30 s left, the missing picture is what releases the
    // report.
    EXPECT_EQ(takeFrame(item), nullptr);
    drain();
    EXPECT_EQ(delegate->namesFor(item), (std::vector<std::string>{"initialized", "disk"}));
  }
  // A ready report (after a seek) drops the waiting report.
  {
    const VNKItem::Ptr item = makeItem(timed({}));
    ASSERT_TRUE(initialize(item, *session));
    session->setRemainingSeconds(30);
    session->readAll();
    session->ready();
    ASSERT_TRUE(delegate->waitForReport(item, "ready"));
    // 5 s would release a report that was still held, so its absence proves that the ready report
    // cancelled it.
    session->setRemainingSeconds(5);
    ASSERT_NE(takeFrame(item), nullptr);
    EXPECT_EQ(delegate->namesFor(item), (std::vector<std::string>{"initialized", "ready"}));
  }
}

// Items without a session

TEST_F(ItemTest, ALiveInputWithoutASourceReportsItselfNotValidAtOnce) {
  const VNKItem::Ptr item = makeItem(timed({{kItemIsLiveInputKey, true}, {kItemDisplayNameKey, QStringLiteral("Cam")}}));
  EXPECT_TRUE(kinds.empty()) << "no session is made without a source";
  // The item has no session that could report, so it has to make this report by itself; otherwise
  // the owner would wait for it for ever.
  ASSERT_TRUE(delegate->waitForReport(item, "initialized"));
  drain();
  const std::vector<RecordingItemDelegate::Event> events = delegate->eventsFor(item);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].onDelegateQueue);
  EXPECT_FALSE(item->isValid());
  EXPECT_EQ(item->decompressionSession(), nullptr);
  // With no URL to take a file name from, the display name is used.
  EXPECT_EQ(item->itemFileName(), QStringLiteral("Cam"));
  // All of these must give a harmless answer without a session: no picture, no audio, and not
  // finished, so that an owner does not take the item for one that has played to its end.
  queue->sync([&] {
    int32_t field = 0;
    EXPECT_EQ(item->nextVideoSampleBufferWithFieldToRender(&field), nullptr);
    EXPECT_EQ(item->nextAudioSamples(1920), nullptr);
    EXPECT_FALSE(item->isFinishedPlaying());
    EXPECT_FALSE(item->hasAudio());
  });
}

TEST_F(ItemTest, TheFactoryIsAskedForTheKindOfSession) {
  const VNKItem::Ptr file = makeItem({{kItemURLKey, QUrl::fromLocalFile(QStringLiteral("/media/a.mov"))}});
  // Both flags are set and live event wins. It also gets its session without a live source, which
  // a live input could not do without.
  const VNKItem::Ptr liveEvent = makeItem({{kItemIsLiveEventKey, true}, {kItemIsLiveInputKey, true}});
  const VNKItem::Ptr liveInput =
      makeItem({{kItemIsLiveInputKey, true}, {kItemLiveSourceKey, QVariant::fromValue(VNKLiveSource::create())}});
  EXPECT_EQ(kinds, (std::vector<VNKItem::SessionKind>{VNKItem::SessionKind::File, VNKItem::SessionKind::LiveEvent,
                                                       VNKItem::SessionKind::LiveInput}));
  EXPECT_EQ(file->itemFileName(), QStringLiteral("a.mov"));
  EXPECT_EQ(liveEvent->displayName(), QString());
}

TEST_F(ItemTest, AnItemTheDefaultFactoryCannotPlayIsNotValid) {
  // From here on no fake is made and `session` stays null, so the test waits for the item's report
  // directly instead of using initialize().
  VNKItem::setSessionFactory({});
  const VNKItem::Ptr item = makeItem(timed({{kItemURLKey, QUrl::fromLocalFile(QStringLiteral("/no/such/file.mov"))}}));
  ASSERT_TRUE(delegate->waitForReport(item, "initialized"));
  EXPECT_FALSE(item->isValid());
}

// Destruction

TEST_F(ItemTest, DiscardRunsInTheBackgroundWithoutBlockingTheCaller) {
  // Not const, unlike the items in the other tests, because the test itself has to release it.
  VNKItem::Ptr item = makeItem(timed({}));
  ASSERT_TRUE(initialize(item, *session));
  std::weak_ptr<FakeSession> weak = session;
  // Keeps the fake readable after the item has gone; the fixture's own reference is dropped so
  // that this is the one left to the test.
  std::shared_ptr<FakeSession> observed = session;
  session.reset();
  // Must happen before the item is released, or the discard could run through before the test
  // looks.
  observed->closeDiscardGate();

  std::weak_ptr<VNKItem> weakItem = item;
  item.reset();
  // The caller is back while the discard still waits for the gate; a host about to exit waits.
  // The item's last holder may be another thread: the discard is under way once it has begun.
  ASSERT_TRUE(waitUntil([&] { return weakItem.expired() && observed->discardStarted(); }));
  // Has to time out, as the gate is still shut; this shows that the wait really covers discards in
  // progress.
  EXPECT_FALSE(VNKItem::waitForDiscardedSessions(std::chrono::milliseconds(20)));
  observed->openDiscardGate();
  EXPECT_TRUE(VNKItem::waitForDiscardedSessions(std::chrono::seconds(60)));
  ASSERT_TRUE(waitUntil([&] { return observed->discardRecord().done; }));
  const FakeSession::Discard record = observed->discardRecord();
  // Had the release itself run the discard, the test could not have opened the gate in time, and
  // the fake's wait would have ended with false.
  EXPECT_TRUE(record.gateWasOpened) << "the item's release waited for the discard";
  EXPECT_TRUE(record.delegateWasCleared);
  EXPECT_NE(record.thread, std::this_thread::get_id());
  EXPECT_FALSE(record.onDelegateQueue);
  // Drops the test's last strong reference, so the session can expire only if the background work
  // has let go of it too.
  observed.reset();
  EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
}

}  // namespace
