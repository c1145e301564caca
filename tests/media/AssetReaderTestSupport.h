#pragma once

// Readers on the generated media: finding the files, loading, reading the video samples.

#include "DispatchQueue.h"
#include "FormatDescription.h"
#include "SampleBuffer.h"
#include "TestSupport.h"
#include "VNKAssetReader.h"
#include "VNKFFmpegMovieAssetReader.h"

#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace AssetReaderTestSupport {

// A file of the generated media set.
using TestSupport::mediaFixture;
inline QUrl fixtureURL(const QString& name) { return TestSupport::mediaFixtureURL(name); }

struct LoadOutcome {
  int handlerCalls = 0;
  std::thread::id handlerThread;
  QString handlerQueue;  // the label of the queue the handler ran on, if any
};

// Loads the reader's information and waits for the handler, then for the load to let the reader
// go: a second call of the handler would come before that.
inline LoadOutcome loadInfo(VNKAssetReader& reader, bool withMetadata = false) {
  const long owners = reader.weak_from_this().use_count();
  struct Seen {
    std::atomic<int> calls{0};
    std::thread::id thread;
    QString queue;
    DispatchSemaphore first;
  };
  auto seen = std::make_shared<Seen>();
  reader.loadInfoWithMetadata(withMetadata, [seen] {
    if (seen->calls.fetch_add(1) != 0) return;
    seen->thread = std::this_thread::get_id();
    if (DispatchQueue* queue = DispatchQueue::current()) seen->queue = queue->label();
    seen->first.signal();
  });
  EXPECT_TRUE(seen->first.wait(TestSupport::kPatience)) << "the load handler never ran";
  EXPECT_TRUE(TestSupport::waitUntil([&] { return reader.weak_from_this().use_count() <= owners; }))
      << "the load kept the reader";
  return LoadOutcome{seen->calls.load(), seen->thread, seen->queue};
}

// A movie reader on `path`, loaded, and unless told otherwise ready to read from its in point.
inline std::shared_ptr<VNKFFmpegMovieAssetReader> openMovie(const QString& path, bool initReading = true) {
  auto reader = std::make_shared<VNKFFmpegMovieAssetReader>(QUrl::fromLocalFile(path));
  loadInfo(*reader);
  if (initReading && reader->isValid()) {
    reader->initReading();
    reader->calculateInOutPoints();
  }
  return reader;
}

// The video samples from where the reader stands to its end, in decode order; `limit` at most.
inline std::vector<SampleBuffer::Ptr> videoSamples(VNKAssetReader& reader, size_t limit = SIZE_MAX) {
  std::vector<SampleBuffer::Ptr> samples;
  // A bound keeps a reader that never finishes from spinning.
  for (int polls = 0; polls < 200000 && samples.size() < limit; ++polls) {
    int32_t track = -1;
    SampleBuffer::Ptr sample = reader.nextSampleBufferForTrackIndex(&track);
    if (!sample) {
      if (reader.finishedReading()) break;
      continue;
    }
    if (sample->mediaType() == kMediaTypeVideo) samples.push_back(std::move(sample));
  }
  return samples;
}

// A movie of the generated set with all its video samples, in decode order.
struct Movie {
  std::shared_ptr<VNKFFmpegMovieAssetReader> reader;
  FormatDescription::Ptr format;  // the first sample's
  std::vector<SampleBuffer::Ptr> samples;
};

inline Movie readVideoSamples(const QString& name) {
  Movie movie;
  movie.reader = openMovie(mediaFixture(name));
  if (!movie.reader->isValid()) return movie;
  movie.samples = videoSamples(*movie.reader);
  if (!movie.samples.empty()) movie.format = movie.samples.front()->formatDescription();
  return movie;
}

}  // namespace AssetReaderTestSupport
