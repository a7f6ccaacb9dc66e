#include "QXVideo/EngineClock.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>

namespace cohost {
namespace {

// Readers take a copy of the shared pointer, so a source replaced while a
// thread reads the clock stays alive until that read ends.
std::mutex& SourceMutex()
{
    static std::mutex oMutex;
    return oMutex;
}

std::shared_ptr<std::function<uint64_t()>>& Source()
{
    static std::shared_ptr<std::function<uint64_t()>> pSource;
    return pSource;
}

// Without a virtual source (the normal case) the clock is read without the
// lock: the receive path reads it for every datagram.
std::atomic<bool> g_bHasSource{false};

uint64_t WallClockMs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

} // namespace

uint64_t EngineClock::NowMs()
{
    if (!g_bHasSource.load(std::memory_order_acquire))
        return WallClockMs();
    std::shared_ptr<std::function<uint64_t()>> pSource;
    {
        std::scoped_lock oLock(SourceMutex());
        pSource = Source();
    }
    return pSource ? (*pSource)() : WallClockMs();
}

int64_t EngineClock::NowSeconds()
{
    if (g_bHasSource.load(std::memory_order_acquire))
        return static_cast<int64_t>(NowMs() / 1000);
    // time() is one read of the kernel's whole seconds in the vDSO, cheaper
    // on this path than even the coarse clock_gettime.
    return static_cast<int64_t>(time(nullptr));
}

void EngineClock::SetSource(std::function<uint64_t()> aSource)
{
    std::scoped_lock oLock(SourceMutex());
    if (aSource)
        Source() = std::make_shared<std::function<uint64_t()>>(std::move(aSource));
    else
        Source().reset();
    g_bHasSource.store(Source() != nullptr, std::memory_order_release);
}

} // namespace cohost
