// Files the command-line tool names itself, beside the core's file access: whether two
// names lead to one file, and opening a small file (the password file) for reading.
// One POSIX and one Win32 implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What makes a file itself, whatever it is called: its device and inode on POSIX, its
// volume serial number and file ID on Windows. A hard link, a symbolic link, another
// spelling of the path, /dev/stdin or /proc/self/fd/0 lead to the same identity.
struct FileIdentity {
  std::uint64_t device;
  std::uint64_t file;
  // False where the system could not name the volume (Wine gives a handle it inherited
  // from a Unix file descriptor the serial number 0): the file alone then decides.
  bool deviceKnown;
};

inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.file == b.file && (a.device == b.device || !a.deviceKnown || !b.deviceKnown);
}

// The identity of the file that path (the tool's text: UTF-8 on Windows) leads to,
// following links, without opening it for reading (a FIFO does not block). False when
// it cannot be learned (no such file, no access).
bool IdentifyPath(const char* path, FileIdentity* identity);

// The identity of what standard input is (a file, a pipe, a terminal). False when it
// cannot be learned (closed; on Windows anything but a file).
bool IdentifyStandardInput(FileIdentity* identity);

// Opens path (the tool's text) for reading bytes; null with errno set when it cannot.
std::FILE* OpenForReading(const char* path);

// A file name (the tool's text) as the system's folders compare names: folded to one
// case on Windows, whose folders take "A.txt" and "a.TXT" as one name; as it is
// elsewhere.
std::string FoldedNameCase(const std::string& name);

// How many files the process may hold open at once; 0 where the system sets no limit
// that a run could reach.
std::size_t OpenFilesAllowed();

// Whether a name (the last part of a path) is that of the hidden temporary file that the
// file access writes an output into, or names it with before it replaces an existing
// one ("."-prefixed, on POSIX; none on Windows, whose temporary files go with the
// process that made them).
bool IsTemporaryOutputName(const char* name);

// Removes the hidden temporary output at path where the run that made it is gone (a
// kill between its naming steps leaves it): no process holds it, and it was last
// changed more than a moment ago. True when it was removed.
bool RemoveAbandonedOutput(const char* path);

// Whether path (the tool's text) leads to a folder, following symbolic links.
bool IsFolder(const char* path);
