// Demux throughput of one sequential pass over a large movie through the reader's own input
// (VNKFileContext, pages prepared as the reader prepares them), against libavformat opening the
// file by path. Cold runs drop the file from the page cache first, since our input never leaves
// it there; the warm peer keeps it cached.
#include "DispatchQueue.h"
#include "VNKAssetReader.h"
#include "VNKFileContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// Stands in the reader's place when demux calls preparePages; its empty URL does no harm here
// because libavformat, not this object, reads the packets.
struct Reporter : VNKAssetReader {
  Reporter() : VNKAssetReader(QUrl()) {}
};

// The map is created on the first call. main fills it before registerBenchmarks walks it, and
// BM_MovieDemux looks its key up with at(), which throws for a key that was not entered.
std::map<std::string, QString>& movies() {
  static std::map<std::string, QString> paths;
  return paths;
}

QString mediaFolder() {
  QString folder = QProcessEnvironment::systemEnvironment().value("CALDRANE_BENCH_MEDIA_DIR");
  if (folder.isEmpty()) folder = QDir::tempPath() + "/caldrane-bench-media";
  QDir().mkpath(folder);
  return folder;
}

// 20 s of 1280x720 MPEG-2 at 50 Mbit/s with stereo PCM, made once.
QString makeMovie(const QString& folder, const QString& extension) {
  const QString path = folder + "/movie720." + extension;
  // A missing file reports size 0. A movie that is already there is used whatever its contents, so
  // after a change to the arguments below the old file has to be deleted or the name changed.
  if (QFileInfo(path).size() > 0) return path;
  // ffmpeg writes under the .part name and the rename follows only on success, so an interrupted
  // run never leaves half a movie under the final name. The explicit -f is needed because the
  // .part ending tells ffmpeg nothing about the container.
  const QString part = path + ".part";
  const QStringList arguments = {
      "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25", "-f", "lavfi", "-i",
      "sine=r=48000", "-t", "20", "-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-b:v", "50M", "-minrate", "50M",
      "-maxrate", "50M", "-bufsize", "17825792", "-g", "12", "-bf", "2", "-c:a", "pcm_s16le", "-ac", "2", "-f",
      extension, part};
  std::fprintf(stderr, "making %s\n", qPrintable(path));
  if (QProcess::execute("ffmpeg", arguments) != 0 || !QFile::rename(part, path)) {
    std::fprintf(stderr, "could not make %s with ffmpeg\n", qPrintable(path));
    std::exit(1);
  }
  // Written back now, so the cold runs can drop every page.
  int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return path;
}

void dropFromPageCache(const QString& path) {
  int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // A length of 0 reaches to the end of the file. The call drops only pages already written to
  // disk, which is why makeMovie syncs a new movie.
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// The average frame size as the reader estimates it: file size over duration in frames.
int64_t averageFrameSize(const AVStream* video, int64_t lastPacketDuration, int64_t fileSize) {
  // Returns 0 wherever the estimate cannot be made: no duration, no frame rate to fall back on, or
  // less than one frame.
  if (video->duration <= 0 || video->duration == AV_NOPTS_VALUE) return 0;
  int64_t ticks = lastPacketDuration;
  // Without a packet duration one frame period is taken from the frame rate: at 25 frames per
  // second and a time base of 1/12800 that is 512 ticks.
  if (ticks <= 0 && video->r_frame_rate.num > 0) ticks = av_rescale_q(1, av_inv_q(video->r_frame_rate), video->time_base);
  // With that time base, 20 s last 256000 ticks, and 256000 / 512 gives 500 frames; a file of
  // 125,000,000 bytes then averages 250,000 bytes per frame.
  const int64_t frames = ticks > 0 ? video->duration / (int64_t(video->time_base.num) * ticks) : 0;
  return frames > 0 ? fileSize / frames : 0;
}

// Both counts stay 0 when the movie does not open.
struct Pass {
  int64_t packets = 0;
  int64_t videoPackets = 0;
};

// Open, probe, read every packet, close; with a context, pages are prepared after ten video packets.
Pass demux(const QString& path, VNKFileContext* context, const std::shared_ptr<Reporter>& reporter) {
  Pass pass;
  const QByteArray name = QFile::encodeName(path);
  AVFormatContext* format = avformat_alloc_context();
  AVIOContext* io = nullptr;
  if (context) {
    context->open(path, VNKFileContext::isMXFPath(path));
    io = context->createIOContext();
    format->pb = io;
    // The flag tells libavformat that the I/O context belongs to the caller, so
    // avformat_close_input leaves it alone and it has to be freed here.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  // On failure avformat_open_input frees the format context itself, so only the I/O context is
  // left to release.
  if (avformat_open_input(&format, name.constData(), nullptr, nullptr) != 0) {
    VNKFileContext::freeIOContext(&io);
    return pass;
  }
  avformat_find_stream_info(format, nullptr);
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int audioTracks = 0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++audioTracks;
  }
  AVPacket* packet = av_packet_alloc();
  int64_t largest = 0, lastDuration = 0;
  // Without a context this starts out true, which keeps the preparePages call below from ever
  // touching a null pointer.
  bool prepared = context == nullptr;
  while (av_read_frame(format, packet) >= 0) {
    ++pass.packets;
    if (packet->stream_index == video) {
      ++pass.videoPackets;
      // Only the first ten video packets are sampled, for the largest size and the latest duration
      // that preparePages needs.
      if (pass.videoPackets <= 10) {
        largest = std::max<int64_t>(largest, packet->size);
        lastDuration = packet->duration;
      }
    }
    benchmark::DoNotOptimize(packet->data);
    av_packet_unref(packet);
    // The count stays at 10 while audio packets follow the tenth picture, so the flag is what
    // limits this to one call. A movie with fewer than ten video packets, or with no video stream,
    // never gets here, so the stream index below is valid.
    if (!prepared && pass.videoPackets == 10) {
      prepared = true;
      context->preparePages(largest, averageFrameSize(format->streams[video], lastDuration, context->fileSize()),
                            audioTracks, reporter);
    }
  }
  av_packet_free(&packet);
  // The order matters: the format context goes first because it uses the I/O context, then the I/O
  // context, and last the file context behind it.
  avformat_close_input(&format);
  VNKFileContext::freeIOContext(&io);
  if (context) context->close();
  return pass;
}

// Context and Path both start each pass with the file dropped from the page cache; PathWarm leaves
// it there.
enum class Input { Context, Path, PathWarm };

void BM_MovieDemux(benchmark::State& state, const std::string& key, Input input) {
  const QString path = movies().at(key);
  const int64_t size = QFileInfo(path).size();
  auto reporter = std::make_shared<Reporter>();
  int64_t packets = 0, videoPackets = 0;
  uint64_t diskBytes = 0, diskReads = 0;
  for (auto _ : state) {
    // Emptying the cache and running pending events are kept out of the measured time.
    state.PauseTiming();
    if (input != Input::PathWarm) dropFromPageCache(path);
    QCoreApplication::processEvents();  // the read watchdogs' checks
    state.ResumeTiming();
    if (input == Input::Context) {
      // A new context for each pass, so its disk counters cover that pass alone. They are read
      // after demux has closed it, so close() must leave them standing.
      VNKFileContext context;
      const Pass pass = demux(path, &context, reporter);
      packets += pass.packets;
      videoPackets += pass.videoPackets;
      diskBytes += context.bytesReadFromDisk();
      diskReads += context.diskReads();
    } else {
      const Pass pass = demux(path, nullptr, nullptr);
      packets += pass.packets;
      videoPackets += pass.videoPackets;
    }
  }
  const auto passes = double(state.iterations());
  // Counts the file's size once per pass, not the bytes really read, so the throughput of the
  // three inputs can be compared directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
  state.SetItemsProcessed(packets);
  state.counters["fileMB"] = double(size) / 1e6;
  if (input == Input::Context) {
    // A ratio of 1 means that as many bytes came from disk as the file holds: 250 MB over two
    // passes of a 125 MB movie. Anything above that is data read more than once or not needed.
    state.counters["diskBytesRatio"] = double(diskBytes) / passes / double(size);
    // For example, 40 disk reads over 500 video packets give 8. Without video packets the figure
    // is 0 rather than a division by zero.
    state.counters["pageReadsPer100Frames"] = videoPackets ? 100.0 * double(diskReads) / double(videoPackets) : 0;
  }
}

void registerBenchmarks() {
  const struct {
    const char* name;
    Input input;
  } inputs[] = {{"context", Input::Context}, {"path_cold", Input::Path}, {"path_warm", Input::PathWarm}};
  // Gives names such as BM_MovieDemux/mov/path_cold, which a filter on the command line can pick
  // from. The movies must be in the map by now, since an empty map registers nothing.
  for (const auto& [key, path] : movies()) {
    for (const auto& input : inputs) {
      benchmark::RegisterBenchmark(("BM_MovieDemux/" + key + "/" + input.name).c_str(), BM_MovieDemux, key,
                                   input.input)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The input logs through the shared technical log: keep it away from the user's folders.
  QTemporaryDir home;
  // Set before the application object and the first use of the log, so that neither sees the
  // user's own folders. The movies are not affected: their folder comes from its own variable or
  // the temporary directory.
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
    setenv(variable, QFile::encodeName(home.path()).constData(), 1);
  }
  QCoreApplication app(argc, argv);
  DispatchQueue::attachMainQueue();
  benchmark::Initialize(&argc, argv);
  const QString folder = mediaFolder();
  for (const char* extension : {"mov", "mxf"}) {
    // Both movies are made before any benchmark is chosen, so a filtered run still needs ffmpeg
    // the first time.
    movies()[extension] = makeMovie(folder, extension);
    benchmark::AddCustomContext(std::string("movie.") + extension, movies()[extension].toStdString());
  }
  registerBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
