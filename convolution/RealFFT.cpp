#include "convolution/RealFFT.h"
#include "convolution/VectorPath.h"

#include <cmath>
#include <emmintrin.h>
#include <map>
#include <mutex>

namespace realfft
{
namespace
{
// Two adjacent floats or doubles as doubles (one complex value when interleaved).
inline __m128d loadPair(const float* p)
{
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline __m128d loadPair(const double* p) { return _mm_load_pd(p); } // always at an even index

// [re, im] * -i = [im, -re]
inline __m128d timesMinusI(__m128d v)
{
    const __m128d flipHigh = _mm_set_pd(-0.0, 0.0);
    return _mm_xor_pd(_mm_shuffle_pd(v, v, 1), flipHigh);
}

// Two doubles to two floats at p.
inline void storeTwoFloats(float* p, __m128d v) { _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(v)); }

inline __m128d swapHalves(__m128d v) { return _mm_shuffle_pd(v, v, 1); }

int log2Of(size_t n)
{
    int bits = 0;
    while ((size_t(1) << bits) < n)
        ++bits;
    return bits;
}

// Points combined by the first pass: 8 for odd powers of two (4 for even ones, 2 for length 2).
size_t firstPassSpan(size_t half)
{
    if (half <= 2)
        return half;
    return (log2Of(half) % 2) == 1 ? 8 : 4;
}

int reverseBits(size_t value, int bits)
{
    size_t result = 0;
    for (int b = 0; b < bits; ++b)
        if (value & (size_t(1) << b))
            result |= size_t(1) << (bits - 1 - b);
    return int(result);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Tables

namespace detail
{
struct Tables
{
    explicit Tables(size_t n);

    std::vector<int> ip;     // bit-reversed start index of every first-pass block
    AlignedDoubles twiddles; // radix-4 passes: per 4 bins, cos and -sin of w^k, then of w^2k, then of w^3k
    AlignedDoubles trig;     // cos(2*pi*k/n) for k = 0..n/4, then sin of the same
};

Tables::Tables(size_t n)
{
    const size_t half = n / 2; // complex length N
    const int bits = log2Of(half);
    const size_t firstSpan = firstPassSpan(half);

    ip.assign(half / firstSpan, 0);
    for (size_t m = 0; m < ip.size(); ++m)
        ip[m] = reverseBits(m * firstSpan, bits);

    const double twoPi = 8.0 * std::atan(1.0);
    // Every pass has a multiple of 4 bins (quarter >= 4), so the groups of 4 fill it.
    for (size_t quarter = firstSpan; 4 * quarter <= half; quarter *= 4)
    {
        const double step = twoPi / double(4 * quarter);
        for (size_t k = 0; k < quarter; k += 4)
            for (size_t m = 1; m <= 3; ++m)
            {
                for (size_t lane = 0; lane < 4; ++lane)
                    twiddles.push_back(std::cos(step * double(m * (k + lane))));
                for (size_t lane = 0; lane < 4; ++lane)
                    twiddles.push_back(-std::sin(step * double(m * (k + lane))));
            }
    }

    // The real step's cos and sin of 2*pi*k/n, k = 0..n/4.
    const size_t count = n / 4 + 1;
    trig.resize(2 * count);
    double* c = trig.data();
    double* s = c + count;
    for (size_t k = 0; k < count; ++k)
    {
        const double a = twoPi * double(k) / double(n);
        c[k] = std::cos(a);
        s[k] = std::sin(a);
    }
    // The quarter point exactly, so that bin n/4 comes out identical from both of its formulas.
    c[count - 1] = n >= 4 ? 0.0 : c[count - 1];
    s[count - 1] = n >= 4 ? 1.0 : s[count - 1];
}

namespace
{
// One set of tables per length for the whole process, alive while some transform uses it.
std::shared_ptr<const Tables> sharedTables(size_t n)
{
    // Never destroyed: transforms may still come and go while static objects are torn down.
    static std::mutex& lock = *new std::mutex;
    static auto& made = *new std::map<size_t, std::weak_ptr<const Tables>>;
    const std::lock_guard<std::mutex> guard(lock);
    for (auto it = made.begin(); it != made.end();)
        it = it->second.expired() ? made.erase(it) : std::next(it);
    if (auto found = made[n].lock())
        return found;
    // Not make_shared: the tables' memory goes with the last user, not with the last weak reference.
    std::shared_ptr<const Tables> tables(new Tables(n));
    made[n] = tables;
    return tables;
}
} // namespace
} // namespace detail

void WorkArrays::reserve(size_t newSize)
{
    if (newSize <= size)
        return;
    buffer.assign(newSize, 0.0);
    scratch.assign(newSize, 0.0);
    size = newSize;
}

void Radix4FFT::init(size_t newSize, WorkArrays* shared)
{
    // A length that is not a power of two from 2 up has no transform here: it is taken as 0, so
    // fft and ifft leave their outputs alone instead of reading past the data.
    if (newSize < 2 || (newSize & (newSize - 1)) != 0)
        newSize = 0;
    if (shared != nullptr && shared->size < newSize)
        shared = nullptr; // too small to work in
    if (newSize == 0)
    {
        // Length 0 keeps no tables; the own arrays keep their storage.
        size = 0;
        tables.reset();
        plan = detail::Plan{};
        buffer = scratch = nullptr;
        return;
    }
    // The length changes last, so a failed allocation leaves the transform as it was.
    std::shared_ptr<const detail::Tables> newTables =
        newSize == size ? tables : detail::sharedTables(newSize);
    WorkArrays& work = shared != nullptr ? *shared : own;
    if (shared == nullptr)
        own.reserve(newSize);
    else
        own = WorkArrays(); // shared arrays from now on: the own ones are not needed
    buffer = work.buffer.data();
    scratch = work.scratch.data();
    tables = std::move(newTables);
    const double* trig = tables->trig.data();
    plan = detail::Plan{newSize, firstPassSpan(newSize / 2), tables->ip.data(), tables->ip.size(),
                        tables->twiddles.data(), trig, trig + newSize / 4 + 1};
    size = newSize;
}

// ---------------------------------------------------------------------------------------------
// Complex transform of N = n/2 points, forward sign, natural-order result in split form.

namespace detail
{
namespace
{
// Gathers the input in bit-reversed order and does the first 2-, 4- or 8-point transforms on the way:
// block m holds the transform of the points r, r + N/span, r + 2N/span, ... with r = ip[m].
template <typename T>
void firstStage(const Plan& plan, double* buffer, const T* pairs)
{
    const size_t half = plan.size / 2;
    double* re = buffer;
    double* im = buffer + half;
    const size_t span = plan.firstSpan;
    auto store = [re, im](size_t index, __m128d v) {
        _mm_storel_pd(re + index, v);
        _mm_storeh_pd(im + index, v);
    };
    if (span == 2)
    {
        const __m128d a = loadPair(pairs), b = loadPair(pairs + 2);
        store(0, _mm_add_pd(a, b));
        store(1, _mm_sub_pd(a, b));
    }
    else if (span == 4)
    {
        const size_t q = half / 4;
        for (size_t m = 0; m < plan.blocks; ++m)
        {
            const T* p = pairs + 2 * size_t(plan.ip[m]);
            const __m128d a0 = loadPair(p), a1 = loadPair(p + 2 * q);
            const __m128d a2 = loadPair(p + 4 * q), a3 = loadPair(p + 6 * q);
            const __m128d b0 = _mm_add_pd(a0, a2), b1 = _mm_sub_pd(a0, a2);
            const __m128d b2 = _mm_add_pd(a1, a3), b3 = timesMinusI(_mm_sub_pd(a1, a3));
            store(4 * m, _mm_add_pd(b0, b2));
            store(4 * m + 1, _mm_add_pd(b1, b3));
            store(4 * m + 2, _mm_sub_pd(b0, b2));
            store(4 * m + 3, _mm_sub_pd(b1, b3));
        }
    }
    else
    {
        const size_t e = half / 8;
        const __m128d rootHalf = _mm_set1_pd(0.70710678118654752440);
        for (size_t m = 0; m < plan.blocks; ++m)
        {
            const T* p = pairs + 2 * size_t(plan.ip[m]);
            const __m128d a0 = loadPair(p), a1 = loadPair(p + 2 * e), a2 = loadPair(p + 4 * e);
            const __m128d a3 = loadPair(p + 6 * e), a4 = loadPair(p + 8 * e), a5 = loadPair(p + 10 * e);
            const __m128d a6 = loadPair(p + 12 * e), a7 = loadPair(p + 14 * e);
            const __m128d b0 = _mm_add_pd(a0, a4), b1 = _mm_sub_pd(a0, a4);
            const __m128d b2 = _mm_add_pd(a2, a6), b3 = timesMinusI(_mm_sub_pd(a2, a6));
            const __m128d b4 = _mm_add_pd(a1, a5), b5 = _mm_sub_pd(a1, a5);
            const __m128d b6 = _mm_add_pd(a3, a7), b7 = timesMinusI(_mm_sub_pd(a3, a7));
            // 4-point transforms of the even and the odd points
            const __m128d e0 = _mm_add_pd(b0, b2), e2 = _mm_sub_pd(b0, b2);
            const __m128d e1 = _mm_add_pd(b1, b3), e3 = _mm_sub_pd(b1, b3);
            const __m128d o0 = _mm_add_pd(b4, b6), o2 = _mm_sub_pd(b4, b6);
            const __m128d o1 = _mm_add_pd(b5, b7), o3 = _mm_sub_pd(b5, b7);
            // odd ones times w^k, w = exp(-i*pi/4)
            const __m128d w1 = _mm_mul_pd(_mm_add_pd(o1, timesMinusI(o1)), rootHalf);
            const __m128d w2 = timesMinusI(o2);
            const __m128d w3 = timesMinusI(_mm_mul_pd(_mm_add_pd(o3, timesMinusI(o3)), rootHalf));
            const size_t base = 8 * m;
            store(base, _mm_add_pd(e0, o0));
            store(base + 1, _mm_add_pd(e1, w1));
            store(base + 2, _mm_add_pd(e2, w2));
            store(base + 3, _mm_add_pd(e3, w3));
            store(base + 4, _mm_sub_pd(e0, o0));
            store(base + 5, _mm_sub_pd(e1, w1));
            store(base + 6, _mm_sub_pd(e2, w2));
            store(base + 7, _mm_sub_pd(e3, w3));
        }
    }
}

// Stores lanes k, k+1 of a result either back in split form or, on the inverse's last pass, straight
// out as interleaved floats: conjugated and scaled by 1/n.
struct SplitStore
{
    void operator()(double* r, double* i, size_t, __m128d vr, __m128d vi) const
    {
        _mm_store_pd(r, vr);
        _mm_store_pd(i, vi);
    }
};

struct ConjugateFloatStore
{
    float* out;     // n floats
    __m128d scale;  // 1/n
    __m128d negate; // -1/n
    void operator()(double*, double*, size_t index, __m128d vr, __m128d vi) const
    {
        const __m128d r = _mm_mul_pd(vr, scale), i = _mm_mul_pd(vi, negate);
        const __m128 lo = _mm_cvtpd_ps(_mm_unpacklo_pd(r, i)), hi = _mm_cvtpd_ps(_mm_unpackhi_pd(r, i));
        _mm_storeu_ps(out + 2 * index, _mm_movelh_ps(lo, hi));
    }
};

// One radix-4 decimation-in-time pass over blocks of 4 * quarter points; each butterfly runs two
// adjacent bins at once. Every access is 16-byte aligned (aligned storage, even offsets), so the
// loads fold into the arithmetic.
template <typename Store>
void radix4Pass(double* re, double* im, size_t half, size_t quarter, const double* tw, const Store& store)
{
    for (size_t base = 0; base < half; base += 4 * quarter)
    {
        double* r0 = re + base;
        double* i0 = im + base;
        double* r1 = r0 + quarter;
        double* i1 = i0 + quarter;
        double* r2 = r1 + quarter;
        double* i2 = i1 + quarter;
        double* r3 = r2 + quarter;
        double* i3 = i2 + quarter;
        // Bins k, k+1 with t at their twiddles of w^k: those of w^m lie 8 * (m - 1) on (cos), 4 further (-sin).
        auto butterfly = [&](size_t k, const double* t) {
            // Written in the order that keeps the fewest values live (16 registers in all).
            // second quarter takes w^2k, third w^k, fourth w^3k
            const __m128d br = _mm_load_pd(r1 + k), bi = _mm_load_pd(i1 + k);
            const __m128d t1r = _mm_sub_pd(_mm_mul_pd(br, _mm_load_pd(t + 8)), _mm_mul_pd(bi, _mm_load_pd(t + 12)));
            const __m128d t1i = _mm_add_pd(_mm_mul_pd(br, _mm_load_pd(t + 12)), _mm_mul_pd(bi, _mm_load_pd(t + 8)));
            const __m128d ar = _mm_load_pd(r0 + k), ai = _mm_load_pd(i0 + k);
            const __m128d s0r = _mm_add_pd(ar, t1r), s0i = _mm_add_pd(ai, t1i);
            const __m128d s1r = _mm_sub_pd(ar, t1r), s1i = _mm_sub_pd(ai, t1i);

            const __m128d cr = _mm_load_pd(r2 + k), ci = _mm_load_pd(i2 + k);
            const __m128d t2r = _mm_sub_pd(_mm_mul_pd(cr, _mm_load_pd(t)), _mm_mul_pd(ci, _mm_load_pd(t + 4)));
            const __m128d t2i = _mm_add_pd(_mm_mul_pd(cr, _mm_load_pd(t + 4)), _mm_mul_pd(ci, _mm_load_pd(t)));
            const __m128d dr = _mm_load_pd(r3 + k), di = _mm_load_pd(i3 + k);
            const __m128d t3r = _mm_sub_pd(_mm_mul_pd(dr, _mm_load_pd(t + 16)), _mm_mul_pd(di, _mm_load_pd(t + 20)));
            const __m128d t3i = _mm_add_pd(_mm_mul_pd(dr, _mm_load_pd(t + 20)), _mm_mul_pd(di, _mm_load_pd(t + 16)));

            const __m128d s2r = _mm_add_pd(t2r, t3r), s2i = _mm_add_pd(t2i, t3i);
            store(r0 + k, i0 + k, base + k, _mm_add_pd(s0r, s2r), _mm_add_pd(s0i, s2i));
            store(r2 + k, i2 + k, base + 2 * quarter + k, _mm_sub_pd(s0r, s2r), _mm_sub_pd(s0i, s2i));
            // -i * s3 = (s3i, -s3r)
            const __m128d s3r = _mm_sub_pd(t2r, t3r), s3i = _mm_sub_pd(t2i, t3i);
            store(r1 + k, i1 + k, base + quarter + k, _mm_add_pd(s1r, s3i), _mm_sub_pd(s1i, s3r));
            store(r3 + k, i3 + k, base + 3 * quarter + k, _mm_sub_pd(s1r, s3i), _mm_add_pd(s1i, s3r));
        };
        const double* t = tw;
        for (size_t k = 0; k < quarter; k += 4, t += 24)
        {
            butterfly(k, t);
            butterfly(k + 2, t + 2);
        }
    }
}

// The radix-4 passes after the first one. With `out`, the last pass writes the inverse's result
// (conjugated, scaled by 1/n, interleaved) as floats there; returns whether it did.
bool middleStages(const Plan& plan, double* buffer, float* out)
{
    const size_t half = plan.size / 2;
    double* re = buffer;
    double* im = buffer + half;
    const double* tw = plan.twiddles;
    for (size_t quarter = plan.firstSpan; 4 * quarter <= half; quarter *= 4)
    {
        if (out != nullptr && 16 * quarter > half)
        {
            const ConjugateFloatStore store{out, _mm_set1_pd(1.0 / double(plan.size)),
                                            _mm_set1_pd(-1.0 / double(plan.size))};
            radix4Pass(re, im, half, quarter, tw, store);
            return true;
        }
        radix4Pass(re, im, half, quarter, tw, SplitStore{});
        tw += 6 * quarter;
    }
    return false;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Real step: the complex transform Z of z[j] = x[2j] + i*x[2j+1] gives, with E and O the spectra
// of the even and odd samples, X[k] = E[k] + w^k*O[k] and X[N-k] = conj(E[k] - w^k*O[k]).

void realForwardStepSse2(const Plan& plan, const double* buffer, float* re, float* im, size_t from)
{
    const size_t half = plan.size / 2;
    const size_t quarter = half / 2;
    const double* zr = buffer;
    const double* zi = buffer + half;
    const double* c = plan.cosine;
    const double* s = plan.sine;

    re[0] = float(zr[0] + zi[0]);
    re[half] = float(zr[0] - zi[0]);
    im[0] = 0.0f;
    im[half] = 0.0f;

    const __m128d oneHalf = _mm_set1_pd(0.5);
    // Bins k+lane against half-k-lane. Gives (X[k], X[k+1]) and (X[half-k], X[half-k-1]).
    auto pairOfBins = [&](size_t k, __m128d& xr, __m128d& xi, __m128d& yr, __m128d& yi) {
        const size_t j = half - k - 1;
        const __m128d ar = _mm_loadu_pd(zr + k), ai = _mm_loadu_pd(zi + k);
        const __m128d br = swapHalves(_mm_loadu_pd(zr + j)), bi = swapHalves(_mm_loadu_pd(zi + j));
        const __m128d er = _mm_mul_pd(_mm_add_pd(ar, br), oneHalf);
        const __m128d ei = _mm_mul_pd(_mm_sub_pd(ai, bi), oneHalf);
        const __m128d orr = _mm_mul_pd(_mm_add_pd(ai, bi), oneHalf);
        const __m128d oi = _mm_mul_pd(_mm_sub_pd(br, ar), oneHalf);
        const __m128d cv = _mm_loadu_pd(c + k), sv = _mm_loadu_pd(s + k);
        // w^k = (c, -s)
        const __m128d wor = _mm_add_pd(_mm_mul_pd(cv, orr), _mm_mul_pd(sv, oi));
        const __m128d woi = _mm_sub_pd(_mm_mul_pd(cv, oi), _mm_mul_pd(sv, orr));
        xr = _mm_add_pd(er, wor);
        xi = _mm_add_pd(ei, woi);
        yr = _mm_sub_pd(er, wor);
        yi = _mm_sub_pd(woi, ei);
    };
    // Four bins a time: each side leaves as one store of four floats.
    auto ascending = [](__m128d lo, __m128d hi) { return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)); };
    auto descending = [](__m128d lo, __m128d hi) {
        return _mm_shuffle_ps(_mm_movelh_ps(_mm_cvtpd_ps(hi), _mm_cvtpd_ps(lo)),
                              _mm_movelh_ps(_mm_cvtpd_ps(hi), _mm_cvtpd_ps(lo)), _MM_SHUFFLE(2, 3, 0, 1));
    };
    size_t k = from;
    for (; k + 4 <= quarter; k += 4)
    {
        __m128d xr0, xi0, yr0, yi0, xr1, xi1, yr1, yi1;
        pairOfBins(k, xr0, xi0, yr0, yi0);
        pairOfBins(k + 2, xr1, xi1, yr1, yi1);
        _mm_storeu_ps(re + k, ascending(xr0, xr1));
        _mm_storeu_ps(im + k, ascending(xi0, xi1));
        _mm_storeu_ps(re + half - k - 3, descending(yr0, yr1));
        _mm_storeu_ps(im + half - k - 3, descending(yi0, yi1));
    }
    for (; k + 1 < quarter; k += 2)
    {
        __m128d xr, xi, yr, yi;
        pairOfBins(k, xr, xi, yr, yi);
        const size_t j = half - k - 1;
        storeTwoFloats(re + k, xr);
        storeTwoFloats(im + k, xi);
        storeTwoFloats(re + j, swapHalves(yr));
        storeTwoFloats(im + j, swapHalves(yi));
    }
    for (; k <= quarter; ++k)
    {
        const size_t j = half - k;
        const double er = 0.5 * (zr[k] + zr[j]), ei = 0.5 * (zi[k] - zi[j]);
        const double orr = 0.5 * (zi[k] + zi[j]), oi = 0.5 * (zr[j] - zr[k]);
        const double wor = c[k] * orr + s[k] * oi, woi = c[k] * oi - s[k] * orr;
        re[j] = float(er - wor);
        im[j] = float(woi - ei);
        re[k] = float(er + wor);
        im[k] = float(ei + woi);
    }
}

// Inverse of the real step, giving conj(2*Z) interleaved in scratch; the conjugate lets the
// forward complex transform do the inverse one.
void realBackwardStepSse2(const Plan& plan, double* scratch, const float* re, const float* im, size_t from)
{
    const size_t half = plan.size / 2;
    const size_t quarter = half / 2;
    double* out = scratch;
    const double* c = plan.cosine;
    const double* s = plan.sine;

    const double x0 = re[0], xn = re[half];
    out[0] = x0 + xn;
    out[1] = -(x0 - xn);

    size_t k = from;
    for (; k + 1 < quarter; k += 2)
    {
        const size_t j = half - k - 1;
        const __m128d xr = loadPair(re + k), xi = loadPair(im + k);
        const __m128d yr = swapHalves(loadPair(re + j)), yi = swapHalves(loadPair(im + j));
        const __m128d er = _mm_add_pd(xr, yr), ei = _mm_sub_pd(xi, yi);
        const __m128d dr = _mm_sub_pd(xr, yr), di = _mm_add_pd(xi, yi);
        const __m128d cv = _mm_loadu_pd(c + k), sv = _mm_loadu_pd(s + k);
        // O = D * conj(w^k) = D * (c, s)
        const __m128d orr = _mm_sub_pd(_mm_mul_pd(dr, cv), _mm_mul_pd(di, sv));
        const __m128d oi = _mm_add_pd(_mm_mul_pd(dr, sv), _mm_mul_pd(di, cv));
        // Z[k] = E + iO, Z[N-k] = conj(E) + i*conj(O); stored conjugated
        const __m128d zkr = _mm_sub_pd(er, oi), zki = _mm_sub_pd(_mm_setzero_pd(), _mm_add_pd(ei, orr));
        const __m128d zjr = swapHalves(_mm_add_pd(er, oi)), zji = swapHalves(_mm_sub_pd(ei, orr));
        _mm_storeu_pd(out + 2 * k, _mm_unpacklo_pd(zkr, zki));
        _mm_storeu_pd(out + 2 * k + 2, _mm_unpackhi_pd(zkr, zki));
        _mm_storeu_pd(out + 2 * j, _mm_unpacklo_pd(zjr, zji));
        _mm_storeu_pd(out + 2 * j + 2, _mm_unpackhi_pd(zjr, zji));
    }
    for (; k <= quarter; ++k)
    {
        const size_t j = half - k;
        const double xr = re[k], xi = im[k], yr = re[j], yi = im[j];
        const double er = xr + yr, ei = xi - yi, dr = xr - yr, di = xi + yi;
        const double orr = dr * c[k] - di * s[k], oi = dr * s[k] + di * c[k];
        out[2 * j] = er + oi;
        out[2 * j + 1] = ei - orr;
        out[2 * k] = er - oi;
        out[2 * k + 1] = -(ei + orr);
    }
}
} // namespace detail

// ---------------------------------------------------------------------------------------------

void Radix4FFT::fft(const float* data, float* re, float* im)
{
    if (size < 2)
        return;
    if (size == 2)
    {
        const double x0 = data[0], x1 = data[1];
        re[0] = float(x0 + x1);
        re[1] = float(x0 - x1);
        im[0] = 0.0f;
        im[1] = 0.0f;
        return;
    }
    if (size >= detail::smallestAvx2Size && conv::CurrentVectorPath() >= conv::VectorPath::avx2)
        return avx2::forward(plan, buffer, data, re, im);
    detail::firstStage(plan, buffer, data);
    detail::middleStages(plan, buffer, nullptr);
    detail::realForwardStepSse2(plan, buffer, re, im, 1);
}

void Radix4FFT::ifft(float* data, const float* re, const float* im)
{
    if (size < 2)
        return;
    if (size == 2)
    {
        const double x0 = re[0], x1 = re[1];
        data[0] = float((x0 + x1) * 0.5);
        data[1] = float((x0 - x1) * 0.5);
        return;
    }
    if (size >= detail::smallestAvx2Size && conv::CurrentVectorPath() >= conv::VectorPath::avx2)
        return avx2::inverse(plan, buffer, scratch, data, re, im);
    detail::realBackwardStepSse2(plan, scratch, re, im, 1);
    detail::firstStage(plan, buffer, scratch);
    if (detail::middleStages(plan, buffer, data))
        return;

    // No radix-4 pass (n <= 16): data[2j] + i*data[2j+1] = conj(result[j]) / n
    const size_t half = size / 2;
    const double* zr = buffer;
    const double* zi = buffer + half;
    const __m128d scale = _mm_set1_pd(1.0 / double(size));
    const __m128d negScale = _mm_set1_pd(-1.0 / double(size));
    for (size_t j = 0; j < half; j += 2)
    {
        const __m128d r = _mm_mul_pd(_mm_loadu_pd(zr + j), scale);
        const __m128d i = _mm_mul_pd(_mm_loadu_pd(zi + j), negScale);
        const __m128 lo = _mm_cvtpd_ps(_mm_unpacklo_pd(r, i));
        const __m128 hi = _mm_cvtpd_ps(_mm_unpackhi_pd(r, i));
        _mm_storeu_ps(data + 2 * j, _mm_movelh_ps(lo, hi));
    }
}

// ---------------------------------------------------------------------------------------------

RealFFT::RealFFT() : backend(new Radix4FFT()) {}

RealFFT::~RealFFT() { delete backend; }

} // namespace realfft
