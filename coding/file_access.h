// The file access the portable core needs, implemented once on POSIX calls and once
// on Win32 calls (platform/). Paths are narrow, NUL-terminated texts in the system's
// own code page. Every call returns 0 on success or the system's error code (errno,
// or GetLastError on Windows); SystemErrorText turns a code into words.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformFile;  // an open file; owned by whoever opened it, released by CloseFile

// Opens an existing file for reading (others may read it too).
int OpenInputFile(const char* path, PlatformFile** file);

// The file's full 64-bit size.
int QueryFileSize(PlatformFile* file, std::uint64_t* size);

// Reads up to want bytes; *got is 0 only at the end of the file.
int ReadChunk(PlatformFile* file, void* buffer, std::size_t want, std::size_t* got);

// Creates a new, empty temporary file in the folder of targetPath, for writing; its
// name goes to tempPath (capacity tempCapacity).
int CreateTemporaryBeside(const char* targetPath, PlatformFile** file, char* tempPath,
                          std::size_t tempCapacity);

// Writes all length bytes, or fails.
int WriteAll(PlatformFile* file, const void* buffer, std::size_t length);

// Pushes written data to the disk.
int FlushToDisk(PlatformFile* file);

// Releases the file; a failure to close a written file is reported.
int CloseFile(PlatformFile* file);

// Renames fromPath to toPath in one step and makes it durable. With replace false it
// fails (with the code for an existing file) when toPath exists.
int MoveIntoPlace(const char* fromPath, const char* toPath, bool replace);

// Deletes a file (a temporary one on a failed run).
int RemoveFile(const char* path);

// Whether path names an existing file, folder or other entry.
bool PathExists(const char* path);

// Whether path names the same file as the open file (to refuse writing over the input).
bool IsSameFile(PlatformFile* file, const char* path);

// Whether an error code means that the path exists already.
bool IsAlreadyExistsError(int error);

// A short description of an error code, in the system's words, written to text.
void SystemErrorText(int error, char* text, std::size_t capacity);
