/*
 * Gives tests scratch folders, bounded waits, runs of outside programs and digests for comparing
 * pictures. The scratch root has to be set before the first temporary folder is made. The waits
 * poll a condition against a steady clock; spinMainQueueUntil() and runMainQueuePast() run Qt
 * events meanwhile, waitUntil() does not. The ffmpeg helpers are layers over runProgram(), the
 * upper ones turning a failed run into a test failure.
 */
#include "TestSupport.h"

#include "DispatchQueue.h"
#include "PixelBuffer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <atomic>
#include <memory>
#include <thread>

namespace TestSupport {

namespace {
// A function's static is made on first use, so it is ready even for a call made during static
// initialisation.
QString& rootStorage() {
  static QString root;
  return root;
}
}  // namespace

void setScratchRoot(const QString& root) { rootStorage() = root; }

QString scratchRoot() { return rootStorage(); }

QString makeTempDir(const QString& hint) {
  QString path = scratchRoot() + "/" + hint + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  QDir().mkpath(path);
  return path;
}

// The condition is checked before any event runs, so one that already holds returns at once. The
// timeout is checked between rounds only; a handler that blocks can outlast it.
bool spinMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Does not wait: a timer that is not yet due stays pending.
void drainMainQueue() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool runMainQueuePast(std::chrono::milliseconds delay) {
  // Shared with the marker, which may still run after a wait that gave up.
  auto reached = std::make_shared<std::atomic<bool>>(false);
  DispatchQueue::main().after(delay, [reached] { reached->store(true); });
  // The marker cannot run before `delay`, so the patience is added on top: a 200 ms delay gives up
  // after 200 ms plus kPatience.
  return spinMainQueueUntil([&] { return reached->load(); }, delay + kPatience);
}

// For conditions another thread fulfils. Called on the main thread, it holds up main queue work,
// so a condition depending on that would time out.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // Asks once more, since the condition may have come true while this thread was not scheduled.
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::yield();
  }
  return true;
}

QString mediaFixture(const QString& name) {
  return QProcessEnvironment::systemEnvironment().value("CALDRANE_MEDIA_DIR") + "/" + name;
}

QUrl mediaFixtureURL(const QString& name) { return QUrl::fromLocalFile(mediaFixture(name)); }

ProgramRun runProgram(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout) {
  QProcess process;
  process.start(program, arguments);
  ProgramRun run;
  // A non-zero exit still counts as finished and keeps its code. A crash, a timeout or a program
  // that could not start does not, and gives -1 with whatever output was read.
  run.finished = process.waitForFinished(int(timeout.count())) && process.exitStatus() == QProcess::NormalExit;
  if (!run.finished) {
    process.kill();
    process.waitForFinished();
  }
  run.exitCode = run.finished ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

ProgramRun ffmpeg(const QStringList& arguments) {
  // Without a standard input ffmpeg cannot ask about overwriting, so -y answers beforehand.
  return runProgram("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
}

QByteArray runFFmpeg(const QStringList& arguments) {
  const ProgramRun run = ffmpeg(arguments);
  if (!run.succeeded()) {
    // Not fatal: the test goes on with empty bytes, from which ffmpegFrameMD5s() makes an empty
    // list.
    ADD_FAILURE() << "ffmpeg " << arguments.join(' ').toStdString() << ": " << run.err.toStdString();
    return {};
  }
  return run.out;
}

QStringList ffmpegFrameMD5s(const QString& path, const QStringList& output) {
  const QByteArray text = runFFmpeg(QStringList{"-i", path, "-map", "0:v"} + output + QStringList{"-f", "framemd5", "-"});
  QStringList digests;
  for (const QByteArray& line : text.split('\n')) {
    if (line.isEmpty() || line.startsWith('#')) continue;
    // The digest is the last comma-separated field of a frame's line, after numbers such as its
    // stream, times and size; header lines start with '#'.
    digests << QString::fromLatin1(line.split(',').last().trimmed());
  }
  return digests;
}

// Copies just the bytes that hold pixels, so padding at the end of rows cannot make equal pictures
// differ.
QByteArray visibleRows(const PixelBuffer& picture) {
  const qsizetype rowBytes = qsizetype(PixelBuffer::minimumBytesPerRow(picture.pixelFormat(), picture.width()));
  QByteArray rows;
  rows.reserve(rowBytes * picture.height());
  for (int32_t y = 0; y < picture.height(); ++y) rows.append(reinterpret_cast<const char*>(picture.row(y)), rowBytes);
  return rows;
}

QString md5Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString pictureMD5(const PixelBuffer& picture) { return md5Hex(visibleRows(picture)); }

AudioStreamBasicDescription linearPCM(double rate, uint32_t channels, uint32_t bits, uint32_t flags,
                                      uint32_t bytes) {
  AudioStreamBasicDescription format;
  format.mSampleRate = rate;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = flags;
  const uint32_t container = bytes ? bytes : bits / 8;
  const bool planar = flags & kAudioFormatFlagIsNonInterleaved;
  // A planar buffer holds one channel, an interleaved one all of them. Two channels of 24 bits
  // with `bytes` 0 take 24 / 8 = 3 bytes a sample: 6 a frame interleaved, 3 planar. With `bytes` 4
  // that is 8 and 4.
  format.mBytesPerPacket = format.mBytesPerFrame = planar ? container : channels * container;
  format.mFramesPerPacket = 1;
  format.mChannelsPerFrame = channels;
  format.mBitsPerChannel = bits;
  return format;
}

// Keeps ASCII letters and digits, as GoogleTest parameter names need: "1080i 50" becomes
// "1080i_50". Different texts can end up the same, as "a-b" and "a b" do, so callers must keep
// theirs distinct.
std::string testName(std::string_view text) {
  std::string name(text);
  for (char& c : name) {
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit) c = '_';
  }
  return name.empty() ? std::string("_") : name;
}

}  // namespace TestSupport
