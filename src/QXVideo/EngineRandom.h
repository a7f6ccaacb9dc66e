// The co-host engine's one source of random numbers: channel ids (SSRCs) and
// first sequence numbers, the equalizer's dither. Seeded once per process
// from the system's entropy, so no caller reseeds it and none touches the
// process's rand(); a test may seed it to get a known sequence. Any thread.
// Not for secrets: it is a plain Mersenne twister.
#pragma once

#include <cstdint>

namespace cohost {

class EngineRandom {
public:
    static uint32_t Next();
    // Uniform in 0 … auBound - 1 (0 when the bound is 0).
    static uint32_t Below(uint32_t auBound);
    // A non-zero 32-bit id: 0 means "no channel" everywhere in the engine.
    static uint32_t ChannelId();
    static void Seed(uint32_t auSeed);
};

} // namespace cohost
