#pragma once

#include <QVariant>

#include <plist/plist.h>

// Qt values and libplist nodes: dictionaries are QVariantMap, arrays QVariantList, and strings,
// integers, reals, booleans, dates and data the matching QVariant types.
namespace PropertyListNodes {

// Deeper nesting is refused, in both directions.
inline constexpr int kMaximumDepth = 256;

// A new node for `value` (freed by the caller with plist_free); none when nothing of it encodes.
// Values of other types (null among them) are left out of their containers.
plist_t nodeWithValue(const QVariant& value, int depth = 0);
// The value of `node`; false when it nests more than kMaximumDepth levels. Unknown node types
// (keyed-archive identifiers among them) give an invalid value, left out of their containers.
bool valueWithNode(plist_t node, int depth, QVariant* out);

}  // namespace PropertyListNodes
