/* Loaded into the tool (LD_PRELOAD) by the tests: every write to standard output takes at
 * most a few kilobytes and returns how much it took, as a pipe or a socket may, so a
 * writer that ignores the count loses bytes. Other descriptors are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <unistd.h>

enum { MostPerWrite = 3001 };

ssize_t write(int fd, const void *buffer, size_t length) {
  static ssize_t (*real)(int, const void *, size_t);
  if (real == NULL) real = (ssize_t (*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
  if (fd == STDOUT_FILENO && length > MostPerWrite) length = MostPerWrite;
  return real(fd, buffer, length);
}
