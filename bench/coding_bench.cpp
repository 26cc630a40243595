// Throughput of the coding core (Google Benchmark): the key stream, and encoding and
// decoding by the reference per-byte passes and by the fast runs (each kernel set this
// processor has), at several sizes and password lengths, as bytes per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "fast_passes.h"
#include "code_buffer.h"
#include "format.h"
#include "stream_coder.h"

namespace {

// Fixed passwords, so that every run codes the same cases: 1, 8 and 255 characters,
// none of whose keys bounds p in case 5; code 9 is 8 characters whose key does (the
// encoding chain then takes one more step per byte).
constexpr std::int64_t BoundedPassword = 9;

std::string PasswordOf(std::int64_t length) {
  if (length == 8) return "MYSECRET";
  if (length == BoundedPassword) return "password";
  std::string password;
  for (std::int64_t i = 0; i < length; ++i) password += static_cast<char>('!' + (i * 37) % 90);
  return password;
}

KeyStream KeyOf(std::int64_t passwordLength) {
  KeyStream key;
  BuildKeyStream(PasswordOf(passwordLength).c_str(), &key);
  return key;
}

std::vector<std::uint8_t> Data(std::int64_t size) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  std::uint32_t x = 12345;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return data;
}

void KeyStreamBench(benchmark::State& state) {
  const std::string password = PasswordOf(state.range(0));
  KeyStream key;
  for (auto _ : state) {
    BuildKeyStream(password.c_str(), &key);
    benchmark::DoNotOptimize(key);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(password.size()));
}

void EncodeReferenceBench(benchmark::State& state) {
  const KeyStream key = KeyOf(state.range(1));
  std::vector<std::uint8_t> data = Data(state.range(0));
  for (auto _ : state) {
    EncodeReference(key, data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void DecodeReferenceBench(benchmark::State& state) {
  const KeyStream key = KeyOf(state.range(1));
  std::vector<std::uint8_t> data = Data(state.range(0));
  for (auto _ : state) {
    DecodeReference(key, data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The fast runs over the whole buffer in one call, as CodeBuffer makes them.
template <bool Encoding, FastPathChoice Path>
void FastBench(benchmark::State& state) {
  if (!HasFastPath(Path)) {
    state.SkipWithError("this processor lacks the path");
    return;
  }
  const KeyStream key = KeyOf(state.range(1));
  std::vector<std::uint8_t> data = Data(state.range(0));
  RunTables* tables = MakeRunTables();  // built at the first run, as a stream's are
  for (auto _ : state) {
    std::uint8_t previous = 0;
    if (Encoding) {
      EncodeRunWith(FastRunSettings{Path}, tables, key, data.data(), data.size(), 0, &previous);
    } else {
      DecodeRunWith(FastRunSettings{Path}, tables, key, data.data(), data.size(), 0, &previous);
    }
    benchmark::ClobberMemory();
  }
  WipeRunTables(tables);
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetLabel(FastPathName(Path));
}

// A stream in 1 MiB chunks, as the file coder makes it, on the given number of
// threads (timed by the wall clock: the CPU time of the helpers is not the caller's).
template <bool Encoding>
void StreamBench(benchmark::State& state) {
  const std::string password = PasswordOf(state.range(1));
  std::vector<std::uint8_t> data = Data(state.range(0));
  const std::size_t chunk = 1u << 20;
  StreamCoder coder;
  StartStreamCoder(&coder, password.c_str(), Encoding);
  coder.threads = static_cast<unsigned>(state.range(2));
  for (auto _ : state) {
    coder.position = 0;
    coder.previous = 0;
    for (std::size_t at = 0; at < data.size(); at += chunk) {
      StreamCode(&coder, data.data() + at, data.size() - at < chunk ? data.size() - at : chunk);
    }
    benchmark::ClobberMemory();
  }
  EndStreamCoder(&coder);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t size : {std::int64_t{4} << 10, std::int64_t{1} << 20, std::int64_t{64} << 20}) {
    for (const std::int64_t password : {1, 8, 255}) b->Args({size, password});
    if (size > 4096) b->Args({size, BoundedPassword});
  }
  b->ArgNames({"bytes", "password"})->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(KeyStreamBench)->Arg(1)->Arg(8)->Arg(255)->ArgName("password");
BENCHMARK(EncodeReferenceBench)->Apply(Sizes);
BENCHMARK_TEMPLATE(FastBench, true, FastPathAuto)->Name("EncodeFast")->Apply(Sizes);
BENCHMARK_TEMPLATE(FastBench, true, FastPathBase)->Name("EncodeFastBaseline")->Apply(Sizes);
BENCHMARK(DecodeReferenceBench)->Apply(Sizes);
BENCHMARK_TEMPLATE(FastBench, false, FastPathAuto)->Name("DecodeFast")->Apply(Sizes);
BENCHMARK_TEMPLATE(FastBench, false, FastPathBase)->Name("DecodeFastBaseline")->Apply(Sizes);
void StreamArgs(benchmark::internal::Benchmark* b) {
  for (const std::int64_t password : {8, 9, 255}) {
    for (const std::int64_t threads : {1, 2}) b->Args({64 << 20, password, threads});
  }
  b->ArgNames({"bytes", "password", "threads"})->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK_TEMPLATE(StreamBench, true)->Name("EncodeStream")->Apply(StreamArgs);
BENCHMARK_TEMPLATE(StreamBench, false)->Name("DecodeStream")->Apply(StreamArgs);

BENCHMARK_MAIN();
