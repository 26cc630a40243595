// libFuzzer target for the coding passes: any password and data must come back from
// encode then decode, CodeBuffer's fast runs must give the reference passes' bytes, a
// stream cut into chunks must give the bytes of one call, and a run far into the data
// must give one StepOffset per byte. Any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "key_stream.h"
#include "code_buffer.h"
#include "format.h"
#include "runs.h"
#include "stream_coder.h"
#include "step_by_step.h"

namespace {


void Check(bool ok, const char* what, std::size_t length, std::size_t passwordLength) {
  if (ok) return;
  std::fprintf(stderr, "roundtrip_fuzz: %s (data of %zu bytes, password of %zu bytes)\n", what, length,
               passwordLength);
  std::abort();
}

// Codes data as a stream in chunks whose sizes come from a small generator fed by the
// input itself, so that every input always splits the same way.
std::vector<std::uint8_t> CodeInChunks(const std::string& password, bool encoding,
                                       std::vector<std::uint8_t> data, std::uint32_t seed) {
  StreamCoder coder;
  if (StartStreamCoder(&coder, password.c_str(), encoding) != CodingOk) std::abort();
  std::size_t done = 0;
  while (done < data.size()) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t left = data.size() - done;
    // Mostly short chunks (inside one turn of the key), now and then a long one.
    const std::size_t limit = (seed >> 28) == 0 ? left : 17;
    std::size_t chunk = (seed >> 8) % (limit + 1);
    if (chunk > left) chunk = left;
    if (StreamCode(&coder, data.data() + done, chunk) != CodingOk) std::abort();
    done += chunk;
  }
  EndStreamCoder(&coder);
  return data;
}

}  // namespace

// The input: one byte for the password's length (1 to 255), four for the position of
// a run far into the data (little-endian), then the password (a NUL becomes 0x80, so
// the text is not cut), and the rest are the data.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  constexpr std::size_t header = 5;
  if (size < header + 1) return 0;
  std::size_t passwordLength = 1 + input[0] % MaxPasswordLength;
  std::uint32_t runStart = static_cast<std::uint32_t>(input[1]) | static_cast<std::uint32_t>(input[2]) << 8 |
                           static_cast<std::uint32_t>(input[3]) << 16 | static_cast<std::uint32_t>(input[4]) << 24;
  if (passwordLength > size - header) passwordLength = size - header;
  std::string password(reinterpret_cast<const char*>(input + header), passwordLength);
  for (char& c : password) {
    if (c == '\0') c = static_cast<char>(0x80);
  }
  const std::vector<std::uint8_t> plain(input + header + passwordLength, input + size);
  const std::size_t n = plain.size();
  const std::uint32_t length = static_cast<std::uint32_t>(n);

  KeyStream key;
  Check(BuildKeyStream(password.c_str(), &key) == CodingOk, "password refused", n, passwordLength);
  if (n == 0) {
    std::uint8_t guard = 0x5A;
    Check(CodeBuffer(&guard, 0, password.c_str(), 1) == CodingOk && guard == 0x5A, "length 0 coded",
          n, passwordLength);
    return 0;
  }

  std::vector<std::uint8_t> coded = plain, reference = plain;
  Check(CodeBuffer(coded.data(), length, password.c_str(), 1) == CodingOk, "encoding refused", n,
        passwordLength);
  EncodeReference(key, reference.data(), n);
  Check(coded == reference, "encoding differs from the reference", n, passwordLength);

  std::vector<std::uint8_t> decoded = coded;
  Check(CodeBuffer(decoded.data(), length, password.c_str(), 0) == CodingOk, "decoding refused", n,
        passwordLength);
  Check(decoded == plain, "decoding did not restore the data", n, passwordLength);

  // Decoding data that were never encoded: fast and reference still agree.
  std::vector<std::uint8_t> raw = plain, rawReference = plain;
  CodeBuffer(raw.data(), length, password.c_str(), 0);
  DecodeReference(key, rawReference.data(), n);
  Check(raw == rawReference, "decoding differs from the reference", n, passwordLength);

  const std::uint32_t seed = static_cast<std::uint32_t>(n) * 2654435761u ^ input[size - 1];
  Check(CodeInChunks(password, true, plain, seed) == coded, "chunked encoding differs", n, passwordLength);
  Check(CodeInChunks(password, false, coded, seed + 1) == plain, "chunked decoding differs", n,
        passwordLength);

  // The data as a run at a position anywhere up to the last one that can be coded.
  runStart %= static_cast<std::uint32_t>(MaxCodedLength - n + 1);
  const std::uint8_t before = input[0];
  for (bool encoding : {true, false}) {
    std::vector<std::uint8_t> fast = plain, slow = plain;
    std::uint8_t previous = before;
    if (encoding) {
      EncodeRun(key, fast.data(), n, runStart, &previous);
    } else {
      DecodeRun(key, fast.data(), n, runStart, &previous);
    }
    CodeStepByStep(key, slow.data(), n, runStart, before, encoding);
    Check(fast == slow, encoding ? "EncodeRun far into the data differs" : "DecodeRun far into the data differs",
          n, passwordLength);
  }
  return 0;
}
