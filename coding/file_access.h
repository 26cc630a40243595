// The file access the portable core needs, as a table of functions that the caller
// hands to the file coder at run time: the system's own (platform/, on POSIX or Win32
// calls) in the programs, a fake that fails any chosen call in the tests. Paths are
// narrow, NUL-terminated texts in the system's own code page (or UTF-8, see
// Utf8FileSystem). Every call that can fail returns 0 on success or the system's error code (errno, or GetLastError on Windows).
#pragma once

#include <cstddef>
#include <cstdint>

struct InputFile;   // an open input; released by closeInput
struct OutputFile;  // an output being written; released by placeOutput or discardOutput

// What the coder needs to know of an open input.
struct InputFacts {
  bool regular;              // a regular file (not a device, pipe, socket or folder)
  std::uint64_t size;        // its full 64-bit size
  std::uint64_t modified;    // its modification time, in the system's own units
  unsigned permissions;      // its permission bits (POSIX st_mode & 0777; 0 where none)
  // Which file it is, whatever its name: device and inode on POSIX, the volume serial
  // and the file index on Windows. identified is false where the system cannot tell.
  bool identified;
  std::uint64_t device;
  std::uint64_t node;
  std::uint64_t accessed;    // its access time, in the same units as modified
  std::uint64_t links;       // how many names it has (hard links); 0 where not known
};

// What an entry of a folder is, as listFolder tells it (links are not followed).
enum FolderEntryKind { EntryRegular = 0, EntryFolder, EntryLink, EntryOther };

// What the coder needs to know of an output name before it writes anything.
struct OutputFacts {
  bool exists;        // some entry has the name
  bool replaceable;   // it is a regular file, or a symbolic link that leads to one
                      // (replaced as the link)
  bool isInput;       // it names the open input itself, by any spelling
};

struct FileSystem {
  void* context;  // the implementation's own; passed back to every call

  // Opens an existing entry for reading without blocking on it (a named pipe with no
  // writer is opened, not waited for); a folder is refused with the system's code.
  int (*openInput)(void* context, const char* path, InputFile** file);
  int (*describeInput)(void* context, InputFile* file, InputFacts* facts);
  // Reads up to want bytes; *got is 0 only at the end of the file.
  int (*readInput)(void* context, InputFile* file, void* buffer, std::size_t want,
                   std::size_t* got);
  void (*closeInput)(void* context, InputFile* file);

  // Checks that an output of this name can be made: each part of the name and the
  // whole fit the file system, and its folder exists and takes new files (else the
  // system's code, and facts unspecified). input, when not null, is the open input.
  int (*probeOutput)(void* context, const char* path, InputFile* input, OutputFacts* facts);

  // Starts an output that will be named path: a file that no one else can see or open
  // (or, where the system cannot do that, a hidden temporary file beside path), owner-
  // only while it is written and given exactly permissions (less the umask, where the
  // system has one; 0 stays 0) before it is put in place.
  int (*createOutput)(void* context, const char* path, unsigned permissions,
                      OutputFile** file);
  // Writes all length bytes, or fails.
  int (*writeOutput)(void* context, OutputFile* file, const void* buffer, std::size_t length);
  // Pushes what was written to the disk.
  int (*flushOutput)(void* context, OutputFile* file);
  // Closes the output and gives it the name path in one step (its folder is made
  // durable by flushFolders); with replace false it fails (with a code that isAlreadyExists recognises) when path exists. The
  // file is released whatever the outcome, and on a failure nothing of it is left.
  int (*placeOutput)(void* context, OutputFile* file, const char* path, bool replace);
  // Closes and removes an output that will not be placed.
  void (*discardOutput)(void* context, OutputFile* file);

  // Whether an error code means that the path exists already.
  bool (*isAlreadyExists)(int error);
  // A short description of an error code, in the system's words, written to text.
  void (*errorText)(int error, char* text, std::size_t capacity);

  // A hint that makes writing to a disk faster and changes nothing in the result: null
  // where the system has nothing to offer (Windows), and what it meets on the way is
  // not reported (the writes and the flush report what matters). Starts writing a range
  // that was just written to the disk, without waiting for it, so that the disk works
  // while the rest is coded and the final flush has less left to do.
  void (*startWriteback)(void* context, OutputFile* file, std::uint64_t offset,
                         std::uint64_t length);

  // Reading and writing at a given offset, without moving the file's own position, so
  // that several threads can work on one file at once. Both or neither: null where the
  // system has no such calls, and the coder then reads and writes in order.
  // Reads up to want bytes from offset; *got is 0 only at or past the end of the file.
  int (*readInputAt)(void* context, InputFile* file, std::uint64_t offset, void* buffer,
                     std::size_t want, std::size_t* got);
  // Writes all length bytes at offset, or fails.
  int (*writeOutputAt)(void* context, OutputFile* file, std::uint64_t offset,
                       const void* buffer, std::size_t length);

  // Standard input and output as endpoints like any file, read and written in order
  // only: standard input has no size to describe and no offsets; standard output is
  // written as it comes, "placing" it only ends it (the name is ignored) and discarding
  // it keeps what was written. Released by closeInput and by placeOutput or
  // discardOutput, which leave the stream itself open. Null where there are none.
  int (*openStandardInput)(void* context, InputFile** file);
  int (*openStandardOutput)(void* context, OutputFile** file);

  // Whether an error code means that a read was interrupted by a signal before any byte
  // came; the coder then asks its caller whether to stop, and else reads again. Null:
  // no error means that.
  bool (*isInterruption)(int error);

  // Gives an output being written the modification and access times of facts (as
  // describeInput told them), so that a coded or decoded file keeps its input's dates.
  // Called after the last write and before the flush, so the times are on the disk
  // when the output is placed. Null: the system keeps no times.
  int (*setOutputTimes)(void* context, OutputFile* file, const InputFacts* facts);

  // Several outputs finished at once (see FinishFileRuns), so that the file system
  // commits them together instead of one after another. Null: the coder calls
  // flushOutput and placeOutput for each.
  // Pushes what was written to each of count outputs to the disk; errors[i] is
  // flushOutput's answer for files[i].
  void (*flushOutputs)(void* context, OutputFile* const* files, std::size_t count,
                       int* errors);
  // Does what placeOutput does for each of count flushed outputs (files[i] named
  // paths[i]); errors[i] is placeOutput's answer for files[i].
  void (*placeOutputs)(void* context, OutputFile* const* files, const char* const* paths,
                       const bool* replace, std::size_t count, int* errors);
  // Whether an output that is never placed leaves nothing behind even where the process
  // is killed before it can discard it (an unnamed file). Only such outputs wait for a
  // grouped finish, so a kill never leaves more than one stray file. Null: none does.
  bool (*vanishesUnplaced)(void* context, OutputFile* file);

  // Makes the names given in the folders that hold each of count paths durable, one
  // flush for each folder; errors[i] is that of paths[i]'s folder. A name is not on the
  // disk until its folder is: a failure here is a failure of the output. Null where the
  // file system keeps its folders' names itself (Windows).
  void (*flushFolders)(void* context, const char* const* paths, std::size_t count,
                       int* errors);

  // Removes the file named path, but only while it is the very file that was coded: the
  // same file (identity), with the size and modification time of expected, as
  // describeInput told them. Where another file has taken the name, or the file has
  // changed, nothing is removed, *changed is true and the answer is 0. The removal is
  // made durable in its folder before it returns.
  int (*removeInput)(void* context, const char* path, const InputFacts* expected,
                     bool* changed);
  // Makes the folder path (its parent exists) and makes its name durable in the parent,
  // so that a power cut cannot lose it with the outputs put into it. An existing entry
  // fails with a code that isAlreadyExists recognises.
  int (*makeFolder)(void* context, const char* path);
  // Removes the folder path where it is empty (else fails, and nothing happens).
  int (*removeFolder)(void* context, const char* path);
  // Calls visit for each entry of the folder path (not "." and ".."), with its name and
  // what it is, links not followed, in the order the system gives them.
  int (*listFolder)(void* context, const char* path,
                    void (*visit)(void* visitContext, const char* name, FolderEntryKind kind),
                    void* visitContext);
};

// One call of a file table each, so that callers write FsReadInput(files, ...) rather
// than files->readInput(files->context, ...); a call the table may leave null gets its
// documented default here, once.
inline int FsOpenInput(const FileSystem* files, const char* path, InputFile** file) {
  return files->openInput(files->context, path, file);
}
inline int FsDescribeInput(const FileSystem* files, InputFile* file, InputFacts* facts) {
  return files->describeInput(files->context, file, facts);
}
inline int FsReadInput(const FileSystem* files, InputFile* file, void* buffer, std::size_t want,
                       std::size_t* got) {
  return files->readInput(files->context, file, buffer, want, got);
}
inline void FsCloseInput(const FileSystem* files, InputFile* file) {
  files->closeInput(files->context, file);
}
inline int FsProbeOutput(const FileSystem* files, const char* path, InputFile* input,
                         OutputFacts* facts) {
  return files->probeOutput(files->context, path, input, facts);
}
inline int FsCreateOutput(const FileSystem* files, const char* path, unsigned permissions,
                          OutputFile** file) {
  return files->createOutput(files->context, path, permissions, file);
}
inline int FsWriteOutput(const FileSystem* files, OutputFile* file, const void* buffer,
                         std::size_t length) {
  return files->writeOutput(files->context, file, buffer, length);
}
inline int FsFlushOutput(const FileSystem* files, OutputFile* file) {
  return files->flushOutput(files->context, file);
}
inline int FsPlaceOutput(const FileSystem* files, OutputFile* file, const char* path,
                         bool replace) {
  return files->placeOutput(files->context, file, path, replace);
}
inline void FsDiscardOutput(const FileSystem* files, OutputFile* file) {
  files->discardOutput(files->context, file);
}
inline bool FsIsAlreadyExists(const FileSystem* files, int error) {
  return files->isAlreadyExists(error);
}
inline void FsErrorText(const FileSystem* files, int error, char* text, std::size_t capacity) {
  files->errorText(error, text, capacity);
}
inline void FsStartWriteback(const FileSystem* files, OutputFile* file, std::uint64_t offset,
                             std::uint64_t length) {
  if (files->startWriteback != nullptr) files->startWriteback(files->context, file, offset, length);
}
// Whether the table reads and writes at offsets (readInputAt and writeOutputAt).
inline bool FsHasOffsets(const FileSystem* files) {
  return files->readInputAt != nullptr && files->writeOutputAt != nullptr;
}
inline int FsReadInputAt(const FileSystem* files, InputFile* file, std::uint64_t offset,
                         void* buffer, std::size_t want, std::size_t* got) {
  return files->readInputAt(files->context, file, offset, buffer, want, got);
}
inline int FsWriteOutputAt(const FileSystem* files, OutputFile* file, std::uint64_t offset,
                           const void* buffer, std::size_t length) {
  return files->writeOutputAt(files->context, file, offset, buffer, length);
}
// -1 where the table has no standard streams.
inline int FsOpenStandardInput(const FileSystem* files, InputFile** file) {
  return files->openStandardInput != nullptr ? files->openStandardInput(files->context, file) : -1;
}
inline int FsOpenStandardOutput(const FileSystem* files, OutputFile** file) {
  return files->openStandardOutput != nullptr ? files->openStandardOutput(files->context, file)
                                              : -1;
}
inline bool FsIsInterruption(const FileSystem* files, int error) {
  return files->isInterruption != nullptr && files->isInterruption(error);
}
inline int FsSetOutputTimes(const FileSystem* files, OutputFile* file, const InputFacts* facts) {
  return files->setOutputTimes != nullptr ? files->setOutputTimes(files->context, file, facts) : 0;
}
// Flushes each of count outputs, together where the table can, else one by one.
inline void FsFlushOutputs(const FileSystem* files, OutputFile* const* outputs, std::size_t count,
                           int* errors) {
  if (files->flushOutputs != nullptr && count > 1) {
    files->flushOutputs(files->context, outputs, count, errors);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) errors[i] = FsFlushOutput(files, outputs[i]);
}
// Places each of count flushed outputs, together where the table can, else one by one.
inline void FsPlaceOutputs(const FileSystem* files, OutputFile* const* outputs,
                           const char* const* paths, const bool* replace, std::size_t count,
                           int* errors) {
  if (files->placeOutputs != nullptr && count > 1) {
    files->placeOutputs(files->context, outputs, paths, replace, count, errors);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    errors[i] = FsPlaceOutput(files, outputs[i], paths[i], replace[i]);
  }
}
inline bool FsVanishesUnplaced(const FileSystem* files, OutputFile* file) {
  return files->vanishesUnplaced != nullptr && files->vanishesUnplaced(files->context, file);
}
// errors[i] is 0 for every path where the table keeps its folders' names itself.
inline void FsFlushFolders(const FileSystem* files, const char* const* paths, std::size_t count,
                           int* errors) {
  for (std::size_t i = 0; i < count; ++i) errors[i] = 0;
  if (files->flushFolders != nullptr && count > 0) {
    files->flushFolders(files->context, paths, count, errors);
  }
}
inline int FsRemoveInput(const FileSystem* files, const char* path, const InputFacts* expected,
                         bool* changed) {
  return files->removeInput(files->context, path, expected, changed);
}
inline int FsMakeFolder(const FileSystem* files, const char* path) {
  return files->makeFolder(files->context, path);
}
inline int FsRemoveFolder(const FileSystem* files, const char* path) {
  return files->removeFolder(files->context, path);
}
inline int FsListFolder(const FileSystem* files, const char* path,
                        void (*visit)(void* visitContext, const char* name, FolderEntryKind kind),
                        void* visitContext) {
  return files->listFolder(files->context, path, visit, visitContext);
}

// The permissions an output gets when its input has none to give (standard input):
// the usual ones for a new file, less the umask.
constexpr unsigned UsualPermissions = 0666;

// The system's own file access (platform/). Lives as long as the process.
const FileSystem* SystemFileSystem();

// The same for paths and texts in UTF-8: on Windows it names files outside the ANSI
// code page and gives error texts in UTF-8 (the command-line tool); elsewhere paths are
// bytes as they are, and it is SystemFileSystem.
const FileSystem* Utf8FileSystem();

// A short description of a system error code, in the system's words (platform/).
void SystemErrorText(int error, char* text, std::size_t capacity);

// The characters that end a folder's part of a path on this system (platform/): "/" on
// POSIX, "/\\" on Windows.
const char* FolderSeparators();

// Whether a path can name a file at all: not empty and not ending in a folder separator
// (nor, on Windows, in a drive's colon): a name that decoding turned into "folder/"
// names no file.
bool NamesAFile(const char* path);
