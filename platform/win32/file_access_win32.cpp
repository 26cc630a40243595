// The core's file access on Win32 calls. An output is written into a temporary file of a
// unique short name in its folder that the system deletes when its handle is closed, however
// the process ends (killed, terminated, its console closed): opened with delete-on-close, or
// marked for deletion at once where that mark cannot be taken back later. It is owner-only
// while it is written. Once it is complete and flushed, the deletion is called off and the
// file is renamed over the output through its own handle, so that only a kill in that
// moment can leave it. Paths come as narrow text, in the ANSI code page (the window
// program) or in UTF-8 (the command-line tool, which can then name any file); they are
// converted here, once, and the system is called with the wide forms, with the "\\?\"
// prefix where they are too long for the system's calls without it (win32_io.h).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "file_access.h"
#include "system_files.h"
#include "output_access_win32.h"
#include "win32_io.h"

struct InputFile {
  HANDLE handle;
  bool standard;  // standard input: not closed with the record
};

struct OutputFile {
  HANDLE handle;
  std::wstring temporaryPath;  // in the system's form; empty for standard output
  bool standard;               // standard output: written as it comes, never placed or closed
  bool doomed;                 // the system deletes the file when the handle is closed
  bool onClose;                // doomed by delete-on-close (else by its disposition)
  bool giveUsualAccess;        // its owner-only access, kept as it was given, gives way to
                               // the folder's usual access before it is placed
};

namespace {

// A table's context: the code page its paths and texts are in, and the access a new
// file last got in a folder (see GiveUsualAccess).
struct TextForm {
  UINT codePage;
  UsualAccess usual;
};

UINT CodePageOf(void* context) { return static_cast<const TextForm*>(context)->codePage; }

// A narrow path as the wide text the system takes; empty when it is no valid text in
// its code page.
std::wstring Wide(void* context, const char* path) {
  const UINT codePage = CodePageOf(context);
  const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (length <= 1) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path, -1, &wide[0], length);
  wide.resize(static_cast<std::size_t>(length) - 1);
  return wide;
}

// The longest name of one part of a path on the file systems Windows uses.
constexpr std::size_t MaxNamePart = 255;

int OpenInput(void* context, const char* narrow, InputFile** file) {
  const std::wstring path = Wide(context, narrow);
  if (path.empty()) return ERROR_NO_UNICODE_TRANSLATION;
  const HANDLE h = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                               nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  *file = new InputFile{h, false};
  return 0;
}

int OpenStandardInput(void*, InputFile** file) {
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return ERROR_INVALID_HANDLE;
  *file = new InputFile{h, true};
  return 0;
}

int OpenStandardOutput(void*, OutputFile** file) {
  const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return ERROR_INVALID_HANDLE;
  *file = new OutputFile{h, std::wstring(), true, false, false, false};
  return 0;
}

int DescribeInput(void*, InputFile* file, InputFacts* facts) {
  *facts = InputFacts{};
  LARGE_INTEGER size;
  FILETIME written, accessed;
  // A pipe has no size to ask: that failure is told as such. A device that answers is
  // still no regular file.
  if (!GetFileSizeEx(file->handle, &size)) return LastError();
  if (GetFileType(file->handle) != FILE_TYPE_DISK) return 0;
  if (!GetFileTime(file->handle, nullptr, &accessed, &written)) return LastError();
  facts->regular = true;
  facts->size = static_cast<std::uint64_t>(size.QuadPart);
  facts->modified = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
                    written.dwLowDateTime;
  BY_HANDLE_FILE_INFORMATION which;
  if (GetFileInformationByHandle(file->handle, &which)) {
    facts->identified = true;
    facts->device = which.dwVolumeSerialNumber;
    facts->node = (static_cast<std::uint64_t>(which.nFileIndexHigh) << 32) | which.nFileIndexLow;
    facts->links = which.nNumberOfLinks;
  }
  facts->accessed = (static_cast<std::uint64_t>(accessed.dwHighDateTime) << 32) |
                    accessed.dwLowDateTime;
  return 0;
}

FILETIME FileTimeOf(std::uint64_t time) {
  FILETIME result;
  result.dwLowDateTime = static_cast<DWORD>(time & 0xFFFFFFFFu);
  result.dwHighDateTime = static_cast<DWORD>(time >> 32);
  return result;
}

int SetOutputTimes(void*, OutputFile* file, const InputFacts* facts) {
  if (file->standard) return 0;
  const FILETIME accessed = FileTimeOf(facts->accessed);
  const FILETIME written = FileTimeOf(facts->modified);
  return SetFileTime(file->handle, nullptr, &accessed, &written) ? 0 : LastError();
}

// A read of standard input from a pipe that has nothing to give would wait for as long as
// the writer keeps still, and the system has no way to break it that works everywhere
// (CancelSynchronousIo does not reach a pipe's read under Wine). Such a read is made by a
// helper thread, into a buffer of its own, while the caller waits for it or for an
// interrupt (InterruptEvent); after an interrupt the caller goes, and whatever the helper
// reads later is dropped. Reads that will not wait are made directly.
struct PipeReader {
  HANDLE thread = nullptr;
  HANDLE start = nullptr;     // the caller asks for a read
  HANDLE finished = nullptr;  // the helper has read
  HANDLE handle = nullptr;
  char* buffer = nullptr;     // the helper's own (kept while a read may be under way)
  DWORD capacity = 0;
  DWORD ask = 0;
  DWORD got = 0;
  DWORD error = 0;
  bool busy = false;  // a read is under way, maybe left behind by an interrupted caller
};

PipeReader g_pipeReader;

DWORD WINAPI ReadForCaller(void*) {
  PipeReader& reader = g_pipeReader;
  for (;;) {
    if (WaitForSingleObject(reader.start, INFINITE) != WAIT_OBJECT_0) return 0;
    DWORD got = 0;
    const BOOL read = ReadFile(reader.handle, reader.buffer, reader.ask, &got, nullptr);
    reader.error = read ? 0 : LastError();
    reader.got = got;
    SetEvent(reader.finished);
  }
}

// Reads standard input through the helper; waits for it or for an interrupt.
int ReadThroughHelper(HANDLE handle, void* buffer, DWORD ask, DWORD* read) {
  PipeReader& reader = g_pipeReader;
  if (reader.thread == nullptr) {
    reader.start = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    reader.finished = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (reader.start == nullptr || reader.finished == nullptr) return LastError();
    reader.thread = CreateThread(nullptr, 0, ReadForCaller, nullptr, 0, nullptr);
    if (reader.thread == nullptr) return LastError();
  }
  if (!reader.busy) {
    if (reader.capacity < ask) {
      char* larger = static_cast<char*>(VirtualAlloc(nullptr, ask, MEM_COMMIT | MEM_RESERVE,
                                                     PAGE_READWRITE));
      if (larger == nullptr) return LastError();
      if (reader.buffer != nullptr) VirtualFree(reader.buffer, 0, MEM_RELEASE);
      reader.buffer = larger;
      reader.capacity = ask;
    }
    reader.handle = handle;
    reader.ask = ask;
    reader.busy = true;
    SetEvent(reader.start);
  }
  const HANDLE events[2] = {reader.finished, InterruptEvent()};
  const DWORD woken = WaitForMultipleObjects(events[1] != nullptr ? 2 : 1, events, FALSE, INFINITE);
  if (woken != WAIT_OBJECT_0) return ERROR_OPERATION_ABORTED;
  reader.busy = false;
  if (reader.error != 0) return static_cast<int>(reader.error);
  const DWORD got = reader.got < ask ? reader.got : ask;
  std::memcpy(buffer, reader.buffer, got);
  *read = got;
  return 0;
}

// Reads standard input, without waiting past an interrupt when it is a pipe.
int ReadStandard(HANDLE handle, void* buffer, DWORD ask, DWORD* read) {
  if (InterruptSignalled()) return ERROR_OPERATION_ABORTED;
  if (g_pipeReader.busy) return ReadThroughHelper(handle, buffer, ask, read);
  if (GetFileType(handle) == FILE_TYPE_PIPE) {
    // A pipe with bytes waiting, or one whose writer is gone, does not keep a read waiting.
    DWORD waiting = 0;
    if (PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr)) {
      if (waiting == 0) return ReadThroughHelper(handle, buffer, ask, read);
    } else if (GetLastError() != ERROR_BROKEN_PIPE) {
      return ReadThroughHelper(handle, buffer, ask, read);
    }
  }
  return ReadFile(handle, buffer, ask, read, nullptr) ? 0 : LastError();
}

int ReadInput(void*, InputFile* file, void* buffer, std::size_t want, std::size_t* got) {
  const DWORD ask = want > 0x40000000u ? 0x40000000u : static_cast<DWORD>(want);
  DWORD read = 0;
  int error = 0;
  if (file->standard) {
    error = ReadStandard(file->handle, buffer, ask, &read);
  } else if (!ReadFile(file->handle, buffer, ask, &read, nullptr)) {
    error = LastError();
  }
  // A pipe whose writer has closed its end has simply ended.
  if (error != 0 && error != ERROR_BROKEN_PIPE) return error;
  *got = error == 0 ? read : 0;
  return 0;
}

// A read that an interrupt broke (ReadStandard): the coder then asks whether to stop.
bool IsInterruption(int error) { return error == ERROR_OPERATION_ABORTED; }

int ReadInputAt(void*, InputFile* file, std::uint64_t offset, void* buffer, std::size_t want,
                std::size_t* got) {
  const DWORD ask = want > 0x40000000u ? 0x40000000u : static_cast<DWORD>(want);
  OVERLAPPED at = AtOffset(offset);
  DWORD read = 0;
  if (!ReadFile(file->handle, buffer, ask, &read, &at)) {
    // A read from an offset at or past the end fails with this code instead of
    // reading nothing.
    if (GetLastError() != ERROR_HANDLE_EOF) return LastError();
    read = 0;
  }
  *got = read;
  return 0;
}

void CloseInput(void*, InputFile* file) {
  if (!file->standard) CloseHandle(file->handle);
  delete file;
}

// Each part of the name within what the file systems take, and the whole within what the
// system's calls take with the long-path prefix (with room for a temporary name beside it),
// counted in the system's (wide) characters.
int CheckNameLengths(const std::wstring& path) {
  if (path.size() + 64 > 32767) return ERROR_FILENAME_EXCED_RANGE;
  std::size_t part = 0;
  for (const wchar_t* p = path.c_str() + (IsSystemForm(path) ? 4 : 0);; ++p) {
    if (IsSeparator(*p) || *p == L':' || *p == L'\0') {
      if (part > MaxNamePart) return ERROR_FILENAME_EXCED_RANGE;
      part = 0;
      if (*p == '\0') return 0;
    } else {
      ++part;
    }
  }
}

int ProbeOutput(void* context, const char* narrow, InputFile* input, OutputFacts* facts) {
  *facts = OutputFacts{};
  if (*narrow == '\0') return ERROR_PATH_NOT_FOUND;
  const std::wstring given = Wide(context, narrow);
  if (given.empty()) return ERROR_NO_UNICODE_TRANSLATION;
  int error = CheckNameLengths(given);
  if (error != 0) return error;
  const std::wstring path = SystemPath(given);
  const DWORD folder = GetFileAttributesW(SystemPath(FolderOf(FullPath(given))).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES) return LastError();
  if (!(folder & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;

  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
  facts->exists = true;
  // Opened without access, only to learn what it is and which file it is.
  const HANDLE other = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return 0;  // a file held by another stays replaceable
  BY_HANDLE_FILE_INFORMATION a, b;
  const bool described = GetFileInformationByHandle(other, &b) != 0;
  facts->replaceable = GetFileType(other) == FILE_TYPE_DISK && described &&
                       !(b.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  facts->isInput = input != nullptr && described && GetFileInformationByHandle(input->handle, &a) &&
                   a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                   a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(other);
  return 0;
}

// ---- the temporary file's deletion ----------------------------------------------

// FileDispositionInfoEx (Windows 10 1809's class of SetFileInformationByHandle), which
// mingw-w64's headers name only for a later _WIN32_WINNT than they set.
constexpr FILE_INFO_BY_HANDLE_CLASS DispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// How a temporary file is doomed: 0, opened with delete-on-close, where the system can call
// that off for the handle (FileDispositionInfoEx with FILE_DISPOSITION_FLAG_ON_CLOSE:
// Windows 10 1809 and later, on NTFS); 1, marked for deletion (its disposition) at once
// after it is made, which every Windows since Vista can take back (and Wine, which has
// neither the class nor a way to call delete-on-close off). Falls to 1 once 0 fails.
volatile LONG g_deletion = 0;

bool SetDeletion(HANDLE handle, bool onClose, bool doomed) {
  if (onClose) {
    FILE_DISPOSITION_INFO_EX disposition{static_cast<DWORD>(
        FILE_DISPOSITION_FLAG_ON_CLOSE | (doomed ? FILE_DISPOSITION_FLAG_DELETE : 0))};
    if (!SetFileInformationByHandle(handle, DispositionInfoEx, &disposition, sizeof disposition)) {
      return false;
    }
    if (doomed) return true;
    // Calling delete-on-close off: a deletion mark, had anything set one, goes too (below).
  }
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(doomed ? TRUE : FALSE)};
  if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
    return false;
  }
  if (doomed) return true;
  // Kept: the system must say that the file is no longer to be deleted.
  FILE_STANDARD_INFO facts;
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &facts, sizeof facts)) return false;
  if (facts.DeletePending) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// Windows keeps no permission bits: an output gets the access a new file gets in its folder,
// as it always did, but for one asked to be its owner's alone (permissions that give the
// group and others nothing, such as recover's 0600 password file), which keeps the owner-
// only access of its temporary file. (0, a file's input permissions here, asks for neither.)
int CreateOutput(void* context, const char* narrow, unsigned permissions, OutputFile** file) {
  const std::wstring path = Wide(context, narrow);
  if (path.empty()) return ERROR_NO_UNICODE_TRANSLATION;
  const std::wstring folder = FolderOf(FullPath(path));
  const OwnerOnly& security = OwnerOnlySecurity();
  SECURITY_ATTRIBUTES attributes{
      sizeof attributes, const_cast<SECURITY_DESCRIPTOR*>(&security.descriptor), FALSE};
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::wstring name = SystemPath(TemporaryName(folder));
    const bool onClose = InterlockedCompareExchange(&g_deletion, 0, 0) == 0;
    // Made new (never an existing file), shared with no one, owner-only from the start.
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0,
                                 security.ready ? &attributes : nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | (onClose ? FILE_FLAG_DELETE_ON_CLOSE : 0),
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const int error = LastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return error;
    }
    bool doomed = true;
    if (onClose) {
      // Asks the system to keep deleting on close, which only a system that can also call
      // it off takes; elsewhere the file goes as it is closed, and the next is marked.
      if (!SetDeletion(h, true, true)) {
        CloseHandle(h);
        InterlockedExchange(&g_deletion, 1);
        continue;
      }
    } else if (!SetDeletion(h, false, true)) {
      // A file system that cannot mark a file for deletion: the file is removed when the
      // output is discarded, and only a killed process leaves it, as before.
      doomed = false;
    }
    const bool privateOutput = permissions != 0 && (permissions & 077) == 0;
    *file = new OutputFile{h, name, false, doomed, onClose,
                           security.ready && !privateOutput && KeepsOwnerOnly(h)};
    return 0;
  }
  return ERROR_FILE_EXISTS;
}

int WriteOutput(void*, OutputFile* file, const void* buffer, std::size_t length) {
  return WriteWhole(file->handle, buffer, length);
}

int WriteOutputAt(void*, OutputFile* file, std::uint64_t offset, const void* buffer,
                  std::size_t length) {
  return WriteWholeAt(file->handle, buffer, length, offset);
}

int FlushOutput(void*, OutputFile* file) {
  if (file->standard) return 0;  // nothing is held back; a pipe has nothing to flush
  return FlushFileBuffers(file->handle) ? 0 : LastError();
}

// The NT form of a full path, which a rename through a handle takes: \??\C:\..., or
// \??\UNC\server\share\... (a simple name would be taken in the current folder by Wine).
std::wstring NtPath(const std::wstring& full) {
  if (IsSystemForm(full)) return L"\\??\\" + full.substr(4);
  if (full.size() >= 2 && IsSeparator(full[0]) && IsSeparator(full[1])) {
    return L"\\??\\UNC\\" + full.substr(2);
  }
  return L"\\??\\" + full;
}

// Renames an open file to target (a full path, in the file's own folder) through its
// handle.
int RenameTo(HANDLE handle, const std::wstring& target, bool replace) {
  const std::wstring name = NtPath(target);
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + bytes, 0);
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, name.data(), bytes);
  const DWORD size = static_cast<DWORD>(buffer.size());
  return SetFileInformationByHandle(handle, FileRenameInfo, rename, size) ? 0 : LastError();
}

int PlaceOutput(void* context, OutputFile* file, const char* narrow, bool replace) {
  if (file->standard) {
    delete file;
    return 0;
  }
  const std::wstring path = Wide(context, narrow);
  int error = path.empty() ? ERROR_NO_UNICODE_TRANSLATION : 0;
  // The output's name in the folder the temporary file is in: the last part of its full
  // path (as the system cleans it, trailing dots and spaces dropped).
  const std::wstring name = path.empty() ? std::wstring() : NameOf(FullPath(path));
  if (error == 0 && name.empty()) error = ERROR_INVALID_NAME;
  const std::wstring target = InFolder(FolderOf(file->temporaryPath), name);
  bool named = false;
  if (error == 0 && file->doomed) {
    // The file is complete and on the disk: from here on it is kept.
    if (!SetDeletion(file->handle, file->onClose, false)) {
      error = LastError();
    } else {
      file->doomed = false;
    }
  }
  if (error == 0 && file->giveUsualAccess) {
    GiveUsualAccess(&static_cast<TextForm*>(context)->usual, file->handle,
                    FolderOf(file->temporaryPath));
  }
  if (error == 0) {
    error = RenameTo(file->handle, FullPath(target), replace);
    named = error == 0;
    // The new name on the disk too, as MOVEFILE_WRITE_THROUGH made it (the data is there
    // already, so this costs little).
    if (named) FlushFileBuffers(file->handle);
    if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
        error == ERROR_INVALID_FUNCTION) {
      // A file system that cannot rename an open file: closed, then moved by its name.
      error = 0;
    }
  }
  if (error != 0 && !file->doomed && SetDeletion(file->handle, false, true)) file->doomed = true;
  const bool kept = !file->doomed;
  if (!CloseHandle(file->handle) && error == 0) error = LastError();
  if (error == 0 && !named) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(file->temporaryPath.c_str(), SystemPath(target).c_str(), flags)) {
      error = LastError();
    }
  }
  // A file that is kept and was not named is removed by its name.
  if (error != 0 && kept && !named) DeleteFileW(file->temporaryPath.c_str());
  // The output is there once its handle is closed (had the system deleted it with its
  // handle after all, saying so keeps --rm from removing the input).
  if (error == 0 && GetFileAttributesW(SystemPath(target).c_str()) == INVALID_FILE_ATTRIBUTES) {
    error = LastError();
  }
  delete file;
  return error;
}

void DiscardOutput(void*, OutputFile* file) {
  if (file->standard) {
    delete file;  // what went out stays out
    return;
  }
  CloseHandle(file->handle);  // a doomed file goes with its handle
  if (!file->doomed) DeleteFileW(file->temporaryPath.c_str());
  delete file;
}

// A wide text as narrow text in the table's code page.
std::string Narrow(void* context, const wchar_t* wide) {
  const UINT codePage = CodePageOf(context);
  const int length = WideCharToMultiByte(codePage, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide, -1, &narrow[0], length, nullptr, nullptr);
  narrow.resize(static_cast<std::size_t>(length) - 1);
  return narrow;
}

// Removes the file only through a handle to the very file that was checked, so no
// other file that takes the name meanwhile can be removed in its place.
int RemoveInput(void* context, const char* narrow, const InputFacts* expected, bool* changed) {
  *changed = false;
  const std::wstring path = Wide(context, narrow);
  if (path.empty()) return ERROR_NO_UNICODE_TRANSLATION;
  const HANDLE h = CreateFileW(SystemPath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return error;
    *changed = true;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION which;
  bool same = GetFileInformationByHandle(h, &which) != 0 && expected->identified &&
              !(which.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  if (same) {
    const std::uint64_t size =
        (static_cast<std::uint64_t>(which.nFileSizeHigh) << 32) | which.nFileSizeLow;
    const std::uint64_t node =
        (static_cast<std::uint64_t>(which.nFileIndexHigh) << 32) | which.nFileIndexLow;
    const std::uint64_t modified =
        (static_cast<std::uint64_t>(which.ftLastWriteTime.dwHighDateTime) << 32) |
        which.ftLastWriteTime.dwLowDateTime;
    same = node == expected->node && size == expected->size && modified == expected->modified &&
           (which.dwVolumeSerialNumber == expected->device || expected->device == 0 ||
            which.dwVolumeSerialNumber == 0);
  }
  if (!same) {
    CloseHandle(h);
    *changed = true;
    return 0;
  }
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  const int error = SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone)
                        ? 0
                        : LastError();
  CloseHandle(h);
  return error;
}

int MakeFolder(void* context, const char* narrow) {
  const std::wstring path = Wide(context, narrow);
  if (path.empty()) return ERROR_NO_UNICODE_TRANSLATION;
  return CreateDirectoryW(SystemPath(path).c_str(), nullptr) ? 0 : LastError();
}

int RemoveFolder(void* context, const char* narrow) {
  const std::wstring path = Wide(context, narrow);
  if (path.empty()) return ERROR_NO_UNICODE_TRANSLATION;
  return RemoveDirectoryW(SystemPath(path).c_str()) ? 0 : LastError();
}

int ListFolder(void* context, const char* narrow,
               void (*visit)(void* visitContext, const char* name, FolderEntryKind kind),
               void* visitContext) {
  std::wstring pattern = Wide(context, narrow);
  if (pattern.empty()) return *narrow == '\0' ? ERROR_PATH_NOT_FOUND : ERROR_NO_UNICODE_TRANSLATION;
  const wchar_t last = pattern.back();
  pattern += IsSeparator(last) || last == L':' ? L"*" : L"\\*";
  // Made long enough by the pattern to need the prefix only now: made again.
  pattern = SystemPath(pattern);
  WIN32_FIND_DATAW found;
  const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                    FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    // A drive's root without entries has not even . and ..
    const int error = LastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
  }
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) {
      continue;
    }
    const DWORD a = found.dwFileAttributes;
    // A symbolic link or a junction names another entry (a name surrogate); other reparse
    // points (cloud files, deduplicated files) are what their attributes say.
    const bool reparse = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    FolderEntryKind kind = EntryRegular;
    if (reparse && IsReparseTagNameSurrogate(found.dwReserved0)) {
      kind = EntryLink;
    } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
      kind = EntryFolder;
    } else if ((a & FILE_ATTRIBUTE_DEVICE) ||
               (reparse && found.dwReserved0 == IO_REPARSE_TAG_AF_UNIX)) {
      kind = EntryOther;
    }
    const std::string name = Narrow(context, found.cFileName);
    if (!name.empty()) visit(visitContext, name.c_str(), kind);
  } while (FindNextFileW(h, &found));
  const int error = GetLastError() == ERROR_NO_MORE_FILES ? 0 : LastError();
  FindClose(h);
  return error;
}

bool IsAlreadyExists(int error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

// The system's words for an error, in a code page, without the trailing line break
// and full stop that system messages carry.
void ErrorTextIn(UINT codePage, int error, char* text, std::size_t capacity) {
  if (capacity == 0) return;
  wchar_t wide[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(error), 0, wide, sizeof wide / sizeof wide[0],
                           nullptr);
  while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L'.')) --n;
  const int length = n == 0 ? 0
                            : WideCharToMultiByte(codePage, 0, wide, static_cast<int>(n), text,
                                                  static_cast<int>(capacity - 1), nullptr,
                                                  nullptr);
  if (length <= 0) {
    std::snprintf(text, capacity, "system error %d", error);
    return;
  }
  text[length] = '\0';
}

void Utf8ErrorText(int error, char* text, std::size_t capacity) {
  ErrorTextIn(CP_UTF8, error, text, capacity);
}

TextForm g_ansi = {CP_ACP, {}};
TextForm g_utf8 = {CP_UTF8, {}};

const FileSystem g_system = {
    &g_ansi,      OpenInput,   DescribeInput, ReadInput,   CloseInput,    ProbeOutput,
    CreateOutput, WriteOutput, FlushOutput,   PlaceOutput, DiscardOutput, IsAlreadyExists,
    SystemErrorText, nullptr,  // no writeback to start early
    ReadInputAt,     WriteOutputAt, OpenStandardInput, OpenStandardOutput,
    IsInterruption,  // an interrupt breaks a read of standard input that waits on a pipe
    SetOutputTimes,
    nullptr,  // no grouped flush: each output is flushed on its own
    nullptr,
    nullptr,  // a temporary file outlives a killed process: outputs are never held
    nullptr,  // the file system's own log keeps a folder's names
    RemoveInput, MakeFolder, RemoveFolder, ListFolder,
};

// The same calls on paths and error texts in UTF-8.
FileSystem Utf8Table() {
  FileSystem table = g_system;
  table.context = &g_utf8;
  table.errorText = Utf8ErrorText;
  return table;
}

}  // namespace

const FileSystem* SystemFileSystem() { return &g_system; }

namespace {

// A table and its text form in one record, the table first: the table's address is the
// record's.
struct OwnTable {
  FileSystem table;
  TextForm form;
};

}  // namespace

FileSystem* OpenSystemFiles(const SystemFilesSettings&) {
  OwnTable* own = new (std::nothrow) OwnTable;
  if (own == nullptr) return nullptr;
  own->table = g_system;
  own->form.codePage = CP_ACP;
  own->table.context = &own->form;
  return &own->table;
}

void CloseSystemFiles(FileSystem* files) { delete reinterpret_cast<OwnTable*>(files); }

const FileSystem* Utf8FileSystem() {
  static const FileSystem table = Utf8Table();
  return &table;
}

void SystemErrorText(int error, char* text, std::size_t capacity) {
  ErrorTextIn(CP_ACP, error, text, capacity);
}

const char* FolderSeparators() { return "/\\"; }

bool NamesAFile(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length == 0) return false;
  const char last = path[length - 1];
  return last != '/' && last != '\\' && last != ':';
}
