/*
 * Builds a caption sample whose only content is one data packet with an empty caption section. The
 * packet is written front to back with two placeholder bytes, for length and checksum, which are
 * filled in once the size and the other bytes are known. The frame rate code inside it comes from
 * matching the picture duration against a small table of rates.
 */
#include "VNKCCUtilities.h"

#include <QByteArray>

#include <cmath>
#include <iterator>

#include "FormatDescription.h"

namespace {

constexpr uint8_t kCdpIdentifierHigh = 0x96;
constexpr uint8_t kCdpIdentifierLow = 0x69;
constexpr uint8_t kCcDataSectionId = 0x72;
constexpr uint8_t kCdpFooterId = 0x74;
// ccdata_present and the reserved bit; no time code, no service information, no active service.
constexpr uint8_t kCdpFlags = 0x40 | 0x01;
// Three marker bits, then a triplet count of 0.
constexpr uint8_t kEmptyCcCount = 0xE0;

// Frame rates of the codes 1 to 8.
constexpr double kCodeRates[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};

}  // namespace

uint8_t VNKCCUtilities::cdpFrameRateCode(const MediaTime& duration) {
  // Keeps the division below away from zero and from times that are not numbers.
  if (!duration.isNumeric() || duration.value() <= 0) return 0;
  const double rate = 1.0 / duration.seconds();
  uint8_t best = 1;
  double bestDistance = std::fabs(rate - kCodeRates[0]);
  for (size_t index = 1; index < std::size(kCodeRates); ++index) {
    const double distance = std::fabs(rate - kCodeRates[index]);
    // The strict comparison keeps the lower code on a tie. A duration of 1/25 s gives a rate of
    // 25, distance 0 at index 2, so code 3.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = uint8_t(index + 1);
    }
  }
  return best;
}

SampleBuffer::Ptr VNKCCUtilities::emptyClosedCaptionSampleBuffer(uint16_t sequenceCounter,
                                                                 const MediaTime& presentationTime,
                                                                 const MediaTime& duration) {
  const uint8_t counterHigh = uint8_t(sequenceCounter >> 8);
  const uint8_t counterLow = uint8_t(sequenceCounter & 0xFF);
  QByteArray packet;
  packet.append(char(kCdpIdentifierHigh));
  packet.append(char(kCdpIdentifierLow));
  packet.append(char(0));  // length, filled in below
  // The code fills the upper four bits and the lower four are all set: code 3 gives 0x3F. The
  // largest code, 8, still fits.
  packet.append(char(uint8_t(cdpFrameRateCode(duration) << 4) | 0x0F));
  packet.append(char(kCdpFlags));
  packet.append(char(counterHigh));
  packet.append(char(counterLow));
  packet.append(char(kCcDataSectionId));
  packet.append(char(kEmptyCcCount));
  packet.append(char(kCdpFooterId));
  // The footer repeats the header's counter, so both must come from the same value.
  packet.append(char(counterHigh));
  packet.append(char(counterLow));
  packet.append(char(0));  // checksum
  // Must come before the sum, which covers the length byte too. The packet is 13 bytes long.
  packet[2] = char(uint8_t(packet.size()));
  uint8_t sum = 0;
  for (const char byte : packet) sum = uint8_t(sum + uint8_t(byte));
  // Makes all bytes add up to 0 modulo 256. Counter 0 at 25 pictures per second sums to 850, which
  // is 82 in a byte, so the checksum is 174. A sum of 0 wraps to a checksum of 0.
  packet[packet.size() - 1] = char(uint8_t(256 - sum));

  const FormatDescription::Ptr format =
      FormatDescription::create(kMediaTypeClosedCaption, kClosedCaptionFormatType_CEA708);
  SampleTimingInfo timing;
  timing.duration = duration;
  timing.presentationTimeStamp = presentationTime;
  return SampleBuffer::create(format, BlockBuffer::fromBytes(std::move(packet)), 1, {timing});
}
