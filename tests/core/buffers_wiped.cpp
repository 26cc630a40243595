// The file coder's buffers are wiped before they are freed: they held the plain text or
// its coded form. A program of its own, because it replaces the global operator new[]
// and delete[] to look at each array as it is freed: an array that received
// input bytes (the file table sees where the coder reads to) must then be all zeros.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "faulty_files.h"
#include "file_coder.h"
#include "temp_folder.h"
#include "test_support.h"

namespace {

// What the replaced operators see. Fixed arrays: they must not allocate themselves.
struct Watch {
  std::mutex mutex;
  bool on = false;
  struct Block {
    const std::uint8_t* start;
    std::size_t size;
  };
  Block blocks[1024];
  std::size_t blockCount = 0;
  const std::uint8_t* readTo[4096];  // where the coder read input to
  std::size_t readCount = 0;
  std::size_t freedWithInput = 0;  // freed arrays that had received input
  std::size_t leftUnwiped = 0;     // of those, the ones that were not all zeros
};

Watch& TheWatch() {
  static Watch watch;
  return watch;
}

void* Allocated(void* p, std::size_t size) {
  Watch& w = TheWatch();
  if (p != nullptr) {
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.on && w.blockCount < 1024) w.blocks[w.blockCount++] = {static_cast<std::uint8_t*>(p), size};
  }
  return p;
}

void Freeing(void* p) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  for (std::size_t i = 0; i < w.blockCount; ++i) {
    const Watch::Block block = w.blocks[i];
    if (block.start != p) continue;
    bool received = false;
    for (std::size_t r = 0; r < w.readCount && !received; ++r) {
      received = w.readTo[r] >= block.start && w.readTo[r] < block.start + block.size;
    }
    if (received) {
      ++w.freedWithInput;
      if (std::any_of(block.start, block.start + block.size, [](std::uint8_t b) { return b != 0; })) {
        ++w.leftUnwiped;
      }
    }
    w.blocks[i] = w.blocks[--w.blockCount];
    return;
  }
}

void NoteRead(const void* buffer) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.readCount < 4096) w.readTo[w.readCount++] = static_cast<const std::uint8_t*>(buffer);
}

}  // namespace

void* operator new[](std::size_t size) {
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return Allocated(p, size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocated(std::malloc(size != 0 ? size : 1), size);
}
void operator delete[](void* p) noexcept {
  Freeing(p);
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Freeing(p);
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Freeing(p);
  std::free(p);
}

namespace {

using test_support::TempFolder;

// The file table that tells where the coder reads to.
struct ReadsWatched : FaultyFiles {
  ReadsWatched() : FaultyFiles(FaultAt::Nothing, 0, 0) {
    table.readInput = [](void* c, InputFile* file, void* buffer, std::size_t want, std::size_t* got) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      NoteRead(buffer);
      return f->real->readInput(f->real->context, file, buffer, want, got);
    };
    table.readInputAt = [](void* c, InputFile* file, std::uint64_t offset, void* buffer,
                           std::size_t want, std::size_t* got) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      NoteRead(buffer);
      return f->real->readInputAt(f->real->context, file, offset, buffer, want, got);
    };
  }
};

// One chunk, several chunks in order (two buffers in turn) and several pieces side by
// side, both ways, finished and stopped by a failing write.
TEST(Buffers, WipedBeforeTheyAreFreed) {
  TRACE_TEST_SEED();
  TestRandom rng = MakeTestRandom(50);
  TempFolder folder;
  for (const std::size_t size : {std::size_t{5000}, 3 * FileChunkSize + 9}) {
    std::vector<std::uint8_t> plain = RandomBytes(&rng, size);
    for (std::uint8_t& b : plain) b |= 1;  // no zero byte: a wiped buffer is all zeros
    const std::string input = folder / "in", output = folder / "out";
    {
      std::ofstream out(input, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(size));
    }
    for (const bool encoding : {true, false}) {
      for (const bool inOrder : {false, true}) {
        for (const bool failing : {false, true}) {
          SCOPED_TRACE("size " + std::to_string(size) + (encoding ? ", encoding" : ", decoding") +
                       (inOrder ? ", in order" : ", at offsets") + (failing ? ", failing" : ""));
          ReadsWatched files;
          if (inOrder) {
            files.table.readInputAt = nullptr;
            files.table.writeOutputAt = nullptr;
          }
          if (failing) {
            files.at = FaultAt::WriteOutput;
            files.atByte = size - 1;
            files.error = 28;  // no space left, on either system
          }
          FileCodingRequest request{};
          request.inputPath = input.c_str();
          request.outputPath = output.c_str();
          request.password = "password";
          request.encoding = encoding;
          request.replaceExisting = true;
          request.files = &files.table;
          request.threads = 2;
          Watch& w = TheWatch();
          {
            std::lock_guard<std::mutex> lock(w.mutex);
            w.on = true;
            w.blockCount = w.readCount = w.freedWithInput = w.leftUnwiped = 0;
          }
          const FileCodingResult result = CodeFile(request);
          std::lock_guard<std::mutex> lock(w.mutex);
          w.on = false;
          EXPECT_EQ(result.failedStep, failing ? FileStepWriteOutput : FileStepNone)
              << FileCodingStepText(result.failedStep);
          EXPECT_GE(w.freedWithInput, 1u) << "no buffer that received input was seen freed";
          EXPECT_EQ(w.leftUnwiped, 0u) << "buffers freed with input still in them";
        }
      }
    }
  }
}

}  // namespace
