#pragma once

#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// A valid item of `seconds` without a file, named `name`, in `mode` with `status`.
inline PlaylistItem::Ptr makeItem(const QString& name, double seconds, int32_t mode = PlaylistItemPlaybackModeNormal,
                                  int32_t status = ValidationStatusValid) {
  auto item = PlaylistItem::create();
  item->setDisplayName(name);
  item->setMediaFileDurationInSeconds(seconds);
  item->updateDuration();
  item->setPlaybackMode(mode);
  item->setValidationStatus(status);
  return item;
}

// A valid item of `seconds` named `name`, of the file /media/NAME.mov (which need not be there).
template <typename Item = PlaylistItem>
std::shared_ptr<Item> makeMediaItem(const QString& name, double seconds) {
  auto item = std::make_shared<Item>();
  item->setDisplayName(name);
  item->setMediaFileURL(QUrl::fromLocalFile("/media/" + name + ".mov"));
  item->setMediaFileDurationInSeconds(seconds);
  item->updateDuration();
  item->setValidationStatus(ValidationStatusValid);
  return item;
}
