/*
 * Tests the movie reader on fixtures, on clips generated with FFmpeg for the occasion and on
 * damaged copies, covering in and out points, seeks, end of file, loading and logging. Typically
 * openMovie yields a loaded reader, the test may set a point before initReading and
 * calculateInOutPoints, and samples are then pulled one by one until finishedReading turns true;
 * readAll condenses such a run into counts. BlockedProbe instead holds one reader's loading inside
 * a file read, so that the progress of other readers can be observed. The log delegate and
 * FFmpeg's log level are process-wide, so the tests that change them reset them before they
 * return.
 */
#include "VNKFFmpegMovieAssetReader.h"

#include "AssetReaderTestSupport.h"
#include "LogRecorder.h"
#include "PixelBuffer.h"
#include "TestSupport.h"
#include "VNKAudioAssetReader.h"
#include "VNKDecoder.h"
#include "VNKLogController.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

using namespace AssetReaderTestSupport;

// Reaches the reader's inner steps that no file can provoke on demand.
struct VNKFFmpegMovieAssetReaderTestAccess {
  // Passes a hand-made packet to the reader's own conversion step, which takes ownership of it.
  // av_new_packet leaves the payload uninitialised, so callers can judge the resulting sample by
  // its presence, size and format but not by its pixels.
  static SampleBuffer::Ptr videoSample(VNKFFmpegMovieAssetReader& reader, int size) {
    VNKFFmpegMovieAssetReader::Packet packet(av_packet_alloc());
    av_new_packet(packet.get(), size);
    packet->stream_index = reader.videoStream_->index;
    packet->pts = packet->dts = 0;
    packet->duration = 1;
    return reader.createSampleBufferWithVideoPacket(std::move(packet));
  }
  // Acts as though a read had just returned `error`, an FFmpeg error code, so a disk failure and a
  // true end of file can be compared on one reader.
  static void endOfFile(VNKFFmpegMovieAssetReader& reader, int error) { reader.endOfFile(error); }
  // The value counts ticks of the stream's time base, not seconds, and a later endOfFile works out
  // the corrected duration from it.
  static void setLastDTS(VNKFFmpegMovieAssetReader& reader, int64_t last) { reader.lastDTS_ = last; }
  static int lastSeekBackwardSteps(const VNKFFmpegMovieAssetReader& reader) { return reader.lastSeekBackwardSteps_; }
  // Handed out by reference so that an observer can be installed on the file before loading
  // starts.
  static VNKFileContext& fileContext(VNKFFmpegMovieAssetReader& reader) { return reader.fileContext_; }
};

using Access = VNKFFmpegMovieAssetReaderTestAccess;

namespace {

// The tally of one reading run. `audio` is keyed by track index and gains an entry with a track's
// first sample, so its size is the number of tracks that gave sound.
struct Counted {
  int video = 0;
  int hiddenVideo = 0;  // of `video`: decoded for reference only
  std::map<int32_t, int> audio;
  double lastVideoEnd = 0;  // of the pictures shown
};

// `limit` counts polls, including those that give no sample, so a reader that keeps returning null
// without finishing still lets the test end.
Counted readAll(VNKAssetReader& reader, int limit = 100000) {
  Counted counted;
  for (int i = 0; i < limit; ++i) {
    int32_t track = -1;
    auto sample = reader.nextSampleBufferForTrackIndex(&track);
    if (!sample) {
      // A null sample alone is not the end; the reader may have something on the next call, so
      // finishedReading decides.
      if (reader.finishedReading()) break;
      continue;
    }
    if (sample->mediaType() == kMediaTypeVideo) {
      ++counted.video;
      if (sample->doNotDisplay()) {
        ++counted.hiddenVideo;
      } else {
        // Samples come in decoding order, so with B-frames the last one delivered need not end
        // last: of pictures decoded as 0, 3, 1, 2, picture 3 ends latest. Hence the maximum.
        // Hidden pictures are left out because a reference past the out point would push the end
        // too far.
        counted.lastVideoEnd =
            std::max(counted.lastVideoEnd, (sample->presentationTimeStamp() + sample->duration()).seconds());
      }
    } else {
      ++counted.audio[track];
    }
  }
  return counted;
}

// The mutex is needed because the log calls its delegate from a thread of its own. The recorder
// has to be unregistered before it goes out of scope.
struct RecordingLog : VNKLogControllerDelegate {
  std::mutex mutex;
  QStringList shown;
  void displayLogMessage(const QString& message, int) override {
    std::lock_guard lock(mutex);
    shown << message;
  }
};

}  // namespace

// The paths lead to no fixture, so the choice of reader has to come from the name; clip.MXF shows
// that upper case makes no difference. The cast gives null for any other kind of reader.
TEST(MovieAssetReader, FactoryTakesMoviesFirst) {
  for (const char* name : {"clip.mov", "clip.MXF", "clip.ts", "clip.m2ts", "clip.dv", "clip.avi", "clip.mp4",
                           "clip.m2t"}) {
    EXPECT_TRUE(std::dynamic_pointer_cast<VNKFFmpegMovieAssetReader>(
        VNKAssetReader::assetReaderWithFileURL(QUrl::fromLocalFile(QString("/m/") + name))))
        << name;
  }
  // Both flags start as true so that finding them false proves the call wrote them.
  bool isImage = true, isAudioOnly = true;
  EXPECT_TRUE(VNKAssetReader::fileURLIsValidAsset(QUrl::fromLocalFile("/m/a.mov"), &isImage, &isAudioOnly));
  EXPECT_FALSE(isImage);
  EXPECT_FALSE(isAudioOnly);
}

// The reader is opened with false so that the out point can be set before initReading and
// calculateInOutPoints run.
TEST(MovieAssetReader, OutPointEndsEveryCountedStream) {
  auto reader = openMovie(mediaFixture("h264_df.mov"), false);
  ASSERT_TRUE(reader->isValid());
  ASSERT_TRUE(reader->setOutPoint(1.0));
  reader->initReading();
  reader->calculateInOutPoints();
  EXPECT_EQ(reader->outPoint(), MediaTime::make(30000, 30000));
  Counted counted = readAll(*reader);
  EXPECT_TRUE(reader->finishedReading());
  // Frame 29 starts at 29 × 1001/30000 = 0.968 s and frame 30 at 1.001 s, so an out point of 1.0 s
  // lets in exactly 30 pictures.
  EXPECT_EQ(counted.video - counted.hiddenVideo, 30);  // frames 0 … 29 start before 1 s at 29.97
  EXPECT_GT(counted.hiddenVideo, 0) << "B-frames before the out point need the next reference";
  // The last picture is given at full length although it ends at 1.001 s, just past the out point:
  // its start decides whether it belongs.
  EXPECT_NEAR(counted.lastVideoEnd, 30 * 1001 / 30000.0, 1e-9);
  ASSERT_EQ(counted.audio.size(), 1u);
  EXPECT_GT(counted.audio[0], 0);
}

// The claimed duration has to be saved before reading, because reaching the end replaces it with
// the end of the last picture shown. No out point was set, so that one moves along with the
// duration.
TEST(MovieAssetReader, ShortFileCorrectsItsDurationAtTheEnd) {
  auto reader = openMovie(mediaFixture("short_real.mov"));
  ASSERT_TRUE(reader->isValid());
  const MediaTime claimed = reader->duration();
  Counted counted = readAll(*reader);
  EXPECT_TRUE(reader->finishedReading());
  EXPECT_LT(reader->duration(), claimed);
  EXPECT_NEAR(reader->duration().seconds(), counted.lastVideoEnd, 1e-9);
  EXPECT_EQ(reader->outPoint(), reader->duration());
}

TEST(MovieAssetReader, ReadErrorIsNotAnEndOfClip) {
  auto reader = openMovie(mediaFixture("h264_df.mov"));
  RecordingLog log;
  VNKLogController::sharedLogController().setLogDelegate(&log);
  const MediaTime duration = reader->duration();
  // Pretends that half a second has been read: 15000 ticks of 1/30000 s. Both endOfFile calls
  // below see this same state, so their different effect comes from the error code alone.
  Access::setLastDTS(*reader, 15000);
  Access::endOfFile(*reader, AVERROR(EIO));
  EXPECT_TRUE(reader->finishedReading());
  EXPECT_EQ(reader->duration(), duration);  // an I/O error leaves the duration alone
  Access::endOfFile(*reader, AVERROR_EOF);
  // The end of the file moves it: to the latest end time less the start offset.
  EXPECT_EQ(reader->duration(), MediaTime::make(15000, 30000));
  EXPECT_EQ(reader->outPoint(), reader->duration());
  // Messages still queued would reach a recorder on this stack frame, so the log is drained before
  // the delegate is cleared.
  VNKLogController::sharedLogController().waitUntilIdle();
  VNKLogController::sharedLogController().setLogDelegate(nullptr);
}

TEST(MovieAssetReader, UncompressedPacketTooShortForThePictureGivesNoSample) {
  for (const char* name : {"v210.mov", "2vuy.mov"}) {
    auto reader = openMovie(mediaFixture(name));
    ASSERT_TRUE(reader->isValid()) << name;
    const VideoDimensions size = reader->videoFormatDescription()->dimensions();
    const int full =
        int(PixelBuffer::minimumBytesPerRow(reader->videoFormatDescription()->mediaSubType(), size.width)) * size.height;
    // `full` is the smallest payload that covers the picture. One byte less must be refused, since
    // the picture lies directly over the packet's bytes and its last row would run past them.
    EXPECT_FALSE(Access::videoSample(*reader, full - 1)) << name;
    auto sample = Access::videoSample(*reader, full);
    ASSERT_TRUE(sample) << name;
    EXPECT_EQ(sample->imageBuffer()->width(), size.width);
    // The real packets come out as pictures over the packet's bytes.
    auto first = reader->nextSampleBufferForTrackIndex(nullptr);
    ASSERT_TRUE(first && first->imageBuffer()) << name;
    EXPECT_EQ(first->imageBuffer()->pixelFormat(), reader->videoFormatDescription()->mediaSubType());
  }
}

TEST(MovieAssetReader, CompressedSamplesShareTheDemuxersBytes) {
  auto reader = openMovie(mediaFixture("prores_hq.mov"));
  int checked = 0;
  while (auto sample = reader->nextSampleBufferForTrackIndex(nullptr)) {
    EXPECT_TRUE(sample->dataBuffer().wrapsFFmpegBuffer());
    ++checked;
  }
  // The loop ends at the first null sample, so without this count a reader that gave nothing would
  // pass.
  EXPECT_GT(checked, 10);
}

// With an in point at 0.5 s the picture at time 0 must still come first, hidden, because a decoder
// can't start without the sequence header in it. The sync time nevertheless belongs to the in
// point.
TEST(MovieAssetReader, MPEG2InPointKeepsTheFirstVideoPacketFirst) {
  auto reader = openMovie(mediaFixture("mpeg2.ts"), false);
  ASSERT_TRUE(reader->setInPoint(0.5));
  reader->initReading();
  reader->calculateInOutPoints();
  SampleBuffer::Ptr firstVideo;
  while (auto sample = reader->nextSampleBufferForTrackIndex(nullptr)) {
    if (sample->mediaType() == kMediaTypeVideo) {
      firstVideo = sample;
      break;
    }
  }
  ASSERT_TRUE(firstVideo);
  EXPECT_NEAR(firstVideo->presentationTimeStamp().seconds(), 0.0, 1e-6);  // carries the sequence header
  EXPECT_TRUE(firstVideo->doNotDisplay());
  // The tolerance is just over one picture at 25 frames per second (0.040 s), so the sync time may
  // sit on the neighbouring picture.
  EXPECT_NEAR(reader->syncPTS().seconds(), 0.5, 0.041);
}

TEST(MovieAssetReader, SeeksOutsideTheClipLandInside) {
  auto reader = openMovie(mediaFixture("gop50.ts"));
  reader->seekToTime(-3, false, false);  // before the start: precise, at the start
  auto first = reader->nextSampleBufferForTrackIndex(nullptr);
  ASSERT_TRUE(first);
  EXPECT_NEAR(first->presentationTimeStamp().seconds(), 0, 1e-6);
  // The target is moved up to the start, so the first picture is itself the target and has to be
  // shown rather than decoded for reference.
  EXPECT_FALSE(first->doNotDisplay());
  reader->seekToTime(500, true, false);  // past the out point: one frame before it
  // The two bounds place the sync time inside the last second of a clip that ends at 20 s.
  EXPECT_GT(reader->syncPTS().seconds(), 19.0);
  EXPECT_LT(reader->syncPTS().seconds(), 20.0);
  auto last = reader->nextSampleBufferForTrackIndex(nullptr);
  ASSERT_TRUE(last);
  EXPECT_LT(last->presentationTimeStamp().seconds(), 20.0);
  EXPECT_TRUE(reader->hasBFrames());
}

TEST(MovieAssetReader, StreamWithoutKeyPicturesStopsSteppingBack) {
  // One key picture at the start, then intra refresh only: a precise seek steps back frame by frame.
  const QString path = TestSupport::makeTempDir("refresh") + "/refresh.ts";
  // 12 s at 25 frames per second make 300 pictures, fewer than the key interval of 1000, so no
  // second key picture falls due.
  TestSupport::runFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25", "-t", "12", "-c:v", "libx264", "-x264-params",
             "keyint=1000:intra-refresh=1", "-bf", "0", "-an", path});
  auto reader = openMovie(path);
  ASSERT_TRUE(reader->isValid());
  reader->seekToTime(10.0, true, false);
  // The target lies 250 pictures after the key picture. The number of steps must stay near the
  // constant instead of growing with that distance.
  EXPECT_LE(Access::lastSeekBackwardSteps(*reader), VNKFFmpegMovieAssetReader::kMaximumBackwardSeekSteps + 1);
  Counted counted = readAll(*reader);  // and reading goes on from where it stopped
  EXPECT_GT(counted.video, 0);
}

// FFmpeg can recognise a playlist by its content whatever the file is called, and would then fetch
// the segments it lists. The reader has to end up invalid with a validation code.
TEST(MovieAssetReader, PlaylistInDisguiseOpensNothingButLocalFiles) {
  // A "transport stream" that is really a playlist of segments elsewhere.
  const QString path = TestSupport::makeTempDir("playlist") + "/feed.ts";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://127.0.0.1:9/segment.ts\n#EXT-X-ENDLIST\n");
  file.close();
  auto reader = openMovie(path);
  EXPECT_FALSE(reader->isValid());
  EXPECT_NE(reader->validationError(), 0);
}

TEST(MovieAssetReader, LoadingTwiceCountsTracksOnce) {
  auto reader = openMovie(mediaFixture("prores_hq.mov"), false);
  // This is the second load of the same reader. Had it appended to the first, there would be two
  // tracks and a description at index 1.
  loadInfo(*reader);
  EXPECT_EQ(reader->numberOfAudioTracks(), 1);
  EXPECT_EQ(reader->numberOfAudioChannels(), 1);
  EXPECT_FALSE(reader->audioFormatDescriptionForTrackIndex(1));
  EXPECT_TRUE(reader->audioFormatDescriptionForTrackIndex(0));
}

TEST(MovieAssetReader, MetadataOnlyWhenAskedForQuickTime) {
  const QString path = TestSupport::makeTempDir("meta") + "/tagged.mov";
  TestSupport::runFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25", "-t", "0.2", "-c:v", "mjpeg", "-metadata", "title=Opener",
             path});
  // The same tagged file is loaded both ways, so the empty result here is due to the flag and not
  // to a missing title.
  auto plain = openMovie(path, false);
  EXPECT_TRUE(plain->metadata().isEmpty());
  auto reader = std::make_shared<VNKFFmpegMovieAssetReader>(QUrl::fromLocalFile(path));
  loadInfo(*reader, true);
  EXPECT_EQ(reader->metadata().value("title").toString(), "Opener");
}

// Damaged copies of real movies: a code or samples, never a crash or a hang.
TEST(MovieAssetReader, CorruptedMoviesNeverCrashOrHang) {
  const QString folder = TestSupport::makeTempDir("corrupt");
  // The fixed seed damages the same bytes on each run, so a failure can be repeated. Adding or
  // reordering names shifts the random sequence for the files after them.
  QRandomGenerator random(20261218);
  int files = 0;
  for (const char* name : {"h264_df.mov", "mpeg2.ts", "pal.dv", "imx50.mxf", "mp4v_mp3.avi", "dnxhd.mxf"}) {
    QFile source(mediaFixture(name));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray original = source.readAll();
    for (int round = 0; round < 3; ++round) {
      QByteArray damaged = original;
      // Positions may repeat and a byte may be replaced by its own value, so at most 64 bytes
      // change. The last round also cuts the file at a random length, possibly 0.
      for (int i = 0; i < 64; ++i) damaged[int(random.bounded(damaged.size()))] = char(random.bounded(256));
      if (round == 2) damaged.truncate(int(random.bounded(damaged.size())));
      const QString path = QString("%1/%2-%3").arg(folder).arg(round).arg(name);
      QFile out(path);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(damaged);
      out.close();
      auto reader = openMovie(path);
      // Either outcome of opening is accepted. Validity is asked again before each step because
      // damage may show only while reading, and the poll limit bounds the two runs.
      if (reader->isValid()) readAll(*reader, 20000);
      if (reader->isValid()) reader->seekToTime(0.3, true, false);
      if (reader->isValid()) readAll(*reader, 20000);
      ++files;
    }
  }
  // Six files in three rounds; the sum shows that no round was skipped.
  EXPECT_EQ(files, 18);
  // An empty file and a file that shrinks while it is read.
  const QString empty = folder + "/empty.mov";
  // Opening for writing is enough to create the empty file, and the temporary closes it at the end
  // of the statement.
  QFile(empty).open(QIODevice::WriteOnly);
  auto none = openMovie(empty);
  EXPECT_FALSE(none->isValid());
  EXPECT_NE(none->validationError(), 0);
  const QString shrinking = folder + "/shrinking.ts";
  ASSERT_TRUE(QFile::copy(mediaFixture("gop50.ts"), shrinking));
  auto reader = openMovie(shrinking);
  ASSERT_TRUE(reader->isValid());
  // The file shrinks after loading, so the reader still expects the old size. 100000 bytes hold
  // 531 transport packets of 188 bytes and 172 bytes of another, so the data also stops inside a
  // packet.
  QFile::resize(shrinking, 100000);
  readAll(*reader);
  EXPECT_TRUE(reader->finishedReading());
}

namespace {

// A movie reader whose stream probe stops inside a read of its file until released. The demuxer
// reads its header from the first 32 KiB of a transport stream: reads from 1 MiB on are the
// probe's.
class BlockedProbe {
 public:
  // A file shorter than this never triggers the stop, and waitUntilInside then gives false after
  // its 30 s.
  static constexpr int64_t kProbeOffset = 1 << 20;

  explicit BlockedProbe(const QString& path)
      : reader_(std::make_shared<VNKFFmpegMovieAssetReader>(QUrl::fromLocalFile(path))) {
    // Shared with the reader's thread, which may outlive this object when a test fails.
    Access::fileContext(*reader_).setReadObserver([state = state_](int64_t offset) {
      // The offset is tested first so that the header reads don't use up the flag. The exchange
      // then stops one read only, and later reads of the probe pass straight through.
      if (offset < kProbeOffset || state->stopped.exchange(true)) return;
      state->inside.signal();
      state->release.wait();
    });
    // Loading starts after the observer is in place; the other way round the probe could get past
    // the offset unseen.
    reader_->loadInfoWithMetadata(false, [state = state_] { state->loaded.signal(); });
  }
  // Releasing comes first, since a probe still held would keep the wait going for its full 30 s.
  ~BlockedProbe() {
    release();
    EXPECT_TRUE(waitUntilLoaded()) << "the blocked probe never finished";
  }
  bool waitUntilInside() { return state_->inside.wait(std::chrono::seconds(30)); }
  // May be called repeatedly, as completesWhile and the destructor both do; the exchange makes
  // sure the semaphore is signalled once.
  void release() {
    if (!state_->released.exchange(true)) state_->release.signal();
  }
  // The semaphore is signalled once, so a second wait would time out; a success is therefore
  // remembered. A timeout is not, and the next call waits again. `loaded_` is a plain bool, so
  // call this from the test's own thread.
  bool waitUntilLoaded() {
    if (!loaded_) loaded_ = state_->loaded.wait(std::chrono::seconds(30));
    return loaded_;
  }
  VNKFFmpegMovieAssetReader& reader() { return *reader_; }

 private:
  struct State {
    std::atomic<bool> stopped{false};
    std::atomic<bool> released{false};
    DispatchSemaphore inside;
    DispatchSemaphore release;
    DispatchSemaphore loaded;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::shared_ptr<VNKFFmpegMovieAssetReader> reader_;
  bool loaded_ = false;
};

// Runs `work` on a thread of its own; true when it ended within 30 s. The thread is joined either way.
bool completesWhile(BlockedProbe& blocked, const std::function<void()>& work) {
  DispatchSemaphore done;
  std::thread thread([&] {
    work();
    done.signal();
  });
  // The result is taken before the probe is released, so work that could end only after the
  // release counts as not completed.
  const bool completed = done.wait(std::chrono::seconds(30));
  blocked.release();  // lets a thread that waits for the probe go on
  thread.join();
  return completed;
}

}  // namespace

TEST(MovieAssetReader, SlowProbeHoldsUpNoOtherReaderOrDecoder) {
  // Movies for the FFmpeg decoder and for the platform decoder, loaded beforehand.
  std::vector<std::shared_ptr<VNKFFmpegMovieAssetReader>> loaded;
  for (const char* name : {"h264_ac3.ts", "prores_hq.mov"}) {
    loaded.push_back(std::make_shared<VNKFFmpegMovieAssetReader>(fixtureURL(name)));
    loadInfo(*loaded.back());
    ASSERT_TRUE(loaded.back()->isValid()) << name;
  }

  BlockedProbe blocked(mediaFixture("mpeg2.ts"));
  ASSERT_TRUE(blocked.waitUntilInside()) << "the probe never read past " << BlockedProbe::kProbeOffset;

  // While the first probe waits: decoders opened and closed, then a movie and an audio file probed.
  std::vector<std::string> done;
  // `done` needs no lock: the worker fills it and the test reads it only after completesWhile has
  // joined that thread.
  const bool completed = completesWhile(blocked, [&] {
    for (const auto& movie : loaded) {
      auto decoder = VNKDecoder::copyDecoderForAsset(*movie);
      if (decoder && decoder->setup()) done.push_back("decoder " + movie->fileURL().fileName().toStdString());
    }
    std::shared_ptr<VNKAssetReader> readers[] = {
        std::make_shared<VNKFFmpegMovieAssetReader>(fixtureURL("h264_df.mov")),
        std::make_shared<VNKAudioAssetReader>(fixtureURL("tone.wav"))};
    for (const auto& reader : readers) {
      loadInfo(*reader);
      if (reader->isValid()) done.push_back("reader " + reader->fileURL().fileName().toStdString());
    }
  });
  EXPECT_TRUE(completed) << "set-up waited for the blocked probe";
  // A step that fails leaves its entry out, so the list names what went wrong. It can be complete
  // even when set-up had to wait, which is why `completed` is checked separately.
  EXPECT_EQ(done, (std::vector<std::string>{"decoder h264_ac3.ts", "decoder prores_hq.mov", "reader h264_df.mov",
                                            "reader tone.wav"}));

  ASSERT_TRUE(blocked.waitUntilLoaded());
  // The pause must not have harmed the held reader, which now loads to a valid state.
  EXPECT_TRUE(blocked.reader().isValid());
}

// A file that cannot be opened leaves its path and FFmpeg's own words in the log, and the same
// validation code as before.
TEST(MovieAssetReader, FileThatCannotBeOpenedLogsItsPathAndTheReason) {
  const QString folder = TestSupport::makeTempDir("unopenable");
  // Returns the full path. The local QFile closes on return, so the bytes are on disk before a
  // reader opens them.
  auto write = [&folder](const QString& name, const QByteArray& bytes) {
    QFile file(folder + "/" + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  struct Case {
    QString path;
    bool audio;
    int32_t validation;
    QString reason;  // FFmpeg's text for the failure
  };
  // A missing file gets a different code from each reader: file not found for a movie, format not
  // supported for a sound. The log line is what names the reason in both cases.
  const Case cases[] = {
      {folder + "/missing.mov", false, VNKAssetValidationFileNotFound, "No such file or directory"},
      {write("words.mov", "This is not a movie.\n"), false, VNKAssetValidationFormatNotSupported,
       "Invalid data found when processing input"},
      {mediaFixture("truncated.mov"), false, VNKAssetValidationFormatNotSupported,
       "Invalid data found when processing input"},
      {folder + "/missing.wav", true, VNKAssetValidationFormatNotSupported, "No such file or directory"},
      {write("words.wav", "This is not a sound.\n"), true, VNKAssetValidationFormatNotSupported,
       "Invalid data found when processing input"},
  };
  // On the heap: the log's thread calls into the recorder, and ThreadSanitizer misreports those
  // calls when the recorder sits in reused stack memory.
  auto log = std::make_unique<ScopedLogRecorder>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    std::shared_ptr<VNKAssetReader> reader;
    if (c.audio) {
      reader = std::make_shared<VNKAudioAssetReader>(QUrl::fromLocalFile(c.path));
    } else {
      reader = std::make_shared<VNKFFmpegMovieAssetReader>(QUrl::fromLocalFile(c.path));
    }
    loadInfo(*reader);
    EXPECT_FALSE(reader->isValid());
    EXPECT_EQ(reader->validationError(), c.validation);
    // The recorder lives across all cases, so lines are picked out by path. Exactly one may
    // mention it, which also rules out reporting the same failure twice.
    const QStringList lines = log->writtenMatching(c.path);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(c.reason)) << lines[0].toStdString();
  }
}

TEST(MovieAssetReader, LeavesFFmpegsLogLevelAlone) {
  // The level is global to the process, so it is saved here and restored at the end. The warning
  // level differs from FFmpeg's default, so a reader that merely reset the default would be
  // caught.
  const int before = av_log_get_level();
  av_log_set_level(AV_LOG_WARNING);
  for (const char* name : {"h264_df.mov", "notmovie.mov"}) {
    auto reader = std::make_shared<VNKFFmpegMovieAssetReader>(fixtureURL(name));
    loadInfo(*reader);
    EXPECT_EQ(av_log_get_level(), AV_LOG_WARNING) << name;
  }
  av_log_set_level(before);
}

// A precise seek gives every picture from the target on, shown, and audio from at or before it.
struct PreciseSeekCase {
  const char* file;
  double target;
  // Lets googletest name the case in a failure instead of dumping the struct's bytes.
  friend void PrintTo(const PreciseSeekCase& c, std::ostream* os) { *os << c.file << " at " << c.target << " s"; }
};

class MovieAssetReaderPreciseSeek : public ::testing::TestWithParam<PreciseSeekCase> {};

TEST_P(MovieAssetReaderPreciseSeek, StartsEveryStreamAtOrBeforeTheTarget) {
  const PreciseSeekCase seek = GetParam();
  auto reader = openMovie(mediaFixture(seek.file));
  ASSERT_TRUE(reader->isValid());
  reader->seekToTime(seek.target, true, false);
  EXPECT_NEAR(reader->syncPTS().seconds(), seek.target, 1e-6);

  // The fixtures used here run at 25 frames per second, so rounding a time divided by `frame`
  // gives its picture number: 0.44 s is picture 11.
  const double frame = 1.0 / 25;
  std::set<int64_t> shown;  // in frames
  std::optional<double> firstAudio;
  for (int polls = 0; polls < 10000; ++polls) {
    int32_t track = -1;
    auto sample = reader->nextSampleBufferForTrackIndex(&track);
    if (!sample) {
      if (reader->finishedReading()) break;
      continue;
    }
    const double pts = sample->presentationTimeStamp().seconds();
    if (sample->mediaType() != kMediaTypeVideo) {
      if (!firstAudio) firstAudio = pts;
      continue;
    }
    // Reading goes on for eight frames past the target although seven pictures are required,
    // because decoding order can deliver a later picture before an earlier one. For a target of
    // 0.4 s pictures 10 to 16 are required and a picture after 0.72 s ends the loop.
    if (pts > seek.target + 8 * frame) break;
    // The small margin keeps rounding from counting the picture at the target itself as one before
    // it.
    const bool before = pts < seek.target - 1e-6;
    EXPECT_EQ(sample->doNotDisplay(), before) << pts;
    if (!before) shown.insert(std::llround(pts / frame));
  }
  const int64_t first = std::llround(seek.target / frame);
  std::set<int64_t> expected;
  for (int64_t n = first; n <= first + 6; ++n) expected.insert(n);
  // A subset test, since later pictures may have been shown as well; what matters is that none
  // from the target on is absent.
  EXPECT_TRUE(std::includes(shown.begin(), shown.end(), expected.begin(), expected.end()))
      << "first shown " << (shown.empty() ? -1 : *shown.begin());
  ASSERT_TRUE(firstAudio);
  // Sound that began after the target would leave a gap at the start of playback.
  EXPECT_LE(*firstAudio, seek.target + 1e-9);
}

// Test names are made from the file name alone, so a second case on the same file would produce a
// duplicate name, which googletest rejects.
INSTANTIATE_TEST_SUITE_P(Fixtures, MovieAssetReaderPreciseSeek,
                         ::testing::Values(PreciseSeekCase{"play_a.mov", 0.4},   // intra, audio in 1024-frame packets
                                           PreciseSeekCase{"play_b.mov", 0.44},  // open GOP: the key after is shown later
                                           PreciseSeekCase{"play_c.ts", 0.4}),   // the key's decode time is the target
                         [](const auto& info) { return TestSupport::testName(info.param.file); });
