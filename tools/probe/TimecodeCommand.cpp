/*
 * Converts one frame number, timecode text or length in seconds into all three forms through one
 * of four helpers, and prints them. The arguments are read into a Request, which must hold a rate
 * and exactly one input before a helper sees it; the helpers rely on that and take seconds as the
 * case left over. All helpers fill the same Answer, so their results for one input can be compared
 * line by line. Problems travel back as text, and an empty text means the arguments are good.
 */
#include "ProbeCommands.h"

#include "FourCC.h"
#include "TimeCodeFormatDescription.h"
#include "TimecodeUtilities.h"
#include "VNKTimeCodeUtilities.h"
#include "VNKTimeValue.h"
#include "VideoFormat.h"

#include <cmath>
#include <optional>

namespace {

// A rate of 0 means that none was given. The inputs are optional so that a given 0 can be told
// from an input left out.
struct Request {
  double rate = 0;
  bool drop = false;
  std::optional<qint64> frame;
  std::optional<QString> string;
  std::optional<double> seconds;
  QString helper = "value";
};

struct Answer {
  qint64 frame;
  QString string;
  double seconds;
};

// "30000/1001", "25" or "29.97".
std::optional<double> parseRate(const QString& text) {
  bool ok = false;
  double rate;
  if (text.contains('/')) {
    QStringList parts = text.split('/');
    // Exactly one slash is allowed: "30/1/2" splits into three parts and is refused.
    if (parts.size() != 2) return std::nullopt;
    bool okDenominator = false;
    double numerator = parts[0].toDouble(&ok);
    double denominator = parts[1].toDouble(&okDenominator);
    // Stops a zero denominator before the division; a negative one is refused even if the
    // numerator is negative too.
    if (!ok || !okDenominator || denominator <= 0) return std::nullopt;
    rate = numerator / denominator;
  } else {
    rate = text.toDouble(&ok);
    if (!ok) return std::nullopt;
  }
  // NaN fails every comparison, so !(rate > 0) refuses it where rate <= 0 would let it through.
  // Infinity needs the second test.
  if (!(rate > 0) || !std::isfinite(rate)) return std::nullopt;
  return rate;
}

// Returns the first problem found, or an empty text. After a problem the request may be half
// filled and must not be used.
QString parse(const QStringList& arguments, Request& request) {
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
    // Takes the next argument whatever it looks like, so "--seconds -5" works. It advances the
    // loop's own i, which keeps the value from being read again as an option.
    auto value = [&](QString& out) {
      if (i + 1 >= arguments.size()) return false;
      out = arguments[++i];
      return true;
    };
    QString text;
    if (option == "--drop") {
      request.drop = true;
    } else if (option == "--rate") {
      if (!value(text)) return "--rate needs a value";
      auto rate = parseRate(text);
      if (!rate) return "--rate takes N/D or a positive number";
      request.rate = *rate;
    } else if (option == "--frame") {
      if (!value(text)) return "--frame needs a value";
      bool ok = false;
      // A failed conversion stores 0 in the request, so ok has to be tested before anything uses
      // it.
      request.frame = text.toLongLong(&ok);
      if (!ok) return "--frame takes a whole number";
    } else if (option == "--string") {
      if (!value(text)) return "--string needs a value";
      request.string = text;
    } else if (option == "--seconds") {
      if (!value(text)) return "--seconds needs a value";
      bool ok = false;
      request.seconds = text.toDouble(&ok);
      if (!ok || !std::isfinite(*request.seconds)) return "--seconds takes a number";
    } else if (option == "--helper") {
      if (!value(request.helper)) return "--helper needs a value";
    } else {
      return "unknown option '" + option + "'";
    }
  }
  if (request.rate <= 0) return "--rate is required";
  int inputs = int(request.frame.has_value()) + int(request.string.has_value()) + int(request.seconds.has_value());
  if (inputs != 1) return "give exactly one of --frame, --string, --seconds";
  static const QStringList helpers{"value", "videoformat", "utilities", "track"};
  if (!helpers.contains(request.helper)) return "--helper is one of value, videoformat, utilities, track";
  return {};
}

// All three fields are read back from the time value, so the output shows what it made of the
// input, not the input itself.
std::optional<Answer> answerWithTimeValue(const Request& r) {
  VNKTimeValue value = r.frame    ? VNKTimeValue::withFrameNumber(int32_t(*r.frame), r.rate, r.drop)
                       : r.string ? VNKTimeValue::withStringFramesPerSecond(*r.string, r.rate, r.drop)
                                  : VNKTimeValue::withSeconds(*r.seconds, r.rate, r.drop);
  return Answer{value.frameNumber(), value.string(), value.seconds()};
}

std::optional<Answer> answerWithVideoFormat(const Request& r) {
  if (r.frame) {
    double seconds = VideoFormat::durationInSecondsWithFrameNumber(*r.frame, r.rate, r.drop);
    return Answer{*r.frame, VideoFormat::timeCodeStringWithSeconds(seconds, r.rate, r.drop), seconds};
  }
  if (r.string) {
    // Seconds and frame number are each worked out from the text. The string is then made from the
    // seconds, so it shows the round trip and may differ from the text given.
    double seconds = VideoFormat::durationInSecondsWithString(*r.string, r.rate, r.drop);
    return Answer{VideoFormat::frameNumberWithString(*r.string, r.rate, r.drop),
                  VideoFormat::timeCodeStringWithSeconds(seconds, r.rate, r.drop), seconds};
  }
  return Answer{VideoFormat::frameNumberWithDurationInSeconds(*r.seconds, r.rate, r.drop),
                VideoFormat::timeCodeStringWithSeconds(*r.seconds, r.rate, r.drop), *r.seconds};
}

std::optional<Answer> answerWithTimecodeUtilities(const Request& r) {
  double seconds = r.frame    ? double(*r.frame) / r.rate
                   : r.string ? TimecodeUtilities::timeWithTimecodeString(*r.string, r.rate, r.drop)
                              : *r.seconds;
  // Without a given frame the nearest one is taken: 2 seconds at 30000/1001 is 59.94 and gives
  // frame 60.
  qint64 frame = r.frame ? *r.frame : std::llround(seconds * r.rate);
  return Answer{frame, TimecodeUtilities::timecodeStringWithTime(seconds, r.rate, r.drop), seconds};
}

// A timecode track counts frames; it has no text parser of its own.
std::optional<Answer> answerWithTrack(const Request& r) {
  // The only case with no answer; the message in runTimecodeCommand depends on that.
  if (r.string) return std::nullopt;
  qint64 frame = r.frame ? *r.frame : std::llround(*r.seconds * r.rate);
  TimeCodeFormatDescription description;
  description.mediaSubType = fourCC("tmcd");
  // The number of whole frames counted per second: 29.97 gives 30. The small subtraction keeps a
  // rate that came out a hair above a whole number, such as 25.0000000001, at 25 instead of 26.
  description.frameQuanta = uint32_t(std::ceil(r.rate - 1e-9));
  description.timeCodeFlags =
      TimeCodeFormatDescription::kFlag24HourMax | (r.drop ? TimeCodeFormatDescription::kFlagDropFrame : 0u);
  SMPTETime time = VNKTimeCodeUtilities::SMPTETimeFromFrameNumber(int32_t(frame), description);
  // The seconds use the real rate and not the rounded one: frame 30 at 30000/1001 is 1.001
  // seconds.
  return Answer{frame, VNKTimeCodeUtilities::timeCodeStringFromSMPTETime(time), double(frame) / r.rate};
}

}  // namespace

int runTimecodeCommand(const QStringList& arguments, FILE* out, FILE* err) {
  constexpr const char* kPrefix = "caldrane-probe timecode";
  Request request;
  if (QString problem = parse(arguments, request); !problem.isEmpty()) return refuseArguments(err, kPrefix, problem);
  // The last case needs no test, since parse lets only the four helper names through.
  std::optional<Answer> answer = request.helper == "value"         ? answerWithTimeValue(request)
                                 : request.helper == "videoformat" ? answerWithVideoFormat(request)
                                 : request.helper == "utilities"   ? answerWithTimecodeUtilities(request)
                                                                   : answerWithTrack(request);
  if (!answer) {
    return refuseArguments(err, kPrefix, "the track helper converts frames and seconds, not text");
  }
  std::fprintf(out, "frame=%lld\nstring=%s\nseconds=%.6f\n", static_cast<long long>(answer->frame),
               answer->string.toUtf8().constData(), answer->seconds);
  return 0;
}
