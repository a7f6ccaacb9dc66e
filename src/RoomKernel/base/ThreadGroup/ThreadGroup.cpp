#include "RoomKernel/base/ThreadGroup/ThreadGroup.h"

#include <cstdio>
#include <pthread.h>

#include "RoomKernel/base/KernelAssert.h"
#include "RoomKernel/base/ThreadGroup/KernelClock.h"

namespace {

// The thread holds its own reference to its record, so the record outlives
// the group when the group goes first.
struct ThreadStart {
    ThreadFunc pFunc;
    std::shared_ptr<STRU_THREAD_INFO> pInfo;
};

void* ThreadEntry(void* apArg)
{
    std::unique_ptr<ThreadStart> pStart(static_cast<ThreadStart*>(apArg));
    return pStart->pFunc(pStart->pInfo.get());
}

} // namespace

ThreadGroup::ThreadGroup() = default;

ThreadGroup::~ThreadGroup()
{
    CAutoLock lock(m_oMutex);
    m_vecThreads.clear();
    m_oEvent.Destroy();
}

int32_t ThreadGroup::Start(ThreadFunc apThreadFunc, void* apUserArg, uint32_t aiCount, const char* apName, int32_t aiValue)
{
    KERNEL_ASSERT(apThreadFunc != nullptr, "apThreadFunc", "ThreadGroup");

    CAutoLock lock(m_oMutex);
    if (m_bFirstStart) {
        m_bFirstStart = false;
        if (!m_oEvent.Init()) return 0;
    }
    if (aiCount == 0) return 0;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, THREAD_STACK_SIZE);

    int32_t iStarted = 0;
    for (uint32_t i = 0; i < aiCount; ++i) {
        auto pInfo = std::make_shared<STRU_THREAD_INFO>();
        pInfo->pUserArg = apUserArg;
        pInfo->pThreadGroup = this;
        pInfo->iIndex = i;
        pInfo->iValue = aiValue;
        if (apName != nullptr) {
            // 0xBA 0xC5 is the character 号 in GB18030.
            std::snprintf(pInfo->szName, sizeof(pInfo->szName), "%u\xBA\xC5%s", i, apName);
        }
        // Filled before the thread can read its record.
        pInfo->tStartTime = GetTimeb();

        auto pStart = std::make_unique<ThreadStart>(ThreadStart { apThreadFunc, pInfo });
        pthread_t tid;
        if (pthread_create(&tid, &attr, ThreadEntry, pStart.get()) != 0) continue;
        pStart.release();  // the thread owns it now
        m_vecThreads.push_back(std::move(pInfo));
        ++iStarted;
    }
    pthread_attr_destroy(&attr);
    return iStarted;
}
