/*
 * Sorts RTP frames into rings by their SSRC, which doubles as the channel id, and answers resend
 * requests out of the same rings. Until Initialize has stored the sender, calls that add channels,
 * end points or frames are refused with 0. A receive channel needs its end point added first,
 * because the end point's info is looked up and handed to the new ring; a send channel needs none.
 * From then on inserts fill the rings, BufferWorkFunction lets the receive rings look for gaps,
 * and ReSendRTPFrame picks a ring by side and channel. Close turns callers away first and then
 * empties the tables.
 */
#include "QXVideo/RTPSession/CBufferManager.h"

#include "QXVideo/EngineClock.h"
#include "QXVideo/EngineLog.h"

namespace cohost {

// True means the caller must stop and return its failure value; the log line names the refused
// operation.
bool CBufferManager::Refuse(const char* apOperation)
{
    if (mbInitialized)
        return false;
    EngineLog("CBufferManager::%s: CBufferManager is not Initialize!", apOperation);
    return true;
}

int CBufferManager::Initialize(ISendPacket* apSender)
{
    if (mbInitialized)
        return 0;
    mpSendPacket = apSender;
    {
        // BufferWorkFunction reads the check time under this same lock. Starting it at the present
        // makes the first loss check wait a full spacing.
        std::scoped_lock oLock(mRecvMutex);
        muLastCheck = EngineClock::NowMs();
    }
    // Raised last, so a thread that gets past the flag finds the sender and the check time already
    // set.
    mbInitialized = true;
    EngineLog("CBufferManager::Initialize: mpSendPacket is %d!", apSender != nullptr);
    return 1;
}

void CBufferManager::Close()
{
    // Lowered before the tables are emptied, so new calls are turned away while the rings close.
    mbInitialized = false;
    moEndpoints.RemoveAll();
    {
        // Each table is emptied in its own scope and its lock dropped before the next is taken, so
        // Close holds no two of these locks at once.
        std::scoped_lock oLock(mSendMutex);
        for (auto& [id, ring] : mSendTable)
            ring->Close();
        mSendTable.clear();
    }
    {
        std::scoped_lock oLock(mRecvMutex);
        for (auto& [id, ring] : mRecvTable)
            ring->Close();
        mRecvTable.clear();
    }
    {
        std::scoped_lock oLock(mRateMutex);
        mResendRate.clear();
    }
    mpSendPacket = nullptr;
}

int CBufferManager::AddEndPoint(int64_t aiEndpointID)
{
    if (Refuse("AddEndPoint"))
        return 0;
    return moEndpoints.AddEndPoint(aiEndpointID);
}

int CBufferManager::SetEndpointIpAddr(int64_t aiEndpointID, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter)
{
    if (Refuse("SetEndpointIpAddr"))
        return 0;
    return moEndpoints.ChgEndpointIp(aiEndpointID, apAddress, ausPort, abyIsInter);
}

// The receive table is keyed by channel, so the whole of it is walked to find the rings of this
// end point, which may own several. Send rings belong to no end point and stay. The result is 1
// even when nothing matched.
int CBufferManager::RemoveEndPoint(int64_t aiEndpointID)
{
    if (Refuse("RemoveEndPoint"))
        return 0;
    moEndpoints.RemoveEndPoint(aiEndpointID);
    std::scoped_lock oLock(mRecvMutex);
    for (auto it = mRecvTable.begin(); it != mRecvTable.end();) {
        if (it->second->GetEndpointID() == aiEndpointID) {
            it->second->Close();
            // erase hands back the next iterator; stepping on from the erased one would be
            // undefined.
            it = mRecvTable.erase(it);
        } else {
            ++it;
        }
    }
    EngineLog("CBufferManager::RemoveEndPoint end!");
    return 1;
}

// An unknown channel gives 0, as does a call before Initialize, so 0 serves as "no end point".
int64_t CBufferManager::GetEndpointID(uint32_t auChannelID)
{
    if (Refuse("GetEndpointID"))
        return 0;
    std::scoped_lock oLock(mRecvMutex);
    auto it = mRecvTable.find(auChannelID);
    return it == mRecvTable.end() ? 0 : it->second->GetEndpointID();
}

// A missing channel also gives 0, the value ReSendRTPFrame takes for audio, so the result alone
// does not tell whether the channel exists.
uint8_t CBufferManager::GetRecvChannelDeviceType(uint32_t auChannelID)
{
    if (Refuse("GetRecvChannelDeviceType"))
        return 0;
    std::scoped_lock oLock(mRecvMutex);
    auto it = mRecvTable.find(auChannelID);
    return it == mRecvTable.end() ? 0 : it->second->GetDeviceType();
}

// Adding a channel that exists counts as success but changes only its deliver flag: the ring keeps
// its end point, device type, length and stored frames. To change those, remove the channel first.
int CBufferManager::AddRecvChannel(int64_t aiEndpointID, uint32_t auChannelID, uint8_t abyDeviceType, int aiLength, bool abDeliver)
{
    if (Refuse("AddRecvChannel"))
        return 0;
    std::scoped_lock oLock(mRecvMutex);
    auto it = mRecvTable.find(auChannelID);
    if (it != mRecvTable.end()) {
        it->second->SetDeliver(abDeliver);
        EngineLog("CBufferManager::AddRecvChannel: This Channel(%d) is Exist!", auChannelID);
        return 1;
    }
    EndpointInfo oInfo;
    if (!moEndpoints.GetEndpointInfo(aiEndpointID, oInfo)) {
        EngineLog("CBufferManager::AddRecvChannel: GetEndpointInfo is error! ai64EndpointID:%lld", static_cast<long long>(aiEndpointID));
        return 0;
    }
    auto ring = std::make_unique<CRTPTransferBuffer>();
    if (!ring->Initialize(aiLength, mpSendPacket.load()))
        return 0;
    ring->SetChannelID(auChannelID);
    ring->SetDeviceType(abyDeviceType);
    ring->AddEndpointInfo(&oInfo);
    ring->SetDeliver(abDeliver);
    // The ring enters the table only once it is fully set up. On the failure returns above, the
    // unique_ptr frees it and the table is left as it was.
    mRecvTable[auChannelID] = std::move(ring);
    EngineLog("CBufferManager::AddRecvChannel: ai64EndpointID:%lld, auiChannelID:%u, abDevType:%d, aiLen:%d!",
              static_cast<long long>(aiEndpointID), auChannelID, abyDeviceType, aiLength);
    return 1;
}

// Removing a channel that is not there still returns 1, so a repeated removal does no harm.
int CBufferManager::RemoveRecvChannel(uint32_t auChannelID)
{
    if (Refuse("RemoveRecvChannel"))
        return 0;
    std::scoped_lock oLock(mRecvMutex);
    auto it = mRecvTable.find(auChannelID);
    if (it != mRecvTable.end()) {
        it->second->Close();
        mRecvTable.erase(it);
    }
    EngineLog("CBufferManager::RemoveRecvChannel: auiChannelID:%u!", auChannelID);
    return 1;
}

// An existing channel is left untouched and reported as 1, even when the device type or length
// asked for differs.
int CBufferManager::AddSendChannel(uint32_t auChannelID, uint8_t abyDeviceType, int aiLength)
{
    if (Refuse("AddSendChannel"))
        return 0;
    std::scoped_lock oLock(mSendMutex);
    if (mSendTable.count(auChannelID)) {
        EngineLog("CBufferManager::AddSendChannel: This Channel(%d) is Exist!", auChannelID);
        return 1;
    }
    auto ring = std::make_unique<CRTPTransferBuffer>();
    ring->SetChannelID(auChannelID);
    if (!ring->Initialize(aiLength, mpSendPacket.load()))
        return 0;
    ring->SetChannelID(auChannelID);
    ring->SetDeviceType(abyDeviceType);
    mSendTable[auChannelID] = std::move(ring);
    EngineLog("CBufferManager::AddSendChannel: auiChannelID:%u, abDevType:%d, aiLen:%d!", auChannelID, abyDeviceType, aiLength);
    return 1;
}

int CBufferManager::RemoveSendChannel(uint32_t auChannelID)
{
    if (Refuse("RemoveSendChannel"))
        return 0;
    std::scoped_lock oLock(mSendMutex);
    auto it = mSendTable.find(auChannelID);
    if (it != mSendTable.end()) {
        it->second->Close();
        mSendTable.erase(it);
    }
    return 1;
}

// An unknown channel is passed over in silence and still gives 1; the option is not kept for a
// channel added later.
int CBufferManager::SetRecvOption(uint32_t auChannelID, bool abDeliver)
{
    if (Refuse("SetRecvOption"))
        return 0;
    std::scoped_lock oLock(mRecvMutex);
    auto it = mRecvTable.find(auChannelID);
    if (it != mRecvTable.end())
        it->second->SetDeliver(abDeliver);
    return 1;
}

int CBufferManager::SetLostPacketCheck(bool abActive)
{
    mbIsActiveCheck = abActive;
    EngineLog("CBufferManager::SetLostPacketCheck: mbIsActiveCheck = %d!", abActive);
    return 1;
}

int CBufferManager::InsertSendRtpFrame(const CRTP_DataFrame& aFrame)
{
    if (!mbInitialized) {
        EngineLog("CBufferManager::InsertRtpFrame: CBufferManager is not Initialize!");
        return 0;
    }
    // Held over both the lookup and the insert, so RemoveSendChannel cannot free the ring in
    // between.
    std::scoped_lock oLock(mSendMutex);
    auto it = mSendTable.find(aFrame.GetSSRC());
    return it == mSendTable.end() ? 0 : it->second->InsertSendFrame(aFrame);
}

int CBufferManager::InsertRecvRtpFrame(const CRTP_DataFrame& aFrame)
{
    if (!mbInitialized) {
        EngineLog("CBufferManager::InsertRtpFrame: CBufferManager is not Initialize!");
        return 0;
    }
    std::scoped_lock oLock(mRecvMutex);
    auto it = mRecvTable.find(aFrame.GetSSRC());
    if (it == mRecvTable.end() || !it->second->InsertRecvFrame(aFrame))
        return 0;
    // A stored frame whose ring has delivery off gives the same 0 as a refused one, so 0 means "do
    // not pass on", not "not stored".
    return it->second->GetDeliver() ? 1 : 0;
}

// Returns 1 once the manager is initialized, whether or not the channel has a ring. A side other
// than 1 goes to the receive table.
int CBufferManager::ReSendRTPFrame(int aiSide, uint32_t auChannelID, uint16_t ausSequence, const char* apAddress,
                                   uint16_t ausPort, uint8_t abyIsInter)
{
    if (Refuse("ReSendRTPFrame"))
        return 0;
    // Generic over the table so both sides share one path. It takes no lock itself; the caller
    // must hold the lock of the table it passes in.
    auto resend = [&](auto& table) {
        auto it = table.find(auChannelID);
        if (it == table.end())
            return;
        CRTPTransferBuffer& ring = *it->second;
        ring.ReSendRTPFrame(ausSequence, apAddress, ausPort, abyIsInter);
        // Audio is short and loss is heard at once: it goes twice.
        if (ring.GetDeviceType() == 0)
            ring.ReSendRTPFrame(ausSequence, apAddress, ausPort, abyIsInter);
    };
    if (aiSide == 1) {
        std::scoped_lock oLock(mSendMutex);
        resend(mSendTable);
    } else {
        std::scoped_lock oLock(mRecvMutex);
        resend(mRecvTable);
    }
    return 1;
}

bool CBufferManager::AcceptResendRequest(const char* apAddress, uint16_t ausPort)
{
    // The peer test comes before the rate map is touched, so an unknown address adds no entry and
    // the map grows only with known peers. Entries stay until Close.
    if (!mbInitialized || !moEndpoints.HasPeer(apAddress, ausPort))
        return false;
    // Requests are counted per whole clock second: those at 5001 ms and 5999 ms share second 5,
    // and one at 6000 ms starts again from zero.
    const uint64_t uSecond = EngineClock::NowMs() / 1000;
    std::scoped_lock oLock(mRateMutex);
    auto& [second, count] = mResendRate[{apAddress, ausPort}];
    if (second != uSecond) {
        second = uSecond;
        count = 0;
    }
    // The count includes the present request, so the 200th in a second is answered and the 201st
    // is not.
    return ++count <= MAX_RESEND_REQUESTS_PER_SECOND;
}

// May be called as often as the caller likes; calls that come too early return without work.
void CBufferManager::BufferWorkFunction()
{
    if (Refuse("BufferWorkFunction"))
        return;
    std::scoped_lock oLock(mRecvMutex);
    const uint64_t uNow = EngineClock::NowMs();
    // The subtraction is unsigned. If the clock steps back, say from 1000 to 990, the difference
    // wraps to a huge value, the check runs at once and the time below is set afresh.
    if (uNow - muLastCheck < CHECK_SPACING_MS)
        return;
    for (auto& [id, ring] : mRecvTable)
        ring->CheckPacketLost();
    // The time taken before the checks is stored, so the spacing runs from start to start however
    // long the rings take.
    muLastCheck = uNow;
}

size_t CBufferManager::GetRecvChannelCount(uint8_t abyDeviceType)
{
    std::scoped_lock oLock(mRecvMutex);
    size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (auto& [id, ring] : mRecvTable)
        n += ring->GetDeviceType() == abyDeviceType;
    return n;
}

size_t CBufferManager::GetSendChannelCount(uint8_t abyDeviceType)
{
    std::scoped_lock oLock(mSendMutex);
    size_t n = 0;
    for (auto& [id, ring] : mSendTable)
        n += ring->GetDeviceType() == abyDeviceType;
    return n;
}

// The lock covers the lookup alone. The pointer holds good until the channel is removed or Close
// empties the table.
CRTPTransferBuffer* CBufferManager::FindRecvRing(uint32_t auChannelID)
{
    std::scoped_lock oLock(mRecvMutex);
    auto it = mRecvTable.find(auChannelID);
    return it == mRecvTable.end() ? nullptr : it->second.get();
}

CRTPTransferBuffer* CBufferManager::FindSendRing(uint32_t auChannelID)
{
    std::scoped_lock oLock(mSendMutex);
    auto it = mSendTable.find(auChannelID);
    return it == mSendTable.end() ? nullptr : it->second.get();
}

} // namespace cohost
