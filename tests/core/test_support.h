// Helpers shared by the core's tests: a reproducible random source whose seed is
// printed and can be given back through VELTRAX_TEST_SEED, a switch that makes the
// decoding pause instant, and a byte comparison that names the first difference.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "same_bytes.h"
#include "runs.h"
#include "stream_coder.h"
#include "step_by_step.h"

// The run's seed: VELTRAX_TEST_SEED when set, else a fresh one. Printed once, so a
// failing run can be repeated with the same inputs.
inline std::uint32_t TestSeed() {
  static const std::uint32_t seed = [] {
    std::uint32_t value;
    const char* given = std::getenv("VELTRAX_TEST_SEED");
    if (given && *given) {
      value = static_cast<std::uint32_t>(std::strtoul(given, nullptr, 0));
    } else {
      std::random_device device;
      value = device() ^ static_cast<std::uint32_t>(
                             std::chrono::steady_clock::now().time_since_epoch().count());
    }
    std::printf("random inputs from VELTRAX_TEST_SEED=%lu (set it to repeat this run)\n",
                static_cast<unsigned long>(value));
    std::fflush(stdout);
    return value;
  }();
  return seed;
}

// A small generator with fixed arithmetic, so a seed gives the same inputs with every
// compiler and standard library. Each test mixes in its own number, so it sees the
// same inputs whether it runs alone or with the others.
struct TestRandom {
  std::uint64_t state;
};

inline TestRandom MakeTestRandom(std::uint32_t testNumber) {
  return TestRandom{(static_cast<std::uint64_t>(TestSeed()) << 32 | testNumber) * 0x9E3779B97F4A7C15ull + 1};
}

// splitmix64
inline std::uint64_t NextRandom(TestRandom* r) {
  std::uint64_t z = (r->state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A number in low..high, both included.
inline std::size_t RandomBetween(TestRandom* r, std::size_t low, std::size_t high) {
  return low + static_cast<std::size_t>(NextRandom(r) % (high - low + 1));
}

inline std::vector<std::uint8_t> RandomBytes(TestRandom* r, std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(NextRandom(r));
  return bytes;
}

// A password of length bytes, none of them NUL, high bytes included.
inline std::string RandomPassword(TestRandom* r, std::size_t length) {
  std::string password(length, '\0');
  for (char& c : password) c = static_cast<char>(1 + NextRandom(r) % 255);
  return password;
}

// The seed in a failure message.
#define TRACE_TEST_SEED() SCOPED_TRACE("VELTRAX_TEST_SEED=" + std::to_string(TestSeed()))

// The key stream of a password the test knows to be valid.
inline KeyStream KeyOf(const std::string& password) {
  KeyStream key;
  EXPECT_EQ(BuildKeyStream(password.c_str(), &key), CodingOk);
  return key;
}

// The case (1-5) that key index k falls in, from its key byte and the first two.
inline int CaseOf(const KeyStream& key, std::uint32_t k) {
  return StepCase(static_cast<std::int8_t>(key.bytes[k]), static_cast<std::int8_t>(key.bytes[0]),
                  static_cast<std::int8_t>(key.bytes[1]));
}

// One thread's tables for a test's runs, wiped at its end: runs lent them step on from
// where the one before stopped, as a stream's chunks do in the product.
class HeldTables {
 public:
  HeldTables() : tables_(MakeRunTables()) {}
  ~HeldTables() { WipeRunTables(tables_); }
  HeldTables(const HeldTables&) = delete;
  HeldTables& operator=(const HeldTables&) = delete;
  RunTables* get() const { return tables_; }

 private:
  RunTables* tables_;
};

// Ends a started coder (EndStreamCoder) however the test's scope is left.
struct CoderEnd {
  StreamCoder* coder;
  ~CoderEnd() { EndStreamCoder(coder); }
};

// The shared byte comparison, with what was compared in the failure message.
inline void ExpectSameBytes(const std::vector<std::uint8_t>& actual,
                            const std::vector<std::uint8_t>& expected, const char* what) {
  EXPECT_TRUE(SameBytes(actual, expected)) << what;
}

// Files of the file coder's tests: written and read whole, and a folder's names.
inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

// The names in a folder, sorted: shows a temporary file left behind.
inline std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
