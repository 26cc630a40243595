// What keeps an output safe, seen through the file table: the order of flush and
// name, an output that appears while the run codes, work that ends when the caller
// says stop, the longest name a file system takes and (on POSIX) the named stand-in
// for an unnamed output file. The real system does the work underneath, so the same
// checks run natively and, for the Win32 table, under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif
#ifndef _WIN32
#include <cerrno>
#include <sys/stat.h>
#endif

#include "code_buffer.h"
#include "faulty_files.h"
#include "file_coder.h"
#include "system_files.h"
#include "temp_folder.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::TempFolder;
typedef std::vector<std::uint8_t> Bytes;

// On two threads unless told otherwise: files of several pieces are then coded side by
// side where the file table reads and writes at offsets.
FileCodingRequest Request(const std::string& input, const std::string& output, const char* password,
                          bool encoding, bool replaceExisting, const FileSystem* files,
                          unsigned threads = 2) {
  FileCodingRequest request{};
  request.threads = threads;
  request.inputPath = input.c_str();
  request.outputPath = output.c_str();
  request.password = password;
  request.encoding = encoding;
  request.replaceExisting = replaceExisting;
  request.files = files;
  return request;
}

Bytes CodedInMemory(Bytes data, const char* password, bool encoding) {
  EXPECT_EQ(CodeBuffer(data.data(), static_cast<std::uint32_t>(data.size()), password, encoding ? 1 : 0),
            CodingOk);
  return data;
}

// Without the calls at an offset the coder reads and writes in order (the streaming
// path); with them, a file of several pieces is coded side by side.
void InOrderOnly(FaultyFiles* files) {
  files->table.readInputAt = nullptr;
  files->table.writeOutputAt = nullptr;
}

// A table that does something at each write of the output, in order or at an offset,
// before the write itself (AtWrite, under the mutex).
struct WriteWatch : FaultyFiles {
  explicit WriteWatch(const FileSystem* system = SystemFileSystem())
      : FaultyFiles(FaultAt::Nothing, 0, 0, system) {
    table.writeOutput = [](void* c, OutputFile* file, const void* buffer, std::size_t length) {
      WriteWatch* f = static_cast<WriteWatch*>(static_cast<FaultyFiles*>(c));
      f->Watch();
      return f->real->writeOutput(f->real->context, file, buffer, length);
    };
    table.writeOutputAt = [](void* c, OutputFile* file, std::uint64_t offset, const void* buffer,
                             std::size_t length) {
      WriteWatch* f = static_cast<WriteWatch*>(static_cast<FaultyFiles*>(c));
      f->Watch();
      return f->real->writeOutputAt(f->real->context, file, offset, buffer, length);
    };
  }
  virtual ~WriteWatch() = default;
  virtual void AtWrite() = 0;

 private:
  void Watch() {
    std::lock_guard<std::mutex> lock(mutex);
    AtWrite();
  }
};

// The calls that make an output durable, in the order they came.
struct CallLog : WriteWatch {
  std::vector<std::string> calls;
  CallLog() {
    table.flushOutput = [](void* c, OutputFile* file) {
      CallLog* f = static_cast<CallLog*>(static_cast<FaultyFiles*>(c));
      f->Note("flush");
      return f->real->flushOutput(f->real->context, file);
    };
    table.placeOutput = [](void* c, OutputFile* file, const char* path, bool replace) {
      CallLog* f = static_cast<CallLog*>(static_cast<FaultyFiles*>(c));
      f->Note(replace ? "place, replacing" : "place");
      return f->real->placeOutput(f->real->context, file, path, replace);
    };
  }
  void AtWrite() override { Add("write"); }
  void Note(const char* call) {
    std::lock_guard<std::mutex> lock(mutex);
    Add(call);
  }
  void Add(const char* call) {
    if (calls.empty() || calls.back() != call) calls.push_back(call);  // one entry per run of writes
  }
};

// The output is flushed after its last write and before it is named, once, and named
// replacing only when that was asked: on one chunk, in order, and in pieces.
TEST(OutputSafety, FlushedAfterTheLastWriteAndBeforeTheName) {
  for (const std::size_t size : {std::size_t{4096}, 3 * FileChunkSize + 5}) {
    for (const bool inOrder : {true, false}) {
      for (const bool replace : {false, true}) {
        SCOPED_TRACE("size " + std::to_string(size) + (inOrder ? ", in order" : ", at offsets") +
                     (replace ? ", replacing" : ""));
        TempFolder folder;
        WriteBytes(folder / "in", Bytes(size, 9));
        CallLog log;
        if (inOrder) InOrderOnly(&log);
        const FileCodingResult result =
            CodeFile(Request(folder / "in", folder / "out", "pw", true, replace, &log.table));
        ASSERT_EQ(result.failedStep, FileStepNone) << FileCodingStepText(result.failedStep);
        EXPECT_EQ(log.calls, (std::vector<std::string>{"write", "flush",
                                                       replace ? "place, replacing" : "place"}));
      }
    }
  }
}

// A table whose flush makes an output of the same name appear, as another program that
// writes it while the run codes would.
struct NewcomerAtFlush : FaultyFiles {
  std::string path;
  Bytes bytes;
  NewcomerAtFlush(const std::string& output, const Bytes& newcomer, const FileSystem* system)
      : FaultyFiles(FaultAt::Nothing, 0, 0, system), path(output), bytes(newcomer) {
    table.flushOutput = [](void* c, OutputFile* file) {
      NewcomerAtFlush* f = static_cast<NewcomerAtFlush*>(static_cast<FaultyFiles*>(c));
      WriteBytes(f->path, f->bytes);
      return f->real->flushOutput(f->real->context, file);
    };
  }
};

// An output that appears while the run codes is kept, and the run fails as one whose
// output exists; when replacing was asked it is replaced. The name is given by the
// system's own link or move, so no check made earlier can stand in for it.
void ExpectNewcomerKept(const FileSystem* system) {
  const Bytes newcomer = {'n', 'e', 'w'};
  for (const std::size_t size : {std::size_t{100}, 2 * FileChunkSize + 3}) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE("size " + std::to_string(size) + (replace ? ", replacing" : ""));
      TempFolder folder;
      const Bytes plain(size, 5);
      WriteBytes(folder / "in", plain);
      NewcomerAtFlush files(folder / "out", newcomer, system);
      const FileCodingResult result =
          CodeFile(Request(folder / "in", folder / "out", "pw", true, replace, &files.table));
      if (replace) {
        EXPECT_EQ(result.failedStep, FileStepNone) << FileCodingStepText(result.failedStep);
        EXPECT_TRUE(ReadBytes(folder / "out") == CodedInMemory(plain, "pw", true));
      } else {
        EXPECT_EQ(result.failedStep, FileStepOutputExists) << FileCodingStepText(result.failedStep);
        EXPECT_EQ(ReadBytes(folder / "out"), newcomer) << "the newcomer was replaced";
      }
      EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"in", "out"}));
    }
  }
}

TEST(OutputSafety, OutputThatAppearsWhileCodingIsKept) { ExpectNewcomerKept(SystemFileSystem()); }

// Counts the bytes read, and those read after the caller said stop.
struct StopWatch : FaultyFiles {
  std::uint64_t readAtStop = 0;
  bool stopped = false;
  StopWatch() : FaultyFiles(FaultAt::Nothing, 0, 0) {}
  std::uint64_t ReadSoFar() {
    std::lock_guard<std::mutex> lock(mutex);
    return read;
  }
};

bool StopAtOnce(void* context, std::uint64_t, std::uint64_t) {
  StopWatch* watch = static_cast<StopWatch*>(context);
  if (!watch->stopped) watch->readAtStop = watch->ReadSoFar();
  watch->stopped = true;
  return false;
}

// A stop from the progress callback ends the work: after it, each thread reads at most
// the piece (or chunk) it had started, never the rest of the input; in both directions,
// in pieces side by side and in order.
TEST(OutputSafety, StopFromProgressEndsTheReading) {
  constexpr unsigned Threads = 4;
  const std::size_t size = 24 * FileChunkSize + 11;
  TempFolder folder;
  WriteBytes(folder / "in", Bytes(size, 3));
  for (const bool encoding : {true, false}) {
    for (const bool inOrder : {false, true}) {
      SCOPED_TRACE(std::string(encoding ? "encoding" : "decoding") + (inOrder ? ", in order" : ", in pieces"));
      StopWatch watch;
      if (inOrder) InOrderOnly(&watch);
      const std::string input = folder / "in", output = folder / "out";
      FileCodingRequest request = Request(input, output, "pw", encoding, false, &watch.table, Threads);
      request.progress = StopAtOnce;
      request.progressContext = &watch;
      const FileCodingResult result = CodeFile(request);
      EXPECT_EQ(result.failedStep, FileStepCancelled) << FileCodingStepText(result.failedStep);
      ASSERT_TRUE(watch.stopped);
      // Each thread may finish the piece it holds (and the byte before it).
      const std::uint64_t allowed = Threads * (FileChunkSize + 1);
      EXPECT_LE(watch.read - watch.readAtStop, allowed)
          << "read " << watch.read << " bytes in all, " << watch.readAtStop << " before the stop";
      EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"in"}));
    }
  }
}

// Records each progress report. The other threads read only after the caller's first
// report, which then waits until every byte is written: so another thread writes the
// last piece, whatever the timing. (Decoding only: encoding
// would have the caller's piece wait for the turn of a piece held back here.)
struct LastPieceElsewhere : FaultyFiles {
  std::uint64_t size;
  std::thread::id caller = std::this_thread::get_id();
  bool callerReported = false;
  bool timedOut = false;
  std::vector<std::uint64_t> done;

  explicit LastPieceElsewhere(std::uint64_t total) : FaultyFiles(FaultAt::Nothing, 0, 0), size(total) {
    table.readInputAt = [](void* c, InputFile* file, std::uint64_t offset, void* buffer,
                           std::size_t want, std::size_t* got) {
      LastPieceElsewhere* f = static_cast<LastPieceElsewhere*>(static_cast<FaultyFiles*>(c));
      if (std::this_thread::get_id() != f->caller) f->AwaitUntil([f] { return f->callerReported; });
      return f->real->readInputAt(f->real->context, file, offset, buffer, want, got);
    };
    table.writeOutputAt = [](void* c, OutputFile* file, std::uint64_t offset, const void* buffer,
                             std::size_t length) {
      LastPieceElsewhere* f = static_cast<LastPieceElsewhere*>(static_cast<FaultyFiles*>(c));
      const int result = f->real->writeOutputAt(f->real->context, file, offset, buffer, length);
      std::lock_guard<std::mutex> lock(f->mutex);
      f->written += length;
      return result;
    };
  }

  // Waits, with a deadline, until ready() holds (under the mutex).
  template <typename Ready>
  void AwaitUntil(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (ready()) return;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        std::lock_guard<std::mutex> lock(mutex);
        timedOut = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

bool HoldFirstReport(void* context, std::uint64_t done, std::uint64_t) {
  LastPieceElsewhere* f = static_cast<LastPieceElsewhere*>(context);
  if (f->done.empty()) {
    {
      std::lock_guard<std::mutex> lock(f->mutex);
      f->callerReported = true;
    }
    f->AwaitUntil([f] { return f->written == f->size; });
  }
  f->done.push_back(done);
  return true;
}

// Coded in pieces, the caller still hears the end twice (when the last bytes are
// written, then just before the name) when another thread wrote the last piece.
TEST(OutputSafety, EndIsReportedWhenAnotherThreadWritesTheLastPiece) {
  const std::size_t size = 3 * FileChunkSize + 100;
  TempFolder folder;
  WriteBytes(folder / "in", Bytes(size, 1));
  {
    const bool encoding = false;
    LastPieceElsewhere files(size);
    const std::string input = folder / "in", output = folder / "out";
    FileCodingRequest request = Request(input, output, "pw", encoding, true, &files.table);
    request.progress = HoldFirstReport;
    request.progressContext = &files;
    const FileCodingResult result = CodeFile(request);
    ASSERT_EQ(result.failedStep, FileStepNone) << FileCodingStepText(result.failedStep);
    ASSERT_FALSE(files.timedOut) << "the threads never wrote the rest";
    ASSERT_EQ(files.done.size(), 3u);
    EXPECT_LT(files.done[0], size);
    EXPECT_EQ(files.done[1], size);
    EXPECT_EQ(files.done[2], size);
  }
}

// A name of exactly the longest length a file system takes (255 bytes on the usual
// ones, 255 characters on Windows) is made; one more is refused before any work, and
// nothing is left. Relative names, so that the whole path stays within Windows' limit.
TEST(OutputSafety, NameOfTheLongestLengthIsMade) {
  TempFolder folder;
  WriteBytes(folder / "in", Bytes{1, 2, 3});
  const fs::path before = fs::current_path();
  fs::current_path(folder.Path());
  const std::string longest(255, 'n');
  FileCodingResult result = CodeFile(Request("in", longest, "pw", true, false, nullptr));
  EXPECT_EQ(result.failedStep, FileStepNone) << FileCodingStepText(result.failedStep);
  EXPECT_EQ(ReadBytes(longest), CodedInMemory(Bytes{1, 2, 3}, "pw", true));

  const std::string tooLong(256, 'l');
  result = CodeFile(Request("in", tooLong, "pw", true, false, nullptr));
  fs::current_path(before);
  EXPECT_EQ(result.failedStep, FileStepCreateOutput);
#ifdef _WIN32
  EXPECT_EQ(result.systemError, 206);  // ERROR_FILENAME_EXCED_RANGE
#else
  EXPECT_EQ(result.systemError, ENAMETOOLONG);
#endif
  EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"in", longest}));
}

#ifndef _WIN32
// A system file table of the test's own, closed at its end: made with outputs named
// only (as on a file system without unnamed files), or after a change of the umask,
// which a table reads at its first output.
class OwnFiles {
 public:
  explicit OwnFiles(bool unnamedFiles) {
    SystemFilesSettings settings;
    settings.unnamedFiles = unnamedFiles;
    files_ = OpenSystemFiles(settings);
  }
  ~OwnFiles() { CloseSystemFiles(files_); }
  OwnFiles(const OwnFiles&) = delete;
  OwnFiles& operator=(const OwnFiles&) = delete;
  const FileSystem* get() const { return files_; }

 private:
  FileSystem* files_;
};

// Looks at the folder at each write: the entries other than the input and the old
// output, and their permission bits.
struct FolderAtWrites : WriteWatch {
  std::string folder;
  std::vector<std::string> known;
  std::vector<std::pair<std::string, unsigned>> seen;  // name and mode of each newcomer
  FolderAtWrites(const std::string& where, std::vector<std::string> before, const FileSystem* system)
      : WriteWatch(system), folder(where), known(std::move(before)) {}
  void AtWrite() override {
    for (const std::string& name : Names(folder)) {
      if (std::find(known.begin(), known.end(), name) != known.end()) continue;
      struct stat st;
      const unsigned mode = lstat((folder + "/" + name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
      const std::pair<std::string, unsigned> entry(name, mode);
      if (std::find(seen.begin(), seen.end(), entry) == seen.end()) seen.push_back(entry);
    }
  }
};

// Where the file system makes unnamed files, no entry appears while the output is
// written; where it cannot, one hidden stand-in does, owner-only whatever the final
// permissions, and is gone once the output has its name (with those permissions) or
// the run failed.
TEST(OutputSafety, WhileWrittenTheOutputIsHiddenOrOwnerOnly) {
  const mode_t oldMask = umask(022);
  for (const bool named : {false, true}) {
    for (const std::size_t size : {std::size_t{10}, 2 * FileChunkSize + 1}) {
      for (const unsigned inputMode : {0644u, 0640u, 0400u}) {
        SCOPED_TRACE(std::string(named ? "named" : "unnamed") + ", size " + std::to_string(size) +
                     ", mode " + std::to_string(inputMode));
        const OwnFiles system(!named);  // made after the umask changed: it reads the new one
        TempFolder folder;
        WriteBytes(folder / "in", Bytes(size, 4));
        ASSERT_EQ(chmod((folder / "in").c_str(), inputMode), 0);
        FolderAtWrites files(folder.path, {"in"}, system.get());
        const FileCodingResult result =
            CodeFile(Request(folder / "in", folder / "out", "pw", true, false, &files.table));
        ASSERT_EQ(result.failedStep, FileStepNone) << FileCodingStepText(result.failedStep);
        if (!named) {
          EXPECT_TRUE(files.seen.empty()) << files.seen.front().first << " seen while written";
        } else {
          ASSERT_EQ(files.seen.size(), 1u) << "one stand-in, and its mode never changes while written";
          EXPECT_EQ(files.seen[0].first.rfind(".veltrax-", 0), 0u) << files.seen[0].first;
          EXPECT_EQ(files.seen[0].second, inputMode & 0600) << "the stand-in is not owner-only";
        }
        struct stat st;
        ASSERT_EQ(stat((folder / "out").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, inputMode & ~022u);
        EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"in", "out"}));
      }
    }
  }
  umask(oldMask);
}

// The named stand-in keeps an output that appears while the run codes, too, and
// leaves nothing behind when it fails.
TEST(OutputSafety, NamedStandInKeepsAnOutputThatAppears) {
  const OwnFiles namedOnly(false);
  ExpectNewcomerKept(namedOnly.get());
}

TEST(OutputSafety, NamedStandInIsRemovedOnFailure) {
  const OwnFiles namedOnly(false);
  for (const FaultAt at : {FaultAt::WriteOutput, FaultAt::FlushOutput, FaultAt::PlaceOutput}) {
    TempFolder folder;
    WriteBytes(folder / "in", Bytes(2 * FileChunkSize + 1, 4));
    FaultyFiles files(at, FileChunkSize + 7, EIO, namedOnly.get());
    const FileCodingResult result =
        CodeFile(Request(folder / "in", folder / "out", "pw", true, false, &files.table));
    EXPECT_NE(result.failedStep, FileStepNone);
    EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"in"})) << "fault " << static_cast<int>(at);
  }
}
#endif

#ifdef _WIN32
// Looks at the folder at each write: the entries other than the input and the old output,
// and whether another handle could open one of them to read it.
struct TemporaryAtWrites : WriteWatch {
  std::string folder;
  std::vector<std::string> known;
  std::vector<std::string> seen;
  std::vector<std::string> readable;
  TemporaryAtWrites(const std::string& where, std::vector<std::string> before)
      : folder(where), known(std::move(before)) {}
  void AtWrite() override {
    for (const std::string& name : Names(folder)) {
      if (std::find(known.begin(), known.end(), name) != known.end()) continue;
      if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
      const HANDLE other = CreateFileA((folder + "\\" + name).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
      if (other != INVALID_HANDLE_VALUE) {
        readable.push_back(name);
        CloseHandle(other);
      }
    }
  }
};

// While it is written the output is one temporary file beside the output, which no other
// handle can open (shared with no one, and marked for deletion), and which is gone once
// the output has its name, or, with a failure, without it.
TEST(OutputSafety, WhileWrittenTheTemporaryFileOpensToNoOtherHandle) {
  for (const FaultAt at : {FaultAt::Nothing, FaultAt::FlushOutput, FaultAt::PlaceOutput}) {
    for (const std::size_t size : {std::size_t{10}, 2 * FileChunkSize + 1}) {
      SCOPED_TRACE("fault " + std::to_string(static_cast<int>(at)) + ", size " +
                   std::to_string(size));
      TempFolder folder;
      WriteBytes(folder / "in", Bytes(size, 4));
      WriteBytes(folder / "out", Bytes{9});
      TemporaryAtWrites files(folder.path, {"in", "out"});
      files.at = at;
      files.atByte = size / 2;
      files.error = ERROR_WRITE_FAULT;
      const FileCodingResult result =
          CodeFile(Request(folder / "in", folder / "out", "pw", true, true, &files.table));
      EXPECT_EQ(result.failedStep == FileStepNone, at == FaultAt::Nothing)
          << FileCodingStepText(result.failedStep);
      ASSERT_EQ(files.seen.size(), 1u) << "one temporary file while written";
      EXPECT_EQ(files.seen[0].rfind("vtx", 0), 0u) << files.seen[0];
      EXPECT_TRUE(files.readable.empty()) << files.readable.front() << " opened to be read";
      EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"in", "out"}));
      EXPECT_EQ(ReadBytes(folder / "out"), at == FaultAt::Nothing
                                               ? CodedInMemory(Bytes(size, 4), "pw", true)
                                               : Bytes{9});
    }
  }
}
#endif

}  // namespace
