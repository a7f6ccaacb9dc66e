// Blowfish's published initial P-array and S-boxes (digits of pi), from which
// both kernels' ciphers (the room kernel's CBlowfish, the account kernel's
// OBlowfish) start before they are keyed. Read-only, any thread.
#pragma once

#include <cstdint>

extern const uint32_t kBlowfishInitP[18];
extern const uint32_t kBlowfishInitS[4][256];
