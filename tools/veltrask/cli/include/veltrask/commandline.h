// Decisions of the command line that are worth testing on their own.
#pragma once

#include <cstddef>

namespace veltrask
{

// The one-line "[i/n] <input>" counter that overwrites itself: only for a person watching
// (standard error is a terminal) and only when there is more than one document.
bool ShowProgressCounter(bool bErrorStreamIsTerminal, size_t uiDocuments);

} // namespace veltrask
