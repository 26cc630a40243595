// Named files on POSIX: identities from stat and fstat.
#include "named_files.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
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

bool IsTemporaryOutputName(const char* name) {
  static const char prefix[] = ".veltrax-";
  return std::strncmp(name, prefix, sizeof prefix - 1) == 0 &&
         std::strlen(name) >= sizeof prefix - 1 + 6;
}

bool RemoveAbandonedOutput(const char* path) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held, named;
  // The writer holds its lock from the moment the file has a name until it is renamed:
  // a lock that can be had means no writer. The age keeps a writer that is between
  // two of its steps safe all the same.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
      time(nullptr) - held.st_ctim.tv_sec >= 2 && lstat(path, &named) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
    removed = unlink(path) == 0;
  }
  close(fd);
  return removed;
}

bool IsFolder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
