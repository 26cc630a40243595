// Results of the coding core. Errors travel as plain return values; each has a
// fixed English description for the command-line tool (the window has its own texts).
#pragma once

enum CodingStatus {
  CodingOk = 0,
  CodingEmptyPassword,    // a password needs at least one character
  CodingPasswordTooLong,  // more than MaxPasswordLength bytes
  CodingInputTooLarge,    // positions are 32-bit: at most MaxCodedLength bytes
};

// A short description of the status, for messages ("the password is empty").
const char* CodingStatusText(CodingStatus status);
