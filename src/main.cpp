#include <cstdio>

int main() {
  std::fputs("usage: ostrel <subcommand> [options]\n", stderr);
  return 2;
}
