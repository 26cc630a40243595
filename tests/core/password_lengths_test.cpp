// Every password length from 1 to 255, over several periods of the tables, against the
// reference passes: the fast paths switch between ways of computing (8- or 16-bit
// remainders, the per-byte start, the vector kernels) at key lengths that a handful of
// chosen passwords would step over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fast_passes.h"
#include "format.h"
#include "test_support.h"

namespace {

typedef std::vector<std::uint8_t> Bytes;

class EveryPasswordLength : public ::testing::TestWithParam<FastPathChoice> {
 protected:
  void SetUp() override {
    if (!HasFastPath(GetParam())) GTEST_SKIP() << "this build or processor lacks the path";
  }
};

// The path under test, with every length through its tables.
FastRunSettings Settings(FastPathChoice path) { return FastRunSettings{path, 0}; }

std::uint32_t PeriodOf(const KeyStream& key) {
  const std::uint32_t unit = key.length % 3 == 0 ? key.length : 3 * key.length;
  std::uint32_t period = unit;
  while (period < 1024) period += unit;
  return period;
}

// Codes size random bytes with the password both ways and holds them against the
// reference passes.
void ExpectReference(FastPathChoice path, TestRandom* rng, const std::string& password,
                     std::size_t periods) {
  const KeyStream key = KeyOf(password);
  const std::size_t size = periods * PeriodOf(key) + 131;
  const Bytes plain = RandomBytes(rng, size);

  Bytes expected = plain;
  EncodeReference(key, expected.data(), size);
  Bytes actual = plain;
  std::uint8_t previous = 0;
  EncodeRunWith(Settings(path), nullptr, key, actual.data(), size, 0, &previous);
  ASSERT_TRUE(SameBytes(actual, expected)) << "encoding with a password of " << password.size()
                                           << " bytes over " << periods << " periods";
  std::uint8_t carried = 0;
  DecodeRunWith(Settings(path), nullptr, key, actual.data(), size, 0, &carried);
  ASSERT_TRUE(SameBytes(actual, plain)) << "decoding with a password of " << password.size()
                                        << " bytes over " << periods << " periods";
}

// Several passwords of each length (the switches depend on the key's bytes too), each
// over four periods of its tables and more (a period is lcm(N, 6) taken up to at least
// 1024 positions, N being the key's length: twice the password's), both ways.
TEST_P(EveryPasswordLength, EqualsTheReference) {
  TRACE_TEST_SEED();
  TestRandom rng = MakeTestRandom(40);
  for (std::size_t length = 1; length <= MaxPasswordLength; ++length) {
    for (int which = 0; which < 3; ++which) {
      ExpectReference(GetParam(), &rng, RandomPassword(&rng, length), 4);
      if (HasFatalFailure()) return;
    }
  }
}

// Where the tables switch from 8-bit to 16-bit remainders (keys of up to 126 bytes
// keep them in 8 bits), over as many periods as the largest divisor, so that every
// remainder a divisor can take is reached: an 8-bit sum of remainder and step
// overflows only near the top.
TEST_P(EveryPasswordLength, EqualsTheReferenceAcrossTheRemainderSwitch) {
  TRACE_TEST_SEED();
  TestRandom rng = MakeTestRandom(41);
  for (std::size_t length = 56; length <= 72; ++length) {
    for (int which = 0; which < 6; ++which) {
      ExpectReference(GetParam(), &rng, RandomPassword(&rng, length), 2 * length + 4);
      if (HasFatalFailure()) return;
    }
  }
}

std::string PathName(const ::testing::TestParamInfo<FastPathChoice>& info) {
  return info.param == FastPathBase ? "Base" : "Avx2";
}

INSTANTIATE_TEST_SUITE_P(Kernels, EveryPasswordLength, ::testing::Values(FastPathBase, FastPathAvx2),
                         PathName);

}  // namespace
