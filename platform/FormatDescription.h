/*
 * Holds the facts about a track's samples in one class for all kinds of media, together with the
 * codes and extension keys used to describe them. Objects come only from the static factories,
 * which return shared pointers to const. A factory fills in the fields of its own kind and leaves
 * the others at their defaults, so a reader should look at mediaType() before relying on the rest.
 */
#pragma once

#include "AudioStreamBasicDescription.h"
#include "FourCC.h"
#include "MediaTime.h"
#include "TimeCodeFormatDescription.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

inline constexpr uint32_t kMediaTypeVideo = fourCC("vide");
inline constexpr uint32_t kMediaTypeAudio = fourCC("soun");
inline constexpr uint32_t kMediaTypeClosedCaption = fourCC("clcp");
inline constexpr uint32_t kMediaTypeTimeCode = fourCC("tmcd");
// Has the same code as kMediaTypeTimeCode, but this one is a subtype: createTimeCode takes it as
// its format type and sets the media type itself.
inline constexpr uint32_t kTimeCodeFormatType_TimeCode32 = fourCC("tmcd");

// Extension keys and values of video descriptions.
inline const QString kFormatDescriptionExtension_FieldCount = QStringLiteral("CVFieldCount");
// Map look-up goes by exact text, so the prefix that some of these keys carry and others lack must
// be kept.
inline const QString kFormatDescriptionExtension_FieldDetail = QStringLiteral("CVFieldDetail");
inline const QString kFieldDetail_TemporalTopFirst = QStringLiteral("TemporalTopFirst");
inline const QString kFieldDetail_TemporalBottomFirst = QStringLiteral("TemporalBottomFirst");
inline const QString kFieldDetail_SpatialFirstLineEarly = QStringLiteral("SpatialFirstLineEarly");
inline const QString kFieldDetail_SpatialFirstLineLate = QStringLiteral("SpatialFirstLineLate");
inline const QString kFormatDescriptionExtension_PixelAspectRatio = QStringLiteral("CVPixelAspectRatio");
inline const QString kPixelAspectRatio_HorizontalSpacing = QStringLiteral("HorizontalSpacing");
inline const QString kPixelAspectRatio_VerticalSpacing = QStringLiteral("VerticalSpacing");
// A map of atom type ("avcC", "esds", "ARES") to the atom's payload bytes.
inline const QString kFormatDescriptionExtension_SampleDescriptionExtensionAtoms =
    QStringLiteral("SampleDescriptionExtensionAtoms");
inline const QString kFormatDescriptionExtension_ConformsToMPEG2VideoProfile =
    QStringLiteral("ConformsToMPEG2VideoProfile");

// Stays 0 by 0 in a description not made by createVideo or createForImageBuffer.
struct VideoDimensions {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const VideoDimensions&, const VideoDimensions&) = default;
};

// A forward declaration is enough for a reference parameter and keeps PixelBuffer.h out of this
// header.
class PixelBuffer;

// What a track's samples are: media type, subtype (codec or pixel format FourCC) and the facts of
// that kind (picture size; audio format with layout and cookie; timecode counting). Immutable.
class FormatDescription {
 public:
  using Ptr = std::shared_ptr<const FormatDescription>;

  // Width and height are stored as given, without a range check.
  static Ptr createVideo(uint32_t codecType, int32_t width, int32_t height, const QVariantMap& extensions = {});
  // The buffer's pixel format becomes the subtype, and the extensions stay empty.
  static Ptr createForImageBuffer(const PixelBuffer& pixelBuffer);
  // Null when the description is not linear PCM-like consistent (no sample rate or no channels).
  static Ptr createAudio(const AudioStreamBasicDescription& asbd, const QByteArray& channelLayout = {},
                         const QByteArray& magicCookie = {}, const QVariantMap& extensions = {});
  static Ptr createTimeCode(uint32_t timeCodeFormatType, const MediaTime& frameDuration, uint32_t frameQuanta,
                            uint32_t timeCodeFlags, const QVariantMap& extensions = {});
  // Sets no facts of a particular kind: with kMediaTypeVideo the dimensions stay 0 by 0, with
  // kMediaTypeAudio the audio format stays absent.
  static Ptr create(uint32_t mediaType, uint32_t mediaSubType, const QVariantMap& extensions = {});

  uint32_t mediaType() const { return mediaType_; }
  uint32_t mediaSubType() const { return mediaSubType_; }
  const QVariantMap& extensions() const { return extensions_; }
  // An absent key gives an invalid QVariant, not an error.
  QVariant extension(const QString& key) const { return extensions_.value(key); }

  // Video.
  VideoDimensions dimensions() const { return dimensions_; }
  // Audio.
  const std::optional<AudioStreamBasicDescription>& audioStreamBasicDescription() const { return asbd_; }
  // A reference into the description, valid only while a Ptr keeps it alive.
  const QByteArray& channelLayout() const { return channelLayout_; }
  const QByteArray& magicCookie() const { return magicCookie_; }
  // Timecode.
  const TimeCodeFormatDescription& timeCodeDescription() const { return timeCode_; }
  MediaTime frameDuration() const { return frameDuration_; }
  uint32_t timeCodeFlags() const { return timeCode_.timeCodeFlags; }
  uint32_t frameQuanta() const { return timeCode_.frameQuanta; }

  // Compares contents, so two separately made descriptions can be equal.
  bool equalTo(const FormatDescription& other) const;

 private:
  FormatDescription() = default;

  uint32_t mediaType_ = 0;
  uint32_t mediaSubType_ = 0;
  QVariantMap extensions_;
  VideoDimensions dimensions_;
  // Engaged only by createAudio, so its presence also means that the sample rate, channel count
  // and format ID passed the checks there.
  std::optional<AudioStreamBasicDescription> asbd_;
  QByteArray channelLayout_;
  QByteArray magicCookie_;
  TimeCodeFormatDescription timeCode_;
  MediaTime frameDuration_;
};
