// The one place where a run's failed step becomes a message and an exit code, for
// every command that runs the file coder (encode, decode, check, recover --decode).
#include "step_report.h"

#include "format.h"
#include "quote.h"

namespace {

std::string SystemText(int error) {
  char text[512];
  FsErrorText(Utf8FileSystem(), error, text, sizeof text);
  return text;
}

// What became of the output of a run that failed after it started writing.
std::string NotWritten(const FailedRun& run) {
  if (run.checking) return std::string();
  if (run.toStream) return "; standard output keeps what was written";
  return "; " + QuotedName(run.output) + " was not written";
}

}  // namespace

ExitCode TellFailedStep(const FailedRun& run, const FileCodingResult& result) {
  const std::string input =
      run.fromStream ? std::string("standard input") : QuotedName(run.input);
  const std::string output =
      run.toStream ? std::string("standard output") : QuotedName(run.output);
  const char* in = input.c_str();
  const char* out = output.c_str();
  const std::string cause = SystemText(result.systemError);
  const char* why = cause.c_str();
  switch (result.failedStep) {
    case FileStepNone:
      return ExitSuccess;
    case FileStepPassword:
      Complain("the password cannot be used: %s", CodingStatusText(result.coding));
      return ExitPasswordRefused;
    case FileStepOpenInput:
      Complain("cannot open %s: %s", in, why);
      return ExitInput;
    case FileStepInputSize:
      Complain("cannot learn the size of %s: %s", in, why);
      return ExitInput;
    case FileStepEmptyInput:
      Complain("%s is empty; there is nothing to %s", in, run.checking ? "check" : "code");
      return ExitInput;
    case FileStepInputTooLarge:
      if (run.fromStream) {
        Complain("%s holds more than %llu bytes, the most that can be coded%s", in,
            static_cast<unsigned long long>(MaxCodedLength), NotWritten(run).c_str());
      } else {
        Complain("%s has %llu bytes; at most %llu can be coded", in,
            static_cast<unsigned long long>(result.size),
            static_cast<unsigned long long>(MaxCodedLength));
      }
      return ExitInput;
    case FileStepInputNotRegular:
      Complain("%s is not a regular file", in);
      return ExitInput;
    case FileStepReadInput:
      Complain("cannot read %s: %s%s", in, why, NotWritten(run).c_str());
      return ExitInput;
    case FileStepInputChanged:
      Complain("%s changed while it was read%s", in, NotWritten(run).c_str());
      return ExitInput;
    case FileStepSameFile:
      Complain("the output %s is the input itself", out);
      return ExitOutputName;
    case FileStepOutputExists:
      Complain("%s exists; give -f to replace it", out);
      return ExitOutputExists;
    case FileStepOutputNotRegular:
      Complain("%s is not a regular file; only a regular file is replaced", out);
      return ExitOutput;
    case FileStepMemory:
      Complain("out of memory while coding %s", in);
      return ExitOtherFailure;
    case FileStepCreateOutput:
      Complain("cannot create %s: %s", out, why);
      return ExitOutput;
    case FileStepWriteOutput:
      Complain("cannot write %s: %s%s", out, why,
          run.toStream ? "; standard output keeps what was written" : "");
      return ExitOutput;
    case FileStepReplaceOutput:
      Complain("cannot put %s in place: %s", out, why);
      return ExitOutput;
    case FileStepFlushFolder:
      Complain("%s is written, but its folder could not be flushed to the disk (%s), so it "
                "may not survive a power cut; %s is kept", out, why, in);
      return ExitOutput;
    case FileStepCancelled:
      Complain("interrupted%s", NotWritten(run).c_str());
      return ExitInterrupted;
    case FileStepRefused:
    case FileStepCodedTwice:
      break;
  }
  Complain("coding %s failed: %s", in, FileCodingStepText(result.failedStep));
  return ExitOtherFailure;
}
