// The program's entry: start-up, then the message loop until the program ends.
#include "app_state.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  StartUp();
  return RunMessageLoop();
}
