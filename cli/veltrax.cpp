// veltrax: encodes or decodes one file with a password from the command line. It
// derives the output name, checks the files before it asks for a password, and lets
// the coding core write the output safely; every kind of failure has its exit code.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "file_coder.h"
#include "password.h"
#include "progress.h"
#include "terminal.h"
#include "tool.h"

namespace {

// The tool's one state record: what the command line asks for, the output name in
// use, the password and the progress line.
struct ToolState {
  ToolRequest request;
  std::string outputPath;
  char password[PasswordCapacity];
  ProgressLine progress;
};

ToolState g_tool;

std::string SystemText(int error) {
  char text[512];
  SystemErrorText(error, text, sizeof text);
  return text;
}

// Fills g_tool.outputPath: the -o name, or INPUT_code when encoding, or INPUT less
// its _code when decoding. Decoding anything else needs -o, since taking off five
// characters whatever they are would write a surprising name.
ExitCode ChooseOutputName() {
  const ToolRequest& request = g_tool.request;
  if (!request.outputPath.empty()) {
    g_tool.outputPath = request.outputPath;
    return ExitSuccess;
  }
  const std::string& input = request.inputPath;
  // "_code" alone ends in the suffix too, but leaves no name: that is told below.
  if (!request.encoding && !HasCodedSuffix(input.c_str()) && input != CodedSuffix) {
    Complain("'%s' does not end in %s, so the decoded name is not known; name the output "
             "with -o", input.c_str(), CodedSuffix);
    return ExitOutputName;
  }
  std::string name(input.size() + CodedSuffixLength + 1, '\0');
  const NameStatus status = MakeOutputName(input.c_str(), request.encoding, &name[0], name.size());
  name.resize(std::strlen(name.c_str()));
  if (status != NameOk || !NamesAFile(name.c_str())) {
    Complain("'%s' leaves no file name once %s is taken off; name the output with -o",
             input.c_str(), CodedSuffix);
    return ExitOutputName;
  }
  g_tool.outputPath = name;
  return ExitSuccess;
}

// The core's progress callback: draws the line, and stops the run once interrupted.
bool OnProgress(void* context, std::uint64_t done, std::uint64_t total) {
  ShowProgress(context, done, total);
  return !InterruptRequested();
}

// Tells why a run stopped, naming the file and the cause, and gives the exit code.
ExitCode ReportFailure(const FileCodingResult& result) {
  const char* input = g_tool.request.inputPath.c_str();
  const char* output = g_tool.outputPath.c_str();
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
  WriteToStandardError(("veltrax: " + text + "\n").c_str());
}

int main(int argc, char** argv) {
  const int parsed = ParseCommandLine(argc, argv, &g_tool.request);
  if (parsed >= 0) return parsed;
  const ToolRequest& request = g_tool.request;

  ExitCode code = ChooseOutputName();
  if (code != ExitSuccess) return code;
  FileCodingRequest coding{};
  coding.inputPath = request.inputPath.c_str();
  coding.outputPath = g_tool.outputPath.c_str();
  coding.encoding = request.encoding;
  coding.replaceExisting = request.force;
  // Every check on the files comes before the password is asked for, so no one types a
  // password twice only to learn that the input is missing. The run checks again.
  const FileCodingResult checked = CheckFileCoding(coding);
  if (checked.failedStep != FileStepNone) return ReportFailure(checked);

  code = GetPassword(request, g_tool.password);
  if (code != ExitSuccess) return code;

  CatchInterrupts();  // an interrupted run removes its temporary output
  StartProgress(&g_tool.progress, request.encoding ? "encoding" : "decoding", request.quiet,
                StandardErrorIsTerminal(), checked.size);
  coding.password = g_tool.password;
  coding.progress = OnProgress;
  coding.progressContext = &g_tool.progress;
  const FileCodingResult result = CodeFile(coding);
  EndProgress(&g_tool.progress);
  ForgetPassword(g_tool.password, sizeof g_tool.password);
  return ReportFailure(result);
}
