// The system's file table made apart from the process's own (SystemFileSystem), with
// settings of its own: as in SQLite's VFS, a table's settings and what it remembers
// between calls (the umask it read, the last folder it found to take new files) live in
// its context, not in the process. Tests make one to switch a way of the file access on
// or off, or to read the umask again after changing it, without touching the tool's.
#pragma once

#include "file_access.h"

struct SystemFilesSettings {
  // False: every output is made as where the file system has no unnamed files (a
  // hidden, owner-only temporary file beside it). Only POSIX has unnamed files.
  bool unnamedFiles = true;
};

// A table of the system's calls, on paths in the system's own form as SystemFileSystem's;
// null where the memory cannot be had. Closed with CloseSystemFiles once no run uses it.
FileSystem* OpenSystemFiles(const SystemFilesSettings& settings);
void CloseSystemFiles(FileSystem* files);
