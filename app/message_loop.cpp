// The program's one message loop with its five keys (Esc ends the program; Home, PgDn and
// PgUp place the main window; End shakes it), and the moves those keys make.
#include <cstdlib>

#include "app_state.h"
#include "placement.h"
#include "texts.h"

namespace {

void MoveMain(int x, int y, int width, int height) {
  MoveWindow(AppState.hwndMain, x, y, width, height, TRUE);
}

void PlaceAtBottom() {
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  MoveMain(CenteredX(screenWidth), BottomY(screenHeight), MainWindowWidth, MainWindowHeight);
}

void PlaceAtTop() {
  MoveMain(CenteredX(GetSystemMetrics(SM_CXSCREEN)), TopY, MainWindowWidth, MainWindowHeight);
}

// The keys that act only while neither edit field has the focus: there they belong to
// the field. Tested in this order, after Esc.
struct PlacementKey {
  WPARAM key;
  void (*action)();
};

const PlacementKey PlacementKeys[] = {
    {VK_HOME, CenterMainWindow},
    {VK_NEXT, PlaceAtBottom},
    {VK_PRIOR, PlaceAtTop},
    {VK_END, ShakeWindow},
};

bool FocusOutsideFields() {
  return GetFocus() != AppState.hwndPassword && GetFocus() != AppState.hwndFileName;
}

}  // namespace

int RunMessageLoop() {
  MSG msg;
  for (;;) {
    // 0: the quit message. -1: the queue can't be read, and no message will come again.
    const BOOL fetched = GetMessageA(&msg, nullptr, 0, 0);
    if (fetched == 0 || fetched == -1) return 0;

    // Key messages bypass the dialog manager so that the keys below always reach the loop.
    if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP &&
        IsDialogMessageA(AppState.hwndMain, &msg)) {
      continue;
    }
    TranslateMessage(&msg);

    // The keys are read from wParam whatever the message; key-down and key-up both act.
    if (msg.wParam == VK_ESCAPE) {
      SendMessageA(AppState.hwndMain, WM_CLOSE, 0, 0);
      return 0;
    }
    for (const PlacementKey& placement : PlacementKeys) {
      if (msg.wParam == placement.key) {
        if (FocusOutsideFields()) placement.action();
        break;
      }
    }
    // After the key's action, so the focused control still receives the key.
    DispatchMessageA(&msg);
  }
}

void CenterMainWindow() {
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  MoveMain(CenteredX(screenWidth), CenteredY(screenHeight), MainWindowWidth, MainWindowHeight);
}

// The window swells around its centred place, shrinks below its standard size and grows
// back, one step a millisecond; the turning points are drawn from rand() at every step.
// rand() is never seeded, so every run of the program plays the same sequence.
void ShakeWindow() {
  if (!ScreenAllowsShake(GetSystemMetrics(SM_CXSCREEN))) {
    CenterMainWindow();  // no room to shake in: the thresholds would divide by zero
    return;
  }
  SetWindowTextA(AppState.hwndMain, ShakeTitleText);
  ShakeRecord shake = ShakeStart;
  while (AdvanceShake(shake)) {
    const int offset = shake.offset;
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    MoveMain(CenteredX(screenWidth) - offset, CenteredY(screenHeight) - offset,
             MainWindowWidth + 2 * offset, MainWindowHeight + 2 * offset);

    const int growSpare = GetSystemMetrics(SM_CXSCREEN) - MainWindowWidth;
    const int growRandom = std::rand();
    const int growMargin = (GetSystemMetrics(SM_CXSCREEN) - MainWindowWidth) / 2;
    const int shrinkSpare = GetSystemMetrics(SM_CXSCREEN) - MainWindowWidth;
    const int shrinkRandom = std::rand();
    const int shrinkMargin = (GetSystemMetrics(SM_CXSCREEN) - MainWindowWidth) / 2;
    if (growSpare <= 0 || shrinkSpare <= 0) break;  // the screen narrowed while shaking
    TurnShake(shake, GrowTurnThreshold(growSpare, growRandom, growMargin),
              ShrinkTurnThreshold(shrinkSpare, shrinkRandom, shrinkMargin));
    Sleep(1);
  }
  CenterMainWindow();
  SetWindowTextA(AppState.hwndMain, TitleText);
}
