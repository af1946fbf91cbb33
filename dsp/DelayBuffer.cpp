/*
 * Builds, frees and zeroes DelayBuffer storage. Each channel gets a zeroed ring of twice the
 * history length, the replaced buffer is kept as this one's predecessor, and destruction unlinks
 * the chain one link at a time.
 */
#include "dsp/DelayBuffer.h"

#include <algorithm>

namespace Orv
{

DelayBuffer::DelayBuffer(std::unique_ptr<DelayBuffer> replaced, int32_t channelCount, int32_t historyLength)
{
    // Dropping the replaced buffer's own predecessor first keeps the chain two buffers long at
    // most.
    if (replaced != nullptr)
        replaced->previous.reset();
    previous = std::move(replaced);

    // Bad counts still keep the predecessor but leave this buffer empty.
    if (channelCount <= 0 || historyLength < 0)
        return;
    numChannels = channelCount;
    length = historyLength;
    channels.reserve((size_t) numChannels);
    for (int32_t c = 0; c < numChannels; ++c)
        channels.emplace_back(new double[2 * (size_t) length]()); // value-initialised: all zero
    writePositions.assign((size_t) numChannels, 0);
}

DelayBuffer::~DelayBuffer()
{
    // Free a long predecessor chain iteratively rather than by recursion.
    std::unique_ptr<DelayBuffer> next = std::move(previous);
    while (next != nullptr)
        next = std::move(next->previous);
}

void DelayBuffer::clear() noexcept
{
    for (auto& ring : channels)
        std::fill(ring.get(), ring.get() + 2 * (size_t) length, 0.0);
    std::fill(writePositions.begin(), writePositions.end(), 0);
}

} // namespace Orv
