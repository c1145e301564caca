#include "ProbeCommands.h"

#include "VNKDisplayMode.h"

// One mode a line, in table order: name, width, display width, height, frame duration/time scale
// and field dominance, separated by tabs.
int runModesCommand(const QStringList& arguments, FILE* out, FILE* err) {
  if (!arguments.isEmpty()) {
    std::fprintf(err, "caldrane-probe modes: takes no options\n");
    return 2;
  }
  for (const auto& mode : VNKDisplayMode::displayModesArray()) {
    std::fprintf(out, "%s\t%d\t%d\t%d\t%lld/%lld\t%d\n", mode->name().toUtf8().constData(), mode->width(),
                 mode->displayWidth().value_or(mode->width()), mode->height(),
                 static_cast<long long>(mode->frameDuration()), static_cast<long long>(mode->timeScale()),
                 mode->fieldDominance());
  }
  return 0;
}
