// Preparing each input's run before the password is asked: the output's name, the
// checks of both ends (the run opens the input once and keeps it), the refusals of
// inputs named twice and of outputs that would collide, and the messages of a run that
// stopped.
#include <memory>

#include "host.h"
#include "jobs.h"
#include "named_files.h"
#include "quote.h"
#include "step_report.h"
#include "terminal.h"

ExitCode ReportFailure(Tool& tool, const Job& job, const FileCodingResult& result) {
  if (result.failedStep == FileStepRefused && job.verdict.refused) {
    const Verdict& verdict = job.verdict;
    const char* promise = PromiseOf(verdict.name);
    const std::string hint =
        verdict.charsetHint.empty()
            ? std::string()
            : "; the same password in " + verdict.charsetHint +
                  " decodes it: give --password-charset " + verdict.charsetHint;
    Say(tool, "%s does not look like %s, so it was not written; is the password "
              "right? (--no-check writes it anyway)%s",
        verdict.name.empty() ? QuotedName(job.input).c_str() : QuotedName(verdict.name).c_str(),
        promise ? (std::string(promise) + " file").c_str() : "what it was coded from",
        hint.c_str());
    return ExitSuspicious;
  }
  ClearProgress(&tool.progress);
  FailedRun run{};
  run.input = job.input;
  run.output = job.output;
  run.fromStream = job.fromStream;
  run.toStream = job.toStream;
  run.checking = tool.request.checking;
  return TellFailedStep(run, result);
}

namespace {

// The core's progress callback: draws the line, and stops the run once interrupted.
bool OnProgress(void* context, std::uint64_t done, std::uint64_t total) {
  ShowProgress(context, done, total);
  return !InterruptRequested();
}

}  // namespace

// Every check is made before the password is asked for, so no one types a password only
// to learn that the input is missing.
ExitCode PrepareJob(Tool& tool, Job* job) {
  // A missing input is told as such, before anything is said of its name; the file
  // opened for that is the one its run reads. (A file met in a folder was there a
  // moment ago; opening it is left to its run.)
  InputFile* opened = nullptr;
  if (!job->fromStream && job->below.empty()) {
    const int error = FsOpenInput(Files(), job->input.c_str(), &opened);
    if (error != 0) {
      Say(tool, "cannot open %s: %s", QuotedName(job->input).c_str(), SystemText(error).c_str());
      return ExitInput;
    }
  }
  // Until the run takes it over, the opened input is closed on every way out.
  struct CloseInput {
    void operator()(InputFile* file) const { FsCloseInput(Files(), file); }
  };
  std::unique_ptr<InputFile, CloseInput> input(opened);
  const ExitCode named = ChooseOutputName(tool, job);
  if (named != ExitSuccess) return named;
  if (job->fromStream && (tool.closedStreams & ClosedStandardInput)) {
    Say(tool, "standard input is closed; give a file, or send the input through a pipe");
    return ExitInput;
  }
  if (job->toStream && (tool.closedStreams & ClosedStandardOutput)) {
    Say(tool, "standard output is closed; name the output with -o");
    return ExitOutput;
  }
  if (job->fromStream && StandardInputIsTerminal()) {
    Say(tool, "standard input is a terminal; give a file, or send the input through a pipe");
    return ExitInput;
  }
  if (job->toStream && tool.request.encoding && StandardOutputIsTerminal()) {
    Say(tool, "standard output is a terminal; coded bytes are not written to one (give -o, or "
              "redirect it)");
    return ExitOutput;
  }
  FileCodingRequest coding{};
  coding.inputPath = job->input.c_str();
  coding.outputPath = job->output.c_str();
  coding.encoding = tool.request.encoding;
  coding.replaceExisting = tool.request.force;
  coding.input = job->fromStream ? InputStandard : InputNamed;
  coding.output = tool.request.checking ? OutputNone
                  : job->toStream       ? OutputStandard
                                        : OutputNamed;
  coding.progress = OnProgress;
  coding.progressContext = &tool.progress;
  if (WatchesDecodedStart(tool, *job)) {
    coding.inspect = OnDecodedStart;
    // Only check prints a description: decoding needs the verdict alone.
    job->verdict.types = tool.request.checking ? tool.types : nullptr;
    job->verdict.name = tool.request.checking ? CheckedName(job->input) : NameForDecoding(*job);
    job->verdict.password = tool.password;
    job->verdict.convertedPassword = !tool.request.passwordCharset.empty();
    job->verdict.refuses = !tool.request.noCheck;
    coding.inspectContext = &job->verdict;
  }
  coding.files = Files();
  coding.openedInput = input.release();  // the run's from here, whatever happens
  coding.outputFolderLater = job->folderLater;
  coding.keepTimes = true;
  const FileCodingResult result = PrepareFileRun(coding, &job->run);
  job->size = result.size;
  if (job->run != nullptr) job->facts = InputFactsOf(job->run);
  if (result.failedStep == FileStepEmptyInput && !job->below.empty()) {
    // An empty file in a folder is passed over; one named on the command line fails.
    Tell(tool, "skipped %s: it is empty", job->input);
    ++tool.emptySkipped;
    job->skipped = true;
    return ExitSuccess;
  }
  return ReportFailure(tool, *job, result);
}

bool CodedBefore(Tool& tool, const Job& job, InputsSeen* seen) {
  const InputFacts facts = InputFactsOf(job.run);
  if (!facts.identified) return false;
  const auto placed = seen->emplace(InputKey(facts.device, facts.node), job.input);
  if (placed.second) return false;
  Tell(tool, "skipped %s: the same file as %s", job.input, QuotedName(placed.first->second));
  return true;
}

// Refuses, before anything is written, the jobs whose outputs would collide: two
// inputs that map to one output (the same name, or names the system's folders take as
// one), and an output that is another input of the run. Coding them one after the other
// would have the second replace the first's output, or code an input only to replace it
// by another's output: with --rm, a lost file either way. -f or not, they are refused.
void RefuseCollidingOutputs(Tool& tool, const std::vector<Job*>& jobs, FileBatch* batch) {
  if (tool.request.checking) return;
  const std::vector<Job*>* ready = &jobs;
  // Which file each input is.
  std::vector<FileIdentity> inputs;
  for (const Job* job : *ready) {
    FileIdentity input;
    if (!job->fromStream && IdentifyPath(job->input.c_str(), &input)) inputs.push_back(input);
  }
  // Where each named output goes: its folder (by identity where it exists, else by its
  // absolute spelling) and its name as the folder compares names.
  std::map<std::pair<std::string, std::string>, std::vector<Job*>> targets;
  for (Job* job : *ready) {
    if (job->toStream) continue;
    const std::filesystem::path output = PathOf(job->output);
    const std::filesystem::path parent = output.has_parent_path() ? output.parent_path() : ".";
    FileIdentity folder;
    std::string where;
    if (IdentifyPath(NarrowPath(parent).c_str(), &folder)) {
      where = std::to_string(folder.device) + ":" + std::to_string(folder.file);
    } else {
      std::error_code ignored;
      where = NarrowPath(std::filesystem::absolute(parent, ignored).lexically_normal());
    }
    targets[{where, FoldedNameCase(NarrowPath(output.filename()))}].push_back(job);
    FileIdentity existing;
    if (!IdentifyPath(job->output.c_str(), &existing)) continue;
    for (const FileIdentity& input : inputs) {
      if (!SameFile(existing, input)) continue;
      Say(tool, "the output %s is also an input of this run, so %s is not coded (nothing "
                "is replaced)", QuotedName(job->output).c_str(), QuotedName(job->input).c_str());
      job->code = ExitOutputExists;
      break;
    }
  }
  for (const auto& target : targets) {
    const std::vector<Job*>& jobs = target.second;
    if (jobs.size() < 2) continue;
    std::string names;
    for (const Job* job : jobs) names += (names.empty() ? "" : ", ") + QuotedName(job->input);
    Say(tool, "%s would all be written to %s, so none of them is coded", names.c_str(),
        QuotedName(jobs.front()->output).c_str());
    for (Job* job : jobs) job->code = ExitOutputExists;
  }
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    if (jobs[index]->code != ExitSuccess) LeaveOutOfFileBatch(batch, index);
  }
}
