// The helper threads behind the crew: each waits for the next round, runs the round's
// task with its own number and reports back; the caller runs member 0 meanwhile.
#include "crew.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

struct Crew {
  std::mutex mutex;
  std::condition_variable changed;
  CrewTask task = nullptr;
  void* context = nullptr;
  unsigned round = 0;    // counts the rounds handed out
  unsigned working = 0;  // helpers not yet done with this round
  bool stop = false;
  std::vector<std::thread> helpers;
};

namespace {

void RunHelper(Crew* crew, unsigned member) {
  std::unique_lock<std::mutex> lock(crew->mutex);
  // Every helper starts before the first round is handed out, but may run only later:
  // it counts from the round the crew was made with, not from the round it finds.
  unsigned seen = 0;
  for (;;) {
    crew->changed.wait(lock, [&] { return crew->round != seen || crew->stop; });
    if (crew->stop) break;
    seen = crew->round;
    const CrewTask task = crew->task;
    void* context = crew->context;
    lock.unlock();
    task(context, member);
    lock.lock();
    if (--crew->working == 0) crew->changed.notify_all();
  }
}

}  // namespace

Crew* StartCrew(unsigned threads) {
  Crew* crew = new (std::nothrow) Crew;
  if (crew == nullptr) return nullptr;
  for (unsigned member = 1; member < threads; ++member) {
    try {
      crew->helpers.emplace_back(RunHelper, crew, member);
    } catch (const std::exception&) {
      break;  // the threads started so far share the work
    }
  }
  return crew;
}

unsigned CrewSize(const Crew* crew) {
  return crew == nullptr ? 1 : static_cast<unsigned>(crew->helpers.size()) + 1;
}

void RunOnCrew(Crew* crew, CrewTask task, void* context) {
  if (crew == nullptr || crew->helpers.empty()) {
    task(context, 0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(crew->mutex);
    crew->task = task;
    crew->context = context;
    crew->working = static_cast<unsigned>(crew->helpers.size());
    ++crew->round;
  }
  crew->changed.notify_all();
  task(context, 0);
  std::unique_lock<std::mutex> lock(crew->mutex);
  crew->changed.wait(lock, [crew] { return crew->working == 0; });
}

void EndCrew(Crew* crew) {
  if (crew == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(crew->mutex);
    crew->stop = true;
  }
  crew->changed.notify_all();
  for (std::thread& helper : crew->helpers) helper.join();
  delete crew;
}
