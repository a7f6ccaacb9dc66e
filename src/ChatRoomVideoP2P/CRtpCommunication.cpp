/*
 * Sends the session's control messages, an exit request and receive-state changes, to the media
 * server through an end point it borrows. SetServerInfo has to supply the link, user and address
 * first; Close says goodbye and clears them again. The address is one record for the whole process
 * with its own mutex, taken after moSeqMutex where both are needed. ChangeUserRecvState and
 * SendData nest their locks on moSeqMutex, so that mutex has to be recursive.
 */
#include "ChatRoomVideoP2P/CRtpCommunication.h"

#include "ChatRoomVideoP2P/ControlMessages.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/RTPSession/IEndPoint.h"

#include <cstring>
#include <functional>
#include <system_error>

namespace cohost {

namespace {

struct MediaServerAddress {
    std::mutex oMutex;
    char szAddress[CRtpCommunication::MAX_ADDRESS] = {};
    uint16_t usPort = 0;
};

MediaServerAddress& TheMediaServer()
{
    // Built on first use, which the language makes thread-safe, and shared by all
    // CRtpCommunication objects.
    static MediaServerAddress sAddress;
    return sAddress;
}

void StoreMediaServer(const char* apAddress, uint16_t ausPort)
{
    MediaServerAddress& rServer = TheMediaServer();
    std::lock_guard oLock(rServer.oMutex);
    std::memset(rServer.szAddress, 0, sizeof rServer.szAddress);
    // Copies at most one byte less than the array, so the zeroed last byte still ends an over-long
    // address. A null address leaves the text empty.
    if (apAddress)
        std::strncpy(rServer.szAddress, apAddress, sizeof rServer.szAddress - 1);
    rServer.usPort = ausPort;
}

} // namespace

CRtpCommunication::CRtpCommunication()
{
    Initialized();
}

CRtpCommunication::~CRtpCommunication()
{
    bool bLinked = false;
    {
        std::lock_guard oLock(moSeqMutex);
        bLinked = mpServerLink != nullptr;
    }
    if (bLinked)
        Close();
    // A keep-alive thread is never started; should one be, it must not outlive us.
    AliveConnectStop();
}

void CRtpCommunication::GetMediaServer(char (&arAddress)[MAX_ADDRESS], uint16_t& arPort)
{
    MediaServerAddress& rServer = TheMediaServer();
    // Address and port are copied under one lock, so a caller cannot get the address of one server
    // with the port of another.
    std::lock_guard oLock(rServer.oMutex);
    std::memcpy(arAddress, rServer.szAddress, sizeof arAddress);
    arPort = rServer.usPort;
}

void CRtpCommunication::Initialized()
{
    EngineLog("CRtpCommunication::Initialized");
    miStatus = 0;
    mwLiveDetected = 0;
    miDetectCount = 0;
    mi64DetectInterval = 0;
    std::lock_guard oLock(moSeqMutex);
    muExitValue = 0;
    mpServerLink = nullptr;
    mi64UserID = 0;
    for (int64_t& rSequence : mai64RecvStateSeq)
        rSequence = 0;
    // Wipes the address shared by the whole process, so SetServerInfo must run again before the
    // next send. The event callback is left in place.
    StoreMediaServer(nullptr, 0);
}

void CRtpCommunication::SetServerInfo(IEndPoint* apServerLink, int64_t ai64UserID, uint32_t auExitValue,
                                      const char* apAddress, uint16_t ausPort)
{
    // Held until the address is stored too, so SendData cannot pair the new link with the old
    // address.
    std::lock_guard oLock(moSeqMutex);
    mpServerLink = apServerLink;
    mi64UserID = ai64UserID;
    muExitValue = auExitValue;
    StoreMediaServer(apAddress, ausPort);
}

void CRtpCommunication::SetEventProc(MediaMsgProc apProc, void* apContext)
{
    std::lock_guard oLock(moSeqMutex);
    mpEventProc = apProc;
    mpEventContext = apContext;
}

int64_t CRtpCommunication::GetSequence(uint32_t auSlot)
{
    std::lock_guard oLock(moSeqMutex);
    // A slot out of range answers 0, the same as a counter not used yet.
    return auSlot < SEQUENCE_SLOTS ? mai64RecvStateSeq[auSlot] : 0;
}

int32_t CRtpCommunication::SendData(const uint8_t* apData, int32_t aiLength, int32_t aiCopies, int32_t aiTries)
{
    // Held through the send, so SetServerInfo cannot swap the link halfway.
    std::lock_guard oLock(moSeqMutex);
    if (mpServerLink == nullptr) {
        EngineLog("CRtpCommunication::SetServerInfo 没有和服务器建立连接!");
        return 0;
    }
    char szAddress[MAX_ADDRESS];
    uint16_t usPort = 0;
    GetMediaServer(szAddress, usPort);
    if (mpServerLink->SendUserDataNew(szAddress, usPort, 0, apData, aiLength, aiCopies, aiTries)) {
        EngineLog("CRtpCommunication::SendData 发送数据包成功!");
        return 1;
    }
    EngineLog("CRtpCommunication::SendData 发送数据包失败!");
    return 0;
}

int32_t CRtpCommunication::SendExitRq()
{
    uint8_t abyBuffer[MESSAGE_BUFFER];
    STRU_EXIT_RQ oMsg;
    {
        std::lock_guard oLock(moSeqMutex);
        oMsg.i64UserID = mi64UserID;
        oMsg.uExitValue = muExitValue;
    }
    const int32_t iLength = oMsg.Serialize(abyBuffer, sizeof abyBuffer);
    EngineLog("CRtpCommunication::SendExitRq 开始发送退出请求，用户ID：%lld !\n", static_cast<long long>(oMsg.i64UserID));
    // A negative length means there is no message to send.
    if (iLength < 0)
        return 0;
    return SendData(abyBuffer, iLength, 1, 3);
}

int32_t CRtpCommunication::ChangeUserRecvState(uint32_t auiMicIndex, uint32_t auiChannel, uint32_t auiMediaType,
                                               uint32_t auiState)
{
    int64_t i64UserID = 0;
    {
        std::lock_guard oLock(moSeqMutex);
        i64UserID = mi64UserID;
    }
    EngineLog("CRtpCommunication::ChangeUserRecvState 修改音视频状态，用户ID：%lld ,auiMicIndex:%lu,auiChannel:%lu,"
              "auiMediaType:%lu,auiState:%lu!\n",
              static_cast<long long>(i64UserID), static_cast<unsigned long>(auiMicIndex),
              static_cast<unsigned long>(auiChannel), static_cast<unsigned long>(auiMediaType),
              static_cast<unsigned long>(auiState));
    // The server counts mics 1 to 3 only; the slot formula alone would let
    // mic 0 with media type 3 land on mic 1's audio counter.
    const bool bKnown = auiMicIndex >= 1 && auiMicIndex <= 3 && (auiMediaType == MEDIA_AUDIO || auiMediaType == MEDIA_VIDEO);
    // With media type 1, mic 1 gives 2 + 1 - 3 = slot 0 and mic 2 gives slot 2, so each mic has
    // two neighbouring counters. Mic 0 with type 1 wraps to a huge unsigned number, which is never
    // used as an index because bKnown is false.
    const uint32_t uSlot = 2 * auiMicIndex + auiMediaType - 3;
    if (!bKnown || uSlot >= SEQUENCE_SLOTS) {
        EngineLog("CRtpCommunication::ChangeUserRecvState 修改音视频状态失败！");
        return 0;
    }
    // Held from the increment to the end of the send, so messages leave in the order of their
    // sequence numbers.
    std::lock_guard oLock(moSeqMutex);
    STRU_CHANGE_RECV_STATE oMsg;
    oMsg.i64UserID = mi64UserID;
    oMsg.uMicIndex = auiMicIndex;
    oMsg.uChannel = auiChannel;
    oMsg.uMediaType = auiMediaType;
    oMsg.uState = auiState;
    // The first message of a slot carries 1. The 64-bit counter is cut to 32 bits, and a failed
    // send still uses up its number.
    oMsg.uSequence = uint32_t(++mai64RecvStateSeq[uSlot]);
    uint8_t abyBuffer[MESSAGE_BUFFER];
    const int32_t iLength = oMsg.Serialize(abyBuffer, sizeof abyBuffer);
    if (iLength < 0)
        return 0;
    return SendData(abyBuffer, iLength, 10, 3);
}

int32_t CRtpCommunication::DetectAvsLive()
{
    mwLiveDetected = 1;
    mi64DetectInterval = 1000;
    const int32_t iCount = ++miDetectCount;
    EngineLog("CRtpCommunication::DetectAvsLive %d %d \n", int(miStatus.load()), int(iCount));
    return 0;
}

void CRtpCommunication::AliveConnectStop()
{
    mbAlive = 0;
    // Not joinable means never started or already joined, so a second call, as when the destructor
    // follows Close, returns here.
    if (!mhAliveThread.joinable())
        return;
    std::hash<std::thread::id> oHash;
    EngineLog("CRtpCommunication::AliveConnectStop threadID:%u\n", unsigned(oHash(mhAliveThread.get_id())));
    try {
        mhAliveThread.join();
        EngineLog("CRtpCommunication::AliveConnectStop mhAliveThread 线程退出成功");
    } catch (const std::system_error&) {
        EngineLog("CRtpCommunication::AliveConnectStop mhAliveThread 线程退出失败");
        // Destroying a std::thread that is still joinable ends the program, so a failed join lets
        // go of the thread instead.
        mhAliveThread.detach();
    }
}

int32_t CRtpCommunication::Close()
{
    IEndPoint* pLink = nullptr;
    {
        // The mutex is released before AliveConnectStop, so the wait for the thread does not block
        // other users of the session.
        std::lock_guard oLock(moSeqMutex);
        pLink = mpServerLink;
    }
    if (pLink == nullptr)
        return 1;
    EngineLog("CRtpCommunication::Close()!");
    AliveConnectStop();
    // The exit request must precede Initialized, which clears the link, user ID, exit value and
    // address it needs. With the link cleared, a second Close returns 1 at once.
    if (pLink->IsOpen())
        SendExitRq();
    Initialized();
    return 1;
}

} // namespace cohost
