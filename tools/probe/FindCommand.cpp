// caldrane-probe find: not yet built.
#include "ProbeCommands.h"

int runFindCommand(const QStringList& arguments, FILE* out, FILE* err) {
  (void)arguments;
  (void)out;
  std::fprintf(err, "caldrane-probe find: not built yet\n");
  return 2;
}
