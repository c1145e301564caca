// Argument values the sub-commands share.
#include <QRegularExpression>

#include <map>

#include "PixelBuffer.h"
#include "ProbeCommands.h"

// Turns the words of a command line into checked values: names are looked up exactly, case
// included, in a fixed table or the display mode list, while sizes and counts are parsed and
// range-checked. The two take functions answer whether the word at `i` is one of their options,
// and if so consume the value after it. Whether that value was good comes back separately, so a
// caller has to check both. An output mode is only stored by name during parsing and is resolved
// afterwards by outputDisplayMode.
std::optional<uint32_t> pixelFormatNamed(const QString& name) {
  static const std::map<QString, uint32_t> formats{{"2vuy", kPixelFormat_422YpCbCr8},
                                                   {"v210", kPixelFormat_422YpCbCr10},
                                                   {"BGRA", kPixelFormat_32BGRA},
                                                   {"ARGB", kPixelFormat_32ARGB},
                                                   {"RGBA", kPixelFormat_32RGBA}};
  const auto found = formats.find(name);
  return found == formats.end() ? std::nullopt : std::optional<uint32_t>(found->second);
}

std::optional<QSize> sizeNamed(const QString& text) {
  // Five digits a side cap both numbers at 99999, so toInt cannot overflow below.
  static const QRegularExpression pattern(R"(^(\d{1,5})x(\d{1,5})$)");
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
  // The pattern lets zeros through: '0x480' matches and is refused here.
  if (size.width() <= 0 || size.height() <= 0) return std::nullopt;
  return size;
}

// False leaves `i`, `options` and `ok` untouched, so the same word can be offered to another
// parser.
bool takePictureOption(const QStringList& arguments, int& i, PictureOptions& options, bool& ok) {
  const QString& option = arguments[i];
  if (option != "--format" && option != "--size" && option != "--frames") return false;
  // `option` refers to the list element, not to `i`, so it still names the option after the
  // increment. With no word left the value is a null string, which each branch below turns into
  // `ok` false.
  const QString value = i + 1 < arguments.size() ? arguments[++i] : QString();
  if (option == "--format") {
    const std::optional<uint32_t> format = pixelFormatNamed(value);
    ok = format.has_value();
    if (ok) options.format = *format;
  } else if (option == "--size") {
    options.size = sizeNamed(value);
    ok = options.size.has_value();
  } else {
    // toInt takes '0' and negative numbers, hence the second test. The field is overwritten even
    // when the value is refused.
    options.frames = value.toInt(&ok);
    ok = ok && options.frames > 0;
  }
  return true;
}

VNKDisplayMode::ConstPtr displayModeNamed(const QString& name) {
  for (const VNKDisplayMode::ConstPtr& mode : VNKDisplayMode::displayModesArray()) {
    if (mode->name() == name) return mode;
  }
  return nullptr;
}

// True means the option was recognised, even if its value was bad; only an empty `problem` says
// that the value was stored.
bool takeOutputOption(const QStringList& arguments, qsizetype& i, const OutputOptionSet& set, OutputOptions& options,
                      QString* problem) {
  const QString& option = arguments[i];
  problem->clear();
  const bool isMode = option == QLatin1String(set.modeOption);
  static const QStringList playoutValued{"--format", "--channels", "--frames", "--framelog"};
  if (!isMode && !(set.playout && (playoutValued.contains(option) || option == "--free-run"))) return false;
  if (option == "--free-run") {
    options.output.freeRun = true;
    return true;
  }
  // `i` stays on the option here, as there is no value to step onto.
  if (i + 1 >= arguments.size()) {
    *problem = QStringLiteral("%1 needs a value").arg(option);
    return true;
  }
  const QString& value = arguments[++i];
  bool ok = true;
  if (isMode) {
    options.modeName = value;
  } else if (option == "--format") {
    const std::optional<uint32_t> format = pixelFormatNamed(value);
    if (format) {
      options.output.format = *format;
    } else {
      *problem = QStringLiteral("unknown format '%1'").arg(value);
    }
  } else if (option == "--channels") {
    const int channels = value.toInt(&ok);
    if (ok && channels >= 1 && channels <= 64) {
      options.output.channels = channels;
    } else {
      *problem = QStringLiteral("bad channels '%1'").arg(value);
    }
  } else if (option == "--frames") {
    const long long frames = value.toLongLong(&ok);
    if (ok && frames > 0) {
      options.frames = frames;
    } else {
      *problem = QStringLiteral("bad frame count '%1'").arg(value);
    }
  } else {
    // Only --framelog gets this far: the test at the top lets no other name through and --free-run
    // has already returned.
    options.output.frameLog = value;
  }
  return true;
}

// `problem` is written only on failure and not cleared on success, so the returned pointer is what
// tells them apart.
VNKDisplayMode::ConstPtr outputDisplayMode(const OutputOptions& options, const OutputOptionSet& set, QString* problem) {
  if (options.modeName.isEmpty()) {
    *problem = QStringLiteral("give the output's mode with %1 NAME").arg(QLatin1String(set.modeOption));
    return nullptr;
  }
  VNKDisplayMode::ConstPtr mode = displayModeNamed(options.modeName);
  if (!mode) *problem = QStringLiteral("unknown mode '%1'").arg(options.modeName);
  return mode;
}

int refuseArguments(FILE* err, const char* prefix, const QString& problem) {
  std::fprintf(err, "%s: %s\n", prefix, problem.toUtf8().constData());
  return 2;
}
