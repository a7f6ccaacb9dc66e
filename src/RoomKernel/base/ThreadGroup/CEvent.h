// The kernel's event: a kernel thread waits on it, requesting threads set it.
// Usable only after Init. An auto event wakes only those already waiting; a
// manual event stays set until Reset. Users that must not miss a wake-up wait
// with a predicate, which is checked under the event's mutex; whoever changes
// what the predicate reads must do so before calling Set.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CEvent {
public:
    enum { WAIT_SIGNALED = 0, WAIT_TIMEOUT = 1, WAIT_FAILED = -1 };

    CEvent() = default;
    ~CEvent() { Destroy(); }
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    bool Init(bool abManualReset = false);
    bool IsInit() const { return m_bInit.load(); }

    // Waits for the next Set (a set manual event returns at once). A negative
    // time-out waits without limit. WAIT_SIGNALED, WAIT_TIMEOUT, or
    // WAIT_FAILED when the event was never initialised.
    int32_t Wait(int32_t aiTimeoutMs = -1);

    // Waits until apPred() holds; apPred runs under the event's mutex. A
    // negative time-out waits without limit. Answers the last apPred() value
    // (false also when the event was never initialised).
    template <class Pred>
    bool WaitFor(Pred apPred, int32_t aiTimeoutMs = -1);

    void Set();
    void Reset();
    void Destroy();

private:
    std::mutex m_oMutex;
    std::condition_variable m_oCond;
    std::atomic<bool> m_bInit { false };
    bool m_bManualReset = false;
    bool m_bSignaled = false;     // manual events only
    uint64_t m_iGeneration = 0;   // one more per Set: tells a real wake-up from a spurious one
};

template <class Pred>
bool CEvent::WaitFor(Pred apPred, int32_t aiTimeoutMs)
{
    if (!IsInit()) return false;
    std::unique_lock<std::mutex> lock(m_oMutex);
    if (aiTimeoutMs < 0) {
        m_oCond.wait(lock, [&] { return static_cast<bool>(apPred()); });
        return true;
    }
    return m_oCond.wait_for(lock, std::chrono::milliseconds(aiTimeoutMs),
                            [&] { return static_cast<bool>(apPred()); });
}
