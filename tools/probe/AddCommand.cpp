// caldrane-probe add: not yet built.
#include "ProbeCommands.h"

int runAddCommand(const QStringList& arguments, FILE* out, FILE* err) {
  (void)arguments;
  (void)out;
  std::fprintf(err, "caldrane-probe add: not built yet\n");
  return 2;
}
