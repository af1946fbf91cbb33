/*
 * Checks a per-channel delay line through what it exposes. read(channel, j) returns the sample
 * written j writes ago, or zero when none exists yet. history(channel) points at the last length
 * samples as one contiguous run, oldest first. clear() zeroes the doubled storage and resets each
 * channel's write position. The constructor keeps the buffer it replaces as previous and drops
 * that one's own previous, so exactly one older generation stays readable; bad channels, delays
 * and sizes and deep hand-built chains must be harmless.
 */
#include "dsp/DelayBuffer.h"

#include <gtest/gtest.h>

using Orv::DelayBuffer;

TEST(DelayBuffer, ReadsBackNewestFirstAndUnwrittenAsZero)
{
    DelayBuffer b(nullptr, 1, 4);
    b.write(0, 1.0);
    b.write(0, 2.0);
    b.write(0, 3.0);
    EXPECT_EQ(b.read(0, 0), 3.0);
    EXPECT_EQ(b.read(0, 1), 2.0);
    EXPECT_EQ(b.read(0, 2), 1.0);
    // With length 4 and three writes, delay 3 reaches a cell never written, which must read as
    // zero.
    EXPECT_EQ(b.read(0, 3), 0.0);
}

TEST(DelayBuffer, AfterWrappingKeepsTheLastLengthSamplesContiguous)
{
    const int length = 5;
    DelayBuffer b(nullptr, 1, length);
    for (int i = 1; i <= 13; ++i)
    {
        b.write(0, i);
        const double* run = b.history(0);
        for (int j = 0; j < length; ++j)
        {
            // Nothing exists j writes back while i - j <= 0; e.g. after 2 writes, j = 3 expects 0.
            const double expected = i - j > 0 ? i - j : 0.0;
            EXPECT_EQ(b.read(0, j), expected) << "after " << i << " writes, j = " << j;
            // history is ordered oldest first, so delay j sits at index length - 1 - j; checking
            // after each of 13 writes covers more than two wraps of length 5.
            EXPECT_EQ(run[length - 1 - j], expected) << "after " << i << " writes, j = " << j;
        }
    }
    // After 13 writes with length 5, the held samples are 9 to 13, so the oldest is 13 - 4 = 9.
    EXPECT_EQ(b.read(0, length - 1), 9.0); // the oldest still held
}

TEST(DelayBuffer, ChannelsAreIndependent)
{
    DelayBuffer b(nullptr, 3, 3);
    b.write(0, 1.0);
    b.write(2, 5.0);
    b.write(2, 6.0);
    EXPECT_EQ(b.read(0, 0), 1.0);
    EXPECT_EQ(b.read(1, 0), 0.0);
    EXPECT_EQ(b.read(2, 0), 6.0);
    EXPECT_EQ(b.read(2, 1), 5.0);
    // Each channel keeps its own write position, advanced once per write to it: one write to
    // channel 0, none to 1, two to 2.
    EXPECT_EQ(b.writePositions[0], 1);
    EXPECT_EQ(b.writePositions[1], 0);
    EXPECT_EQ(b.writePositions[2], 2);
}

TEST(DelayBuffer, ClearZeroesEverySampleAndRestartsAtPositionZero)
{
    DelayBuffer b(nullptr, 2, 4);
    for (int i = 0; i < 6; ++i)
    {
        b.write(0, 1.0 + i);
        b.write(1, -1.0 - i);
    }
    b.clear();
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(b.writePositions[(size_t) c], 0);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(b.read(c, j), 0.0);
        // Eight cells per channel for length 4: storage is twice the length, and clear must zero
        // the mirrored half as well.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(b.channels[(size_t) c][(size_t) i], 0.0);
    }
    b.write(0, 7.0);
    EXPECT_EQ(b.channels[0][0], 7.0);
    // A write at position 0 lands at index 0 and again at index length = 4, the mirror that keeps
    // the last length samples contiguous.
    EXPECT_EQ(b.channels[0][4], 7.0);
}

TEST(DelayBuffer, ReplacementKeepsOneGenerationAlive)
{
    auto first = std::make_unique<DelayBuffer>(nullptr, 1, 2);
    DelayBuffer* firstRaw = first.get();
    first->write(0, 42.0);

    auto second = std::make_unique<DelayBuffer>(std::move(first), 1, 3);
    ASSERT_EQ(second->previous.get(), firstRaw);
    EXPECT_EQ(second->previous->read(0, 0), 42.0); // still readable by whoever held it
    DelayBuffer* secondRaw = second.get();

    // Building a third from the second releases the second's hold on the first, so the chain never
    // grows past two.
    auto third = std::make_unique<DelayBuffer>(std::move(second), 2, 4);
    EXPECT_EQ(third->previous.get(), secondRaw);
    EXPECT_EQ(third->previous->previous, nullptr); // the first is gone
    EXPECT_EQ(third->numChannels, 2);
    EXPECT_EQ(third->length, 4);
}

TEST(DelayBuffer, EmptyAndOutOfRangeAccessIsHarmless)
{
    DelayBuffer empty;
    EXPECT_EQ(empty.numChannels, 0);
    EXPECT_EQ(empty.length, 0);
    empty.write(0, 1.0);
    EXPECT_EQ(empty.read(0, 0), 0.0);
    EXPECT_EQ(empty.history(0), nullptr);
    empty.clear();

    DelayBuffer zeroLength(nullptr, 2, 0);
    zeroLength.write(1, 3.0);
    EXPECT_EQ(zeroLength.read(1, 0), 0.0);

    DelayBuffer b(nullptr, 1, 2);
    b.write(0, 1.0);
    // Channels -1 and 1 lie outside the single channel; these writes must change nothing, which
    // the final read of 1.0 confirms.
    b.write(-1, 9.0);
    b.write(1, 9.0);
    EXPECT_EQ(b.read(0, -1), 0.0);
    EXPECT_EQ(b.read(0, 2), 0.0);
    EXPECT_EQ(b.read(5, 0), 0.0);
    EXPECT_EQ(b.read(0, 0), 1.0);

    // Negative channel counts and lengths end up as zero, not kept.
    DelayBuffer negative(nullptr, -2, -5);
    EXPECT_EQ(negative.numChannels, 0);
    EXPECT_EQ(negative.length, 0);
}

TEST(DelayBuffer, LongReplacementChainsAreFreedWithoutRecursion)
{
    // Building the chain by hand (the constructor keeps only one generation) to check the destructor.
    auto head = std::make_unique<DelayBuffer>();
    DelayBuffer* tail = head.get();
    // Deep enough that freeing the chain with one nested destructor call per link could exhaust
    // the stack; head.reset() must simply return.
    for (int i = 0; i < 200000; ++i)
    {
        tail->previous = std::make_unique<DelayBuffer>();
        tail = tail->previous.get();
    }
    head.reset();
    SUCCEED();
}
