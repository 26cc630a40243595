// veltrax: encodes or decodes files with a password from the command line, or checks
// that a password decodes them. It gathers the inputs (walking folders with -r),
// prepares a run of the core for each (every check made, the input kept open) before it
// asks for the password, and codes them one after the other, files and standard streams
// alike. A failed input is reported and the others are still coded.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file_coder.h"
#include "file_type.h"
#include "format.h"
#include "named_files.h"
#include "password.h"
#include "progress.h"
#include "quote.h"
#include "recover_command.h"
#include "terminal.h"
#include "tool.h"
#include "wipe.h"

namespace {

// What the inspector concluded of a decoded start, for check and the warning.
struct Verdict {
  FileTypes* types = nullptr;  // the tool's, to word check's description with; null for decode
  std::string name;        // decode: the name the data is held against; empty for check
  bool seen = false;       // the inspector was called
  bool refused = false;    // the data is not what the name promises: nothing was written
  FileType type;
};

// One input to code: a file or standard input, where its output goes, and its run.
struct Job {
  std::string input;   // as given or found; StandardStreamName for standard input
  std::string output;  // StandardStreamName for standard output; empty for check
  bool fromStream;     // standard input
  bool toStream;       // standard output
  std::uint64_t size;  // a file's size (0 for standard input)
  ExitCode code;       // how it ended; a failure found while gathering has no file
  FileRun* run;        // prepared, until it is coded
  Verdict verdict;
  std::string below;   // found by -r: its path below the folder that was given
  bool skipped;        // left out without a failure (an empty file found by -r)
};

// One invocation: what the command line asks for, the inputs to code, the password,
// the progress line and the run's exit code. Made in main and handed down.
struct Tool {
  ToolRequest request;
  std::vector<Job> jobs;
  char password[PasswordCapacity];
  ProgressLine progress;
  FileTypes* types;  // what decoded data looks like (check and the warning)
  ExitCode status;   // a failure of the whole run (the command line), or success
  unsigned emptySkipped;  // empty files that -r met and left out
};

// Tells a failure, clearing the progress line first.
void Say(Tool& tool, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void Say(Tool& tool, const char* format, ...) {
  ClearProgress(&tool.progress);
  std::va_list arguments;
  va_start(arguments, format);
  ComplainList(format, arguments);
  va_end(arguments);
}

Job NewJob(const std::string& input, bool fromStream, ExitCode code) {
  return Job{input, std::string(), fromStream, false, 0, code, nullptr, Verdict(),
             std::string(), false};
}

// An input that failed before it became a job (a folder that cannot be coded), kept in
// the inputs' order so that the exit code is that of the first input that failed.
void Fail(Tool& tool, const std::string& input, ExitCode code) {
  tool.jobs.push_back(NewJob(input, false, code));
}

// The run's exit code: success, or the code of the first input that failed in the
// order they were given (and walked); an interrupt ends the run with its own code.
ExitCode RunStatus(const Tool& tool) {
  for (const Job& job : tool.jobs) {
    if (job.code == ExitInterrupted) return ExitInterrupted;
  }
  for (const Job& job : tool.jobs) {
    if (job.code != ExitSuccess) return job.code;
  }
  return ExitSuccess;
}

// The system's file access, for paths in the tool's own text: UTF-8 on Windows, where
// the command line is read as wide text, so any file can be named.
const FileSystem* Files() { return Utf8FileSystem(); }

std::string SystemText(int error) {
  char text[512];
  Files()->errorText(error, text, sizeof text);
  return text;
}

// A line for -v, on standard error with the messages: the name a, quoted, and the text
// b as it is given (a name in it already quoted).
void Tell(Tool& tool, const char* format, const std::string& a,
          const std::string& b = std::string()) {
  if (!tool.request.verbose) return;
  const std::string name = QuotedName(a);
  char text[2048];
  std::snprintf(text, sizeof text, format, name.c_str(), b.c_str());
  ClearProgress(&tool.progress);
  WriteToStandardError((std::string("veltrax: ") + text + "\n").c_str());
}

const char* Verb(const Tool& tool) {
  return tool.request.checking ? "checking" : tool.request.encoding ? "encoding" : "decoding";
}

// ---- gathering the inputs -------------------------------------------------------

// Paths between the tool's text (UTF-8 on Windows, bytes elsewhere) and the library's.
std::string NarrowPath(const std::filesystem::path& path) {
#ifdef _WIN32
  return path.u8string();
#else
  return path.string();
#endif
}
std::filesystem::path PathOf(const std::string& text) {
#ifdef _WIN32
  return std::filesystem::u8path(text);
#else
  return std::filesystem::path(text);
#endif
}

// Whether a name found in a folder is one to code: encoding leaves coded files alone,
// decoding and check take only them.
bool TakenFromFolder(const Tool& tool, const std::string& name) {
  return tool.request.encoding != HasCodedSuffix(name.c_str());
}

// Adds the regular files in folder and its subfolders, in sorted order; symbolic links
// are not followed, and other entries are passed over. root is the folder that was
// given, which --output-dir mirrors.
void WalkFolder(Tool& tool, const std::filesystem::path& folder,
                const std::filesystem::path& root) {
  // Listed by the platform (named_files.h), which takes paths of any length on Windows and
  // tells a junction from a folder.
  std::vector<FolderEntry> found;
  const int error = ListFolder(NarrowPath(folder).c_str(), &found);
  if (error != 0) {
    Say(tool, "cannot read the folder %s: %s", QuotedName(NarrowPath(folder)).c_str(),
        SystemText(error).c_str());
    Fail(tool, NarrowPath(folder), ExitInput);
    return;
  }
  using Entry = std::pair<std::filesystem::path, EntryKind>;
  std::vector<Entry> entries;
  for (const FolderEntry& entry : found) {
    entries.emplace_back(folder / PathOf(entry.name), entry.kind);
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.first < b.first; });
  for (const auto& entry : entries) {
    const std::string path = NarrowPath(entry.first);
    if (entry.second == EntryKind::Link) {
      Tell(tool, "skipped %s: a symbolic link", path);
    } else if (entry.second == EntryKind::Folder) {
      WalkFolder(tool, entry.first, root);
    } else if (entry.second != EntryKind::File) {
      Tell(tool, "skipped %s: not a regular file", path);
    } else if (!TakenFromFolder(tool, NarrowPath(entry.first.filename()))) {
      Tell(tool,
           tool.request.encoding ? "skipped %s: its name ends in _code"
                                 : "skipped %s: its name does not end in _code",
           path);
    } else {
      Job job = NewJob(path, false, ExitSuccess);
      job.below = NarrowPath(entry.first.lexically_relative(root));
      tool.jobs.push_back(job);
    }
  }
}

void GatherInputs(Tool& tool) {
  // On Windows the program expands the wildcards in its inputs itself; a pattern that
  // matches nothing fails as an input would.
  std::vector<std::string> inputs;
  for (const std::string& input : tool.request.inputs) {
    std::vector<std::string> names;
    if (!ExpandWildcards(input, &names)) {
      inputs.push_back(input);
    } else if (names.empty()) {
      Say(tool, "no file matches %s", QuotedName(input).c_str());
      Fail(tool, input, ExitInput);
    } else {
      inputs.insert(inputs.end(), names.begin(), names.end());
    }
  }
  for (const std::string& input : inputs) {
    if (input == StandardStreamName) {
      tool.jobs.push_back(NewJob(input, true, ExitSuccess));
      continue;
    }
    if (!IsFolder(input.c_str())) {
      tool.jobs.push_back(NewJob(input, false, ExitSuccess));  // its run tells what is wrong
    } else if (!tool.request.recursive) {
      Say(tool, "%s is a folder; give -r to code the files in it", QuotedName(input).c_str());
      Fail(tool, input, ExitInput);
    } else if (!tool.request.outputPath.empty()) {
      Say(tool, "-o names one output file, so it takes no folder (%s); --output-dir takes "
                "a folder's outputs", QuotedName(input).c_str());
      tool.status = ExitUsage;
    } else {
      const std::size_t before = tool.jobs.size();
      WalkFolder(tool, PathOf(input), PathOf(input));
      if (tool.jobs.size() == before) {
        Tell(tool, "%s has no file to %s", input, tool.request.checking ? "check" : "code");
      }
    }
  }
}

// ---- preparing the runs, before the password -------------------------------------

// The output name of a job: the -o name, or INPUT_code when encoding, or INPUT less its
// _code when decoding. Decoding anything else needs -o, since taking off five
// characters whatever they are would write a surprising name.
// Makes a folder and those above it that are missing. Each new one is made durable in
// the folder that holds it before anything goes into it: else a power cut could lose the
// folder, and with it outputs whose inputs --rm has removed.
void MakeFolders(const std::filesystem::path& folder, std::error_code* error) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
    if (std::filesystem::exists(at, *error) || *error) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  if (*error) return;
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (!std::filesystem::create_directory(*at, *error)) {
      if (*error) return;
      continue;  // made meanwhile by someone else
    }
    const std::filesystem::path holder = at->has_parent_path() ? at->parent_path() : ".";
    FlushFolder(NarrowPath(holder).c_str());
  }
}

ExitCode ChooseOutputName(Tool& tool, Job* job) {
  const ToolRequest& request = tool.request;
  if (request.checking) return ExitSuccess;
  if (!request.outputPath.empty()) {
    job->output = request.outputPath;
  } else if (job->fromStream) {
    job->output = StandardStreamName;
  } else {
    // With --output-dir the name is made from the file's own name (or its path below
    // the folder -r was given), and put in that folder.
    const bool elsewhere = !request.outputDir.empty();
    const std::string input = !elsewhere        ? job->input
                              : job->below.empty() ? NarrowPath(PathOf(job->input).filename())
                                                   : job->below;
    // "_code" alone ends in the suffix too, but leaves no name: that is told below.
    if (!request.encoding && !HasCodedSuffix(input.c_str()) && input != CodedSuffix) {
      Say(tool, "%s does not end in %s, so the decoded name is not known; name the output "
                "with -o", QuotedName(input).c_str(), CodedSuffix);
      return ExitOutputName;
    }
    std::string name(input.size() + CodedSuffixLength + 1, '\0');
    const NameStatus status =
        MakeOutputName(input.c_str(), request.encoding, &name[0], name.size());
    name.resize(std::strlen(name.c_str()));
    if (status != NameOk || !NamesAFile(name.c_str())) {
      Say(tool, "%s leaves no file name once %s is taken off; name the output with -o",
          QuotedName(input).c_str(), CodedSuffix);
      return ExitOutputName;
    }
    job->output = name;
    if (elsewhere) {
      const std::filesystem::path output = PathOf(request.outputDir) / PathOf(name);
      job->output = NarrowPath(output);
      // The folders below --output-dir that mirror the given folder's tree, and the
      // folder itself, are made as needed.
      std::error_code error;
      MakeFolders(output.parent_path(), &error);
      if (error) {
        Say(tool, "cannot create the folder %s: %s",
            QuotedName(NarrowPath(output.parent_path())).c_str(), error.message().c_str());
        return ExitOutput;
      }
    }
  }
  job->toStream = job->output == StandardStreamName;
  return ExitSuccess;
}

std::string InputName(const Job& job) {
  return job.fromStream ? std::string("standard input") : QuotedName(job.input);
}
std::string OutputName(const Job& job) {
  return job.toStream ? std::string("standard output") : QuotedName(job.output);
}

// What became of the output of a run that failed after it started writing.
std::string NotWritten(const Tool& tool, const Job& job) {
  if (tool.request.checking) return std::string();
  if (job.toStream) return "; standard output keeps what was written";
  return "; " + QuotedName(job.output) + " was not written";
}

// Tells why a run stopped, naming the file and the cause, and gives the exit code.
ExitCode ReportFailure(Tool& tool, const Job& job, const FileCodingResult& result) {
  const std::string input = InputName(job);
  const std::string output = OutputName(job);
  const char* in = input.c_str();
  const char* out = output.c_str();
  const std::string cause = SystemText(result.systemError);
  const char* why = cause.c_str();
  switch (result.failedStep) {
    case FileStepNone:
      return ExitSuccess;
    case FileStepPassword:
      Say(tool, "the password cannot be used: %s", CodingStatusText(result.coding));
      return ExitPasswordRefused;
    case FileStepOpenInput:
      Say(tool, "cannot open %s: %s", in, why);
      return ExitInput;
    case FileStepInputSize:
      Say(tool, "cannot learn the size of %s: %s", in, why);
      return ExitInput;
    case FileStepEmptyInput:
      Say(tool, "%s is empty; there is nothing to %s", in, tool.request.checking ? "check" : "code");
      return ExitInput;
    case FileStepInputTooLarge:
      if (job.fromStream) {
        Say(tool, "%s holds more than %llu bytes, the most that can be coded%s", in,
            static_cast<unsigned long long>(MaxCodedLength), NotWritten(tool, job).c_str());
      } else {
        Say(tool, "%s has %llu bytes; at most %llu can be coded", in,
            static_cast<unsigned long long>(result.size),
            static_cast<unsigned long long>(MaxCodedLength));
      }
      return ExitInput;
    case FileStepInputNotRegular:
      Say(tool, "%s is not a regular file", in);
      return ExitInput;
    case FileStepReadInput:
      Say(tool, "cannot read %s: %s%s", in, why, NotWritten(tool, job).c_str());
      return ExitInput;
    case FileStepInputChanged:
      Say(tool, "%s changed while it was read%s", in, NotWritten(tool, job).c_str());
      return ExitInput;
    case FileStepSameFile:
      Say(tool, "the output %s is the input itself", out);
      return ExitOutputName;
    case FileStepOutputExists:
      Say(tool, "%s exists; give -f to replace it", out);
      return ExitOutputExists;
    case FileStepOutputNotRegular:
      Say(tool, "%s is not a regular file; only a regular file is replaced", out);
      return ExitOutput;
    case FileStepMemory:
      Say(tool, "out of memory while coding %s", in);
      return ExitOtherFailure;
    case FileStepCreateOutput:
      Say(tool, "cannot create %s: %s", out, why);
      return ExitOutput;
    case FileStepWriteOutput:
      Say(tool, "cannot write %s: %s%s", out, why,
          job.toStream ? "; standard output keeps what was written" : "");
      return ExitOutput;
    case FileStepReplaceOutput:
      Say(tool, "cannot put %s in place: %s", out, why);
      return ExitOutput;
    case FileStepCancelled:
      Say(tool, "interrupted%s", NotWritten(tool, job).c_str());
      return ExitInterrupted;
    case FileStepRefused:
      if (job.verdict.refused) {
        Say(tool, "%s does not look like %s file, so it was not written; is the password "
                  "right? (--no-check writes it anyway)",
            QuotedName(job.verdict.name).c_str(), ExpectedTypeOf(job.verdict.name));
        return ExitSuspicious;
      }
      break;
  }
  Say(tool, "coding %s failed: %s", in, FileCodingStepText(result.failedStep));
  return ExitOtherFailure;
}

// The core's progress callback: draws the line, and stops the run once interrupted.
bool OnProgress(void* context, std::uint64_t done, std::uint64_t total) {
  ShowProgress(context, done, total);
  return !InterruptRequested();
}

// The inspector of a decoded start: what the signature table and the text judge make of
// it, kept as a verdict (the bytes themselves are not kept).
bool OnDecodedStart(void* context, const std::uint8_t* data, std::size_t length) {
  Verdict* verdict = static_cast<Verdict*>(context);
  verdict->seen = true;
  DescribeData(verdict->types, data, length, &verdict->type);
  // Decoding refuses, before its output is made, data that is not what its name
  // promises, so a retry with the right password finds no output in the way.
  verdict->refused = !verdict->name.empty() && !FitsExtension(verdict->name, verdict->type);
  return !verdict->refused;
}

// The name whose extension the decoded data is held against: the output file, or for
// standard output the name the input would decode to.
std::string NameForWarning(const Job& job) {
  if (!job.toStream) return job.output;
  if (job.fromStream || !HasCodedSuffix(job.input.c_str())) return std::string();
  return job.input.substr(0, job.input.size() - CodedSuffixLength);
}

// Whether decoding looks at the start of the result: when the name promises a type.
bool WatchesDecodedStart(const Tool& tool, const Job& job) {
  if (tool.request.checking) return true;
  return !tool.request.encoding && !tool.request.noCheck &&
         ExpectedTypeOf(NameForWarning(job)) != nullptr;
}

// Prepares the run of a job: every check of the input and the output, made before the
// password is asked for, so no one types a password only to learn that the input is
// missing. The run keeps the input open until it is coded.
ExitCode PrepareJob(Tool& tool, Job* job) {
  // A missing input is told as such, before anything is said of its name. (A file met
  // in a folder was there a moment ago; opening it is left to its run.)
  if (!job->fromStream && job->below.empty()) {
    InputFile* file = nullptr;
    const int error = Files()->openInput(Files()->context, job->input.c_str(), &file);
    if (error != 0) {
      Say(tool, "cannot open %s: %s", QuotedName(job->input).c_str(), SystemText(error).c_str());
      return ExitInput;
    }
    Files()->closeInput(Files()->context, file);
  }
  const ExitCode named = ChooseOutputName(tool, job);
  if (named != ExitSuccess) return named;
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
    if (!tool.request.checking) job->verdict.name = NameForWarning(*job);
    coding.inspectContext = &job->verdict;
  }
  coding.files = Files();
  coding.keepTimes = true;
  coding.keepTables = true;  // one password for every run: its tables are built once
  const FileCodingResult result = PrepareFileRun(coding, &job->run);
  job->size = result.size;
  if (result.failedStep == FileStepEmptyInput && !job->below.empty()) {
    // An empty file in a folder is passed over; one named on the command line fails.
    Tell(tool, "skipped %s: it is empty", job->input);
    ++tool.emptySkipped;
    job->skipped = true;
    return ExitSuccess;
  }
  return ReportFailure(tool, *job, result);
}

// Which file each prepared input is, to code a file named twice (a second spelling, a
// link, or a folder walked twice) once: the first name it was given.
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;
using InputsSeen = std::map<FileIdentity, std::string>;

// Leaves out a job whose input was named before.
bool CodedBefore(Tool& tool, const Job& job, InputsSeen* seen) {
  const InputFacts facts = InputFactsOf(job.run);
  if (!facts.identified) return false;
  const auto placed = seen->emplace(FileIdentity(facts.device, facts.node), job.input);
  if (placed.second) return false;
  Tell(tool, "skipped %s: the same file as %s", job.input, QuotedName(placed.first->second));
  return true;
}

// ---- coding ---------------------------------------------------------------------

// After decoding: warns, and gives exit code 9, when the data does not fit the name.
ExitCode WarnIfUnlike(Tool& tool, const Job& job) {
  const Verdict& verdict = job.verdict;
  if (!verdict.seen) return ExitSuccess;
  const std::string name = NameForWarning(job);
  if (FitsExtension(name, verdict.type)) return ExitSuccess;
  Say(tool, "warning: %s does not look like %s file; is the password right?",
      QuotedName(name).c_str(),
      ExpectedTypeOf(name));
  return ExitSuspicious;
}

// check: what the decoded start looks like, on standard output.
ExitCode TellDecodedStart(Tool& tool, const Job& job) {
  const Verdict& verdict = job.verdict;
  ClearProgress(&tool.progress);
  // Plain where the name is plain, so scripts read it as it is; quoted where it holds a
  // line break or a control character.
  const std::string quoted = QuotedName(job.input);
  const bool plain = quoted == "'" + job.input + "'";
  // Held against the type the name promises, where it promises one; else an unknown
  // binary is something the bytes cannot tell, not a sign of a wrong password.
  const std::string name = HasCodedSuffix(job.input.c_str())
                               ? job.input.substr(0, job.input.size() - CodedSuffixLength)
                               : std::string();
  const bool promised = ExpectedTypeOf(name) != nullptr;
  const bool known = IsRecognised(verdict.type);
  std::printf("%s: %s%s\n", plain ? job.input.c_str() : quoted.c_str(),
              verdict.type.description.c_str(),
              !promised && !known ? " (cannot tell whether the password is right)" : "");
  std::fflush(stdout);
  if (promised) return FitsExtension(name, verdict.type) ? ExitSuccess : ExitSuspicious;
  return ExitSuccess;
}

// --rm: removes a named input whose output file is complete and on disk (the run has
// flushed it and its folder), and only then.
ExitCode RemoveInput(Tool& tool, const Job& job) {
  if (!tool.request.removeInputs || job.fromStream || job.toStream) return ExitSuccess;
  std::error_code error;
  std::filesystem::remove(PathOf(job.input), error);
  if (error) {
    Say(tool, "cannot remove %s: %s; %s is complete", QuotedName(job.input).c_str(),
        error.message().c_str(), OutputName(job).c_str());
    return ExitInput;
  }
  Tell(tool, "removed %s", job.input);
  return ExitSuccess;
}

// What a run's result means for its job: its message, a decoding's warning, check's line.
ExitCode Outcome(Tool& tool, const Job& job, const FileCodingResult& result) {
  if (result.failedStep != FileStepNone) return ReportFailure(tool, job, result);
  if (tool.request.checking) return TellDecodedStart(tool, job);
  return tool.request.encoding ? ExitSuccess : WarnIfUnlike(tool, job);
}

// Codes a job. A named output is held, complete but unnamed, and finished with the
// group the job belongs to (FinishJobs); the job keeps its run until then.
ExitCode RunJob(Tool& tool, Job* job) {
  const FileCodingResult result = CodeFileRunHeld(job->run, tool.password);
  if (HoldsOutput(job->run)) return ExitSuccess;
  EndFileRun(job->run);
  job->run = nullptr;
  return Outcome(tool, *job, result);
}

// After a job's outcome: -v tells it, and --rm removes its input.
void ConcludeJob(Tool& tool, Job* job) {
  if (job->code == ExitSuccess && !tool.request.checking) {
    Tell(tool, tool.request.encoding ? "encoded %s to %s" : "decoded %s to %s", job->input,
         OutputName(*job));
    job->code = RemoveInput(tool, *job);
  }
}

// How many prepared runs keep their inputs open while they wait (see Run).
constexpr std::size_t OpenRunsKept = 64;

// Jobs whose outputs wait to be finished together: at most this many, and this many
// bytes, so that a folder of small files is flushed in a few strokes while a large file
// is not kept waiting behind others. Each held output is an open file: with the inputs
// kept open and a few more, they stay within what the process may hold open.
constexpr std::size_t HeldJobsMost = 128;
constexpr std::uint64_t HeldBytesMost = 64u << 20;

std::size_t HeldJobsAllowed() {
  const std::size_t allowed = OpenFilesAllowed();
  constexpr std::size_t others = OpenRunsKept + 24;  // inputs, streams, libmagic, ...
  if (allowed == 0) return HeldJobsMost;
  if (allowed <= others + 1) return 1;
  return std::min(HeldJobsMost, allowed - others);
}

// Finishes the held outputs together (on disk, then named, then their folders flushed),
// then concludes their jobs in order. After an interrupt they are not named: they are
// dropped, and one line says so.
void FinishJobs(Tool& tool, std::vector<Job*>* held) {
  if (held->empty()) return;
  std::vector<FileRun*> runs;
  for (Job* job : *held) runs.push_back(job->run);
  std::vector<FileCodingResult> results(runs.size());
  const bool stopped = InterruptRequested();
  tool.progress.paused = true;  // these files are counted already
  if (!stopped) FinishFileRuns(runs.data(), runs.size(), results.data());
  tool.progress.paused = false;
  unsigned dropped = 0;
  for (std::size_t i = 0; i < held->size(); ++i) {
    Job* job = (*held)[i];
    EndFileRun(job->run);  // an output still held is discarded
    job->run = nullptr;
    if (stopped || results[i].failedStep == FileStepCancelled) {
      job->code = ExitInterrupted;
      ++dropped;
      continue;
    }
    job->code = Outcome(tool, *job, results[i]);
    ConcludeJob(tool, job);
  }
  if (dropped > 0) {
    Say(tool, "interrupted; %u coded file%s not written", dropped,
        dropped == 1 ? " was" : "s were");
  }
  held->clear();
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
  std::vector<Job*> ready;
  std::uint64_t bytes = 0;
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
    // The first inputs stay open from their checks to their coding; past those, a run
    // lets go of its input until its turn, so a folder of any size stays within the
    // files a process may hold open.
    if (ready.size() >= OpenRunsKept) ParkFileRun(job.run);
    bytes += job.size;
    ready.push_back(&job);
  }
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
    std::vector<Job*> held;
    std::uint64_t heldBytes = 0;
    const std::size_t heldMost = HeldJobsAllowed();
    for (Job* job : ready) {
      job->code = RunJob(tool, job);
      FileDone(&tool.progress, job->size);
      if (HoldsOutput(job->run)) {
        held.push_back(job);
        heldBytes += job->size;
        if (held.size() >= heldMost || heldBytes >= HeldBytesMost) {
          FinishJobs(tool, &held);
          heldBytes = 0;
        }
        continue;
      }
      // The jobs before it are concluded first, so messages keep the inputs' order.
      FinishJobs(tool, &held);
      heldBytes = 0;
      ConcludeJob(tool, job);
      if (job->code == ExitInterrupted) break;
    }
    FinishJobs(tool, &held);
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
  // Runs that were never coded (after an interrupt, or with no password) let go of their
  // inputs.
  for (Job& job : tool.jobs) {
    EndFileRun(job.run);
    job.run = nullptr;
  }
  ReleaseRunTables();
  WipeBytes(tool.password, sizeof tool.password);
  return tool.status != ExitSuccess ? tool.status : RunStatus(tool);
}

}  // namespace

int main(int argc, char** argv) {
  OpenMissingStandardStreams();  // before anything opens a file
  // CLI11 reads the arguments as UTF-8 on Windows too, through an argv of its own.
  std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  std::vector<char*> pointers{argv[0]};
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  Tool tool{};
  const int parsed = ParseCommandLine(static_cast<int>(arguments.size() + 1), pointers.data(),
                                      &tool.request);
  if (parsed >= 0) return parsed;
  if (tool.request.recovering) return RunRecover(tool.request);
  return Run(tool);
}
