// kestrix: the desktop program. Everything it does lives in RunDesktopProgram.
#include "ui/qt/desktop_program.h"

int main(int argc, char** argv) { return kx::RunDesktopProgram(argc, argv); }
