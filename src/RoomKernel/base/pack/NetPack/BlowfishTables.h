// Blowfish's published initial P-array and S-boxes (digits of pi), from which
// every CBlowfish starts before it is keyed. Read-only, any thread.
#pragma once

#include <cstdint>

extern const uint32_t kBlowfishInitP[18];
extern const uint32_t kBlowfishInitS[4][256];
