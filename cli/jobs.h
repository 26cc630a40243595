// The command-line tool's record of one invocation and its inputs (Tool, Job, Verdict),
// and the steps of a run over them, one file per stage: gathering the inputs
// (gather.cpp), judging a decoded start (decoded_start.cpp), preparing each input's run
// before the password is asked (prepare.cpp), and the messages they share (jobs.cpp).
// veltrax.cpp codes the prepared runs as one batch.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "file_batch.h"
#include "file_coder.h"
#include "file_type.h"
#include "password.h"
#include "progress.h"
#include "tool.h"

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
  FileTypes* types;  // what decoded data looks like (check)
  ExitCode status;   // a failure of the whole run (the command line), or success
  unsigned emptySkipped;  // empty files that -r met and left out
  unsigned closedStreams;  // the standard streams the process was started without
  unsigned keptInputs;     // --rm: coded inputs kept because the decoding is not confirmed
  std::vector<std::string> madeFolders;  // --output-dir folders this run made, in order
};


// ---- shared by every stage (jobs.cpp) ---------------------------------------------

// Tells a failure, clearing the progress line first.
[[gnu::format(printf, 2, 3)]] void Say(Tool& tool, const char* format, ...);

// A line for -v, on standard error with the messages: the name a, quoted, and the text
// b as it is given (a name in it already quoted).
void Tell(Tool& tool, const char* format, const std::string& a,
          const std::string& b = std::string());

// A job for an input, not prepared yet.
Job NewJob(const std::string& input, bool fromStream, ExitCode code);

// An input that failed before it became a job (a folder that cannot be coded), kept in
// the inputs' order so that the exit code is that of the first input that failed.
void Fail(Tool& tool, const std::string& input, ExitCode code);

// The run's exit code: success, or the code of the first input that failed in the
// order they were given (and walked); an interrupt ends the run with its own code.
ExitCode RunStatus(const Tool& tool);

// The system's file access, for paths in the tool's own text: UTF-8 on Windows, where
// the command line is read as wide text, so any file can be named.
const FileSystem* Files();

// The system's words for an error code.
std::string SystemText(int error);

// "checking", "encoding" or "decoding".
const char* Verb(const Tool& tool);

// The output as messages name it: quoted, or "standard output".
std::string OutputName(const Job& job);

// ---- gathering the inputs and their folders (gather.cpp) --------------------------

// Turns the command line's inputs into jobs: standard input, files, and with -r the
// files in folders; on Windows wildcards too.
void GatherInputs(Tool& tool);

// The output name of a job: the -o name, or INPUT_code when encoding, or INPUT less its
// _code when decoding. Decoding anything else needs -o, since taking off five
// characters whatever they are would write a surprising name.
ExitCode ChooseOutputName(Tool& tool, Job* job);

// Makes the folder that will hold a job's --output-dir output and those above it that
// are missing (see gather.cpp); 0 or the system's code, with the folder that failed.
int MakeOutputFolders(Tool& tool, const Job& job, std::string* failed);

// Takes away the folders this run made that stayed empty, the deepest first.
void RemoveEmptyMadeFolders(Tool& tool);

// Before the first output goes into a folder: takes away what killed runs left there.
void SweepFolder(Tool& tool, const Job& job, std::vector<std::string>* swept);

// ---- the decoded start (decoded_start.cpp) ----------------------------------------

// Whether the run of a job looks at the start of the result, and the inspector that
// does (context: the job's Verdict).
bool WatchesDecodedStart(const Tool& tool, const Job& job);
bool OnDecodedStart(void* context, const std::uint8_t* data, std::size_t length);

// The name check holds a decoded start against, and the one decoding does.
std::string CheckedName(const std::string& input);
std::string NameForDecoding(const Job& job);

// check's line on standard output for a job; exit code 9 for wrong, 0 otherwise.
ExitCode TellDecodedStart(Tool& tool, const Job& job);

// ---- preparing the runs, before the password (prepare.cpp) ------------------------

// Prepares the run of a job: every check of the input and the output, made before the
// password is asked for. The run keeps the input open until it is coded.
ExitCode PrepareJob(Tool& tool, Job* job);

// Tells why a run stopped, naming the file and the cause, and gives the exit code.
ExitCode ReportFailure(Tool& tool, const Job& job, const FileCodingResult& result);

// Which file each prepared input is, to code a file named twice (a second spelling, a
// link, or a folder walked twice) once: the first name it was given.
using InputKey = std::pair<std::uint64_t, std::uint64_t>;  // device, file
using InputsSeen = std::map<InputKey, std::string>;

// Whether a job's input was named before (it is then left out).
bool CodedBefore(Tool& tool, const Job& job, InputsSeen* seen);

// Refuses, before anything is written, the jobs whose outputs would collide (see
// prepare.cpp); each refused job is left out of the batch.
void RefuseCollidingOutputs(Tool& tool, const std::vector<Job*>& jobs, FileBatch* batch);
