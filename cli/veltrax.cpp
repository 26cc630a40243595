// veltrax: encodes or decodes files with a password from the command line, or checks
// that a password decodes them. It gathers the inputs (walking folders with -r), checks
// each before it asks for the password, and codes them one after the other: named files
// through the core's file coder, which writes the output safely, and standard input or
// output as a stream. A failed input is reported and the others are still coded.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_coder.h"
#include "file_type.h"
#include "passes.h"
#include "password.h"
#include "progress.h"
#include "recover_command.h"
#include "terminal.h"
#include "tool.h"

namespace {

// One input to code: a file or standard input, and where its output goes.
struct Job {
  std::string input;   // as given or found; StandardStreamName for standard input
  std::string output;  // StandardStreamName for standard output; empty for check
  bool fromStream;     // standard input
  bool toStream;       // standard output
  std::uint64_t size;  // a file's size (0 for standard input)
  ExitCode code;       // how it ended; a failure found while gathering has no file
};

// The tool's one state record: what the command line asks for, the inputs to code,
// the password, the progress line and the run's exit code.
struct ToolState {
  ToolRequest request;
  std::vector<Job> jobs;
  char password[PasswordCapacity];
  ProgressLine progress;
  ExitCode status;  // a failure of the whole run (the command line), or success
};

ToolState g_tool;

// An input that failed before it became a job (a folder that cannot be coded), kept in
// the inputs' order so that the exit code is that of the first input that failed.
void Fail(const std::string& input, ExitCode code) {
  g_tool.jobs.push_back(Job{input, std::string(), false, false, 0, code});
}

// The run's exit code: success, or the code of the first input that failed in the
// order they were given (and walked); an interrupt ends the run with its own code.
ExitCode RunStatus() {
  for (const Job& job : g_tool.jobs) {
    if (job.code == ExitInterrupted) return ExitInterrupted;
  }
  for (const Job& job : g_tool.jobs) {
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

// A line for -v, on standard error with the messages.
void Tell(const char* format, const std::string& a, const std::string& b = std::string()) {
  if (!g_tool.request.verbose) return;
  char text[2048];
  std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
  ClearProgress(&g_tool.progress);
  WriteToStandardError((std::string("veltrax: ") + text + "\n").c_str());
}

const char* Verb() {
  return g_tool.request.checking ? "checking" : g_tool.request.encoding ? "encoding" : "decoding";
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
bool TakenFromFolder(const std::string& name) {
  return g_tool.request.encoding != HasCodedSuffix(name.c_str());
}

void AddFile(const std::string& path) {
  g_tool.jobs.push_back(Job{path, std::string(), false, false, 0, ExitSuccess});
}

// Adds the regular files in folder and its subfolders, in sorted order; symbolic links
// are not followed, and other entries are passed over.
void WalkFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::vector<std::filesystem::directory_entry> entries;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    entries.push_back(*it);
  }
  if (error) {
    Complain("cannot read the folder '%s': %s", NarrowPath(folder).c_str(),
             error.message().c_str());
    Fail(NarrowPath(folder), ExitInput);
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const std::filesystem::directory_entry& a,
               const std::filesystem::directory_entry& b) { return a.path() < b.path(); });
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::string path = NarrowPath(entry.path());
    std::error_code kind;
    if (entry.is_symlink(kind)) {
      Tell("skipped '%s': a symbolic link", path);
    } else if (entry.is_directory(kind)) {
      WalkFolder(entry.path());
    } else if (!entry.is_regular_file(kind)) {
      Tell("skipped '%s': not a regular file", path);
    } else if (!TakenFromFolder(NarrowPath(entry.path().filename()))) {
      Tell(g_tool.request.encoding ? "skipped '%s': its name ends in _code"
                                   : "skipped '%s': its name does not end in _code",
           path);
    } else {
      AddFile(path);
    }
  }
}

void GatherInputs() {
  for (const std::string& input : g_tool.request.inputs) {
    if (input == StandardStreamName) {
      g_tool.jobs.push_back(Job{input, std::string(), true, false, 0, ExitSuccess});
      continue;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(PathOf(input), error)) {
      AddFile(input);  // its own checks tell what is wrong with it
    } else if (!g_tool.request.recursive) {
      Complain("'%s' is a folder; give -r to code the files in it", input.c_str());
      Fail(input, ExitInput);
    } else if (!g_tool.request.outputPath.empty()) {
      Complain("-o names one output file, so it takes no folder ('%s')", input.c_str());
      g_tool.status = ExitUsage;
    } else {
      WalkFolder(PathOf(input));
    }
  }
}

// ---- checks before the password --------------------------------------------------

// The output name of a job: the -o name, or INPUT_code when encoding, or INPUT less its
// _code when decoding. Decoding anything else needs -o, since taking off five
// characters whatever they are would write a surprising name.
ExitCode ChooseOutputName(Job* job) {
  const ToolRequest& request = g_tool.request;
  if (request.checking) return ExitSuccess;
  if (!request.outputPath.empty()) {
    job->output = request.outputPath;
  } else if (job->fromStream) {
    job->output = StandardStreamName;
  } else {
    const std::string& input = job->input;
    // "_code" alone ends in the suffix too, but leaves no name: that is told below.
    if (!request.encoding && !HasCodedSuffix(input.c_str()) && input != CodedSuffix) {
      Complain("'%s' does not end in %s, so the decoded name is not known; name the output "
               "with -o", input.c_str(), CodedSuffix);
      return ExitOutputName;
    }
    std::string name(input.size() + CodedSuffixLength + 1, '\0');
    const NameStatus status =
        MakeOutputName(input.c_str(), request.encoding, &name[0], name.size());
    name.resize(std::strlen(name.c_str()));
    if (status != NameOk || !NamesAFile(name.c_str())) {
      Complain("'%s' leaves no file name once %s is taken off; name the output with -o",
               input.c_str(), CodedSuffix);
      return ExitOutputName;
    }
    job->output = name;
  }
  job->toStream = job->output == StandardStreamName;
  return ExitSuccess;
}

// Tells why a file run stopped, naming the file and the cause, and gives the exit code.
ExitCode ReportFailure(const Job& job, const FileCodingResult& result) {
  const char* input = job.input.c_str();
  const char* output = job.output.c_str();
  const std::string cause = SystemText(result.systemError);
  switch (result.failedStep) {
    case FileStepNone:
      return ExitSuccess;
    case FileStepPassword:
      Complain("the password cannot be used: %s", CodingStatusText(result.coding));
      return ExitPasswordRefused;
    case FileStepOpenInput:
      Complain("cannot open '%s': %s", input, cause.c_str());
      return ExitInput;
    case FileStepInputSize:
      Complain("cannot learn the size of '%s': %s", input, cause.c_str());
      return ExitInput;
    case FileStepEmptyInput:
      Complain("'%s' is empty; there is nothing to code", input);
      return ExitInput;
    case FileStepInputTooLarge:
      Complain("'%s' has %llu bytes; at most %llu can be coded", input,
               static_cast<unsigned long long>(result.size),
               static_cast<unsigned long long>(MaxCodedLength));
      return ExitInput;
    case FileStepInputNotRegular:
      Complain("'%s' is not a regular file", input);
      return ExitInput;
    case FileStepReadInput:
      Complain("cannot read '%s': %s", input, cause.c_str());
      return ExitInput;
    case FileStepInputChanged:
      Complain("'%s' changed while it was read; '%s' was not written", input, output);
      return ExitInput;
    case FileStepSameFile:
      Complain("the output '%s' is the input itself", output);
      return ExitOutputName;
    case FileStepOutputExists:
      Complain("'%s' exists; give -f to replace it", output);
      return ExitOutputExists;
    case FileStepOutputNotRegular:
      Complain("'%s' is not a regular file; only a regular file is replaced", output);
      return ExitOutput;
    case FileStepMemory:
      Complain("out of memory while coding '%s'", input);
      return ExitOtherFailure;
    case FileStepCreateOutput:
      Complain("cannot create '%s': %s", output, cause.c_str());
      return ExitOutput;
    case FileStepWriteOutput:
      Complain("cannot write '%s': %s", output, cause.c_str());
      return ExitOutput;
    case FileStepReplaceOutput:
      Complain("cannot put '%s' in place: %s", output, cause.c_str());
      return ExitOutput;
    case FileStepCancelled:
      Complain("interrupted; '%s' was not written", output);
      return ExitInterrupted;
  }
  Complain("coding '%s' failed: %s", input, FileCodingStepText(result.failedStep));
  return ExitOtherFailure;
}

// The core's checks of a named input (and a named output), made before the password
// is asked for, so no one types a password only to learn that the input is missing.
// The run checks again.
FileCodingResult CheckFiles(Job* job) {
  FileCodingRequest coding{};
  coding.inputPath = job->input.c_str();
  const bool toFile = !g_tool.request.checking && !job->toStream;
  coding.outputPath = toFile ? job->output.c_str() : nullptr;
  coding.encoding = g_tool.request.encoding;
  coding.replaceExisting = g_tool.request.force;
  coding.files = Files();
  const FileCodingResult result = CheckFileCoding(coding);
  job->size = result.size;
  return result;
}

// The checks of a named output that standard input is coded into.
ExitCode CheckStreamOutput(const Job& job) {
  const FileSystem* files = Files();
  OutputFacts facts{};
  const int error = files->probeOutput(files->context, job.output.c_str(), nullptr, &facts);
  if (error != 0) {
    Complain("cannot create '%s': %s", job.output.c_str(), SystemText(error).c_str());
    return ExitOutput;
  }
  if (facts.exists && !g_tool.request.force) {
    Complain("'%s' exists; give -f to replace it", job.output.c_str());
    return ExitOutputExists;
  }
  if (facts.exists && !facts.replaceable) {
    Complain("'%s' is not a regular file; only a regular file is replaced", job.output.c_str());
    return ExitOutput;
  }
  return ExitSuccess;
}

ExitCode CheckJob(Job* job) {
  const ExitCode named = ChooseOutputName(job);
  if (named != ExitSuccess) return named;
  if (job->fromStream && StandardInputIsTerminal()) {
    Complain("standard input is a terminal; give a file, or send the input through a pipe");
    return ExitInput;
  }
  if (job->toStream && g_tool.request.encoding && StandardOutputIsTerminal()) {
    Complain("standard output is a terminal; coded bytes are not written to one (give -o, or "
             "redirect it)");
    return ExitOutput;
  }
  if (!job->fromStream) {
    const FileCodingResult checked = CheckFiles(job);
    if (checked.failedStep != FileStepNone) return ReportFailure(*job, checked);
  } else if (!job->toStream && !g_tool.request.checking) {
    return CheckStreamOutput(*job);
  }
  return ExitSuccess;
}

// ---- what decoded data looks like ------------------------------------------------

// The decoded start of a job, for check and the warning.
struct Sample {
  std::string bytes;
  void Keep(const std::uint8_t* data, std::size_t length) {
    const std::size_t room = FileTypeSampleSize - bytes.size();
    bytes.append(reinterpret_cast<const char*>(data), length < room ? length : room);
  }
};

// The name whose extension the decoded data is held against: the output file, or for
// standard output the name the input would decode to.
std::string NameForWarning(const Job& job) {
  if (!job.toStream) return job.output;
  if (job.fromStream || !HasCodedSuffix(job.input.c_str())) return std::string();
  return job.input.substr(0, job.input.size() - CodedSuffixLength);
}

// After decoding: warns, and gives exit code 9, when the data does not fit the name.
ExitCode WarnIfUnlike(const Job& job, const Sample& sample) {
  const std::string name = NameForWarning(job);
  const char* expected = ExpectedTypeOf(name);
  if (g_tool.request.noCheck || !expected || !FileTypesAvailable() || sample.bytes.empty()) {
    return ExitSuccess;
  }
  FileType type;
  std::string error;
  if (!DescribeData(sample.bytes.data(), sample.bytes.size(), &type, &error)) {
    Complain("warning: cannot tell what '%s' looks like: %s", name.c_str(), error.c_str());
    return ExitSuccess;
  }
  if (FitsExtension(name, type)) return ExitSuccess;
  Complain("warning: '%s' does not look like %s file; is the password right?", name.c_str(),
           expected);
  return ExitSuspicious;
}

// The first bytes of a file that was just written.
bool ReadStart(const std::string& path, Sample* sample) {
  const FileSystem* files = Files();
  InputFile* file = nullptr;
  if (files->openInput(files->context, path.c_str(), &file) != 0) return false;
  std::string buffer(FileTypeSampleSize, '\0');
  std::size_t have = 0;
  int error = 0;
  while (have < buffer.size()) {
    std::size_t got = 0;
    error = files->readInput(files->context, file, &buffer[have], buffer.size() - have, &got);
    if (error != 0 || got == 0) break;
    have += got;
  }
  files->closeInput(files->context, file);
  sample->Keep(reinterpret_cast<const std::uint8_t*>(buffer.data()), have);
  return error == 0;
}

// ---- coding ---------------------------------------------------------------------

// The core's progress callback: draws the line, and stops the run once interrupted.
bool OnProgress(void* context, std::uint64_t done, std::uint64_t total) {
  ShowProgress(context, done, total);
  return !InterruptRequested();
}

// A named file into a named file, through the core's file coder.
ExitCode CodeNamedFile(const Job& job) {
  FileCodingRequest coding{};
  coding.inputPath = job.input.c_str();
  coding.outputPath = job.output.c_str();
  coding.password = g_tool.password;
  coding.encoding = g_tool.request.encoding;
  coding.replaceExisting = g_tool.request.force;
  coding.progress = OnProgress;
  coding.progressContext = &g_tool.progress;
  coding.files = Files();
  const FileCodingResult result = CodeFile(coding);
  if (result.failedStep != FileStepNone) return ReportFailure(job, result);
  if (g_tool.request.encoding) return ExitSuccess;
  Sample sample;
  if (!g_tool.request.noCheck && ExpectedTypeOf(job.output) && !ReadStart(job.output, &sample)) {
    return ExitSuccess;  // written and complete; only the look at it failed
  }
  return WarnIfUnlike(job, sample);
}

// Where a stream's bytes come from: standard input, or a named file.
struct StreamSource {
  const FileSystem* files;
  InputFile* file;  // null: standard input
  int Open(const Job& job) {
    return job.fromStream ? 0 : files->openInput(files->context, job.input.c_str(), &file);
  }
  void Close() {
    if (file) files->closeInput(files->context, file);
    file = nullptr;
  }
  int Read(std::uint8_t* buffer, std::size_t want, std::size_t* got) {
    if (file) return files->readInput(files->context, file, buffer, want, got);
    *got = std::fread(buffer, 1, want, stdin);
    return *got == 0 && std::ferror(stdin) ? (errno != 0 ? errno : EIO) : 0;
  }
};

// Where a stream's bytes go: standard output, or an output file that no one sees until
// it is complete and put in place.
struct StreamSink {
  const FileSystem* files;
  OutputFile* file;  // null: standard output
  int Write(const std::uint8_t* data, std::size_t length) {
    if (file) return files->writeOutput(files->context, file, data, length);
    if (std::fwrite(data, 1, length, stdout) != length) return errno != 0 ? errno : EIO;
    return 0;
  }
};

std::string InputName(const Job& job) {
  return job.fromStream ? std::string("standard input") : "'" + job.input + "'";
}
std::string OutputName(const Job& job) {
  return job.toStream ? std::string("standard output") : "'" + job.output + "'";
}

// Standard input or output in the run: chunk by chunk through the core's stream coder,
// in constant memory. Into a named output, the bytes go to a temporary file beside it
// that takes the name only once complete; standard output keeps what was written.
ExitCode CodeStream(const Job& job) {
  const FileSystem* files = Files();
  StreamSource source{files, nullptr};
  int opened = source.Open(job);
  if (opened != 0) {
    Complain("cannot open '%s': %s", job.input.c_str(), SystemText(opened).c_str());
    return ExitInput;
  }
  StreamSink sink{files, nullptr};
  if (!job.toStream) {
    // A new output gets the usual permissions less the umask (0 asks for those).
    const int error = files->createOutput(files->context, job.output.c_str(), 0, &sink.file);
    if (error != 0) {
      source.Close();
      Complain("cannot create '%s': %s", job.output.c_str(), SystemText(error).c_str());
      return ExitOutput;
    }
  }

  StreamCoder coder;
  StartStreamCoder(&coder, g_tool.password, g_tool.request.encoding);
  std::vector<std::uint8_t> chunk(FileChunkSize);
  Sample sample;
  ExitCode code = ExitSuccess;
  std::uint64_t done = 0;
  for (;;) {
    std::size_t got = 0;
    int error = source.Read(chunk.data(), chunk.size(), &got);
    if (error != 0) {
      Complain("cannot read %s: %s", InputName(job).c_str(), SystemText(error).c_str());
      code = ExitInput;
      break;
    }
    if (got == 0) break;
    if (StreamCode(&coder, chunk.data(), got) != CodingOk) {
      Complain("%s holds more than %llu bytes, the most that can be coded",
               InputName(job).c_str(), static_cast<unsigned long long>(MaxCodedLength));
      code = ExitInput;
      break;
    }
    if (!g_tool.request.encoding) sample.Keep(chunk.data(), got);
    error = sink.Write(chunk.data(), got);
    if (error != 0) {
      Complain("cannot write %s: %s", OutputName(job).c_str(), SystemText(error).c_str());
      code = ExitOutput;
      break;
    }
    done += got;
    if (!OnProgress(&g_tool.progress, done, job.size)) {
      code = ExitInterrupted;
      break;
    }
  }
  // No copy of the key outlives the stream: the coder (its threads end and wipe their
  // tables), the chunk and this thread's tables.
  EndStreamCoder(&coder);
  ForgetPassword(reinterpret_cast<char*>(chunk.data()), chunk.size());
  ReleaseCodingTables();
  if (code == ExitSuccess && done == 0) {
    Complain("%s is empty; there is nothing to code", InputName(job).c_str());
    code = ExitInput;
  }
  source.Close();

  if (job.toStream) {
    if (std::fflush(stdout) != 0 && code == ExitSuccess) {
      Complain("cannot write standard output: %s", SystemText(errno).c_str());
      code = ExitOutput;
    }
    if (code == ExitInterrupted) Complain("interrupted; standard output keeps what was written");
  } else {
    int error = 0;
    if (code == ExitSuccess) error = files->flushOutput(files->context, sink.file);
    if (code == ExitSuccess && error != 0) {
      Complain("cannot write '%s': %s", job.output.c_str(), SystemText(error).c_str());
      code = ExitOutput;
    }
    // A stop asked for during the flush still counts: check once more before the name.
    if (code == ExitSuccess && InterruptRequested()) code = ExitInterrupted;
    if (code != ExitSuccess) {
      files->discardOutput(files->context, sink.file);
    } else {
      error = files->placeOutput(files->context, sink.file, job.output.c_str(),
                                 g_tool.request.force);
      if (error != 0) {
        if (files->isAlreadyExists(error)) {
          Complain("'%s' exists; give -f to replace it", job.output.c_str());
          code = ExitOutputExists;
        } else {
          Complain("cannot put '%s' in place: %s", job.output.c_str(), SystemText(error).c_str());
          code = ExitOutput;
        }
      }
    }
    if (code == ExitInterrupted) Complain("interrupted; '%s' was not written", job.output.c_str());
  }
  if (code == ExitSuccess && !g_tool.request.encoding) code = WarnIfUnlike(job, sample);
  return code;
}

// check: the decoded start of the input, described; nothing is written.
ExitCode CheckStart(const Job& job) {
  StreamSource source{Files(), nullptr};
  const int opened = source.Open(job);
  if (opened != 0) {
    Complain("cannot open '%s': %s", job.input.c_str(), SystemText(opened).c_str());
    return ExitInput;
  }
  std::vector<std::uint8_t> start(FileTypeSampleSize);
  std::size_t have = 0;
  int error = 0;
  while (have < start.size()) {
    std::size_t got = 0;
    error = source.Read(&start[have], start.size() - have, &got);
    if (error != 0 || got == 0) break;
    have += got;
  }
  source.Close();
  if (error != 0) {
    Complain("cannot read %s: %s", InputName(job).c_str(), SystemText(error).c_str());
    return ExitInput;
  }
  if (have == 0) {
    Complain("%s is empty; there is nothing to check", InputName(job).c_str());
    return ExitInput;
  }
  StreamCoder coder;
  StartStreamCoder(&coder, g_tool.password, false);
  StreamCode(&coder, start.data(), have);
  EndStreamCoder(&coder);
  ReleaseCodingTables();
  FileType type;
  std::string why;
  const bool described = DescribeData(start.data(), have, &type, &why);
  ForgetPassword(reinterpret_cast<char*>(start.data()), start.size());
  if (!described) {
    Complain("cannot tell what %s looks like: %s", InputName(job).c_str(), why.c_str());
    return ExitOtherFailure;
  }
  ClearProgress(&g_tool.progress);
  std::printf("%s: %s\n", job.input.c_str(), type.description.c_str());
  std::fflush(stdout);
  return IsRecognised(type) ? ExitSuccess : ExitSuspicious;
}

ExitCode RunJob(const Job& job) {
  if (g_tool.request.checking) return CheckStart(job);
  if (job.fromStream || job.toStream) return CodeStream(job);
  return CodeNamedFile(job);
}

}  // namespace

void Complain(const char* format, ...) {
  // Sized to the text: a message names paths of any length and ends with its cause.
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, again);
  va_end(again);
  text.resize(std::strlen(text.c_str()));
  ClearProgress(&g_tool.progress);
  WriteToStandardError(("veltrax: " + text + "\n").c_str());
}

int main(int argc, char** argv) {
  // CLI11 reads the arguments as UTF-8 on Windows too, through an argv of its own.
  std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  std::vector<char*> pointers{argv[0]};
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  const int parsed = ParseCommandLine(static_cast<int>(arguments.size() + 1), pointers.data(),
                                      &g_tool.request);
  if (parsed >= 0) return parsed;
  const ToolRequest& request = g_tool.request;
  if (request.recovering) return RunRecover(request);
  g_tool.status = CheckPasswordCharset(request.passwordCharset);
  if (g_tool.status != ExitSuccess) return g_tool.status;
  UseBinaryStandardStreams();

  // Every input is checked before the password is asked; one that fails is reported
  // and left out, and the others go on.
  GatherInputs();
  if (g_tool.status == ExitUsage) return ExitUsage;
  std::vector<Job*> ready;
  std::uint64_t bytes = 0;
  for (Job& job : g_tool.jobs) {
    if (job.code != ExitSuccess) continue;  // failed while gathering
    job.code = CheckJob(&job);
    if (job.code != ExitSuccess) continue;
    bytes += job.size;
    ready.push_back(&job);
  }
  if (ready.empty()) return RunStatus();

  const ExitCode password = GetPassword(request, g_tool.password);
  if (password != ExitSuccess) return password;

  CatchInterrupts();  // an interrupted run removes its temporary output
  StartProgress(&g_tool.progress, Verb(), request.quiet || request.checking,
                StandardErrorIsTerminal(), static_cast<unsigned>(ready.size()), bytes);
  for (Job* job : ready) {
    job->code = RunJob(*job);
    FileDone(&g_tool.progress, job->size);
    if ((job->code == ExitSuccess || job->code == ExitSuspicious) && !request.checking) {
      Tell(request.encoding ? "encoded '%s' to %s" : "decoded '%s' to %s", job->input,
           job->toStream ? std::string("standard output") : "'" + job->output + "'");
    }
    if (job->code == ExitInterrupted) break;
  }
  EndProgress(&g_tool.progress);
  ForgetPassword(g_tool.password, sizeof g_tool.password);
  return RunStatus();
}
