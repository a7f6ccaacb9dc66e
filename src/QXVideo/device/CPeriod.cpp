/*
 * Runs a callback on a pthread whose ticks are counted from one start time, so that lateness does
 * not add up. Start creates the thread, Run is its loop and DeleteThreadPeriod sets the stop flag
 * and joins it. The callback and the period are read without a lock, so they have to be set before
 * the thread starts.
 */
#include "QXVideo/device/CPeriod.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>

#include "QXVideo/EngineClock.h"
#include "QXVideo/EngineLog.h"

namespace cohost {

namespace {
std::atomic<bool> g_bFallbackLogged { false };
}

CPeriod::~CPeriod() { DeleteThreadPeriod(); }

void CPeriod::SetCallback(Callback apCallback, void* apUser)
{
    mpCallback = apCallback;
    mpUser = apUser;
}

uint32_t CPeriod::SleepStep(uint32_t auPeriodMs)
{
    // For 10 ms the values 9 to 6 leave a remainder and 5 divides, so the step is 5; for 11 ms
    // nothing divides and the step is 1.
    for (uint32_t n = 9; n > 1; --n)
        if (auPeriodMs % n == 0) return n;
    return 1;
}

int32_t CPeriod::Start(uint32_t auPeriodMs)
{
    if (mbHasThread) DeleteThreadPeriod();
    muPeriod = auPeriodMs == 0 ? 1 : auPeriodMs;
    mbStop = false;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
    // Without explicit scheduling the new thread would inherit its creator's policy and the
    // settings below would be ignored.
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_RR);
    sched_param param {};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    pthread_attr_setschedparam(&attr, &param);
    int iResult = pthread_create(&mhThread, &attr, &CPeriod::PeriodThreadFunc, this);
    pthread_attr_destroy(&attr);
    mbRealTime = iResult == 0;
    if (iResult == EPERM || iResult == EINVAL || iResult == ENOTSUP) {
        if (!g_bFallbackLogged.exchange(true))
            EngineLog("CPeriod::Start round-robin scheduling refused (%d), running at the normal policy\n", iResult);
        iResult = pthread_create(&mhThread, nullptr, &CPeriod::PeriodThreadFunc, this);
    }
    mbHasThread = iResult == 0;
    return mbHasThread ? 1 : -1;
}

void* CPeriod::PeriodThreadFunc(void* apSelf)
{
    static_cast<CPeriod*>(apSelf)->Run();
    return nullptr;
}

void CPeriod::Run()
{
    const uint32_t uStep = SleepStep(muPeriod);
    const uint64_t uStart = EngineClock::NowMs();
    uint64_t k = 0;
    bool bLoggedPause = false;
    while (!mbStop.load()) {
        usleep(uStep * 1000);
        if (mbStop.load()) break;
        // Tick k is due k periods after the start, so the first comes after one step. After a
        // stall the missed ticks run one per step: with a 10 ms period, one every 5 ms until k has
        // caught up.
        if (EngineClock::NowMs() - uStart < k * muPeriod) continue;
        if (!mbPause.load()) {
            if (mpCallback) mpCallback(mpUser);
            ++muTicks;
            bLoggedPause = false;
        } else if (!bLoggedPause) {
            EngineLog("CPeriod::PeriodThreadFunc 回调函数没有执行 mbPause=%d\n", 1);
            bLoggedPause = true;
        }
        // Counted while paused too, so that resuming does not set off a burst of old ticks.
        ++k;
    }
}

void CPeriod::DeleteThreadPeriod()
{
    if (!mbHasThread) return;
    mbStop = true;
    EngineLog("CPeriod::DeleteThreadPeriod threadID:%u\n", unsigned(mhThread));
    if (pthread_join(mhThread, nullptr) != 0)
        EngineLog("CPeriod::DeleteThreadPeriod mhThread 线程退出失败 threadID:%u\n", unsigned(getpid()));
    mbHasThread = false;
}

} // namespace cohost
