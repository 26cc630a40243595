// The command-line tool's access to the terminal and to the signals that end it: where
// its messages go, whether a person watches standard error (for the progress line),
// the password prompt with echo off, and interrupts turned into a clean stop. One POSIX
// and one Win32 implementation.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The command line's arguments after the program's name, as UTF-8 text on Windows (read
// as wide text, so that names outside the ANSI code page survive), and as the bytes
// they are elsewhere. All the tool's texts (names, messages) are in this form.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Where the program itself expands wildcards in file names, as Windows programs do
// (their shell does not): true when argument holds * or ?, with the names of the
// entries its last part matches, in sorted order, in *names (none when nothing
// matches). False elsewhere, where the shell has expanded them already, and for an
// argument with no wildcard.
bool ExpandWildcards(const std::string& argument, std::vector<std::string>* names);

// Writes text (the tool's texts: UTF-8 on Windows) to standard error as it is, or, on a
// Windows console, so that the console shows its characters correctly.
void WriteToStandardError(const char* text);

// Whether standard error is a terminal or console a person can watch.
bool StandardErrorIsTerminal();

// Whether standard input or standard output is a terminal (or console): a person types
// into the one and reads the other, so neither carries a file's bytes.
bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();

// Which standard streams the process was started without, as OpenClosedStandardStreams
// tells them.
enum ClosedStreams : unsigned {
  ClosedStandardInput = 1,
  ClosedStandardOutput = 2,
  ClosedStandardError = 4,
};

// Opens each of standard input, output and error that the process was started without
// (a closed descriptor on POSIX, an invalid handle on Windows) to the null device, so
// that no file the program opens later takes its place and gets what was meant for it.
// Returns the ClosedStreams that were closed. Called first thing in main.
unsigned OpenClosedStandardStreams();

// Puts standard input and output into binary mode (Windows translates line breaks
// otherwise); a file's bytes go through them unchanged.
void UseBinaryStandardStreams();

// From here on, Ctrl+C (and on POSIX SIGINT, SIGTERM, SIGHUP and SIGQUIT; on Windows
// Ctrl+Break, the console's closing, the session's end and a close request from taskkill)
// no longer end the process at once but are remembered, so that a run in progress can stop
// and clean up; on Windows a read of standard input that waits on a pipe stops waiting. A
// signal that was ignored when the process started stays ignored.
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
// While the prompt waits, Ctrl+Z gives the terminal its echo back before the process
// stops, and continuing (fg) turns echo off again and shows the prompt once more.
HiddenLineStatus ReadHiddenLine(const char* prompt, char* line, std::size_t capacity,
                                std::size_t* length, int* systemError);

// The same on the terminal that standard input is (--password-file - typed at a
// terminal), which need not be the process's own; HiddenLineNoTerminal when standard
// input is not a terminal.
HiddenLineStatus ReadHiddenStandardInput(const char* prompt, char* line, std::size_t capacity,
                                         std::size_t* length, int* systemError);
