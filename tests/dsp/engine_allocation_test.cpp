// The audio path allocates nothing and takes no lock: every global operator new, the C allocation functions and
// the mutex lock calls are replaced in this test binary and counted while the engine processes, across Damper
// switches, reloads and ring-outs.

#include "AddressSanitizer.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <pthread.h>

// The replacements forward to these rather than to malloc and friends, which are themselves
// replaced here and would call back into note().
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
// glibc's own entry points, reached past the counting replacements below (compatibility symbols, so by version).
extern "C" int realMutexLock (pthread_mutex_t*);
extern "C" int realMutexTrylock (pthread_mutex_t*);
__asm__ (".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver realMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");

namespace
{
// Counting is on only between a test's own switch on and off, so allocations made by gtest or by
// setup stay out of the totals.
std::atomic<bool> counting { false };
// Incremented from whichever thread allocates; relaxed ordering suffices since only the totals are
// read.
std::atomic<long> allocations { 0 };
std::atomic<long> locks { 0 };
} // namespace

// AddressSanitizer's allocator must stay in place (its checks are the point of that build).
#if ! TARVEX_ADDRESS_SANITIZER
namespace
{
// Every replaced allocation path calls this before allocating, so each call adds one while
// counting is on.
void note()
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}

void* allocate (size_t size)
{
    note();
    // A zero-byte request still gets a distinct non-null block; failure throws bad_alloc, as the
    // standard operator new does.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (size_t size, std::align_val_t alignment)
{
    note();
    // memalign takes the alignment first; the align_val_t is converted to its size_t value.
    if (void* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

extern "C"
{
// Replacing the C functions too catches allocations made through malloc directly, not only through
// new.
void* malloc (size_t size)
{
    note();
    return __libc_malloc (size);
}
void* calloc (size_t count, size_t size)
{
    note();
    return __libc_calloc (count, size);
}
void* realloc (void* p, size_t size)
{
    note();
    return __libc_realloc (p, size);
}
void* aligned_alloc (size_t alignment, size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}
int posix_memalign (void** result, size_t alignment, size_t size)
{
    note();
    *result = __libc_memalign (alignment, size);
    // posix_memalign reports failure through its return value; *result is null in that case.
    return *result != nullptr ? 0 : ENOMEM;
}
// Every lock attempt counts, whether or not it blocks; unlock is not replaced, so a lock and
// unlock pair adds one.
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (counting.load (std::memory_order_relaxed))
        locks.fetch_add (1, std::memory_order_relaxed);
    return realMutexLock (mutex);
}
int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (counting.load (std::memory_order_relaxed))
        locks.fetch_add (1, std::memory_order_relaxed);
    return realMutexTrylock (mutex);
}
}

// Every throwing form of new funnels into allocate, so each call counts exactly once.
void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
// The nothrow forms count the same way but return null on failure instead of throwing.
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
// All blocks come from the __libc functions, so every form of delete releases with free; frees are
// not counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, size_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { std::free (p); }
#endif

namespace
{

using namespace enginetest;

struct EngineAllocation : ::testing::Test
{
    void SetUp() override
    {
        // Under AddressSanitizer the replacements are compiled out, so the counts would stay zero
        // and prove nothing; every test here is skipped.
        if (TARVEX_ADDRESS_SANITIZER)
            GTEST_SKIP() << "counts through replaced allocation functions, which AddressSanitizer's must not yield to";
    }
};

// Checks the instrumentation itself, so that zero counts in the engine runs below cannot just mean
// nothing was hooked.
TEST_F (EngineAllocation, CountingSeesAnAllocationAndALock)
{
    std::mutex mutex;
    counting = true;
    allocations = 0;
    locks = 0;
    // At least two allocations: one for the vector object and one for its 100 elements.
    auto* p = new std::vector<int> (100);
    mutex.lock();
    mutex.unlock();
    counting = false;
    delete p;
    EXPECT_GE (allocations.load(), 2);
    // Exactly one: std::mutex::lock reaches the replaced pthread_mutex_lock, and unlock is not
    // counted.
    EXPECT_EQ (locks.load(), 1);
}

// Loads responses and prepares before counting starts, so setup may allocate; afterwards every
// parameter change, process, bypassed process and meter read must neither allocate nor lock.
template <typename Sample>
void runWithoutAllocating (int32_t blockSize)
{
    const TestResponses irs;
    auto dsp = std::make_unique<Orv::TarvexDsp>();
    irs.loadInto (*dsp);
    dsp->prepareToPlay (44100.0, blockSize, 2, 2, 2, 0);

    // E.g. blockSize 512 gives room for 1541 samples, three announced blocks plus five.
    const int32_t capacity = 3 * blockSize + 5; // the host may hand over longer blocks than announced
    std::vector<Sample> left ((size_t) capacity), right ((size_t) capacity);
    Sample* channels[] = { left.data(), right.data() };
    int64_t position = 0;
    // Writes the next n samples of one continuous sine into both channels; position carries across
    // calls so the signal never jumps, and n = 0 writes nothing.
    auto fill = [&] (int32_t n) {
        for (int32_t i = 0; i < n; ++i, ++position)
            left[(size_t) i] = right[(size_t) i] = (Sample) (0.3 * std::sin (0.01 * (double) position));
    };

    counting = true;
    allocations = 0;
    locks = 0;
    dsp->setParameter (2, 8.0f); // the first block's hand-over: a reload into the rebuilt slot at once
    // Each Damper value runs debounce + 3 calls; with blockSize 512 that is 96 + 3 = 99, with 64
    // it is 771.
    const int32_t debounce = 49152 / blockSize;
    const float damperValues[] = { 1.0f, 9.0f, 0.0f, 5.0f };
    for (float value : damperValues)
    {
        dsp->setParameter (2, value);
        dsp->setParameter (1, value / 10.0f);
        dsp->setParameter (3, value / 9.0f);
        dsp->setParameter (4, 0.5f);
        dsp->setParameter (0, value > 4.0f ? 0.0f : 1.0f);
        for (int b = 0; b <= debounce + 2; ++b)
        {
            // b = 3, 10, 17, ... pass the whole capacity, longer than announced; b = 5, 16, 27,
            // ... pass zero samples unless b % 7 == 3 also holds, since that test comes first;
            // every other call passes blockSize.
            const int32_t n = b % 7 == 3 ? capacity : (b % 11 == 5 ? 0 : blockSize);
            fill (n);
            if (b % 5 == 2) // bypassed blocks run the reverb too
                dsp->processBypassed (n, channels, channels);
            else
                dsp->process (n, channels, channels);
            // The meter read sits inside the counted region, so it too must neither allocate nor
            // lock.
            dsp->getMeterValue (0);
        }
    }
    counting = false;
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
    EXPECT_EQ (dsp->activeSlot, 3) << "the first change loaded into slot 0 as well, every later one switched";
}

TEST_F (EngineAllocation, NoneWhileProcessingSwitchingAndReloadingInSinglePrecision)
{
    runWithoutAllocating<float> (512);
}

TEST_F (EngineAllocation, NoneWhileProcessingSwitchingAndReloadingInDoublePrecision)
{
    runWithoutAllocating<double> (1024);
}

// 64-sample blocks divide each call's work finely, covering paths the 512 and 1024 runs pass
// through in fewer calls.
TEST_F (EngineAllocation, NoneWithSmallBlocksWhereTheTailWorkIsSpreadOverManyCalls)
{
    runWithoutAllocating<float> (64);
}

} // namespace
