/*
 * Brings up a UDP socket and the hub that works on it, then passes the session's calls through to
 * that hub. Proxy settings and callbacks are stored here, so they can be given before Initialize,
 * which applies them while building the socket and hub. Until the hub is open, and again after
 * StopProcess, forwarded calls do nothing and answer 0. The hub uses the socket through a plain
 * pointer, so it is always taken down first.
 */
#include "QXVideo/RTPSession/CTransfer.h"

#include "QXVideo/EngineLog.h"

#include <sys/socket.h>

namespace cohost {

// StopProcess skips whatever is already gone, so it may have run before.
CTransfer::~CTransfer()
{
    StopProcess();
}

// The steps build on each other: proxy, socket, buffer, port, hub. A failure after the socket
// object is obtained leaves it in mpSocket, so call StopProcess before trying again.
int CTransfer::Initialize(const char* apLocalAddress, uint16_t ausBasePort, uint32_t auSeed)
{
    ITransport* pTransport = nullptr;
    CreateTransport("UDP", &pTransport);
    mpSocket = pTransport ? pTransport->AsUDP() : nullptr;
    if (mpSocket == nullptr) {
        EngineLog("从动态连接库 QXSocket.DLL 中生成UDP对象失败! ");
        // A transport that offers no UDP face is released here, because StopProcess only knows
        // mpSocket.
        if (pTransport)
            pTransport->Release();
        return 0;
    }
    // The proxy settings are read only here; a later SetProxyInfo call waits for the next
    // Initialize.
    mpSocket->SetProxyType(mbyProxyType);
    if (!mpSocket->SetProxyInfo(mstrProxyHost.c_str(), musProxyPort, mstrProxyUser.c_str(), mstrProxyPassword.c_str())) {
        EngineLog("CRtpSession::Initialize:m_pRTPSock->SetProxyInfo() failed! ");
        return 0;
    }
    if (!mpSocket->CreateUDP()) {
        EngineLog("CRtpSession::Initialize:m_pRTPSock->CreateUDP() failed! ");
        return 0;
    }
    const int32_t iBuffer = RECEIVE_BUFFER;
    // The answer is not checked: a refused buffer size does not stop the start.
    mpSocket->SetSockOpt(SOL_SOCKET, SO_RCVBUF, &iBuffer, sizeof(iBuffer));
    const uint16_t usBase = ausBasePort ? ausBasePort : static_cast<uint16_t>(DEFAULT_BASE_PORT);
    bool bBound = false;
    // Stops at the first port that binds: with base 4410 and 4410 and 4411 taken, it ends on 4412.
    // GetRtpBindedPort tells which one it became.
    for (int i = 0; i < PORT_TRIES && !bBound; ++i)
        bBound = mpSocket->Bind(apLocalAddress, static_cast<uint16_t>(usBase + i)) == 1;
    if (!bBound) {
        EngineLog("CRtpSession::Initialize: m_pRTPSock->Bind() Failed! Port:%d.", usBase);
        return 0;
    }
    mpQXTransfer = std::make_unique<CQXTransfer>();
    // Both callbacks are in place before Open, so the hub has them from its first datagram on.
    mpQXTransfer->SetRTPDataProc(mpDataProc, mpDataUser);
    mpQXTransfer->SetMediaMsgProc(mpMediaMsgProc, mpMediaMsgUser);
    if (!mpQXTransfer->Open(mpSocket, auSeed)) {
        EngineLog("CRtpSession::Initialize:Open QXTransfer failed");
        // A hub that did not open must not stay, since the forwarding methods take a non-null
        // pointer as ready.
        mpQXTransfer.reset();
        return 0;
    }
    return 1;
}

// The hub is closed and destroyed while its socket still exists; only then is the socket closed
// and its reference released. Clearing mpSocket prevents a second release.
void CTransfer::StopProcess()
{
    if (mpQXTransfer) {
        mpQXTransfer->Close();
        mpQXTransfer.reset();
        EngineLog("CRtpSession::Close: Release QXTransfer");
    }
    if (mpSocket) {
        mpSocket->Close();
        EngineLog("CRtpSession::StopProcess: Close QXSocket OK");
        mpSocket->Release();
        mpSocket = nullptr;
        EngineLog("CRtpSession::Close: Release QXSocket");
    }
}

// Ends the hub's threads but keeps the hub and socket, so calls are still forwarded until
// StopProcess.
void CTransfer::StopThreads()
{
    if (mpQXTransfer)
        mpQXTransfer->CloseThread();
}

// Stored for a later Initialize and also handed to a hub that already exists.
void CTransfer::SetDataProc(RTPDataProc apProc, void* apUser)
{
    mpDataProc = apProc;
    mpDataUser = apUser;
    if (mpQXTransfer)
        mpQXTransfer->SetRTPDataProc(apProc, apUser);
}

void CTransfer::SetSocketErrProc(MediaMsgProc apProc, void* apUser)
{
    mpSocketErrProc = apProc;
    mpSocketErrUser = apUser;
}

// Only stores the values. A null text becomes empty, the host is cut to 256 characters and the
// user name to 255. The log tells whether a user name is set but leaves the password out.
void CTransfer::SetProxyInfo(uint8_t abyType, const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword)
{
    mbyProxyType = abyType;
    mstrProxyHost = apHost ? std::string(apHost).substr(0, 256) : std::string();
    musProxyPort = ausPort;
    mstrProxyUser = apUser ? std::string(apUser).substr(0, 255) : std::string();
    mstrProxyPassword = apPassword ? apPassword : "";
    EngineLog("CRtpSession::SetProxyInfo:%s,%d,%s,auth=%s.", mstrProxyHost.c_str(), ausPort, mstrProxyUser.c_str(),
              mstrProxyUser.empty() ? "no" : "yes");
}

// As in the other forwarding methods, 0 may mean that there is no hub yet, not only that the hub
// refused.
int CTransfer::SetApplicationType(int aiType, const char* apToken, int64_t aiUserID, int32_t aiEndpointID)
{
    return mpQXTransfer ? mpQXTransfer->SetApplicationType(aiType, apToken, aiUserID, aiEndpointID) : 0;
}

int CTransfer::SetLostPacketCheck(bool abActive)
{
    return mpQXTransfer ? mpQXTransfer->SetLostPacketCheck(abActive) : 0;
}

// Depends on the socket alone, not on the hub; 0 means there is no socket.
uint16_t CTransfer::GetRtpBindedPort()
{
    return mpSocket ? mpSocket->GetBindPort() : 0;
}

std::string CTransfer::GetLocalAddress()
{
    return mpSocket ? mpSocket->GetLocalAddressText() : std::string();
}

// Calls the callback directly on the caller's thread without going through the hub, so it works
// before Initialize too. Without a callback the message is dropped.
void CTransfer::SendMediaMsg(int aiType, void* apMessage)
{
    if (mpMediaMsgProc) {
        EngineLog("CTransfer::SendMediaMsg 发送聊天室存活包:%d", aiType);
        mpMediaMsgProc(mpMediaMsgUser, aiType, apMessage);
    }
}

int CTransfer::SendRtpData(const char* apAddress, uint16_t ausPort, uint8_t abyIsInter, CRTP_DataFrame& aFrame)
{
    return mpQXTransfer ? mpQXTransfer->SendRtpData(apAddress, ausPort, abyIsInter, aFrame) : 0;
}

int CTransfer::SendUserData(const char* apAddress, uint16_t ausPort, uint8_t abyIsInter, const uint8_t* apData, int aiLen,
                            int aiCopies, int aiTries)
{
    return mpQXTransfer ? mpQXTransfer->SendUserData(apAddress, ausPort, abyIsInter, apData, aiLen, aiCopies, aiTries) : 0;
}

int CTransfer::SendRawData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter)
{
    return mpQXTransfer ? mpQXTransfer->SendRawData(apData, aiLen, apAddress, ausPort, abyIsInter) : 0;
}

int CTransfer::AddEndpoint(int64_t aiEndpointID)
{
    return mpQXTransfer ? mpQXTransfer->AddEndPoint(aiEndpointID) : 0;
}

int CTransfer::SetEndpointIpAddr(int64_t aiEndpointID, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter)
{
    return mpQXTransfer ? mpQXTransfer->SetEndpointIpAddr(aiEndpointID, apAddress, ausPort, abyIsInter) : 0;
}

int CTransfer::RemoveEndPoint(int64_t aiEndpointID)
{
    return mpQXTransfer ? mpQXTransfer->RemoveEndPoint(aiEndpointID) : 0;
}

int CTransfer::AddRecvChannel(int64_t aiEndpointID, uint32_t auChannelID, uint8_t abyDeviceType, int aiLength, uint8_t abyReason)
{
    return mpQXTransfer ? mpQXTransfer->AddRecvChannel(aiEndpointID, auChannelID, abyDeviceType, aiLength, abyReason) : 0;
}

int CTransfer::RemoveRecvChannel(uint32_t auChannelID, uint8_t abyReason)
{
    return mpQXTransfer ? mpQXTransfer->RemoveRecvChannel(auChannelID, abyReason) : 0;
}

int CTransfer::AddSendChannel(uint32_t auChannelID, uint8_t abyDeviceType, int aiLength)
{
    return mpQXTransfer ? mpQXTransfer->AddSendChannel(auChannelID, abyDeviceType, aiLength) : 0;
}

int CTransfer::RemoveSendChannel(uint32_t auChannelID, uint8_t abyDeviceType)
{
    return mpQXTransfer ? mpQXTransfer->RemoveSendChannel(auChannelID, abyDeviceType) : 0;
}

// Has no result, so a report made without a hub is lost silently.
void CTransfer::ReportP2PDataStatus(int aiLost, int aiType)
{
    if (mpQXTransfer)
        mpQXTransfer->ReportP2PDataStatus(aiLost, aiType);
}

// Two holders need the callback: SendMediaMsg uses the stored copy and the hub its own, so both
// are updated.
void CTransfer::SetMediaMsgProc(MediaMsgProc apProc, void* apUser)
{
    mpMediaMsgProc = apProc;
    mpMediaMsgUser = apUser;
    if (mpQXTransfer)
        mpQXTransfer->SetMediaMsgProc(apProc, apUser);
}

uint16_t CTransfer::GetSocksBindedPort()
{
    return mpSocket ? mpSocket->GetProxyPort() : 0;
}

} // namespace cohost
