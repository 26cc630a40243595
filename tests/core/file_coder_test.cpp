// The file coder on real temporary files, through the platform's file access: POSIX
// natively, Win32 when the Windows build runs under Wine. Portable C++ only, so the
// same checks run against both.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "faulty_files.h"
#include "file_coder.h"
#include "code_buffer.h"
#include "format.h"
#include "temp_folder.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::TempFolder;

// The request holds the texts' pointers: keep the strings alive while it is used.
FileCodingRequest Request(const std::string& input, const std::string& output, const char* password,
                          bool encoding, bool replaceExisting = false) {
  FileCodingRequest request{};
  request.inputPath = input.c_str();
  request.outputPath = output.c_str();
  request.password = password;
  request.encoding = encoding;
  request.replaceExisting = replaceExisting;
  return request;
}

std::vector<std::uint8_t> CodedInMemory(std::vector<std::uint8_t> data, const char* password, bool encoding) {
  EXPECT_EQ(CodeBuffer(data.data(), static_cast<std::uint32_t>(data.size()), password, encoding ? 1 : 0),
            CodingOk);
  return data;
}

TEST(OutputName, EncodingAppendsDecodingDropsTheLastFive) {
  const std::string name254(254, 'n');
  const std::string name255(255, 'n');
  struct Case {
    std::string input;
    bool encoding;
    std::size_t capacity;
    NameStatus status;
    std::string output;
  };
  const Case cases[] = {
      {"D:\\docs\\plan.txt", true, 260, NameOk, "D:\\docs\\plan.txt_code"},
      {"D:\\docs\\plan.txt_code", false, 260, NameOk, "D:\\docs\\plan.txt"},
      {"D:\\docs\\plan.txt", false, 260, NameOk, "D:\\docs\\pla"},
      {"file.txt", false, 260, NameOk, "fil"},
      {"x_code", false, 260, NameOk, "x"},
      {"\xCE\xF2\xF7\xB8\xF2.doc_code", false, 260, NameOk, "\xCE\xF2\xF7\xB8\xF2.doc"},  // Отчёт.doc
      {"/home/u/a.b_code", false, 260, NameOk, "/home/u/a.b"},
      // 254 characters and "_code" fill 259 of 260; one more does not fit.
      {name254, true, 260, NameOk, name254 + "_code"},
      {name255, true, 260, NameTooLong, ""},
      {"abc", true, 8, NameTooLong, ""},
      {"abc", true, 9, NameOk, "abc_code"},
      {"abcdefghij", false, 5, NameTooLong, ""},
      {"abcdefghij", false, 6, NameOk, "abcde"},
      // Decoding needs more than five characters: it would leave no name.
      {"_code", false, 260, NameTooShort, ""},
      {"a.tx", false, 260, NameTooShort, ""},
      {"", false, 260, NameTooShort, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + (c.encoding ? " encoded" : " decoded") + " into " + std::to_string(c.capacity));
    std::vector<char> output(c.capacity + 8, '#');
    EXPECT_EQ(MakeOutputName(c.input.c_str(), c.encoding, output.data(), c.capacity), c.status);
    if (c.status == NameOk) {
      EXPECT_EQ(std::string(output.data()), c.output);
    } else {
      EXPECT_EQ(std::count(output.begin(), output.end(), '#'), static_cast<long>(output.size()))
          << "a refused name was written";
    }
    EXPECT_EQ(output[c.capacity], '#') << "written past the capacity";

    // The same in place, as a caller that forms the name in its working buffer does.
    if (c.status == NameOk) {
      std::vector<char> buffer(c.capacity, '\0');
      std::memcpy(buffer.data(), c.input.c_str(), std::min(c.input.size() + 1, c.capacity));
      if (c.input.size() < c.capacity) {
        EXPECT_EQ(MakeOutputName(buffer.data(), c.encoding, buffer.data(), c.capacity), NameOk);
        EXPECT_EQ(std::string(buffer.data()), c.output) << "in place";
      }
    }
  }
}

TEST(OutputName, CodedSuffix) {
  EXPECT_TRUE(HasCodedSuffix("plan.txt_code"));
  EXPECT_TRUE(HasCodedSuffix("a_code"));
  EXPECT_FALSE(HasCodedSuffix("_code"));  // nothing would be left
  EXPECT_FALSE(HasCodedSuffix("plan.txt"));
  EXPECT_FALSE(HasCodedSuffix("plan_CODE"));
  EXPECT_FALSE(HasCodedSuffix("plan_cod"));
  EXPECT_FALSE(HasCodedSuffix(""));
}

struct ProgressLog {
  std::vector<std::uint64_t> done;
  std::vector<std::uint64_t> totals;
};

bool LogProgress(void* context, std::uint64_t done, std::uint64_t total) {
  auto* log = static_cast<ProgressLog*>(context);
  log->done.push_back(done);
  log->totals.push_back(total);
  return true;
}

// Encoding and decoding files of several sizes, the largest across chunk borders:
// the coded file holds CodeBuffer's bytes, decoding gives the plain file back, the
// input stays as it was, progress reaches the size, and no temporary file is left.
TEST(FileCoder, RoundTripEqualsCodingInMemory) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(20);
  const std::size_t sizes[] = {1, 2, 4096, FileChunkSize, 2 * FileChunkSize + 4097};
  for (std::size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    TempFolder folder;
    fs::create_directory(folder.Path() / "out");
    const std::string input = folder / "plan.txt";
    const std::vector<std::uint8_t> plain = RandomBytes(&r, size);
    WriteBytes(input, plain);
    const std::string password = RandomPassword(&r, RandomBetween(&r, 1, MaxPasswordLength));

    char codedName[300];
    ASSERT_EQ(MakeOutputName(input.c_str(), true, codedName, sizeof codedName), NameOk);
    const std::string coded = codedName;
    ProgressLog log;
    FileCodingRequest request = Request(input, coded, password.c_str(), true);
    request.progress = LogProgress;
    request.progressContext = &log;
    FileCodingResult result = CodeFile(request);
    ASSERT_EQ(result.failedStep, FileStepNone) << FileCodingStepText(result.failedStep);
    EXPECT_EQ(result.size, size);
    EXPECT_EQ(ReadBytes(input), plain) << "the input changed";
    const std::vector<std::uint8_t> codedBytes = ReadBytes(coded);
    ExpectSameBytes(codedBytes, CodedInMemory(plain, password.c_str(), true), "coded file");

    // Progress never goes back or past the size, and tells the end twice: when the last
    // bytes are written, and once more just before the output is put in place.
    ASSERT_GE(log.done.size(), 2u);
    EXPECT_EQ(log.done[log.done.size() - 2], size);
    EXPECT_EQ(log.done.back(), size);
    for (std::size_t i = 0; i < log.done.size(); ++i) {
      if (i > 0) {
        EXPECT_GE(log.done[i], log.done[i - 1]);
      }
      EXPECT_LE(log.done[i], size);
      EXPECT_EQ(log.totals[i], size);
    }

    const std::string restored = folder / ("out" + std::string(1, static_cast<char>(fs::path::preferred_separator)) + "plan.txt");
    result = CodeFile(Request(coded, restored, password.c_str(), false));
    ASSERT_EQ(result.failedStep, FileStepNone) << FileCodingStepText(result.failedStep);
    ExpectSameBytes(ReadBytes(restored), plain, "decoded file");
    ExpectSameBytes(ReadBytes(coded), codedBytes, "the coded input after decoding");

    EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"out", "plan.txt", "plan.txt_code"}));
    EXPECT_EQ(Names(folder.Path() / "out"), (std::vector<std::string>{"plan.txt"}));
  }
}

// Records the ranges the coder asks the disk to start on, and whether each had been
// written (as one write) when it was asked.
struct WritebackLog : FaultyFiles {
  struct Range {
    std::uint64_t offset, length;
    bool written;
  };
  std::vector<Range> ranges;
  WritebackLog() : FaultyFiles(FaultAt::Nothing, 0, 0) {
    table.startWriteback = [](void* c, OutputFile*, std::uint64_t offset, std::uint64_t length) {
      WritebackLog* log = static_cast<WritebackLog*>(static_cast<FaultyFiles*>(c));
      std::lock_guard<std::mutex> lock(log->mutex);
      const std::pair<std::uint64_t, std::uint64_t> range(offset, length);
      const bool written = std::find(log->writtenAt.begin(), log->writtenAt.end(), range) !=
                           log->writtenAt.end();
      log->ranges.push_back({offset, length, written});
    };
  }

  // The ranges cover the output once, each after its bytes were written. Coding on
  // several threads writes pieces in any order; one thread writes in order.
  void ExpectCovers(std::uint64_t size, bool inOrder) {
    std::vector<Range> sorted = ranges;
    std::sort(sorted.begin(), sorted.end(),
              [](const Range& a, const Range& b) { return a.offset < b.offset; });
    std::uint64_t next = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      EXPECT_EQ(sorted[i].offset, next);
      EXPECT_TRUE(sorted[i].written) << "range at " << sorted[i].offset << " not yet written";
      if (inOrder) {
        EXPECT_EQ(ranges[i].offset, sorted[i].offset) << "out of order";
      }
      next = sorted[i].offset + sorted[i].length;
    }
    EXPECT_EQ(next, size);
  }
};

// On 1 to 4 coding threads the file holds the bytes coded in memory, both ways, and
// the early writeback covers the output once, each range after its bytes were
// written. Several chunks, so that threads wait for each other's last coded byte;
// "password" has a key whose encoding bounds even bytes (its drafts take longer walks).
TEST(FileCoder, ThreadsAndEarlyWriteback) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(21);
  const std::size_t size = 4 * FileChunkSize + 4097;
  TempFolder folder;
  const std::string input = folder / "plan.txt";
  const std::string coded = folder / "plan.txt_code";
  const std::string restored = folder / "again.txt";
  const std::vector<std::uint8_t> plain = RandomBytes(&r, size);
  WriteBytes(input, plain);
  const std::string passwords[] = {
      RandomPassword(&r, RandomBetween(&r, 1, MaxPasswordLength)), "password"};
  for (const std::string& password : passwords)
  for (unsigned threads = 1; threads <= 4; ++threads) {
    SCOPED_TRACE(std::to_string(threads) + " threads, password " + password);
    const std::vector<std::uint8_t> expected = CodedInMemory(plain, password.c_str(), true);
    WritebackLog files;
    FileCodingRequest request = Request(input, coded, password.c_str(), true, true);
    request.threads = threads;
    request.files = &files.table;
    FileCodingResult result = CodeFile(request);
    ASSERT_EQ(result.failedStep, FileStepNone) << FileCodingStepText(result.failedStep);
    ExpectSameBytes(ReadBytes(coded), expected, "coded file");
    files.ExpectCovers(size, threads == 1);

    WritebackLog decoding;
    request = Request(coded, restored, password.c_str(), false, true);
    request.threads = threads;
    request.files = &decoding.table;
    result = CodeFile(request);
    ASSERT_EQ(result.failedStep, FileStepNone) << FileCodingStepText(result.failedStep);
    ExpectSameBytes(ReadBytes(restored), plain, "decoded file");
    decoding.ExpectCovers(size, threads == 1);
  }
}

// Keys whose drafts can miss the true chain for good: one with every key index in
// case 1 (its drafts are moved whatever the difference) and one with a case-4 index
// (its wasted draft makes the later pieces wait for their turn and encode once). The
// true byte before the second piece is odd, so its draft from the guess 0 starts off
// by an odd difference. The file holds the bytes coded in memory on 2 and 3 threads.
TEST(FileCoder, KeysWhoseDraftsNeverMeet) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(22);
  const std::size_t size = 5 * FileChunkSize + 77;
  TempFolder folder;
  const std::string input = folder / "plan.txt";
  const std::string coded = folder / "plan.txt_code";
  for (const char* password : {"z_", "#\x8e"}) {
    std::vector<std::uint8_t> plain = RandomBytes(&r, size);
    std::vector<std::uint8_t> expected = CodedInMemory(plain, password, true);
    if ((expected[FileChunkSize - 1] & 1) == 0) {
      plain[FileChunkSize - 1] ^= 1;  // a coded byte is its plain byte plus an offset
      expected = CodedInMemory(plain, password, true);
    }
    ASSERT_EQ(expected[FileChunkSize - 1] & 1, 1);
    WriteBytes(input, plain);
    for (const unsigned threads : {2u, 3u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, password " + password);
      FileCodingRequest request = Request(input, coded, password, true, true);
      request.threads = threads;
      const FileCodingResult result = CodeFile(request);
      ASSERT_EQ(result.failedStep, FileStepNone) << FileCodingStepText(result.failedStep);
      ExpectSameBytes(ReadBytes(coded), expected, "coded file");
    }
  }
}

// Names with bytes above 127 go through the narrow calls unchanged (Windows-1251 on
// Windows, plain bytes on POSIX).
TEST(FileCoder, NamesWithHighBytes) {
  TempFolder folder;
  const std::vector<std::uint8_t> plain = {'d', 'a', 't', 'a', 0xC0, 0xFF};
  const std::string input = folder / "in.bin";
  WriteBytes(input, plain);
  const std::string coded = folder / "\xD4\xE0\xE9\xEB.bin_code";  // Файл.bin_code
  const std::string back = folder / "\xD4\xE0\xE9\xEB.bin";
  ASSERT_EQ(CodeFile(Request(input, coded, "\xCF\xE0\xF0\xEE\xEB\xFC", true)).failedStep, FileStepNone);
  ASSERT_EQ(CodeFile(Request(coded, back, "\xCF\xE0\xF0\xEE\xEB\xFC", false)).failedStep, FileStepNone);
  ASSERT_EQ(CodeFile(Request(back, folder / "again", "\xCF\xE0\xF0\xEE\xEB\xFC", true)).failedStep,
            FileStepNone);
  EXPECT_EQ(ReadBytes(folder / "again"), CodedInMemory(plain, "\xCF\xE0\xF0\xEE\xEB\xFC", true));
  EXPECT_EQ(Names(folder.path).size(), 4u);
}

// The refusals before anything is written: each leaves the folder exactly as it was.
TEST(FileCoder, RefusedInputsCreateNothing) {
  TempFolder folder;
  WriteBytes(folder / "empty", {});
  WriteBytes(folder / "data", {1, 2, 3});
  fs::create_directory(folder.Path() / "sub");
  const std::string tooLong(MaxPasswordLength + 1, 'p');
  struct Case {
    const char* what;
    std::string input;
    const char* password;
    FileCodingStep step;
    CodingStatus coding;
    bool systemError;
  };
  const Case cases[] = {
      {"empty input", folder / "empty", "pw", FileStepEmptyInput, CodingOk, false},
      {"missing input", folder / "missing", "pw", FileStepOpenInput, CodingOk, true},
      {"input that is a folder", folder / "sub", "pw", FileStepOpenInput, CodingOk, true},
      {"empty name", "", "pw", FileStepOpenInput, CodingOk, true},
      {"empty password", folder / "data", "", FileStepPassword, CodingEmptyPassword, false},
      {"password of 256 bytes", folder / "data", tooLong.c_str(), FileStepPassword,
       CodingPasswordTooLong, false},
      {"password refused before the input is opened", folder / "missing", "", FileStepPassword,
       CodingEmptyPassword, false},
  };
  const std::vector<std::string> before = Names(folder.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool encoding : {true, false}) {
      const std::string output = folder / "output";
      const FileCodingResult result = CodeFile(Request(c.input, output, c.password, encoding, true));
      EXPECT_EQ(result.failedStep, c.step) << FileCodingStepText(result.failedStep);
      EXPECT_EQ(result.coding, c.coding);
      EXPECT_EQ(result.systemError != 0, c.systemError) << result.systemError;
      EXPECT_EQ(Names(folder.path), before);
    }
  }
  EXPECT_EQ(ReadBytes(folder / "data"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(FileCoder, ExistingOutputIsKeptUnlessReplacingWasAsked) {
  TempFolder folder;
  const std::vector<std::uint8_t> plain = {10, 20, 30, 40, 50};
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  WriteBytes(folder / "in", plain);
  WriteBytes(folder / "in_code", old);

  FileCodingResult result = CodeFile(Request(folder / "in", folder / "in_code", "pw", true, false));
  EXPECT_EQ(result.failedStep, FileStepOutputExists);
  EXPECT_EQ(ReadBytes(folder / "in_code"), old);
  EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"in", "in_code"}));

  result = CodeFile(Request(folder / "in", folder / "in_code", "pw", true, true));
  EXPECT_EQ(result.failedStep, FileStepNone) << FileCodingStepText(result.failedStep);
  EXPECT_EQ(ReadBytes(folder / "in_code"), CodedInMemory(plain, "pw", true));
  EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"in", "in_code"}));
}

// A run is coded once: coding it again fails as such, and the first run's output stays.
TEST(FileCoder, ARunCodedTwiceFailsAndKeepsItsOutput) {
  TempFolder folder;
  const std::vector<std::uint8_t> plain = {1, 2, 3, 4};
  WriteBytes(folder / "in", plain);
  const std::string input = folder / "in", output = folder / "out";
  FileRun* run = nullptr;
  ASSERT_EQ(PrepareFileRun(Request(input, output, "pw", true, true), &run).failedStep,
            FileStepNone);
  EXPECT_EQ(CodeFileRun(run, nullptr).failedStep, FileStepNone);
  const FileCodingResult again = CodeFileRun(run, nullptr);
  EndFileRun(run);
  EXPECT_EQ(again.failedStep, FileStepCodedTwice) << FileCodingStepText(again.failedStep);
  EXPECT_EQ(ReadBytes(output), CodedInMemory(plain, "pw", true));
  EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"in", "out"}));
}

#ifndef _WIN32
// An input its caller opened already is the file the run codes, whatever has the name
// since: it is not opened a second time.
TEST(FileCoder, AnInputOpenedByTheCallerIsTheOneCoded) {
  TempFolder folder;
  const std::vector<std::uint8_t> plain = {7, 7, 7, 7, 7}, newcomer = {'n', 'e', 'w'};
  const std::string input = folder / "in", output = folder / "out";
  WriteBytes(input, plain);
  InputFile* opened = nullptr;
  ASSERT_EQ(FsOpenInput(SystemFileSystem(), input.c_str(), &opened), 0);
  WriteBytes(folder / "other", newcomer);
  fs::rename(folder / "other", input);
  FileCodingRequest request = Request(input, output, "pw", true);
  request.openedInput = opened;
  const FileCodingResult result = CodeFile(request);
  EXPECT_EQ(result.failedStep, FileStepNone) << FileCodingStepText(result.failedStep);
  EXPECT_EQ(ReadBytes(output), CodedInMemory(plain, "pw", true));
}
#endif

// A caller that stops the run from its progress callback (the command-line tool on
// Ctrl+C) gets nothing written: in the single-chunk path, and in the overlapped one
// (or the pieces coded side by side) at the first chunk and at the last. And the work
// ends there: after the stop each of the two threads reads at most the chunk it holds.
TEST(FileCoder, StoppingFromProgressLeavesTheOutputAsItWas) {
  struct Stop {
    std::uint64_t afterBytes;
    FaultyFiles* files;
    std::uint64_t readAtStop;
    bool stopped;
  };
  const auto stopAt = [](void* context, std::uint64_t done, std::uint64_t) {
    Stop* stop = static_cast<Stop*>(context);
    if (done < stop->afterBytes) return true;
    std::lock_guard<std::mutex> lock(stop->files->mutex);
    if (!stop->stopped) stop->readAtStop = stop->files->read;
    stop->stopped = true;
    return false;
  };
  const std::size_t sizes[] = {5000, 8 * FileChunkSize + 17};
  for (const bool encoding : {true, false})
  for (const std::size_t size : sizes) {
    for (const std::uint64_t stop : {std::uint64_t{1}, std::uint64_t{size}}) {
      TempFolder folder;
      WriteBytes(folder / "in", std::vector<std::uint8_t>(size, 7));
      WriteBytes(folder / "out", {'o', 'l', 'd'});
      FaultyFiles files(FaultAt::Nothing, 0, 0);
      Stop context{stop, &files, 0, false};
      const std::string input = folder / "in";
      const std::string output = folder / "out";
      FileCodingRequest request = Request(input, output, "pw", encoding, true);
      request.progress = stopAt;
      request.progressContext = &context;
      request.files = &files.table;
      request.threads = 2;
      const FileCodingResult result = CodeFile(request);
      EXPECT_EQ(result.failedStep, FileStepCancelled) << "size " << size << ", stop " << stop;
      EXPECT_LE(files.read - context.readAtStop, 2 * (FileChunkSize + 1))
          << "read on after the stop; size " << size << ", stop " << stop;
      EXPECT_EQ(ReadBytes(folder / "out"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
      EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"in", "out"}));
    }
  }
}

// A run whose input was let go after the checks (ParkFileRun) codes it only where it
// is still the file that was checked, unchanged: each change alone (the size with the
// time put back, the time with the same bytes, another file under the name, the same
// file number on another device) stops it. `check` (no output) reads only the start
// of a file, so for it the look on opening again is the only one.
TEST(FileCoder, AParkedRunCodesOnlyTheFileThatWasChecked) {
  TempFolder folder;
  const std::vector<std::uint8_t> plain = {1, 2, 3, 4, 5, 6, 7, 8};
  enum Change { None, Grown, GrownSameTime, ShrunkSameTime, TouchedSameSize, Replaced,
                OtherDevice };
  for (const RunOutput kind : {OutputNamed, OutputNone}) {
    for (const Change change : {None, Grown, GrownSameTime, ShrunkSameTime, TouchedSameSize,
                                Replaced, OtherDevice}) {
      SCOPED_TRACE("change " + std::to_string(change) + ", output " + std::to_string(kind));
      const std::string input = folder / "in", output = folder / "out";
      WriteBytes(input, plain);
      const fs::file_time_type checkedTime = fs::last_write_time(input);
      fs::remove(output);
      FaultyFiles files(change == OtherDevice ? FaultAt::InputElsewhere : FaultAt::Nothing, 0, 0);
      FileCodingRequest request = Request(input, output, "pw", true, false);
      request.output = kind;
      request.files = &files.table;
      FileRun* run = nullptr;
      ASSERT_EQ(PrepareFileRun(request, &run).failedStep, FileStepNone);
      ParkFileRun(run);
      if (change == Grown || change == GrownSameTime) {
        WriteBytes(input, {1, 2, 3, 4, 5, 6, 7, 8, 9});
      } else if (change == ShrunkSameTime) {
        WriteBytes(input, {1, 2, 3, 4, 5, 6, 7});
      } else if (change == TouchedSameSize) {
        fs::last_write_time(input, checkedTime + std::chrono::seconds(2));
      } else if (change == Replaced) {
        WriteBytes(folder / "other", plain);
        fs::rename(folder / "other", input);
      }
      if (change == GrownSameTime || change == ShrunkSameTime) {
        fs::last_write_time(input, checkedTime);
      }
      const FileCodingResult result = CodeFileRun(run, nullptr);
      EndFileRun(run);
      EXPECT_EQ(result.failedStep, change == None ? FileStepNone : FileStepInputChanged)
          << FileCodingStepText(result.failedStep);
      EXPECT_EQ(fs::exists(output), change == None && kind == OutputNamed);
      if (change == None && kind == OutputNamed) {
        EXPECT_EQ(ReadBytes(output), CodedInMemory(plain, "pw", true));
      }
    }
  }
}

// What `check` and the decoding warning judge: the first 64 KiB of the result (65536,
// written out here, not taken from the core's header: a smaller sample would let a wrong
// password through that the documented one catches), or all of a shorter one, the
// result's own bytes, seen once; with a named output and with none.
TEST(FileCoder, TheInspectorSeesTheFirst64KiBOfTheResult) {
  TempFolder folder;
  struct Seen {
    int calls = 0;
    std::vector<std::uint8_t> bytes;
  };
  for (const RunOutput output : {OutputNamed, OutputNone}) {
    for (const std::size_t size : {std::size_t(1), std::size_t(40000), std::size_t(65535),
                                   std::size_t(65536), std::size_t(65537),
                                   std::size_t(3 * 65536 + 5)}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", output " + std::to_string(output));
      std::vector<std::uint8_t> plain(size);
      for (std::size_t i = 0; i < size; ++i) plain[i] = std::uint8_t((i * i * 31 + i * 7) >> 3);
      const std::string input = folder / "in_code", target = folder / "out";
      WriteBytes(input, CodedInMemory(plain, "pw", true));
      fs::remove(target);
      Seen seen;
      FileCodingRequest request = Request(input, target, "pw", false);
      request.output = output;
      request.inspect = [](void* context, const std::uint8_t* data, std::size_t length) {
        Seen* s = static_cast<Seen*>(context);
        ++s->calls;
        s->bytes.assign(data, data + length);
        return true;
      };
      request.inspectContext = &seen;
      const FileCodingResult result = CodeFile(request);
      EXPECT_EQ(result.failedStep, FileStepNone) << FileCodingStepText(result.failedStep);
      EXPECT_EQ(seen.calls, 1);
      const std::size_t expected = size < 65536 ? size : 65536;
      ASSERT_EQ(seen.bytes.size(), expected);
      EXPECT_TRUE(std::equal(seen.bytes.begin(), seen.bytes.end(), plain.begin()));
      EXPECT_EQ(fs::exists(target), output == OutputNamed);
    }
  }
}

TEST(FileCoder, OutputThatIsTheInputIsRefused) {
  TempFolder folder;
  const std::vector<std::uint8_t> plain = {1, 2, 3, 4};
  WriteBytes(folder / "in", plain);
  // The same file under another spelling of its name.
  const std::string same = (folder.Path() / "." / "in").string();
  for (bool replace : {false, true}) {
    for (bool encoding : {true, false}) {
      const FileCodingResult result = CodeFile(Request(folder / "in", same, "pw", encoding, replace));
      EXPECT_EQ(result.failedStep, FileStepSameFile) << FileCodingStepText(result.failedStep);
    }
  }
  EXPECT_EQ(ReadBytes(folder / "in"), plain);
  EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"in"}));
}

TEST(FileCoder, OutputInAMissingFolderFailsAtCreation) {
  TempFolder folder;
  WriteBytes(folder / "in", {1, 2, 3});
  const std::string output = (folder.Path() / "no such folder" / "in_code").string();
  const FileCodingResult result = CodeFile(Request(folder / "in", output, "pw", true, true));
  EXPECT_EQ(result.failedStep, FileStepCreateOutput) << FileCodingStepText(result.failedStep);
  EXPECT_NE(result.systemError, 0);
  EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"in"}));
}

// An output name that is a folder: the run fails, the folder and what it holds stay,
// and the coded bytes do not stay behind in a temporary file.
TEST(FileCoder, OutputThatIsAFolderFailsAndKeepsTheFolder) {
  TempFolder folder;
  WriteBytes(folder / "in", {1, 2, 3});
  fs::create_directory(folder.Path() / "in_code");
  WriteBytes((folder.Path() / "in_code" / "keep").string(), {7, 7});
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replacing" : "not replacing");
    const FileCodingResult result = CodeFile(Request(folder / "in", folder / "in_code", "pw", true, replace));
    EXPECT_NE(result.failedStep, FileStepNone);
    EXPECT_EQ(result.failedStep, replace ? FileStepOutputNotRegular : FileStepOutputExists)
        << FileCodingStepText(result.failedStep);
    EXPECT_TRUE(fs::is_directory(folder.Path() / "in_code"));
    EXPECT_EQ(Names(folder.Path() / "in_code"), (std::vector<std::string>{"keep"}));
    EXPECT_EQ(ReadBytes((folder.Path() / "in_code" / "keep").string()), (std::vector<std::uint8_t>{7, 7}));
    EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"in", "in_code"}));
  }
}

// Every call to the system that can fail, failed on purpose with a code of the test's
// choosing, in the single-chunk run and in the overlapped one: the run stops at that
// step with that code, leaves no file of its own behind, and the output that existed
// keeps its bytes. With no fault the same run replaces it.
// Both ways, and for a large file on two threads, where the pieces are read, coded and
// written side by side (where the system can; in order elsewhere).
TEST(FileCoder, EveryFailingCallStopsTheRunAndLeavesTheFolderAsItWas) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(31);
  const int code = 28;  // any code: it must come back unchanged
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  for (const bool encoding : {true, false})
  for (const std::size_t size : {std::size_t{5000}, 2 * FileChunkSize + 777}) {
    struct Case {
      const char* what;
      FaultAt at;
      std::uint64_t atByte;
      FileCodingStep step;
    };
    const Case cases[] = {
        {"open", FaultAt::OpenInput, 0, FileStepOpenInput},
        {"size", FaultAt::DescribeInput, 0, FileStepInputSize},
        {"output check", FaultAt::ProbeOutput, 0, FileStepCreateOutput},
        {"create", FaultAt::CreateOutput, 0, FileStepCreateOutput},
        {"read at the first byte", FaultAt::ReadInput, 0, FileStepReadInput},
        {"read in the middle", FaultAt::ReadInput, size / 2 + 3, FileStepReadInput},
        {"read at the last byte", FaultAt::ReadInput, size - 1, FileStepReadInput},
        {"write at the first byte", FaultAt::WriteOutput, 0, FileStepWriteOutput},
        {"write in the middle", FaultAt::WriteOutput, size / 2 + 3, FileStepWriteOutput},
        {"write at the last byte", FaultAt::WriteOutput, size - 1, FileStepWriteOutput},
        {"flush", FaultAt::FlushOutput, 0, FileStepWriteOutput},
        {"the input's times", FaultAt::SetTimes, 0, FileStepWriteOutput},
        {"close and move into place", FaultAt::PlaceOutput, 0, FileStepReplaceOutput},
        {"input changed while read", FaultAt::InputChanges, 0, FileStepInputChanged},
        {"no fault", FaultAt::Nothing, 0, FileStepNone},
    };
    TempFolder folder;
    const std::vector<std::uint8_t> plain = RandomBytes(&r, size);
    const std::vector<std::uint8_t> coded = CodedInMemory(plain, "pw", true);
    const std::vector<std::uint8_t>& given = encoding ? plain : coded;
    const std::vector<std::uint8_t>& wanted = encoding ? coded : plain;
    const std::string input = folder / "in", output = folder / "out";
    WriteBytes(input, given);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(size) + " bytes, " +
                   (encoding ? "encoding" : "decoding"));
      WriteBytes(output, old);
      FaultyFiles files(c.at, c.atByte, code);
      FileCodingRequest request = Request(input, output, "pw", encoding, true);
      request.threads = 2;
      request.files = &files.table;
      request.keepTimes = true;
      const FileCodingResult result = CodeFile(request);
      EXPECT_EQ(result.failedStep, c.step) << FileCodingStepText(result.failedStep);
      EXPECT_STREQ(FileCodingStepText(result.failedStep), FileCodingStepText(c.step));
      EXPECT_EQ(result.systemError,
                c.step == FileStepNone || c.at == FaultAt::InputChanges ? 0 : code);
      EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"in", "out"}));
      if (c.step == FileStepNone) {
        ExpectSameBytes(ReadBytes(output), wanted, "replaced output");
      } else {
        EXPECT_EQ(ReadBytes(output), old);
      }
      const bool checkedFirst = c.at == FaultAt::OpenInput || c.at == FaultAt::DescribeInput ||
                                c.at == FaultAt::ProbeOutput;
      if (checkedFirst) {
        EXPECT_FALSE(files.outputCreated) << "output made before the checks";
      }
    }
    EXPECT_EQ(ReadBytes(input), given);
  }
}

// With keepTimes a named output gets the input's modification time (an old one, not
// the run's), whichever way the pieces are written; without it, the time of the run.
TEST(FileCoder, KeepsTheInputsTimesWhenAsked) {
  TempFolder folder;
  const std::string input = folder / "in", output = folder / "out";
  const fs::file_time_type past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 2000);
  for (const std::size_t size : {std::size_t{100}, 2 * FileChunkSize + 5})
  for (const unsigned threads : {1u, 2u}) {
    WriteBytes(input, std::vector<std::uint8_t>(size, 'x'));
    fs::last_write_time(input, past);
    for (const bool keep : {true, false}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(threads) + " threads" +
                   (keep ? ", kept" : ""));
      FileCodingRequest request = Request(input, output, "pw", true, true);
      request.threads = threads;
      request.keepTimes = keep;
      ASSERT_EQ(CodeFile(request).failedStep, FileStepNone);
      const auto age = fs::file_time_type::clock::now() - fs::last_write_time(output);
      if (keep) {
        EXPECT_EQ(fs::last_write_time(output), fs::last_write_time(input));
      } else {
        EXPECT_LT(age, std::chrono::hours(1));
      }
    }
  }
#ifndef _WIN32
  // The access time too, as the input had it before the run read it.
  struct stat in {}, out {};
  const timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, input.c_str(), times, 0), 0);
  FileCodingRequest request = Request(input, output, "pw", true, true);
  request.keepTimes = true;
  ASSERT_EQ(CodeFile(request).failedStep, FileStepNone);
  ASSERT_EQ(stat(output.c_str(), &out), 0);
  ASSERT_EQ(stat(input.c_str(), &in), 0);
  EXPECT_EQ(out.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(out.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(out.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(out.st_mtim.tv_nsec, 987654321);
#endif
}

#ifndef _WIN32
// A file past 2^31 - 1 bytes is refused before any byte is read. Native only: the
// file is made sparse with a truncate, which the Windows runtime does by writing zeros.
TEST(FileCoder, InputPastTheLimitIsRefused) {
  TempFolder folder;
  const std::string input = folder / "huge";
  WriteBytes(input, {1});
  fs::resize_file(input, MaxCodedLength + 1);
  const FileCodingResult result = CodeFile(Request(input, folder / "out", "pw", true, true));
  EXPECT_EQ(result.failedStep, FileStepInputTooLarge);
  EXPECT_EQ(result.coding, CodingInputTooLarge);
  EXPECT_EQ(result.size, MaxCodedLength + 1);
  EXPECT_EQ(Names(folder.path), (std::vector<std::string>{"huge"}));
}
#endif

}  // namespace
