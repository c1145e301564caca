#pragma once

#include <cstdint>
#include <string>

// Packs four characters into a code, the first character in the most significant byte.
constexpr uint32_t fourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// The four bytes of a code, most significant first, as they are.
inline std::string fourCCString(uint32_t code) {
  std::string text(4, '\0');
  text[0] = char((code >> 24) & 0xFF);
  text[1] = char((code >> 16) & 0xFF);
  text[2] = char((code >> 8) & 0xFF);
  text[3] = char(code & 0xFF);
  return text;
}
