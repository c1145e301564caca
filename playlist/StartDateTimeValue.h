#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// The "StartDateTime" of the start-time notification, which any program of the session may send:
// a valid date, an ISO 8601 text or a finite number of seconds since 1970, within the years 1 to
// 9999. An absent value gives an invalid date (no start time); anything else gives none, with the
// reason in `refusal`.
std::optional<QDateTime> startDateTimeFromValue(const QVariant& value, QString* refusal = nullptr);
