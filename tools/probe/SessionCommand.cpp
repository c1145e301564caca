// caldrane-probe session: plays one file through a decompression session, with no engine and no
// output device, and prints what each output frame gets.
#include <QFileInfo>
#include <QRegularExpression>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "DispatchQueue.h"
#include "PixelBuffer.h"
#include "ProbeCommands.h"
#include "VNKAssetReader.h"
#include "VNKDecompressionSession.h"

namespace {

using namespace std::chrono_literals;

// The output frame duration is optional here just to show whether it was given; the command
// refuses to run without it. An unset in or out point leaves the session's own.
struct SessionRequest {
  QString file;
  std::optional<MediaTime> outputFrameDuration;
  std::optional<double> inPoint;
  std::optional<double> outPoint;
  PictureOptions picture;
};

// N/D seconds, both whole and positive.
std::optional<MediaTime> durationNamed(const QString& text) {
  // Nine digits at most keep both numbers below 2^31, so neither the parsing nor the cast to
  // int32_t can overflow.
  static const QRegularExpression pattern(R"(^(\d{1,9})/(\d{1,9})$)");
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const int64_t value = match.captured(1).toLongLong();
  const int64_t scale = match.captured(2).toLongLong();
  // The pattern lets zeros through, so 0/25 and 1/0 are turned away here.
  if (value <= 0 || scale <= 0 || scale > INT32_MAX) return std::nullopt;
  return MediaTime::make(value, int32_t(scale));
}

// The session's reports, for the probe to wait on.
class WaitingDelegate : public VNKDecompressionSessionDelegate {
 public:
  // The session's reports only raise flags, and the command's thread sleeps until the one it needs
  // is up. Flags are never lowered, so a report that comes before the wait begins is not lost.
  void decompressionSessionDidInitialize(VNKSessionBase*) override { set(initialized_); }
  void decompressionSessionIsReadyForPlayback(VNKSessionBase*) override { set(ready_); }
  void decompressionSessionDidReadAllFrames(VNKSessionBase*) override {}
  void decompressionSessionDidDecompressAllFrames(VNKSessionBase*) override {}
  bool shouldInverseFieldOrder() override { return false; }

  bool waitForInitialized(std::chrono::seconds timeout) { return wait(initialized_, timeout); }
  bool waitForReady(std::chrono::seconds timeout) { return wait(ready_, timeout); }

 private:
  void set(bool& flag) {
    {
      // The flag changes under the mutex, otherwise a waiter that has just tested it and is about
      // to sleep could miss the notification.
      std::lock_guard lock(mutex_);
      flag = true;
    }
    cv_.notify_all();
  }
  bool wait(bool& flag, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wake-ups, and its last value is the result: false
    // means that the time ran out.
    return cv_.wait_for(lock, timeout, [&] { return flag; });
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool initialized_ = false;
  bool ready_ = false;
};

// Sample frames at 48 kHz of output frame `index`, as an output device asks them: the samples
// before its end less those before its start, each rounded to nearest (1920 at 1/25 s; 1602, 1601,
// 1602, 1601, 1602 at 1001/30000 s).
uint64_t audioFramesOfOutputFrame(const MediaTime& frame, int64_t index) {
  // Counts from the start of playback, so that rounding never adds up over frames. At 1001/30000
  // the totals are 1602, 3203 and 4805, which gives 1602, 1601 and 1602 per frame. Adding `scale`
  // before dividing by twice `scale` rounds to nearest. The product needs 128 bits: with a
  // nine-digit value it would pass 64 bits after some 96,000 frames.
  auto upTo = [&](int64_t frames) {
    const __int128 scale = frame.timescale();
    return uint64_t((2 * __int128(frames) * frame.value() * 48000 + scale) / (2 * scale));
  };
  return upTo(index + 1) - upTo(index);
}

// Until a movie has a few pictures beyond those held back, or has decoded everything, so that
// what is handed out does not depend on the decoding speed.
bool waitForPicturesAhead(const VNKDecompressionSession& session, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Compares by order, so statuses after this one also end the wait. Without this test the last
    // pictures of a file could never reach the count asked for below.
    if (session.status() >= SessionStatusAllDecompressed) return true;
    // With two times still unordered, for example, five buffered pictures are needed.
    if (session.bufferedPictureCount() >= session.unorderedPresentationTimeCount() + 3) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(200us);
  }
}

}  // namespace

int runSessionCommand(const QStringList& arguments, FILE* out, FILE* err) {
  constexpr const char* kPrefix = "caldrane-probe session";
  SessionRequest request;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
    const QString value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
    bool ok = true;
    if (takePictureOption(arguments, i, request.picture, ok)) {
      // --format, --size or --frames
    } else if (option == "--output-duration") {
      request.outputFrameDuration = durationNamed(value);
      ok = request.outputFrameDuration.has_value();
      ++i;
    } else if (option == "--in" || option == "--out") {
      const double seconds = value.toDouble(&ok);
      ok = ok && seconds >= 0;
      (option == "--in" ? request.inPoint : request.outPoint) = seconds;
      ++i;
    } else if (!option.startsWith("--") && request.file.isEmpty()) {
      request.file = option;
    } else {
      ok = false;
    }
    // `option` was bound before `i` moved on, so the message names the option and not its value.
    if (!ok) return refuseArguments(err, kPrefix, "bad option '" + option + "'");
  }
  if (request.file.isEmpty() || !request.outputFrameDuration) {
    return refuseArguments(err, kPrefix, "FILE --output-duration N/D");
  }
  if (!fileIsThere(request.file, err)) return 1;

  auto queue = DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.probe.session"));
  auto delegate = std::make_shared<WaitingDelegate>();
  auto session = VNKDecompressionSession::initWithFileURL(
      QUrl::fromLocalFile(QFileInfo(request.file).absoluteFilePath()), delegate, queue);
  // Each way out after this point has to go through here. The empty block runs last on the serial
  // queue, so work queued before it has finished when the function returns and its locals go.
  auto finish = [&](int code) {
    session->discard();
    queue->sync([] {});
    return code;
  };
  if (!delegate->waitForInitialized(120s)) {
    printCannotRead(err, kPrefix, request.file, QStringLiteral("the session did not initialise within two minutes"));
    return finish(1);
  }
  // Initialised just means that the session has reported back; whether it can play the file is a
  // separate question.
  if (!session->isValid()) {
    const std::shared_ptr<VNKAssetReader> reader = session->asset();
    // Tells a file that the reader refused from one that the reader accepted but the session did
    // not. A session without any reader counts as the former.
    const bool readerFailed = !reader || reader->validationError() != VNKAssetValidationNoError;
    printCannotRead(err, kPrefix, request.file,
                    readerFailed ? readerProblem(reader.get()) : QStringLiteral("the session does not take it"));
    return finish(1);
  }
  const MediaTime frame = *request.outputFrameDuration;
  bool started = false;
  // The settings go in on the session's queue, in one block that ends with startBuffering, so
  // buffering begins with all of them in place. sync waits for the block, which is why it may
  // capture locals by reference and `started` can be read right after.
  queue->sync([&] {
    if (request.inPoint) session->setInPoint(*request.inPoint);
    if (request.outPoint) session->setOutPoint(*request.outPoint);
    session->setBufferFormat(request.picture.format);
    // A size of 0 x 0 stands for no size asked for.
    session->setDecompressSize(request.picture.size ? QSizeF(*request.picture.size) : QSizeF(0, 0));
    session->setOutputFrameDuration(frame);
    started = session->startBuffering();
  });
  if (!started) {
    std::fprintf(err, "%s: the session did not start (no decoder for this file?)\n", kPrefix);
    return finish(1);
  }
  if (!delegate->waitForReady(300s)) {
    std::fprintf(err, "%s: never ready\n", kPrefix);
    return finish(1);
  }

  const bool withSound = session->content() == SessionContentHasAudio;
  // A still image or a file with sound alone has no run of pictures to wait for, so
  // waitForPicturesAhead is skipped for them.
  const bool isMovie = !session->isStillImage() && session->asset()->assetType() != VNKAssetTypeAudioOnly;
  std::optional<int64_t> previous;
  // A negative frame count means no limit; the loop then ends when there is no picture left and
  // playing has finished.
  for (int64_t index = 0; request.picture.frames < 0 || index < request.picture.frames; ++index) {
    if (isMovie && !waitForPicturesAhead(*session, 300s)) {
      std::fprintf(err, "%s: decoding stalled at output frame %lld\n", kPrefix,
                   static_cast<long long>(index));
      return finish(1);
    }
    SampleBuffer::Ptr picture;
    uint64_t audio = 0;
    bool finished = false;
    const uint64_t wanted = audioFramesOfOutputFrame(frame, index);
    // Picture, sound and end are taken in one block, so no other work on the queue can come
    // between them. Each pass asks for one picture and its share of sound, as a single output
    // frame does.
    queue->sync([&] {
      picture = session->nextVideoSampleBuffer();
      // `audio` stays 0 when the file has no sound or the session does not give the samples.
      if (withSound && session->nextAudioSamples(wanted)) audio = wanted;
      finished = session->isFinishedPlaying();
    });
    if (!picture) {
      // A movie may lack a picture for one frame and go on, and that frame still counts towards
      // the limit. For the other kinds the first missing picture is the end.
      if (finished || !isMovie) break;
      std::fprintf(out, "frame=%lld picture=none audio=%llu\n", static_cast<long long>(index),
                   static_cast<unsigned long long>(audio));
      continue;
    }
    // The source picture's number, from its time on its own frame grid.
    const MediaTime pts = picture->presentationTimeStamp();
    const MediaTime length = picture->duration();
    // The time is brought to the duration's timescale and divided by the duration's value. A
    // picture at 120/1000 s lasting 1/25 s becomes 3/25, so number 3; one at 3003/30000 lasting
    // 1001/30000 is also number 3. A duration of zero gives 0 instead of a division by zero.
    const int64_t source =
        length.value() > 0
            ? pts.convertScale(length.timescale(), MediaTime::RoundingMethod::RoundHalfAwayFromZero).value() /
                  length.value()
            : 0;
    std::fprintf(out, "frame=%lld picture=%lld", static_cast<long long>(index), static_cast<long long>(source));
    if (previous && source == *previous) std::fprintf(out, " repeat");
    // Going from picture 4 to picture 7 prints drop=2, for pictures 5 and 6.
    if (previous && source > *previous + 1)
      std::fprintf(out, " drop=%lld", static_cast<long long>(source - *previous - 1));
    std::fprintf(out, " audio=%llu\n", static_cast<unsigned long long>(audio));
    // Frames without a picture skip this line, so repeats and drops are measured from the last
    // picture that was really given.
    previous = source;
  }
  return finish(0);
}
