/*
 * Keeps copies of datagrams in a table keyed by address, port and sequence number, and sends them
 * again from ReSendPass until RemoveReSendPacket or the try count ends them. The table mutex
 * covers the open flag, the sender and the table. The spare list has its own mutex, taken while
 * the table mutex is held, so that order must stay. Records taken out by an echo or by running out
 * of tries go to the spare list for a later insert to reuse. Initialize must come first; before
 * it, inserts and removals return 0.
 */
#include "QXVideo/RTPSession/CReSendManager.h"

#include "QXVideo/EngineClock.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/QXSocket/SocketAddress.h"

namespace cohost {

int CReSendManager::Initialize(ISendPacket* apSender)
{
    std::scoped_lock oLock(mTableMutex);
    if (mbOpen) {
        EngineLog("CReSendManager::InsertReSendPacket: CReSendManager is Initialize!");
        return 1;
    }
    mpSender = apSender;
    mPending.clear();
    {
        std::scoped_lock oSpare(mSpareMutex);
        mSpare.clear();
    }
    // Counting from now holds the first pass back by at least 300 ms after opening.
    muLastPass = EngineClock::NowMs();
    mbOpen = true;
    return 1;
}

void CReSendManager::Close()
{
    std::scoped_lock oLock(mTableMutex);
    if (!mbOpen) {
        EngineLog("CReSendManager::InsertReSendPacket: CReSendManager 没有初始化!");
        return;
    }
    mbOpen = false;
    mPending.clear();
    {
        std::scoped_lock oSpare(mSpareMutex);
        mSpare.clear();
    }
    mpSender = nullptr;
}

bool CReSendManager::MakeKey(const char* apAddress, uint16_t ausPort, uint16_t ausSequence, uint64_t& arKey)
{
    uint32_t ulAddress = 0;
    if (!NumericIPv4(apAddress, ulAddress))
        return false;
    // Port 5000 and sequence 7 give 0x13880007 in the low 32 bits; the fields do not overlap, so
    // different triples get different keys.
    arKey = static_cast<uint64_t>(ulAddress) << 32 | static_cast<uint64_t>(ausPort) << 16 | ausSequence;
    return true;
}

std::unique_ptr<CReSendManager::ReSendPacket> CReSendManager::TakeSpare()
{
    std::scoped_lock oSpare(mSpareMutex);
    if (mSpare.empty())
        return std::make_unique<ReSendPacket>();
    auto p = std::move(mSpare.back());
    mSpare.pop_back();
    *p = ReSendPacket{};
    return p;
}

void CReSendManager::KeepSpare(std::unique_ptr<ReSendPacket> apPacket)
{
    std::scoped_lock oSpare(mSpareMutex);
    if (mSpare.size() < MAX_SPARE)
        mSpare.push_back(std::move(apPacket));
}

int CReSendManager::InsertReSendPacket(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort,
                                       uint8_t abyIsInter, uint16_t ausSequence, const SendOptions& aOptions)
{
    std::scoped_lock oLock(mTableMutex);
    if (!mbOpen) {
        EngineLog("CReSendManager::InsertReSendPacket: CReSendManager is not Initialize!");
        return 0;
    }
    if (aiLen < 0 || aiLen > MAX_PACKET) {
        EngineLog("CReSendManager::InsertReSendPacket: aiPacketLen(%d) too long!", aiLen);
        return 0;
    }
    uint64_t uKey = 0;
    if (!MakeKey(apAddress, ausPort, ausSequence, uKey)) {
        EngineLog("CReSendManager::InsertReSendPacket: address(%s) is not numeric!", apAddress ? apAddress : "");
        return 0;
    }
    auto p = TakeSpare();
    p->strAddress = apAddress ? std::string(apAddress).substr(0, 19) : std::string();
    p->usPort = ausPort;
    p->byIsInter = abyIsInter;
    p->iCopies = aOptions.iCopies;
    p->iTries = aOptions.iTries;
    p->iInterval = aOptions.iInterval;
    // Nothing is sent here. Starting the clock now makes the first resend wait a full interval.
    p->uLastSend = EngineClock::NowMs();
    p->data.assign(apData, apData + aiLen);
    // A record under the same key is replaced; the old one is simply freed.
    mPending[uKey] = std::move(p);
    return 1;
}

int CReSendManager::RemoveReSendPacket(const char* apAddress, uint16_t ausPort, uint16_t ausSequence)
{
    std::scoped_lock oLock(mTableMutex);
    if (!mbOpen) {
        EngineLog("CReSendManager::RemoveReSendPacket: CReSendManager is not Initialize!");
        return 0;
    }
    uint64_t uKey = 0;
    if (!MakeKey(apAddress, ausPort, ausSequence, uKey))
        return 0;
    auto it = mPending.find(uKey);
    if (it != mPending.end()) {
        KeepSpare(std::move(it->second));
        mPending.erase(it);
    }
    // Also 1 when no record was found, as for an echo that arrives twice or after the tries ran
    // out.
    return 1;
}

void CReSendManager::ReSendPass()
{
    std::scoped_lock oLock(mTableMutex);
    if (!mbOpen || mPending.empty())
        return;
    const uint64_t uNow = EngineClock::NowMs();
    if (uNow - muLastPass < PASS_SPACING_MS)
        return;
    for (auto it = mPending.begin(); it != mPending.end();) {
        ReSendPacket& r = *it->second;
        // The comparison is strict: with an interval of 500 and a last send at 1000, the record is
        // due from 1501. The table lock stays held while sending, so inserts and removals from
        // other threads wait.
        if (r.uLastSend + static_cast<uint64_t>(r.iInterval) < uNow) {
            for (int i = 0; i < r.iCopies && mpSender; ++i)
                mpSender->OnSendData(r.data.data(), static_cast<int>(r.data.size()), r.strAddress.c_str(), r.usPort, r.byIsInter);
            --r.iTries;
            r.uLastSend = uNow;
        }
        // A record inserted with 3 tries goes out in two rounds (3 to 2, 2 to 1) and is dropped
        // right after the second.
        if (r.iTries <= 1) {
            KeepSpare(std::move(it->second));
            it = mPending.erase(it);
        } else {
            ++it;
        }
    }
    muLastPass = uNow;
}

size_t CReSendManager::GetPendingCount()
{
    std::scoped_lock oLock(mTableMutex);
    return mPending.size();
}

} // namespace cohost
