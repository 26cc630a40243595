// Properties of the coding passes over generated inputs, with RapidCheck: round trip,
// CodeBuffer equals the reference passes, any split of a stream equals one call, runs
// at any position equal one step per byte, other passwords give other bytes, two
// codings undo in reverse order, and the key stream's closed form. A failing case is
// shrunk to a small one before it is shown; the generator is seeded from the run's
// printed seed (VELTRAX_TEST_SEED), so the same seed repeats a failure. Native builds
// only: RapidCheck is a library of the build machine.
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "key_stream.h"
#include "code_buffer.h"
#include "format.h"
#include "runs.h"
#include "stream_coder.h"
#include "step_by_step.h"
#include "test_support.h"

namespace {

typedef std::vector<std::uint8_t> Bytes;

// Runs a property as the body of the current test, seeded from the run's seed and the
// test's name; a failure shows the shrunk case and the seed that repeats it.
template <class Testable>
void CheckProperty(const std::string& name, Testable testable) {
  // RapidCheck prints its configuration once: let it show the run's seed too.
  setenv("RC_PARAMS", ("seed=" + std::to_string(TestSeed())).c_str(), 0);
  rc::detail::TestMetadata metadata;
  metadata.id = name;
  metadata.description = name;
  rc::detail::TestParams params;
  std::uint64_t mixed = static_cast<std::uint64_t>(TestSeed()) << 32;
  for (char c : name) mixed = mixed * 1099511628211ull + static_cast<unsigned char>(c);
  params.seed = mixed;
  const rc::detail::TestResult result =
      rc::detail::checkProperty(rc::detail::toProperty(testable), metadata, params);
  if (!result.is<rc::detail::SuccessResult>()) {
    std::ostringstream text;
    rc::detail::printResultMessage(result, text);
    ADD_FAILURE() << text.str() << "\n(VELTRAX_TEST_SEED=" << TestSeed() << " repeats this run)";
  }
}

#define PROPERTY(Suite, Name, ArgList)                                    \
  void Property_##Suite##_##Name ArgList;                                 \
  TEST(Suite, Name) {                                                     \
    CheckProperty(#Suite "." #Name, &Property_##Suite##_##Name);          \
  }                                                                       \
  void Property_##Suite##_##Name ArgList

// A password of 1 to 255 bytes, none of them NUL; shrinks towards short, low bytes.
std::string GenPassword(std::size_t longest = MaxPasswordLength) {
  const auto length = *rc::gen::inRange<std::size_t>(1, longest + 1);
  return *rc::gen::container<std::string>(
      length, rc::gen::map(rc::gen::inRange(1, 256), [](int b) { return static_cast<char>(b); }));
}

// Data of low to high bytes, both included.
Bytes GenData(std::size_t low, std::size_t high) {
  const auto length = *rc::gen::inRange<std::size_t>(low, high + 1);
  return *rc::gen::container<Bytes>(length, rc::gen::arbitrary<std::uint8_t>());
}

std::uint32_t Length32(const Bytes& data) { return static_cast<std::uint32_t>(data.size()); }

Bytes Coded(Bytes data, const std::string& password, bool encoding) {
  RC_ASSERT(CodeBuffer(data.data(), Length32(data), password.c_str(), encoding ? 1 : 0) == CodingOk);
  return data;
}

PROPERTY(Properties, DecodingRestoresWhatEncodingWasGiven, ()) {
  const std::string password = GenPassword();
  const Bytes plain = GenData(1, 3000);
  RC_ASSERT(Coded(Coded(plain, password, true), password, false) == plain);
}

// The fast runs that CodeBuffer uses give the reference passes' bytes, in both
// directions and on data that were never encoded.
PROPERTY(Properties, CodeBufferEqualsTheReference, ()) {
  const std::string password = GenPassword();
  const Bytes input = GenData(1, 3000);
  const bool encoding = *rc::gen::arbitrary<bool>();
  KeyStream key;
  RC_ASSERT(BuildKeyStream(password.c_str(), &key) == CodingOk);
  Bytes reference = input;
  if (encoding) {
    EncodeReference(key, reference.data(), reference.size());
  } else {
    DecodeReference(key, reference.data(), reference.size());
  }
  RC_ASSERT(Coded(input, password, encoding) == reference);
}

// Coding a stream in chunks of any sizes, empty chunks included, gives the bytes of
// one call over the whole, in both directions.
PROPERTY(Properties, AnySplitOfAStreamEqualsOneCall, ()) {
  const std::string password = GenPassword();
  const Bytes input = GenData(1, 3000);
  const bool encoding = *rc::gen::arbitrary<bool>();
  const auto chunks = *rc::gen::container<std::vector<std::size_t>>(rc::gen::inRange<std::size_t>(0, 600));
  Bytes chunked = input;
  StreamCoder coder;
  RC_ASSERT(StartStreamCoder(&coder, password.c_str(), encoding) == CodingOk);
  const CoderEnd end{&coder};
  std::size_t done = 0;
  for (std::size_t i = 0; done < input.size(); ++i) {
    const std::size_t chunk = std::min(i < chunks.size() ? chunks[i] : input.size(), input.size() - done);
    RC_ASSERT(StreamCode(&coder, chunked.data() + done, chunk) == CodingOk);
    done += chunk;
    RC_ASSERT(coder.position == done);
  }
  RC_ASSERT(chunked == Coded(input, password, encoding));
}

// The fast runs at any position of the data, far beyond what a buffer in a test can
// reach, equal one StepOffset per byte: what CodeFile and StreamCode rely on.
PROPERTY(Properties, RunsAtAnyPositionEqualOneStepPerByte, ()) {
  const std::string password = GenPassword();
  const Bytes input = GenData(1, 1200);
  const auto start = *rc::gen::oneOf(
      rc::gen::inRange<std::uint32_t>(0, 5000),
      rc::gen::inRange<std::uint32_t>(0, static_cast<std::uint32_t>(MaxCodedLength - input.size() + 1)));
  const auto previous = *rc::gen::arbitrary<std::uint8_t>();
  const bool encoding = *rc::gen::arbitrary<bool>();
  KeyStream key;
  RC_ASSERT(BuildKeyStream(password.c_str(), &key) == CodingOk);
  Bytes fast = input, plain = input;
  std::uint8_t last = previous;
  if (encoding) {
    EncodeRun(key, fast.data(), fast.size(), start, &last);
  } else {
    DecodeRun(key, fast.data(), fast.size(), start, &last);
  }
  CodeStepByStep(key, plain.data(), plain.size(), start, previous, encoding);
  RC_ASSERT(fast == plain);
  RC_ASSERT(last == (encoding ? fast.back() : input.back()));  // the coded byte handed on
}

// Decoding with another password reports nothing and gives other bytes; decoding data
// that were never encoded does the same.
PROPERTY(Properties, AnotherPasswordGivesOtherBytesWithoutError, ()) {
  const std::string password = GenPassword(40);
  const Bytes plain = GenData(64, 3000);
  std::string other = password;
  const auto at = *rc::gen::inRange<std::size_t>(0, other.size());
  other[at] = static_cast<char>(static_cast<unsigned char>(other[at]) % 255 + 1);  // another non-NUL byte
  RC_ASSERT(Coded(Coded(plain, password, true), other, false) != plain);
  RC_ASSERT(Coded(plain, password, false) != plain);
}

// Each decoding undoes the latest encoding: encode twice, decode twice, the plain data
// are back. With two different passwords the decodings go in reverse order.
PROPERTY(Properties, TwoEncodingsAreUndoneByTwoDecodings, ()) {
  const Bytes plain = GenData(1, 3000);
  const std::string first = GenPassword();
  const std::string second = *rc::gen::arbitrary<bool>() ? first : GenPassword();
  const Bytes once = Coded(plain, first, true);
  const Bytes twice = Coded(once, second, true);
  RC_ASSERT(Coded(twice, second, false) == once);
  RC_ASSERT(Coded(once, first, false) == plain);
}

// The key stream against its closed form, worked out here on whole numbers:
// K[2i] = T_i + 2c + 2i + S and K[2i+1] = c + 2i + 1 + S modulo 256, with T_i the running
// sum before byte i and S the final sum. Bytes above 127 count as unsigned.
PROPERTY(Properties, KeyStreamFollowsItsClosedForm, ()) {
  const std::string password = GenPassword();
  KeyStream key;
  RC_ASSERT(BuildKeyStream(password.c_str(), &key) == CodingOk);
  RC_ASSERT(key.length == 2 * password.size());
  unsigned sum = KeySeed;
  for (char c : password) sum += static_cast<unsigned char>(c);
  RC_ASSERT(key.keySum == sum % 256);
  unsigned before = KeySeed;
  for (std::size_t n = 0; n < password.size(); ++n) {
    const unsigned c = static_cast<unsigned char>(password[n]);
    RC_ASSERT(key.bytes[2 * n] == (before + 2 * c + 2 * n + sum) % 256);
    RC_ASSERT(key.bytes[2 * n + 1] == (c + 2 * n + 1 + sum) % 256);
    before += c;
  }
}

}  // namespace
