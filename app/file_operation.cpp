// The start button's file operation, on the core's file coder.
#include "app_state.h"

bool RunFileOperation(char*, char*) { return false; }
