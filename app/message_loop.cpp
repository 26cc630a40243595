// The message loop with its keys, and the window placement it does.
#include "app_state.h"

int RunMessageLoop() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

void CenterMainWindow() {}

void ShakeWindow() {}
