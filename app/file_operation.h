// What the start button's file operation shows the user, and its pause before
// decoding, go through function pointers, so that tests can read every box's text,
// caption, owner and icon without a modal loop, and see the pause without waiting for
// it. The program never changes them.
#pragma once

#include <windows.h>

typedef int(WINAPI* MessageBoxFunction)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// MessageBoxA unless a test has put its recorder here.
extern MessageBoxFunction ShowMessage;

typedef void(WINAPI* PauseFunction)(DWORD milliseconds);

// Sleep unless a test has put its recorder here.
extern PauseFunction PauseBeforeDecoding;

// How long decoding waits before it starts, as the program always has.
constexpr DWORD DecodingPauseMilliseconds = 1000;
