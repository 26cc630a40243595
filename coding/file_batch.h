// The runs of one invocation, coded one after the other with one password: the policy
// of a batch that the command-line tool and any other caller share. It keeps the first
// inputs open from their checks to their coding and lets go of the rest until their
// turn (so a folder of any size stays within the files a process may hold open), holds
// the outputs of small files to finish them in groups (a few flushes instead of two a
// file), and removes an input, where its caller asks, only once its output and the
// output's folder are on the disk and only while it is the very file that was coded.
//
// The caller prepares each run (PrepareFileRun, every check made before the password is
// asked), adds it, and codes the batch; it hears of each run in the order the runs were
// added, once the run's outcome is final, and decides there what to say and whether the
// input goes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_coder.h"

struct FileBatch;

struct FileBatchSettings {
  const FileSystem* files;       // the runs' file system (null: the system's own)
  std::size_t openInputsMost;    // prepared runs that keep their inputs open, at least 1
  std::size_t heldOutputsMost;   // outputs held for one grouped finish, at least 1
  std::uint64_t heldBytesMost;   // and their bytes, at most
};

// What became of an input that the caller asked to remove.
enum InputRemoval {
  InputRemoved = 0,
  InputKeptChanged,  // another file has its name, or it changed: kept
  InputRemoveFailed, // the system refused (error tells why): kept
};

struct FileBatchEvents {
  void* context;
  // Before run index is coded; false leaves it out uncoded (the caller has told why).
  // A stop asked for (stop) ends the batch before this is called. May be null.
  bool (*beforeRun)(void* context, std::size_t index);
  // Once run index's outcome is final, in the order the runs were added (an output held
  // for a grouped finish is named first): true asks that its input be removed.
  bool (*concluded)(void* context, std::size_t index, const FileCodingResult& result);
  // What became of an input whose removal was asked; error is the system's code for
  // InputRemoveFailed. May be null.
  void (*removed)(void* context, std::size_t index, InputRemoval removal, int error);
  // Whether the caller asks the batch to stop (an interrupt); held outputs are then
  // dropped, never named. May be null.
  bool (*stop)(void* context);
  // Run index was coded (its output may still be held for a grouped finish). May be null.
  void (*coded)(void* context, std::size_t index);
  // A grouped finish starts (true) or ends (false): the runs' progress hears of each of
  // them once more on the way. May be null.
  void (*finishing)(void* context, bool started);
  // Run index's held output was dropped by a stop, never named: it is not concluded.
  // May be null.
  void (*dropped)(void* context, std::size_t index);
};

FileBatch* StartFileBatch(const FileBatchSettings& settings);

// Adds a prepared run, which the batch owns from here (it ends it); index is its place
// in the order of adding, from 0. A run past the first openInputsMost lets go of its
// input until its turn (ParkFileRun).
std::size_t AddToFileBatch(FileBatch* batch, FileRun* run, const char* inputPath);

// Leaves run index out of the batch before it is coded (its caller refused it): its run
// is ended, and it is never coded nor concluded.
void LeaveOutOfFileBatch(FileBatch* batch, std::size_t index);

// Codes every run with password, in order, concluding each as its outcome is final.
// Runs left out by beforeRun, and every run after a stop, are not concluded.
void CodeFileBatch(FileBatch* batch, const char* password, const FileBatchEvents& events);

// Ends the runs still held (never coded) and frees the batch. Safe with null.
void EndFileBatch(FileBatch* batch);
