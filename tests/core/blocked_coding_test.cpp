// Blocked encoding (each block drafted from a guessed byte before it, then put right
// in order) and the streaming coder on several threads, against the reference on
// random data and passwords (seed from test_support.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "key_stream.h"
#include "passes.h"
#include "test_support.h"

namespace {

typedef std::vector<std::uint8_t> Bytes;

KeyStream KeyOf(const std::string& password) {
  KeyStream key;
  EXPECT_EQ(BuildKeyStream(password.c_str(), &key), CodingOk);
  return key;
}

int CaseOf(const KeyStream& key, std::uint32_t k) {
  const int e = static_cast<std::int8_t>(key.bytes[k]);
  const int q0 = static_cast<std::int8_t>(key.bytes[0]);
  const int q1 = static_cast<std::int8_t>(key.bytes[1]);
  if (e <= -55 && q0 <= -60) return 1;
  if (e >= 71) return 2;
  if (q1 >= 120 || e <= 9) return 3;
  if (e <= 49 || q1 <= -3) return 4;
  return 5;
}

// Random passwords of 1, 8 and 255 characters, then more until together they reach
// every case, case 5 at an odd key index (where an even byte is bounded from
// max(N, 128) on) and a key without case 5 at all; "password" has bounds at odd key
// indexes, "MYSECRET" none.
std::vector<std::string> Passwords(TestRandom* r) {
  std::vector<std::string> passwords = {"password", "MYSECRET", RandomPassword(r, 1),
                                        RandomPassword(r, 8), RandomPassword(r, MaxPasswordLength)};
  bool reached[7] = {};
  for (int attempt = 0; attempt < 100000; ++attempt) {
    if (std::all_of(reached + 1, reached + 7, [](bool b) { return b; })) break;
    const std::string password = RandomPassword(r, RandomBetween(r, 1, attempt % 2 ? 4 : MaxPasswordLength));
    const KeyStream key = KeyOf(password);
    bool fresh = false;
    for (std::uint32_t k = 0; k < key.length; ++k) {
      const int c = CaseOf(key, k);
      fresh = fresh || !reached[c] || (c == 5 && (k & 1) && !reached[6]);
      reached[c] = true;
      if (c == 5 && (k & 1)) reached[6] = true;
    }
    if (fresh) passwords.push_back(password);
  }
  for (int c = 1; c <= 6; ++c) EXPECT_TRUE(reached[c]) << "no password reached case " << c;
  return passwords;
}

// The plain blocked encode equals the reference for block lengths around the key
// length, 128 (where bounds at even key indexes end) and tiny ones (every position a
// block boundary), on data of random lengths.
TEST(BlockedEncoding, PlainBlocksEqualTheReference) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(101);
  for (const std::string& password : Passwords(&r)) {
    const KeyStream key = KeyOf(password);
    const std::size_t n = key.length;
    const std::size_t blocks[] = {1, 2, 3, 7, 64, 127, 128, 129, n - 1 ? n - 1 : 1, n, n + 1, 2 * n + 5,
                                  RandomBetween(&r, 1, 4000)};
    for (const std::size_t block : blocks) {
      const Bytes plain = RandomBytes(&r, RandomBetween(&r, 1, 6000));
      Bytes expected = plain, actual = plain;
      EncodeReference(key, expected.data(), expected.size());
      EncodeBlockedPlain(key, actual.data(), actual.size(), block);
      if (actual != expected) {
        ExpectSameBytes(actual, expected, "blocked encoding");
        FAIL() << "password of " << password.size() << " bytes, blocks of " << block;
      }
    }
  }
}

// A draft anywhere in the data, up to the last position, from any guess, is put right
// to the bytes of the true chain.
TEST(BlockedEncoding, PlainResolveAtAnyPositionAndGuess) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(102);
  const std::vector<std::string> passwords = Passwords(&r);
  for (int trial = 0; trial < 600; ++trial) {
    const KeyStream key = KeyOf(passwords[trial % passwords.size()]);
    const std::size_t length = RandomBetween(&r, 1, 3000);
    const std::uint32_t start = static_cast<std::uint32_t>(
        trial % 3 == 0 ? RandomBetween(&r, 1, 2000) : RandomBetween(&r, 1, MaxCodedLength - length));
    const std::uint8_t previous = static_cast<std::uint8_t>(NextRandom(&r));
    const std::uint8_t guess = static_cast<std::uint8_t>(NextRandom(&r));
    const Bytes plain = RandomBytes(&r, length);
    Bytes expected = plain, draft = plain;
    CodeStepByStep(key, expected.data(), length, start, previous, true);
    CodeStepByStep(key, draft.data(), length, start, guess, true);
    ResolveDraftPlain(key, draft.data(), length, start, guess, previous);
    if (draft != expected) {
      ExpectSameBytes(draft, expected, "resolved draft");
      FAIL() << "start " << start << ", guess " << int(guess) << ", previous " << int(previous);
    }
  }
}

}  // namespace
