#pragma once

#include "ProbeCommands.h"

#include <QString>

#include <cstdio>
#include <memory>

class DevicePlaybackController;
class PlaylistDocument;
class PlaylistItem;
class VNKVideoOutput;

// Validated, and a valid file item has its thumbnail (the document falls back to a default
// picture when none can be made, so one always comes). An item without a file is asked for none.
bool hasSettled(const PlaylistItem& item);
// A file item before validation: only its path, in and out points, mode and status. Items given a
// status, and items without a file, are made as `playlist` makes them.
PlaylistItem::Ptr unvalidatedItem(const ItemArgument& argument, const char* prefix, FILE* err);
// Has the document validate its items through `player` on `output` in mode `modeName`, as the
// window does on opening a playlist, and waits until each has settled: 0, or 1 when the player
// does not offer the output in that mode, or 3 when the items did not settle within two minutes.
int validateDocumentItems(PlaylistDocument& document, DevicePlaybackController& player,
                          const std::shared_ptr<VNKVideoOutput>& output, const QString& modeName, const char* prefix,
                          FILE* err);
