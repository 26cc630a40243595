// libFuzzer target for the password-line reader of the command-line tool (what
// --password-file reads): any file contents. The password is the first line without
// its LF or CRLF, taken only when it has 1 to 255 bytes and no NUL; anything else is
// refused, and nothing is written past the password's capacity. Any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "password.h"

namespace {

void Check(bool ok, const char* what, std::size_t size) {
  if (ok) return;
  std::fprintf(stderr, "password_line_fuzz: %s (input of %zu bytes)\n", what, size);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* stream = std::tmpfile();
  if (!stream) return 0;
  if (size > 0 && std::fwrite(data, 1, size, stream) != size) std::abort();
  std::rewind(stream);

  char password[PasswordCapacity + 16];
  std::memset(password, 'x', sizeof password);
  const ExitCode code = ReadFirstLine(stream, "the fuzzed file", std::string(), password);
  std::fclose(stream);

  // The rule, stated once more on the whole input.
  // Only a CR right before the LF belongs to the line break; a lone CR at the end of
  // the input is part of the password.
  std::string line(reinterpret_cast<const char*>(data), size);
  const std::size_t feed = line.find('\n');
  line = line.substr(0, feed);
  if (feed != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
  const bool usable = !line.empty() && line.size() <= MaxPasswordLength &&
                      line.find('\0') == std::string::npos;

  Check(password[PasswordCapacity] == 'x', "the password overran its capacity", size);
  if (usable) {
    Check(code == ExitSuccess, "a usable first line was refused", size);
    Check(line == password, "the password is not the first line", size);
  } else {
    Check(code == ExitPasswordRefused, "an unusable first line was not refused", size);
  }
  return 0;
}
