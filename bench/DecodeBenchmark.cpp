// Decode and convert a whole movie to an output format through the reader and the decoder the
// factory picks; prints the pictures and the frames per second (wall clock), nothing hashed.
//   bench_decode FILE 2vuy|v210 [WxH]
#include "DispatchQueue.h"
#include "PixelBuffer.h"
#include "VNKAssetReader.h"
#include "VNKDecoder.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <chrono>
#include <cstdio>

namespace {

struct Counter : VNKDecoderDelegateProtocol {
  int pictures = 0;
  int failures = 0;
  void didDecompressSampleBuffer(const SampleBuffer::Ptr&, const MediaTime&) override { ++pictures; }
  void decodingFailedForPresentationTimestamp(const MediaTime&) override { ++failures; }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_decode FILE 2vuy|v210 [WxH]\n");
    return 2;
  }
  // Any text other than exactly "v210" selects the 8-bit format, without an error.
  const uint32_t format = QString(argv[2]) == "v210" ? kPixelFormat_422YpCbCr10 : kPixelFormat_422YpCbCr8;
  auto reader = VNKAssetReader::assetReaderWithFileURL(QUrl::fromLocalFile(QFileInfo(argv[1]).absoluteFilePath()));
  if (!reader) return 1;
  // Loading reports through a callback that holds this semaphore by reference, so main waits here
  // before it asks whether the reader is valid.
  DispatchSemaphore loaded;
  reader->loadInfoWithMetadata(false, [&] { loaded.signal(); });
  loaded.wait();
  if (!reader->isValid()) return 1;
  auto decoder = VNKDecoder::copyDecoderForAsset(*reader);
  if (!decoder) return 1;
  Counter counter;
  if (argc > 3) {
    int width = 0, height = 0;
    // Both numbers must parse: "1920x1080" sets the size, while "1920" converts only one and
    // leaves the decoder's dimensions as they were.
    if (std::sscanf(argv[3], "%dx%d", &width, &height) == 2) decoder->setOutputDimensions({width, height});
  }
  decoder->setPixelFormat(format);
  decoder->setDelegate(&counter);
  if (!decoder->setup()) return 1;
  reader->initReading();
  reader->calculateInOutPoints();
  // The clock starts after loading and setup, so the rate leaves their cost out.
  const auto start = std::chrono::steady_clock::now();
  while (auto sample = reader->nextSampleBufferForTrackIndex(nullptr)) {
    // Samples of other media are dropped, but the time spent reading them still counts.
    if (sample->mediaType() == kMediaTypeVideo) decoder->decodeSampleBuffer(sample, true);
  }
  // Comes before the second clock reading, so its work is timed too.
  decoder->finish();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 250 pictures in 2 seconds print as "250 2.000000 125.00".
  std::printf("%d %.6f %.2f\n", counter.pictures, seconds, counter.pictures / seconds);
  // A failed picture changes only the exit status; the figures are printed regardless.
  return counter.failures == 0 ? 0 : 1;
}
