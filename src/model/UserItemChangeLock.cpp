#include "model/UserItemChangeLock.h"

#include <array>
#include <cstdint>

namespace model {

namespace {

// Enough that a busy room's many lines seldom wait for one another's
// stripe; each stripe is one mutex.
constexpr size_t kStripes = 64;

} // namespace

std::mutex& userItemChangeLock(const VMUserItem& user)
{
    static std::array<std::mutex, kStripes> stripes;
    // Items are allocated 16 bytes apart at least: the bits below say nothing.
    return stripes[(reinterpret_cast<uintptr_t>(&user) >> 4) % kStripes];
}

} // namespace model
