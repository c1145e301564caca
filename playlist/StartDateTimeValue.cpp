/*
 * Checks a loosely typed start time and turns it into a date, choosing the reading by the stored
 * type. Each refusal passes through one helper that records the reason.
 */
#include "StartDateTimeValue.h"

#include <cmath>

namespace {

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z, in seconds since 1970.
constexpr double kEarliestSeconds = -62135596800.0;
constexpr double kLatestSeconds = 253402300799.0;

std::optional<QDateTime> refuse(const QString& why, QString* refusal) {
  if (refusal) *refusal = why;
  return std::nullopt;
}

}  // namespace

std::optional<QDateTime> startDateTimeFromValue(const QVariant& value, QString* refusal) {
  // No value is a valid answer: the optional is filled, but with an invalid date. Callers must
  // test both levels.
  if (!value.isValid() || value.isNull()) return QDateTime();
  switch (value.typeId()) {
    case QMetaType::QDateTime: {
      const QDateTime date = value.toDateTime();
      if (!date.isValid()) return refuse(QStringLiteral("an invalid date"), refusal);
      return date;
    }
    case QMetaType::QString: {
      // A text without a zone or offset is read as local time.
      const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
      // Only the first 64 characters are quoted, which bounds the message for a long text.
      if (!date.isValid()) return refuse(QStringLiteral("\"%1\" is not an ISO 8601 time").arg(value.toString().left(64)), refusal);
      return date;
    }
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong: {
      const double seconds = value.toDouble();
      // The range check also keeps the millisecond product well inside 64 bits.
      if (!std::isfinite(seconds) || seconds < kEarliestSeconds || seconds > kLatestSeconds)
        return refuse(QStringLiteral("%1 seconds is not a time between the years 1 and 9999").arg(seconds), refusal);
      // Rounded to the nearest millisecond: 1.5 gives 1500 ms after the epoch, in UTC.
      return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
    }
    default:
      return refuse(QStringLiteral("a value of type %1 is not a time").arg(QString::fromUtf8(value.typeName())), refusal);
  }
}
