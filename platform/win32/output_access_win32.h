// The temporary output file's access and name on Windows: made owner-only from the
// start, and given the access a new file gets in its folder before it is placed
// (output_access_win32.cpp). Private to the Win32 file access.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A security descriptor that lets the process's user alone in (its DACL protected from the
// folder's inherited entries), for the temporary file; not ready where it cannot be made.
struct OwnerOnly {
  std::vector<BYTE> user;  // the user's SID
  std::vector<BYTE> acl;
  SECURITY_DESCRIPTOR descriptor;
  bool ready = false;
};

// Made once, where it stays: the descriptor points into its own acl.
const OwnerOnly& OwnerOnlySecurity();

// Whether the file's DACL is the owner-only one exactly as it was given. NTFS keeps a DACL
// as it is set; Wine maps it onto the Unix mode bits (the user's entry gives the owner and
// the group their bits, nothing gives others any) and makes one up from them when asked, so
// there the owner-only access cannot be given back as the folder's usual one either: the
// output keeps it (no access for others).
bool KeepsOwnerOnly(HANDLE handle);

// The access a new file gets in a folder (the folder's inheritable entries, or the user's
// default where it has none), as the system itself gives it: the DACL of a probe file made
// there with no security of its own, which the system deletes as it is closed. The last
// folder's is kept, since a folder's files are placed one after another.
struct UsualAccess {
  SRWLOCK lock = SRWLOCK_INIT;
  std::wstring folder;
  std::vector<BYTE> descriptor;
};

// Gives a finished temporary file (handle) in folder the access a new file gets there,
// in place of its owner-only one, so that the output's access is what it always was;
// known keeps the last folder's. Best effort: an output that keeps the owner-only access
// is still whole.
void GiveUsualAccess(UsualAccess* known, HANDLE handle, const std::wstring& folder);

// A name for a temporary file in folder that no file there is likely to have, in the form
// GetTempFileName gives them: vtxXXXXXXXX.tmp.
std::wstring TemporaryName(const std::wstring& folder);
