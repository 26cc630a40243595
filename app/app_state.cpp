// The process-wide record, with its initial texts.
#include "app_state.h"

#ifndef VELTRAX_DEFAULT_PASSWORD
// Used only when the build leaves VELTRAX_DEFAULT_PASSWORD undefined; it fills PasswordBuffer,
// which start-up shows in the password field.
#define VELTRAX_DEFAULT_PASSWORD "MYSECRET"
#endif

// The eighteen handles start null, so TakeFileName, run before StartUp, writes only the buffer
// while hwndFileName is still null.
AppStateRecord AppState = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "file.txt", VELTRAX_DEFAULT_PASSWORD, 0, 0,
};
