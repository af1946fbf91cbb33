#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Orv
{

// A multi-channel history of double samples. Every sample is stored twice in a ring of 2 * length, so the last
// `length` samples of a channel are always one contiguous run. A buffer is replaced rather than resized: the new
// one keeps the buffer it replaced alive for one generation, so a reader that still holds the old one is safe.
class DelayBuffer
{
public:
    // An empty buffer: no channels, length 0.
    DelayBuffer() = default;

    // Replaces `replaced` (may be null): its own predecessor is freed now, `replaced` itself lives on as this
    // buffer's predecessor. Negative counts give an empty buffer.
    DelayBuffer(std::unique_ptr<DelayBuffer> replaced, int32_t channelCount, int32_t historyLength);

    DelayBuffer(const DelayBuffer&) = delete;
    DelayBuffer& operator=(const DelayBuffer&) = delete;
    ~DelayBuffer();

    // One channel's ring and write position, held in locals across a block of writes and reads; `keep` stores
    // the position back. A null ring (no such channel, or an empty buffer) ignores writes and reads 0.
    struct Cursor
    {
        double* ring = nullptr;
        int32_t length = 0;
        int32_t position = 0;

        void write(double x) noexcept
        {
            if (ring == nullptr)
                return;
            ring[position] = x;
            ring[position + length] = x;
            if (++position == length)
                position = 0;
        }

        double read(int32_t j) const noexcept
        {
            if (ring == nullptr || j < 0 || j >= length)
                return 0.0;
            return ring[(size_t) (position + length - 1 - j)];
        }
    };

    Cursor cursor(int32_t channel) const noexcept
    {
        if (channel < 0 || channel >= numChannels || length <= 0)
            return {};
        return { channels[(size_t) channel].get(), length, writePositions[(size_t) channel] };
    }

    void keep(int32_t channel, const Cursor& c) noexcept
    {
        if (c.ring != nullptr)
            writePositions[(size_t) channel] = c.position;
    }

    // Stores x as the channel's newest sample. Ignored for a channel that does not exist or an empty buffer.
    void write(int32_t channel, double x) noexcept
    {
        Cursor c = cursor(channel);
        c.write(x);
        keep(channel, c);
    }

    // The sample written j writes ago (j = 0: the newest); 0 for samples never written and for j outside
    // 0..length - 1 or a channel that does not exist.
    double read(int32_t channel, int32_t j) const noexcept { return cursor(channel).read(j); }

    // The channel's last `length` samples as one run, oldest first: run[length - 1 - j] == read(channel, j).
    // Null for a channel that does not exist or an empty buffer.
    const double* history(int32_t channel) const noexcept
    {
        if (channel < 0 || channel >= numChannels || length <= 0)
            return nullptr;
        return channels[(size_t) channel].get() + writePositions[(size_t) channel];
    }

    // All samples 0, all write positions 0.
    void clear() noexcept;

    int32_t numChannels = 0;
    int32_t length = 0;
    std::vector<std::unique_ptr<double[]>> channels;
    std::vector<int32_t> writePositions;
    std::unique_ptr<DelayBuffer> previous;
};

} // namespace Orv
