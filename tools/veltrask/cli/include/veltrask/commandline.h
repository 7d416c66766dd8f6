// Decisions of the command line that are worth testing on their own.
#pragma once

#include <cstddef>

namespace veltrask
{

// The one-line "[i/n] <input>" counter that overwrites itself: only for a person watching
// (standard error is a terminal) and only when there is more than one document.
bool ShowProgressCounter(bool bErrorStreamIsTerminal, size_t uiDocuments);

// Helper threads that classify and write a large entity set's entities ahead, for a
// conversion among uiJobs at a time on uiProcessors: none beside other jobs, else the
// processors that the conversion and the warnings' walk leave, at most 7 (more bring
// little: the entities are placed in order on one thread).
unsigned EntityWriterThreads(size_t uiJobs, unsigned uiProcessors);

} // namespace veltrask
