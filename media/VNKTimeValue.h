#pragma once

// Public: device plug-ins include this header. Qt Core, the standard library and SMPTETime.h only.

#include "SMPTETime.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <mutex>

// An immutable SMPTE timecode: the time record with a frame rate and a drop-frame flag, and its
// frame number, seconds, text, dictionary, packed decimal and SMPTE 12M forms.
//
// Copying makes a value from the record alone (as withSMPTETime) and keeps the text: the copy's
// rate and flag come from the record's type, not from the original.
class VNKTimeValue {
 public:
  // Rate 0, no drop frame, an all-zero record.
  VNKTimeValue();
  VNKTimeValue(const VNKTimeValue& other);
  VNKTimeValue& operator=(const VNKTimeValue& other);
  ~VNKTimeValue();

  // Rate and flag from the record's type.
  static VNKTimeValue withSMPTETime(const SMPTETime& smpteTime);
  // Keeps the text as given. "h:m:s:f" (any mix of ':' and ';', exactly four parts) fills the
  // record; a leading '-' makes every field negative. Other text leaves the fields 0.
  static VNKTimeValue withStringFramesPerSecond(const QString& string, double framesPerSecond, bool isDropFrame);
  // Rate and flag from the type (0 and false for an unknown type), then as above.
  static VNKTimeValue withStringSmpteTimeType(const QString& string, uint32_t smpteTimeType);
  static VNKTimeValue withFrameNumber(int32_t frameNumber, double framesPerSecond, bool isDropFrame);
  // Frame number round(seconds × rate).
  static VNKTimeValue withSeconds(double seconds, double framesPerSecond, bool isDropFrame);
  // The nine keys of dictionaryRepresentation; missing keys are 0.
  static VNKTimeValue withDictionary(const QVariantMap& dictionary);
  // Decimal digits HHMMSSFFTT (TT the type).
  static VNKTimeValue withData(uint32_t data);

  std::unique_ptr<VNKTimeValue> copy() const;

  double framesPerSecond() const { return framesPerSecond_; }
  bool isDropFrame() const { return isDropFrame_; }
  SMPTETime smpteTime() const;

  int32_t frameNumber() const;
  // Frame number over rate; NaN when the rate is 0.
  double seconds() const;
  // "[-]HH:MM:SS:FF" (";" before the frames with drop frame), or the text the value was made from.
  QString string() const;

  QVariantMap dictionaryRepresentation() const;
  uint32_t dataRepresentation() const;
  // BCD bytes, lowest first: hours, minutes, seconds, frames.
  uint32_t SMPTE12MRepresentation() const;

  static SMPTETime SMPTETimeForFrameNumber(int32_t frameNumber, double framePerSecond, bool isDropFrame);
  static uint32_t typeWithFramesPerSecond(double framesPerSecond, bool dropFrame);
  // Leaves the outputs as they were for an unknown type; either may be null.
  static void SMPTETypeInfo(uint32_t type, double* framesPerSecond, bool* dropFrame);

 private:
  static constexpr int32_t kFrameNumberNotComputed = 2147483647;

  VNKTimeValue(const SMPTETime& smpteTime, double framesPerSecond, bool isDropFrame, int32_t frameNumber,
               const QString* string);

  double framesPerSecond_ = 0;
  bool isDropFrame_ = false;
  mutable int32_t frameNumber_ = kFrameNumberNotComputed;
  mutable QString string_;
  mutable bool hasString_ = false;
  SMPTETime smpteTime_;
  mutable std::mutex mutex_;
};
