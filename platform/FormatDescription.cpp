/*
 * Builds format descriptions and compares them. The factories for each kind of media go through
 * create, which makes the object and fills in type, subtype and extensions; they then add their
 * own fields before handing the object out. Callers receive a pointer to const, so a description
 * is complete by the time anyone else can see it.
 */
#include "FormatDescription.h"

#include "PixelBuffer.h"

FormatDescription::Ptr FormatDescription::create(uint32_t mediaType, uint32_t mediaSubType,
                                                 const QVariantMap& extensions) {
  // The constructor is private, so std::make_shared could not reach it; plain new inside a member
  // can.
  auto description = std::shared_ptr<FormatDescription>(new FormatDescription);
  description->mediaType_ = mediaType;
  description->mediaSubType_ = mediaSubType;
  description->extensions_ = extensions;
  return description;
}

FormatDescription::Ptr FormatDescription::createVideo(uint32_t codecType, int32_t width, int32_t height,
                                                      const QVariantMap& extensions) {
  // Casting const away is legal because create made the object non-const, and harmless to others
  // because no one else holds it yet.
  auto description = std::const_pointer_cast<FormatDescription>(create(kMediaTypeVideo, codecType, extensions));
  description->dimensions_ = {width, height};
  return description;
}

FormatDescription::Ptr FormatDescription::createForImageBuffer(const PixelBuffer& pixelBuffer) {
  return createVideo(pixelBuffer.pixelFormat(), pixelBuffer.width(), pixelBuffer.height());
}

FormatDescription::Ptr FormatDescription::createAudio(const AudioStreamBasicDescription& asbd,
                                                      const QByteArray& channelLayout, const QByteArray& magicCookie,
                                                      const QVariantMap& extensions) {
  // Written as a negated comparison so that a NaN sample rate is refused too. A zero format ID
  // also gives null.
  if (!(asbd.mSampleRate > 0) || asbd.mChannelsPerFrame == 0 || asbd.mFormatID == 0) return nullptr;
  auto description = std::const_pointer_cast<FormatDescription>(create(kMediaTypeAudio, asbd.mFormatID, extensions));
  description->asbd_ = asbd;
  description->channelLayout_ = channelLayout;
  description->magicCookie_ = magicCookie;
  return description;
}

FormatDescription::Ptr FormatDescription::createTimeCode(uint32_t timeCodeFormatType, const MediaTime& frameDuration,
                                                         uint32_t frameQuanta, uint32_t timeCodeFlags,
                                                         const QVariantMap& extensions) {
  auto description =
      std::const_pointer_cast<FormatDescription>(create(kMediaTypeTimeCode, timeCodeFormatType, extensions));
  // The duration is kept twice, whole here and split below: 1001/30000 gives value 1001 and
  // timescale 30000.
  description->frameDuration_ = frameDuration;
  description->timeCode_.mediaSubType = timeCodeFormatType;
  description->timeCode_.frameQuanta = frameQuanta;
  description->timeCode_.timeCodeFlags = timeCodeFlags;
  description->timeCode_.frameDurationValue = frameDuration.value();
  description->timeCode_.frameDurationTimescale = frameDuration.timescale();
  return description;
}

bool FormatDescription::equalTo(const FormatDescription& other) const {
  // Two absent audio formats are equal, one absent and one present are not.
  auto sameAsbd = [&] {
    if (asbd_.has_value() != other.asbd_.has_value()) return false;
    if (!asbd_) return true;
    const auto& a = *asbd_;
    const auto& b = *other.asbd_;
    return a.mSampleRate == b.mSampleRate && a.mFormatID == b.mFormatID && a.mFormatFlags == b.mFormatFlags &&
           a.mBytesPerPacket == b.mBytesPerPacket && a.mFramesPerPacket == b.mFramesPerPacket &&
           a.mBytesPerFrame == b.mBytesPerFrame && a.mChannelsPerFrame == b.mChannelsPerFrame &&
           a.mBitsPerChannel == b.mBitsPerChannel;
  };
  // The subtype and duration inside timeCode_ are not compared, since they repeat mediaSubType_
  // and frameDuration_.
  return mediaType_ == other.mediaType_ && mediaSubType_ == other.mediaSubType_ && extensions_ == other.extensions_ &&
         dimensions_ == other.dimensions_ && sameAsbd() && channelLayout_ == other.channelLayout_ &&
         magicCookie_ == other.magicCookie_ && timeCode_.frameQuanta == other.timeCode_.frameQuanta &&
         timeCode_.timeCodeFlags == other.timeCode_.timeCodeFlags && frameDuration_ == other.frameDuration_;
}
