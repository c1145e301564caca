/*
 * Checks the containers that carry media between stages: pixel buffers and their pool, byte blocks
 * over FFmpeg memory, sample buffers and format descriptions. The factories answer the bad input
 * tried here with an empty pointer or an empty block. A pooled buffer goes back when its last
 * shared pointer goes, so scopes and resets decide what the pool tests see. A sample ties a format
 * description to bytes or to a picture and is refused when the two disagree.
 */
#include "FormatDescription.h"
#include "PixelBuffer.h"
#include "SampleBuffer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/buffer.h>
}

#include <set>
#include <thread>
#include <vector>

TEST(PixelBufferTest, RowLayoutPerFormat) {
  struct Case {
    uint32_t format;
    int32_t width;
    size_t minimumBytesPerRow;
  };
  // The 8-bit 4:2:2 format stores a pair of pixels in 4 bytes, so 721 columns round up to 361
  // pairs, 1444 bytes. The 10-bit one pads its rows to blocks of 48 pixels in 128 bytes: 1280
  // columns need 27 blocks, 3456 bytes.
  const Case cases[] = {
      {kPixelFormat_422YpCbCr8, 1920, 3840}, {kPixelFormat_422YpCbCr8, 721, 1444},
      {kPixelFormat_422YpCbCr10, 1920, 5120}, {kPixelFormat_422YpCbCr10, 1280, 3456},
      {kPixelFormat_422YpCbCr10, 720, 1920},  {kPixelFormat_32ARGB, 1919, 7676},
      {kPixelFormat_32BGRA, 3, 12},           {kPixelFormat_32RGBA, 1, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PixelBuffer::minimumBytesPerRow(c.format, c.width), c.minimumBytesPerRow) << c.width;
    auto buffer = PixelBuffer::create(c.width, 3, c.format);
    ASSERT_TRUE(buffer);
    EXPECT_GE(buffer->bytesPerRow(), c.minimumBytesPerRow);
    EXPECT_EQ(buffer->bytesPerRow() % PixelBuffer::kRowAlignment, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->baseAddress()) % PixelBuffer::kRowAlignment, 0u);
    EXPECT_EQ(buffer->dataSize(), buffer->bytesPerRow() * 3);
    bool zero = true;
    // Covers the row padding as well as the pixels, and folds all bytes into one flag so that a
    // failure is reported once per case.
    for (size_t i = 0; i < buffer->dataSize(); ++i) zero = zero && buffer->baseAddress()[i] == 0;
    EXPECT_TRUE(zero);
  }
}

TEST(PixelBufferTest, RefusesUnsupportedFormatsAndSizes) {
  EXPECT_FALSE(PixelBuffer::create(16, 16, fourCC("yuvs")));
  EXPECT_FALSE(PixelBuffer::create(0, 16, kPixelFormat_32ARGB));
  EXPECT_FALSE(PixelBuffer::create(16, -1, kPixelFormat_32ARGB));
  EXPECT_FALSE(PixelBuffer::create(PixelBuffer::kMaximumDimension + 1, 2, kPixelFormat_32ARGB));
  // The pool refuses the format when it is created, not at the first request for a buffer.
  EXPECT_FALSE(PixelBufferPool::create(16, 16, fourCC("yuvs")));
}

TEST(PixelBufferPoolTest, ReusesFreedBuffersAndClearsTheirAttachments) {
  auto pool = PixelBufferPool::create(64, 8, kPixelFormat_422YpCbCr8, 2);
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->allocatedCount(), 2u);
  std::set<PixelBuffer*> seen;
  for (int i = 0; i < 10; ++i) {
    auto buffer = pool->createPixelBuffer();
    ASSERT_TRUE(buffer);
    // The previous round set this key on what may be the same buffer, so a valid value here would
    // mean that old attachments leak into a new picture.
    EXPECT_FALSE(buffer->attachment("field").isValid());
    buffer->setAttachment("field", i);
    seen.insert(buffer.get());
  }
  EXPECT_EQ(pool->allocatedCount(), 2u);  // each buffer came back before the next request
  EXPECT_LE(seen.size(), 2u);

  auto a = pool->createPixelBuffer();
  auto b = pool->createPixelBuffer();
  auto c = pool->createPixelBuffer();  // both held: the pool grows
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_EQ(pool->allocatedCount(), 3u);
}

TEST(PixelBufferPoolTest, MaximumIsNeverExceeded) {
  // No buffers up front and at most 2 in all; a third request while both are held gives an empty
  // pointer instead of waiting.
  auto pool = PixelBufferPool::create(16, 16, kPixelFormat_32BGRA, 0, 2);
  auto a = pool->createPixelBuffer();
  auto b = pool->createPixelBuffer();
  EXPECT_TRUE(a && b);
  EXPECT_FALSE(pool->createPixelBuffer());
  a.reset();
  EXPECT_TRUE(pool->createPixelBuffer());
}

TEST(PixelBufferPoolTest, BuffersHeldAcrossThreadsAreNeverHandedOutTwice) {
  auto pool = PixelBufferPool::create(32, 4, kPixelFormat_32ARGB);
  std::vector<std::thread> threads;
  std::atomic<bool> shared{false};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        auto buffer = pool->createPixelBuffer();
        // Each thread writes its own mark, 1 to 4, and yields before reading it back: had the pool
        // given one buffer to two threads, one could find the other's mark.
        uint8_t mark = uint8_t(t + 1);
        buffer->baseAddress()[0] = mark;
        std::this_thread::yield();
        if (buffer->baseAddress()[0] != mark) shared = true;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(shared);
  // A thread holds one buffer at a time, so four threads need no more than 4.
  EXPECT_LE(pool->allocatedCount(), 4u);
}

TEST(BlockBufferTest, WrapsFFmpegMemoryWithoutCopyingAndKeepsItAlive) {
  AVBufferRef* packet = av_buffer_alloc(100);
  for (int i = 0; i < 100; ++i) packet->data[i] = uint8_t(i);
  BlockBuffer whole = BlockBuffer::wrap(packet);
  BlockBuffer part = BlockBuffer::wrap(packet, packet->data + 10, 20);
  // Kept aside because av_buffer_unref sets packet to null.
  const uint8_t* memory = packet->data;
  av_buffer_unref(&packet);  // the views hold their own references
  EXPECT_TRUE(whole.wrapsFFmpegBuffer());
  EXPECT_EQ(whole.data(), memory);
  EXPECT_EQ(whole.size(), 100u);
  EXPECT_EQ(part.data(), memory + 10);
  EXPECT_EQ(part.size(), 20u);
  EXPECT_EQ(part.data()[0], 10);
}

TEST(BlockBufferTest, RefusesViewsOutsideTheBuffer) {
  AVBufferRef* packet = av_buffer_alloc(16);
  // 8 + 9 = 17 runs past the 16 bytes. The next view ends inside but starts one byte early, and
  // the third stops exactly at the end, which is allowed.
  EXPECT_TRUE(BlockBuffer::wrap(packet, packet->data + 8, 9).isEmpty());
  EXPECT_TRUE(BlockBuffer::wrap(packet, packet->data - 1, 2).isEmpty());
  EXPECT_FALSE(BlockBuffer::wrap(packet, packet->data + 8, 8).isEmpty());
  EXPECT_TRUE(BlockBuffer::wrap(nullptr).isEmpty());
  av_buffer_unref(&packet);
}

TEST(SampleBufferTest, AudioTimingAndPacketDescriptions) {
  AudioStreamBasicDescription asbd;
  asbd.mSampleRate = 48000;
  asbd.mFormatID = fourCC(".mp3");
  asbd.mFramesPerPacket = 1152;
  asbd.mChannelsPerFrame = 2;
  auto format = FormatDescription::createAudio(asbd);
  ASSERT_TRUE(format);
  EXPECT_EQ(format->mediaType(), kMediaTypeAudio);
  EXPECT_EQ(format->mediaSubType(), fourCC(".mp3"));

  BlockBuffer bytes = BlockBuffer::fromBytes(QByteArray(300, 'x'));
  // One timing entry serves both packets, so the duration is 2 × 1152 = 2304 units of 1/48000 s.
  // The packets cover bytes 0 to 99 and 100 to 299, which ends exactly with the 300 bytes of data.
  auto sample = SampleBuffer::create(format, bytes, 2, {{MediaTime::make(1152, 48000), MediaTime::make(0, 48000),
                                                         MediaTime::make(0, 48000)}},
                                     {{0, 0, 100}, {100, 0, 200}});
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->duration(), MediaTime::make(2304, 48000));
  EXPECT_EQ(sample->packetDescriptions().size(), 2u);
  EXPECT_EQ(sample->mediaType(), kMediaTypeAudio);
  // A packet past the data, or a timing table of the wrong length, makes no sample.
  EXPECT_FALSE(SampleBuffer::create(format, bytes, 1, {}, {{250, 0, 100}}));
  // Two timing entries for three samples are neither one entry for all nor one entry each.
  EXPECT_FALSE(SampleBuffer::create(format, bytes, 3, {{}, {}}));
  EXPECT_FALSE(SampleBuffer::create(nullptr, bytes, 1, {}));
}

TEST(SampleBufferTest, PictureMustMatchItsDescription) {
  auto picture = PixelBuffer::create(8, 4, kPixelFormat_32ARGB);
  auto matching = FormatDescription::createForImageBuffer(*picture);
  EXPECT_EQ(matching->dimensions(), (VideoDimensions{8, 4}));
  EXPECT_EQ(matching->mediaSubType(), kPixelFormat_32ARGB);
  auto sample = SampleBuffer::createForImageBuffer(picture, matching, {MediaTime::make(1, 25), MediaTime::zero(), MediaTime::zero()});
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->imageBuffer(), picture);
  EXPECT_FALSE(sample->doNotDisplay());
  sample->setAttachment(kSampleAttachmentKey_DoNotDisplay, true);
  EXPECT_TRUE(sample->doNotDisplay());
  // Same pixel format, but 4 columns against the picture's 8: the size alone is enough to refuse.
  EXPECT_FALSE(SampleBuffer::createForImageBuffer(picture, FormatDescription::createVideo(kPixelFormat_32ARGB, 4, 4),
                                                  {}));
}

TEST(FormatDescriptionTest, EqualityAndKinds) {
  auto a = FormatDescription::createVideo(fourCC("apch"), 1920, 1080, {{"FieldCount", 1}});
  auto b = FormatDescription::createVideo(fourCC("apch"), 1920, 1080, {{"FieldCount", 1}});
  auto c = FormatDescription::createVideo(fourCC("apch"), 1920, 1080, {{"FieldCount", 2}});
  // a and b are separate objects, so equality compares contents, down to the extensions: c differs
  // from them in FieldCount alone.
  EXPECT_TRUE(a->equalTo(*b));
  EXPECT_FALSE(a->equalTo(*c));
  auto timecode = FormatDescription::createTimeCode(kTimeCodeFormatType_TimeCode32, MediaTime::make(1001, 30000), 30,
                                                    TimeCodeFormatDescription::kFlagDropFrame);
  EXPECT_EQ(timecode->mediaType(), kMediaTypeTimeCode);
  EXPECT_EQ(timecode->timeCodeDescription().mediaSubType, fourCC("tmcd"));
  EXPECT_EQ(timecode->timeCodeDescription().frameQuanta, 30u);
  EXPECT_EQ(timecode->frameDuration(), MediaTime::make(1001, 30000));
  AudioStreamBasicDescription silent;
  EXPECT_FALSE(FormatDescription::createAudio(silent));
}
