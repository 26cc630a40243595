// The table of the main window's fifteen controls that start-up walks: class, text,
// style, place, ID and the one extra step some rows take. The window's tests create
// their controls from it too, so that they are wired exactly as the program's.
#pragma once

#include <windows.h>

#include "app_state.h"

// What a row of the control table needs beyond its creation and font.
enum ExtraStep : unsigned char { NoExtraStep, EnableIt, ShowFileName, ShowPassword };

struct ControlRow {
  HWND AppStateRecord::*field;
  const char* className;
  const char* text;
  DWORD style;
  int x, y, width, height;  // client coordinates of the main window
  int id;                   // 0: no ID
  ExtraStep extra;
};

constexpr int ControlCount = 15;
extern const ControlRow ControlTable[ControlCount];
