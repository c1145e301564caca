#include "VNKFileContext.h"

#include "AssetReaderTestSupport.h"
#include "TestSupport.h"
#include "VNKAssetReader.h"

#include <QFile>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <thread>
#include <tuple>
#include <vector>

using AssetReaderTestSupport::mediaFixture;

namespace {

// Receives the page-read reports through the base counters.
struct FakeReporter : VNKAssetReader {
  FakeReporter() : VNKAssetReader(QUrl()) {}
};

// ---- Sizing rules ----

TEST(FileContextRules, BlockSizeFromStat) {
  const std::pair<int64_t, int64_t> cases[] = {
      {1000, 4096}, {65536, 65536}, {0, 4096}, {-1, 4096}, {int64_t(1) << 26, 4096},
      {512, 512},   {1536, 1536},   {33554432, 33554432}, {33554432 + 512, 4096},
  };
  for (auto [given, expected] : cases) EXPECT_EQ(VNKFileContext::blockSizeFromStat(given), expected) << given;
}

TEST(FileContextRules, ReadSizeAndPageSize) {
  struct Case {
    int64_t largest, average, readSize, blockSize, pageSize;
  };
  const Case cases[] = {
      {200000, 100000, 2000000, 4096, 2002944},  // 150000 > 100000: the largest packet decides
      {200000, 150000, 1500000, 4096, 1503232},  // 150000 is not above 150000: the average decides
      {100000, 200000, 2000000, 4096, 2002944},
      {0, 0, 0, 4096, 4096},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VNKFileContext::readSizeFor(c.largest, c.average), c.readSize) << c.largest << "/" << c.average;
    EXPECT_EQ(VNKFileContext::pageSizeFor(c.readSize, c.blockSize), c.pageSize) << c.readSize;
  }
  // Already a multiple: raised by one block.
  EXPECT_EQ(VNKFileContext::pageSizeFor(4096, 4096), 8192);
  EXPECT_EQ(VNKFileContext::pageSizeFor(int64_t(3) << 32, 65536), (int64_t(3) << 32) + 65536);
}

TEST(FileContextRules, PageCountFromAudioTracks) {
  const std::pair<int64_t, int> cases[] = {{0, 3}, {2, 3}, {3, 4}, {19, 20}, {25, 20}, {-4, 3}};
  for (auto [tracks, expected] : cases) EXPECT_EQ(VNKFileContext::pageCountFor(tracks), expected) << tracks;
}

TEST(FileContextRules, MXFByLowerCasedExtension) {
  const std::pair<const char*, bool> cases[] = {
      {"/m/x.MXF", true}, {"/m/x.mxf", true}, {"/m/x.Mxf", true}, {"/m/x.mov", false},
      {"/m/mxf", false},  {"/m/x.mxf.mov", false}, {"/m.mxf/x", false},
  };
  for (auto [path, expected] : cases) EXPECT_EQ(VNKFileContext::isMXFPath(path), expected) << path;
}

// ---- Pages over a file of known bytes ----

uint8_t patternByte(int64_t offset) { return uint8_t((offset * 7) ^ (offset >> 9)); }

class FileContextPages : public ::testing::Test {
 protected:
  static constexpr int64_t kFileSize = 3 * 1048576 + 12345;

  void SetUp() override {
    dir_ = TestSupport::makeTempDir("file-context");
    QByteArray data(kFileSize, Qt::Uninitialized);
    for (int64_t i = 0; i < kFileSize; ++i) data[qsizetype(i)] = char(patternByte(i));
    for (const char* name : {"x.MXF", "x.mov"}) {
      QFile file(dir_ + "/" + name);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_EQ(file.write(data), kFileSize);
    }
  }

  QString path(const char* name) const { return dir_ + "/" + name; }

  // Reads `size` bytes through the callback and checks that they are the file's bytes at `offset`.
  static int readAndCheck(VNKFileContext& context, int64_t offset, int size) {
    std::vector<uint8_t> buffer(size_t(size) + 1, 0xEE);
    int n = VNKFileContext::readPacket(&context, buffer.data(), size);
    for (int i = 0; i < n; ++i) {
      if (buffer[size_t(i)] != patternByte(offset + i)) {
        ADD_FAILURE() << "byte " << offset + i << " differs";
        break;
      }
    }
    EXPECT_EQ(buffer[size_t(size)], 0xEE) << "wrote past the request";
    return n;
  }

  QString dir_;
};

TEST_F(FileContextPages, FirstPageByExtension) {
  const std::pair<const char*, int64_t> cases[] = {{"x.MXF", 32768}, {"x.mov", 1048576}};
  for (auto [name, pageSize] : cases) {
    VNKFileContext context;
    ASSERT_EQ(context.open(path(name), VNKFileContext::isMXFPath(name)), 0);
    EXPECT_TRUE(context.isOpen());
    EXPECT_EQ(context.memoryPageSize(), pageSize) << name;
    EXPECT_EQ(context.numberOfMemoryPages(), 1);
    EXPECT_TRUE(context.usesMemoryPages());
    EXPECT_EQ(context.blockSize(), 4096);
    EXPECT_EQ(context.fileSize(), kFileSize);
    EXPECT_EQ(context.diskReads(), 0u);
    EXPECT_EQ(context.open(path(name), false), 0) << "a second open keeps the first";
    EXPECT_EQ(context.memoryPageSize(), pageSize);
    context.close();
    EXPECT_FALSE(context.isOpen());
    EXPECT_EQ(context.fileSize(), -1);
  }
}

TEST_F(FileContextPages, OpenFailuresGiveTheErrno) {
  VNKFileContext context;
  EXPECT_EQ(context.open(path("missing.mov"), false), ENOENT);
  EXPECT_FALSE(context.isOpen());
  EXPECT_EQ(context.open(path("x.mov") + "/x.mov", false), ENOTDIR);
  EXPECT_FALSE(context.isOpen());
  uint8_t byte;
  EXPECT_EQ(VNKFileContext::readPacket(&context, &byte, 1), AVERROR(EBADF));

  // A folder opens but cannot be read: the errno comes back as an FFmpeg error.
  ASSERT_EQ(context.open(dir_, false), 0);
  EXPECT_EQ(VNKFileContext::readPacket(&context, &byte, 1), AVERROR(EISDIR));
}

TEST_F(FileContextPages, PartialPageAnswersAndContinuation) {
  VNKFileContext context;
  ASSERT_EQ(context.open(path("x.MXF"), true), 0);

  EXPECT_EQ(readAndCheck(context, 0, 30000), 30000);
  EXPECT_EQ(context.diskReads(), 1u);
  // 2768 left in the page, 1232 missing: just what the page holds.
  EXPECT_EQ(readAndCheck(context, 30000, 4000), 2768);
  EXPECT_EQ(context.diskReads(), 1u);
  // The page is used up: the next one comes from disk.
  EXPECT_EQ(readAndCheck(context, 32768, 4000), 4000);
  EXPECT_EQ(context.diskReads(), 2u);

  // 100 left, 3900 missing: the rest comes from a new page in the same answer.
  ASSERT_EQ(VNKFileContext::seek(&context, 65536 - 100, SEEK_SET), 65536 - 100);
  EXPECT_EQ(readAndCheck(context, 65536 - 100, 4000), 4000);
  EXPECT_EQ(context.diskReads(), 3u);
  EXPECT_EQ(context.bytesReadFromDisk(), 3u * 32768u);
}

TEST_F(FileContextPages, ContinuationIntoAPageInMemory) {
  VNKFileContext context;
  ASSERT_EQ(context.open(path("x.mov"), false), 0);
  context.preparePages(3000, 0, 0, {});  // pages of 32768, three of them
  ASSERT_EQ(context.memoryPageSize(), 32768);
  ASSERT_EQ(context.numberOfMemoryPages(), 3);
  EXPECT_EQ(readAndCheck(context, 0, 32768), 32768);
  EXPECT_EQ(readAndCheck(context, 32768, 32768), 32768);
  ASSERT_EQ(context.diskReads(), 2u);

  ASSERT_EQ(VNKFileContext::seek(&context, 100, SEEK_SET), 100);
  EXPECT_EQ(readAndCheck(context, 100, 32668), 32668);
  // The first page ends here and the second one holds what follows: no disk read.
  EXPECT_EQ(readAndCheck(context, 32768, 8000), 8000);
  EXPECT_EQ(context.diskReads(), 2u);
}

TEST_F(FileContextPages, EndOfFile) {
  VNKFileContext context;
  ASSERT_EQ(context.open(path("x.MXF"), true), 0);
  ASSERT_EQ(VNKFileContext::seek(&context, kFileSize - 10, SEEK_SET), kFileSize - 10);
  EXPECT_EQ(readAndCheck(context, kFileSize - 10, 100), 10);
  uint8_t buffer[100];
  EXPECT_EQ(VNKFileContext::readPacket(&context, buffer, 100), AVERROR_EOF);
  EXPECT_EQ(VNKFileContext::readPacket(&context, buffer, 100), AVERROR_EOF);
  ASSERT_EQ(VNKFileContext::seek(&context, kFileSize + 500, SEEK_SET), kFileSize + 500);
  EXPECT_EQ(VNKFileContext::readPacket(&context, buffer, 100), AVERROR_EOF);
  // The last page still serves a seek back into it (only the end is asked for again).
  const uint64_t bytes = context.bytesReadFromDisk();
  ASSERT_EQ(VNKFileContext::seek(&context, kFileSize - 5, SEEK_SET), kFileSize - 5);
  EXPECT_EQ(readAndCheck(context, kFileSize - 5, 100), 5);
  EXPECT_EQ(context.bytesReadFromDisk(), bytes);
}

TEST_F(FileContextPages, Seeking) {
  VNKFileContext context;
  ASSERT_EQ(context.open(path("x.mov"), false), 0);
  EXPECT_EQ(VNKFileContext::seek(&context, 0, AVSEEK_SIZE), kFileSize);
  EXPECT_EQ(readAndCheck(context, 0, 1000), 1000);
  ASSERT_EQ(context.diskReads(), 1u);

  // Inside the page: no disk read, in either direction.
  EXPECT_EQ(VNKFileContext::seek(&context, 500000, SEEK_SET), 500000);
  EXPECT_EQ(readAndCheck(context, 500000, 1000), 1000);
  EXPECT_EQ(VNKFileContext::seek(&context, 10, SEEK_SET | AVSEEK_FORCE), 10);
  EXPECT_EQ(readAndCheck(context, 10, 1000), 1000);
  EXPECT_EQ(VNKFileContext::seek(&context, 990, SEEK_CUR), 2000);
  EXPECT_EQ(readAndCheck(context, 2000, 10), 10);
  EXPECT_EQ(context.diskReads(), 1u);

  // Outside it: the read goes to disk at the new place.
  EXPECT_EQ(VNKFileContext::seek(&context, -100, SEEK_END), kFileSize - 100);
  EXPECT_EQ(readAndCheck(context, kFileSize - 100, 100), 100);
  EXPECT_EQ(context.diskReads(), 2u);
  EXPECT_EQ(VNKFileContext::seek(&context, -1, SEEK_SET), AVERROR(EINVAL));
  EXPECT_EQ(VNKFileContext::seek(&context, 0, 12345), AVERROR(EINVAL));
}

TEST_F(FileContextPages, PreparePagesKeepsThePositionAndReadsNothingTwice) {
  VNKFileContext context;
  ASSERT_EQ(context.open(path("x.mov"), false), 0);
  EXPECT_EQ(readAndCheck(context, 0, 300000), 300000);
  auto reporter = std::make_shared<FakeReporter>();
  context.preparePages(200000, 100000, 4, reporter);

  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path("x.mov")).constData(), &st), 0);
  const int64_t block = VNKFileContext::blockSizeFromStat(st.st_blksize);
  EXPECT_EQ(context.blockSize(), block);
  EXPECT_EQ(context.memoryPageSize(), VNKFileContext::pageSizeFor(2000000, block));
  EXPECT_EQ(context.numberOfMemoryPages(), 5);
  EXPECT_TRUE(context.usesMemoryPages());

  // The rest of the first page was carried over.
  EXPECT_EQ(readAndCheck(context, 300000, 748576), 748576);
  EXPECT_EQ(context.diskReads(), 1u);
  EXPECT_EQ(reporter->diskReadPerformanceCpt(), 0);

  int64_t offset = 1048576;
  for (int n; (n = readAndCheck(context, offset, 65536)) > 0;) offset += n;
  EXPECT_EQ(offset, kFileSize);
  EXPECT_EQ(context.bytesReadFromDisk(), uint64_t(kFileSize));
  EXPECT_EQ(reporter->diskReadPerformanceCpt(), int32_t(10 * (context.diskReads() - 1)));
}

TEST_F(FileContextPages, WithoutPagesReadsGoToTheDescriptor) {
  VNKFileContext context;
  ASSERT_EQ(context.open(path("x.mov"), false), 0);
  EXPECT_EQ(readAndCheck(context, 0, 1000), 1000);
  context.freeFileContextMemoryPages();
  EXPECT_FALSE(context.usesMemoryPages());
  EXPECT_EQ(context.numberOfMemoryPages(), 0);
  context.freeFileContextMemoryPages();

  EXPECT_EQ(readAndCheck(context, 1000, 5000), 5000);
  EXPECT_EQ(VNKFileContext::seek(&context, kFileSize - 3, SEEK_SET), kFileSize - 3);
  EXPECT_EQ(readAndCheck(context, kFileSize - 3, 5000), 3);
  uint8_t buffer[10];
  EXPECT_EQ(VNKFileContext::readPacket(&context, buffer, 10), AVERROR_EOF);
  EXPECT_EQ(VNKFileContext::seek(&context, 0, AVSEEK_SIZE), kFileSize);
}

// ---- Demuxing the generated movies ----

struct Packet {
  int size;
  int64_t pts, dts;
  int stream;
  bool operator==(const Packet&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Packet& p) {
  return out << "{size " << p.size << ", pts " << p.pts << ", dts " << p.dts << ", stream " << p.stream << "}";
}

// The average frame size as the reader estimates it: file size over duration in frames.
int64_t averageFrameSize(const AVStream* video, int64_t lastPacketDuration, int64_t fileSize) {
  if (video->duration <= 0 || video->duration == AV_NOPTS_VALUE) return 0;
  int64_t ticks = lastPacketDuration;
  if (ticks <= 0 && video->r_frame_rate.num > 0) ticks = av_rescale_q(1, av_inv_q(video->r_frame_rate), video->time_base);
  const int64_t frames = ticks > 0 ? video->duration / (int64_t(video->time_base.num) * ticks) : 0;
  return frames > 0 ? fileSize / frames : 0;
}

struct Demux {
  std::vector<Packet> packets;
  int64_t fileSize = 0;
  int64_t positionWhenPreparing = -1;
  uint64_t bytesBeforePreparing = 0, bytesReadFromDisk = 0;
  uint64_t diskReadsBeforePreparing = 0, diskReads = 0;
  int32_t framesReportedBeforePreparing = -1, framesReportedAfter = -1;
};

enum class Input { Path, Direct, Pages };

// Opens, probes and reads every packet: by path, through a context without pages (what
// libavformat asks for), or through the pages, prepared as the reader prepares them once ten
// video packets were read (or the file ended).
Demux demux(const QString& path, Input input) {
  VNKFileContext storage;
  VNKFileContext* context = input == Input::Path ? nullptr : &storage;
  auto reporter = std::make_shared<FakeReporter>();
  Demux result;
  const QByteArray name = QFile::encodeName(path);
  AVFormatContext* format = avformat_alloc_context();
  AVIOContext* io = nullptr;
  if (context) {
    EXPECT_EQ(context->open(path, VNKFileContext::isMXFPath(path)), 0);
    io = context->createIOContext();
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (input == Input::Direct) context->freeFileContextMemoryPages();
  }
  if (avformat_open_input(&format, name.constData(), nullptr, nullptr) != 0) {
    ADD_FAILURE() << "cannot open " << name.constData();
    VNKFileContext::freeIOContext(&io);
    return result;
  }
  EXPECT_GE(avformat_find_stream_info(format, nullptr), 0);
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  EXPECT_GE(video, 0);
  int audioTracks = 0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++audioTracks;
  }

  AVPacket* packet = av_packet_alloc();
  int videoPackets = 0;
  int64_t largest = 0, lastDuration = 0;
  auto next = [&] {
    if (av_read_frame(format, packet) < 0) return false;
    result.packets.push_back({packet->size, packet->pts, packet->dts, packet->stream_index});
    if (packet->stream_index == video && videoPackets < 10) {
      ++videoPackets;
      largest = std::max<int64_t>(largest, packet->size);
      lastDuration = packet->duration;
    }
    av_packet_unref(packet);
    return true;
  };
  while (videoPackets < 10 && next()) {
  }
  if (input == Input::Pages) {
    result.positionWhenPreparing = context->logicalPosition();
    result.bytesBeforePreparing = context->bytesReadFromDisk();
    result.diskReadsBeforePreparing = context->diskReads();
    result.framesReportedBeforePreparing = reporter->diskReadPerformanceCpt();
    context->preparePages(largest, averageFrameSize(format->streams[video], lastDuration, context->fileSize()),
                          audioTracks, reporter);
  }
  while (next()) {
  }
  av_packet_free(&packet);
  if (context) {
    result.fileSize = context->fileSize();
    result.bytesReadFromDisk = context->bytesReadFromDisk();
    result.diskReads = context->diskReads();
    result.framesReportedAfter = reporter->diskReadPerformanceCpt();
  }
  avformat_close_input(&format);
  VNKFileContext::freeIOContext(&io);
  return result;
}

const char* const kMovies[] = {
    "prores_hq.mov", "h264_df.mov",   "tc5994df.mov", "v210.mov",      "2vuy.mov",     "dnxhd.mov",
    "dnxhd.mxf",     "dnx1080i.mxf",  "dnx720.mov",   "dnxhr.mov",     "pal.dv",       "dvcpro25.dv",
    "ntsc.dv",       "dv50.mov",      "dvhd1080.mov", "dvhd1080.mxf",  "dvhd720.mov",  "imx50.mxf",
    "xdcam.mov",     "xdcam.mxf",     "avci100.mov",  "mpeg2.ts",      "h264_ac3.ts",  "ac3_448.ts",
    "gop50.ts",      "change.ts",     "mpeg2.mpg",    "lpcm.vob",      "mp4v_mp3.avi", "ima4.mov",
};

class FileContextDemux : public ::testing::TestWithParam<const char*> {};

TEST_P(FileContextDemux, SamePacketsAsTheFileInputReadingEachByteOnce) {
  const QString path = mediaFixture(GetParam());
  ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
  const Demux reference = demux(path, Input::Path);
  const Demux direct = demux(path, Input::Direct);
  const Demux ours = demux(path, Input::Pages);

  ASSERT_FALSE(reference.packets.empty());
  EXPECT_EQ(direct.packets, reference.packets);
  EXPECT_EQ(ours.packets, reference.packets);

  // From the prepared pages on, each byte comes from disk at most once.
  const double rest = double(ours.fileSize - ours.positionWhenPreparing);
  EXPECT_LE(double(ours.bytesReadFromDisk - ours.bytesBeforePreparing), 1.05 * rest + 4096)
      << "after the pages were prepared at " << ours.positionWhenPreparing << " of " << ours.fileSize;
  // Before that the single first page costs at most two pages more than libavformat asks for: one
  // when the demuxer jumps to an index at the end and back, one when the playback pages cannot
  // take all that the first page still holds. (Transport streams ask for their start twice.)
  const double firstPage = VNKFileContext::isMXFPath(path) ? 32768 : 1048576;
  EXPECT_LE(double(ours.bytesReadFromDisk), 1.05 * double(direct.bytesReadFromDisk) + 2 * firstPage)
      << ours.bytesReadFromDisk << " bytes read in " << ours.diskReads << " reads; libavformat asked for "
      << direct.bytesReadFromDisk << " of " << ours.fileSize;
  EXPECT_GE(ours.bytesReadFromDisk, uint64_t(ours.fileSize) / 2);

  EXPECT_EQ(ours.framesReportedBeforePreparing, 0);
  EXPECT_EQ(ours.framesReportedAfter, int32_t(10 * (ours.diskReads - ours.diskReadsBeforePreparing)));
  EXPECT_EQ(direct.framesReportedAfter, 0);
}

INSTANTIATE_TEST_SUITE_P(Movies, FileContextDemux, ::testing::ValuesIn(kMovies), TestSupport::TextParamName());

// ---- Watchdog ----

TEST(FileContextWatchdog, ReportsABlockedReadAndOutlivesTheReporter) {
  const QString path = TestSupport::makeTempDir("file-context-fifo") + "/slow.mov";
  const QByteArray name = QFile::encodeName(path);
  ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
  // Holding both ends lets the context open without waiting for a writer.
  const int writer = ::open(name.constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);

  auto context = std::make_unique<VNKFileContext>();
  ASSERT_EQ(context->open(path, false), 0);
  auto reporter = std::make_shared<FakeReporter>();
  context->preparePages(1000, 0, 0, reporter);

  std::vector<uint8_t> buffer(100);
  std::atomic<int> result{INT_MIN};
  std::thread reading([&] { result = VNKFileContext::readPacket(context.get(), buffer.data(), 100); });

  int32_t frames = 0;
  double seconds = 0;
  const bool reported = TestSupport::spinMainQueueUntil(
      [&] {
        frames += reporter->diskReadPerformanceCpt();
        seconds += reporter->diskReadPerformanceElapsedTime();
        return seconds >= 0.5;
      });
  EXPECT_TRUE(reported);
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(result.load(), INT_MIN) << "the read should still be blocked";

  // The reporter goes away while the read is blocked: the next check, due within half a second
  // of the last, finds nobody to tell.
  reporter.reset();
  EXPECT_TRUE(TestSupport::runMainQueuePast(std::chrono::milliseconds(500)));

  const std::vector<uint8_t> data(100, 0x5A);
  EXPECT_EQ(::write(writer, data.data(), data.size()), 100);
  reading.join();
  EXPECT_EQ(result.load(), 100);
  EXPECT_EQ(buffer, data);

  // A read that returns at once leaves its check queued; it fires after the context and the
  // reporter are gone and does nothing.
  auto second = std::make_shared<FakeReporter>();
  context->preparePages(1000, 0, 0, second);
  EXPECT_EQ(::write(writer, data.data(), data.size()), 100);
  EXPECT_EQ(VNKFileContext::readPacket(context.get(), buffer.data(), 100), 100);
  EXPECT_EQ(second->diskReadPerformanceCpt(), 10);
  context.reset();
  second.reset();
  // Its check was queued a second ahead.
  EXPECT_TRUE(TestSupport::runMainQueuePast(std::chrono::seconds(1)));
  ::close(writer);
}

}  // namespace
