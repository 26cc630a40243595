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

// Makes the names made in a folder (path, the tool's text) durable, so that a power cut
// cannot lose a folder that was just made in it; best effort, as for an output's own
// folder. On Windows the file system's own log keeps a folder's names: nothing is done.
void FlushFolder(const char* path);

// How many files the process may hold open at once; 0 where the system sets no limit
// that a run could reach.
std::size_t OpenFilesAllowed();

// What an entry of a folder is, as the folder tells it: a symbolic link is not followed.
enum class EntryKind {
  File,    // a regular file
  Folder,  // a folder
  Link,    // a symbolic link (on Windows also a junction: any name-surrogate reparse point)
  Other,   // a FIFO, a socket, a device
};

struct FolderEntry {
  std::string name;  // its name in the folder, the tool's text
  EntryKind kind;
};

// The entries of the folder path (the tool's text), without . and .., in no particular
// order. Returns 0, or the system's error code (errno; GetLastError on Windows, where a
// path of any length is taken, as Utf8FileSystem's errorText words it).
int ListFolder(const char* path, std::vector<FolderEntry>* entries);

// Whether path (the tool's text) leads to a folder, following symbolic links.
bool IsFolder(const char* path);
