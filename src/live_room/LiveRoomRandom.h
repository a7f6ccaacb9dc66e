// The one random source of the room's panels: share texts, danmaku rows and
// the paths of like pictures draw from it, so tests can seed it and replay a
// run. Main thread only.
#pragma once

#include <cstdint>

namespace LiveRoomRandom {

// A random 32-bit number.
uint32_t next();
// Starts the sequence again from seed.
void seed(uint32_t seed);

} // namespace LiveRoomRandom
