/*
 * Asks av_strerror for an error code's text and sets it into a log line after the quoted file
 * path.
 */
#include "VNKFFmpegError.h"

extern "C" {
#include <libavutil/error.h>
}

QString VNKFFmpegError::description(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return QString::fromUtf8(text);
}

QString VNKFFmpegError::messageForFile(const QString& what, const QString& path, int error) {
  return QStringLiteral("%1 \"%2\": %3").arg(what, path, description(error));
}
