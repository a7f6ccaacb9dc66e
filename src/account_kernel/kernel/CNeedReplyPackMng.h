// The account kernel's delivery guarantee over UDP: a pack sent wanting a
// reply is kept until a pack with its sequence number comes back, sent again
// after each time-out while resends remain, then dropped silently. Two
// workers (a check pass and a resend pass every 100 ms) run while started;
// Add and Remove come from any thread. Not for packs that want no reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "RoomKernel/base/ThreadGroup/CEvent.h"
#include "RoomKernel/base/ThreadGroup/CRecursiveMutex.h"
#include "account_kernel/thread/OThreadGroup.h"

class IOKernelService;
class OPackRecord;

class CNeedReplyPackMng {
public:
    enum { PASS_PAUSE_MS = 100 };

    // afNowMs is the kernel's wall clock in milliseconds. Starts both workers,
    // which wait until Start.
    CNeedReplyPackMng(IOKernelService* apKernel, std::function<int64_t()> afNowMs);
    ~CNeedReplyPackMng();
    CNeedReplyPackMng(const CNeedReplyPackMng&) = delete;
    CNeedReplyPackMng& operator=(const CNeedReplyPackMng&) = delete;

    // Keeps a copy stamped with the current second, replacing one of the
    // same sequence number. A copy that cannot be made is dropped.
    void AddNeedReplyPack(const OPackRecord& arRecord);
    void RemoveNeedReplyPack(uint16_t awSequence);

    void Start();
    // Discards every pending pack and queued resend.
    void Stop();
    // Discards every pending pack and queued resend, running or not.
    void Discard();
    bool IsRunning() const { return m_bRunning.load(); }

    // One pass of each worker (the workers' bodies; tests drive them on
    // their clock): queue what timed out, drop what has no resend left; send
    // the oldest queued resend.
    void CheckPass();
    void ResendPass();

    size_t GetPendingCount();
    size_t GetResendCount();

private:
    static void* CheckPackThreadFunc(void* apRecord);
    static void* ReSendPackThreadFunc(void* apRecord);
    int32_t NowSeconds() const { return static_cast<int32_t>(m_fNowMs() / 1000); }

    std::atomic<bool> m_bRunning { false };
    CRecursiveMutex m_oPendingMutex;
    std::map<uint16_t, std::unique_ptr<OPackRecord>> m_mapPending;
    CRecursiveMutex m_oResendMutex;
    std::deque<std::unique_ptr<OPackRecord>> m_dequeResend;
    IOKernelService* m_pKernel;
    std::function<int64_t()> m_fNowMs;
    CEvent m_oResendEvent;
    OThreadGroup m_oResendThread;
    CEvent m_oCheckEvent;
    OThreadGroup m_oCheckThread;
};
