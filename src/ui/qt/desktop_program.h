#pragma once
// The desktop program from process start to exit code: the same command
// line as kestrix-cli, run in a window. Without any display it is
// kestrix-cli; the headless forms (--convert, --verify, ...) always are.
#include <functional>

namespace kx {

int RunDesktopProgram(int argc, char** argv);

class MainWindow;

// The program inside an application that exists already (the tests', or
// the one RunDesktopProgram makes). started sees the window once it is up,
// before the event loop runs.
int RunDesktopInApplication(int argc, char** argv, const std::function<void(MainWindow&)>& started = {});

}  // namespace kx
