// Named files on POSIX: identities from stat and fstat.
#include "named_files.h"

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

std::string FoldedNameCase(const std::string& name) { return name; }

std::size_t OpenFilesAllowed() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::size_t>(limit.rlim_cur);
}
