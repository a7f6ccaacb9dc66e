/*
 * Passes stream calls to the backend that Create picks by proxy type: mpSocket for a direct or
 * HTTP-proxied stream, mpSocks for SOCKS5. At most one of the two is set, and the calls choose
 * between them by testing the pointers. Create has to come before Bind or Connect, and mbBinded,
 * set by either of those, opens the way for Accept and Close. Backend failures end in CheckSocket,
 * which sets the last error and supplies the 0 to return.
 */
#include "QXVideo/QXSocket/CTCP.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/QXSocket/CTcpByHttpProxy.h"
#include "QXVideo/QXSocket/CUDP.h"

#include <sys/socket.h>
#include <unistd.h>

namespace cohost {

void CTCP::OnLastRelease()
{
    if (mpSocket)
        mpSocket->Close();
    if (mpSocks)
        mpSocks->Close();
    // A plain int has no destructor to release it, so the accepted descriptor must be closed here
    // before the object deletes itself.
    if (miAccepted >= 0)
        ::close(miAccepted);
}

int CTCP::Create(uint16_t ausType, const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword)
{
    if (mbCreated) {
        musLastError = TRANSPORT_ALREADY_CREATED;
        return 0;
    }
    musProxyType = ausType;
    if (ausType == PROXY_HTTP) {
        mpSocket = std::make_unique<CTcpByHttpProxy>();
        mpSocket->SetProxyInfo(apHost, ausPort, apUser, apPassword);
    } else if (ausType == PROXY_SOCKS5) {
        // Has to run before mbCreated is set, because SetProxyInfo refuses changes afterwards.
        SetProxyInfo(apHost, ausPort, apUser, apPassword);
        mpSocks = std::make_unique<CTCPSocks>();
        mpSocks->SetSettings(5, apHost, ausPort, apUser, apPassword);
    } else {
        mpSocket = std::make_unique<CTCPSocket>();
    }
    mbCreated = true;
    return 1;
}

int CTCP::Bind(const char* apAddress, uint16_t& ausPort)
{
    if (mbBinded) {
        musLastError = TRANSPORT_ALREADY_BOUND;
        return 0;
    }
    if (mpSocks) {
        // The proxy chooses the port: the caller's ausPort is not sent, only overwritten with the
        // answer.
        int iPort = mpSocks->Bind(apAddress ? apAddress : "");
        if (iPort == 0)
            return CheckSocket();
        ausPort = static_cast<uint16_t>(iPort);
    } else if (mpSocket) {
        if (mpSocket->Bind(apAddress ? apAddress : "", ausPort) != 1)
            return CheckSocket();
    } else {
        return CheckSocket();
    }
    mstrBindAddress = apAddress ? apAddress : "";
    mbBinded = true;
    return 1;
}

int CTCP::Accept()
{
    if (!mbBinded) {
        musLastError = TRANSPORT_ALREADY_BOUND;
        return 0;
    }
    // Over SOCKS5 the answer is the proxy stream's own descriptor, so it stays out of miAccepted,
    // which would close it a second time.
    if (mpSocks)
        return mpSocks->Accept();
    if (!mpSocket || mpSocket->Listen() != 1)
        return CheckSocket();
    int iFd = mpSocket->Accept();
    if (iFd > 0) {
        // Only the newest accepted connection is kept: a further Accept closes the descriptor
        // handed out before, so the caller must be done with it.
        if (miAccepted >= 0)
            ::close(miAccepted);
        miAccepted = iFd;
    }
    return iFd;
}

int CTCP::Connect(const char* apHost, uint16_t ausPort)
{
    int iResult = 0;
    if (mpSocks)
        iResult = mpSocks->Connect(apHost, ausPort);
    else if (mpSocket)
        iResult = mpSocket->Connect(apHost, ausPort);
    if (iResult != 1)
        return CheckSocket();
    mstrLastPeerAddress = apHost ? apHost : "";
    musLastPeerPort = ausPort;
    // A connected stream is open for Send, Recv and Close.
    mbBinded = true;
    return 1;
}

int CTCP::Send(const void* apData, int aiLen)
{
    // A direct stream may answer a short count when it would block; over SOCKS5 that case is -1,
    // which becomes 0 below.
    int iSent = mpSocks ? mpSocks->SendAll(apData, aiLen) : mpSocket ? mpSocket->SendAll(apData, aiLen) : 0;
    return iSent > 0 ? iSent : CheckSocket();
}

int CTCP::Recv(void* apBuffer, int aiSize)
{
    int iCount = mpSocks ? mpSocks->Recv(apBuffer, aiSize) : mpSocket ? mpSocket->Recv(apBuffer, aiSize) : 0;
    // A peer's orderly close (0) and a failure (negative) both reach the caller as 0.
    return iCount > 0 ? iCount : CheckSocket();
}

int CTCP::Close()
{
    if (!mbBinded) {
        musLastError = TRANSPORT_NOT_BOUND;
        return 1;
    }
    mbBinded = false;
    // The backend objects stay alive, so a receiver blocked inside one can return. The descriptor
    // from Accept is not touched here.
    if (mpSocks)
        mpSocks->Close();
    if (mpSocket)
        mpSocket->Close();
    musLastError = TRANSPORT_OK;
    return 1;
}

int CTCP::Destroy()
{
    if (!mbCreated) {
        musLastError = TRANSPORT_NOT_CREATED;
        return 1;
    }
    // Unlike Close, this frees the backend, so no thread may still be inside Send or Recv.
    mpSocket.reset();
    mpSocks.reset();
    mbCreated = false;
    return 1;
}

int CTCP::SetSockOpt(int aiLevel, int aiOption)
{
    int iFd = GetSocket();
    int iOn = 1;
    // The option is switched on with the integer 1, so this suits on/off options only.
    return iFd >= 0 && ::setsockopt(iFd, aiLevel, aiOption, &iOn, sizeof(iOn)) == 0 ? 1 : 0;
}

int CTCP::GetSocket()
{
    if (mpSocks)
        return mpSocks->GetSocket();
    return mpSocket ? mpSocket->GetSocket() : -1;
}

void CTCP::Reset()
{
    mpSocket.reset();
    mpSocks.reset();
    // Closed before the field is overwritten, or the descriptor would leak. The reference count is
    // left alone.
    if (miAccepted >= 0)
        ::close(miAccepted);
    miAccepted = -1;
    miTimeOut = 2000;
    mbCreated = false;
    mbBinded = false;
    musLastError = TRANSPORT_OK;
    musProxyType = PROXY_NONE;
    mstrProxyHost.clear();
    musProxyPort = 1080;
    mstrProxyUser.clear();
    mstrProxyPassword.clear();
    mstrBindAddress.clear();
    mstrLastPeerAddress.clear();
    musLastPeerPort = 0;
}

int CTCP::CheckSocket()
{
    // Tells only whether a backend exists; the cause of a failed system call is not kept here.
    musLastError = (!mpSocket && !mpSocks) ? TRANSPORT_NOT_BOUND : TRANSPORT_OK;
    return 0;
}

int CreateTransport(const char* apType, ITransport** appTransport)
{
    if (apType == nullptr || appTransport == nullptr)
        return 0;
    *appTransport = nullptr;
    const std::string strType = apType;
    // A new transport starts with a reference count of 1, which belongs to the caller and is given
    // up with Release.
    if (strType == "TCP")
        *appTransport = new CTCP();
    else if (strType == "UDP")
        *appTransport = new CUDP();
    return 1;
}

} // namespace cohost
