/*
 * Draws numbers from one generator shared by the whole process, with a mutex around each draw
 * because drawing changes the engine's state.
 */
#include "QXVideo/EngineRandom.h"

#include <mutex>
#include <random>

namespace cohost {
namespace {

struct Generator {
    std::mutex oMutex;
    std::mt19937 oEngine{std::random_device{}()};
};

Generator& Shared()
{
    static Generator oGenerator;
    return oGenerator;
}

} // namespace

uint32_t EngineRandom::Next()
{
    Generator& rGenerator = Shared();
    std::scoped_lock oLock(rGenerator.oMutex);
    return uint32_t(rGenerator.oEngine());
}

uint32_t EngineRandom::Below(uint32_t auBound)
{
    // Must come first: the distribution includes both ends, so a bound of 6 gives 0 to 5, while 0
    // - 1 would wrap to 4294967295.
    if (auBound == 0)
        return 0;
    Generator& rGenerator = Shared();
    std::scoped_lock oLock(rGenerator.oMutex);
    return std::uniform_int_distribution<uint32_t>(0, auBound - 1)(rGenerator.oEngine);
}

uint32_t EngineRandom::ChannelId()
{
    // Next takes the lock itself, so none is held here.
    for (;;) {
        if (const uint32_t uId = Next())
            return uId;
    }
}

void EngineRandom::Seed(uint32_t auSeed)
{
    Generator& rGenerator = Shared();
    std::scoped_lock oLock(rGenerator.oMutex);
    rGenerator.oEngine.seed(auSeed);
}

} // namespace cohost
