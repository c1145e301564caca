/*
 * Styles ranges of a text by editing a list of runs. Both setters go through changeRange, which
 * cuts runs at the two ends of the range, changes the runs between them and joins equal neighbours
 * again.
 */
#include "StyledText.h"

#include <algorithm>

StyledText::StyledText(const QString& text, const TextAttributes& attributes) : text_(text) {
  if (!text_.isEmpty()) runs_.push_back({0, text_.size(), attributes});
}

TextAttributes StyledText::attributesAt(qsizetype index) const {
  for (const Run& run : runs_) {
    if (index >= run.start && index < run.start + run.length) return run.attributes;
  }
  return {};
}

void StyledText::splitAt(qsizetype position) {
  for (auto it = runs_.begin(); it != runs_.end(); ++it) {
    // The comparisons are strict: a position already on a run boundary, or at the end of the text,
    // needs no cut and would otherwise leave an empty run.
    if (position > it->start && position < it->start + it->length) {
      Run tail{position, it->start + it->length - position, it->attributes};
      it->length = position - it->start;
      runs_.insert(it + 1, tail);
      return;
    }
  }
}

void StyledText::mergeNeighbours() {
  std::vector<Run> merged;
  for (const Run& run : runs_) {
    if (!merged.empty() && merged.back().attributes == run.attributes) {
      merged.back().length += run.length;
    } else {
      merged.push_back(run);
    }
  }
  runs_ = std::move(merged);
}

void StyledText::setAttributes(const TextAttributes& attributes, qsizetype start, qsizetype length) {
  changeRange(start, length, [&](TextAttributes& runAttributes) { runAttributes = attributes; });
}

void StyledText::setForegroundColor(const Color& color, qsizetype start, qsizetype length) {
  changeRange(start, length, [&](TextAttributes& runAttributes) { runAttributes.foregroundColor = color; });
}

void StyledText::changeRange(qsizetype start, qsizetype length, const std::function<void(TextAttributes&)>& change) {
  const qsizetype begin = std::clamp<qsizetype>(start, 0, text_.size());
  // The end is taken from the unclipped start, so start -2 with length 5 changes characters 0 to
  // 2. A negative length counts as zero.
  const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), begin, text_.size());
  if (begin == end) return;
  splitAt(begin);
  splitAt(end);
  for (Run& run : runs_) {
    // After both cuts no run straddles an end of the range.
    if (run.start >= begin && run.start + run.length <= end) change(run.attributes);
  }
  mergeNeighbours();
}
