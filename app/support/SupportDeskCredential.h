#pragma once

#include <QString>

#include <optional>

// The desk's API credential, kept as Base64 text in a file of the user's own. The file is refused
// when its group or others may read it; the text is never logged, shown or copied anywhere.
namespace SupportDeskCredential {

enum class Status { Loaded, Missing, Unreadable, TooOpen, Empty };

struct Result {
  Status status = Status::Missing;
  std::optional<QString> base64;  // only when Loaded
};

Result load(const QString& filePath);

}  // namespace SupportDeskCredential
