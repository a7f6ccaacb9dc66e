#include "ChatRoomVideoP2P/CLatencyProbe.h"

#include "QXVideo/EngineClock.h"
#include "QXVideo/RTPSession/CRtpSession.h"
#include "QXVideo/RTPSession/IEndPoint.h"
#include "QXVideo/RTPSession/RtcpPackets.h"

#include <sys/time.h>

#include <cstring>

namespace cohost {

namespace {

// Seconds from 1900 (NTP's era) to 1970 (the system calendar's).
constexpr uint64_t kNtpEpochOffset = 2208988800ULL;
// LSR: the middle 32 bits of the 64-bit NTP timestamp.
constexpr size_t kNtpAt = 8;
constexpr size_t kLsrAt = 16;

uint32_t MiddleOfNtp(const uint8_t* apNtp)
{
    return rtcp::GetBE32(apNtp + 2);
}

} // namespace

void CLatencyProbe::BuildReport(uint8_t (&arReport)[REPORT_BYTES], uint32_t auNtpSeconds, uint32_t auNtpFraction)
{
    std::memset(arReport, 0, sizeof arReport);
    arReport[0] = 0x80;  // version 2, no padding, no report blocks
    arReport[1] = rtcp::PT_SR;
    rtcp::PutBE16(arReport + 2, 6);  // 28 bytes = 7 words, less one
    rtcp::PutBE32(arReport + 4, 0);
    rtcp::PutBE32(arReport + kNtpAt, auNtpSeconds);
    rtcp::PutBE32(arReport + kNtpAt + 4, auNtpFraction);
}

void CLatencyProbe::SetEndPoint(IEndPoint* apEndPoint)
{
    std::lock_guard oLock(moMutex);
    mpEndPoint = apEndPoint;
}

void CLatencyProbe::Reset()
{
    std::lock_guard oLock(moMutex);
    mpEndPoint = nullptr;
    mlstPending.clear();
}

void CLatencyProbe::ExpireLocked(uint64_t au64NowMs)
{
    // Sent in time order, so the expired ones are at the front. A clock set
    // back expires nothing.
    while (!mlstPending.empty() && au64NowMs > mlstPending.front().u64SendMs
           && au64NowMs - mlstPending.front().u64SendMs > PROBE_TIMEOUT_MS)
        mlstPending.pop_front();
}

size_t CLatencyProbe::GetPendingCount()
{
    std::lock_guard oLock(moMutex);
    ExpireLocked(EngineClock::NowMs());
    return mlstPending.size();
}

int32_t CLatencyProbe::Probe(const char* apAddress, uint16_t ausPort, int64_t ai64ServerID)
{
    // Held across the send, so the end point cannot be taken away under it.
    std::lock_guard oLock(moMutex);
    if (mpEndPoint == nullptr || apAddress == nullptr)
        return 0;
    timeval tv{};
    gettimeofday(&tv, nullptr);
    const uint64_t u64Now = EngineClock::NowMs();
    ExpireLocked(u64Now);
    STRU_PENDING_PROBE oProbe;
    oProbe.i64ServerID = ai64ServerID;
    oProbe.strAddress = apAddress;
    oProbe.usPort = ausPort;
    oProbe.u64SendMs = u64Now;
    const uint32_t uFraction = uint32_t((uint64_t(tv.tv_usec) << 32) / 1000000);
    BuildReport(oProbe.abyReport, uint32_t(uint64_t(tv.tv_sec) + kNtpEpochOffset), uFraction);
    mlstPending.push_back(oProbe);
    return mpEndPoint->WriteData(mlstPending.back().abyReport, REPORT_BYTES, apAddress, ausPort, 0);
}

bool CLatencyProbe::MatchReport(STRU_RECEIVER_REPORT_MSG& arReport)
{
    if (arReport.pBlock == nullptr || arReport.pszAddress == nullptr)
        return false;
    const uint32_t uLsr = rtcp::GetBE32(arReport.pBlock + kLsrAt);
    std::lock_guard oLock(moMutex);
    const uint64_t u64Now = EngineClock::NowMs();
    ExpireLocked(u64Now);
    for (auto it = mlstPending.begin(); it != mlstPending.end(); ++it) {
        if (it->usPort != arReport.usPort || it->strAddress != arReport.pszAddress
            || MiddleOfNtp(it->abyReport + kNtpAt) != uLsr)
            continue;
        arReport.uZero = uint32_t(u64Now - it->u64SendMs);
        mlstPending.erase(it);
        return true;
    }
    return false;
}

} // namespace cohost
