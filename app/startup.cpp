// Start-up: the window class, the main window, the font and the controls.
#include "app_state.h"

void StartUp() {}
