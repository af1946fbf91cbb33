#pragma once

// Plain heap arrays shared by the convolvers. Sizes change only in init and reset.

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace conv
{
// Values a buffer's storage holds for n: whole 64-byte lines of floats, so that vector code may run
// over every bin of a spectrum without a scalar tail.
constexpr size_t PaddedCount(size_t n) { return (n + 15) & ~size_t(15); }

template <typename T>
class Buffer
{
    static_assert(std::is_trivial_v<T>, "storage is used without constructing its values");

public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    virtual ~Buffer() { clear(); }

    // Reallocates only when the size changes; always leaves n zeros. The storage is aligned to 64 bytes
    // and holds PaddedCount(n) values; the ones beyond n stay zero unless vector code writes results
    // computed from such zeros there.
    void resize(size_t n)
    {
        if (n != size)
        {
            clear();
            if (n > 0)
                data = static_cast<T*>(::operator new[](PaddedCount(n) * sizeof(T), std::align_val_t(64)));
            size = n;
        }
        zero();
    }

    // Zeros every value, the padding included, without touching the storage.
    void zero()
    {
        if (size > 0)
            std::memset(data, 0, PaddedCount(size) * sizeof(T));
    }

    void clear()
    {
        if (data != nullptr)
            ::operator delete[](data, std::align_val_t(64));
        data = nullptr;
        size = 0;
    }

    // Exchanges storage with another buffer; no samples move.
    void swap(Buffer& other)
    {
        std::swap(data, other.data);
        std::swap(size, other.size);
    }

    // Copies as many values as this buffer holds.
    void copyFrom(const Buffer& other)
    {
        if (size > 0)
            std::memcpy(data, other.data, size * sizeof(T));
    }

    T* data = nullptr; // the array; owned
    size_t size = 0;   // number of values in data
};

// A spectrum as separate real and imaginary arrays.
struct SplitComplex
{
    void resize(size_t n)
    {
        re.resize(n);
        im.resize(n);
        size = n;
    }

    void zero()
    {
        re.zero();
        im.zero();
    }

    void clear()
    {
        re.clear();
        im.clear();
        size = 0;
    }

    // Exchanges storage with another spectrum; no values move.
    void swap(SplitComplex& other)
    {
        re.swap(other.re);
        im.swap(other.im);
        std::swap(size, other.size);
    }

    size_t size = 0;     // number of bins
    Buffer<float> re;    // real parts
    Buffer<float> im;    // imaginary parts
};

} // namespace conv
