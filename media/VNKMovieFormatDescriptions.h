#pragma once

#include "FormatDescription.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

struct AVStream;

// The first packet of the stream being described, read and kept by the reader for later; none when it
// cannot be read.
using VNKFirstPacketSource = std::function<std::optional<QByteArray>()>;

struct VNKMovieVideoDescription {
  FormatDescription::Ptr description;  // null: no description
  QSizeF decodedFrameSize;
  bool isIFrameOnlyCodec = false;
  bool isUncompressed = false;  // 'v210' or '2vuy', handed out as pixel buffers
  int fieldOrder = 0;           // the codec's field order after the rules (AVFieldOrder numbering)
  int height = 0;               // the codec's height after the rules
};

// The movie reader's descriptions of its streams, as functions of the asset type (VNKAssetType), the
// stream's codec parameters and, where a codec is recognised by it, the stream's first packet.
class VNKMovieFormatDescriptions {
 public:
  static VNKMovieVideoDescription createVideoFormatDescriptionFromVideoStream(int32_t assetType,
                                                                              const AVStream& stream,
                                                                              const VNKFirstPacketSource& firstPacket);
  // A refused QuickTime PCM tag is logged with the file name.
  static FormatDescription::Ptr createAudioFormatDescriptionFromAudioStream(int32_t assetType, const AVStream& stream,
                                                                            const VNKFirstPacketSource& firstPacket,
                                                                            const QString& fileName);
  // For a 'tmcd' data stream; the frame duration comes from the video stream when it tells its
  // frame count.
  static FormatDescription::Ptr createTimeCodeFormatDescriptionFromTimeCodeStream(const AVStream& timeCodeStream,
                                                                                  const AVStream* videoStream);
};
