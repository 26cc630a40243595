#include "file_batch.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runs.h"

namespace {

struct BatchRun {
  FileRun* run;
  std::string input;  // where removal looks for it
  InputFacts facts;   // what it was when it was checked: what removal holds it against
  std::uint64_t size;
};

}  // namespace

struct FileBatch {
  FileBatchSettings settings;
  std::vector<BatchRun> runs;
};

namespace {

const FileSystem* FilesOf(const FileBatch& batch) {
  return batch.settings.files != nullptr ? batch.settings.files : SystemFileSystem();
}

bool Stopped(const FileBatchEvents& events) {
  return events.stop != nullptr && events.stop(events.context);
}

// Tells the caller a run's outcome and removes its input where asked: the output is
// complete, on disk and named, its folder flushed (the run succeeded), and the file
// under the input's name is still the one that was coded.
void Conclude(FileBatch* batch, std::size_t index, const FileCodingResult& result,
              const FileBatchEvents& events) {
  BatchRun& entry = batch->runs[index];
  EndFileRun(entry.run);
  entry.run = nullptr;
  const bool remove = events.concluded(events.context, index, result);
  if (!remove || result.failedStep != FileStepNone) return;
  bool changed = false;
  const int error = FsRemoveInput(FilesOf(*batch), entry.input.c_str(), &entry.facts, &changed);
  const InputRemoval removal = error != 0 ? InputRemoveFailed
                               : changed  ? InputKeptChanged
                                          : InputRemoved;
  if (events.removed != nullptr) events.removed(events.context, index, removal, error);
}

// Finishes the held outputs together (on disk, then named, then their folders flushed)
// and concludes their runs in order; after a stop they are dropped, never named.
void FinishHeld(FileBatch* batch, std::vector<std::size_t>* held, const FileBatchEvents& events) {
  if (held->empty()) return;
  std::vector<FileRun*> runs;
  for (const std::size_t index : *held) runs.push_back(batch->runs[index].run);
  std::vector<FileCodingResult> results(runs.size());
  const bool stopped = Stopped(events);
  if (!stopped) {
    if (events.finishing != nullptr) events.finishing(events.context, true);
    FinishFileRuns(runs.data(), runs.size(), results.data());
    if (events.finishing != nullptr) events.finishing(events.context, false);
  }
  for (std::size_t i = 0; i < held->size(); ++i) {
    const std::size_t index = (*held)[i];
    if (stopped || results[i].failedStep == FileStepCancelled) {
      EndFileRun(batch->runs[index].run);  // the held output is discarded, never named
      batch->runs[index].run = nullptr;
      if (events.dropped != nullptr) events.dropped(events.context, index);
      continue;
    }
    Conclude(batch, index, results[i], events);
  }
  held->clear();
}

}  // namespace

FileBatch* StartFileBatch(const FileBatchSettings& settings) {
  FileBatch* batch = new FileBatch{settings, {}};
  batch->settings.openInputsMost = std::max<std::size_t>(1, settings.openInputsMost);
  batch->settings.heldOutputsMost = std::max<std::size_t>(1, settings.heldOutputsMost);
  return batch;
}

std::size_t AddToFileBatch(FileBatch* batch, FileRun* run, const char* inputPath) {
  if (batch->runs.size() >= batch->settings.openInputsMost) ParkFileRun(run);
  const InputFacts facts = InputFactsOf(run);
  batch->runs.push_back(BatchRun{run, inputPath != nullptr ? inputPath : "", facts, facts.size});
  return batch->runs.size() - 1;
}

void LeaveOutOfFileBatch(FileBatch* batch, std::size_t index) {
  EndFileRun(batch->runs[index].run);
  batch->runs[index].run = nullptr;
}

void CodeFileBatch(FileBatch* batch, const char* password, const FileBatchEvents& events) {
  // One password for every run: the tables derived from it are built once for the
  // batch, lent to each run, and wiped when the batch is coded.
  struct WipeTables {
    void operator()(CodingTables* tables) const { WipeCodingTables(tables); }
  };
  const std::unique_ptr<CodingTables, WipeTables> tables(MakeCodingTables());
  std::vector<std::size_t> held;
  std::uint64_t heldBytes = 0;
  for (std::size_t index = 0; index < batch->runs.size(); ++index) {
    if (Stopped(events)) break;
    BatchRun& entry = batch->runs[index];
    if (entry.run == nullptr) continue;  // left out
    if (events.beforeRun != nullptr && !events.beforeRun(events.context, index)) {
      EndFileRun(entry.run);
      entry.run = nullptr;
      continue;
    }
    const FileCodingResult result = CodeFileRunHeld(entry.run, password, tables.get());
    if (events.coded != nullptr) events.coded(events.context, index);
    if (HoldsOutput(entry.run)) {
      held.push_back(index);
      heldBytes += entry.size;
      if (held.size() >= batch->settings.heldOutputsMost ||
          heldBytes >= batch->settings.heldBytesMost) {
        FinishHeld(batch, &held, events);
        heldBytes = 0;
      }
      continue;
    }
    // The runs before it are concluded first, so the caller hears of them in order.
    FinishHeld(batch, &held, events);
    heldBytes = 0;
    Conclude(batch, index, result, events);
    if (result.failedStep == FileStepCancelled) break;
  }
  FinishHeld(batch, &held, events);
}

void EndFileBatch(FileBatch* batch) {
  if (batch == nullptr) return;
  for (BatchRun& entry : batch->runs) EndFileRun(entry.run);
  delete batch;
}
