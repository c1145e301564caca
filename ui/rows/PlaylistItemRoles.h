#pragma once

#include <Qt>

// Model roles shared by the playlist table's model and its row painting.
namespace PlaylistItemRoles {
// The row's PlaylistItem::Ptr (QVariant::fromValue).
constexpr int Item = Qt::UserRole + 1;
}  // namespace PlaylistItemRoles
