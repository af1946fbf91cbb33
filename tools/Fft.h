#pragma once

// A small in-place radix-2 complex FFT for the offline tools and tests (the generator, the analysis, the
// resampler's filter checks). Not for the audio path.

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace Orv::Tools
{

class Fft
{
public:
    // size must be a power of two.
    explicit Fft(size_t size) : n(size), twiddles(size / 2), bitReverse(size)
    {
        for (size_t i = 0; i < n / 2; ++i)
        {
            const double a = -2.0 * 3.141592653589793 * (double) i / (double) n;
            twiddles[i] = { std::cos(a), std::sin(a) };
        }
        size_t bits = 0;
        while (((size_t) 1 << bits) < n)
            ++bits;
        for (size_t i = 0; i < n; ++i)
        {
            size_t r = 0;
            for (size_t b = 0; b < bits; ++b)
                if (i & ((size_t) 1 << b))
                    r |= (size_t) 1 << (bits - 1 - b);
            bitReverse[i] = r;
        }
    }

    size_t size() const { return n; }

    // Forward transform (e^{-j...}); inverse = conjugated kernel, unscaled.
    void transform(std::vector<std::complex<double>>& x, bool inverse = false) const
    {
        for (size_t i = 0; i < n; ++i)
            if (bitReverse[i] > i)
                std::swap(x[i], x[bitReverse[i]]);
        for (size_t len = 2; len <= n; len <<= 1)
        {
            const size_t half = len / 2, step = n / len;
            for (size_t start = 0; start < n; start += len)
            {
                for (size_t k = 0; k < half; ++k)
                {
                    std::complex<double> w = twiddles[k * step];
                    if (inverse)
                        w = std::conj(w);
                    const std::complex<double> a = x[start + k];
                    const std::complex<double> b = x[start + k + half] * w;
                    x[start + k] = a + b;
                    x[start + k + half] = a - b;
                }
            }
        }
    }

    // |X[k]|^2 for k = 0..n/2 of a real signal, zero-padded to n.
    std::vector<double> powerSpectrum(const float* data, size_t count) const
    {
        std::vector<std::complex<double>> x(n);
        for (size_t i = 0; i < count && i < n; ++i)
            x[i] = data[i];
        transform(x);
        std::vector<double> p(n / 2 + 1);
        for (size_t k = 0; k <= n / 2; ++k)
            p[k] = std::norm(x[k]);
        return p;
    }

    static size_t sizeFor(size_t count)
    {
        size_t s = 1;
        while (s < count)
            s <<= 1;
        return s;
    }

private:
    size_t n;
    std::vector<std::complex<double>> twiddles;
    std::vector<size_t> bitReverse;
};

} // namespace Orv::Tools
