#include "QXVideo/RTPSession/CRTPDataTransfer.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/QXSocket/SocketAddress.h"

#include <cstring>
#include <exception>
#include <string>
#include <thread>

namespace cohost {

CRTPDataTransfer::~CRTPDataTransfer()
{
    CloseThread();
}

void CRTPDataTransfer::Close()
{
    if (mbOpen) {
        CloseThread();
        moReSendManager.Close();
    }
}

int CRTPDataTransfer::BuildAndSend(int aiPayloadType, const uint8_t* apData, int aiLen, const char* apAddress,
                                   uint16_t ausPort, uint8_t abyIsInter, const SendOptions* apOptions)
{
    // The header is built on the stack and handed to the socket in front of
    // the caller's payload as it stands: nothing is allocated for a datagram
    // that is only sent, and the socket decides how to put the pieces on the
    // wire. One kept for resending is joined once on the stack for the
    // resend manager, which keeps its own copy.
    const uint16_t usSequence = NextSequence();
    const bool bWantsEcho = apOptions && apOptions->iTries >= 2;
    uint8_t byHeader[CRTP_DataFrame::HEADER_SIZE + ECHO_REQUEST_EXTENSION] = {};
    // Version 2; the echo request: M and X with an empty extension of
    // profile 0 (its four bytes stay zero).
    byHeader[0] = static_cast<uint8_t>(bWantsEcho ? 0x90 : 0x80);
    byHeader[1] = static_cast<uint8_t>((bWantsEcho ? 0x80 : 0) | (aiPayloadType & 0x7f));
    std::memcpy(byHeader + 2, &usSequence, 2);
    const size_t uHeader = CRTP_DataFrame::HEADER_SIZE + (bWantsEcho ? ECHO_REQUEST_EXTENSION : 0);
    const iovec oPieces[2] = {{byHeader, uHeader}, {const_cast<uint8_t*>(apData), static_cast<size_t>(aiLen)}};
    const int iPieces = aiLen > 0 ? 2 : 1;
    const int iCopies = apOptions ? apOptions->iCopies : 1;

    const bool bKeepFirst = aiPayloadType == PT_ECHO && apOptions && apOptions->iTries >= 1;
    const bool bKeepAfter = aiPayloadType == PT_USER_DATA && bWantsEcho;
    if (bKeepFirst || bKeepAfter) {
        uint8_t byWire[CRTP_DataFrame::HEADER_SIZE + ECHO_REQUEST_EXTENSION + MAX_CONTROL_DATA];
        std::memcpy(byWire, byHeader, uHeader);
        if (aiLen > 0)
            std::memcpy(byWire + uHeader, apData, static_cast<size_t>(aiLen));
        const int iWire = static_cast<int>(uHeader) + aiLen;
        if (bKeepFirst)
            moReSendManager.InsertReSendPacket(byWire, iWire, apAddress, ausPort, abyIsInter, usSequence, *apOptions);
        for (int i = 0; i < iCopies; ++i)
            OnSendData(byWire, iWire, apAddress, ausPort, abyIsInter);
        if (bKeepAfter)
            moReSendManager.InsertReSendPacket(byWire, iWire, apAddress, ausPort, abyIsInter, usSequence, *apOptions);
        return 1;
    }
    for (int i = 0; i < iCopies; ++i)
        OnSendPieces(oPieces, iPieces, apAddress, ausPort, abyIsInter);
    return 1;
}

int CRTPDataTransfer::OnSendDataNeedEcho(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort,
                                         uint8_t abyIsInter, const SendOptions* apOptions)
{
    if (!mbOpen) {
        EngineLog("CRTPDataTransfer::OnSendDataNeedEcho: CRTPDataTransfer 没有打开.");
        return 0;
    }
    if (aiLen < 0 || aiLen > MAX_CONTROL_DATA) {
        EngineLog("CRTPDataTransfer::OnSendDataNeedEcho: 数据太长 %d", aiLen);
        return 0;
    }
    return BuildAndSend(PT_ECHO, apData, aiLen, apAddress, ausPort, abyIsInter, apOptions);
}

int CRTPDataTransfer::OnSendUserData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort,
                                     uint8_t abyIsInter, const SendOptions* apOptions)
{
    if (!mbOpen || aiLen < 0 || aiLen > MAX_CONTROL_DATA)
        return 0;
    return BuildAndSend(PT_USER_DATA, apData, aiLen, apAddress, ausPort, abyIsInter, apOptions);
}

int CRTPDataTransfer::SendEcho(uint16_t ausSequence, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter)
{
    // Twenty bytes built on the stack: version 2 with X, PT 110, the
    // sequence, zero time stamp and SSRC, the extension of profile 1 and
    // length 0, then "ECHO".
    uint8_t byEcho[CRTP_DataFrame::HEADER_SIZE + ECHO_REQUEST_EXTENSION + 4] = {};
    byEcho[0] = 0x90;
    byEcho[1] = PT_ECHO;
    std::memcpy(byEcho + 2, &ausSequence, 2);
    const uint16_t usProfile = ECHO_PROFILE;
    std::memcpy(byEcho + CRTP_DataFrame::HEADER_SIZE, &usProfile, 2);
    std::memcpy(byEcho + CRTP_DataFrame::HEADER_SIZE + ECHO_REQUEST_EXTENSION, "ECHO", 4);
    return OnSendData(byEcho, static_cast<int>(sizeof(byEcho)), apAddress, ausPort, abyIsInter);
}

void CRTPDataTransfer::PacketRecvProc()
{
    EngineLog("RTP包接收函数 CRTPDataTransfer::PacketRecvProc()");
    while (mbOpen) {
        IUDP* pSocket = mpUDPSocket.load();
        if (pSocket == nullptr)
            break;
        int iLen = RECEIVE_LIMIT;
        std::string strAddress;
        uint16_t usPort = 0;
        uint8_t byIsInter = 0;
        if (!pSocket->RecvFrom(moRecvFrame.GetHeaderPtr(), iLen, &strAddress, &usPort, &byIsInter)) {
            if (mbOpen)
                EngineLog("RTP包接收函数 CRTPDataTransfer::PacketRecvProc() 没有收到数据");
            // An unbound socket answers at once; do not spin on it.
            if (!pSocket->IsBinded())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        try {
            HandleDatagram(moRecvFrame, iLen, strAddress.c_str(), usPort, byIsInter);
        } catch (const std::exception&) {
            EngineLog("CRTPDataTransfer::PacketRecvProc: 线程异常!");
        }
    }
}

void CRTPDataTransfer::HandleDatagram(CRTP_DataFrame& aFrame, int aiLen, const char* apAddress, uint16_t ausPort,
                                      uint8_t abyIsInter)
{
    const uint8_t* p = aFrame.GetHeaderPtr();
    if (aiLen < CRTP_DataFrame::HEADER_SIZE || aiLen > RECEIVE_LIMIT) {
        EngineLog("CRTPDataTransfer::PacketRecvProc: 长度错误 %d (%s:%u)", aiLen, apAddress, ausPort);
        return;
    }
    // Standard RTCP (version 2, types 200 to 204) goes up unparsed.
    if ((p[0] & 0xc0) == 0x80 && p[1] >= 200 && p[1] <= 204) {
        if (ISocketEvent* pEvent = mpEvent.load())
            pEvent->OnRecvData(p, aiLen, apAddress, ausPort, abyIsInter);
        return;
    }
    const int iHeader = aFrame.GetHeaderSizeWithin(aiLen);
    if (iHeader < 0) {
        EngineLog("CRTPDataTransfer::PacketRecvProc: 包头超出数据 %d (%s:%u)", aiLen, apAddress, ausPort);
        return;
    }
    aFrame.SetPayloadSize(aiLen - iHeader);
    const int iType = aFrame.GetPayloadType();
    if ((iType & ~1) <= 109) {
        EngineLogDetail("RTP包接收函数 CRTPDataTransfer::PacketRecvProc() 收到RtpFrame数据");
        if (ISocketEvent* pEvent = mpEvent.load())
            pEvent->OnRecvRtpData(aFrame, apAddress, ausPort, abyIsInter);
        if (iType == PT_USER_DATA && aFrame.GetMarker() && aFrame.GetExtension())
            SendEcho(aFrame.GetSequenceNumber(), apAddress, ausPort, abyIsInter);
        return;
    }
    // PT 110 to 127: an echo, or echo-requested data. Their sender is keyed
    // by its address; a sender that is not an address is not looked up on
    // this thread.
    uint32_t ulAddress = 0;
    if (!NumericIPv4(apAddress, ulAddress)) {
        EngineLog("CRTPDataTransfer::PacketRecvProc: 发送方地址错误 %s:%u", apAddress ? apAddress : "", ausPort);
        return;
    }
    if (aFrame.GetExtension() && aFrame.GetExtensionProfile() == ECHO_PROFILE) {
        moReSendManager.RemoveReSendPacket(apAddress, ausPort, aFrame.GetSequenceNumber());
        return;
    }
    if (aFrame.GetExtension() && aFrame.GetMarker())
        SendEcho(aFrame.GetSequenceNumber(), apAddress, ausPort, abyIsInter);
    // Echo-requested data is only acknowledged; nothing of it goes upward.
    moDuplicates.IsDuplicate(aFrame.GetSequenceNumber(), ulAddress, ausPort);
}

} // namespace cohost
