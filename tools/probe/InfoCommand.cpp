/*
 * Prints what an asset reader knows about one media file as compact JSON. runInfoCommand obtains a
 * reader for the file, has its information loaded, settles a validation code and passes both to
 * describe, which fills in the object. The exit code is 0 for a valid reader, 1 for an absent or
 * invalid one and 3 when the loading does not finish.
 */
#include "ProbeCommands.h"

#include "VNKAssetReader.h"
#include "VNKAudioAssetReader.h"
#include "VNKFFmpegMovieAssetReader.h"
#include "VNKImageAssetReader.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString readerName(const VNKAssetReader::Ptr& reader) {
  if (std::dynamic_pointer_cast<VNKFFmpegMovieAssetReader>(reader)) return "VNKFFmpegMovieAssetReader";
  if (std::dynamic_pointer_cast<VNKImageAssetReader>(reader)) return "VNKImageAssetReader";
  if (std::dynamic_pointer_cast<VNKAudioAssetReader>(reader)) return "VNKAudioAssetReader";
  return "VNKAssetReader";
}

// An invalid or indefinite time has no JSON number, so it becomes null.
QJsonValue seconds(const MediaTime& time) {
  return time.isNumeric() ? QJsonValue(time.seconds()) : QJsonValue(QJsonValue::Null);
}

QJsonArray audioTracks(const VNKAssetReader& reader) {
  QJsonArray tracks;
  for (int64_t i = 0; i < reader.numberOfAudioTracks(); ++i) {
    auto description = reader.audioFormatDescriptionForTrackIndex(int32_t(i));
    // A track without a usable description is left out, so the array can be shorter than the
    // reader's track count and a position in it need not be the track index.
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
  // An absent or invalid reader leaves the defaults above in place, so the object has the same
  // keys for every file and a consumer need only test for null.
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
    // The reader gives a rate, and its inverse is the frame duration, hence timescale before
    // value: a rate of 30000/1001 is written as [1001,30000].
    facts["frameDuration"] = QJsonArray{qint64(rate.timescale()), qint64(rate.value())};
  }
  if (auto timecode = reader->firstTimeCode()) facts["firstTimecode"] = *timecode;
  facts["audioTracks"] = audioTracks(*reader);
  return facts;
}

}  // namespace

// The facts as one JSON object, also for a file that is missing or broken; then the reason, on `err`.
int runInfoCommand(const QStringList& arguments, FILE* out, FILE* err) {
  constexpr const char* kPrefix = "caldrane-probe info";
  if (arguments.size() != 1) return refuseArguments(err, kPrefix, "give one file");
  const QString& file = arguments[0];
  const bool isThere = fileIsThere(file, err);
  const QUrl url = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
  bool isImage = false;
  bool isAudioOnly = false;
  VNKAssetReader::fileURLIsValidAsset(url, &isImage, &isAudioOnly);
  VNKAssetReader::Ptr reader = VNKAssetReader::assetReaderWithFileURL(url);
  int32_t validation;
  if (!reader) {
    // Without a reader there is no validation error to ask for, so the file's existence decides
    // between the two codes.
    validation = QFileInfo::exists(url.toLocalFile()) ? VNKAssetValidationFormatNotSupported
                                                       : VNKAssetValidationFileNotFound;
  } else {
    // This path returns before any JSON is printed, so exit code 3 comes with an empty `out`.
    if (!loadReaderInformation(reader)) {
      std::fprintf(err, "%s: reading the file's information did not finish\n", kPrefix);
      return 3;
    }
    validation = reader->isValid() ? VNKAssetValidationNoError : reader->validationError();
  }
  QJsonObject facts = describe(reader, validation, isImage, isAudioOnly);
  std::fprintf(out, "%s\n", QJsonDocument(facts).toJson(QJsonDocument::Compact).constData());
  const bool valid = reader && reader->isValid();
  // Comes after the JSON, and just for a file that was found; fileIsThere was already given `err`
  // for the other case.
  if (!valid && isThere) printCannotRead(err, kPrefix, file, readerProblem(reader.get()));
  return valid ? 0 : 1;
}
