// Outputs finished together (CodeFileRunHeld, then FinishFileRuns): none is named before
// every one is on the disk, each failure stays with its own run, an output that appears
// meanwhile is kept, and a held output that is never finished leaves nothing behind.
// Through the system's own table (its grouped flush and naming) and through a table that
// logs or fails single calls. POSIX only: the Windows outputs are named temporary files,
// which a killed process would leave behind, so they are never held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include "system_files.h"

#include "code_buffer.h"
#include "faulty_files.h"
#include "file_coder.h"
#include "temp_folder.h"
#include "test_support.h"


namespace {

using test_support::TempFolder;
typedef std::vector<std::uint8_t> Bytes;

constexpr char Password[] = "held";

Bytes Content(std::size_t size, int seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

Bytes Encoded(Bytes data) {
  EXPECT_EQ(CodeBuffer(data.data(), static_cast<std::uint32_t>(data.size()), Password, 1),
            CodingOk);
  return data;
}

// A group of runs over files of these sizes in one folder, coded and held: the inputs
// are in0, in1, ..., the outputs out0, out1, ...
struct Group {
  TempFolder folder;
  std::vector<std::string> inputs, outputs;
  std::vector<Bytes> contents;
  std::vector<FileRun*> runs;
  std::vector<FileCodingResult> results;

  Group(const std::vector<std::size_t>& sizes, const FileSystem* files,
        bool (*progress)(void*, std::uint64_t, std::uint64_t) = nullptr,
        void* progressContext = nullptr) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      inputs.push_back(folder / ("in" + std::to_string(i)));
      outputs.push_back(folder / ("out" + std::to_string(i)));
      contents.push_back(Content(sizes[i], static_cast<int>(i)));
      WriteBytes(inputs[i], contents[i]);
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      FileCodingRequest request{};
      request.inputPath = inputs[i].c_str();
      request.outputPath = outputs[i].c_str();
      request.password = Password;
      request.encoding = true;
      request.files = files;
      request.progress = progress;
      request.progressContext = progressContext;
      FileRun* run = nullptr;
      const FileCodingResult prepared = PrepareFileRun(request, &run);
      EXPECT_EQ(prepared.failedStep, FileStepNone);
      runs.push_back(run);
      results.push_back(CodeFileRunHeld(run, nullptr));
      EXPECT_EQ(results.back().failedStep, FileStepNone);
      EXPECT_TRUE(HoldsOutput(run));
    }
  }
  ~Group() {
    for (FileRun* run : runs) EndFileRun(run);
  }
  void Finish() { FinishFileRuns(runs.data(), runs.size(), results.data()); }
  // Only the inputs and what is named in outputs: no stand-in, no partial file.
  void ExpectOnlyInputsAnd(const std::vector<std::size_t>& named) {
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < inputs.size(); ++i) expected.push_back("in" + std::to_string(i));
    for (std::size_t i : named) expected.push_back("out" + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(folder.Path()), expected);
  }
};

// Logs the flushes and namings of single outputs, in order.
struct FinishLog : FaultyFiles {
  std::vector<char> calls;  // 'f' a flush, 'p' a naming
  int failFlush = -1;       // this flush (counted from 0) fails
  int flushes = 0;
  FinishLog() : FaultyFiles(FaultAt::Nothing, 0, 0) {
    table.flushOutput = [](void* c, OutputFile* file) {
      FinishLog* f = static_cast<FinishLog*>(static_cast<FaultyFiles*>(c));
      f->calls.push_back('f');
      if (f->flushes++ == f->failFlush) return EIO;
      return f->real->flushOutput(f->real->context, file);
    };
    table.placeOutput = [](void* c, OutputFile* file, const char* path, bool replace) {
      FinishLog* f = static_cast<FinishLog*>(static_cast<FaultyFiles*>(c));
      f->calls.push_back('p');
      return f->real->placeOutput(f->real->context, file, path, replace);
    };
  }
};

TEST(HeldOutputs, NoneIsNamedBeforeAllAreOnDisk) {
  const std::vector<std::size_t> sizes = {1, 4096, 3 * FileChunkSize + 11, 70000};
  FinishLog log;
  Group group(sizes, &log.table);
  group.ExpectOnlyInputsAnd({});  // held: nothing named yet
  group.Finish();
  EXPECT_EQ(std::string(log.calls.begin(), log.calls.end()), "ffffpppp");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ASSERT_EQ(group.results[i].failedStep, FileStepNone) << i;
    EXPECT_EQ(ReadBytes(group.outputs[i]), Encoded(group.contents[i])) << i;
    EXPECT_FALSE(HoldsOutput(group.runs[i]));
  }
}

// The system's own table, which on POSIX flushes each file system once and each folder
// once: the same bytes under the same names.
TEST(HeldOutputs, SystemTableFinishesTheGroup) {
  const std::vector<std::size_t> sizes = {5, 4096, 2 * FileChunkSize + 1};
  Group group(sizes, nullptr);
  group.ExpectOnlyInputsAnd({});
  group.Finish();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ASSERT_EQ(group.results[i].failedStep, FileStepNone) << i;
    EXPECT_EQ(ReadBytes(group.outputs[i]), Encoded(group.contents[i])) << i;
  }
  group.ExpectOnlyInputsAnd({0, 1, 2});
}

TEST(HeldOutputs, FailedFlushFailsOnlyItsOwnRun) {
  FinishLog log;
  log.failFlush = 1;
  Group group({100, 200, 300}, &log.table);
  group.Finish();
  EXPECT_EQ(group.results[0].failedStep, FileStepNone);
  EXPECT_EQ(group.results[1].failedStep, FileStepWriteOutput);
  EXPECT_EQ(group.results[1].systemError, EIO);
  EXPECT_EQ(group.results[2].failedStep, FileStepNone);
  group.ExpectOnlyInputsAnd({0, 2});
}

// A name that another program takes while the group waits is kept, with or without the
// grouped naming; the others are named.
TEST(HeldOutputs, NameTakenMeanwhileIsKept) {
  FinishLog log;
  for (const FileSystem* files : {static_cast<const FileSystem*>(nullptr),
                                  static_cast<const FileSystem*>(&log.table)}) {
    Group group({10, 20, 30}, files);
    const Bytes newcomer = {'n', 'e', 'w'};
    WriteBytes(group.outputs[1], newcomer);
    group.Finish();
    EXPECT_EQ(group.results[0].failedStep, FileStepNone);
    EXPECT_EQ(group.results[1].failedStep, FileStepOutputExists);
    EXPECT_EQ(group.results[2].failedStep, FileStepNone);
    EXPECT_EQ(ReadBytes(group.outputs[1]), newcomer);
    EXPECT_EQ(ReadBytes(group.outputs[2]), Encoded(group.contents[2]));
  }
}

bool StopWhenAsked(void* context, std::uint64_t, std::uint64_t) {
  return !*static_cast<bool*>(context);
}

// A stop asked for before the names are given names none of them; a group that is
// never finished leaves nothing either.
TEST(HeldOutputs, StoppedOrUnfinishedGroupLeavesNothing) {
  bool stop = false;
  {
    Group group({10, 5000}, nullptr, StopWhenAsked, &stop);
    stop = true;
    group.Finish();
    EXPECT_EQ(group.results[0].failedStep, FileStepCancelled);
    EXPECT_EQ(group.results[1].failedStep, FileStepCancelled);
    group.ExpectOnlyInputsAnd({});
  }
  {
    Group group({10, 5000}, nullptr);
    for (FileRun*& run : group.runs) {
      EndFileRun(run);
      run = nullptr;
    }
    group.ExpectOnlyInputsAnd({});
  }
}

// A named stand-in, where the system has no unnamed files, would outlive a killed
// process: such outputs are not held but finished at once, one at a time.
TEST(HeldOutputs, NamedStandInsAreFinishedAtOnce) {
  SystemFilesSettings settings;
  settings.unnamedFiles = false;
  FileSystem* namedOnly = OpenSystemFiles(settings);
  ASSERT_NE(namedOnly, nullptr);
  TempFolder folder;
  WriteBytes(folder / "in", Content(5000, 1));
  FileCodingRequest request{};
  const std::string input = folder / "in", output = folder / "out";
  request.inputPath = input.c_str();
  request.outputPath = output.c_str();
  request.password = Password;
  request.encoding = true;
  request.files = namedOnly;
  FileRun* run = nullptr;
  ASSERT_EQ(PrepareFileRun(request, &run).failedStep, FileStepNone);
  const FileCodingResult result = CodeFileRunHeld(run, nullptr);
  EXPECT_EQ(result.failedStep, FileStepNone);
  EXPECT_FALSE(HoldsOutput(run));
  EndFileRun(run);
  CloseSystemFiles(namedOnly);
  EXPECT_EQ(ReadBytes(output), Encoded(Content(5000, 1)));
  EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"in", "out"}));
}

}  // namespace

#endif  // _WIN32
