// Starts and stops the account kernel's worker threads (the network loop and
// the reliable-pack manager's two workers). Each owner holds one group. The
// threads are joinable: Stop raises the group's stop flag, lets the owner
// wake whatever its threads wait on, and joins them, so an owner can be
// destroyed safely. Start and Stop may be called from any thread but one of
// the group's own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <functional>
#include <memory>
#include <pthread.h>
#include <vector>

#include "RoomKernel/base/ThreadGroup/CRecursiveMutex.h"

class OThreadGroup;

// What a thread function receives; the argument comes first.
struct STRU_OTHREAD_RECORD {
    void* pArg = nullptr;
    OThreadGroup* pGroup = nullptr;
    pthread_t hThread {};
};

using OThreadFunc = void* (*)(void*);

class OThreadGroup {
public:
    enum { THREAD_STACK_SIZE = 2000000 };

    OThreadGroup() = default;
    // Stops and joins what is still running.
    ~OThreadGroup();
    OThreadGroup(const OThreadGroup&) = delete;
    OThreadGroup& operator=(const OThreadGroup&) = delete;

    // Starts aiCount threads running apThreadFunc with their record. The
    // label names the function for a reader; threads are not renamed.
    // Answers aiCount (the attempts, as every caller passes 1).
    int32_t Start(OThreadFunc apThreadFunc, void* apArg, uint32_t aiCount, const char* apLabel);

    // Raises the stop flag, calls aWake (to get the threads out of their
    // waits) and joins every thread. 1.
    int32_t Stop(const std::function<void()>& aWake = {});

    // Read by the threads at each turn of their loops.
    bool IsStopping() const { return m_bStopped.load(std::memory_order_acquire); }

    // A thread's pause between turns: aiMs milliseconds, or less when Stop
    // comes. True when the group is stopping.
    bool PauseUnlessStopping(int32_t aiMs);

private:
    std::atomic<bool> m_bStopped { true };
    std::mutex m_oPauseMutex;
    std::condition_variable m_oPauseCond;
    std::vector<std::unique_ptr<STRU_OTHREAD_RECORD>> m_vecThreads;
    CRecursiveMutex m_oMutex;
};
