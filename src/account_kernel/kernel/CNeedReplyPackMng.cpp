/*
 * Holds a copy of each pack that waits for a reply in a map keyed by sequence number. The check
 * worker puts a further copy of each overdue pack on a queue, and the resend worker hands those to
 * the kernel's SendPack, which does not register them again. Each container has its own mutex;
 * where both are held, the pending one is taken first, and new code must keep that order.
 */
#include "account_kernel/kernel/CNeedReplyPackMng.h"

#include <new>

#include "account_kernel/interface/IOKernelService.h"
#include "account_kernel/pack/OPackRecord.h"

namespace {

// Returns null when the allocation fails; both callers test for it.
std::unique_ptr<OPackRecord> CopyOf(const OPackRecord& arRecord)
{
    std::unique_ptr<OPackRecord> copy(new (std::nothrow) OPackRecord(arRecord));
    return copy;
}

// A worker's loop: wait while the manager is stopped, one pass, pause.
template <class Pass>
void RunWorker(STRU_OTHREAD_RECORD* apRecord, CEvent& arEvent, const std::atomic<bool>& arRunning, Pass aPass)
{
    OThreadGroup* pGroup = apRecord->pGroup;
    while (!pGroup->IsStopping()) {
        arEvent.WaitFor([&] { return arRunning.load() || pGroup->IsStopping(); }, -1);
        if (pGroup->IsStopping()) break;
        aPass();
        pGroup->PauseUnlessStopping(CNeedReplyPackMng::PASS_PAUSE_MS);
    }
}

} // namespace

CNeedReplyPackMng::CNeedReplyPackMng(IOKernelService* apKernel, std::function<int64_t()> afNowMs)
    : m_pKernel(apKernel), m_fNowMs(std::move(afNowMs))
{
    // The events must be ready before the threads start, because the workers wait on them at once.
    m_oResendEvent.Init(true);
    m_oCheckEvent.Init(true);
    m_oCheckThread.Start(&CNeedReplyPackMng::CheckPackThreadFunc, this, 1, "CheckPackThreadFunc");
    m_oResendThread.Start(&CNeedReplyPackMng::ReSendPackThreadFunc, this, 1, "ReSendPackThreadFunc");
}

CNeedReplyPackMng::~CNeedReplyPackMng()
{
    // Stop puts the workers back to waiting without a time limit, so each thread's stop is given a
    // callback that sets its event; otherwise the worker would not notice that its group is
    // ending.
    Stop();
    m_oCheckThread.Stop([this] { m_oCheckEvent.Set(); });
    m_oResendThread.Stop([this] { m_oResendEvent.Set(); });
}

void* CNeedReplyPackMng::CheckPackThreadFunc(void* apRecord)
{
    auto* pRecord = static_cast<STRU_OTHREAD_RECORD*>(apRecord);
    auto* pSelf = static_cast<CNeedReplyPackMng*>(pRecord->pArg);
    RunWorker(pRecord, pSelf->m_oCheckEvent, pSelf->m_bRunning, [pSelf] { pSelf->CheckPass(); });
    return nullptr;
}

void* CNeedReplyPackMng::ReSendPackThreadFunc(void* apRecord)
{
    auto* pRecord = static_cast<STRU_OTHREAD_RECORD*>(apRecord);
    auto* pSelf = static_cast<CNeedReplyPackMng*>(pRecord->pArg);
    RunWorker(pRecord, pSelf->m_oResendEvent, pSelf->m_bRunning, [pSelf] { pSelf->ResendPass(); });
    return nullptr;
}

void CNeedReplyPackMng::AddNeedReplyPack(const OPackRecord& arRecord)
{
    // The copy is made before the lock is taken, which keeps the allocation out of the locked
    // section.
    auto copy = CopyOf(arRecord);
    if (!copy) return;
    CAutoLock lock(m_oPendingMutex);
    copy->iLastSendTime = NowSeconds();
    m_mapPending[copy->wSequence] = std::move(copy);
}

// An unknown number is ignored. A copy already on the resend queue is not withdrawn and still goes
// out.
void CNeedReplyPackMng::RemoveNeedReplyPack(uint16_t awSequence)
{
    CAutoLock lock(m_oPendingMutex);
    m_mapPending.erase(awSequence);
}

void CNeedReplyPackMng::Start()
{
    // A second Start does nothing. The flag is raised before the events, since a woken worker
    // tests the flag.
    if (m_bRunning.exchange(true)) return;
    m_oResendEvent.Set();
    m_oCheckEvent.Set();
}

// Stop returns early when the manager is not running, so packs added in that time can be cleared
// only here. The kernel's Open calls this before Start.
void CNeedReplyPackMng::Discard()
{
    {
        CAutoLock lock(m_oPendingMutex);
        m_mapPending.clear();
    }
    CAutoLock lock(m_oResendMutex);
    m_dequeResend.clear();
}

void CNeedReplyPackMng::Stop()
{
    if (!m_bRunning.exchange(false)) return;
    m_oResendEvent.Reset();
    m_oCheckEvent.Reset();
    {
        CAutoLock lock(m_oPendingMutex);
        m_mapPending.clear();
    }
    CAutoLock lock(m_oResendMutex);
    m_dequeResend.clear();
}

void CNeedReplyPackMng::CheckPass()
{
    CAutoLock lock(m_oPendingMutex);
    for (auto it = m_mapPending.begin(); it != m_mapPending.end();) {
        OPackRecord& record = *it->second;
        const int32_t now = NowSeconds();
        // The limit itself still counts as in time: with a time-out of 5, a pack stamped at second
        // 100 waits through 105 and is due at 106. With 3 resends it is queued at about 106, 112
        // and 118 and dropped at 124, four sends in all.
        if (now - record.iLastSendTime <= record.iTimeOut) {
            ++it;
            continue;
        }
        if (record.iResendCount != 0) {
            if (auto copy = CopyOf(record)) {
                CAutoLock resendLock(m_oResendMutex);
                m_dequeResend.push_back(std::move(copy));
            }
            --record.iResendCount;
            record.iLastSendTime = now;
            ++it;
        } else {
            it = m_mapPending.erase(it);
        }
    }
}

void CNeedReplyPackMng::ResendPass()
{
    std::unique_ptr<OPackRecord> record;
    {
        CAutoLock lock(m_oResendMutex);
        if (m_dequeResend.empty()) return;
        record = std::move(m_dequeResend.front());
        m_dequeResend.pop_front();
    }
    // Sent with no lock held, so adding and removing packs need not wait for the send. One pack
    // per pass spreads a backlog over several passes.
    if (m_pKernel != nullptr) m_pKernel->SendPack(*record);
}

size_t CNeedReplyPackMng::GetPendingCount()
{
    CAutoLock lock(m_oPendingMutex);
    return m_mapPending.size();
}

size_t CNeedReplyPackMng::GetResendCount()
{
    CAutoLock lock(m_oResendMutex);
    return m_dequeResend.size();
}
