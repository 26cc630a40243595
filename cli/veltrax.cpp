// veltrax: encodes or decodes files with a password from the command line, or checks
// that a password decodes them. It gathers the inputs (walking folders with -r),
// prepares a run of the core for each (every check made, the input kept open) before it
// asks for the password, and codes them one after the other, files and standard streams
// alike. A failed input is reported and the others are still coded.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "file_batch.h"
#include "jobs.h"
#include "named_files.h"
#include "quote.h"
#include "recover_command.h"
#include "terminal.h"
#include "wipe.h"

namespace {

// --rm: whether a named input is to be removed once its output file is complete and on
// disk (the batch removes it then, and only while it is the very file that was coded).
// After decoding, only where the decoded start is recognised as what its name promises,
// since a mistyped password decodes without an error and the coded file would be the
// only good copy.
bool WantsRemoval(Tool& tool, const Job& job) {
  if (!tool.request.removeInputs || job.fromStream || job.toStream) return false;
  if (!tool.request.encoding && !job.verdict.confirmed) {
    Say(tool, "kept %s: its decoded start does not show whether the password is right; "
              "remove it once %s is checked",
        QuotedName(job.input).c_str(), OutputName(job).c_str());
    ++tool.keptInputs;
    return false;
  }
  return true;
}

// What became of an input that --rm asked the batch to remove.
ExitCode TellRemoval(Tool& tool, const Job& job, InputRemoval removal, int error) {
  switch (removal) {
    case InputRemoveFailed:
      Say(tool, "cannot remove %s: %s; %s is complete", QuotedName(job.input).c_str(),
          SystemText(error).c_str(), OutputName(job).c_str());
      return ExitInput;
    case InputKeptChanged:
      Say(tool, "kept %s: it changed or was replaced while it was coded; %s holds what was "
                "coded", QuotedName(job.input).c_str(), OutputName(job).c_str());
      return ExitInput;
    case InputRemoved:
      break;
  }
  if (job.facts.links > 1) {
    const unsigned long long others = static_cast<unsigned long long>(job.facts.links - 1);
    Say(tool, "removed %s, but its data stays under %llu other name%s (hard link%s)",
        QuotedName(job.input).c_str(), others, others == 1 ? "" : "s", others == 1 ? "" : "s");
  } else {
    Tell(tool, "removed %s", job.input);
  }
  return ExitSuccess;
}

// What a run's result means for its job: its message, or check's line.
ExitCode Outcome(Tool& tool, const Job& job, const FileCodingResult& result) {
  if (result.failedStep != FileStepNone) return ReportFailure(tool, job, result);
  if (tool.request.checking) return TellDecodedStart(tool, job);
  return ExitSuccess;
}

// How many prepared runs keep their inputs open while they wait (see Run), at most.
constexpr std::size_t OpenRunsMost = 64;

// Jobs whose outputs wait to be finished together: at most this many, and this many
// bytes, so that a folder of small files is flushed in a few strokes while a large file
// is not kept waiting behind others.
constexpr std::size_t HeldJobsMost = 128;
constexpr std::uint64_t HeldBytesMost = 64u << 20;

// Files the process holds besides the inputs kept open and the held outputs: the
// standard streams, the password file, libmagic's database, a folder being listed, the
// input and output being coded, and a margin for the system's own.
constexpr std::size_t OtherOpenFiles = 16;

// How the files a process may hold open are shared: the inputs kept open get a third
// of what is left after the others, the held outputs the rest; each at least one, so
// any limit that lets one run work lets a batch work.
struct OpenFilesShare {
  std::size_t inputs;
  std::size_t held;
};

OpenFilesShare ShareOpenFiles() {
  const std::size_t allowed = OpenFilesAllowed();
  if (allowed == 0) return OpenFilesShare{OpenRunsMost, HeldJobsMost};
  const std::size_t room = allowed > OtherOpenFiles ? allowed - OtherOpenFiles : 0;
  const std::size_t inputs = std::max<std::size_t>(1, std::min(OpenRunsMost, room / 3));
  const std::size_t held =
      std::max<std::size_t>(1, std::min(HeldJobsMost, room > inputs ? room - inputs : 0));
  return OpenFilesShare{inputs, held};
}

// The batch's view of the tool: the jobs it codes, by their place in it.
struct BatchOfJobs {
  Tool* tool;
  std::vector<Job*> jobs;
  std::vector<std::string> swept;  // folders already rid of what killed runs left
  unsigned dropped = 0;            // held outputs dropped by an interrupt
};

bool StopRequested(void*) { return InterruptRequested(); }

// Before a job is coded: its --output-dir folders are made (now that the password is
// known and the run is about to write), and what killed runs left in its folder goes.
bool BeforeJob(void* context, std::size_t index) {
  BatchOfJobs* batch = static_cast<BatchOfJobs*>(context);
  Tool& tool = *batch->tool;
  Job* job = batch->jobs[index];
  if (job->folderLater) {
    std::string folder;
    const int error = MakeOutputFolders(tool, *job, &folder);
    if (error != 0) {
      Say(tool, "cannot create the folder %s: %s", QuotedName(folder).c_str(),
          SystemText(error).c_str());
      job->code = ExitOutput;
      job->concluded = true;
      FileDone(&tool.progress, job->size);
      return false;
    }
  }
  SweepFolder(tool, *job, &batch->swept);
  return true;
}

void JobCoded(void* context, std::size_t index) {
  BatchOfJobs* batch = static_cast<BatchOfJobs*>(context);
  FileDone(&batch->tool->progress, batch->jobs[index]->size);
}

void Finishing(void* context, bool started) {
  // The files of a grouped finish are counted already.
  static_cast<BatchOfJobs*>(context)->tool->progress.paused = started;
}

void JobDropped(void* context, std::size_t index) {
  BatchOfJobs* batch = static_cast<BatchOfJobs*>(context);
  batch->jobs[index]->code = ExitInterrupted;
  batch->jobs[index]->concluded = true;
  ++batch->dropped;
}

// A job's outcome: its message, -v's line, and whether --rm may remove its input.
bool JobConcluded(void* context, std::size_t index, const FileCodingResult& result) {
  BatchOfJobs* batch = static_cast<BatchOfJobs*>(context);
  Tool& tool = *batch->tool;
  Job* job = batch->jobs[index];
  job->concluded = true;
  job->code = Outcome(tool, *job, result);
  if (job->code != ExitSuccess || tool.request.checking) return false;
  Tell(tool, tool.request.encoding ? "encoded %s to %s" : "decoded %s to %s", job->input,
       OutputName(*job));
  return WantsRemoval(tool, *job);
}

void InputRemovedEvent(void* context, std::size_t index, InputRemoval removal, int error) {
  BatchOfJobs* batch = static_cast<BatchOfJobs*>(context);
  Job* job = batch->jobs[index];
  job->code = TellRemoval(*batch->tool, *job, removal, error);
}

int Run(Tool& tool) {
  const ToolRequest& request = tool.request;
  tool.status = CheckPasswordCharset(request.passwordCharset);
  if (tool.status != ExitSuccess) return tool.status;
  UseBinaryStandardStreams();
  // libmagic's handles, freed on every way out of the run.
  struct FreeTypes {
    void operator()(FileTypes* types) const { FreeFileTypes(types); }
  };
  const std::unique_ptr<FileTypes, FreeTypes> types(NewFileTypes());
  tool.types = types.get();

  // Every input is prepared before the password is asked; one that fails is reported
  // and left out, and the others go on.
  GatherInputs(tool);
  if (tool.status == ExitUsage) return ExitUsage;
  // A password file that is one of the inputs (by identity, whatever its spelling)
  // would give the data as the password, or the password as data.
  std::vector<std::string> inputs;
  for (const Job& job : tool.jobs) inputs.push_back(job.input);
  tool.status = CheckPasswordFile(request, inputs);
  if (tool.status != ExitSuccess) return tool.status;
  // The batch owns each run once it is prepared: it keeps the first inputs open from
  // their checks to their coding and lets go of the others until their turn.
  const OpenFilesShare share = ShareOpenFiles();
  const FileBatchSettings settings{Files(), share.inputs, share.held, HeldBytesMost};
  struct EndBatch {
    void operator()(FileBatch* batch) const { EndFileBatch(batch); }
  };
  const std::unique_ptr<FileBatch, EndBatch> fileBatch(StartFileBatch(settings));
  BatchOfJobs batch{&tool, {}, {}, 0};
  std::vector<Job*> ready;
  InputsSeen seen;
  for (Job& job : tool.jobs) {
    if (job.code != ExitSuccess) continue;  // failed while gathering
    job.code = PrepareJob(tool, &job);
    if (job.code != ExitSuccess || job.skipped) continue;
    if (CodedBefore(tool, job, &seen)) {
      EndFileRun(job.run);
      job.run = nullptr;
      continue;
    }
    AddToFileBatch(fileBatch.get(), job.run, job.input.c_str());
    job.run = nullptr;  // the batch's from here
    batch.jobs.push_back(&job);
    ready.push_back(&job);
  }
  RefuseCollidingOutputs(tool, batch.jobs, fileBatch.get());
  ready.erase(std::remove_if(ready.begin(), ready.end(),
                             [](const Job* job) { return job->code != ExitSuccess; }),
              ready.end());
  std::uint64_t bytes = 0;
  for (const Job* job : ready) bytes += job->size;
  if (!ready.empty()) {
    const ExitCode password = GetPassword(request, tool.password);
    if (password != ExitSuccess) {
      tool.status = password;
      ready.clear();
    }
  }
  if (!ready.empty()) {
    CatchInterrupts();  // an interrupted run removes its unfinished output
    StartProgress(&tool.progress, Verb(tool), request.quiet || request.checking,
                  StandardErrorIsTerminal(), static_cast<unsigned>(ready.size()), bytes);
    for (const Job* job : ready) {
      if (job->fromStream) {
        StreamProgress(&tool.progress, request.quiet || request.checking,
                       StandardErrorIsTerminal());
      }
    }
    FileBatchEvents events{};
    events.context = &batch;
    events.beforeRun = BeforeJob;
    events.concluded = JobConcluded;
    events.removed = InputRemovedEvent;
    events.stop = StopRequested;
    events.coded = JobCoded;
    events.finishing = Finishing;
    events.dropped = JobDropped;
    CodeFileBatch(fileBatch.get(), tool.password, events);
    // A job that an interrupt kept from its turn ends the run as interrupted.
    if (InterruptRequested()) {
      for (Job* job : ready) {
        if (job->code == ExitSuccess && !job->concluded) job->code = ExitInterrupted;
      }
    }
    if (batch.dropped > 0) {
      Say(tool, "interrupted; %u coded file%s not written", batch.dropped,
          batch.dropped == 1 ? " was" : "s were");
    }
    ProgressOutcome outcome{RunStatus(tool) == ExitInterrupted, 0};
    for (const Job* job : ready) {
      const bool failed = job->code != ExitSuccess && job->code != ExitSuspicious;
      if (failed && job->code != ExitInterrupted) ++outcome.failed;
    }
    EndProgress(&tool.progress, outcome);
  }
  if (tool.emptySkipped > 0) {
    Say(tool, "skipped %u empty file%s", tool.emptySkipped, tool.emptySkipped == 1 ? "" : "s");
  }
  if (tool.keptInputs > 0) {
    Say(tool, "--rm kept %u coded file%s whose decoding could not be confirmed", tool.keptInputs,
        tool.keptInputs == 1 ? "" : "s");
  }
  RemoveEmptyMadeFolders(tool);
  WipeBytes(tool.password, sizeof tool.password);
  return tool.status != ExitSuccess ? tool.status : RunStatus(tool);
}

}  // namespace

int main(int argc, char** argv) {
  // No file the tool opens may take the place of a closed standard stream.
  const unsigned closedStreams = OpenClosedStandardStreams();
  // CLI11 reads the arguments as UTF-8 on Windows too, through an argv of its own.
  std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  std::vector<char*> pointers{argv[0]};
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  Tool tool{};
  tool.closedStreams = closedStreams;
  const int parsed = ParseCommandLine(static_cast<int>(arguments.size() + 1), pointers.data(),
                                      &tool.request);
  if (parsed >= 0) return parsed;
  tool.request.standardInputClosed = (tool.closedStreams & ClosedStandardInput) != 0;
  if (tool.request.recovering) return RunRecover(tool.request);
  return Run(tool);
}
