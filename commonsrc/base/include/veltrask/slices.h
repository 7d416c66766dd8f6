// Work split into slices that may run at the same time.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace veltrask
{

// Calls fnSlice(i) for every i below uiSlices and returns once all are done: slice 0 on the
// calling thread, every other one on a thread of its own where the system gives one, and
// those it gives none on the calling thread after slice 0. fnSlice must not throw (a slice
// that can fail keeps its outcome for the caller); slices write to places of their own.
template <typename SliceFunction> void RunSlices(size_t uiSlices, const SliceFunction& fnSlice)
{
    std::vector<std::thread> lsThreads;
    size_t uiStarted = 1;
    try
    {
        lsThreads.reserve(uiSlices > 0 ? uiSlices - 1 : 0);
        for (; uiStarted < uiSlices; ++uiStarted)
            lsThreads.emplace_back([&fnSlice, uiStarted] { fnSlice(uiStarted); });
    }
    catch (const std::exception&)
    {
        // No more threads to be had (or no room for them): the slices left run here.
    }
    if (uiSlices > 0)
        fnSlice(0);
    for (size_t i = uiStarted; i < uiSlices; ++i)
        fnSlice(i);
    for (std::thread& thread : lsThreads)
        thread.join();
}

} // namespace veltrask
