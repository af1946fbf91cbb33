#pragma once

#include "dsp/impulse_responses/ImpulseResponseLayout.h"

#include <cstddef>

namespace Orv::ImpulseResponses
{

// A table of the library's constant data: `size` 32-bit float samples.
struct Table
{
    const float* data = nullptr;
    size_t size = 0;
};

// The set of a base rate: exactly 48000 gives the 48 kHz set, any other rate the 44.1 kHz set.
// damper(rate, 0..9): the Damper responses, longer with the index. shortIr(rate, 0 or 1): the early-reflection
// responses of the left (0) and right (1) channel. An index out of range gives an empty table.
Table damper(double baseRate, int index) noexcept;
Table shortIr(double baseRate, int index) noexcept;

} // namespace Orv::ImpulseResponses
