// Blocked encoding (each block drafted from a guessed byte before it, then put right
// in order) and the streaming coder on several threads, against the reference on
// random data and passwords (seed from test_support.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fast_passes.h"
#include "key_stream.h"
#include "format.h"
#include "plain_model.h"
#include "runs.h"
#include "stream_coder.h"
#include "test_support.h"

namespace {

typedef std::vector<std::uint8_t> Bytes;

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

// The fast resolve equals the plain one for every kernel set (and the per-byte loop),
// at random positions up to the last one, from random guesses, over lengths that
// reach the vector stretch and lengths that do not, and with the walk cut short.
TEST(BlockedEncoding, FastResolveEqualsThePlainOne) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(103);
  const std::vector<std::string> passwords = Passwords(&r);
  HeldTables tables;
  for (const FastPathChoice path : {FastPathPlain, FastPathBase, FastPathAvx2}) {
    if (!HasFastPath(path)) continue;
    SCOPED_TRACE(FastPathName(path));
    const FastRunSettings settings{path, FastRunMinimumDefault};
    for (int trial = 0; trial < 400; ++trial) {
      const KeyStream key = KeyOf(passwords[trial % passwords.size()]);
      const std::size_t length = trial % 4 == 0 ? RandomBetween(&r, 1, 300) : RandomBetween(&r, 1, 9000);
      const std::uint32_t start = static_cast<std::uint32_t>(
          trial % 3 == 0 ? RandomBetween(&r, 1, 3000) : RandomBetween(&r, 1, MaxCodedLength - length));
      const std::uint8_t previous = static_cast<std::uint8_t>(NextRandom(&r));
      const std::uint8_t guess = static_cast<std::uint8_t>(NextRandom(&r));
      Bytes draft = RandomBytes(&r, length);
      std::uint8_t carried = guess;
      EncodeRunWith(settings, tables.get(), key, draft.data(), length, start, &carried);
      Bytes expected = draft;
      ResolveDraftPlain(key, expected.data(), length, start, guess, previous);
      // Also with the walk cut short, where the rest is decoded and encoded again.
      const std::size_t walkLimit = trial % 5 == 0 ? RandomBetween(&r, 0, 16) : DraftWalkLimit;
      ResolveDraftWith(settings, tables.get(), key, draft.data(), length, start, guess, previous,
                       walkLimit);
      if (draft != expected) {
        ExpectSameBytes(draft, expected, "fast resolve");
        FAIL() << "start " << start << ", length " << length << ", guess " << int(guess) << ", previous "
               << int(previous) << ", walk limit " << walkLimit;
      }
    }
  }
}

// Keys without bounds whose two chains, once the bytes before a position differ in
// parity, never take the same rows again: every index in case 1 (the offset ignores
// the parity, so a draft is off by one constant difference, odd or even), and keys
// with an index whose rows depend on the parity but never turn the difference even.
struct NeverMeetingKey {
  std::string password;
  std::string cases;   // CaseOf at each key index
  bool ignoresParity;  // every index in case 1
};

const NeverMeetingKey NeverMeetingKeys[] = {
    {"z_", "1111", true},
    {"\xa2", "11", true},
    {"\x9c\xc1\x76\xa6\x74\xb9\xb7\x6c\xa4\x68\x9c\x64\x9a\x60\x9b\x5c\x9d\x5b\x9f\x65\x9b\x69\x97\x4d",
     std::string(48, '1'), true},
    {"\xbc\xc1\xf4", "112111", false},
    {"#\x8e", "1411", false},
};

std::string CasesOf(const KeyStream& key) {
  std::string cases;
  for (std::uint32_t k = 0; k < key.length; ++k) cases += static_cast<char>('0' + CaseOf(key, k));
  return cases;
}

// A draft of such a key, from a guess of either parity, is put right to the bytes
// of the true chain, at positions where the walk crosses max(N, 128) and far into
// the data, on runs too short for the vector pass and runs past the walk limit. The
// kernels tell a wasted draft only for an odd difference that the walk could not
// get past (never with every index in case 1); the per-byte loop has no vector pass.
TEST(BlockedEncoding, NeverMeetingKeysResolveToTheReference) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(107);
  HeldTables tables;
  for (const NeverMeetingKey& never : NeverMeetingKeys) {
    const KeyStream key = KeyOf(never.password);
    ASSERT_EQ(CasesOf(key), never.cases);
    for (const FastPathChoice path : {FastPathPlain, FastPathBase, FastPathAvx2}) {
      if (!HasFastPath(path)) continue;
      const FastRunSettings settings{path, FastRunMinimumDefault};
      for (const std::size_t length : {std::size_t{200}, DraftWalkLimit + 3000}) {
        for (const std::uint32_t start : {std::uint32_t{1}, std::uint32_t{100}, std::uint32_t{5000},
                                          static_cast<std::uint32_t>(MaxCodedLength - length)}) {
          for (const int parity : {0, 1}) {
            const std::uint8_t guess = static_cast<std::uint8_t>(NextRandom(&r));
            const std::uint8_t previous =
                static_cast<std::uint8_t>((guess + 2 * RandomBetween(&r, 1, 127) + parity));
            const Bytes plain = RandomBytes(&r, length);
            Bytes expected = plain, draft = plain;
            CodeStepByStep(key, expected.data(), length, start, previous, true);
            std::uint8_t carried = guess;
            EncodeRunWith(settings, tables.get(), key, draft.data(), length, start, &carried);
            const bool kept = ResolveDraftWith(settings, tables.get(), key, draft.data(), length,
                                               start, guess, previous, DraftWalkLimit);
            SCOPED_TRACE(std::string(FastPathName(path)) + ", cases " + never.cases + ", start " +
                         std::to_string(start) + ", length " + std::to_string(length) + ", guess " +
                         std::to_string(guess) + ", previous " + std::to_string(previous));
            ExpectSameBytes(draft, expected, "resolved draft");
            if (path != FastPathPlain) {
              EXPECT_EQ(kept, never.ignoresParity || parity == 0 || length <= DraftWalkLimit);
            }
          }
        }
      }
    }
  }
}

// Codes data through the coder (rewound to position `from` with the coded byte
// `before`) in the given chunk lengths, the rest in one last chunk.
Bytes CodeStream(StreamCoder* coder, bool encoding, const Bytes& input, const std::vector<std::size_t>& chunks,
                 std::uint64_t from = 0, std::uint8_t before = 0) {
  coder->encoding = encoding;
  coder->position = from;
  coder->previous = before;
  Bytes data = input;
  std::size_t done = 0;
  for (std::size_t chunk : chunks) {
    chunk = std::min(chunk, data.size() - done);
    EXPECT_EQ(StreamCode(coder, data.data() + done, chunk), CodingOk);
    done += chunk;
  }
  EXPECT_EQ(StreamCode(coder, data.data() + done, data.size() - done), CodingOk);
  EXPECT_EQ(coder->previous, encoding ? data.back() : input.back());
  return data;
}

// A started coder on the given number of threads, ended when the test is over.
struct Coder {
  StreamCoder coder;
  Coder(const std::string& password, unsigned threads,
        std::size_t share = ThreadShareMinimumDefault) {
    EXPECT_EQ(StartStreamCoder(&coder, password.c_str(), true, threads), CodingOk);
    coder.shareMinimum = share;
  }
  ~Coder() { EndStreamCoder(&coder); }
  Coder(const Coder&) = delete;
  Coder& operator=(const Coder&) = delete;
};

// With shares down to one byte, splits of short data into two chunks, each split
// again between 2, 3 and 4 threads, equal the reference both ways: the threads' parts
// start at every position of the key, in every case and row. Every split for the
// first two passwords (with and without bounds), random ones for
// the rest.
TEST(ThreadedStream, EverySplitOnEveryThreadCount) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(104);
  const std::vector<std::string> passwords = Passwords(&r);
  for (std::size_t which = 0; which < passwords.size(); ++which) {
    const std::string& password = passwords[which];
    const KeyStream key = KeyOf(password);
    const Bytes plain = RandomBytes(&r, 300);
    Bytes coded = plain;
    EncodeReference(key, coded.data(), coded.size());
    std::vector<std::size_t> splits;
    for (std::size_t split = 0; split <= plain.size(); ++split) {
      if (which < 2 || RandomBetween(&r, 0, 9) == 0) splits.push_back(split);
    }
    for (unsigned threads = 1; threads <= 4; ++threads) {
      Coder c(password, threads, 1);  // shares down to one byte
      for (const std::size_t split : splits) {
        for (const bool encoding : {true, false}) {
          const Bytes out = CodeStream(&c.coder, encoding, encoding ? plain : coded, {split});
          if (out != (encoding ? coded : plain)) {
            ExpectSameBytes(out, encoding ? coded : plain, encoding ? "encoding" : "decoding");
            FAIL() << "password " << which << ", " << threads << " threads, split at " << split;
          }
        }
      }
    }
  }
}

// The default share: lengths around every multiple of it that changes how many
// threads take part, on 1 to 4 threads, with chunks of 1 MiB and of random lengths.
TEST(ThreadedStream, LengthsAroundTheShares) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(105);
  const std::vector<std::string> passwords = Passwords(&r);
  const std::size_t share = ThreadShareMinimumDefault;
  const std::size_t lengths[] = {share - 1, 2 * share - 1, 2 * share, 2 * share + 1, 3 * share + 63,
                                 4 * share + 1, (1u << 20) + 4 * share + 7};
  for (std::size_t which = 0; which < passwords.size(); ++which) {
    const std::string& password = passwords[which];
    const KeyStream key = KeyOf(password);
    for (const std::size_t length : lengths) {
      if (which >= 4 && length > 4 * share + 1) continue;  // the long one for the first passwords
      const Bytes plain = RandomBytes(&r, length);
      Bytes coded = plain;
      EncodeReference(key, coded.data(), coded.size());
      for (unsigned threads = 1; threads <= 4; ++threads) {
        Coder c(password, threads);
        const std::vector<std::size_t> chunks =
            threads % 2 ? std::vector<std::size_t>{1u << 20} : std::vector<std::size_t>{RandomBetween(&r, 1, length), RandomBetween(&r, 1, length)};
        for (const bool encoding : {true, false}) {
          const Bytes out = CodeStream(&c.coder, encoding, encoding ? plain : coded, chunks);
          if (out != (encoding ? coded : plain)) {
            ExpectSameBytes(out, encoding ? coded : plain, encoding ? "encoding" : "decoding");
            FAIL() << "password " << which << ", length " << length << ", " << threads << " threads";
          }
        }
      }
    }
  }
}

// Several chunks of a never-meeting key (and of a key with bounds) on two threads
// equal one thread and the reference. The data make the true byte before the first
// chunk's second part odd, so the draft from the guess 0 starts off by an odd
// difference: a key with every index in case 1 moves it and keeps drafting, the
// others waste it and code the later chunks on one thread.
TEST(ThreadedStream, NeverMeetingKeysOnTwoThreadsEqualOneThread) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(108);
  std::vector<std::pair<std::string, bool>> keys;  // password, drafting kept
  for (const NeverMeetingKey& never : NeverMeetingKeys) keys.emplace_back(never.password, never.ignoresParity);
  keys.emplace_back("password", true);
  const std::size_t chunk = 4 * ThreadShareMinimumDefault;
  const std::size_t secondPart = chunk / 2;  // where the first chunk's second part starts
  for (const auto& [password, keepsDrafting] : keys) {
    SCOPED_TRACE("password of " + std::to_string(password.size()) + " bytes");
    const KeyStream key = KeyOf(password);
    Bytes plain = RandomBytes(&r, 3 * chunk + 1000);
    Bytes coded = plain;
    EncodeReference(key, coded.data(), coded.size());
    if ((coded[secondPart - 1] & 1) == 0) {
      plain[secondPart - 1] ^= 1;  // a coded byte is its plain byte plus an offset
      coded = plain;
      EncodeReference(key, coded.data(), coded.size());
    }
    ASSERT_EQ(coded[secondPart - 1] & 1, 1);
    for (const unsigned threads : {1u, 2u}) {
      Coder c(password, threads);
      const Bytes out = CodeStream(&c.coder, true, plain, {chunk, chunk, chunk});
      if (out != coded) {
        ExpectSameBytes(out, coded, "encoding");
        FAIL() << threads << " threads";
      }
      if (threads == 2) {
        EXPECT_EQ(c.coder.drafts.Drafting(), keepsDrafting);
      }
    }
  }
}

// A stream that ends at the last position: parts far into the data, on 2 to 4
// threads, equal one step per byte.
TEST(ThreadedStream, PartsUpToTheLastPosition) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(106);
  const std::vector<std::string> passwords = Passwords(&r);
  for (std::size_t which = 0; which < passwords.size(); ++which) {
    const std::string& password = passwords[which];
    const KeyStream key = KeyOf(password);
    const std::size_t length = RandomBetween(&r, 8192, 40000);
    const std::uint64_t from = MaxCodedLength - length;
    const std::uint8_t before = static_cast<std::uint8_t>(NextRandom(&r));
    const Bytes plain = RandomBytes(&r, length);
    Bytes coded = plain;
    CodeStepByStep(key, coded.data(), length, static_cast<std::uint32_t>(from), before, true);
    for (unsigned threads = 2; threads <= 4; ++threads) {
      Coder c(password, threads, 4096);
      for (const bool encoding : {true, false}) {
        const Bytes out = CodeStream(&c.coder, encoding, encoding ? plain : coded, {}, from, before);
        if (out != (encoding ? coded : plain)) {
          ExpectSameBytes(out, encoding ? coded : plain, encoding ? "encoding" : "decoding");
          FAIL() << "password " << which << ", " << threads << " threads";
        }
      }
    }
  }
}

}  // namespace
