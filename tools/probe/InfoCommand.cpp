#include "ProbeCommands.h"

#include "DispatchQueue.h"
#include "VNKAssetReader.h"
#include "VNKAudioAssetReader.h"
#include "VNKFFmpegMovieAssetReader.h"
#include "VNKImageAssetReader.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

namespace {

QString readerName(const VNKAssetReader::Ptr& reader) {
  if (std::dynamic_pointer_cast<VNKFFmpegMovieAssetReader>(reader)) return "VNKFFmpegMovieAssetReader";
  if (std::dynamic_pointer_cast<VNKImageAssetReader>(reader)) return "VNKImageAssetReader";
  if (std::dynamic_pointer_cast<VNKAudioAssetReader>(reader)) return "VNKAudioAssetReader";
  return "VNKAssetReader";
}

QJsonValue seconds(const MediaTime& time) {
  return time.isNumeric() ? QJsonValue(time.seconds()) : QJsonValue(QJsonValue::Null);
}

QJsonArray audioTracks(const VNKAssetReader& reader) {
  QJsonArray tracks;
  for (int64_t i = 0; i < reader.numberOfAudioTracks(); ++i) {
    auto description = reader.audioFormatDescriptionForTrackIndex(int32_t(i));
    if (!description || !description->audioStreamBasicDescription()) continue;
    const AudioStreamBasicDescription& asbd = *description->audioStreamBasicDescription();
    tracks.append(QJsonObject{{"codec", QString::fromStdString(fourCCString(description->mediaSubType()))},
                              {"channels", qint64(asbd.mChannelsPerFrame)},
                              {"sampleRate", asbd.mSampleRate},
                              {"bitsPerChannel", qint64(asbd.mBitsPerChannel)}});
  }
  return tracks;
}

QJsonObject describe(const VNKAssetReader::Ptr& reader, int32_t validation, bool isImage, bool isAudioOnly) {
  const QJsonValue null(QJsonValue::Null);
  QJsonObject facts{{"reader", reader ? QJsonValue(readerName(reader)) : null},
                    {"assetType", reader ? QJsonValue(reader->assetType()) : null},
                    {"validation", validation},
                    {"duration", null},
                    {"videoCodec", null},
                    {"width", null},
                    {"height", null},
                    {"displayWidth", null},
                    {"displayHeight", null},
                    {"frameDuration", null},
                    {"fieldOrder", null},
                    {"firstTimecode", null},
                    {"audioTracks", QJsonArray()},
                    {"isStillImage", isImage},
                    {"isAudioOnly", isAudioOnly}};
  if (!reader || !reader->isValid()) return facts;
  facts["duration"] = seconds(reader->duration());
  facts["fieldOrder"] = reader->fieldOrder();
  if (auto video = reader->videoFormatDescription()) {
    facts["videoCodec"] = QString::fromStdString(fourCCString(video->mediaSubType()));
    facts["width"] = video->dimensions().width;
    facts["height"] = video->dimensions().height;
    facts["displayWidth"] = reader->displaySize().width();
    facts["displayHeight"] = reader->displaySize().height();
    const MediaTime rate = reader->frameRateAsCMTime();
    facts["frameDuration"] = QJsonArray{qint64(rate.timescale()), qint64(rate.value())};
  }
  if (auto timecode = reader->firstTimeCode()) facts["firstTimecode"] = *timecode;
  facts["audioTracks"] = audioTracks(*reader);
  return facts;
}

}  // namespace

int runInfoCommand(const QStringList& arguments, FILE* out, FILE* err) {
  if (arguments.size() != 1) {
    std::fprintf(err, "caldrane-probe info: give one file\n");
    return 2;
  }
  const QUrl url = QUrl::fromLocalFile(QFileInfo(arguments[0]).absoluteFilePath());
  bool isImage = false;
  bool isAudioOnly = false;
  VNKAssetReader::fileURLIsValidAsset(url, &isImage, &isAudioOnly);
  VNKAssetReader::Ptr reader = VNKAssetReader::assetReaderWithFileURL(url);
  int32_t validation;
  if (!reader) {
    validation = QFileInfo::exists(url.toLocalFile()) ? VNKAssetValidationFormatNotSupported
                                                       : VNKAssetValidationFileNotFound;
  } else {
    DispatchSemaphore loaded;
    reader->loadInfoWithMetadata(false, [&loaded] { loaded.signal(); });
    if (!loaded.wait(std::chrono::seconds(60))) {
      std::fprintf(err, "caldrane-probe info: reading the file's information did not finish\n");
      return 3;
    }
    validation = reader->isValid() ? VNKAssetValidationNoError : reader->validationError();
  }
  QJsonObject facts = describe(reader, validation, isImage, isAudioOnly);
  std::fprintf(out, "%s\n", QJsonDocument(facts).toJson(QJsonDocument::Compact).constData());
  return reader && reader->isValid() ? 0 : 1;
}
