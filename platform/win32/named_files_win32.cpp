// Named files on Windows: identities from GetFileInformationByHandle, names as wide
// text, in the system's form for long paths (win32_io.h).
#include <windows.h>

#include <string>

#include "named_files.h"
#include "win32_io.h"

namespace {

// The tool's text as the system's path: wide, with the long-path prefix where it needs it.
std::wstring Wide(const char* text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 1) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
  wide.resize(static_cast<std::size_t>(length) - 1);
  return SystemPath(wide);
}

std::string Utf8(const wchar_t* wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], length, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(length) - 1);
  return text;
}

// The file ID and its volume's serial number. FILE_ID_INFO has the full 64-bit serial
// and 128-bit ID; the older record, for a system without it, the 32-bit serial and a
// 64-bit index. A handle Windows (or Wine) cannot describe one way is tried the other.
bool IdentityOf(HANDLE handle, FileIdentity* identity) {
  FILE_ID_INFO id;
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    std::uint64_t low = 0, high = 0;
    for (int i = 0; i < 8; ++i) {
      low |= static_cast<std::uint64_t>(id.FileId.Identifier[i]) << (8 * i);
      high |= static_cast<std::uint64_t>(id.FileId.Identifier[8 + i]) << (8 * i);
    }
    identity->device = id.VolumeSerialNumber;
    identity->file = low ^ high;  // the high half is zero but on ReFS
    identity->deviceKnown = id.VolumeSerialNumber != 0;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  identity->device = information.dwVolumeSerialNumber;
  identity->file = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                   information.nFileIndexLow;
  identity->deviceKnown = information.dwVolumeSerialNumber != 0;
  return true;
}

}  // namespace

bool IdentifyPath(const char* path, FileIdentity* identity) {
  // No access asked: only the file's facts are read. Folders open with backup semantics.
  const HANDLE handle = CreateFileW(Wide(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOf(handle, identity);
  CloseHandle(handle);
  return known;
}

bool IdentifyStandardInput(FileIdentity* identity) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
  // Only a file has an identity a name can share; a pipe or a console has none (and
  // under Wine a pipe would bring an inode number without its volume).
  if (GetFileType(input) != FILE_TYPE_DISK) return false;
  return IdentityOf(input, identity);
}

std::FILE* OpenForReading(const char* path) { return _wfopen(Wide(path).c_str(), L"rb"); }

void FlushFolder(const char*) {}

// The core reaches files through handles, of which a process may hold millions.
std::size_t OpenFilesAllowed() { return 0; }

int ListFolder(const char* path, std::vector<FolderEntry>* entries) {
  entries->clear();
  std::wstring pattern = Wide(path);
  if (pattern.empty()) return *path == '\0' ? ERROR_PATH_NOT_FOUND : ERROR_NO_UNICODE_TRANSLATION;
  const wchar_t last = pattern.back();
  pattern += last == L'\\' || last == L'/' || last == L':' ? L"*" : L"\\*";
  // Made long enough by the pattern to need the prefix only now: made again.
  pattern = SystemPath(pattern);
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    // A drive's root without entries has not even . and ..
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(GetLastError());
  }
  int error = 0;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    EntryKind kind = EntryKind::File;
    const DWORD attributes = found.dwFileAttributes;
    // A symbolic link or a junction names another entry (a name surrogate); other reparse
    // points (cloud files, deduplicated files) are what their attributes say.
    const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (reparse && IsReparseTagNameSurrogate(found.dwReserved0)) {
      kind = EntryKind::Link;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      kind = EntryKind::Folder;
    } else if ((attributes & FILE_ATTRIBUTE_DEVICE) ||
               (reparse && found.dwReserved0 == IO_REPARSE_TAG_AF_UNIX)) {
      kind = EntryKind::Other;
    }
    entries->push_back(FolderEntry{Utf8(found.cFileName), kind});
  } while (FindNextFileW(search, &found));
  if (GetLastError() != ERROR_NO_MORE_FILES) error = static_cast<int>(GetLastError());
  FindClose(search);
  if (error != 0) entries->clear();
  return error;
}

bool IsFolder(const char* path) {
  const std::wstring wide = Wide(path);
  if (wide.empty()) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
