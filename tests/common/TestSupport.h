#pragma once

#include "AudioStreamBasicDescription.h"
#include "DispatchQueue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <string_view>

class PixelBuffer;

namespace TestSupport {

// How long a wait for an event may take before the test calls it a hang: far beyond any wait
// that succeeds, also under the sanitizers on a loaded machine.
inline constexpr std::chrono::seconds kPatience{60};

// Root of the private folder tree that the test main creates for this run.
QString scratchRoot();

// A fresh empty folder below the scratch root.
QString makeTempDir(const QString& hint);

// Runs posted main-queue work until `done` holds or the timeout passes; returns `done()`.
bool spinMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience);

// Runs every main-queue block posted so far.
void drainMainQueue();

// Runs the main queue until a marker posted `delay` from now has run. Main-queue blocks run in
// deadline order, so every block due before then has run too; false when the marker never ran.
bool runMainQueuePast(std::chrono::milliseconds delay);

// Holds a serial queue with a block that waits until open() (or a hang's worth of time), so that
// work queued meanwhile runs only then.
class QueueGate {
 public:
  explicit QueueGate(DispatchQueue& queue) {
    queue.async([opened = opened_.get_future().share()] { opened.wait_for(kPatience); });
  }
  ~QueueGate() { open(); }
  QueueGate(const QueueGate&) = delete;
  QueueGate& operator=(const QueueGate&) = delete;
  void open() {
    if (!isOpen_) opened_.set_value();
    isOpen_ = true;
  }

 private:
  std::promise<void> opened_;
  bool isOpen_ = false;
};

// Polls `done` until it holds or the timeout passes; returns `done()`. For state that other
// threads change without telling anyone.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience);

// A file of the generated media set (the `media_fixtures` test makes it in CALDRANE_MEDIA_DIR).
QString mediaFixture(const QString& name);
QUrl mediaFixtureURL(const QString& name);

// One run of a program, to its end.
struct ProgramRun {
  bool finished = false;  // ended by itself, within the time allowed
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  bool succeeded() const { return finished && exitCode == 0; }
};

// Runs `program` with `arguments` (no shell) and collects what it printed.
ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      std::chrono::milliseconds timeout = std::chrono::minutes(10));

// Runs the ffmpeg tool quietly, without input from the terminal, overwriting its output files.
ProgramRun ffmpeg(const QStringList& arguments);

// Likewise: its standard output, or a test failure with its messages when it does not succeed.
QByteArray runFFmpeg(const QStringList& arguments);

// The tool's `framemd5` digests of the first video stream of `path`, one per picture, with
// `output` (pixel format, scaler flags, …) before the muxer.
QStringList ffmpegFrameMD5s(const QString& path, const QStringList& output = {});

// The rows of a picture without their padding, one after the other.
QByteArray visibleRows(const PixelBuffer& picture);

// MD5 in hexadecimal, as ffmpeg's framemd5 prints it; of a picture, of its visible rows.
QString md5Hex(const QByteArray& bytes);
QString pictureMD5(const PixelBuffer& picture);

// Linear PCM of `bits` per sample in containers of `bytes` (0: bits / 8), interleaved unless the
// flags say otherwise.
AudioStreamBasicDescription linearPCM(double rate, uint32_t channels, uint32_t bits,
                                      uint32_t flags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked,
                                      uint32_t bytes = 0);

// `text` as a test name: letters and digits kept, everything else an underscore.
std::string testName(std::string_view text);

// Names the cases of a suite whose parameter is a text (a file name, mostly).
struct TextParamName {
  template <typename Text>
  std::string operator()(const ::testing::TestParamInfo<Text>& info) const {
    return testName(std::string_view(info.param));
  }
};

}  // namespace TestSupport
