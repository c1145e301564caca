#pragma once

#include <QString>
#include <QVariantMap>

// A newline, then "key\tthis value\tother value\n" for every key whose values differ (a value
// missing on one side differs), or "No changes" when none does.
QString comparisonDescriptionToDictionary(const QVariantMap& dictionary, const QVariantMap& other);
