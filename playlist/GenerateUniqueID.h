#pragma once

#include <QString>

// Identifiers of items and documents.
class GenerateUniqueID {
 public:
  // A new random UUID: 36 upper-case hexadecimal characters and hyphens.
  static QString generateUniqueID();
};
