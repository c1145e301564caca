#pragma once

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

// A rectangle of doubles. Its text form is "{{x, y}, {width, height}}", each number in its
// shortest form that reads back to the same double.
struct VNKRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const VNKRect&, const VNKRect&) = default;

  // Moves each edge inwards by dx horizontally and dy vertically.
  VNKRect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }

  std::string toString() const {
    return "{{" + number(x) + ", " + number(y) + "}, {" + number(width) + ", " + number(height) + "}}";
  }

  // Takes the first four numbers in the text in order, whatever the punctuation around them;
  // missing numbers are 0.
  static VNKRect fromString(std::string_view text) {
    double values[4] = {0, 0, 0, 0};
    int found = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && found < 4) {
      const char* start = (*p == '+' && p + 1 < end) ? p + 1 : p;
      double value = 0;
      auto [next, ec] = std::from_chars(start, end, value);
      if (ec == std::errc() && next != start) {
        values[found++] = value;
        p = next;
      } else if (ec == std::errc::result_out_of_range) {
        values[found++] = std::strtod(std::string(start, end).c_str(), nullptr);
        p = next;
      } else {
        ++p;
      }
    }
    return {values[0], values[1], values[2], values[3]};
  }

 private:
  static std::string number(double value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
  }
};
