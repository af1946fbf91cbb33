/*
 * Replaces every global operator new and delete so that each allocation goes through malloc and
 * free, with a per-thread counter that can make one chosen allocation fail. failing::start resets
 * this thread's count and picks the failing index. Each allocation then asks failNow.
 * failing::stop ends counting and returns how many were counted, and failed says whether the
 * chosen one was reached. A process-wide atomic adds each block's usable size on allocation and
 * removes it on release; liveBytes reads it.
 */
#include "FailingAllocator.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local long counted = 0;
thread_local long failAt = -1;
thread_local bool failedHere = false;
std::atomic<size_t> live { 0 };

// Called once per allocation: while counting, every call advances the count, and only the call
// whose index before the increment equals failAt fails. With failAt at -1 none matches, since the
// count starts at 0.
bool failNow()
{
    if (! counting)
        return false;
    if (counted++ != failAt)
        return false;
    failedHere = true;
    return true;
}

// Through malloc, so that AddressSanitizer still sees every block.
void* allocate (size_t size, size_t alignment, bool nothrow)
{
    void* p = nullptr;
    if (! failNow())
    {
        // A zero-byte request asks for one byte so that a usable pointer comes back; alignments
        // above max_align_t go through posix_memalign, whose failure leaves p null.
        if (alignment <= alignof (std::max_align_t))
            p = std::malloc (size == 0 ? 1 : size);
        else if (posix_memalign (&p, alignment, size == 0 ? 1 : size) != 0)
            p = nullptr;
    }
    if (p == nullptr)
    {
        if (nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    // The usable size, not the requested one, is added, because release can only measure the block
    // and must subtract exactly the same amount.
    live.fetch_add (malloc_usable_size (p), std::memory_order_relaxed);
    return p;
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    live.fetch_sub (malloc_usable_size (p), std::memory_order_relaxed);
    std::free (p);
}
} // namespace

namespace failing
{
void start (long at)
{
    counted = 0;
    failAt = at;
    failedHere = false;
    counting = true;
}

long stop()
{
    counting = false;
    return counted;
}

bool failed() { return failedHere; }

size_t liveBytes() { return live.load(); }

std::vector<long> spread (long allocations, long most)
{
    std::vector<long> chosen;
    // At least one try and no more than there are allocations. For example, 10 allocations and
    // most 4 give 0, 3, 6, 9; 3 allocations and most 5 give 0, 1, 2.
    const long tries = std::min (std::max (most, 1L), allocations);
    for (long t = 0; t < tries; ++t)
        chosen.push_back (tries == allocations ? t : t * (allocations - 1) / std::max (tries - 1, 1L));
    return chosen;
}
} // namespace failing

constexpr size_t plain = alignof (std::max_align_t);

// All forms share allocate; the nothrow forms return null instead of throwing.
void* operator new (size_t size) { return allocate (size, plain, false); }
void* operator new[] (size_t size) { return allocate (size, plain, false); }
void* operator new (size_t size, std::align_val_t a) { return allocate (size, (size_t) a, false); }
void* operator new[] (size_t size, std::align_val_t a) { return allocate (size, (size_t) a, false); }
void* operator new (size_t size, const std::nothrow_t&) noexcept { return allocate (size, plain, true); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { return allocate (size, plain, true); }
void* operator new (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, (size_t) a, true); }
void* operator new[] (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, (size_t) a, true); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, size_t) noexcept { release (p); }
void operator delete[] (void* p, size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
