#pragma once

// Every global operator new of the test binary goes through here (FailingAllocator.cpp replaces them), so that a
// test can make one chosen allocation fail with std::bad_alloc, as a host short of memory would, and see what is
// still held afterwards. Only allocations on the thread that started counting are counted or failed.

#include <cstddef>
#include <vector>

namespace failing
{

// Counts this thread's allocations from now on; the one numbered `failAt` (from 0) throws, none when negative.
void start (long failAt = -1);
// Ends the counting; returns how many allocations were counted.
long stop();
// The chosen allocation was reached and failed.
bool failed();
// Bytes held through operator new at this moment, on every thread.
size_t liveBytes();
// Which of `allocations` to fail in turn: every one, or `most` of them spread from the first to the last.
std::vector<long> spread (long allocations, long most);

} // namespace failing
