#include "dsp/TarvexDsp.h"

namespace Orv
{

void TarvexDsp::prepare (double, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void TarvexDsp::setParameter (int32_t, float) {}
void TarvexDsp::process (int32_t, float* const*, float* const*) {}
void TarvexDsp::process (int32_t, double* const*, double* const*) {}
double TarvexDsp::getMeterValue (int32_t) { return 0.0; }

} // namespace Orv
