/*
 * Draws 32-bit numbers from one shared Mersenne Twister, seeded from std::random_device until
 * seed() restarts its sequence.
 */
#include "live_room/LiveRoomRandom.h"

#include <random>

namespace LiveRoomRandom {

namespace {

std::mt19937& engine()
{
    static std::mt19937 instance{std::random_device{}()};
    return instance;
}

} // namespace

uint32_t next() { return uint32_t(engine()()); }

void seed(uint32_t value) { engine().seed(value); }

} // namespace LiveRoomRandom
