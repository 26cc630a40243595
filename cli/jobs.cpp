// What every stage of the tool's run shares: its messages and the run's exit code.
#include <cstdarg>
#include <cstdio>

#include "jobs.h"
#include "quote.h"
#include "terminal.h"

void Say(Tool& tool, const char* format, ...) {
  ClearProgress(&tool.progress);
  std::va_list arguments;
  va_start(arguments, format);
  ComplainList(format, arguments);
  va_end(arguments);
}

// The braces follow Job's field order: no output yet, not to a stream, size 0, no prepared run,
// and all later flags false.
Job NewJob(const std::string& input, bool fromStream, ExitCode code) {
  return Job{input, std::string(), fromStream, false, 0, code, nullptr, Verdict(),
             std::string(), false, InputFacts{}, false, false};
}

void Fail(Tool& tool, const std::string& input, ExitCode code) {
  tool.jobs.push_back(NewJob(input, false, code));
}

// An interrupt anywhere outranks earlier failures: with codes Success, ExitInput, ExitInterrupted
// the run ends ExitInterrupted, not ExitInput.
ExitCode RunStatus(const Tool& tool) {
  for (const Job& job : tool.jobs) {
    if (job.code == ExitInterrupted) return ExitInterrupted;
  }
  // Jobs are in the inputs' order, including failures that Fail recorded, so the first non-success
  // wins.
  for (const Job& job : tool.jobs) {
    if (job.code != ExitSuccess) return job.code;
  }
  return ExitSuccess;
}

const FileSystem* Files() { return Utf8FileSystem(); }

std::string SystemText(int error) {
  char text[512];
  FsErrorText(Files(), error, text, sizeof text);
  return text;
}

// Silent without -v; a is quoted before formatting and fills the first %s, b the second. A line
// over 2047 bytes is cut short by snprintf.
void Tell(Tool& tool, const char* format, const std::string& a, const std::string& b) {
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

std::string OutputName(const Job& job) {
  return job.toStream ? std::string("standard output") : QuotedName(job.output);
}
