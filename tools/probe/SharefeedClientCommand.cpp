// caldrane-probe sharefeed-client: a client of a running output's sharefeed. Prints the
// connection, the server information and, asked to, whether the memory handed out can be
// written; then receives frames, logging each with the digests the software output's frame log
// has, and ends with the latency of the frames and how many came.
#include "ProbeCommands.h"

#include "SharefeedClient.h"
#include "SharefeedWire.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Starts the messages on `err` and goes to refuseArguments; the lines on `out` go without it.
constexpr const char* kPrefix = "sharefeed-client";
constexpr int kShortExitCode = 1;
constexpr int kNotConnectedExitCode = 3;
// Silence after which the feed counts as ended.
constexpr auto kIdle = std::chrono::seconds(60);

void printLine(FILE* out, const QByteArray& line) {
  std::fwrite(line.constData(), 1, size_t(line.size()), out);
  std::fputc('\n', out);
  // Flushed line by line, so that a program reading the output through a pipe sees each line when
  // it is printed rather than when the buffer fills.
  std::fflush(out);
}

QByteArray md5Hex(const uint8_t* bytes, size_t size) {
  QCryptographicHash hash(QCryptographicHash::Md5);
  // In pieces, so that no byte count overflows a view's size.
  while (size > 0) {
    const size_t piece = std::min<size_t>(size, size_t(1) << 30);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(bytes), qsizetype(piece)));
    bytes += piece;
    size -= piece;
  }
  return hash.result().toHex();
}

QByteArray pictureMD5(const SharefeedClient::Delivery& delivery) {
  QCryptographicHash hash(QCryptographicHash::Md5);
  for (int32_t y = 0; y < delivery.frame.height; ++y) {
    // Hashes pictureRowBytes from the start of each row, so whatever memory lies between rows does
    // not change the digest.
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(delivery.row(y)), qsizetype(delivery.pictureRowBytes)));
  }
  return hash.result().toHex();
}

// Nearest rank.
long long percentile(std::vector<long long> values, double fraction) {
  // Sorts its own copy, so the caller's values keep their order of arrival.
  std::sort(values.begin(), values.end());
  // Ten values give rank 5 at 0.50, which is index 4, and rank 10 at 0.99, which is index 9. The
  // clamp lifts a rank of 0 to the first value. There must be at least one value, which the caller
  // checks.
  const size_t rank = size_t(std::ceil(fraction * double(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

void printWriteAccess(FILE* out, const char* kind, int descriptor) {
  // A negative descriptor means that there is nothing of this kind to try, and prints no line.
  if (descriptor < 0) return;
  const QString how = SharefeedClient::writeAccess(descriptor);
  printLine(out, how.isEmpty() ? QByteArray("write refused ") + kind
                               : QByteArray("WRITABLE ") + kind + ' ' + how.toUtf8());
}

}  // namespace

int runSharefeedClientCommand(const QStringList& arguments, FILE* out, FILE* err) {
  QString name;
  long long wanted = 0;  // no limit
  QString logPath;
  double waitSeconds = 10;
  bool tryWrite = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    // An option without its value matches none of the branches that need one and ends up as an
    // unknown argument.
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--frames" && hasValue) {
      bool ok = false;
      wanted = arguments[++i].toLongLong(&ok);
      // Zero is refused because `wanted` uses it for no limit.
      if (!ok || wanted < 1) return refuseArguments(err, kPrefix, QStringLiteral("bad frame count '%1'").arg(arguments[i]));
    } else if (argument == "--framelog" && hasValue) {
      logPath = arguments[++i];
    } else if (argument == "--wait" && hasValue) {
      const std::optional<double> seconds = secondsNamed(arguments[++i]);
      if (!seconds) return refuseArguments(err, kPrefix, QStringLiteral("bad wait '%1'").arg(arguments[i]));
      waitSeconds = *seconds;
    } else if (argument == "--try-write") {
      tryWrite = true;
    } else if (argument.startsWith(QLatin1String("--"))) {
      return refuseArguments(err, kPrefix, QStringLiteral("unknown argument '%1'").arg(argument));
    } else if (name.isEmpty()) {
      name = argument;
    } else {
      return refuseArguments(err, kPrefix, QStringLiteral("one feed name only, not also '%1'").arg(argument));
    }
  }
  if (name.isEmpty()) return refuseArguments(err, kPrefix, QStringLiteral("give the feed's name"));
  if (!SharefeedWire::isValidFeedName(name)) {
    return refuseArguments(err, kPrefix, QStringLiteral("bad feed name '%1'").arg(name));
  }
  const QString path = SharefeedWire::socketPath(name);
  if (path.isEmpty()) {
    std::fprintf(err, "%s: no XDG_RUNTIME_DIR for the feeds' folder\n", kPrefix);
    return kNotConnectedExitCode;
  }

  FILE* log = nullptr;
  if (!logPath.isEmpty()) {
    // Opened before connecting, so a bad log path is reported without contacting the feed. The "w"
    // empties an existing file, and the "e" keeps the descriptor from programs this process might
    // start.
    log = std::fopen(QFile::encodeName(logPath).constData(), "we");
    if (!log) {
      std::fprintf(err, "%s: cannot open %s: %s\n", kPrefix, logPath.toUtf8().constData(), std::strerror(errno));
      return 2;
    }
  }
  // Closes the log on every return from here on, and does nothing when no log was asked for.
  struct LogCloser {
    FILE* file;
    ~LogCloser() {
      if (file) std::fclose(file);
    }
  } logCloser{log};

  QString problem;
  // The cap keeps the product within range for llround: 1e9 seconds are 1e12 milliseconds. The
  // default of 10 becomes 10000.
  const auto wait = std::chrono::milliseconds(std::llround(std::min(waitSeconds, 1e9) * 1000));
  std::unique_ptr<SharefeedClient> client = SharefeedClient::connect(path, wait, &problem);
  if (!client) {
    std::fprintf(err, "%s: not connected to %s: %s\n", kPrefix, path.toUtf8().constData(), problem.toUtf8().constData());
    return kNotConnectedExitCode;
  }
  printLine(out, "connected " + name.toUtf8());
  // Comes before serverInfo and frameDuration are used below, since the server's description
  // arrives with this message.
  if (!client->receiveHello(std::chrono::duration_cast<std::chrono::milliseconds>(kIdle), &problem)) {
    std::fprintf(err, "%s: %s\n", kPrefix, problem.toUtf8().constData());
    return kShortExitCode;
  }
  // The server's own text, when it is one line; its keys keep their order.
  QByteArray info = client->hello().serverInfoJSON;
  // Each report on `out` takes one line, so text with line breaks is written again in compact
  // form.
  if (info.contains('\n') || info.contains('\r')) info = QJsonDocument(client->serverInfo()).toJson(QJsonDocument::Compact);
  printLine(out, "info " + info);

  const int64_t frameDuration = client->frameDuration();
  long long frames = 0;
  long long gaps = 0;
  int64_t lastIndex = 0;
  bool triedWrite = false;
  std::vector<long long> latencies;
  // Reserves for the frames asked for, or 4096 without a limit, but never more than 1,048,576, so
  // that a huge --frames does not claim memory up front. The vector still grows beyond that when
  // needed.
  latencies.reserve(size_t(std::min<long long>(wanted > 0 ? wanted : 4096, 1 << 20)));
  bool logFailed = false;

  const SharefeedClient::End end = client->run(
      [&](const SharefeedClient::Delivery& delivery) {
        // Both times become signed before the subtraction, so a receive time earlier than the send
        // time gives a negative latency instead of wrapping round. 5,250,000 ns are stored as 5250
        // us.
        latencies.push_back((int64_t(delivery.receivedNanoseconds) - int64_t(delivery.frame.sentNanoseconds)) / 1000);
        // The index comes from the frame's own time, so frames that were missed show. Without a
        // frame duration the running count takes its place, and no gap can appear.
        const int64_t index = frameDuration > 0 ? delivery.frame.vpts / frameDuration : frames;
        // Counts breaks, not missing frames: index 5 followed by 9 adds one. The first frame has
        // nothing to compare with, so joining a running feed late is no gap.
        if (frames > 0 && index != lastIndex + 1) ++gaps;
        lastIndex = index;
        ++frames;
        // Tried once, on the first frame, because the picture's descriptor comes with a delivery.
        if (tryWrite && !triedWrite) {
          triedWrite = true;
          printWriteAccess(out, "picture", delivery.pictureDescriptor);
          printWriteAccess(out, "audio", client->audioRingDescriptor());
          printWriteAccess(out, "captions", client->captionRingDescriptor());
        }
        if (log && !logFailed) {
          // A dash keeps the column in place when a frame has no sound or no caption.
          const QByteArray audio = delivery.audio ? md5Hex(delivery.audio, delivery.audioBytes) : QByteArray("-");
          const QByteArray caption = delivery.caption ? md5Hex(delivery.caption, delivery.captionBytes) : QByteArray("-");
          const int written = std::fprintf(log, "%" PRId64 " %s %" PRIu64 " %s %" PRId64 " %" PRId64 " %s\n", index,
                                           pictureMD5(delivery).constData(), delivery.frame.samples,
                                           audio.constData(), delivery.frame.vpts, delivery.frame.apts,
                                           caption.constData());
          if (written < 0) {
            // One failed write ends the logging, so the error is printed once. Frames are still
            // received and measured, and the exit code tells of the failure at the end.
            logFailed = true;
            std::fprintf(err, "%s: cannot write %s: %s\n", kPrefix, logPath.toUtf8().constData(), std::strerror(errno));
          }
        }
        // Returning false ends the run: with a limit of 3, the third frame is still counted and
        // logged before it does.
        return wanted == 0 || frames < wanted;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(kIdle));

  // No frame came, so there is no picture memory to try, but the two rings belong to the client
  // and can still be tested.
  if (tryWrite && !triedWrite) {
    printWriteAccess(out, "audio", client->audioRingDescriptor());
    printWriteAccess(out, "captions", client->captionRingDescriptor());
  }
  // Log lines may still sit in the buffer, and an error such as a full disk can show up first when
  // they are forced out. It has to be known before the exit code is chosen.
  if (log && std::fflush(log) != 0) logFailed = true;
  const SharefeedClient::Counters& counters = client->counters();
  // These counts are reported for information and leave the exit code as it is.
  if (counters.badFrames || counters.malformedMessages || counters.unexpectedDescriptors) {
    std::fprintf(err, "%s: frames skipped %" PRIu64 ", messages malformed %" PRIu64 ", descriptors unasked %" PRIu64 "\n",
                 kPrefix, counters.badFrames, counters.malformedMessages, counters.unexpectedDescriptors);
  }
  // percentile cannot take an empty list, so a run without frames prints dashes.
  if (latencies.empty()) {
    printLine(out, "latency us p50 - p99 -");
  } else {
    printLine(out, QByteArray("latency us p50 ") + QByteArray::number(percentile(latencies, 0.50)) + " p99 " +
                       QByteArray::number(percentile(latencies, 0.99)));
  }
  printLine(out, QByteArray("frames ") + QByteArray::number(frames) + " gaps " + QByteArray::number(gaps));

  // An incomplete log outweighs the way the run ended, even when all the frames came.
  if (logFailed) return kShortExitCode;
  switch (end) {
    case SharefeedClient::End::Stopped:
      return 0;
    case SharefeedClient::End::Gone:
      // A server that goes away is a normal end without a limit. With --frames 100 and 40 frames
      // received it is a shortfall and gives 1.
      return wanted == 0 || frames >= wanted ? 0 : kShortExitCode;
    case SharefeedClient::End::Closed:
    case SharefeedClient::End::TimedOut:
    case SharefeedClient::End::Malformed:
      return kShortExitCode;
  }
  // The switch covers the named ends; this answers for a value outside them, so that the function
  // returns something on every path.
  return kShortExitCode;
}
