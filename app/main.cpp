// The program's entry: the file named on the command line, start-up, then the message
// loop until the program ends.
#include "app_state.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Read as wide text, so a name outside the ANSI code page can fall back on its short form.
  TakeFileFromCommandLine(GetCommandLineW());
  StartUp();
  return RunMessageLoop();
}
