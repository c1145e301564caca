// Live items of the probe's commands: sources on the software device's test-signal input, and
// what the output shows of them.
#include "ProbeCommands.h"

#include "IndexSet.h"
#include "PixelBuffer.h"
#include "VNKDeviceController.h"
#include "VNKLiveSource.h"
#include "VNKLiveSourceController.h"
#include "VNKTestSignal.h"

namespace {

// Parses live item arguments, runs the one test-signal source they share, and reports which of its
// frames reached an output. A LiveArgument from the parser goes to ProbeLiveSources::prepare,
// which configures and starts the source and then adds it to the shared list; the destructor
// undoes this. LivePictureLog works apart from that: record keeps one entry for each picture
// handed to it, and print condenses the entries into runs. The log has no lock, so printing has to
// wait until recording is over.
const QString kLivePrefix = QStringLiteral("live:");

}  // namespace

bool isLiveArgument(const QString& argument) { return argument.startsWith(kLivePrefix); }

// The prefix length is cut off without a check, so callers test isLiveArgument first.
std::optional<LiveArgument> parseLiveArgument(const QString& argument, QString* problem) {
  LiveArgument live;
  QString text = argument.mid(kLivePrefix.size());
  // The duration goes first, since the mode is whatever follows '@'. 'cam@M=10' gives 10 seconds,
  // then mode M, then source 'cam'; taken the other way round the mode would read 'M=10'.
  const qsizetype equals = text.lastIndexOf(u'=');
  if (equals >= 0) {
    live.seconds = secondsNamed(text.mid(equals + 1));
    // secondsNamed lets 0 through, but a live item needs a positive length.
    if (!live.seconds || *live.seconds <= 0) {
      *problem = QStringLiteral("bad duration in '%1'").arg(argument);
      return std::nullopt;
    }
    text.truncate(equals);
  }
  const qsizetype at = text.indexOf(u'@');
  if (at >= 0) {
    live.modeName = text.mid(at + 1);
    if (!displayModeNamed(live.modeName)) {
      *problem = QStringLiteral("unknown mode '%1' in '%2'").arg(live.modeName, argument);
      return std::nullopt;
    }
    text.truncate(at);
  }
  if (text.isEmpty()) {
    *problem = QStringLiteral("no source name in '%1'").arg(argument);
    return std::nullopt;
  }
  live.source = text;
  return live;
}

ProbeLiveSources::~ProbeLiveSources() {
  // Nothing was started, or prepare failed and dropped the source.
  if (!source_) return;
  VNKLiveSourceController& list = VNKLiveSourceController::sharedLiveSourceController();
  // The source leaves the shared list before it is stopped, so the list does not offer a source
  // that is shutting down. It is looked up by pointer because its position may have changed since
  // it was inserted, and it may be gone already.
  const qsizetype index = list.liveSources().indexOf(source_);
  if (index >= 0) list.removeLiveSourcesAtIndexes({size_t(index)});
  source_->setEnabled(false);
  source_->setInput(nullptr);
}

bool ProbeLiveSources::prepare(const std::vector<LiveArgument>& items, const VNKDisplayMode& outputMode,
                               uint32_t bufferFormat, const char* prefix, FILE* err) {
  if (items.empty()) return true;
  const LiveArgument& first = items.front();
  for (const LiveArgument& item : items) {
    // Modes are compared as written: an item without a mode differs from one that names the
    // output's mode.
    if (item.source != first.source || item.modeName != first.modeName) {
      std::fprintf(err, "%s: the test-signal input captures once: every live item must name the same source at the same mode\n",
                   prefix);
      return false;
    }
  }
  const std::shared_ptr<VNKDeviceController> host = VNKDeviceController::sharedDeviceController();
  const std::shared_ptr<VNKDeviceInput> input = host ? host->inputWithName(kTestSignalInputName) : nullptr;
  if (!input) {
    std::fprintf(err, "%s: no test-signal input in %s\n", prefix,
                 VNKDeviceController::plugInsFolderPath().toUtf8().constData());
    return false;
  }
  const QString modeName = first.modeName.isEmpty() ? outputMode.name() : first.modeName;
  const QList<uint32_t> formats{fourCC("2vuy"), fourCC("v210"), fourCC("BGRA")};
  // A buffer format outside the three listed falls back to '2vuy'; ARGB, for example, does.
  QVariantMap settings{{kTestSignalDisplayModeNameKey, modeName},
                       {kTestSignalBufferFormatKey,
                        QVariant::fromValue<uint>(formats.contains(bufferFormat) ? bufferFormat : fourCC("2vuy"))}};
  source_ = VNKLiveSource::create();
  source_->setDisplayName(first.source);
  source_->setSettings(settings);
  source_->setInput(input, true);
  // Enabled only after the settings and input are in place. Whether the input runs is then the
  // test of success.
  source_->setEnabled(true);
  if (!input->isRunning()) {
    std::fprintf(err, "%s: the test-signal input did not start at mode '%s'\n", prefix, modeName.toUtf8().constData());
    source_->setEnabled(false);
    // Dropping the source leaves the destructor nothing to undo; it has not been listed yet.
    source_.reset();
    return false;
  }
  VNKLiveSourceController& list = VNKLiveSourceController::sharedLiveSourceController();
  list.insertLiveSources({source_}, {size_t(list.liveSources().size())});
  return true;
}

void LivePictureLog::record(const PixelBuffer* picture) {
  // A missing picture is stored as an empty entry rather than skipped, so that it breaks the run
  // in print.
  numbers_.push_back(picture ? VNKTestSignal::readFrameNumber(*picture) : std::nullopt);
}

void LivePictureLog::print(FILE* out) const {
  size_t i = 0;
  while (i < numbers_.size()) {
    if (!numbers_[i]) {
      ++i;
      continue;
    }
    const uint32_t firstNumber = *numbers_[i];
    uint32_t last = firstNumber;
    uint64_t pictures = 1;
    uint64_t repeated = 0;
    uint64_t skipped = 0;
    // The run ends at the first entry without a number. Numbers 5, 5, 6, 9 print as 4 pictures,
    // 5-9, repeated 1, skipped 2 (7 and 8).
    for (++i; i < numbers_.size() && numbers_[i]; ++i) {
      const uint32_t number = *numbers_[i];
      if (number == last) {
        ++repeated;
      } else if (number > last) {
        skipped += number - last - 1;
      }
      // A number lower than the one before counts as neither repeated nor skipped, but later
      // numbers are measured from it, so the printed last number can be below the first.
      last = number;
      ++pictures;
    }
    std::fprintf(out, "live pictures %llu numbers %u-%u repeated %llu skipped %llu\n",
                 static_cast<unsigned long long>(pictures), firstNumber, last,
                 static_cast<unsigned long long>(repeated), static_cast<unsigned long long>(skipped));
  }
}
