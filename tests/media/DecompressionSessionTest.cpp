/*
 * Tests DecompressionSession by feeding it the video samples of fixture movies and comparing what
 * its callback delivers with ffmpeg's own decode and with the samples' times. A typical test reads
 * a movie, makes a session around a Recorder, calls decode() for the samples in file order and
 * then finish(), since pictures may still be held back until then. Deliveries are expected in
 * presentation order, so the sample times are sorted before the two are compared. Other tests
 * cover the codec mapping, the extra data, refused formats, flushing, corrupt input and opening on
 * many threads.
 */
#include "DecompressionSession.h"

#include "AssetReaderTestSupport.h"
#include "DecoderTestSupport.h"
#include "PixelBuffer.h"
#include "SampleBuffer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <map>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

using namespace AssetReaderTestSupport;

namespace {

using TestSupport::pictureMD5;

// The MD5 of each picture as ffmpeg decodes the file to 8-bit 4:2:2, in presentation order.
QStringList ffmpegFrameMD5s(const QString& name, bool bilinear = false) {
  // Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, which would
  // shift the digests against the session's pictures. The uyvy422 layout matches the
  // kPixelFormat_422YpCbCr8 pictures the session gives by default, so the bytes can be compared
  // directly.
  return TestSupport::ffmpegFrameMD5s(mediaFixture(name),
                                      QStringList{"-fps_mode", "passthrough"} +
                                          (bilinear ? QStringList{"-sws_flags", "bilinear"} : QStringList{}) +
                                          QStringList{"-pix_fmt", "uyvy422"});
}

// One call of the output callback. A failure is recorded with a null picture and a nonzero status,
// and its times tell which sample it belongs to.
struct Delivered {
  int status = 0;
  std::shared_ptr<PixelBuffer> picture;
  MediaTime pts;
  MediaTime duration;
};

// Collects deliveries in the order they arrive. The vector has no lock and tests read it between
// decode() calls, so they count on the session not calling back at those moments.
struct Recorder {
  std::vector<Delivered> outputs;
  DecompressionSession::OutputCallback callback() {
    // The callback keeps a plain pointer to this Recorder, so the Recorder must outlive the
    // session and must not move. The tests declare it before the session, which makes it the later
    // of the two to be destroyed.
    return [this](int status, std::shared_ptr<PixelBuffer> picture, const MediaTime& pts, const MediaTime& duration) {
      outputs.push_back({status, std::move(picture), pts, duration});
    };
  }
  // Leaves failures out, whereas outputs.size() counts them too.
  size_t pictures() const {
    return size_t(std::count_if(outputs.begin(), outputs.end(), [](const Delivered& d) { return d.picture; }));
  }
};

std::unique_ptr<DecompressionSession> makeSession(const Movie& movie, Recorder& recorder,
                                                  DecompressionSession::ImageAttributes attributes = {}) {
  // Starts at a nonzero value so that the check below also proves that create() wrote a status.
  int status = 1;
  auto session = DecompressionSession::create(movie.format, attributes, recorder.callback(), &status);
  EXPECT_EQ(status, 0);
  return session;
}

void sortTimes(std::vector<MediaTime>& times) {
  std::sort(times.begin(), times.end(),
            [](const MediaTime& a, const MediaTime& b) { return MediaTime::compare(a, b) < 0; });
}

// Samples come in decoding order, which differs from presentation order when the codec reorders
// pictures. Sorting gives the order in which deliveries are expected, so that output i can be
// checked against time i.
std::vector<MediaTime> sortedPresentationTimes(const std::vector<SampleBuffer::Ptr>& samples) {
  std::vector<MediaTime> times;
  for (const auto& sample : samples) times.push_back(sample->presentationTimeStamp());
  sortTimes(times);
  return times;
}

}  // namespace

// AV_CODEC_ID_NONE marks the types this mapping has no libavcodec decoder for, such as AVdn and
// 2vuy.
TEST(DecompressionSession, CodecTypesMapToTheirDecoders) {
  const std::pair<const char*, AVCodecID> rows[] = {
      {"apch", AV_CODEC_ID_PRORES},     {"ap4x", AV_CODEC_ID_PRORES},  {"dvc ", AV_CODEC_ID_DVVIDEO},
      {"dv5p", AV_CODEC_ID_DVVIDEO},    {"dvpp", AV_CODEC_ID_DVVIDEO}, {"mp1v", AV_CODEC_ID_MPEG1VIDEO},
      {"mp2v", AV_CODEC_ID_MPEG2VIDEO}, {"mp4v", AV_CODEC_ID_MPEG4},   {"h263", AV_CODEC_ID_H263},
      {"jpeg", AV_CODEC_ID_MJPEG},      {"dmb1", AV_CODEC_ID_MJPEG},   {"rle ", AV_CODEC_ID_QTRLE},
      {"cvid", AV_CODEC_ID_CINEPAK},    {"SVQ1", AV_CODEC_ID_SVQ1},    {"SVQ3", AV_CODEC_ID_SVQ3},
      {"avc1", AV_CODEC_ID_H264},       {"AVdn", AV_CODEC_ID_NONE},    {"dvh5", AV_CODEC_ID_NONE},
      {"2vuy", AV_CODEC_ID_NONE},
  };
  for (const auto& [type, id] : rows) {
    // The fifth char stays zero, giving fourCC the same terminated array of five that a
    // four-letter literal would be. The padding spaces in rows such as "rle " are part of the
    // code.
    char code[5] = {};
    std::copy_n(type, 4, code);
    EXPECT_EQ(DecompressionSession::codecIDForCodecType(fourCC(code)), id) << type;
  }
}

TEST(DecompressionSession, ExtraDataComesFromTheAtoms) {
  const QByteArray avcC("\x01\x64\x00\x1f\xff\xe1", 6);
  // The length is given explicitly because the data begins with zero bytes, at which a plain C
  // string would end.
  const QByteArray config("\x00\x00\x01\xb0\x01\x00\x00\x01\xb5", 9);
  // An ES descriptor around a decoder configuration around the same bytes.
  QByteArray esds("\x00\x00\x00\x00", 4);
  // Tag 3 has its length spread over four bytes: 0x80 means that more follow and adds nothing to
  // the value. With the 4 leading zero bytes, the 5 of tag and length and the 3 after them, esds
  // is now 12 bytes long.
  esds += QByteArray("\x03\x80\x80\x80", 4) + char(3 + 5 + 13 + 2 + config.size() + 3) + QByteArray("\x00\x01\x00", 3);
  // The length of tag 4 is 13 + 2 + 9 = 24: its 13 fixed bytes, the tag and length of the inner
  // descriptor, and the 9 bytes of config.
  esds += QByteArray("\x04", 1) + char(13 + 2 + config.size()) + QByteArray(13, '\x20');
  // Tag 5 holds the bytes that are wanted. The descriptor with tag 6 behind it checks that the
  // result stops at the stated length of 9 instead of running to the end of the atom.
  esds += QByteArray("\x05", 1) + char(config.size()) + config + QByteArray("\x06\x01\x02", 3);
  // Builds a description with one atom and returns the extra data the session would take from it.
  const auto extra = [](const char* type, const char* atom, const QByteArray& payload) {
    char code[5] = {};
    std::copy_n(type, 4, code);
    QVariantMap atoms{{atom, payload}};
    auto description = FormatDescription::createVideo(
        fourCC(code), 64, 64, {{kFormatDescriptionExtension_SampleDescriptionExtensionAtoms, atoms}});
    return DecompressionSession::extraDataForFormatDescription(*description);
  };
  EXPECT_EQ(extra("avc1", "avcC", avcC), avcC);
  EXPECT_EQ(extra("mp4v", "esds", esds), config);
  EXPECT_EQ(extra("mp4v", "esds", config), config);  // a reader's bare configuration
  // The first 12 bytes end just before tag 4, so there is no configuration to find and the result
  // is empty rather than a piece of the header.
  EXPECT_EQ(extra("mp4v", "esds", esds.left(12)), QByteArray());
  // The codec type decides whether an atom is used: a ProRes description gets no extra data even
  // though an avcC atom is present.
  EXPECT_EQ(extra("apch", "avcC", avcC), QByteArray());
}

TEST(DecompressionSession, UnknownSubtypeOrFormatIsRefused) {
  Recorder recorder;
  int status = 0;
  EXPECT_FALSE(DecompressionSession::create(FormatDescription::createVideo(fourCC("xxxx"), 720, 576), {},
                                            recorder.callback(), &status));
  EXPECT_EQ(status, AVERROR_DECODER_NOT_FOUND);
  // The codec is known this time, so it is the requested pixel format that must make create()
  // fail.
  DecompressionSession::ImageAttributes yuv420;
  yuv420.pixelFormat = fourCC("y420");
  EXPECT_FALSE(DecompressionSession::create(FormatDescription::createVideo(fourCC("apch"), 720, 576), yuv420,
                                            recorder.callback(), &status));
  EXPECT_LT(status, 0);
}

// Codecs open and close on many threads at once without a lock of ours.
TEST(DecompressionSession, OpensAndClosesOnManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 10;
  const FormatDescription::Ptr formats[] = {FormatDescription::createVideo(fourCC("mp2v"), 720, 576),
                                            FormatDescription::createVideo(fourCC("apch"), 1920, 1080),
                                            FormatDescription::createVideo(fourCC("dvcp"), 720, 576)};
  // Holds the threads until all 8 have arrived, so that their first opens coincide instead of
  // being spread out by thread creation.
  std::latch start(kThreads);
  std::atomic<int> opened{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        int status = -1;
        // Thread and round together pick the format, so threads in the same round open different
        // codecs: in round 0, threads 0, 1 and 2 take mp2v, apch and dvcp. The session is
        // destroyed at the end of the round, so closing overlaps with other threads' opening too.
        auto session = DecompressionSession::create(formats[(t + round) % 3], {}, {}, &status);
        if (session && status == 0) opened.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 8 threads times 10 rounds makes 80 sessions, and one failed open is enough to miss it.
  EXPECT_EQ(opened.load(), kThreads * kRounds);
}

// Every picture at the source size equals ffmpeg's decode of the same file. Sources whose chroma
// is upsampled (4:2:0, 4:1:1) are compared with ffmpeg scaling bilinearly, as the transfer does;
// its default bicubic filter differs there by about 38 dB.
TEST(DecompressionSession, PicturesEqualFFmpegDecode) {
  struct Row {
    const char* file;
    bool bilinear;
  };
  const Row rows[] = {
      {"prores_hq.mov", false}, {"xdcam.mov", false},   {"pal.dv", true},   {"mpeg2.mpg", true},
      {"mp4v_mp3.avi", true},   {"h264_df.mov", true}, {"ima4.mov", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const Movie movie = readVideoSamples(row.file);
    ASSERT_TRUE(movie.format);
    Recorder recorder;
    auto session = makeSession(movie, recorder);
    ASSERT_TRUE(session);
    for (const auto& sample : movie.samples) EXPECT_EQ(session->decode(*sample), 0);
    EXPECT_EQ(session->finish(), 0);

    const QStringList expected = ffmpegFrameMD5s(row.file, row.bilinear);
    // One picture per sample; the reader may hold back a trailing packet that ffmpeg decodes.
    ASSERT_EQ(recorder.outputs.size(), movie.samples.size());
    // Together with the check above, this keeps index i within both times and expected in the loop
    // below.
    ASSERT_LE(recorder.outputs.size(), size_t(expected.size()));
    const VideoDimensions size = movie.format->dimensions();
    const std::vector<MediaTime> times = sortedPresentationTimes(movie.samples);
    for (size_t i = 0; i < recorder.outputs.size(); ++i) {
      const Delivered& out = recorder.outputs[i];
      ASSERT_EQ(out.status, 0);
      ASSERT_TRUE(out.picture);
      EXPECT_EQ(out.picture->pixelFormat(), kPixelFormat_422YpCbCr8);
      ASSERT_EQ(out.picture->width(), size.width);
      ASSERT_EQ(out.picture->height(), size.height);
      EXPECT_EQ(pictureMD5(*out.picture), expected[qsizetype(i)]) << "picture " << i;
      // In presentation order, each with its own sample's times.
      EXPECT_EQ(out.pts, times[i]) << "picture " << i;
    }
  }
}

TEST(DecompressionSession, ScalesAndPlacesIntoTheAskedSize) {
  const Movie movie = readVideoSamples("pal.dv");
  ASSERT_FALSE(movie.samples.empty());
  // The plain session decodes at the source size and serves as the reference for the placed one.
  Recorder plain, placed;
  DecompressionSession::ImageAttributes attributes;
  attributes.width = 720;
  // Four rows more than the 576 of the source, to leave room for a border above and below the
  // picture.
  attributes.height = 580;
  auto reference = makeSession(movie, plain);
  auto session = makeSession(movie, placed, attributes);
  ASSERT_TRUE(reference && session);
  // Puts the picture at its own size, 720 by 576, at column 0 and row 2. It is set before the
  // first decode so that it applies to the one picture compared here.
  EXPECT_EQ(session->setPixelTransferPlacement(PixelTransferSession::Placement{720, 576, 0, 2}), 0);
  reference->decode(*movie.samples[0]);
  session->decode(*movie.samples[0]);
  reference->finish();
  session->finish();
  ASSERT_EQ(plain.pictures(), 1u);
  ASSERT_EQ(placed.pictures(), 1u);
  const PixelBuffer& source = *plain.outputs[0].picture;
  const PixelBuffer& picture = *placed.outputs[0].picture;
  ASSERT_EQ(picture.height(), 580);
  // One black row in 8-bit 4:2:2: chroma 0x80 and luma 0x10 for each pixel, 2 bytes times 720
  // pixels, 1440 in all.
  const QByteArray black = QByteArray("\x80\x10", 2).repeated(720);
  // The picture covers rows 2 to 577, so these four are the whole border.
  for (int y : {0, 1, 578, 579}) EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(picture.row(y)), 1440), black) << y;
  // Source row y must appear unchanged at row y + 2. Since nothing is scaled, the match can be
  // exact.
  for (int y = 0; y < 576; ++y) ASSERT_EQ(std::memcmp(picture.row(y + 2), source.row(y), 1440), 0) << y;

  // A placement needs an output size of the session's own.
  EXPECT_LT(reference->setPixelTransferPlacement(PixelTransferSession::Placement{720, 576, 0, 1}), 0);
  // An empty placement is refused even by a session that has an output size of its own.
  EXPECT_LT(session->setPixelTransferPlacement(PixelTransferSession::Placement{0, 576, 0, 1}), 0);
}

TEST(DecompressionSession, DoNotOutputFlagDecodesWithoutDelivering) {
  const Movie movie = readVideoSamples("h264_df.mov");
  ASSERT_GT(movie.samples.size(), 20u);
  // ffmpeg's pictures by presentation time.
  const QStringList digests = ffmpegFrameMD5s("h264_df.mov", true);
  const std::vector<MediaTime> times = sortedPresentationTimes(movie.samples);
  // Equal counts are what allow digest i to be paired with the i-th sorted time below.
  ASSERT_EQ(size_t(digests.size()), times.size());
  std::map<int64_t, QString> digestAt;  // in the file's time scale
  for (size_t i = 0; i < times.size(); ++i) digestAt[times[i].value()] = digests[qsizetype(i)];
  Recorder recorder;
  auto session = makeSession(movie, recorder);
  ASSERT_TRUE(session);
  // The flag belongs to the sample, not to the picture that happens to come out at the time.
  std::vector<MediaTime> wanted;
  // Samples 1, 4, 7 and so on are wanted. The others must still be decoded, because wanted
  // pictures may be predicted from them; skipping them would show up as wrong digests.
  for (size_t i = 0; i < movie.samples.size(); ++i) {
    const bool output = i % 3 == 1;
    if (output) wanted.push_back(movie.samples[i]->presentationTimeStamp());
    EXPECT_EQ(session->decode(*movie.samples[i], output ? 0 : DecompressionSession::kDecodeFrame_DoNotOutputFrame), 0);
  }
  session->finish();
  sortTimes(wanted);
  // A flagged sample must cause no callback at all, not even one with a null picture, as outputs
  // counts both.
  ASSERT_EQ(recorder.outputs.size(), wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) {
    const Delivered& out = recorder.outputs[i];
    EXPECT_EQ(out.pts, wanted[i]) << i;
    ASSERT_TRUE(out.picture);
    EXPECT_EQ(pictureMD5(*out.picture), digestAt[out.pts.value()]) << i;
  }
}

TEST(DecompressionSession, FinishDrainsHeldPicturesAndDecodingGoesOn) {
  const Movie movie = readVideoSamples("h264_df.mov");
  ASSERT_EQ(movie.samples.size(), 60u);
  Recorder recorder;
  auto session = makeSession(movie, recorder);
  ASSERT_TRUE(session);
  for (const auto& sample : movie.samples) session->decode(*sample);
  const size_t beforeFinish = recorder.outputs.size();
  EXPECT_LT(beforeFinish, movie.samples.size());  // reordering holds pictures back
  session->finish();
  EXPECT_EQ(recorder.outputs.size(), movie.samples.size());
  const std::vector<MediaTime> times = sortedPresentationTimes(movie.samples);
  for (size_t i = 0; i < times.size(); ++i) {
    EXPECT_EQ(recorder.outputs[i].pts, times[i]) << i;
    // Comparing with the first sample's duration relies on this file having a constant frame rate.
    EXPECT_EQ(recorder.outputs[i].duration, movie.samples[0]->duration()) << i;
  }
  // After the drain the session takes the file again from its first key picture.
  recorder.outputs.clear();
  for (const auto& sample : movie.samples) session->decode(*sample);
  session->finish();
  EXPECT_EQ(recorder.outputs.size(), movie.samples.size());
  // The count above would also accept failures; this one demands a real picture for each sample of
  // the second pass.
  EXPECT_EQ(recorder.pictures(), movie.samples.size());
}

TEST(DecompressionSession, FlushDropsHeldPictures) {
  const Movie movie = readVideoSamples("h264_df.mov");
  ASSERT_GT(movie.samples.size(), 15u);
  Recorder recorder;
  auto session = makeSession(movie, recorder);
  ASSERT_TRUE(session);
  for (size_t i = 0; i < 15; ++i) session->decode(*movie.samples[i]);
  session->flush();
  // Counted after flush(), so pictures delivered up to that point are allowed. What matters is
  // that finish() then finds nothing left to deliver.
  const size_t afterFlush = recorder.outputs.size();
  session->finish();
  EXPECT_EQ(recorder.outputs.size(), afterFlush);
}

// A corrupt sample fails and the samples around it decode: the failure comes from decode() when
// the decoder works one sample at a time (Photo-JPEG), or through the callback with the corrupt
// sample's times when frame threads report it later (ProRes, DV).
TEST(DecompressionSession, CorruptSampleFailsAloneAndTheNextDecodes) {
  for (const char* file : {"ima4.mov", "prores_hq.mov", "pal.dv"}) {
    SCOPED_TRACE(file);
    const Movie movie = readVideoSamples(file);
    ASSERT_GT(movie.samples.size(), 6u);
    Recorder recorder;
    auto session = makeSession(movie, recorder);
    ASSERT_TRUE(session);
    // Far enough in that good samples lie on both sides of the corrupt one; the check above
    // guarantees at least two after it.
    const size_t corrupt = 4;
    int failedDecodes = 0;
    for (size_t i = 0; i < movie.samples.size(); ++i) {
      const int status =
          session->decode(i == corrupt ? *DecoderTestSupport::garbageLike(*movie.samples[i], 7) : *movie.samples[i]);
      if (status != 0) {
        EXPECT_EQ(i, corrupt);
        ++failedDecodes;
      }
    }
    session->finish();
    std::vector<Delivered> failures;
    std::vector<MediaTime> pictures;
    for (const Delivered& out : recorder.outputs) {
      if (out.picture) {
        EXPECT_EQ(out.status, 0);
        pictures.push_back(out.pts);
      } else {
        failures.push_back(out);
      }
    }
    // The failure must be reported once, either by decode() or through the callback, but not by
    // both.
    EXPECT_EQ(failedDecodes + int(failures.size()), 1);
    for (const Delivered& failure : failures) {
      EXPECT_LT(failure.status, 0);
      EXPECT_EQ(failure.pts, movie.samples[corrupt]->presentationTimeStamp());
    }
    // Ties the route to the threading: with frame threads the one failure comes through the
    // callback, without them it is decode() that returns it.
    EXPECT_EQ(session->usesFrameThreads(), failures.size() == 1);
    ASSERT_EQ(pictures.size(), movie.samples.size() - 1);
    // j moves on just for the samples that were kept, so picture 4 is matched with sample 5. File
    // order serves as presentation order here, since these files have no reordered pictures.
    for (size_t i = 0, j = 0; i < movie.samples.size(); ++i) {
      if (i == corrupt) continue;
      EXPECT_EQ(pictures[j++], movie.samples[i]->presentationTimeStamp()) << i;
    }
  }
}

// A decoder with threads of its own (frame threads for ProRes, slice threads for MPEG-2) has its
// pictures converted beside the next samples' decoding: a picture may come out of a later call,
// but never more than kConversionDepth pictures after it (plus what the codec itself holds back),
// and all in order. A decoder without threads (Photo-JPEG) gives each picture in its own call.
TEST(DecompressionSession, ThreadedDecodersConvertBesideDecodingAndHoldLittle) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "libavcodec runs no threads on one processor";
  struct Row {
    const char* file;
    bool frameThreads;
    bool beside;
    size_t codecDelay;  // pictures the codec itself may hold back
  };
  const Row rows[] = {
      {"imx50.mxf", false, true, 0}, {"xdcam.mov", false, true, 1}, {"prores_hq.mov", true, true, 16},
      {"ima4.mov", false, false, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const Movie movie = readVideoSamples(row.file);
    ASSERT_GE(movie.samples.size(), 3u);
    Recorder recorder;
    auto session = makeSession(movie, recorder);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->usesFrameThreads(), row.frameThreads);
    EXPECT_EQ(session->convertsBesideDecoding(), row.beside);
    // The most pictures that may be outstanding after a decode() call. For imx50.mxf this is the
    // conversion depth alone, for prores_hq.mov the depth plus 16, and for ima4.mov 0, which means
    // a picture must be out before its own call returns.
    const size_t held = (row.beside ? size_t(DecompressionSession::kConversionDepth) : 0) + row.codecDelay;
    for (size_t i = 0; i < movie.samples.size(); ++i) {
      ASSERT_EQ(session->decode(*movie.samples[i]), 0);
      // Written as a sum because the sizes are unsigned: subtracting held from i + 1 would wrap
      // around for the first samples.
      EXPECT_GE(recorder.outputs.size() + held, i + 1) << "after sample " << i;
    }
    EXPECT_EQ(session->finish(), 0);
    // Whatever was still held, by the codec or by the conversion, must be out once finish() has
    // returned.
    ASSERT_EQ(recorder.pictures(), movie.samples.size());
    const std::vector<MediaTime> times = sortedPresentationTimes(movie.samples);
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(recorder.outputs[i].pts, times[i]) << i;
  }
}
