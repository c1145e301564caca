/*
 * Tests the audio reader on sound files that ffmpeg makes on first use from a table of recipes. A
 * recipe may ask for another file, so cover pictures and source tones are made on the way. The
 * reading tests load a reader, start it, pull samples and compare their bytes with raw PCM or with
 * the packets of an earlier pass from the start. Seeks are checked both by the packet number the
 * reader reports and by the bytes that follow. The failure tests put in a packet source that
 * returns errors.
 */
#include "VNKAudioAssetReader.h"

#include "AssetReaderTestSupport.h"
#include "DispatchQueue.h"
#include "TestSupport.h"
#include "VNKLogController.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include "LogRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

// Replaces the reader's packet source, to make reads fail.
struct VNKAudioAssetReaderTestAccess {
  // The replacement has to keep to the contract of av_read_frame: 0 when the packet is filled, a
  // negative AVERROR code otherwise.
  static void setFrameReader(VNKAudioAssetReader& reader, std::function<int(AVFormatContext*, AVPacket*)> frameReader) {
    reader.frameReader_ = std::move(frameReader);
  }
};

namespace {

using AssetReaderTestSupport::loadInfo;
using AssetReaderTestSupport::LoadOutcome;
using Reader = std::shared_ptr<VNKAudioAssetReader>;

// The directory is made once per process, and every generated file goes into it.
QString mediaDir() {
  static const QString dir = TestSupport::makeTempDir("audio-reader-media");
  return dir;
}

// Declared ahead because the recipes call media() for their inputs, while media() looks up the
// recipes.
QString media(const QString& name);

// The length is text so that a value such as 1.001 reaches ffmpeg exactly as written.
QStringList tone(const char* seconds) {
  return {"-f", "lavfi", "-i", QStringLiteral("sine=r=48000:d=%1").arg(seconds)};
}

// Input 0 is the tone and input 1 the picture, and both are mapped. The attached_pic disposition
// marks the video stream as a cover; without it the picture would be an ordinary video track.
QStringList withCover(const char* coverName, const QStringList& codec) {
  return tone("2") + QStringList{"-i", media(coverName), "-map", "0", "-map", "1"} + codec +
         QStringList{"-disposition:v", "attached_pic"};
}

// A tone with two attached pictures, back.png then cover.png, whose comments the metadata sets.
QStringList withTwoPictures(const QStringList& metadata) {
  // The mapping order makes back.png video stream 0 and cover.png video stream 1, which is what
  // the s:v:0 and s:v:1 metadata of the recipes relies on.
  return tone("2") + QStringList{"-i", media("back.png"), "-i", media("cover.png"), "-map", "0", "-map", "1", "-map",
                                 "2", "-c:a", "libmp3lame", "-c:v", "png", "-id3v2_version", "3"} +
         metadata + QStringList{"-disposition:v", "attached_pic"};
}


// Every file is made on first use, by ffmpeg, from these recipes.
const std::map<QString, std::function<QStringList()>>& recipes() {
  // The table holds functions and not finished lists. Building the lists here would call media(),
  // which calls recipes() again while this static is still being initialised.
  static const std::map<QString, std::function<QStringList()>> table = {
      {"tone.wav",
       [] {
         return tone("12") + QStringList{"-ac", "2", "-c:a", "pcm_s16le"};
       }},
      {"tone.raw", [] { return QStringList{"-i", media("tone.wav"), "-f", "s16le", "-c:a", "pcm_s16le"}; }},
      {"odd.wav",
       [] {
         // 1.001 s at 48 kHz is 48048 frames, which 1920 does not divide: 25 full samples and a
         // last one of 48 frames.
         return tone("1.001") + QStringList{"-ac", "2", "-c:a", "pcm_s16le"};
       }},
      {"odd.raw", [] { return QStringList{"-i", media("odd.wav"), "-f", "s16le", "-c:a", "pcm_s16le"}; }},
      {"tone.aiff",
       [] {
         return tone("1") + QStringList{"-ac", "2", "-c:a", "pcm_s24be"};
       }},
      {"tone.mp3", [] { return tone("12") + QStringList{"-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k"}; }},
      {"tone.m4a", [] { return tone("12") + QStringList{"-ac", "2", "-c:a", "aac", "-b:a", "128k"}; }},
      {"tone.ogg",
       [] {
         return tone("3") + QStringList{"-ac", "2", "-c:a", "libvorbis"};
       }},
      {"cover.png", [] { return QStringList{"-f", "lavfi", "-i", "testsrc=s=320x240", "-frames:v", "1"}; }},
      {"back.png", [] { return QStringList{"-f", "lavfi", "-i", "testsrc=s=200x100", "-frames:v", "1"}; }},
      {"cover.jpg", [] { return QStringList{"-f", "lavfi", "-i", "testsrc=s=160x120", "-frames:v", "1"}; }},
      {"png_cover.mp3",
       [] {
         // ffmpeg's ID3 writer takes the picture type from the stream's comment tag, so this text
         // is what makes the picture a front cover.
         return withCover("cover.png", {"-c:a", "libmp3lame", "-c:v", "png", "-id3v2_version", "3", "-metadata:s:v",
                                        "comment=Cover (front)"});
       }},
      {"jpg_cover.mp3",
       [] {
         // The picture is copied and not encoded again, so the MP3 holds the very bytes of
         // cover.jpg, and JpegArtworkIsHandedOutUnchanged can compare them.
         return withCover("cover.jpg", {"-c:a", "libmp3lame", "-c:v", "copy", "-id3v2_version", "3", "-metadata:s:v",
                                        "comment=Cover (front)"});
       }},
      {"cover.m4a",
       [] {
         // No comment tag is set here, yet the artwork test expects this picture to be found.
         return withCover("cover.png", {"-c:a", "aac", "-c:v", "png"});
       }},
      {"back_and_front.mp3",
       [] { return withTwoPictures({"-metadata:s:v:0", "comment=Cover (back)", "-metadata:s:v:1", "comment=Cover (front)"}); }},
      {"two_backs.mp3", [] { return withTwoPictures({"-metadata:s:v", "comment=Cover (back)"}); }},
      {"video_only.m4a",
       [] { return QStringList{"-f", "lavfi", "-i", "testsrc=s=64x48:d=1", "-c:v", "mpeg4", "-f", "mp4"}; }},
  };
  return table;
}

// Returns the path of a generated file, making it on the first request. A missing recipe or a
// failed ffmpeg run adds a test failure and returns an empty path. Failures are not remembered, so
// the next request tries again.
QString media(const QString& name) {
  static std::map<QString, QString> made;
  if (auto found = made.find(name); found != made.end()) return found->second;
  auto recipe = recipes().find(name);
  if (recipe == recipes().end()) {
    ADD_FAILURE() << "no recipe for " << name.toStdString();
    return {};
  }
  const QString path = mediaDir() + "/" + name;
  // Calling the recipe first makes any files it takes as input, through nested calls of media().
  // The output path goes last on the ffmpeg command line.
  const TestSupport::ProgramRun run = TestSupport::ffmpeg(recipe->second() + QStringList{path});
  if (!run.succeeded()) {
    ADD_FAILURE() << "ffmpeg for " << name.toStdString() << ": " << run.err.toStdString();
    return {};
  }
  made[name] = path;
  return path;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies the bytes, so the result outlives the sample. A null sample gives an empty array, which
// cannot pass for a real packet in a comparison.
QByteArray bytesOf(const SampleBuffer::Ptr& sample) {
  if (!sample) return {};
  return QByteArray(reinterpret_cast<const char*>(sample->dataBuffer().data()), qsizetype(sample->dataBuffer().size()));
}

// Loads the reader but does not call initReading, so a test can still set its in and out points
// first.
Reader loadedReader(const QString& path) {
  auto reader = std::make_shared<VNKAudioAssetReader>(QUrl::fromLocalFile(path));
  loadInfo(*reader);
  return reader;
}

// Reads until the reader says it has finished; a bound keeps a broken reader from spinning.
std::vector<SampleBuffer::Ptr> readToEnd(VNKAudioAssetReader& reader) {
  std::vector<SampleBuffer::Ptr> samples;
  // A null sample does not end the loop, because a failed read gives null as well; only
  // finishedReading or the bound does.
  for (int calls = 0; !reader.finishedReading() && calls < 100000; ++calls) {
    if (auto sample = reader.nextSampleBufferForTrackIndex(nullptr)) samples.push_back(std::move(sample));
  }
  return samples;
}

// Gives the reference for the seek tests. An MP3 or AAC sample holds one packet, so element k is
// packet k counted from the start of the file.
std::vector<QByteArray> packetsFromStart(const QString& path) {
  auto reader = loadedReader(path);
  reader->initReading();
  std::vector<QByteArray> packets;
  for (const auto& sample : readToEnd(*reader)) packets.push_back(bytesOf(sample));
  return packets;
}

// Seconds for a frame count at 48 kHz.
double at48k(int64_t frames) { return double(frames) / 48000.0; }


// ---------------------------------------------------------------------------------------------

TEST(AudioAssetReaderTest, DescribesTheStreamAndItsDuration) {
  struct Case {
    const char* file;
    uint32_t formatID;
    uint32_t flags;
    uint32_t bytesPerPacket, framesPerPacket, bytesPerFrame, bitsPerChannel;
    // PCM lengths must match exactly. The 0.05 s allowed for the estimates is 2400 frames, a
    // little over two MP3 packets of 1152 frames.
    double seconds, tolerance;
  };
  const uint32_t signedPacked = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  // A PCM packet is a single frame: two channels of 16 bits take 4 bytes, two of 24 bits take 6.
  // Compressed packets vary in size, so their byte fields are 0 and only the frames per packet are
  // fixed.
  const Case cases[] = {
      {"tone.wav", kAudioFormatLinearPCM, signedPacked, 4, 1, 4, 16, 12.0, 0.0},
      {"tone.aiff", kAudioFormatLinearPCM, signedPacked | kAudioFormatFlagIsBigEndian, 6, 1, 6, 24, 1.0, 0.0},
      // MP3 and AAC durations are estimates that include the encoder's delay.
      {"tone.mp3", fourCC(".mp3"), 0, 0, 1152, 0, 0, 12.0, 0.05},
      {"tone.m4a", fourCC("aac "), 2, 0, 1024, 0, 0, 12.0, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = media(c.file);
    ASSERT_FALSE(path.isEmpty());
    auto reader = loadedReader(path);
    ASSERT_TRUE(reader->isValid());
    EXPECT_EQ(reader->validationError(), 0);
    EXPECT_EQ(reader->assetType(), VNKAssetTypeAudioOnly);

    const AudioStreamBasicDescription& asbd = reader->asbd();
    EXPECT_EQ(asbd.mSampleRate, 48000.0);
    // Compared as text so that a mismatch prints readable codes and not two large integers.
    EXPECT_EQ(fourCCString(asbd.mFormatID), fourCCString(c.formatID));
    EXPECT_EQ(asbd.mFormatFlags, c.flags);
    EXPECT_EQ(asbd.mBytesPerPacket, c.bytesPerPacket);
    EXPECT_EQ(asbd.mFramesPerPacket, c.framesPerPacket);
    EXPECT_EQ(asbd.mBytesPerFrame, c.bytesPerFrame);
    EXPECT_EQ(asbd.mChannelsPerFrame, 2u);
    EXPECT_EQ(asbd.mBitsPerChannel, c.bitsPerChannel);
    EXPECT_EQ(reader->numberOfAudioTracks(), 1);
    EXPECT_EQ(reader->numberOfAudioChannels(), 2);

    EXPECT_EQ(reader->duration().timescale(), 48000);
    EXPECT_NEAR(reader->duration().seconds(), c.seconds, c.tolerance);
    EXPECT_EQ(reader->outPoint(), MediaTime::make(0, 48000)) << "no out point of its own";

    FormatDescription::Ptr description = reader->audioFormatDescriptionForTrackIndex(0);
    ASSERT_TRUE(description);
    EXPECT_EQ(description->mediaType(), kMediaTypeAudio);
    EXPECT_EQ(description->mediaSubType(), c.formatID);
    ASSERT_TRUE(description->audioStreamBasicDescription());
    EXPECT_EQ(description->audioStreamBasicDescription()->mFramesPerPacket, c.framesPerPacket);
    EXPECT_FALSE(description->channelLayout().isEmpty());
    EXPECT_EQ(reader->audioFormatDescriptionForTrackIndex(1), nullptr);
  }
}

// An MPEG-4 file tells its packets: their number and the largest one's size.
TEST(AudioAssetReaderTest, AacGivesItsCookieAndPacketFacts) {
  const std::vector<QByteArray> packets = packetsFromStart(media("tone.m4a"));
  ASSERT_FALSE(packets.empty());
  qsizetype largest = 0;
  // The largest size found by reading the whole file is the reference for maxPacketSize.
  for (const QByteArray& packet : packets) largest = std::max(largest, packet.size());

  auto reader = loadedReader(media("tone.m4a"));
  ASSERT_TRUE(reader->isValid());
  EXPECT_FALSE(reader->audioFormatDescriptionForTrackIndex(0)->magicCookie().isEmpty());
  reader->initReading();
  // This second reader has handed out no sample yet, so both facts must be known before reading
  // begins.
  EXPECT_EQ(reader->packetCount(), packets.size());
  EXPECT_EQ(reader->maxPacketSize(), uint32_t(largest));
}

TEST(AudioAssetReaderTest, AnswersOfTheAudioReader) {
  // The reader is not loaded in this test, so these answers must not depend on the file having
  // been opened.
  auto reader = std::make_shared<VNKAudioAssetReader>(QUrl::fromLocalFile(media("tone.mp3")));
  EXPECT_EQ(reader->framerate(), 25.0);
  EXPECT_EQ(reader->frameRateAsCMTime(), MediaTime::make(25, 1));
  // Takes the length of a frame and is answered with the rate, its inverse: 1001/30000 s per frame
  // becomes 30000/1001, about 29.97 frames per second.
  EXPECT_TRUE(reader->setFrameDuration(MediaTime::make(1001, 30000)));
  EXPECT_DOUBLE_EQ(reader->framerate(), 30000.0 / 1001.0);
  // Value and timescale are checked one by one, so an equal fraction written with other numbers
  // would fail.
  EXPECT_EQ(reader->frameRateAsCMTime().value(), 30000);
  EXPECT_EQ(reader->frameRateAsCMTime().timescale(), 1001);
  EXPECT_TRUE(reader->setDesiredDimensions({1280, 720}));
  EXPECT_FALSE(reader->setDuration(MediaTime::make(10, 1)));
  EXPECT_TRUE(reader->isIFrameOnlyCodec());
  EXPECT_EQ(reader->fieldOrder(), VNKFieldOrderProgressive);
  EXPECT_FALSE(reader->isInterlaced());
  EXPECT_EQ(reader->nextSampleBufferForTrackIndex(nullptr), nullptr) << "nothing before loading";
  EXPECT_FALSE(reader->artwork()) << "no artwork before the file is open";
}

TEST(AudioAssetReaderTest, InAndOutPointsNeedPositiveSeconds) {
  auto reader = loadedReader(media("tone.mp3"));
  ASSERT_TRUE(reader->isValid());
  // Zero is refused like a negative value, so an in point at the very start cannot be set
  // explicitly; an unset in point already reads as 0.
  for (double seconds : {0.0, -1.0}) {
    EXPECT_FALSE(reader->setInPoint(seconds));
    EXPECT_FALSE(reader->setOutPoint(seconds));
  }
  EXPECT_EQ(reader->inPoint(), MediaTime::make(0, 48000));
  // Accepted points are kept as frame counts on the 48000 scale: 1.5 s becomes 72000 and 10 s
  // becomes 480000.
  EXPECT_TRUE(reader->setInPoint(1.5));
  EXPECT_TRUE(reader->setOutPoint(10));
  EXPECT_EQ(reader->inPoint().value(), 72000);
  EXPECT_EQ(reader->inPoint().timescale(), 48000);
  EXPECT_EQ(reader->outPoint().value(), 480000);
  EXPECT_EQ(reader->outPoint().timescale(), 48000);
}

TEST(AudioAssetReaderTest, LoadsOnTheLoadQueueOnceAndAtOnceWhenLoaded) {
  auto reader = std::make_shared<VNKAudioAssetReader>(QUrl::fromLocalFile(media("tone.wav")));
  const LoadOutcome first = loadInfo(*reader);
  EXPECT_NE(first.handlerThread, std::this_thread::get_id());
  EXPECT_EQ(first.handlerQueue, QString::fromLatin1(VNKAssetReader::kLoadInfoQueueLabel));
  ASSERT_TRUE(reader->isValid());

  std::thread::id thread;
  int calls = 0;
  // The handler captures locals by reference, which relies on a loaded reader calling it before
  // this call returns. The first load asked for no metadata and this one does, and it still
  // answers at once on the calling thread.
  reader->loadInfoWithMetadata(true, [&] {
    ++calls;
    thread = std::this_thread::get_id();
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(thread, std::this_thread::get_id());
  EXPECT_EQ(first.handlerCalls, 1);
}

TEST(AudioAssetReaderTest, FilesThatCannotBeReadGiveCode10) {
  const QString dir = TestSupport::makeTempDir("audio-reader-bad");
  QDir().mkpath(dir + "/folder.mp3");
  // The QFile closes when the lambda returns, so the bytes are on disk before a reader opens the
  // path.
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(dir + "/" + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  // Each entry fails in its own way: no file, a directory, text, no bytes, a cut header, and a
  // proper container without an audio stream. The 20 bytes of header.wav hold the 12-byte RIFF
  // header and one 8-byte chunk header, but nothing of that chunk's content.
  const QString cases[] = {
      dir + "/missing.mp3",
      dir + "/folder.mp3",
      write("text.mp3", "This is a text file and not audio at all.\n"),
      write("empty.wav", {}),
      write("header.wav", fileBytes(media("tone.wav")).left(20)),
      media("video_only.m4a"),
  };
  for (const QString& path : cases) {
    SCOPED_TRACE(path.toStdString());
    auto reader = std::make_shared<VNKAudioAssetReader>(QUrl::fromLocalFile(path));
    const LoadOutcome outcome = loadInfo(*reader);
    EXPECT_NE(outcome.handlerThread, std::this_thread::get_id());
    EXPECT_FALSE(reader->isValid());
    EXPECT_EQ(reader->validationError(), VNKAssetValidationFormatNotSupported);
    EXPECT_EQ(reader->assetType(), VNKAssetTypeUnknown);
    // After a failed load, starting, seeking, reading and asking for artwork must all do nothing
    // and give nothing.
    reader->initReading();
    reader->seekToTime(1, true, false);
    EXPECT_EQ(reader->nextSampleBufferForTrackIndex(nullptr), nullptr);
    EXPECT_FALSE(reader->artwork());
    EXPECT_EQ(outcome.handlerCalls, 1);
  }
}

TEST(AudioAssetReaderTest, TruncatedFileReadsToItsEnd) {
  const QString dir = TestSupport::makeTempDir("audio-reader-cut");
  const QByteArray whole = fileBytes(media("tone.mp3"));
  QFile cut(dir + "/cut.mp3");
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
  cut.write(whole.left(whole.size() / 2));
  // Closing writes out the buffered bytes before the reader opens the file.
  cut.close();

  auto reader = loadedReader(cut.fileName());
  ASSERT_TRUE(reader->isValid());
  reader->initReading();
  const auto samples = readToEnd(*reader);
  EXPECT_TRUE(reader->finishedReading());
  // The whole tone is 12 s, 576000 frames or about 500 packets of 1152, so half the file gives
  // around 250. The bounds leave room for the encoder's delay and the file's tags.
  EXPECT_GT(samples.size(), 200u);
  EXPECT_LT(samples.size(), 300u);
}

TEST(AudioAssetReaderTest, PcmComesIn1920FrameSamplesThatMakeUpTheFile) {
  for (const char* name : {"tone.wav", "odd.wav"}) {
    SCOPED_TRACE(name);
    const QByteArray raw = fileBytes(media(QString(name).replace(".wav", ".raw")));
    ASSERT_FALSE(raw.isEmpty());
    // Two channels of 16 bits make 4 bytes per frame.
    const int64_t frames = raw.size() / 4;
    auto reader = loadedReader(media(name));
    ASSERT_TRUE(reader->isValid());
    reader->initReading();
    EXPECT_EQ(reader->maxPacketSize(), 4u);
    EXPECT_EQ(reader->packetCount(), uint64_t(frames));

    QByteArray all;
    int64_t total = 0;
    int count = 0;
    // Unlike readToEnd, this loop stops at the first null sample, so the check of finishedReading
    // after it shows that the null meant the end of the file.
    for (int calls = 0; calls < 10000; ++calls) {
      int32_t trackIndex = -1;
      SampleBuffer::Ptr sample = reader->nextSampleBufferForTrackIndex(&trackIndex);
      if (!sample) break;
      ++count;
      EXPECT_EQ(trackIndex, 0);
      // Every sample is full except perhaps the last, which holds what is left: 48 frames for
      // odd.wav.
      const int64_t expected = std::min<int64_t>(1920, frames - total);
      EXPECT_EQ(sample->numSamples(), expected);
      EXPECT_EQ(sample->dataBuffer().size(), size_t(expected * 4));
      EXPECT_TRUE(sample->packetDescriptions().empty());
      // The time stamp stays 0 for every sample, so a position has to come from
      // nextReadStartingPacket or from counting frames.
      EXPECT_EQ(sample->presentationTimeStamp(), MediaTime::make(0, 48000));
      EXPECT_EQ(sample->formatDescription(), reader->audioFormatDescriptionForTrackIndex(0));
      total += sample->numSamples();
      all += bytesOf(sample);
    }
    EXPECT_TRUE(reader->finishedReading());
    EXPECT_EQ(total, frames);
    // The division rounds up to count a short last sample: 576000 frames give 300 samples, 48048
    // give 26.
    EXPECT_EQ(count, (frames + 1919) / 1920);
    // A PCM packet is one frame, so the next packet number equals the frames read.
    EXPECT_EQ(reader->nextReadStartingPacket(), frames);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both arrays in full.
    EXPECT_TRUE(all == raw) << "the samples hold the file's PCM in order";
  }
}

TEST(AudioAssetReaderTest, Mp3OutPointStopsAtItsPacket) {
  auto reader = loadedReader(media("tone.mp3"));
  ASSERT_TRUE(reader->isValid());
  ASSERT_TRUE(reader->setOutPoint(10));
  reader->initReading();
  EXPECT_EQ(reader->maxPacketSize(), 2500u);
  const auto samples = readToEnd(*reader);
  // The exact quotient is 416.67 and its fraction is dropped. Packets 0 to 415 are read, while
  // packet 416, in which the out point falls, is left out.
  EXPECT_EQ(samples.size(), 416u);  // 480000 / 1152
  EXPECT_EQ(reader->nextReadStartingPacket(), 416);
  EXPECT_TRUE(reader->finishedReading());
  for (const auto& sample : samples) {
    ASSERT_EQ(sample->packetDescriptions().size(), 1u);
    EXPECT_EQ(sample->numSamples(), 1);
    EXPECT_EQ(sample->packetDescriptions()[0].mStartOffset, 0);
    EXPECT_EQ(sample->packetDescriptions()[0].mDataByteSize, sample->dataBuffer().size());
    EXPECT_EQ(sample->presentationTimeStamp(), MediaTime::make(0, 48000));
    EXPECT_TRUE(sample->dataBuffer().wrapsFFmpegBuffer());
  }
}

TEST(AudioAssetReaderTest, SeekRoundsToTheNearestPacketAndReadsThatPacket) {
  struct Case {
    int64_t frames;
    int64_t packet;
  };
  // 1152 frames per packet: more than half a packet goes on, half or less stays.
  const Case cases[] = {
      {100 * 1152 + 577, 101}, {100 * 1152 + 576, 100}, {300 * 1152, 300},
      {40 * 1152 + 1151, 41},  {3 * 1152 + 1, 3},       {0, 0},
      {450 * 1152 + 5, 450},   {7 * 1152 + 600, 8},
  };
  const std::vector<QByteArray> packets = packetsFromStart(media("tone.mp3"));
  ASSERT_GT(packets.size(), 450u);

  auto reader = loadedReader(media("tone.mp3"));
  ASSERT_TRUE(reader->isValid());
  reader->initReading();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    reader->seekToTime(at48k(c.frames), true, false);
    // For example, 3 * 1152 + 1 stays on packet 3, while 7 * 1152 + 600 goes on to packet 8,
    // because 600 is more than 576, half a packet.
    EXPECT_EQ(reader->nextReadStartingPacket(), c.packet);
    // Reads three packets in a row, so a seek that reports the right number but goes on from the
    // wrong place is caught too.
    for (int64_t k = c.packet; k < c.packet + 3; ++k) {
      EXPECT_TRUE(bytesOf(reader->nextSampleBufferForTrackIndex(nullptr)) == packets[size_t(k)]) << "packet " << k;
    }
  }
}

TEST(AudioAssetReaderTest, SeekLandsOnTheExactPacketOfEachContainer) {
  for (const char* name : {"tone.mp3", "tone.m4a"}) {
    SCOPED_TRACE(name);
    const std::vector<QByteArray> packets = packetsFromStart(media(name));
    // The targets reach packet 400. 12 s make about 500 MP3 packets or 562 AAC packets of 1024
    // frames, so both files are long enough.
    ASSERT_GT(packets.size(), 400u);
    auto reader = loadedReader(media(name));
    ASSERT_TRUE(reader->isValid());
    reader->initReading();
    const int64_t framesPerPacket = reader->asbd().mFramesPerPacket;
    // Far ahead into packets not seen yet, back, forward a little, to the start, to the last packet.
    const int64_t targets[] = {400, 10, 12, 0, int64_t(packets.size()) - 1, 399, 1};
    for (int64_t target : targets) {
      SCOPED_TRACE(target);
      reader->seekToTime(at48k(target * framesPerPacket), true, false);
      ASSERT_EQ(reader->nextReadStartingPacket(), target);
      EXPECT_TRUE(bytesOf(reader->nextSampleBufferForTrackIndex(nullptr)) == packets[size_t(target)]);
    }
    // Past the end: nothing more, and finished.
    reader->seekToTime(reader->duration().seconds() + 5, true, false);
    EXPECT_EQ(reader->nextSampleBufferForTrackIndex(nullptr), nullptr);
    EXPECT_TRUE(reader->finishedReading());
  }
}

// Vorbis packets vary in length: seeks and the out point go by each packet's own frames.
TEST(AudioAssetReaderTest, VariablePacketsSeekByTheirOwnLengths) {
  std::vector<QByteArray> packets;
  // Element k is the frame at which packet k starts. The list has one element more than packets,
  // and that last one is the total length.
  std::vector<int64_t> starts{0};
  {
    auto reader = loadedReader(media("tone.ogg"));
    ASSERT_TRUE(reader->isValid());
    // Zero frames per packet is how the format says that each packet carries its own length.
    ASSERT_EQ(reader->asbd().mFramesPerPacket, 0u);
    reader->initReading();
    for (const auto& sample : readToEnd(*reader)) {
      ASSERT_EQ(sample->packetDescriptions().size(), 1u);
      ASSERT_GT(sample->packetDescriptions()[0].mVariableFramesInPacket, 0u);
      packets.push_back(bytesOf(sample));
      starts.push_back(starts.back() + sample->packetDescriptions()[0].mVariableFramesInPacket);
    }
  }
  ASSERT_GT(packets.size(), 100u);
  const int64_t length50 = starts[51] - starts[50];
  struct Case {
    int64_t frames;
    size_t packet;
  };
  // The same rounding as for fixed packets, with packet 50's own length. If it held 1024 frames,
  // an offset of 512 would stay on 50 and 513 would go on to 51.
  const Case cases[] = {
      {starts[100] + 1, 100},
      {starts[50] + length50 / 2, 50},
      {starts[50] + length50 / 2 + 1, 51},
      {starts[3], 3},
      {0, 0},
      {starts[120], 120},
  };
  auto reader = loadedReader(media("tone.ogg"));
  ASSERT_TRUE(reader->isValid());
  reader->initReading();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    reader->seekToTime(at48k(c.frames), true, false);
    EXPECT_EQ(reader->nextReadStartingPacket(), int64_t(c.packet));
    EXPECT_TRUE(bytesOf(reader->nextSampleBufferForTrackIndex(nullptr)) == packets[c.packet]);
  }

  auto limited = loadedReader(media("tone.ogg"));
  ASSERT_TRUE(limited->setOutPoint(1.0));
  limited->initReading();
  // lower_bound finds the first packet that starts at or after frame 48000, and its index is the
  // number of packets that start earlier. A packet that begins before 1 s and runs past it is
  // therefore read, while the MP3 test leaves such a packet out.
  const size_t before = size_t(std::lower_bound(starts.begin(), starts.end(), 48000) - starts.begin());
  EXPECT_EQ(readToEnd(*limited).size(), before) << "packets that start before 1 s";
}

TEST(AudioAssetReaderTest, PcmSeekLandsOnTheExactFrame) {
  const QByteArray raw = fileBytes(media("tone.raw"));
  auto reader = loadedReader(media("tone.wav"));
  ASSERT_TRUE(reader->isValid());
  reader->initReading();
  // The order jumps back and forth on purpose. 48007 is not a multiple of 1920, so samples must
  // begin at the sought frame and not on a fixed grid, and 575999 is the last frame of the file.
  for (int64_t frame : {48007, 7, 500000, 1, 0, 575999, 250001}) {
    SCOPED_TRACE(frame);
    reader->seekToTime(at48k(frame), true, false);
    EXPECT_EQ(reader->nextReadStartingPacket(), frame);
    // Near the end the sample is cut to what remains; from frame 575999 that is one frame, 4
    // bytes.
    const int64_t frames = std::min<int64_t>(1920, 576000 - frame);
    EXPECT_TRUE(bytesOf(reader->nextSampleBufferForTrackIndex(nullptr)) == raw.mid(frame * 4, frames * 4));
  }
}

TEST(AudioAssetReaderTest, SeekKeepsFinishedReading) {
  auto reader = loadedReader(media("tone.mp3"));
  ASSERT_TRUE(reader->isValid());
  reader->initReading();
  readToEnd(*reader);
  ASSERT_TRUE(reader->finishedReading());
  reader->seekToTime(1, true, false);
  // The flag survives the seek although samples can be had again. A loop that tests
  // finishedReading first, such as readToEnd, would return nothing here.
  EXPECT_TRUE(reader->finishedReading());
  EXPECT_NE(reader->nextSampleBufferForTrackIndex(nullptr), nullptr) << "reading goes on from the new packet";
}

TEST(AudioAssetReaderTest, CalculateInOutPointsSeeksToTheInPoint) {
  const std::vector<QByteArray> packets = packetsFromStart(media("tone.mp3"));
  auto reader = loadedReader(media("tone.mp3"));
  ASSERT_TRUE(reader->isValid());
  reader->initReading();
  reader->calculateInOutPoints();
  EXPECT_EQ(reader->nextReadStartingPacket(), 0) << "no in point";

  ASSERT_TRUE(reader->setInPoint(2.0));  // 96000 frames = 83 packets + 384 frames
  reader->calculateInOutPoints();
  // The 384 frames left over are less than half of 1152, so the in point rounds down to packet 83,
  // as a seek does.
  EXPECT_EQ(reader->nextReadStartingPacket(), 83);
  EXPECT_TRUE(bytesOf(reader->nextSampleBufferForTrackIndex(nullptr)) == packets[83]);
}

TEST(AudioAssetReaderTest, ArtworkIsTheFrontCoverAsJpeg) {
  struct Case {
    const char* file;
    QSize size;  // empty: no artwork
  };
  // The sizes tell the pictures apart: cover.png is 320x240 and back.png is 200x100. In
  // back_and_front.mp3 the front cover must win although it comes second, and two back covers
  // count as no artwork.
  const Case cases[] = {
      {"png_cover.mp3", QSize(320, 240)}, {"cover.m4a", QSize(320, 240)}, {"back_and_front.mp3", QSize(320, 240)},
      {"two_backs.mp3", QSize()},         {"tone.mp3", QSize()},          {"tone.wav", QSize()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto reader = loadedReader(media(c.file));
    ASSERT_TRUE(reader->isValid());
    const std::optional<QByteArray> artwork = reader->artwork();
    if (c.size.isEmpty()) {
      EXPECT_FALSE(artwork);
      continue;
    }
    ASSERT_TRUE(artwork);
    ASSERT_GT(artwork->size(), 2);
    // FF D8 is the marker that opens every JPEG file. The stored pictures are PNG, so it shows
    // that the reader converted them.
    EXPECT_EQ(uint8_t(artwork->at(0)), 0xFF);
    EXPECT_EQ(uint8_t(artwork->at(1)), 0xD8);
    const QImage image = QImage::fromData(*artwork, "JPEG");
    EXPECT_EQ(image.size(), c.size);
  }
}

TEST(AudioAssetReaderTest, JpegArtworkIsHandedOutUnchanged) {
  auto reader = loadedReader(media("jpg_cover.mp3"));
  ASSERT_TRUE(reader->isValid());
  const std::optional<QByteArray> artwork = reader->artwork();
  ASSERT_TRUE(artwork);
  const QByteArray stored = fileBytes(media("cover.jpg"));
  ASSERT_FALSE(stored.isEmpty());
  EXPECT_TRUE(*artwork == stored);
}

// --- Failed reads ---

struct FailureCase {
  const char* file;
  int failingCall;  // the first packet read that fails (0: the first)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.file << " failing from read " << c.failingCall; }

class AudioAssetReaderFailureTest : public ::testing::TestWithParam<FailureCase> {};

// A read error that passes: the reader answers none and later reads the same data again.
TEST_P(AudioAssetReaderFailureTest, PassingErrorIsRetried) {
  const QString path = media(GetParam().file);
  // This reader never gets initReading, so the first sample must be available from loading alone.
  // The bytes are copied before the temporary reader goes away.
  const QByteArray expected = bytesOf(loadedReader(path)->nextSampleBufferForTrackIndex(nullptr));
  ASSERT_FALSE(expected.isEmpty());

  auto reader = loadedReader(path);
  ASSERT_TRUE(reader->isValid());
  reader->initReading();
  // While failing, every packet read of a call fails from the given one on.
  auto calls = std::make_shared<int>(0);
  // The function stored in the reader copies these shared pointers, so the test can switch the
  // failure on and off from outside and the flags live as long as either side needs them.
  auto failing = std::make_shared<bool>(false);
  VNKAudioAssetReaderTestAccess::setFrameReader(
      *reader, [=, first = GetParam().failingCall](AVFormatContext* format, AVPacket* packet) {
        // Reads are counted only while failing is set. With first = 1 the read numbered 0 succeeds
        // and the later ones fail, which for PCM breaks off a sample that is partly filled.
        return *failing && (*calls)++ >= first ? AVERROR(EIO) : av_read_frame(format, packet);
      });
  // Starts the count afresh for each sample request, so every request fails at the same read.
  auto read = [&] {
    *calls = 0;
    return reader->nextSampleBufferForTrackIndex(nullptr);
  };

  // Twice just under the limit, with a good read between: the count starts again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The good read of round 0 moved the reader on, so it has to go back to the start for the same
    // bytes to be expected.
    if (round == 1) reader->seekToTime(0, true, false);
    *failing = true;
    // If the good read did not reset the failure count, the first failure of round 1 would already
    // reach the limit and finish the reader.
    for (int i = 0; i < VNKAudioAssetReader::kMaximumReadFailures - 1; ++i) {
      EXPECT_EQ(read(), nullptr);
      EXPECT_FALSE(reader->finishedReading());
      EXPECT_EQ(reader->nextReadStartingPacket(), 0);
    }
    *failing = false;
    // In the case that fails from read 1, part of the sample had been read before the error. The
    // retry must still give the whole sample from frame 0, with nothing missing or doubled.
    EXPECT_TRUE(bytesOf(read()) == expected);
    EXPECT_FALSE(reader->finishedReading());
  }
}

// An error that stays: after the limit of failed reads the reader stops, with one error line.
TEST_P(AudioAssetReaderFailureTest, PersistentErrorStopsReading) {
  ScopedLogRecorder log;
  const QString path = media(GetParam().file);
  auto reader = loadedReader(path);
  ASSERT_TRUE(reader->isValid());
  reader->initReading();
  auto calls = std::make_shared<int>(0);
  VNKAudioAssetReaderTestAccess::setFrameReader(
      *reader, [=, first = GetParam().failingCall](AVFormatContext* format, AVPacket* packet) {
        // The count is not reset between requests here, so once the given read is reached every
        // later one fails.
        return (*calls)++ >= first ? AVERROR(EIO) : av_read_frame(format, packet);
      });
  for (int i = 1; i <= VNKAudioAssetReader::kMaximumReadFailures; ++i) {
    EXPECT_EQ(reader->nextSampleBufferForTrackIndex(nullptr), nullptr);
    // The flag must change exactly at the last allowed failure, neither earlier nor later.
    EXPECT_EQ(reader->finishedReading(), i == VNKAudioAssetReader::kMaximumReadFailures) << "read " << i;
  }
  // One more request after the stop; the check for a single log line below also covers it.
  EXPECT_EQ(reader->nextSampleBufferForTrackIndex(nullptr), nullptr);
  const auto lines = log.matching("stopped reading");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].second, VNKLogLevelError);
  EXPECT_TRUE(lines[0].first.contains(path));
  EXPECT_TRUE(lines[0].first.contains(QString::fromUtf8(strerror(EIO)))) << lines[0].first.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, AudioAssetReaderFailureTest,
                         ::testing::Values(FailureCase{"tone.mp3", 0}, FailureCase{"tone.wav", 0},
                                           FailureCase{"tone.wav", 1}),  // after part of a 1920-frame sample
                         [](const auto& info) {
                           // tone.wav is listed twice, so the read number goes into the name;
                           // GoogleTest needs a different name for each parameter.
                           return TestSupport::testName(info.param.file) + "_from_read_" +
                                  std::to_string(info.param.failingCall);
                         });

TEST(AudioAssetReaderTest, FileReplacedWhileReadingStopsReading) {
  ScopedLogRecorder log;
  const QString dir = TestSupport::makeTempDir("audio-reader-replaced");
  const QString path = dir + "/tone.wav";
  // Works on a copy, because the shared tone.wav is used by other tests and is not made again.
  ASSERT_TRUE(QFile::copy(media("tone.wav"), path));
  auto reader = loadedReader(path);
  ASSERT_TRUE(reader->isValid());
  reader->initReading();
  for (int i = 0; i < 10; ++i) ASSERT_NE(reader->nextSampleBufferForTrackIndex(nullptr), nullptr);

  QFile file(path);
  // Truncating rewrites the same file, so the reader's open handle sees the new content. Replacing
  // it by a rename would leave the old data readable through that handle.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("no longer audio\n");
  file.close();

  // Goes back to the first PCM frame. It lies behind the WAV header of at least 44 bytes, beyond
  // the end of the 16 bytes now in the file.
  reader->seekToTime(0, true, false);
  int calls = 0;
  while (!reader->finishedReading() && calls < 100) {
    EXPECT_EQ(reader->nextSampleBufferForTrackIndex(nullptr), nullptr);
    ++calls;
  }
  // The sudden end counts as a failed read each time and not as the normal end of the file, which
  // would have finished the reader at the first request.
  EXPECT_EQ(calls, VNKAudioAssetReader::kMaximumReadFailures);
  const auto lines = log.matching("stopped reading");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].first.contains(path));
}

// --- Factory ---

TEST(AudioAssetReaderTest, FactoryMakesAudioReadersForAudioFilesButNotProtectedOnes) {
  // None of these files is made; the name alone decides which reader the factory gives.
  for (const char* name : {"a.mp3", "a.wav", "a.m4a", "a.aiff"}) {
    SCOPED_TRACE(name);
    const QUrl url = QUrl::fromLocalFile(mediaDir() + "/" + name);
    EXPECT_TRUE(VNKAudioAssetReader::canOpenAssetWithFileURL(url));
    auto reader = VNKAssetReader::assetReaderWithFileURL(url);
    EXPECT_TRUE(std::dynamic_pointer_cast<VNKAudioAssetReader>(reader));
    // Both flags start as the opposite of what is expected, so the call has to write each of them.
    bool isImage = true, isAudioOnly = false;
    EXPECT_TRUE(VNKAssetReader::fileURLIsValidAsset(url, &isImage, &isAudioOnly));
    EXPECT_FALSE(isImage);
    EXPECT_TRUE(isAudioOnly);
  }
  const QUrl protectedURL = QUrl::fromLocalFile(mediaDir() + "/a.m4p");
  EXPECT_FALSE(VNKAudioAssetReader::canOpenAssetWithFileURL(protectedURL));
  EXPECT_EQ(VNKAssetReader::assetReaderWithFileURL(protectedURL), nullptr);
}

}  // namespace
