#pragma once

#include <QByteArray>
#include <QVariant>

#include <plist/plist.h>

#include <memory>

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

struct NodeDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
// Owns a node and frees it with its children.
using NodePtr = std::unique_ptr<void, NodeDeleter>;

// The XML encoding of `node`, which it takes and frees; empty for none.
QByteArray xmlData(plist_t node);

}  // namespace PropertyListNodes
