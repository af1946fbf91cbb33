#pragma once

// The peer: zita-convolver doing the engine's four convolutions per block. The send runs through the two short
// responses (one per output channel) and each result through the Damper 9 response; partitions from the block
// size to 8192, FFTW plans measured. Its work runs in its own threads: count its CPU over the whole process.

#include "dsp/impulse_responses/ImpulseResponses.h"

#include <zita-convolver.h>

#include <algorithm>
#include <cstdint>
#include <sched.h>
#include <vector>

struct ZitaPair
{
    ZitaPair (double rate, uint32_t quantum)
    {
        const auto short0 = Orv::ImpulseResponses::shortIr (rate, 0), short1 = Orv::ImpulseResponses::shortIr (rate, 1);
        const auto damper = Orv::ImpulseResponses::damper (rate, 9);
        early.set_options (Convproc::OPT_FFTW_MEASURE);
        late.set_options (Convproc::OPT_FFTW_MEASURE);
        early.configure (1, 2, (uint32_t) short0.size, quantum, quantum, 8192, 0.0f);
        early.impdata_create (0, 0, 1, const_cast<float*> (short0.data), 0, (int32_t) short0.size);
        early.impdata_create (0, 1, 1, const_cast<float*> (short1.data), 0, (int32_t) short1.size);
        late.configure (2, 2, (uint32_t) damper.size, quantum, quantum, 8192, 0.0f);
        late.impdata_create (0, 0, 1, const_cast<float*> (damper.data), 0, (int32_t) damper.size);
        late.impdata_create (1, 1, 1, const_cast<float*> (damper.data), 0, (int32_t) damper.size);
        early.start_process (0, SCHED_OTHER);
        late.start_process (0, SCHED_OTHER);
        std::vector<float> silence (quantum, 0.0f);
        for (int i = 0; i < 64; ++i) // its threads settle in the first cycles
            process (silence.data(), quantum);
    }

    void process (const float* send, uint32_t n)
    {
        std::copy (send, send + n, early.inpdata (0));
        early.process (true);
        std::copy (early.outdata (0), early.outdata (0) + n, late.inpdata (0));
        std::copy (early.outdata (1), early.outdata (1) + n, late.inpdata (1));
        late.process (true);
    }

    ~ZitaPair()
    {
        for (Convproc* proc : { &early, &late })
        {
            proc->stop_process();
            while (! proc->check_stop())
                sched_yield();
            proc->cleanup();
        }
    }

    ZitaPair (const ZitaPair&) = delete;
    ZitaPair& operator= (const ZitaPair&) = delete;

    Convproc early, late;
};
