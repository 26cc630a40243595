// Named files on POSIX: identities from stat and fstat.
#include "named_files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix_io.h"

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      true};
}

}  // namespace

bool IdentifyPath(const char* path, FileIdentity* identity) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *identity = IdentityOf(st);
  return true;
}

bool IdentifyStandardInput(FileIdentity* identity) {
  struct stat st;
  if (fstat(STDIN_FILENO, &st) != 0) return false;
  *identity = IdentityOf(st);
  return true;
}

std::FILE* OpenForReading(const char* path) { return std::fopen(path, "rb"); }

void FlushFolder(const char* path) { SyncFolder(path); }

std::size_t OpenFilesAllowed() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::size_t>(limit.rlim_cur);
}

namespace {

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

}  // namespace

int ListFolder(const char* path, std::vector<FolderEntry>* entries) {
  entries->clear();
  DIR* folder = opendir(path);
  if (folder == nullptr) return errno;
  int error = 0;
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(folder);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    FolderEntry found{entry->d_name, EntryKind::Other};
    struct stat st;
    if (fstatat(dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      found.kind = KindOfMode(st.st_mode);
    } else if (errno != ENOENT) {  // gone meanwhile: passed over
      error = errno;
      break;
    } else {
      continue;
    }
    entries->push_back(found);
  }
  closedir(folder);
  if (error != 0) entries->clear();
  return error;
}

bool IsFolder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
