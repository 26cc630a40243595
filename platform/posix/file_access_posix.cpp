// The core's file access on POSIX calls.
#include "file_access.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct PlatformFile {
  int fd;
};

namespace {

int Wrap(int fd, PlatformFile** file) {
  *file = new PlatformFile{fd};
  return 0;
}

std::string FolderOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (!slash) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<std::size_t>(slash - path));
}

// Makes a rename or creation in a folder durable.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

int OpenInputFile(const char* path, PlatformFile** file) {
  // Non-blocking, so that a named pipe is refused instead of waiting for a writer;
  // a regular file reads the same either way.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (error != 0) {
    close(fd);
    return error;
  }
  return Wrap(fd, file);
}

int QueryFileSize(PlatformFile* file, std::uint64_t* size) {
  struct stat st;
  if (fstat(file->fd, &st) != 0) return errno;
  *size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int ReadChunk(PlatformFile* file, void* buffer, std::size_t want, std::size_t* got) {
  for (;;) {
    const ssize_t n = read(file->fd, buffer, want);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int CreateTemporaryBeside(const char* targetPath, PlatformFile** file, char* tempPath,
                          std::size_t tempCapacity) {
  const std::string name = FolderOf(targetPath) + "/.veltrax-XXXXXX";
  if (name.size() + 1 > tempCapacity) return ENAMETOOLONG;
  std::memcpy(tempPath, name.c_str(), name.size() + 1);
  const int fd = mkstemp(tempPath);
  if (fd < 0) return errno;
  // mkstemp makes the file private; the output gets the usual mode of a new file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return Wrap(fd, file);
}

int WriteAll(PlatformFile* file, const void* buffer, std::size_t length) {
  const char* p = static_cast<const char*>(buffer);
  while (length > 0) {
    const ssize_t n = write(file->fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

int FlushToDisk(PlatformFile* file) { return fsync(file->fd) == 0 ? 0 : errno; }

int CloseFile(PlatformFile* file) {
  const int error = close(file->fd) == 0 ? 0 : errno;
  delete file;
  return error;
}

int MoveIntoPlace(const char* fromPath, const char* toPath, bool replace) {
  if (replace) {
    if (rename(fromPath, toPath) != 0) return errno;
  } else {
    // A hard link fails when the target exists, so nothing is replaced by a race.
    // Where the file system has no hard links, check and rename instead.
    if (link(fromPath, toPath) == 0) {
      unlink(fromPath);
    } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
      if (PathExists(toPath)) return EEXIST;
      if (rename(fromPath, toPath) != 0) return errno;
    } else {
      return errno;
    }
  }
  SyncFolder(FolderOf(toPath));
  return 0;
}

int RemoveFile(const char* path) { return unlink(path) == 0 ? 0 : errno; }

bool PathExists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

bool IsSameFile(PlatformFile* file, const char* path) {
  struct stat a, b;
  return fstat(file->fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool IsAlreadyExistsError(int error) { return error == EEXIST; }

void SystemErrorText(int error, char* text, std::size_t capacity) {
  if (capacity == 0) return;
  std::snprintf(text, capacity, "%s", std::strerror(error));
}
