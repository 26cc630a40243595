// The batch of one invocation: its runs concluded in the order they were added, an input
// removed only where its run succeeded and its caller asked, only the very file that was
// coded, never a run left out; parked inputs checked again at their turn; a stop drops
// held outputs without naming them.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "faulty_files.h"
#include "file_batch.h"
#include "temp_folder.h"
#include "test_support.h"

namespace {

using test_support::TempFolder;
typedef std::vector<std::uint8_t> Bytes;

// What the batch told, in order: "c0" run 0 concluded, "r0" its input removed, "k0"
// kept as changed, "f0" its removal failed, "d0" its held output dropped.
struct Log {
  std::vector<std::string> events;
  std::vector<FileCodingResult> results;
  bool removeAll = true;
  std::size_t stopAfterCoded = static_cast<std::size_t>(-1);
  std::size_t coded = 0;
};

FileBatchEvents EventsOf(Log* log) {
  FileBatchEvents events{};
  events.context = log;
  events.concluded = [](void* c, std::size_t i, const FileCodingResult& result) {
    Log* log = static_cast<Log*>(c);
    log->events.push_back("c" + std::to_string(i));
    log->results.push_back(result);
    return log->removeAll;
  };
  events.removed = [](void* c, std::size_t i, InputRemoval removal, int) {
    const char* kind = removal == InputRemoved ? "r" : removal == InputKeptChanged ? "k" : "f";
    static_cast<Log*>(c)->events.push_back(kind + std::to_string(i));
  };
  events.dropped = [](void* c, std::size_t i) {
    static_cast<Log*>(c)->events.push_back("d" + std::to_string(i));
  };
  events.coded = [](void* c, std::size_t) { ++static_cast<Log*>(c)->coded; };
  events.stop = [](void* c) {
    Log* log = static_cast<Log*>(c);
    return log->coded > log->stopAfterCoded;
  };
  return events;
}

// Files in0.. of the given sizes in one folder, each prepared to encode into out0...
struct Inputs {
  TempFolder folder;
  std::vector<std::string> inputs, outputs;
  std::vector<FileRun*> runs;

  Inputs(const std::vector<std::size_t>& sizes, const FileSystem* files) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      inputs.push_back(folder / ("in" + std::to_string(i)));
      outputs.push_back(folder / ("out" + std::to_string(i)));
      WriteBytes(inputs[i], Bytes(sizes[i], static_cast<std::uint8_t>('a' + i)));
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      FileCodingRequest request{};
      request.inputPath = inputs[i].c_str();
      request.outputPath = outputs[i].c_str();
      request.password = "batch";
      request.encoding = true;
      request.files = files;
      FileRun* run = nullptr;
      EXPECT_EQ(PrepareFileRun(request, &run).failedStep, FileStepNone);
      runs.push_back(run);
    }
  }
  bool Exists(const std::string& path) const { return std::filesystem::exists(path); }
};

FileBatch* BatchOf(const Inputs& inputs, const FileSystem* files, std::size_t open,
                   std::size_t held) {
  FileBatch* batch = StartFileBatch(FileBatchSettings{files, open, held, 1u << 30});
  for (std::size_t i = 0; i < inputs.runs.size(); ++i) {
    EXPECT_EQ(AddToFileBatch(batch, inputs.runs[i], inputs.inputs[i].c_str()), i);
  }
  return batch;
}

// Small outputs held in groups of two and a large one between them: every run is
// concluded in order, and each input goes right after its own conclusion.
TEST(FileBatch, ConcludesInOrderAndRemovesOnlyAfterSuccess) {
  Inputs inputs({10, 20, 3 * FileChunkSize, 30, 40}, nullptr);
  FileBatch* batch = BatchOf(inputs, nullptr, 2, 2);
  Log log;
  CodeFileBatch(batch, "batch", EventsOf(&log));
  EndFileBatch(batch);
  EXPECT_EQ(log.events, (std::vector<std::string>{"c0", "r0", "c1", "r1", "c2", "r2", "c3", "r3",
                                                  "c4", "r4"}));
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(log.results[i].failedStep, FileStepNone) << i;
    EXPECT_FALSE(inputs.Exists(inputs.inputs[i])) << i;
    EXPECT_TRUE(inputs.Exists(inputs.outputs[i])) << i;
  }
}

// A run left out, a run that fails, a parked input that was replaced, a removal the
// system refuses, a caller that does not ask: each input stays.
TEST(FileBatch, KeepsEveryInputItMayNotRemove) {
  FaultyFiles faulty(FaultAt::Nothing, 0, 0);
  Inputs inputs({10, 20, 30, 40, 50}, &faulty.table);
  WriteBytes(inputs.outputs[1], Bytes(1, 'x'));  // in the way: run 1 fails (no -f)
  FileBatch* batch = BatchOf(inputs, &faulty.table, 2, 8);  // runs 2.. are parked
  LeaveOutOfFileBatch(batch, 0);
  // Run 3's input is replaced by another file while it waits, parked.
  const std::string other = inputs.folder / "other";
  WriteBytes(other, Bytes(40, 'z'));
  std::filesystem::rename(other, inputs.inputs[3]);
  // Run 4's removal is refused by the system.
  faulty.at = FaultAt::RemoveInput;
  faulty.error = EACCES;
  Log log;
  CodeFileBatch(batch, "batch", EventsOf(&log));
  EndFileBatch(batch);
  EXPECT_EQ(log.events, (std::vector<std::string>{"c1", "c2", "f2", "c3", "c4", "f4"}));
  EXPECT_EQ(log.results[0].failedStep, FileStepOutputExists);
  EXPECT_EQ(log.results[2].failedStep, FileStepInputChanged);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(inputs.Exists(inputs.inputs[i])) << i;
  EXPECT_EQ(ReadBytes(inputs.inputs[3]), Bytes(40, 'z'));
  EXPECT_FALSE(inputs.Exists(inputs.outputs[0]));

  // And with removal not asked for at all, nothing goes.
  Inputs again({10, 20}, nullptr);
  FileBatch* quiet = BatchOf(again, nullptr, 8, 8);
  Log keep;
  keep.removeAll = false;
  CodeFileBatch(quiet, "batch", EventsOf(&keep));
  EndFileBatch(quiet);
  EXPECT_EQ(keep.events, (std::vector<std::string>{"c0", "c1"}));
  EXPECT_TRUE(again.Exists(again.inputs[0]) && again.Exists(again.inputs[1]));
}

#ifndef _WIN32
// A stop while outputs are held: they are dropped, never named, their inputs kept, and
// the runs after them are never coded. (Windows outputs are never held: a killed process
// would leave their temporary files behind.)
TEST(FileBatch, AStopDropsHeldOutputsUnnamed) {
  Inputs inputs({10, 20, 30, 40}, nullptr);
  FileBatch* batch = BatchOf(inputs, nullptr, 8, 8);
  Log log;
  log.stopAfterCoded = 1;  // asks to stop once two runs are coded
  CodeFileBatch(batch, "batch", EventsOf(&log));
  EndFileBatch(batch);
  for (const std::string& event : log.events) EXPECT_NE(event[0], 'r') << event;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(inputs.Exists(inputs.inputs[i])) << i;
    EXPECT_FALSE(inputs.Exists(inputs.outputs[i])) << i;
  }
  EXPECT_LE(log.coded, 3u);
}
#endif

}  // namespace
