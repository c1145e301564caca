// Argument values the sub-commands share.
#include <QRegularExpression>

#include <map>

#include "DispatchQueue.h"
#include "PixelBuffer.h"
#include "ProbeCommands.h"
#include "VNKDeviceController.h"
#include "VNKVideoOutput.h"
#include "VNKVideoOutputSettings.h"

#include <QFileInfo>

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
  static const QRegularExpression pattern(R"(^(\d{1,5})x(\d{1,5})$)");
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
  if (size.width() <= 0 || size.height() <= 0) return std::nullopt;
  return size;
}

bool takePictureOption(const QStringList& arguments, int& i, PictureOptions& options, bool& ok) {
  const QString& option = arguments[i];
  if (option != "--format" && option != "--size" && option != "--frames") return false;
  const QString value = i + 1 < arguments.size() ? arguments[++i] : QString();
  if (option == "--format") {
    const std::optional<uint32_t> format = pixelFormatNamed(value);
    ok = format.has_value();
    if (ok) options.format = *format;
  } else if (option == "--size") {
    options.size = sizeNamed(value);
    ok = options.size.has_value();
  } else {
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

int refuseArguments(FILE* err, const char* prefix, const QString& problem) {
  std::fprintf(err, "%s: %s\n", prefix, problem.toUtf8().constData());
  return 2;
}

std::shared_ptr<VNKVideoOutput> prepareSoftwareOutput(const VNKDisplayMode& mode, const SoftwareOutputOptions& options,
                                                      const char* prefix, FILE* err) {
  DispatchQueue::attachMainQueue();
  const std::shared_ptr<VNKDeviceController> host = VNKDeviceController::sharedDeviceController();
  std::shared_ptr<VNKVideoOutput> output = host ? host->outputWithName(QStringLiteral("Software Output")) : nullptr;
  if (!output) {
    std::fprintf(err, "%s: no software output in %s\n", prefix,
                 VNKDeviceController::plugInsFolderPath().toUtf8().constData());
    return nullptr;
  }
  QVariantMap settings{
      {kOutputSettingsVideoModeDescriptionKey, mode.dictionaryRepresentation()},
      {kOutputSettingsBufferFormatKey, QVariant::fromValue<uint>(options.format)},
      {kOutputSettingsNumberOfAudioChannelsKey, QVariant::fromValue<qulonglong>(qulonglong(options.channels))},
      {kOutputSettingsBitsPerAudioChannelKey, QVariant::fromValue<qulonglong>(16)},
      {QStringLiteral("freeRunning"), options.freeRun}};
  if (!options.frameLog.isEmpty())
    settings.insert(QStringLiteral("frameLogPath"), QFileInfo(options.frameLog).absoluteFilePath());
  if (!output->setSettingsDictionary(settings)) {
    std::fprintf(err, "%s: the output does not take mode '%s' with these settings\n", prefix,
                 mode.name().toUtf8().constData());
    return nullptr;
  }
  return output;
}
