#pragma once

#include <QString>

// FFmpeg's error codes as the texts FFmpeg gives them, for the technical log.
class VNKFFmpegError {
 public:
  VNKFFmpegError() = delete;

  // FFmpeg's own text for an error code, as av_err2str gives it (that macro is C only).
  static QString description(int error);
  // The line logged when a file cannot be opened or probed: `what`, the quoted path, FFmpeg's text.
  static QString messageForFile(const QString& what, const QString& path, int error);
};
