// The command-line tool's access to the terminal and to the signals that end it: where
// its messages go, whether a person watches standard error (for the progress line),
// the password prompt with echo off, and interrupts turned into a clean stop. One POSIX
// and one Win32 implementation.
#pragma once

#include <cstddef>

// Writes text (in the system's own code page) to standard error as it is, or, on a
// Windows console, so that the console shows its characters correctly.
void WriteToStandardError(const char* text);

// Whether standard error is a terminal or console a person can watch.
bool StandardErrorIsTerminal();

// From here on, Ctrl+C (and on POSIX SIGINT, SIGTERM, SIGHUP and SIGQUIT) no longer end
// the process at once but are remembered, so that a run in progress can stop and clean
// up. A signal that was ignored when the process started stays ignored.
void CatchInterrupts();

// Whether such an interrupt has come since CatchInterrupts.
bool InterruptRequested();

enum HiddenLineStatus {
  HiddenLineOk = 0,
  HiddenLineNoTerminal,  // the process has no terminal to ask on
  HiddenLineFailed,      // the terminal could not be set up or read
  HiddenLineTooLong,     // the line does not fit; *line holds nothing usable
};

// Shows prompt on the process's terminal (not standard input or output, which may be
// redirected), reads one line with echo off and puts it, without its line break and
// NUL-terminated, into line (capacity bytes); *length gets its length (a NUL typed in
// it stays in). Echo is restored afterwards, also when the process is interrupted
// while it waits. *systemError gets the system's code for HiddenLineFailed.
HiddenLineStatus ReadHiddenLine(const char* prompt, char* line, std::size_t capacity,
                                std::size_t* length, int* systemError);
