/*
 * Finds the device host's output called "Software Output", builds one settings dictionary from the
 * options and applies it before handing the output out. The second overload calls the first and
 * turns its problem text into a line on a stream.
 */
#include "SoftwareOutputOptions.h"

#include <QFileInfo>

#include "DispatchQueue.h"
#include "VNKDeviceController.h"
#include "VNKDisplayMode.h"
#include "VNKVideoOutput.h"
#include "VNKVideoOutputSettings.h"

std::shared_ptr<VNKVideoOutput> prepareSoftwareOutput(const VNKDisplayMode& mode, const SoftwareOutputOptions& options,
                                                      QString* problem) {
  DispatchQueue::attachMainQueue();
  const std::shared_ptr<VNKDeviceController> host = VNKDeviceController::sharedDeviceController();
  // A missing host and a host without this output both end in the same null result and message.
  std::shared_ptr<VNKVideoOutput> output = host ? host->outputWithName(QStringLiteral("Software Output")) : nullptr;
  if (!output) {
    *problem = QStringLiteral("no software output in %1").arg(VNKDeviceController::plugInsFolderPath());
    return nullptr;
  }
  // The extra keys go in first, so the inserts below replace an entry of the same name: a named
  // option wins over moreSettings.
  QVariantMap settings = options.moreSettings;
  settings.insert(kOutputSettingsVideoModeDescriptionKey, mode.dictionaryRepresentation());
  settings.insert(kOutputSettingsBufferFormatKey, QVariant::fromValue<uint>(options.format));
  settings.insert(kOutputSettingsNumberOfAudioChannelsKey, QVariant::fromValue<qulonglong>(qulonglong(options.channels)));
  settings.insert(kOutputSettingsBitsPerAudioChannelKey, QVariant::fromValue<qulonglong>(16));
  settings.insert(QStringLiteral("freeRunning"), options.freeRun);
  // With no log path the key is left alone, so a "frameLogPath" from moreSettings stays.
  if (!options.frameLog.isEmpty()) {
    settings.insert(QStringLiteral("frameLogPath"), QFileInfo(options.frameLog).absoluteFilePath());
  }
  if (!output->setSettingsDictionary(settings)) {
    *problem = QStringLiteral("the output does not take mode '%1' with these settings").arg(mode.name());
    return nullptr;
  }
  return output;
}

std::shared_ptr<VNKVideoOutput> prepareSoftwareOutput(const VNKDisplayMode& mode, const SoftwareOutputOptions& options,
                                                      const char* prefix, FILE* err) {
  QString problem;
  std::shared_ptr<VNKVideoOutput> output = prepareSoftwareOutput(mode, options, &problem);
  if (!output) std::fprintf(err, "%s: %s\n", prefix, problem.toUtf8().constData());
  return output;
}
