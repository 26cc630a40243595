// The start button's file operation: takes the file name and the password from the
// window, codes the file through the core's file coder (chunked, into a temporary
// file moved over the output only once complete) and reports the outcome in a box.
#include "file_operation.h"

#include "app_state.h"
#include "file_coder.h"
#include "texts.h"

MessageBoxFunction ShowMessage = MessageBoxA;
PauseFunction PauseBeforeDecoding = Sleep;

namespace {

// Copies a field's text into buffer; an empty field (or none) gives the empty text.
void TakeFieldText(HWND field, char* buffer, int capacity) {
  const int length = GetWindowTextA(field, buffer, capacity);
  buffer[length > 0 ? length : 0] = '\0';
}

// A failure of the operation: an error box owned by the main window.
bool Refuse(const char* text) {
  ShowMessage(AppState.hwndMain, text, ErrorCaptionText, MB_OK | MB_ICONERROR);
  return false;
}

// The box for a run of the file coder that stopped. Two input failures keep their
// own captions and have no owner window, as they always had; everything else is an
// ordinary failure under "Ошибочка вышла." owned by the main window.
bool ReportFailure(const FileCodingResult& result) {
  switch (result.failedStep) {
    case FileStepInputSize:
      ShowMessage(nullptr, SizeFailureText, SizeFailureCaptionText, MB_OK | MB_ICONERROR);
      return false;
    case FileStepEmptyInput:
      ShowMessage(nullptr, EmptyFileText, EmptyFileCaptionText, MB_OK | MB_ICONERROR);
      return false;
    case FileStepPassword: return Refuse(EnterPasswordText);
    // Whatever keeps the input from being opened as a file to read, a device or pipe
    // included, is told as a file that cannot be found.
    case FileStepOpenInput:
    case FileStepInputNotRegular: return Refuse(NotFoundText);
    case FileStepInputTooLarge: return Refuse(FileTooLargeText);
    case FileStepMemory: return Refuse(OutOfMemoryText);
    case FileStepReadInput:
    case FileStepInputChanged: return Refuse(ReadFailedText);
    // The output names the input itself (through another spelling of the same file),
    // is a folder or device, or cannot be created, written or moved in place.
    default: return Refuse(WriteFailedText);
  }
}

}  // namespace

bool RunFileOperation(char* fileName, char* password) {
  TakeFieldText(AppState.hwndFileName, fileName, FileNameCapacity);
  // While a mask of dots shows, the field is read-only and the password that was
  // typed before the mask is in PasswordBuffer already: the dots are no password.
  if (AppState.MaskState == 0) TakeFieldText(AppState.hwndPassword, password, PasswordCapacity);

  // One reading of the mode decides the direction, the output name and the report.
  const bool encoding = AppState.EncodeMode != 0;

  char outputName[MAX_PATH];
  switch (MakeOutputName(fileName, encoding, outputName, sizeof outputName)) {
    case NameOk: break;
    case NameTooLong: return Refuse(NameTooLongText);
    case NameTooShort: return Refuse(NameTooShortText);
  }

  FileCodingRequest request = {};
  request.inputPath = fileName;
  request.outputPath = outputName;
  request.password = password;
  request.encoding = encoding;
  request.replaceExisting = true;  // the output is replaced without a question
  // Every check first (an empty password before the file is opened: "Введите пароль."),
  // so a failure is told at once; only a run that will code pauses before decoding.
  FileRun* run = nullptr;
  FileCodingResult result = PrepareFileRun(request, &run);
  if (result.failedStep == FileStepNone) {
    if (!encoding) PauseBeforeDecoding(DecodingPauseMilliseconds);
    result = CodeFileRun(run, nullptr);
  }
  EndFileRun(run);
  if (result.failedStep != FileStepNone) return ReportFailure(result);

  ShowMessage(AppState.hwndMain, encoding ? EncodedText : DecodedText, FinishedCaptionText,
              MB_OK | MB_ICONINFORMATION);
  return true;
}
