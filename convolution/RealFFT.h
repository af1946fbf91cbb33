#pragma once

// Real FFT of power-of-two length for float signals, computed in double precision.
//
// Conventions the convolver relies on:
//   forward:  re[k] + i*im[k] = sum_j x[j] * exp(-2*pi*i*j*k/n), k = 0..n/2, unscaled;
//             im[0] and im[n/2] are 0.
//   inverse:  carries the whole 1/n, so ifft(fft(x)) == x and the inverse of a product of two
//             spectra is their circular convolution at unit gain; im[0] and im[n/2] are not read.

#include "convolution/VectorKernels.h"

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace realfft
{
namespace detail
{
// The transform engine behind RealFFT.
class RealFFTBackend
{
public:
    virtual ~RealFFTBackend() = default;
    // Builds the tables for length n (a power of two, at least 2); 0, or any other length, empties them.
    virtual void init(size_t size) = 0;
    // data: n values in; re, im: n / 2 + 1 values out.
    virtual void fft(const float* data, float* re, float* im) = 0;
    // re, im: n / 2 + 1 values in; data: n values out.
    virtual void ifft(float* data, const float* re, const float* im) = 0;
};

struct Tables;

// Storage on 64-byte boundaries, so that wide loads never straddle a cache line.
template <typename T>
struct CacheLineAllocator
{
    using value_type = T;
    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&)
    {
    }
    T* allocate(size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(64)); }
    bool operator==(const CacheLineAllocator&) const { return true; }
    bool operator!=(const CacheLineAllocator&) const { return false; }
};
using AlignedDoubles = std::vector<double, CacheLineAllocator<double>>;
} // namespace detail

// The arrays a transform works in while it runs. Transforms that one thread runs in turn may share one set
// instead of each holding its own.
struct WorkArrays
{
    // Room for transforms of up to `size` points; allocates, so never on the audio thread.
    void reserve(size_t size);
    size_t size = 0;               // longest transform served
    detail::AlignedDoubles buffer; // size values
    detail::AlignedDoubles scratch; // size values
};

// Radix-4 real DFT (first pass 8-, 4- or 2-point): the n real samples are taken as n / 2
// complex ones, transformed in place in split form, then untangled into the real spectrum.
// The tables of a length are shared by every object of that length in the process; the working
// arrays are each object's own unless shared ones are given.
class Radix4FFT : public detail::RealFFTBackend
{
public:
    Radix4FFT() = default;
    ~Radix4FFT() override = default;

    void init(size_t newSize) override { init(newSize, nullptr); }
    // With `shared` (reserved for at least newSize points), works in its arrays instead of its own.
    void init(size_t newSize, WorkArrays* shared);
    void fft(const float* data, float* re, float* im) override;
    void ifft(float* data, const float* re, const float* im) override;

private:
    size_t size = 0;                              // transform length n; 0 until the first init
    std::shared_ptr<const detail::Tables> tables; // shared with every transform of length n; null for 0
    detail::Plan plan{};                          // plain view of tables for the kernels
    WorkArrays own;                               // the work arrays when none are shared
    double* buffer = nullptr;  // n / 2 complex values in split form: real parts, then imaginary parts
    double* scratch = nullptr; // n / 2 interleaved complex values fed to the inverse's complex transform
};

// Front end used by the convolver: owns one back end.
class RealFFT
{
public:
    RealFFT();
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    void init(size_t size, WorkArrays* shared = nullptr) { backend->init(size, shared); }
    void fft(const float* data, float* re, float* im) { backend->fft(data, re, im); }
    void ifft(float* data, const float* re, const float* im) { backend->ifft(data, re, im); }

    // Number of bins of the spectrum of n samples.
    static size_t ComplexSize(size_t size) { return size / 2 + 1; }

private:
    Radix4FFT* backend; // owned
};

} // namespace realfft
