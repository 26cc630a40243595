// Codes one file through the core's file coder (CodeFile), without the command-line
// tool around it: scripts/bench times it beside `veltrax` and `cp`.
// Usage: code_file_driver encode|decode INPUT OUTPUT, password in VELTRAX_PASSWORD;
// VELTRAX_THREADS=N codes on N threads (default: one per core); VELTRAX_NO_WRITEBACK=1
// leaves out the early writeback to the disk; VELTRAX_IN_ORDER=1 reads and writes in
// order only (no decoding in pieces side by side).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_access.h"
#include "file_coder.h"

int main(int argc, char** argv) {
  const char* password = std::getenv("VELTRAX_PASSWORD");
  if (argc != 4 || password == nullptr ||
      (std::strcmp(argv[1], "encode") != 0 && std::strcmp(argv[1], "decode") != 0)) {
    std::fputs("usage: VELTRAX_PASSWORD=... code_file_driver encode|decode INPUT OUTPUT\n", stderr);
    return 2;
  }
  FileSystem files = *SystemFileSystem();
  if (std::getenv("VELTRAX_NO_WRITEBACK") != nullptr) files.startWriteback = nullptr;
  FileCodingRequest request = {};
  if (const char* threads = std::getenv("VELTRAX_THREADS")) {
    request.threads = static_cast<unsigned>(std::strtoul(threads, nullptr, 10));
  }
  request.inOrder = std::getenv("VELTRAX_IN_ORDER") != nullptr;
  request.files = &files;
  request.inputPath = argv[2];
  request.outputPath = argv[3];
  request.password = password;
  request.encoding = std::strcmp(argv[1], "encode") == 0;
  request.replaceExisting = true;
  const FileCodingResult result = CodeFile(request);
  if (result.failedStep != FileStepNone) {
    std::fprintf(stderr, "code_file_driver: %s (system error %d)\n", FileCodingStepText(result.failedStep),
                 result.systemError);
    return 1;
  }
  return 0;
}
