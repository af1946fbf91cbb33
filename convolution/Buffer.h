#pragma once

// Plain heap arrays shared by the convolvers. Sizes change only in init and reset.

#include <cstddef>
#include <cstring>
#include <utility>

namespace conv
{
template <typename T>
class Buffer
{
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    virtual ~Buffer() { clear(); }

    // Reallocates only when the size changes; always leaves n zeros.
    void resize(size_t n)
    {
        if (n != size)
        {
            clear();
            if (n > 0)
                data = new T[n];
            size = n;
        }
        zero();
    }

    // Zeros every value without touching the storage.
    void zero()
    {
        if (size > 0)
            std::memset(data, 0, size * sizeof(T));
    }

    void clear()
    {
        delete[] data;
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

    size_t size = 0;     // number of bins
    Buffer<float> re;    // real parts
    Buffer<float> im;    // imaginary parts
};

} // namespace conv
