// The file table's calls that remove or make entries (an input taken away after it was
// coded, a folder made for outputs, a folder listed) and the durability of the outputs'
// names: through the system's own table, and with a fault injected at each of them.
// A removal takes only the very file that was coded; a name whose folder cannot be made
// durable fails its run while the output stays whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "faulty_files.h"
#include "file_coder.h"
#include "temp_folder.h"
#include "test_support.h"

namespace {

using test_support::TempFolder;
typedef std::vector<std::uint8_t> Bytes;

const FileSystem* System() { return SystemFileSystem(); }

// What describeInput tells of the file at path now.
InputFacts FactsOf(const std::string& path) {
  const FileSystem* files = System();
  InputFile* file = nullptr;
  EXPECT_EQ(FsOpenInput(files, path.c_str(), &file), 0) << path;
  InputFacts facts{};
  if (file != nullptr) {
    EXPECT_EQ(FsDescribeInput(files, file, &facts), 0);
    FsCloseInput(files, file);
  }
  return facts;
}

int Remove(const FileSystem* files, const std::string& path, const InputFacts& facts,
           bool* changed) {
  return FsRemoveInput(files, path.c_str(), &facts, changed);
}

TEST(RemovingFiles, TheVeryFileThatWasCodedIsRemoved) {
  TempFolder folder;
  const std::string input = folder / "coded.txt";
  WriteBytes(input, Bytes(100, 'a'));
  const InputFacts facts = FactsOf(input);
  bool changed = true;
  EXPECT_EQ(Remove(System(), input, facts, &changed), 0);
  EXPECT_FALSE(changed);
  EXPECT_FALSE(std::filesystem::exists(input));
}

// Each way another file can stand under the name when the removal comes: it is kept,
// and the removal says so instead of failing.
TEST(RemovingFiles, AnotherFileUnderTheNameIsKept) {
  enum Change { MovedOnto, Rewritten, Grown, Gone };
  for (const Change change : {MovedOnto, Rewritten, Grown, Gone}) {
    TempFolder folder;
    const std::string input = folder / "coded.txt";
    WriteBytes(input, Bytes(100, 'a'));
    const InputFacts facts = FactsOf(input);
    const Bytes newcomer(100, 'n');
    switch (change) {
      case MovedOnto: {
        const std::string other = folder / "other";
        WriteBytes(other, newcomer);
        std::filesystem::rename(other, input);
        break;
      }
      case Rewritten: {
        // The same file, its bytes changed, its time moved on.
        InputFacts older = facts;
        older.modified -= 1;
        bool changed = false;
        EXPECT_EQ(Remove(System(), input, older, &changed), 0);
        EXPECT_TRUE(changed);
        EXPECT_TRUE(std::filesystem::exists(input));
        continue;
      }
      case Grown:
        WriteBytes(input, Bytes(101, 'a'));
        break;
      case Gone:
        std::filesystem::remove(input);
        break;
    }
    bool changed = false;
    EXPECT_EQ(Remove(System(), input, facts, &changed), 0) << change;
    EXPECT_TRUE(changed) << change;
    if (change == MovedOnto) {
      EXPECT_EQ(ReadBytes(input), newcomer);
    }
    if (change == Grown) {
      EXPECT_EQ(ReadBytes(input).size(), 101u);
    }
  }
}

TEST(RemovingFiles, AFailedRemovalIsToldAndKeepsTheFile) {
  TempFolder folder;
  const std::string input = folder / "coded.txt";
  WriteBytes(input, Bytes(10, 'a'));
  FaultyFiles faulty(FaultAt::RemoveInput, 0, EACCES);
  bool changed = false;
  EXPECT_EQ(Remove(&faulty.table, input, FactsOf(input), &changed), EACCES);
  EXPECT_TRUE(std::filesystem::exists(input));
}

// A name is not on the disk until its folder is: a folder flush that fails fails the run,
// for a single output and for each output of a group, and the outputs stay whole.
TEST(RemovingFiles, AFailedFolderFlushFailsTheRunAndKeepsTheOutput) {
  for (const bool grouped : {false, true}) {
    TempFolder folder;
    FaultyFiles faulty(FaultAt::FlushFolders, 0, EIO);
    std::vector<FileRun*> runs;
    std::vector<FileCodingResult> results;
    std::vector<std::string> inputs, outputs;
    for (int i = 0; i < 3; ++i) {
      inputs.push_back(folder / ("in" + std::to_string(i)));
      outputs.push_back(folder / ("out" + std::to_string(i)));
      WriteBytes(inputs.back(), Bytes(1000 + i, static_cast<std::uint8_t>(i)));
    }
    for (int i = 0; i < 3; ++i) {
      FileCodingRequest request{};
      request.inputPath = inputs[i].c_str();
      request.outputPath = outputs[i].c_str();
      request.password = "folder";
      request.encoding = true;
      request.files = &faulty.table;
      FileRun* run = nullptr;
      ASSERT_EQ(PrepareFileRun(request, &run).failedStep, FileStepNone);
      runs.push_back(run);
      results.push_back(grouped ? CodeFileRunHeld(run, nullptr) : CodeFileRun(run, nullptr));
    }
    if (grouped) FinishFileRuns(runs.data(), runs.size(), results.data());
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(results[i].failedStep, FileStepFlushFolder) << i << " grouped " << grouped;
      EXPECT_EQ(results[i].systemError, EIO);
      EXPECT_EQ(ReadBytes(outputs[i]).size(), 1000u + i);
      EndFileRun(runs[i]);
    }
    EXPECT_GE(faulty.folderFlushes, 1);
  }
}

void Collect(void* context, const char* name, FolderEntryKind kind) {
  static_cast<std::vector<std::pair<std::string, FolderEntryKind>>*>(context)->emplace_back(
      name, kind);
}

TEST(RemovingFiles, FoldersAreMadeListedAndRemovedThroughTheTable) {
  TempFolder folder;
  const FileSystem* files = System();
  const std::string made = folder / "made";
  ASSERT_EQ(FsMakeFolder(files, made.c_str()), 0);
  EXPECT_TRUE(FsIsAlreadyExists(files, FsMakeFolder(files, made.c_str())));
  WriteBytes(made + "/file", Bytes(3, 'x'));
  ASSERT_EQ(FsMakeFolder(files, (made + "/inner").c_str()), 0);
  std::vector<std::pair<std::string, FolderEntryKind>> entries;
  ASSERT_EQ(FsListFolder(files, made.c_str(), Collect, &entries), 0);
  std::sort(entries.begin(), entries.end());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], std::make_pair(std::string("file"), EntryRegular));
  EXPECT_EQ(entries[1], std::make_pair(std::string("inner"), EntryFolder));
  // Only an empty folder is removed.
  EXPECT_NE(FsRemoveFolder(files, made.c_str()), 0);
  EXPECT_EQ(FsRemoveFolder(files, (made + "/inner").c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(made + "/file"));

  FaultyFiles faulty(FaultAt::MakeFolder, 0, ENOSPC);
  EXPECT_EQ(faulty.table.makeFolder(faulty.table.context, (folder / "never").c_str()), ENOSPC);
  EXPECT_FALSE(std::filesystem::exists(folder / "never"));
}

}  // namespace
