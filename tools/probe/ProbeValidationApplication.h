#pragma once

#include "ApplicationDelegateProtocol.h"
#include "PlaybackController.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// The application as validation asks it: its player, and the pictures of files that give none
// (plain 120 x 68 PNGs).
class ProbeValidationApplication : public ApplicationDelegateProtocol {
 public:
  explicit ProbeValidationApplication(PlaybackController& player) : player_(player) {}
  PlaybackController* videoPlayer() override { return &player_; }
  QByteArray defaultSoundClipThumbnailData() override { return plainThumbnail(qRgb(32, 64, 32)); }
  QByteArray defaultVideoClipThumbnailData() override { return plainThumbnail(qRgb(32, 32, 32)); }

 private:
  static QByteArray plainThumbnail(QRgb colour) {
    QImage image(120, 68, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
  }

  PlaybackController& player_;
};
