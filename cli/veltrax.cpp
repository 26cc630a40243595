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

#include "file_batch.h"
#include "file_coder.h"
#include "charset_hint.h"
#include "file_type.h"
#include "format.h"
#include "key_stream.h"
#include "named_files.h"
#include "password.h"
#include "progress.h"
#include "quote.h"
#include "recover_command.h"
#include "step_report.h"
#include "terminal.h"
#include "tool.h"
#include "wipe.h"

namespace {

// What the inspector concluded of a decoded start, for check, the refusal and --rm.
struct Verdict {
  FileTypes* types = nullptr;  // the tool's, to word check's description with; null for decode
  std::string name;        // the name the data is held against (decode: the output's;
                           // check: the input's without its coded suffix); may be empty
  const char* password = nullptr;  // the run's password, for the charset hint
  bool convertedPassword = false;  // --password-charset was given: no hint is guessed
  bool seen = false;       // the inspector was called
  bool refused = false;    // the data is not what the name promises: nothing was written
  bool refuses = false;    // a start judged wrong is refused (else only judged: --no-check)
  bool confirmed = false;  // the data shows the password is right, enough for --rm
  // The verdict in three ways: right when the decoded start is recognised as what its
  // name promises (or, the name promising nothing, as a known type or text); wrong when
  // it cannot be; cannot tell when neither the name nor the data says. --rm removes a
  // coded input only when it decoded right.
  enum Judgement { JudgedRight, JudgedWrong, CannotTell } judgement = CannotTell;
  DecodedStart start;
  std::string charsetHint;  // "CP1251" where the same password in it passes the check
  std::string inputIs;      // check: what the input itself is, where it is not coded at all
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
  InputFacts facts;    // what the input was when it was checked (for --rm)
  bool folderLater;    // its --output-dir folder is made once the password is known
  bool concluded;      // its outcome is final (coded, failed, or left out)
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
  unsigned closedStreams;  // the standard streams the process was started without
  unsigned keptInputs;     // --rm: coded inputs kept because the decoding is not confirmed
  std::vector<std::string> madeFolders;  // --output-dir folders this run made, in order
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
             std::string(), false, InputFacts{}, false, false};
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
  FsErrorText(Files(), error, text, sizeof text);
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

// What a folder holds, as the file table lists it.
struct FolderEntry {
  std::string name;
  FolderEntryKind kind;
};

void AddEntry(void* context, const char* name, FolderEntryKind kind) {
  static_cast<std::vector<FolderEntry>*>(context)->push_back(FolderEntry{name, kind});
}

// Adds the regular files in folder and its subfolders, in sorted order; symbolic links
// are not followed, and other entries are passed over. root is the folder that was
// given, which --output-dir mirrors.
void WalkFolder(Tool& tool, const std::string& folder, const std::string& below) {
  std::vector<FolderEntry> entries;
  const int error = FsListFolder(Files(), folder.c_str(), AddEntry, &entries);
  if (error != 0) {
    Say(tool, "cannot read the folder %s: %s", QuotedName(folder).c_str(),
        SystemText(error).c_str());
    Fail(tool, folder, ExitInput);
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  for (const FolderEntry& entry : entries) {
    const std::string path = NarrowPath(PathOf(folder) / PathOf(entry.name));
    const std::string relative =
        below.empty() ? entry.name : NarrowPath(PathOf(below) / PathOf(entry.name));
    if (entry.kind == EntryLink) {
      Tell(tool, "skipped %s: a symbolic link", path);
    } else if (entry.kind == EntryFolder) {
      WalkFolder(tool, path, relative);
    } else if (entry.kind != EntryRegular) {
      Tell(tool, "skipped %s: not a regular file", path);
    } else if (!TakenFromFolder(tool, entry.name)) {
      Tell(tool,
           tool.request.encoding ? "skipped %s: its name ends in _code"
                                 : "skipped %s: its name does not end in _code",
           path);
    } else {
      Job job = NewJob(path, false, ExitSuccess);
      job.below = relative;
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
      WalkFolder(tool, input, std::string());
      if (tool.jobs.size() == before) {
        Tell(tool, "%s has no file to %s", input, tool.request.checking ? "check" : "code");
      }
    }
  }
}

// ---- preparing the runs, before the password -------------------------------------

// Whether an entry of this name exists (a file, a folder, a link that leads somewhere).
bool Exists(const std::string& path) {
  FileIdentity identity;
  return IdentifyPath(path.c_str(), &identity);
}

// Makes the folder that will hold an --output-dir output, and those above it that are
// missing, through the file table, each made durable in the folder that holds it before
// anything goes into it (else a power cut could lose the folder, and with it outputs
// whose inputs --rm removed). Called once the password is known, right before the job
// writes; each folder made is remembered, to be taken away again if nothing was put in it.
int MakeFolders(Tool& tool, const std::string& folder, std::string* failed) {
  std::vector<std::string> missing;
  for (std::filesystem::path at = PathOf(folder); !at.empty(); at = at.parent_path()) {
    if (Exists(NarrowPath(at))) break;
    missing.push_back(NarrowPath(at));
    if (at == at.parent_path() || !at.has_parent_path()) break;
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    const int error = FsMakeFolder(Files(), at->c_str());
    if (error != 0 && !FsIsAlreadyExists(Files(), error)) {
      *failed = *at;
      return error;
    }
    if (error == 0) tool.madeFolders.push_back(*at);
  }
  return 0;
}

// Takes away the folders this run made that stayed empty (a run stopped or failed
// before it wrote into them), the deepest first.
void RemoveEmptyMadeFolders(Tool& tool) {
  for (auto at = tool.madeFolders.rbegin(); at != tool.madeFolders.rend(); ++at) {
    FsRemoveFolder(Files(), at->c_str());  // fails where something is in it
  }
  tool.madeFolders.clear();
}

// The output name of a job: the -o name, or INPUT_code when encoding, or INPUT less its
// _code when decoding. Decoding anything else needs -o, since taking off five
// characters whatever they are would write a surprising name.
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
      // folder itself, are made once the password is known, right before the job writes.
      job->folderLater = !Exists(NarrowPath(output.parent_path()));
    }
  }
  job->toStream = job->output == StandardStreamName;
  return ExitSuccess;
}

std::string OutputName(const Job& job) {
  return job.toStream ? std::string("standard output") : QuotedName(job.output);
}

// Tells why a run stopped, naming the file and the cause, and gives the exit code.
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

// The core's progress callback: draws the line, and stops the run once interrupted.
bool OnProgress(void* context, std::uint64_t done, std::uint64_t total) {
  ShowProgress(context, done, total);
  return !InterruptRequested();
}

// How many decoded bytes that are judged text show that a password is right: fewer
// are text by chance too often for --rm to remove a coded file on their word.
constexpr std::size_t TextConfirmsFrom = 512;

// The coded bytes that the password decoded to data: coding is one-to-one, and a
// position's step reads only the coded byte before it, so the start codes back alone.
std::vector<std::uint8_t> CodedAgain(const char* password, const std::uint8_t* data,
                                     std::size_t length) {
  std::vector<std::uint8_t> coded(data, data + length);
  KeyStream key;
  if (BuildKeyStream(password, &key) == CodingOk) EncodeReference(key, coded.data(), length);
  WipeBytes(&key, sizeof key);
  return coded;
}

// Where a non-ASCII password fails, the same characters in another of the tool's
// character sets that pass: the charset's name, or "". Never used to write anything.
std::string CharsetThatPasses(const Verdict& verdict, const std::vector<std::uint8_t>& coded) {
  for (const OtherSpelling& spelling : OtherSpellings(verdict.password)) {
    KeyStream key;
    if (BuildKeyStream(spelling.bytes.c_str(), &key) != CodingOk) continue;
    std::vector<std::uint8_t> plain(coded);
    DecodeReference(key, plain.data(), plain.size());
    WipeBytes(&key, sizeof key);
    const bool passes =
        JudgeStart(verdict.name, plain.data(), plain.size()).judgement == Judgement::Right;
    WipeBytes(plain.data(), plain.size());
    if (passes) return spelling.charset;
  }
  return std::string();
}

// The inspector of a decoded start: what the file-type registry makes of it, kept as a
// verdict (the bytes themselves are not kept).
bool OnDecodedStart(void* context, const std::uint8_t* data, std::size_t length) {
  Verdict* verdict = static_cast<Verdict*>(context);
  verdict->seen = true;
  JudgeDecodedStart(verdict->types, verdict->name, data, length, &verdict->start);
  switch (verdict->start.verdict.judgement) {
    case Judgement::Right: verdict->judgement = Verdict::JudgedRight; break;
    case Judgement::Wrong: verdict->judgement = Verdict::JudgedWrong; break;
    case Judgement::CannotTell: verdict->judgement = Verdict::CannotTell; break;
  }
  const bool mayHint = verdict->password && !verdict->convertedPassword &&
                      !OtherSpellings(verdict->password).empty();
  if (verdict->password && verdict->judgement != Verdict::JudgedRight &&
      (mayHint || verdict->types)) {
    const std::vector<std::uint8_t> coded = CodedAgain(verdict->password, data, length);
    if (mayHint) verdict->charsetHint = CharsetThatPasses(*verdict, coded);
    // check on a file that is not coded at all: the input is itself what it is.
    if (verdict->types != nullptr) {
      const StartVerdict itself = JudgeStart(std::string(), coded.data(), coded.size());
      if (itself.judgement == Judgement::Right) verdict->inputIs = itself.what;
    }
  }
  // Decoding refuses, before its output is made, data that cannot be what its name
  // promises, so a retry with the right password finds no output in the way.
  // A type found by its structure confirms the password; text does so only over enough
  // bytes, as a few bytes that a wrong password gives are text often enough.
  verdict->confirmed = verdict->judgement == Verdict::JudgedRight &&
                       (verdict->start.verdict.found != nullptr || length >= TextConfirmsFrom);
  verdict->refused = verdict->refuses && verdict->types == nullptr &&
                     verdict->judgement == Verdict::JudgedWrong;
  return !verdict->refused;
}

// The name whose extension the decoded data is held against: the output file, or for
// standard output the name the input would decode to.
// The name check holds a decoded start against: the input's without its coded suffix,
// or, for a file without one (perhaps given by mistake), its own.
std::string CheckedName(const std::string& input) {
  if (input == StandardStreamName) return std::string();
  if (!HasCodedSuffix(input.c_str())) return input;
  return input.substr(0, input.size() - CodedSuffixLength);
}

std::string NameForWarning(const Job& job) {
  if (!job.toStream) return job.output;
  if (job.fromStream || !HasCodedSuffix(job.input.c_str())) return std::string();
  return job.input.substr(0, job.input.size() - CodedSuffixLength);
}

// Whether decoding looks at the start of the result: always, unless told not to (every
// name gets a judge; one that promises nothing is still held to being text or a type),
// and with --rm always, since only a decoding seen to be right lets the coded input go.
bool WatchesDecodedStart(const Tool& tool, const Job& job) {
  if (tool.request.checking) return true;
  if (tool.request.encoding) return false;
  if (tool.request.removeInputs && !job.fromStream && !job.toStream) return true;
  return !tool.request.noCheck;
}

// Prepares the run of a job: every check of the input and the output, made before the
// password is asked for, so no one types a password only to learn that the input is
// missing. The run keeps the input open until it is coded.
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
    job->verdict.name = tool.request.checking ? CheckedName(job->input) : NameForWarning(*job);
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

// Which file each prepared input is, to code a file named twice (a second spelling, a
// link, or a folder walked twice) once: the first name it was given.
using InputKey = std::pair<std::uint64_t, std::uint64_t>;  // device, file
using InputsSeen = std::map<InputKey, std::string>;

// Leaves out a job whose input was named before.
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

// ---- coding ---------------------------------------------------------------------

// Before the first output goes into a folder: takes away the hidden temporary outputs
// that a killed run left there (the one place a kill can leave one is between naming a
// complete output and moving it over the file it replaces), and says so.
void SweepFolder(Tool& tool, const Job& job, std::vector<std::string>* swept) {
  if (job.toStream || tool.request.checking) return;
  const std::filesystem::path output = PathOf(job.output);
  const std::string folder =
      output.has_parent_path() ? NarrowPath(output.parent_path()) : std::string(".");
  if (std::find(swept->begin(), swept->end(), folder) != swept->end()) return;
  swept->push_back(folder);
  std::vector<FolderEntry> entries;
  if (FsListFolder(Files(), folder.c_str(), AddEntry, &entries) != 0) return;
  for (const FolderEntry& entry : entries) {
    if (entry.kind != EntryRegular || !IsTemporaryOutputName(entry.name.c_str())) continue;
    const std::string path = output.has_parent_path()
                                 ? NarrowPath(PathOf(folder) / PathOf(entry.name))
                                 : entry.name;
    if (RemoveAbandonedOutput(path.c_str())) {
      Say(tool, "removed %s, which a run that was killed had left", QuotedName(path).c_str());
    }
  }
}

// After decoding: warns, and gives exit code 9, when the data cannot be what the name
// promises (the inspector refuses such data before writing; this covers a run that
// wrote anyway).
ExitCode WarnIfUnlike(Tool& tool, const Job& job) {
  const Verdict& verdict = job.verdict;
  if (!verdict.seen || tool.request.noCheck || verdict.judgement != Verdict::JudgedWrong) {
    return ExitSuccess;
  }
  const char* promise = PromiseOf(verdict.name);
  Say(tool, "warning: %s does not look like %s; is the password right?",
      QuotedName(verdict.name.empty() ? job.input : verdict.name).c_str(),
      promise ? (std::string(promise) + " file").c_str() : "what it was coded from");
  return ExitSuspicious;
}

// check: the verdict on the decoded start, one line on standard output that scripts
// read: "NAME: right: WHAT IT IS", "NAME: wrong: WHY; the password is probably wrong"
// or "NAME: cannot tell: WHY". Exit code 9 for wrong, 0 otherwise.
ExitCode TellDecodedStart(Tool& tool, const Job& job) {
  const Verdict& verdict = job.verdict;
  ClearProgress(&tool.progress);
  // Plain where the name is plain, so scripts read it as it is; quoted where it holds a
  // line break or a control character.
  const std::string quoted = QuotedName(job.input);
  const char* shown = quoted == "'" + job.input + "'" ? job.input.c_str() : quoted.c_str();
  std::string line;
  switch (verdict.judgement) {
    case Verdict::JudgedRight:
      line = "right: " + verdict.start.description;
      break;
    case Verdict::JudgedWrong:
      line = "wrong: " + verdict.start.description + ": the password is probably wrong";
      break;
    case Verdict::CannotTell:
      line = "cannot tell: " + verdict.start.description;
      break;
  }
  if (!verdict.charsetHint.empty()) {
    line += "; the same password in " + verdict.charsetHint + " passes: give --password-charset " +
            verdict.charsetHint;
  } else if (!verdict.inputIs.empty()) {
    line += "; the input itself is not coded: it is " + verdict.inputIs;
  }
  std::printf("%s: %s\n", shown, line.c_str());
  std::fflush(stdout);
  return verdict.judgement == Verdict::JudgedWrong ? ExitSuspicious : ExitSuccess;
}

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

// What a run's result means for its job: its message, a decoding's warning, check's line.
ExitCode Outcome(Tool& tool, const Job& job, const FileCodingResult& result) {
  if (result.failedStep != FileStepNone) return ReportFailure(tool, job, result);
  if (tool.request.checking) return TellDecodedStart(tool, job);
  return tool.request.encoding ? ExitSuccess : WarnIfUnlike(tool, job);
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
    const int error =
        MakeFolders(tool, NarrowPath(PathOf(job->output).parent_path()), &folder);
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
