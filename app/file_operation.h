// What the start button's file operation shows the user goes through one function
// pointer, so that tests can read every box's text, caption, owner and icon without
// a modal loop. The program never changes it.
#pragma once

#include <windows.h>

typedef int(WINAPI* MessageBoxFunction)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// MessageBoxA unless a test has put its recorder here.
extern MessageBoxFunction ShowMessage;
