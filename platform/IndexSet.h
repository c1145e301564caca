#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>

// Row indexes, in ascending order, each once.
using IndexSet = std::set<std::size_t>;

// The index of something not found: the largest signed 64-bit integer.
inline constexpr std::size_t kNotFoundIndex = static_cast<std::size_t>(std::numeric_limits<int64_t>::max());

// `count` indexes from `start`.
inline IndexSet indexSetWithIndexesInRange(std::size_t start, std::size_t count) {
  IndexSet indexes;
  for (std::size_t i = 0; i < count; ++i) indexes.insert(indexes.end(), start + i);
  return indexes;
}
