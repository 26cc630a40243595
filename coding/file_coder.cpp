// The file coder's runs: everything checked that can be before any work, then the input
// coded in chunks (file_pieces.cpp side by side where both ends can be read and written
// at any offset, else file_in_order.cpp) into an output that is named only once it is
// complete and on disk. It reaches the system only through the FileSystem it is given.
#include "file_coder.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "crew.h"
#include "file_run.h"
#include "stream_coder.h"
#include "wipe.h"

NameStatus MakeOutputName(const char* input, bool encoding, char* output, std::size_t capacity) {
  const std::size_t length = std::strlen(input);
  if (encoding) {
    if (length + CodedSuffixLength + 1 > capacity) return NameTooLong;
    std::memmove(output, input, length);  // output may be input itself
    std::memcpy(output + length, CodedSuffix, CodedSuffixLength + 1);
    return NameOk;
  }
  if (length <= CodedSuffixLength) return NameTooShort;
  const std::size_t kept = length - CodedSuffixLength;
  if (kept + 1 > capacity) return NameTooLong;
  std::memmove(output, input, kept);
  output[kept] = '\0';
  return NameOk;
}

bool HasCodedSuffix(const char* name) {
  const std::size_t length = std::strlen(name);
  return length > CodedSuffixLength &&
         std::memcmp(name + length - CodedSuffixLength, CodedSuffix, CodedSuffixLength) == 0;
}

namespace {

// After the last chunk: the input must have neither grown nor changed while it was
// read, or the output would hold a mix of two versions, or only the start of it.
FileCodingResult CheckInputUnchanged(FileRun* run) {
  const std::uint64_t size = run->facts.size;
  std::uint8_t extra;
  std::size_t got = 0;
  const FileCodingResult read = ReadInputPart(run, size, &extra, 1, &got);
  if (read.failedStep != FileStepNone) return read;
  InputFacts now{};
  const int error = FsDescribeInput(run->files, run->input, &now);
  if (error != 0) return Failure(FileStepInputSize, error, size);
  if (got != 0 || now.size != size || now.modified != run->facts.modified) {
    return Failure(FileStepInputChanged, 0, size);
  }
  return Success(size);
}

// The checks of a named input, of the open file.
FileCodingResult CheckInput(FileRun* run) {
  const int error = FsDescribeInput(run->files, run->input, &run->facts);
  const std::uint64_t size = run->facts.size;
  if (error != 0) return Failure(FileStepInputSize, error, 0);
  if (!run->facts.regular) return Failure(FileStepInputNotRegular, 0, 0);
  if (size == 0) return Failure(FileStepEmptyInput, 0, 0);
  if (size > MaxCodedLength) {
    return FileCodingResult{FileStepInputTooLarge, CodingInputTooLarge, 0, size};
  }
  return Success(size);
}

// The checks of a named output, against the open input.
FileCodingResult CheckOutput(FileRun* run) {
  const FileCodingRequest& request = run->request;
  const std::uint64_t size = run->facts.size;
  OutputFacts output{};
  const int error = FsProbeOutput(run->files, request.outputPath, run->input, &output);
  if (error != 0) return Failure(FileStepCreateOutput, error, size);
  if (output.isInput) return Failure(FileStepSameFile, 0, size);
  if (output.exists && !request.replaceExisting) return Failure(FileStepOutputExists, 0, size);
  if (output.exists && !output.replaceable) return Failure(FileStepOutputNotRegular, 0, size);
  return Success(size);
}

// Gives a named output its input's times, where the run asks for them: after the last
// write, before the flush, so the times are on the disk with the data.
FileCodingResult KeepTimes(FileRun* run, OutputFile* output, FileCodingResult result) {
  const FileCodingRequest& request = run->request;
  if (result.failedStep == FileStepNone && request.keepTimes && !FromStream(*run) &&
      request.output == OutputNamed) {
    const int error = FsSetOutputTimes(run->files, output, &run->facts);
    if (error != 0) result = Failure(FileStepWriteOutput, error, result.size);
  }
  return result;
}

// After the flush (flushError its outcome): whether the output may be named. A stop
// asked for during the flush still counts. Discards the output where it may not.
FileCodingResult ReadyToName(FileRun* run, OutputFile* output, FileCodingResult result,
                             int flushError) {
  const std::uint64_t size = result.size;
  if (result.failedStep == FileStepNone && flushError != 0) {
    result = Failure(FileStepWriteOutput, flushError, size);
  }
  if (result.failedStep == FileStepNone && !ReportProgress(run->request, size, TotalOf(*run))) {
    result = Failure(FileStepCancelled, 0, size);
  }
  if (result.failedStep != FileStepNone) FsDiscardOutput(run->files, output);
  return result;
}

// What placing the output (placeError its outcome) makes of a run that was ready.
FileCodingResult Placed(const FileRun& run, FileCodingResult result, int placeError) {
  if (placeError == 0) return result;
  return Failure(FsIsAlreadyExists(run.files, placeError) ? FileStepOutputExists
                                                          : FileStepReplaceOutput,
                 placeError, result.size);
}

// After an output was named: its folder's flush (flushError its outcome). The output
// stays, complete, but a name that is not on the disk may not survive a power cut, so
// the run does not count as done (its input must not be removed on its word).
FileCodingResult FolderFlushed(FileCodingResult result, int flushError) {
  if (result.failedStep != FileStepNone || flushError == 0) return result;
  return Failure(FileStepFlushFolder, flushError, result.size);
}

// Flushes and names the output of a run that succeeded, or removes it.
FileCodingResult FinishOutput(FileRun* run, OutputFile* output, FileCodingResult result) {
  const FileCodingRequest& request = run->request;
  const FileSystem* files = run->files;
  if (output == nullptr) return result;
  result = KeepTimes(run, output, result);
  const int flushed = result.failedStep == FileStepNone ? FsFlushOutput(files, output) : 0;
  result = ReadyToName(run, output, result, flushed);
  if (result.failedStep != FileStepNone) return result;
  const bool named = request.output == OutputNamed;
  result = Placed(*run, result,
                  FsPlaceOutput(files, output, request.outputPath, request.replaceExisting));
  if (result.failedStep != FileStepNone || !named) return result;
  int folder = 0;
  FsFlushFolders(files, &request.outputPath, 1, &folder);
  return FolderFlushed(result, folder);
}

void CloseRunInput(FileRun* run) {
  if (run->input != nullptr) FsCloseInput(run->files, run->input);
  run->input = nullptr;
}

// Forgets the run's key stream.
void WipeKey(FileRun* run) {
  WipeBytes(&run->key, sizeof run->key);
  run->keyed = false;
}

// Opens the run's input: opened, where its caller opened it already, or standard input,
// or the named file.
int OpenRunInput(FileRun* run, InputFile* opened) {
  const FileCodingRequest& request = run->request;
  if (opened != nullptr) {
    run->input = opened;
    return 0;
  }
  const int error = request.input == InputStandard
                        ? FsOpenStandardInput(run->files, &run->input)
                        : FsOpenInput(run->files, request.inputPath, &run->input);
  if (error != 0) run->input = nullptr;
  return error;
}

}  // namespace

FileCodingResult PrepareFileRun(const FileCodingRequest& request, FileRun** prepared) {
  *prepared = nullptr;
  const FileSystem* files = request.files != nullptr ? request.files : SystemFileSystem();
  std::unique_ptr<FileRun> run(new (std::nothrow) FileRun);
  if (!run) {
    if (request.openedInput != nullptr) FsCloseInput(files, request.openedInput);
    return Failure(FileStepMemory, 0, 0);
  }
  run->request = request;
  run->request.openedInput = nullptr;
  run->files = files;
  // The key stream is built once, here, where the password is known already: its check
  // comes first, and the coding uses it.
  if (request.password != nullptr) {
    const CodingStatus status = BuildKeyStream(request.password, &run->key);
    if (status != CodingOk) {
      WipeKey(run.get());
      if (request.openedInput != nullptr) FsCloseInput(files, request.openedInput);
      return FileCodingResult{FileStepPassword, status, 0, 0};
    }
    run->keyed = true;
  }
  const int error = OpenRunInput(run.get(), request.openedInput);
  if (error != 0) {
    WipeKey(run.get());
    return Failure(FileStepOpenInput, error, 0);
  }
  FileCodingResult result = Success(0);
  if (request.input == InputStandard) {
    // Nothing to check, but which file it is where it is one (the output may be it).
    if (FsDescribeInput(files, run->input, &run->facts) != 0) run->facts = InputFacts{};
    run->facts.size = 0;
  } else {
    result = CheckInput(run.get());
  }
  if (result.failedStep == FileStepNone && request.output == OutputNamed &&
      !request.outputFolderLater) {
    result = CheckOutput(run.get());
  }
  if (result.failedStep != FileStepNone) {
    WipeKey(run.get());
    CloseRunInput(run.get());
    return result;
  }
  *prepared = run.release();
  return result;
}

void ParkFileRun(FileRun* run) {
  if (run->input == nullptr || run->request.input != InputNamed || !run->facts.identified) return;
  CloseRunInput(run);
  run->parked = true;
}

namespace {

// Opens a parked run's input again: it must be the very file that was checked, as it
// was (the same file by identity, with the same size and time), or the run stops as for
// an input that changed.
FileCodingResult Unpark(FileRun* run) {
  const FileSystem* files = run->files;
  const InputFacts checked = run->facts;
  const int error = FsOpenInput(files, run->request.inputPath, &run->input);
  if (error != 0) {
    run->input = nullptr;
    return Failure(FileStepOpenInput, error, checked.size);
  }
  run->parked = false;
  InputFacts now{};
  if (FsDescribeInput(files, run->input, &now) != 0 || !now.identified ||
      now.device != checked.device || now.node != checked.node || now.size != checked.size ||
      now.modified != checked.modified) {
    CloseRunInput(run);
    return Failure(FileStepInputChanged, 0, checked.size);
  }
  return Success(checked.size);
}

// The run's key stream: from the password given now, else the one prepared.
FileCodingResult KeyRun(FileRun* run, const char* password) {
  if (password != nullptr) {
    const CodingStatus status = BuildKeyStream(password, &run->key);
    run->keyed = status == CodingOk;
    if (status != CodingOk) return FileCodingResult{FileStepPassword, status, 0, 0};
  }
  if (!run->keyed) return FileCodingResult{FileStepPassword, CodingEmptyPassword, 0, 0};
  return Success(run->facts.size);
}

// Codes the open input with the run's key and member tables, in pieces side by side or
// in order.
FileCodingResult CodeOpenRun(FileRun* run, CodingTables* tables, OutputFile** output) {
  const FileCodingRequest& request = run->request;
  const unsigned threads = request.threads != 0 ? request.threads : CoresToCodeOn();
  FileCodingResult result;
  run->positional = CodesSideBySide(*run, threads);
  if (run->positional) {
    Crew* crew = StartCrew(threads);
    result = CodeSideBySide(run, tables, crew, output);
    EndCrew(crew);
  } else {
    StreamCoder coder;
    StartStreamCoder(&coder, run->key, request.encoding, threads, tables);
    result = CodeInOrder(run, &coder, output);
    EndStreamCoder(&coder);  // ends its threads, wipes its copy of the key
  }
  if (result.failedStep == FileStepNone && !FromStream(*run) && request.output != OutputNone) {
    result = CheckInputUnchanged(run);
  }
  return result;
}

// Codes a prepared run up to its finish: *output is what was written (null where
// nothing was), still to be flushed and named, or removed where the result failed.
FileCodingResult CodeRun(FileRun* run, const char* password, CodingTables* lent,
                         OutputFile** output) {
  *output = nullptr;
  if (run->coded) return Failure(FileStepCodedTwice, 0, run->facts.size);
  run->coded = true;
  FileCodingResult result = KeyRun(run, password);
  if (result.failedStep == FileStepNone && run->parked) result = Unpark(run);
  if (result.failedStep == FileStepNone && run->input == nullptr) {
    result = Failure(FileStepOpenInput, 0, run->facts.size);
  }
  const FileCodingRequest& request = run->request;
  if (result.failedStep == FileStepNone && request.output == OutputNamed &&
      request.outputFolderLater) {
    result = CheckOutput(run);
  }
  if (result.failedStep == FileStepNone) {
    // The tables derived from the key are the caller's where it lends them (a batch
    // under one password builds them once), else the run's, wiped here.
    CodingTables* tables = lent != nullptr ? lent : MakeCodingTables();
    result = CodeOpenRun(run, tables, output);
    if (lent == nullptr) WipeCodingTables(tables);
  }
  CloseRunInput(run);
  WipeKey(run);
  return result;
}

}  // namespace

FileCodingResult CodeFileRun(FileRun* run, const char* password, CodingTables* tables) {
  OutputFile* output = nullptr;
  const FileCodingResult result = CodeRun(run, password, tables, &output);
  return FinishOutput(run, output, result);
}

FileCodingResult CodeFileRunHeld(FileRun* run, const char* password, CodingTables* tables) {
  OutputFile* output = nullptr;
  FileCodingResult result = CodeRun(run, password, tables, &output);
  const FileSystem* files = run->files;
  if (output == nullptr || run->request.output != OutputNamed ||
      !FsVanishesUnplaced(files, output)) {
    return FinishOutput(run, output, result);
  }
  result = KeepTimes(run, output, result);
  if (result.failedStep != FileStepNone) {
    FsDiscardOutput(files, output);
    return result;
  }
  run->held = output;
  return result;
}

bool HoldsOutput(const FileRun* run) { return run != nullptr && run->held != nullptr; }

void FinishFileRuns(FileRun* const* runs, std::size_t count, FileCodingResult* results) {
  std::vector<std::size_t> which;
  std::vector<OutputFile*> outputs;
  for (std::size_t i = 0; i < count; ++i) {
    if (runs[i]->held == nullptr) continue;
    which.push_back(i);
    outputs.push_back(runs[i]->held);
    runs[i]->held = nullptr;  // the output is the finish's from here
  }
  if (which.empty()) return;
  const FileSystem* files = runs[which[0]]->files;
  const std::size_t n = which.size();

  // Every output on the disk before any of them is named.
  std::vector<int> errors(n, 0);
  FsFlushOutputs(files, outputs.data(), n, errors.data());
  std::vector<std::size_t> ready;
  for (std::size_t k = 0; k < n; ++k) {
    FileRun* run = runs[which[k]];
    results[which[k]] = ReadyToName(run, outputs[k], Success(run->facts.size), errors[k]);
    if (results[which[k]].failedStep == FileStepNone) ready.push_back(k);
  }

  std::vector<OutputFile*> placing;
  std::vector<const char*> paths;
  std::unique_ptr<bool[]> replace(new bool[ready.size() + 1]);
  for (std::size_t r = 0; r < ready.size(); ++r) {
    const FileRun* run = runs[which[ready[r]]];
    placing.push_back(outputs[ready[r]]);
    paths.push_back(run->request.outputPath);
    replace[r] = run->request.replaceExisting;
  }
  std::vector<int> placed(ready.size(), 0);
  FsPlaceOutputs(files, placing.data(), paths.data(), replace.get(), ready.size(), placed.data());
  std::vector<const char*> named;
  std::vector<std::size_t> namedRuns;
  for (std::size_t r = 0; r < ready.size(); ++r) {
    const std::size_t i = which[ready[r]];
    results[i] = Placed(*runs[i], results[i], placed[r]);
    if (results[i].failedStep == FileStepNone) {
      named.push_back(paths[r]);
      namedRuns.push_back(i);
    }
  }
  // The names on the disk: one flush of each folder that got one.
  std::vector<int> folders(named.size(), 0);
  FsFlushFolders(files, named.data(), named.size(), folders.data());
  for (std::size_t k = 0; k < named.size(); ++k) {
    results[namedRuns[k]] = FolderFlushed(results[namedRuns[k]], folders[k]);
  }
}

InputFacts InputFactsOf(const FileRun* run) { return run->facts; }

void EndFileRun(FileRun* run) {
  if (run == nullptr) return;
  if (run->held != nullptr) FsDiscardOutput(run->files, run->held);
  CloseRunInput(run);
  WipeKey(run);
  delete run;
}

FileCodingResult CodeFile(const FileCodingRequest& request) {
  FileRun* run = nullptr;
  FileCodingResult result = PrepareFileRun(request, &run);
  if (result.failedStep == FileStepNone) result = CodeFileRun(run, nullptr);
  EndFileRun(run);
  return result;
}

const char* FileCodingStepText(FileCodingStep step) {
  switch (step) {
    case FileStepNone: return "success";
    case FileStepPassword: return "the password cannot be used";
    case FileStepOpenInput: return "cannot open the input";
    case FileStepInputSize: return "cannot learn the input's size";
    case FileStepInputNotRegular: return "the input is not a regular file";
    case FileStepEmptyInput: return "the input is empty";
    case FileStepInputTooLarge: return "the input is larger than 2147483647 bytes";
    case FileStepSameFile: return "the output is the input itself";
    case FileStepOutputExists: return "the output exists";
    case FileStepOutputNotRegular: return "the output is not a regular file";
    case FileStepMemory: return "out of memory";
    case FileStepReadInput: return "cannot read the input";
    case FileStepInputChanged: return "the input changed while it was read";
    case FileStepCreateOutput: return "cannot create the output";
    case FileStepWriteOutput: return "cannot write the output";
    case FileStepReplaceOutput: return "cannot put the output in place";
    case FileStepCancelled: return "stopped on request";
    case FileStepRefused: return "the start of the result was refused";
    case FileStepFlushFolder: return "the output's folder could not be flushed to the disk";
    case FileStepCodedTwice: return "the run was coded already";
  }
  return "unknown failure";
}
