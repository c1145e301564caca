#pragma once

#include <QDir>

// The time read-outs and the load meters in the gallery: readout-remaining-25.png,
// readout-remaining-8.png, readout-position.png, readout-clock.png, readout-stopped.png,
// readout-unnamed.png (640 × 240), readout-large.png (1280 × 480) and meter-fresh.png,
// meter-69.9.png, meter-70.png, meter-85.png, meter-peak.png, meter-cleared.png, meter-120.png
// (200 × 16). Answers the number of pictures written, or -1 after printing why it failed.
int writeReadoutGallery(const QDir& out);
