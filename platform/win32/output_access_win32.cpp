// The temporary output file's access and name on Windows (output_access_win32.h).
#include "output_access_win32.h"

#include <cstring>
#include <cwchar>

#include "win32_io.h"

const OwnerOnly& OwnerOnlySecurity() {
  static const OwnerOnly* const security = [] {
    OwnerOnly* made = new OwnerOnly;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return made;
    DWORD need = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &need);
    std::vector<BYTE> owner(need > 0 ? need : 1);
    const bool known = need > 0 && GetTokenInformation(token, TokenUser, owner.data(), need, &need);
    CloseHandle(token);
    if (!known) return made;
    const PSID sid = reinterpret_cast<TOKEN_USER*>(owner.data())->User.Sid;
    const DWORD sidLength = GetLengthSid(sid);
    made->user.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + sidLength);
    // One entry: all access but running it for the user, inherited by nothing (a file has no
    // children). (Under Wine the execute right would give the file the Unix x bits.)
    made->acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sidLength);
    PACL acl = reinterpret_cast<PACL>(made->acl.data());
    made->ready =
        InitializeAcl(acl, static_cast<DWORD>(made->acl.size()), ACL_REVISION) &&
        AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS & ~FILE_EXECUTE,
                            made->user.data()) &&
        InitializeSecurityDescriptor(&made->descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&made->descriptor, TRUE, acl, FALSE) &&
        SetSecurityDescriptorControl(&made->descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    return made;
  }();
  return *security;
}

namespace {

// The DACL of an open file as the system gives it back, in a self-relative security
// descriptor; empty when it cannot be read.
std::vector<BYTE> DaclOf(HANDLE handle) {
  DWORD need = 0;
  GetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, nullptr, 0, &need);
  if (need == 0) return std::vector<BYTE>();
  std::vector<BYTE> descriptor(need);
  if (!GetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, descriptor.data(), need, &need)) {
    return std::vector<BYTE>();
  }
  return descriptor;
}

}  // namespace

bool KeepsOwnerOnly(HANDLE handle) {
  const OwnerOnly& security = OwnerOnlySecurity();
  std::vector<BYTE> descriptor = DaclOf(handle);
  if (!security.ready || descriptor.empty()) return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted) || !present ||
      acl == nullptr || acl->AceCount != 1) {
    return false;
  }
  void* ace = nullptr;
  void* ours = nullptr;
  if (!GetAce(acl, 0, &ace) ||
      !GetAce(reinterpret_cast<PACL>(const_cast<BYTE*>(security.acl.data())), 0, &ours)) {
    return false;
  }
  const WORD size = static_cast<ACE_HEADER*>(ours)->AceSize;
  return static_cast<ACE_HEADER*>(ace)->AceSize == size && std::memcmp(ace, ours, size) == 0;
}

namespace {

// The access a new file gets in folder, as the last one asked is kept in *known.
std::vector<BYTE> UsualAccessIn(UsualAccess* known, const std::wstring& folder) {
  AcquireSRWLockExclusive(&known->lock);
  std::vector<BYTE> descriptor;
  if (known->folder == folder) descriptor = known->descriptor;
  ReleaseSRWLockExclusive(&known->lock);
  if (!descriptor.empty()) return descriptor;
  for (int attempt = 0; attempt < 16 && descriptor.empty(); ++attempt) {
    const HANDLE probe =
        CreateFileW(SystemPath(TemporaryName(folder)).c_str(), READ_CONTROL | DELETE, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      break;
    }
    descriptor = DaclOf(probe);
    CloseHandle(probe);
  }
  if (!descriptor.empty()) {
    AcquireSRWLockExclusive(&known->lock);
    known->folder = folder;
    known->descriptor = descriptor;
    ReleaseSRWLockExclusive(&known->lock);
  }
  return descriptor;
}

}  // namespace

void GiveUsualAccess(UsualAccess* known, HANDLE handle, const std::wstring& folder) {
  std::vector<BYTE> descriptor = UsualAccessIn(known, folder);
  if (descriptor.empty()) return;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor.data(), &control, &revision)) return;
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                       ? PROTECTED_DACL_SECURITY_INFORMATION
                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
  SetKernelObjectSecurity(handle, what, descriptor.data());
}

std::wstring TemporaryName(const std::wstring& folder) {
  static volatile LONG counter = 0;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const DWORD value = static_cast<DWORD>(now.QuadPart) * 2654435761u ^
                      GetCurrentProcessId() * 40503u ^
                      static_cast<DWORD>(InterlockedIncrement(&counter)) * 2246822519u;
  wchar_t name[32];
  std::swprintf(name, sizeof name / sizeof name[0], L"vtx%08lX.tmp",
                static_cast<unsigned long>(value));
  return InFolder(folder, name);
}
