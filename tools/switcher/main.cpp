#include <cstdio>

int main() {
  std::fprintf(stderr, "caldrane-switcher: not built yet\n");
  return 1;
}
