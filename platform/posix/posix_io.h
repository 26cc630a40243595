// Small POSIX helpers shared by the file access and the terminal access.
#pragma once

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <unistd.h>

// Makes the names made in or removed from a folder durable: 0 or errno. A file system
// that has nothing to flush for a folder says so with EINVAL (or ENOTSUP): its names
// are as durable as it makes them, and that is no failure.
inline int SyncFolder(const char* folder) {
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = fsync(fd) == 0 ? 0 : errno;
  if (error == EINVAL || error == ENOTSUP || error == EROFS) error = 0;
  close(fd);
  return error;
}

// Writes all length bytes to fd, going on after an interrupted call. Returns 0 or errno.
inline int WriteWhole(int fd, const void* buffer, std::size_t length) {
  const char* p = static_cast<const char*>(buffer);
  while (length > 0) {
    const ssize_t n = write(fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The same at offset, leaving the file's position alone (pwrite).
inline int WriteWholeAt(int fd, const void* buffer, std::size_t length, off_t offset) {
  const char* p = static_cast<const char*>(buffer);
  while (length > 0) {
    const ssize_t n = pwrite(fd, p, length, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    offset += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}
