// kestrix-cli: the command line of the desktop program, headless.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("kestrix-cli %s\n", KESTRIX_VERSION);
    return 0;
  }
  std::fprintf(stderr, "kestrix-cli: usage: kestrix-cli [--version]\n");
  return 2;
}
