#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace convtest
{
inline std::vector<float> randomSignal(size_t length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(length);
    for (float& x : v)
        x = dist(rng);
    return v;
}

// A response that decays like a room, so late partitions matter but do not dominate.
inline std::vector<float> randomResponse(size_t length, unsigned seed)
{
    std::vector<float> v = randomSignal(length, seed);
    for (size_t i = 0; i < length; ++i)
        v[i] *= float(std::exp(-3.0 * double(i) / double(std::max<size_t>(length, 1))));
    return v;
}

// y[i] = sum_k h[k] * x[i - k] in double, for i below x.size().
inline std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t k = 0; k < h.size(); ++k)
    {
        const double hk = h[k];
        if (hk == 0.0)
            continue;
        for (size_t i = k; i < x.size(); ++i)
            y[i] += hk * double(x[i - k]);
    }
    return y;
}

// Largest deviation relative to the reference's peak (1 when the reference is silent).
inline double relativeError(const std::vector<float>& actual, const std::vector<double>& expected, size_t from = 0)
{
    double peak = 0.0, worst = 0.0;
    for (size_t i = from; i < expected.size(); ++i)
    {
        peak = std::max(peak, std::fabs(expected[i]));
        worst = std::max(worst, std::fabs(double(actual[i]) - expected[i]));
    }
    return worst / (peak > 0.0 ? peak : 1.0);
}

// Runs `process(in, out, n)` over the whole input in calls whose lengths cycle through `calls`.
template <typename Convolver>
std::vector<float> runInCalls(Convolver& convolver, const std::vector<float>& input, const std::vector<size_t>& calls)
{
    std::vector<float> output(input.size(), 123.0f);
    size_t done = 0, which = 0;
    while (done < input.size())
    {
        const size_t n = std::min(calls[which++ % calls.size()], input.size() - done);
        convolver.process(input.data() + done, output.data() + done, n);
        done += n;
    }
    return output;
}
} // namespace convtest
