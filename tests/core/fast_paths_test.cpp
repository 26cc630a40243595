// The fast passes against the reference on random data and passwords (seed printed,
// VELTRAX_TEST_SEED=N reruns it): every split of a run, every tail and alignment of the
// vector code, positions up to the largest, once per kernel set the processor has.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fast_passes.h"
#include "format.h"
#include "test_support.h"

namespace {

typedef std::vector<std::uint8_t> Bytes;

// Passwords of 1, 2, 8 and 255 characters and random ones until, together, their key
// streams reach every case and the bounded case 5, with 1 and 255 characters both
// among those reaching case 5, and one whose case 5 sits at a key index of 500 or more
// (its T term is k * k, not j, up to j = 250 000); then 63 and 64 characters, the
// longest key whose remainders the tables keep in 8 bits and the shortest they do not.
std::vector<std::string> Passwords() {
  TestRandom rng = MakeTestRandom(10);
  std::vector<std::string> passwords = {RandomPassword(&rng, 1), RandomPassword(&rng, 255),
                                        RandomPassword(&rng, 8), RandomPassword(&rng, 2)};
  bool reached[7] = {};
  bool shortBounded = false, longBounded = false, farSquare = false;
  for (int attempt = 0; attempt < 100000; ++attempt) {
    bool all = shortBounded && longBounded && farSquare;
    for (int c = 1; c <= 6; ++c) all = all && reached[c];
    if (all) break;
    const std::size_t length = attempt % 3 == 0 ? 1 : attempt % 3 == 1 ? 255 : 1 + NextRandom(&rng) % 255;
    const std::string password = RandomPassword(&rng, length);
    const KeyStream key = KeyOf(password);
    bool fresh = false, bounded = false, far = false;
    for (std::uint32_t k = 0; k < key.length; ++k) {
      const int c = CaseOf(key, k);
      const bool clamp = c == 5 && (k & 1) != 0;
      fresh = fresh || !reached[c] || (clamp && !reached[6]);
      reached[c] = true;
      if (clamp) reached[6] = bounded = true;
      if (c == 5 && k >= 500) far = true;
    }
    if (far && !farSquare) fresh = farSquare = true;
    if (bounded && length == 1 && !shortBounded) fresh = shortBounded = true;
    if (bounded && length == 255 && !longBounded) fresh = longBounded = true;
    if (fresh) passwords.push_back(password);
  }
  for (int c = 1; c <= 6; ++c) EXPECT_TRUE(reached[c]) << "no password reached case " << c;
  EXPECT_TRUE(shortBounded && longBounded && farSquare);
  passwords.push_back(RandomPassword(&rng, 63));
  passwords.push_back(RandomPassword(&rng, 64));
  return passwords;
}

// Whether key index k bounds an even byte (case 5 at an odd index: from max(N, 128) on,
// the even row's M is the smaller of p and the key byte).
bool BoundAt(const KeyStream& key, std::uint32_t k) { return (k & 1) != 0 && CaseOf(key, k) == 5; }

// Keys with bounds: "password" (bounds at 4 of its 8 odd indexes), the first
// two-character password whose key has a bound at both its odd indexes (a bound at
// every step of the chain), and random ones of random lengths.
std::vector<std::string> BoundedPasswords() {
  std::vector<std::string> passwords = {"password"};
  for (int a = 1; a < 256 && passwords.size() < 2; ++a) {
    for (int b = 1; b < 256; ++b) {
      const std::string password = {static_cast<char>(a), static_cast<char>(b)};
      const KeyStream key = KeyOf(password);
      if (BoundAt(key, 1) && BoundAt(key, 3)) {
        passwords.push_back(password);
        break;
      }
    }
  }
  EXPECT_EQ(passwords.size(), 2u) << "no two-character key has bounds at both odd indexes";
  TestRandom rng = MakeTestRandom(16);
  while (passwords.size() < 6) {
    const std::string password = RandomPassword(&rng, 1 + NextRandom(&rng) % 255);
    const KeyStream key = KeyOf(password);
    for (std::uint32_t k = 1; k < key.length; k += 2) {
      if (BoundAt(key, k)) {
        passwords.push_back(password);
        break;
      }
    }
  }
  return passwords;
}

// A run of a path over data[from, from + length) at positions start + from...
void CodeRunWith(const FastRunSettings& settings, RunTables* tables, bool encoding,
                 const KeyStream& key, std::uint8_t* data, std::size_t length, std::uint32_t start,
                 std::uint8_t* previous) {
  if (encoding) {
    EncodeRunWith(settings, tables, key, data, length, start, previous);
  } else {
    DecodeRunWith(settings, tables, key, data, length, start, previous);
  }
}

class FastPaths : public ::testing::TestWithParam<FastPathChoice> {
 protected:
  void SetUp() override {
    if (!HasFastPath(GetParam())) GTEST_SKIP() << "this build or processor lacks the path";
  }

  // The path under test, with every length through its tables.
  static FastRunSettings Settings() { return FastRunSettings{GetParam(), 0}; }

  // A run of the path under test, with the test's tables: each run steps on from the
  // state the run before left.
  void CodeRun(bool encoding, const KeyStream& key, std::uint8_t* data, std::size_t length,
               std::uint32_t start, std::uint8_t* previous) {
    CodeRunWith(Settings(), tables_.get(), encoding, key, data, length, start, previous);
  }

  // The expected bytes of a run at any position: the per-byte loop on StepOffset.
  static void Expected(bool encoding, const KeyStream& key, std::uint8_t* data, std::size_t length,
                       std::uint32_t start, std::uint8_t* previous) {
    CodeRunWith(FastRunSettings{FastPathPlain, 0}, nullptr, encoding, key, data, length, start,
                previous);
  }

  // The same bytes from the same byte before, through the path under test and through
  // the per-byte loop: each one's bytes and carried byte.
  struct BothRuns {
    Bytes expected, actual;
    std::uint8_t expectedPrevious, previous;
  };
  BothRuns RunBoth(bool encoding, const KeyStream& key, const Bytes& input, std::uint32_t start,
                          std::uint8_t before) {
    BothRuns runs{input, input, before, before};
    Expected(encoding, key, runs.expected.data(), input.size(), start, &runs.expectedPrevious);
    CodeRun(encoding, key, runs.actual.data(), input.size(), start, &runs.previous);
    return runs;
  }

  HeldTables tables_;
};

// Whole buffers, encoded and decoded in one run each, equal the reference passes:
// lengths past N, 256, 65 536 and (for long keys) past the last j <= k * k.
TEST_P(FastPaths, WholeBuffersEqualReference) {
  TRACE_TEST_SEED();
  TestRandom rng = MakeTestRandom(11);
  const std::vector<std::string> passwords = Passwords();
  for (std::size_t which = 0; which < passwords.size(); ++which) {
    const KeyStream key = KeyOf(passwords[which]);
    const std::size_t lengths[] = {1, 2, 129, key.length + 1u, 3000, 70001, key.length > 400 ? 300007u : 5000u};
    for (const std::size_t length : lengths) {
      const Bytes plain = RandomBytes(&rng, length);
      Bytes expected = plain;
      EncodeReference(key, expected.data(), length);
      Bytes actual = plain;
      std::uint8_t previous = 0;
      EncodeRunWith(Settings(), tables_.get(), key, actual.data(), length, 0, &previous);
      ASSERT_TRUE(SameBytes(actual, expected))
          << "encoding, password " << which << " (" << passwords[which].size() << " chars), length " << length;
      EXPECT_EQ(previous, expected[length - 1]);

      std::uint8_t carried = 0;
      DecodeRunWith(Settings(), tables_.get(), key, actual.data(), length, 0, &carried);
      ASSERT_TRUE(SameBytes(actual, plain))
          << "decoding, password " << which << ", length " << length;
      EXPECT_EQ(carried, expected[length - 1]);
    }
  }
}

// Two runs with the carried byte equal one run, wherever the split falls.
TEST_P(FastPaths, EverySplitEqualsOneRun) {
  TRACE_TEST_SEED();
  TestRandom rng = MakeTestRandom(12);
  const std::vector<std::string> passwords = Passwords();
  for (std::size_t which = 0; which < 2; ++which) {  // 1 and 255 characters
    const KeyStream key = KeyOf(passwords[which]);
    const std::size_t length = 2600;
    const Bytes plain = RandomBytes(&rng, length);
    Bytes coded = plain;
    EncodeReference(key, coded.data(), length);
    for (int direction = 0; direction < 2; ++direction) {
      const bool encoding = direction == 0;
      const Bytes& input = encoding ? plain : coded;
      const Bytes& output = encoding ? coded : plain;
      for (std::size_t split = 0; split <= length; ++split) {
        Bytes data = input;
        std::uint8_t previous = 0;
        CodeRun(encoding, key, data.data(), split, 0, &previous);
        CodeRun(encoding, key, data.data() + split, length - split, static_cast<std::uint32_t>(split), &previous);
        ASSERT_TRUE(SameBytes(data, output))
            << (encoding ? "encoding" : "decoding") << ", password " << which << ", split at " << split;
        ASSERT_EQ(previous, coded[length - 1]) << "split at " << split;
      }
    }
  }
}

// Splits far into the data, around period boundaries and at random, into three runs.
TEST_P(FastPaths, FarSplitsEqualOneRun) {
  TRACE_TEST_SEED();
  TestRandom rng = MakeTestRandom(13);
  const std::vector<std::string> passwords = Passwords();
  const std::size_t length = 140000;
  for (std::size_t which = 0; which < passwords.size(); ++which) {
    const KeyStream key = KeyOf(passwords[which]);
    const Bytes plain = RandomBytes(&rng, length);
    Bytes coded = plain;
    EncodeReference(key, coded.data(), length);
    for (int trial = 0; trial < 12; ++trial) {
      std::size_t a = 1 + NextRandom(&rng) % (length - 1);
      std::size_t b = 1 + NextRandom(&rng) % (length - 1);
      if (trial < 4) a = 65536 + trial - 2;  // around 2^16
      if (a > b) std::swap(a, b);
      for (int direction = 0; direction < 2; ++direction) {
        const bool encoding = direction == 0;
        Bytes data = encoding ? plain : coded;
        std::uint8_t previous = 0;
        CodeRun(encoding, key, data.data(), a, 0, &previous);
        CodeRun(encoding, key, data.data() + a, b - a, static_cast<std::uint32_t>(a), &previous);
        CodeRun(encoding, key, data.data() + b, length - b, static_cast<std::uint32_t>(b), &previous);
        ASSERT_TRUE(SameBytes(data, encoding ? coded : plain))
            << (encoding ? "encoding" : "decoding") << ", password " << which << ", splits " << a << ", " << b;
      }
    }
  }
}

// Short runs of every length up to 200 starting at every residue of the position and
// of the address modulo the widest vector, where the vector code has its tails.
TEST_P(FastPaths, ShortRunsAtEveryOffset) {
  TRACE_TEST_SEED();
  TestRandom rng = MakeTestRandom(14);
  const std::vector<std::string> passwords = Passwords();
  for (std::size_t which = 0; which < 2; ++which) {
    const KeyStream key = KeyOf(passwords[which]);
    // Near the start (the state stepped from the first period's) mid-period and across
    // a period boundary, and far on (computed directly) 100 bytes before a boundary of
    // both periods the two keys have, 1026 and 1530 (87 210 is their lcm).
    const std::uint32_t starts[] = {5000, 1024 * 3 - 100, 87210 * 12 - 100};
    for (const std::uint32_t start : starts) {
      const std::size_t length = start + 64 + 200;
      const Bytes plain = RandomBytes(&rng, length);
      Bytes coded = plain;
      EncodeReference(key, coded.data(), length);
      std::vector<std::uint8_t> scratch(64 + 200 + 64);
      for (std::uint32_t shift = 0; shift < 64; ++shift) {
        const std::uint32_t position = start + shift;
        std::uint8_t* at = scratch.data() + (shift * 5) % 64;
        for (std::size_t run = 1; run <= 200; ++run) {
          for (int direction = 0; direction < 2; ++direction) {
            const bool encoding = direction == 0;
            const Bytes& input = encoding ? plain : coded;
            const Bytes& output = encoding ? coded : plain;
            std::memcpy(at, input.data() + position, run);
            std::uint8_t previous = coded[position - 1];
            CodeRun(encoding, key, at, run, position, &previous);
            ASSERT_EQ(std::memcmp(at, output.data() + position, run), 0)
                << (encoding ? "encoding" : "decoding") << ", password " << which << ", position "
                << position << ", length " << run;
            ASSERT_EQ(previous, coded[position + run - 1]);
          }
        }
      }
    }
  }
}

// Runs ending at the largest position: quotients of j near 2^31 for every divisor.
TEST_P(FastPaths, HighestPositionsEqualPerByteLoop) {
  TRACE_TEST_SEED();
  TestRandom rng = MakeTestRandom(15);
  const std::vector<std::string> passwords = Passwords();
  for (std::size_t which = 0; which < passwords.size(); ++which) {
    const KeyStream key = KeyOf(passwords[which]);
    const std::size_t length = 6000;
    const std::uint32_t start = static_cast<std::uint32_t>(MaxCodedLength - length);
    const std::uint8_t before = static_cast<std::uint8_t>(NextRandom(&rng));
    for (int direction = 0; direction < 2; ++direction) {
      const bool encoding = direction == 0;
      const BothRuns runs = RunBoth(encoding, key, RandomBytes(&rng, length), start, before);
      ASSERT_TRUE(SameBytes(runs.actual, runs.expected))
          << (encoding ? "encoding" : "decoding") << ", password " << which;
      EXPECT_EQ(runs.previous, runs.expectedPrevious);
    }
  }
}

// Keys with bounds take a chain of their own (two or four positions a step from each
// odd index, the bytes between filled in by vector code): whole runs near the start,
// mid-way and at the last positions; every split of a run into two (each run starting
// and ending at either parity of the index, mid-step or not); short runs at every offset.
// The data must reach the bound's edges: the byte before a bound equal to it, the even
// byte just above it (held), the odd one (not held), and -128 (even, never held).
TEST_P(FastPaths, BoundedKeysEqualPerByteLoop) {
  TRACE_TEST_SEED();
  TestRandom rng = MakeTestRandom(17);
  const std::vector<std::string> passwords = BoundedPasswords();
  std::size_t edges[4] = {};
  for (std::size_t which = 0; which < passwords.size(); ++which) {
    const KeyStream key = KeyOf(passwords[which]);
    const std::uint32_t from = key.length > 128 ? key.length : 128;  // the bounds' first position
    const std::size_t length = 65536;
    const std::uint32_t starts[] = {0, 5001, static_cast<std::uint32_t>(MaxCodedLength - length)};
    for (const std::uint32_t start : starts) {
      const Bytes plain = RandomBytes(&rng, length);
      const std::uint8_t before = static_cast<std::uint8_t>(NextRandom(&rng));
      const BothRuns runs = RunBoth(true, key, plain, start, before);
      const Bytes& expected = runs.expected;
      ASSERT_TRUE(SameBytes(runs.actual, expected)) << "password " << which << ", start " << start;
      ASSERT_EQ(runs.previous, runs.expectedPrevious);
      for (std::size_t i = 1; i < length; ++i) {
        const std::uint32_t j = start + static_cast<std::uint32_t>(i);
        const std::uint32_t k = j % key.length;
        if (j < from || !BoundAt(key, k)) continue;
        const int p = static_cast<std::int8_t>(expected[i - 1]);
        const int e = static_cast<std::int8_t>(key.bytes[k]);
        const int evenAbove = (e + 2) & ~1;
        edges[0] += p == e;
        edges[1] += p == evenAbove;
        edges[2] += p == (evenAbove == e + 1 ? e + 2 : e + 1);
        edges[3] += p == -128;
      }
    }

    const std::uint32_t start = 4096 + static_cast<std::uint32_t>(which);
    const std::size_t splitLength = 1500;
    const Bytes plain = RandomBytes(&rng, start + splitLength);
    Bytes coded = plain;
    EncodeReference(key, coded.data(), coded.size());
    for (std::size_t split = 0; split <= splitLength; ++split) {
      Bytes data(plain.begin() + start, plain.end());
      std::uint8_t previous = coded[start - 1];
      CodeRun(true, key, data.data(), split, start, &previous);
      CodeRun(true, key, data.data() + split, splitLength - split, start + static_cast<std::uint32_t>(split),
              &previous);
      ASSERT_EQ(std::memcmp(data.data(), coded.data() + start, splitLength), 0)
          << "password " << which << ", split at " << split;
      ASSERT_EQ(previous, coded.back());
    }
    for (std::uint32_t offset = 0; offset < 64; ++offset) {
      for (std::size_t run = 1; run <= 80; ++run) {
        Bytes data(plain.begin() + start + offset, plain.begin() + start + offset + run);
        std::uint8_t previous = coded[start + offset - 1];
        CodeRun(true, key, data.data(), run, start + offset, &previous);
        ASSERT_EQ(std::memcmp(data.data(), coded.data() + start + offset, run), 0)
            << "password " << which << ", position " << start + offset << ", length " << run;
        ASSERT_EQ(previous, coded[start + offset + run - 1]);
      }
    }
  }
  EXPECT_GT(edges[0], 0u) << "no byte before a bound equal to it";
  EXPECT_GT(edges[1], 0u) << "no even byte just above a bound";
  EXPECT_GT(edges[2], 0u) << "no odd byte just above a bound";
  EXPECT_GT(edges[3], 0u) << "no byte -128 before a bound";
}

// Long runs of keys with bounds go through blocks of whole periods coded side by side,
// most of them drafted and put right afterwards. Data on which the drafts meet late or
// never (constant bytes, a short repeating pattern) must come out the same as random data
// does: equal to the per-byte loop, over several blocks, from a start inside a period.
TEST_P(FastPaths, BoundedKeysLongRunsEqualPerByteLoop) {
  TRACE_TEST_SEED();
  TestRandom rng = MakeTestRandom(23);
  const std::vector<std::string> passwords = BoundedPasswords();
  const std::size_t length = 5 * 32 * 2048 + 777;  // past several blocks of the longest period
  const std::uint32_t start = 1000 + static_cast<std::uint32_t>(NextRandom(&rng) % 5000);
  const Bytes random = RandomBytes(&rng, length);
  struct Pattern {
    const char* name;
    Bytes bytes;
  };
  std::vector<Pattern> patterns = {{"random", random}, {"zeros", Bytes(length, 0)}, {"0xFF", Bytes(length, 0xFF)},
                                   {"repeating", Bytes(length)}};
  for (std::size_t i = 0; i < length; ++i) patterns[3].bytes[i] = static_cast<std::uint8_t>(i % 3 * 85);
  for (std::size_t which = 0; which < passwords.size(); ++which) {
    const KeyStream key = KeyOf(passwords[which]);
    for (const Pattern& pattern : patterns) {
      const std::uint8_t before = static_cast<std::uint8_t>(NextRandom(&rng));
      const BothRuns runs = RunBoth(true, key, pattern.bytes, start, before);
      const std::string where = "password " + std::to_string(which) + ", " + pattern.name + " data";
      ASSERT_TRUE(SameBytes(runs.actual, runs.expected)) << where;
      ASSERT_EQ(runs.previous, runs.expectedPrevious) << where;
    }
  }
}

std::string PathName(const ::testing::TestParamInfo<FastPathChoice>& info) {
  return info.param == FastPathBase ? "Base" : info.param == FastPathAvx2 ? "Avx2" : "Plain";
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastPaths, ::testing::Values(FastPathBase, FastPathAvx2), PathName);

}  // namespace
