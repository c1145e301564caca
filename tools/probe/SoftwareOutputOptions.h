#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "FourCC.h"

class VNKDisplayMode;
class VNKVideoOutput;

// How the software output is set up for a run of the probe or a benchmark.
struct SoftwareOutputOptions {
  uint32_t format = fourCC("2vuy");
  int channels = 2;
  bool freeRun = false;
  QString frameLog;  // none when empty
  // Further keys of the output's settings ("monitorEnabled", "audioOutputEnabled", …).
  QVariantMap moreSettings;
};

// The device host's software output with `mode` and `options` applied, 16-bit audio (the main
// queue attached first), or null with the reason in `problem`: "no software output in FOLDER", or
// "the output does not take mode 'NAME' with these settings".
std::shared_ptr<VNKVideoOutput> prepareSoftwareOutput(const VNKDisplayMode& mode, const SoftwareOutputOptions& options,
                                                      QString* problem);
// The same, or null after one line "PREFIX: PROBLEM" on `err`.
std::shared_ptr<VNKVideoOutput> prepareSoftwareOutput(const VNKDisplayMode& mode, const SoftwareOutputOptions& options,
                                                      const char* prefix, FILE* err);
