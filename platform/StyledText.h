#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// An RGB colour with alpha, each component 0 to 1.
struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;

  Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
  friend bool operator==(const Color&, const Color&) = default;
};

// Attributes of a run of text. An unset colour means the view's own text colour.
struct TextAttributes {
  std::optional<Color> foregroundColor;
  friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

// Text with attributes in runs. The runs cover the whole text in order, without gaps, and
// neighbouring runs differ.
class StyledText {
 public:
  struct Run {
    qsizetype start = 0;
    qsizetype length = 0;
    TextAttributes attributes;
    friend bool operator==(const Run&, const Run&) = default;
  };

  StyledText() = default;
  explicit StyledText(const QString& text, const TextAttributes& attributes = {});

  const QString& text() const { return text_; }
  const std::vector<Run>& runs() const { return runs_; }
  // Attributes at a character; the defaults outside the text.
  TextAttributes attributesAt(qsizetype index) const;

  // Replaces the attributes over a range (clipped to the text).
  void setAttributes(const TextAttributes& attributes, qsizetype start, qsizetype length);
  void setForegroundColor(const Color& color, qsizetype start, qsizetype length);

 private:
  // Splits the run holding `position` so that a run starts there.
  void changeRange(qsizetype start, qsizetype length, const std::function<void(TextAttributes&)>& change);
  void splitAt(qsizetype position);
  void mergeNeighbours();

  QString text_;
  std::vector<Run> runs_;
};
