// A file access for tests that passes every call to the system's own but fails the
// one chosen call with the chosen error code: a read or a write at a chosen byte (after
// the bytes before it went through, as a disk that fills up does), or the open, the
// size, the output check, the creation, the flush or the final move. It can also make
// the input look changed when the coder looks at it again after the last chunk, or
// another file (of the same number on another device) when a parked run opens it again.
// Reads and writes at an offset (which several threads make at once) fail the same
// way, by the offset they reach.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "file_access.h"

enum class FaultAt {
  Nothing,
  OpenInput,
  DescribeInput,   // the first look at the input
  ReadInput,       // the read that reaches byte atByte of the input
  ProbeOutput,
  CreateOutput,
  WriteOutput,     // the write that reaches byte atByte of the output
  FlushOutput,
  PlaceOutput,     // closing and moving the output into place
  InputChanges,    // the second look at the input sees another modification time
  InputElsewhere,  // the second look sees the same file number on another device
  SetTimes,        // giving the output the input's times
  FlushFolders,    // making the outputs' names durable in their folders
  RemoveInput,     // removing a coded input (--rm)
  MakeFolder,
  ListFolder,
};

struct FaultyFiles {
  FaultAt at = FaultAt::Nothing;
  std::uint64_t atByte = 0;
  int error = 0;

  const FileSystem* real;  // the table every call that goes through is passed on to
  FileSystem table{};
  std::mutex mutex;  // guards what follows: calls at an offset come from several threads
  std::uint64_t read = 0, written = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> writtenAt;  // offset, length
  int describeCalls = 0;
  int folderFlushes = 0;
  bool outputCreated = false;

  FaultyFiles(FaultAt where, std::uint64_t byte, int code,
              const FileSystem* system = SystemFileSystem())
      : at(where), atByte(byte), error(code), real(system) {
    table = *real;
    table.context = this;
    // Every call that takes the context is passed on with the real table's own.
    table.closeInput = [](void* c, InputFile* file) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      f->real->closeInput(f->real->context, file);
    };
    table.discardOutput = [](void* c, OutputFile* file) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      f->real->discardOutput(f->real->context, file);
    };
    table.removeFolder = [](void* c, const char* path) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      return f->real->removeFolder(f->real->context, path);
    };
    if (real->startWriteback != nullptr) {
      table.startWriteback = [](void* c, OutputFile* file, std::uint64_t offset,
                                std::uint64_t length) {
        FaultyFiles* f = static_cast<FaultyFiles*>(c);
        f->real->startWriteback(f->real->context, file, offset, length);
      };
    }
    if (real->openStandardInput != nullptr) {
      table.openStandardInput = [](void* c, InputFile** file) {
        FaultyFiles* f = static_cast<FaultyFiles*>(c);
        return f->real->openStandardInput(f->real->context, file);
      };
    }
    if (real->openStandardOutput != nullptr) {
      table.openStandardOutput = [](void* c, OutputFile** file) {
        FaultyFiles* f = static_cast<FaultyFiles*>(c);
        return f->real->openStandardOutput(f->real->context, file);
      };
    }
    if (real->vanishesUnplaced != nullptr) {
      table.vanishesUnplaced = [](void* c, OutputFile* file) {
        FaultyFiles* f = static_cast<FaultyFiles*>(c);
        return f->real->vanishesUnplaced(f->real->context, file);
      };
    }
    // Outputs finished together go through the calls of one output each, so the faults
    // below reach them too.
    table.flushOutputs = nullptr;
    table.placeOutputs = nullptr;
    table.openInput = [](void* c, const char* path, InputFile** file) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      if (f->at == FaultAt::OpenInput) return f->error;
      return f->real->openInput(f->real->context, path, file);
    };
    table.describeInput = [](void* c, InputFile* file, InputFacts* facts) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      const int call = ++f->describeCalls;
      if (f->at == FaultAt::DescribeInput && call == 1) return f->error;
      const int result = f->real->describeInput(f->real->context, file, facts);
      if (f->at == FaultAt::InputChanges && call > 1) facts->modified += 1;
      if (f->at == FaultAt::InputElsewhere && call > 1) facts->device += 1;
      return result;
    };
    table.readInput = [](void* c, InputFile* file, void* buffer, std::size_t want,
                         std::size_t* got) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      if (f->at == FaultAt::ReadInput) {
        if (f->read >= f->atByte) return f->error;
        if (want > f->atByte - f->read) want = static_cast<std::size_t>(f->atByte - f->read);
      }
      const int result = f->real->readInput(f->real->context, file, buffer, want, got);
      f->read += *got;
      return result;
    };
    if (real->readInputAt != nullptr) {
      table.readInputAt = [](void* c, InputFile* file, std::uint64_t offset, void* buffer,
                             std::size_t want, std::size_t* got) {
        FaultyFiles* f = static_cast<FaultyFiles*>(c);
        if (f->at == FaultAt::ReadInput && offset + want > f->atByte) {
          if (offset >= f->atByte) return f->error;
          want = static_cast<std::size_t>(f->atByte - offset);
        }
        const int result =
            f->real->readInputAt(f->real->context, file, offset, buffer, want, got);
        std::lock_guard<std::mutex> lock(f->mutex);
        f->read += *got;
        return result;
      };
    }
    if (real->writeOutputAt != nullptr) {
      table.writeOutputAt = [](void* c, OutputFile* file, std::uint64_t offset,
                               const void* buffer, std::size_t length) {
        FaultyFiles* f = static_cast<FaultyFiles*>(c);
        int result = 0;
        if (f->at == FaultAt::WriteOutput && offset + length > f->atByte) {
          length = offset < f->atByte ? static_cast<std::size_t>(f->atByte - offset) : 0;
          result = f->error;
        }
        if (length > 0) {
          const int wrote = f->real->writeOutputAt(f->real->context, file, offset, buffer, length);
          if (result == 0) result = wrote;
        }
        std::lock_guard<std::mutex> lock(f->mutex);
        f->written += length;
        f->writtenAt.emplace_back(offset, length);
        return result;
      };
    }
    table.probeOutput = [](void* c, const char* path, InputFile* input, OutputFacts* facts) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      if (f->at == FaultAt::ProbeOutput) return f->error;
      return f->real->probeOutput(f->real->context, path, input, facts);
    };
    table.createOutput = [](void* c, const char* path, unsigned permissions, OutputFile** file) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      if (f->at == FaultAt::CreateOutput) return f->error;
      const int result = f->real->createOutput(f->real->context, path, permissions, file);
      f->outputCreated = result == 0;
      return result;
    };
    table.writeOutput = [](void* c, OutputFile* file, const void* buffer, std::size_t length) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      if (f->at == FaultAt::WriteOutput && f->written + length > f->atByte) {
        const std::size_t part = static_cast<std::size_t>(f->atByte - f->written);
        if (part > 0) f->real->writeOutput(f->real->context, file, buffer, part);
        f->writtenAt.emplace_back(f->written, part);
        f->written += part;
        return f->error;
      }
      f->writtenAt.emplace_back(f->written, length);
      f->written += length;
      return f->real->writeOutput(f->real->context, file, buffer, length);
    };
    table.flushOutput = [](void* c, OutputFile* file) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      if (f->at == FaultAt::FlushOutput) return f->error;
      return f->real->flushOutput(f->real->context, file);
    };
    table.setOutputTimes = [](void* c, OutputFile* file, const InputFacts* facts) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      if (f->at == FaultAt::SetTimes) return f->error;
      return f->real->setOutputTimes(f->real->context, file, facts);
    };
    table.flushFolders = [](void* c, const char* const* paths, std::size_t count, int* errors) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      ++f->folderFlushes;
      if (f->at == FaultAt::FlushFolders) {
        for (std::size_t i = 0; i < count; ++i) errors[i] = f->error;
        return;
      }
      if (f->real->flushFolders == nullptr) {
        for (std::size_t i = 0; i < count; ++i) errors[i] = 0;
        return;
      }
      f->real->flushFolders(f->real->context, paths, count, errors);
    };
    table.removeInput = [](void* c, const char* path, const InputFacts* expected, bool* changed) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      *changed = false;
      if (f->at == FaultAt::RemoveInput) return f->error;
      return f->real->removeInput(f->real->context, path, expected, changed);
    };
    table.makeFolder = [](void* c, const char* path) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      if (f->at == FaultAt::MakeFolder) return f->error;
      return f->real->makeFolder(f->real->context, path);
    };
    table.listFolder = [](void* c, const char* path,
                          void (*visit)(void*, const char*, FolderEntryKind), void* context) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      if (f->at == FaultAt::ListFolder) return f->error;
      return f->real->listFolder(f->real->context, path, visit, context);
    };
    table.placeOutput = [](void* c, OutputFile* file, const char* path, bool replace) {
      FaultyFiles* f = static_cast<FaultyFiles*>(c);
      if (f->at == FaultAt::PlaceOutput) {
        // Fails as a close or a move would: the output is released and nothing stays.
        f->real->discardOutput(f->real->context, file);
        return f->error;
      }
      return f->real->placeOutput(f->real->context, file, path, replace);
    };
  }
  FaultyFiles(const FaultyFiles&) = delete;
  FaultyFiles& operator=(const FaultyFiles&) = delete;
};
