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

std::string FoldedNameCase(const std::string& name) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
  if (length <= 1) return name;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, &wide[0], length);
  // As CharUpperBuffW does, from kernel32: the console tool loads no user32 (see
  // CommandLineArguments).
  std::wstring upper(wide.size(), L'\0');
  if (LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, wide.c_str(), length - 1, &upper[0],
                   length - 1) != length - 1) {
    return name;
  }
  return Utf8(upper.c_str());
}

// The core reaches files through handles, of which a process may hold millions.
std::size_t OpenFilesAllowed() { return 0; }

bool IsTemporaryOutputName(const char*) { return false; }

bool RemoveAbandonedOutput(const char*) { return false; }

bool IsFolder(const char* path) {
  const std::wstring wide = Wide(path);
  if (wide.empty()) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
