/*
 * Runs joinable pthreads and owns their records until they are joined. Start clears the stop flag
 * and adds a record per thread; Stop raises the flag, takes the records out, wakes pausing threads
 * and joins. Between the two, the flag is what the threads watch.
 */
#include "account_kernel/thread/OThreadGroup.h"

#include <chrono>

#include "RoomKernel/base/KernelAssert.h"

OThreadGroup::~OThreadGroup()
{
    Stop();
}

int32_t OThreadGroup::Start(OThreadFunc apThreadFunc, void* apArg, uint32_t aiCount, const char* apLabel)
{
    KERNEL_ASSERT(apThreadFunc != nullptr, "apThreadFunc", "OThreadGroup");
    (void)apLabel;
    CAutoLock lock(m_oMutex);
    m_bStopped.store(false, std::memory_order_release);
    for (uint32_t i = 0; i < aiCount; ++i) {
        auto record = std::make_unique<STRU_OTHREAD_RECORD>();
        record->pArg = apArg;
        record->pGroup = this;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, THREAD_STACK_SIZE);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
        if (pthread_create(&record->hThread, &attr, apThreadFunc, record.get()) == 0) {
            // The thread already holds the record's address; moving the unique_ptr leaves the
            // record where it is. If creation fails, the record is freed and never joined.
            m_vecThreads.push_back(std::move(record));
        }
        pthread_attr_destroy(&attr);
    }
    return static_cast<int32_t>(aiCount);
}

int32_t OThreadGroup::Stop(const std::function<void()>& aWake)
{
    std::vector<std::unique_ptr<STRU_OTHREAD_RECORD>> vecThreads;
    {
        CAutoLock lock(m_oMutex);
        if (m_bStopped.load(std::memory_order_acquire) && m_vecThreads.empty()) return 1;
        m_bStopped.store(true, std::memory_order_release);
        // Swapped out so that the joins run without m_oMutex, while vecThreads keeps each record
        // alive until its thread has ended.
        vecThreads.swap(m_vecThreads);
    }
    {
        // The flag is raised before this lock is taken, so a pausing thread either sees it in its
        // predicate or is already waiting and gets the notify.
        std::lock_guard<std::mutex> pause(m_oPauseMutex);
        m_oPauseCond.notify_all();
    }
    if (aWake) aWake();
    for (auto& record : vecThreads) pthread_join(record->hThread, nullptr);
    return 1;
}

bool OThreadGroup::PauseUnlessStopping(int32_t aiMs)
{
    std::unique_lock<std::mutex> lock(m_oPauseMutex);
    return m_oPauseCond.wait_for(lock, std::chrono::milliseconds(aiMs), [this] { return IsStopping(); });
}
