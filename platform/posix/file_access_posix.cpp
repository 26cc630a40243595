// The core's file access on POSIX calls. An output is written into an unnamed file in
// its folder (Linux's O_TMPFILE), flushed, and only then linked under its name, so a
// process killed at any moment leaves nothing new behind; where the file system cannot
// make unnamed files, a hidden, owner-only temporary file beside the output stands in.
#include "file_access.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <unistd.h>
#include <vector>

#include "posix_io.h"
#include "system_files.h"

struct InputFile {
  int fd;
  bool standard;  // standard input: not closed with the record
  // What opening it learned, told by the first describeInput instead of asking again;
  // every later one asks the system (the file may have changed meanwhile).
  struct stat opened;
  bool fresh;
};

struct OutputFile {
  int fd;
  mode_t mode;             // what the placed file gets
  std::string folder;      // where it goes
  std::string namedPath;   // the hidden temporary file's name; empty for an unnamed file
  bool standard;           // standard output: written as it comes, never placed or closed
};

namespace {

constexpr char HiddenPrefix[] = "/.veltrax-";

std::string FolderOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (!slash) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<std::size_t>(slash - path));
}

// The last folder that was found to take new files, and its longest name: a folder of
// many outputs is checked once, not for every file. The verdict holds while the folder
// is the same one, unchanged in its owner and rights (a change to either moves its
// ctime); a file system remounted read-only since is still met when the output is made.
struct FolderVerdict {
  std::string path;
  dev_t device = 0;
  ino_t node = 0;
  timespec changed{};
  long nameMax = 0;
};

// A file table's context: its settings and what it remembers between calls. Runs on
// several threads may share a table.
struct TableState {
  bool unnamedFiles = true;  // make outputs unnamed where the file system can
  std::mutex mutex;          // guards what follows
  int umask = -1;            // the process's umask as the table read it; -1: not yet
  FolderVerdict lastFolder;
};

TableState* StateOf(void* context) { return static_cast<TableState*>(context); }

// The process's umask, read once for a table (reading it means setting it, twice for
// every file otherwise) at its first output. Reading sets it to 0 for a moment: one
// reader at a time in the process.
mode_t CurrentUmask(TableState* state) {
  std::lock_guard<std::mutex> lock(state->mutex);
  if (state->umask < 0) {
    static std::mutex reading;
    std::lock_guard<std::mutex> one(reading);
    const mode_t mask = umask(0);
    umask(mask);
    state->umask = static_cast<int>(mask);
  }
  return static_cast<mode_t>(state->umask);
}

// A fresh hidden name beside the output, for a file that is about to be renamed.
std::string HiddenName(const std::string& folder) {
  static std::random_device source;
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = folder + HiddenPrefix;
  for (int i = 0; i < 8; ++i) name += digits[source() % (sizeof digits - 1)];
  return name;
}

int OpenInput(void*, const char* path, InputFile** file) {
  // Non-blocking, so that a named pipe is opened (and refused as no regular file)
  // instead of waiting for a writer; never as a controlling terminal.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
#ifdef O_PATH
  // A socket cannot be opened to read; held by its path alone, it is described (and
  // refused) as what it is, no regular file.
  if (fd < 0 && errno == ENXIO) fd = open(path, O_PATH | O_CLOEXEC);
#endif
  if (fd < 0) return errno;
  struct stat st;
  int error = fstat(fd, &st) == 0 ? 0 : errno;
  if (error == 0 && S_ISDIR(st.st_mode)) error = EISDIR;
  if (error == 0 && S_ISREG(st.st_mode)) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  if (error != 0) {
    close(fd);
    return error;
  }
  *file = new InputFile{fd, false, st, true};
  return 0;
}

// A pipe holds 64 KiB by default: the program at its other end then stops whenever the
// coder is busy with a chunk of 1 MiB. Room for a whole chunk (where the system allows
// it) lets both sides work at once. What the pipe can hold changes nothing else.
void WidenPipe(int fd) {
#if defined(F_SETPIPE_SZ)
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && fcntl(fd, F_GETPIPE_SZ) < (1 << 20)) {
    fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  }
#else
  (void)fd;
#endif
}

int OpenStandardInput(void*, InputFile** file) {
  WidenPipe(STDIN_FILENO);
  *file = new InputFile{STDIN_FILENO, true, {}, false};
  return 0;
}

int OpenStandardOutput(void*, OutputFile** file) {
  WidenPipe(STDOUT_FILENO);
  *file = new OutputFile{STDOUT_FILENO, 0, std::string(), std::string(), true};
  return 0;
}

bool IsInterruption(int error) { return error == EINTR; }


int DescribeInput(void*, InputFile* file, InputFacts* facts) {
  struct stat st;
  if (file->fresh) {
    st = file->opened;
    file->fresh = false;
  } else if (fstat(file->fd, &st) != 0) {
    return errno;
  }
  facts->regular = S_ISREG(st.st_mode);
  facts->size = static_cast<std::uint64_t>(st.st_size);
  facts->modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                    static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  facts->permissions = static_cast<unsigned>(st.st_mode & 0777);
  facts->identified = true;
  facts->device = static_cast<std::uint64_t>(st.st_dev);
  facts->node = static_cast<std::uint64_t>(st.st_ino);
  facts->accessed = static_cast<std::uint64_t>(st.st_atim.tv_sec) * 1000000000u +
                    static_cast<std::uint64_t>(st.st_atim.tv_nsec);
  facts->links = static_cast<std::uint64_t>(st.st_nlink);
  return 0;
}

timespec TimeOf(std::uint64_t nanoseconds) {
  timespec time{};
  time.tv_sec = static_cast<time_t>(nanoseconds / 1000000000u);
  time.tv_nsec = static_cast<long>(nanoseconds % 1000000000u);
  return time;
}

int SetOutputTimes(void*, OutputFile* file, const InputFacts* facts) {
  if (file->standard) return 0;
  const timespec times[2] = {TimeOf(facts->accessed), TimeOf(facts->modified)};
  return futimens(file->fd, times) == 0 ? 0 : errno;
}

// An interrupted read is told (EINTR), not made again here: the coder asks its caller
// whether the signal means stop, so a run waiting on an idle pipe can end.
int ReadInput(void*, InputFile* file, void* buffer, std::size_t want, std::size_t* got) {
  const ssize_t n = read(file->fd, buffer, want);
  if (n < 0) return errno;
  *got = static_cast<std::size_t>(n);
  return 0;
}

int ReadInputAt(void*, InputFile* file, std::uint64_t offset, void* buffer, std::size_t want,
                std::size_t* got) {
  for (;;) {
    const ssize_t n = pread(file->fd, buffer, want, static_cast<off_t>(offset));
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

void CloseInput(void*, InputFile* file) {
  if (!file->standard) close(file->fd);
  delete file;
}

// Each part of the name within the file system's limit, and the whole within PATH_MAX
// (also once the hidden name beside it is made).
int CheckNameLengths(const char* path, const std::string& folder, long limit) {
  const std::size_t length = std::strlen(path);
  if (length + 1 > PATH_MAX || folder.size() + sizeof HiddenPrefix + 8 > PATH_MAX) {
    return ENAMETOOLONG;
  }
  if (limit <= 0) limit = NAME_MAX;
  std::size_t part = 0;
  for (const char* p = path;; ++p) {
    if (*p == '/' || *p == '\0') {
      if (part > static_cast<std::size_t>(limit)) return ENAMETOOLONG;
      part = 0;
      if (*p == '\0') return 0;
    } else {
      ++part;
    }
  }
}

// Whether the table found folder (now st) to take new files already: its longest name
// then, in *nameMax.
bool IsKnownFolder(TableState* state, const std::string& folder, const struct stat& st,
                   long* nameMax) {
  std::lock_guard<std::mutex> lock(state->mutex);
  const FolderVerdict& known = state->lastFolder;
  *nameMax = known.nameMax;
  return !known.path.empty() && known.path == folder && known.device == st.st_dev &&
         known.node == st.st_ino && known.changed.tv_sec == st.st_ctim.tv_sec &&
         known.changed.tv_nsec == st.st_ctim.tv_nsec;
}

// Whether a chain of symbolic links from path passes through /proc, where links name
// what a process has open (/dev/stdout leads to /proc/self/fd/1). Each step's folder is
// resolved first, so a link inside a linked folder (/dev/fd/1, where /dev/fd leads to
// /proc/self/fd) is followed as the system would follow it.
bool LeadsThroughProc(const char* path) {
  std::string at = path;
  for (int step = 0; step < 40; ++step) {
    char folder[PATH_MAX];
    if (realpath(FolderOf(at.c_str()).c_str(), folder) == nullptr) return true;
    const char* slash = std::strrchr(at.c_str(), '/');
    const std::string name = slash != nullptr ? slash + 1 : at;
    at = std::string(folder) == "/" ? "/" + name : std::string(folder) + "/" + name;
    if (at.compare(0, 6, "/proc/") == 0) return true;
    char target[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
    if (n < 0) return false;  // no link (any more): the chain ends here
    target[n] = '\0';
    at = target[0] == '/' ? std::string(target) : FolderOf(at.c_str()) + "/" + target;
  }
  return true;  // a chain that long is no output to replace
}

int ProbeOutput(void* context, const char* path, InputFile* input, OutputFacts* facts) {
  TableState* state = StateOf(context);
  *facts = OutputFacts{};
  if (*path == '\0') return ENOENT;
  const std::string folder = FolderOf(path);
  struct stat st;
  const bool found = stat(folder.c_str(), &st) == 0;
  const int notFound = found ? 0 : errno;
  long knownMax = 0;
  const bool known = found && IsKnownFolder(state, folder, st, &knownMax);
  const long nameMax = known ? knownMax : pathconf(folder.c_str(), _PC_NAME_MAX);
  int error = CheckNameLengths(path, folder, nameMax);
  if (error != 0) return error;
  if (!found) return notFound;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (!known) {
    // Refuses a folder that does not take new files: no write or search right, or a
    // file system mounted read-only.
    if (access(folder.c_str(), W_OK | X_OK) != 0) return errno;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->lastFolder = FolderVerdict{folder, st.st_dev, st.st_ino, st.st_ctim, nameMax};
  }

  if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : errno;
  facts->exists = true;
  // A link is replaced only where it leads to a regular file: a link that leads nowhere
  // names no file to replace, and /dev/stdout and its like lead through /proc to whatever
  // the process has open, a device, a pipe, or a file that is no output of ours.
  struct stat target;
  const bool leads = stat(path, &target) == 0;
  facts->replaceable =
      S_ISREG(st.st_mode) ||
      (S_ISLNK(st.st_mode) && leads && S_ISREG(target.st_mode) && !LeadsThroughProc(path));
  struct stat in;
  facts->isInput = input != nullptr && leads && fstat(input->fd, &in) == 0 &&
                   in.st_dev == target.st_dev && in.st_ino == target.st_ino;
  return 0;
}

// Whether an unnamed file can later be linked: through /proc/self/fd (any user) or
// by its descriptor alone (which needs a privilege that root has).
bool CanLinkUnnamed(int fd) {
  if (geteuid() == 0) return true;
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  struct stat st;
  return lstat(proc.c_str(), &st) == 0;
}

int CreateOutput(void* context, const char* path, unsigned permissions, OutputFile** file) {
  TableState* state = StateOf(context);
  const std::string folder = FolderOf(path);
  const mode_t wanted = static_cast<mode_t>(permissions) & 0777;
  const mode_t mode = wanted & ~CurrentUmask(state);
  // Only the owner's bits of the final mode while it is written: never wider than it.
  const mode_t whileWritten = mode & 0600;

  int fd = -1;
#ifdef O_TMPFILE
  fd = state->unnamedFiles ? open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, whileWritten)
                      : (errno = EOPNOTSUPP, -1);
  if (fd >= 0) {
    if (CanLinkUnnamed(fd)) {
      *file = new OutputFile{fd, mode, folder, std::string(), false};
      return 0;
    }
    close(fd);
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
    return errno;
  }
#endif

  // The named stand-in: mkstemp makes it owner-only (0600), narrowed further to the
  // owner's bits of the final mode.
  std::string name = folder + HiddenPrefix + "XXXXXX";
  fd = mkstemp(&name[0]);
  if (fd < 0) return errno;
  // Locked while this process lives: a later run that finds the file unlocked knows
  // that its writer is gone (RemoveAbandonedOutput).
  flock(fd, LOCK_EX | LOCK_NB);
  fchmod(fd, whileWritten);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  *file = new OutputFile{fd, mode, folder, name, false};
  return 0;
}

int WriteOutput(void*, OutputFile* file, const void* buffer, std::size_t length) {
  return WriteWhole(file->fd, buffer, length);
}

int WriteOutputAt(void*, OutputFile* file, std::uint64_t offset, const void* buffer,
                  std::size_t length) {
  return WriteWholeAt(file->fd, buffer, length, static_cast<off_t>(offset));
}

void StartWriteback(void*, OutputFile* file, std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
  sync_file_range(file->fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                  SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
  (void)offset;
  (void)length;
#endif
}

int FlushOutput(void*, OutputFile* file) {
  if (file->standard) return 0;  // nothing is held back; a pipe has nothing to flush
  return fsync(file->fd) == 0 ? 0 : errno;
}

// Links the unnamed file under name.
int LinkUnnamed(int fd, const char* name) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT || access("/proc/self/fd", F_OK) == 0) return errno;
#ifdef AT_EMPTY_PATH
  if (linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return 0;
  return errno;
#else
  return ENOENT;
#endif
}

// Gives the unnamed file its name: straight onto path when nothing may be replaced
// (the link fails on an existing name, so no race replaces one), or onto a fresh
// hidden name that is at once renamed over path.
int PlaceUnnamed(OutputFile* file, const char* path, bool replace) {
  if (!replace) {
    int error = LinkUnnamed(file->fd, path);
    const int closed = close(file->fd) == 0 ? 0 : errno;
    if (error == 0 && closed != 0) {
      error = closed;
      unlink(path);
    }
    return error;
  }
  std::string hidden;
  int error = EEXIST;
  // Locked before it has a name, so that no later run takes it for what a killed one
  // left behind while it is being renamed.
  flock(file->fd, LOCK_EX | LOCK_NB);
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    hidden = HiddenName(file->folder);
    error = LinkUnnamed(file->fd, hidden.c_str());
  }
  const int closed = close(file->fd) == 0 ? 0 : errno;
  if (error != 0) return error;
  error = closed;
  if (error == 0 && rename(hidden.c_str(), path) != 0) error = errno;
  if (error != 0) unlink(hidden.c_str());
  return error;
}

// Gives the named temporary file the output's name.
int PlaceNamed(OutputFile* file, const char* path, bool replace) {
  const char* from = file->namedPath.c_str();
  int error = close(file->fd) == 0 ? 0 : errno;
  if (error == 0 && replace) {
    if (rename(from, path) != 0) error = errno;
  } else if (error == 0) {
    // A hard link fails when the target exists, so nothing is replaced by a race.
    // Where the file system has no hard links, check and rename instead.
    if (link(from, path) == 0) {
      unlink(from);
    } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
      struct stat st;
      if (lstat(path, &st) == 0) {
        error = EEXIST;
      } else if (rename(from, path) != 0) {
        error = errno;
      }
    } else {
      error = errno;
    }
  }
  if (error != 0) unlink(from);
  return error;
}

// Names the output (its folder not flushed yet) and frees the record.
int PlaceInFolder(OutputFile* file, const char* path, bool replace) {
  int error = fchmod(file->fd, file->mode) == 0 ? 0 : errno;
  if (error != 0) {
    close(file->fd);
    if (!file->namedPath.empty()) unlink(file->namedPath.c_str());
  } else {
    error = file->namedPath.empty() ? PlaceUnnamed(file, path, replace)
                                    : PlaceNamed(file, path, replace);
  }
  delete file;
  return error;
}

int PlaceOutput(void*, OutputFile* file, const char* path, bool replace) {
  if (file->standard) {
    delete file;
    return 0;
  }
  return PlaceInFolder(file, path, replace);
}

#if defined(__linux__)
// Whether a flush of the whole file system (syncfs) puts every file's data and its
// metadata on the disk, as a flush of each file would: true of the file systems that
// implement it with their own journal or log commit. Elsewhere (FUSE, network file
// systems) it may only hand the data over, so those files are flushed one by one.
bool WholeFlushIsDurable(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0xF2F52010UL:  // F2FS
    case 0x01021994UL:  // tmpfs: nothing to write
      return true;
    default:
      return false;
  }
}
#endif

// Where it is durable, one flush of each file system the outputs are on (Linux syncfs)
// writes all their data and commits it at once, with one flush of the disk's cache: a
// flush of each file would make the disk flush its cache for every one. Each file is
// then asked, without another flush, whether writing its own data failed; a failed flush
// of its file system fails all its outputs. Elsewhere each file is flushed on its own.
void FlushOutputs(void* context, OutputFile* const* files, std::size_t count, int* errors) {
#if defined(__linux__)
  struct FileSystemFlush {
    dev_t device;
    bool whole;  // flushed whole: each file is only asked for its errors
    int error;
  };
  std::vector<FileSystemFlush> flushed;
  for (std::size_t i = 0; i < count; ++i) {
    struct stat st;
    if (files[i]->standard || fstat(files[i]->fd, &st) != 0) {
      errors[i] = FlushOutput(context, files[i]);
      continue;
    }
    auto known = std::find_if(flushed.begin(), flushed.end(),
                              [&](const FileSystemFlush& f) { return f.device == st.st_dev; });
    if (known == flushed.end()) {
      FileSystemFlush flush{st.st_dev, WholeFlushIsDurable(files[i]->fd), 0};
      if (flush.whole && syncfs(files[i]->fd) != 0) flush.error = errno;
      flushed.push_back(flush);
      known = flushed.end() - 1;
    }
    if (!known->whole) {
      errors[i] = FlushOutput(context, files[i]);
      continue;
    }
    errors[i] = known->error;
    if (errors[i] == 0 &&
        sync_file_range(files[i]->fd, 0, 0,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                            SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
      errors[i] = errno;
    }
  }
#else
  for (std::size_t i = 0; i < count; ++i) errors[i] = FlushOutput(context, files[i]);
#endif
}

// Names every output; their folders are flushed by FlushFolders.
void PlaceOutputs(void*, OutputFile* const* files, const char* const* paths, const bool* replace,
                  std::size_t count, int* errors) {
  for (std::size_t i = 0; i < count; ++i) {
    OutputFile* file = files[i];
    if (file->standard) {
      delete file;
      errors[i] = 0;
      continue;
    }
    errors[i] = PlaceInFolder(file, paths[i], replace[i]);
  }
}

// Flushes the folder of each path, once for each folder.
void FlushFolders(void*, const char* const* paths, std::size_t count, int* errors) {
  std::vector<std::pair<std::string, int>> flushed;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string folder = FolderOf(paths[i]);
    auto known = std::find_if(flushed.begin(), flushed.end(),
                              [&](const std::pair<std::string, int>& f) { return f.first == folder; });
    if (known == flushed.end()) {
      flushed.emplace_back(folder, SyncFolder(folder.c_str()));
      known = flushed.end() - 1;
    }
    errors[i] = known->second;
  }
}

int RemoveInput(void*, const char* path, const InputFacts* expected, bool* changed) {
  *changed = false;
  struct stat st;
  if (lstat(path, &st) != 0) {
    if (errno != ENOENT) return errno;
    *changed = true;  // gone: someone else moved it; nothing of ours to remove
    return 0;
  }
  const std::uint64_t modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                                 static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  if (!S_ISREG(st.st_mode) || !expected->identified ||
      static_cast<std::uint64_t>(st.st_dev) != expected->device ||
      static_cast<std::uint64_t>(st.st_ino) != expected->node ||
      static_cast<std::uint64_t>(st.st_size) != expected->size || modified != expected->modified) {
    *changed = true;
    return 0;
  }
  if (unlink(path) != 0) return errno;
  // The file is gone whatever the folder's flush says: its output is on the disk already,
  // so a removal that a power cut undid would only bring the input back. Reporting the
  // flush's failure as "cannot remove" would tell the user something untrue.
  SyncFolder(FolderOf(path).c_str());
  return 0;
}

int MakeFolder(void*, const char* path) {
  if (mkdir(path, 0777) != 0) return errno;
  const int error = SyncFolder(FolderOf(path).c_str());
  if (error != 0) rmdir(path);
  return error;
}

int RemoveFolder(void*, const char* path) {
  if (rmdir(path) != 0) return errno;
  return SyncFolder(FolderOf(path).c_str());
}

int ListFolder(void*, const char* path,
               void (*visit)(void* visitContext, const char* name, FolderEntryKind kind),
               void* visitContext) {
  DIR* folder = opendir(path);
  if (folder == nullptr) return errno;
  const int fd = dirfd(folder);
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(folder);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    FolderEntryKind kind = EntryOther;
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      kind = S_ISREG(st.st_mode)   ? EntryRegular
             : S_ISDIR(st.st_mode) ? EntryFolder
             : S_ISLNK(st.st_mode) ? EntryLink
                                   : EntryOther;
    }
    visit(visitContext, name, kind);
  }
  const int error = errno;
  closedir(folder);
  return error;
}

void DiscardOutput(void*, OutputFile* file) {
  if (file->standard) {
    delete file;  // what went out stays out
    return;
  }
  close(file->fd);
  if (!file->namedPath.empty()) unlink(file->namedPath.c_str());
  delete file;
}

bool IsAlreadyExists(int error) { return error == EEXIST; }

// An unnamed file is gone with the last descriptor, killed process or not.
bool VanishesUnplaced(void*, OutputFile* file) {
  return !file->standard && file->namedPath.empty();
}

TableState g_systemState;

const FileSystem g_system = {
    &g_systemState, OpenInput,    DescribeInput, ReadInput,    CloseInput,      ProbeOutput,
    CreateOutput, WriteOutput, FlushOutput,   PlaceOutput,  DiscardOutput,   IsAlreadyExists,
    SystemErrorText, StartWriteback, ReadInputAt, WriteOutputAt, OpenStandardInput,
    OpenStandardOutput, IsInterruption, SetOutputTimes, FlushOutputs, PlaceOutputs,
    VanishesUnplaced, FlushFolders, RemoveInput, MakeFolder, RemoveFolder, ListFolder,
};

}  // namespace

const FileSystem* SystemFileSystem() { return &g_system; }

namespace {

// A table and its state in one record, the table first: the table's address is the
// record's.
struct OwnTable {
  FileSystem table;
  TableState state;
};

}  // namespace

FileSystem* OpenSystemFiles(const SystemFilesSettings& settings) {
  OwnTable* own = new (std::nothrow) OwnTable;
  if (own == nullptr) return nullptr;
  own->table = g_system;
  own->table.context = &own->state;
  own->state.unnamedFiles = settings.unnamedFiles;
  return &own->table;
}

void CloseSystemFiles(FileSystem* files) { delete reinterpret_cast<OwnTable*>(files); }

const FileSystem* Utf8FileSystem() { return &g_system; }

void SystemErrorText(int error, char* text, std::size_t capacity) {
  if (capacity == 0) return;
  std::snprintf(text, capacity, "%s", std::strerror(error));
}

const char* FolderSeparators() { return "/"; }

bool NamesAFile(const char* path) {
  const std::size_t length = std::strlen(path);
  return length > 0 && path[length - 1] != '/';
}
