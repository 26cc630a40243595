// One crew of helper threads for every path that codes on several cores: the parts of a
// chunk of a stream, and the pieces of a file coded side by side. The caller's thread
// is always one of the crew, so a crew that could start no helper still does the work.
#pragma once

struct Crew;  // made by StartCrew, ended by EndCrew

// A task that the crew runs on every thread at once: member is 0 on the caller's thread,
// 1 .. CrewSize() - 1 on the helpers.
typedef void (*CrewTask)(void* context, unsigned member);

// Starts a crew of `threads` threads in all (the caller's included): up to threads - 1
// helpers, fewer when the system refuses threads. Null when not even the record can be
// had; a null crew is a crew of one (the caller alone) everywhere below.
Crew* StartCrew(unsigned threads);

// The threads of the crew, the caller's included.
unsigned CrewSize(const Crew* crew);

// Runs task(context, member) on every member of the crew and returns once all have
// returned. One round at a time: not to be called from inside a task.
void RunOnCrew(Crew* crew, CrewTask task, void* context);

// Ends the helpers. Safe with null. The tables they coded with are their owner's
// (runs.h), not the crew's.
void EndCrew(Crew* crew);
