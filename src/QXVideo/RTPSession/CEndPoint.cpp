/*
 * Fronts one local media endpoint: it owns the transfer with the sockets and the RTP session with
 * the channels, and passes calls on to one or the other. The session exists from construction,
 * while the transfer lives from Open to Close, so settings that go to the transfer take effect
 * only in between. Open also starts a thread that turns elapsed engine time into fixed RTCP ticks
 * for the session. Shutdown stops that thread first, then closes the session, then destroys the
 * transfer.
 */
#include "QXVideo/RTPSession/CEndPoint.h"

#include "QXVideo/EngineClock.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/EngineRandom.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/RTPSession/CSendChannel.h"
#include "QXVideo/RTPSession/CTransfer.h"
#include "QXVideo/device/CAudioInputDevice.h"
#include "QXVideo/device/CVideoInputDevice.h"
#include "QXVideo/rtmp_recv/Crtmp_Manager.h"

#include <cstdlib>

namespace cohost {

namespace {

// More engine time than this between two wake-ups (a suspended process, a
// clock set forward) is not caught up tick by tick.
constexpr uint64_t MAX_CATCH_UP_MS = 60000;

} // namespace

// The session is made here rather than in Open, so callbacks and volume can be set before the
// endpoint is opened.
CEndPoint::CEndPoint()
    : m_pRtpSession(std::make_unique<CRtpSession>())
{
}

// Close returns early on an endpoint that was not opened; StopProcess then finds no thread to
// join. The session goes last because the RTCP thread calls into it.
CEndPoint::~CEndPoint()
{
    Close();
    StopProcess();
    m_pRtpSession.reset();
}

// True means the endpoint is closed and the caller must return its failure value. The text goes
// through "%s", so a percent sign in it is not read as a format.
bool CEndPoint::RefuseClosed(const char* apText)
{
    if (mbOpened.load())
        return false;
    EngineLog("%s", apText);
    return true;
}

bool CEndPoint::Open(uint16_t ausBasePort)
{
    // A second open would replace the running RTCP thread's handle and the
    // transfer under it.
    if (mbOpened.load() || mpTransfer) {
        EngineLog("CEndPoint::Open: the endpoint is already open!");
        return false;
    }
    // A failed thread start below drops the session, so a later Open has to make a new one.
    if (!m_pRtpSession)
        m_pRtpSession = std::make_unique<CRtpSession>();
    auto pTransfer = std::make_unique<CTransfer>();
    // The receiver is set before Initialize, so the transfer has somewhere to deliver data from
    // its first moment.
    pTransfer->SetDataProc(&CRtpSession::RecvDataProc, m_pRtpSession.get());
    // On failure the local pointer frees the transfer and mpTransfer stays null, so Open can be
    // tried again.
    if (!pTransfer->Initialize(nullptr, ausBasePort))
        return false;
    mpTransfer = std::move(pTransfer);
    m_pRtpSession->AttachTransfer(mpTransfer.get());
    // Must be set before the thread starts, since RTCPThread leaves its loop as soon as it reads
    // false.
    mbOpened = true;
    try {
        // The first tick counts from the open, not from whenever the thread
        // first runs.
        const uint64_t uStart = EngineClock::NowMs();
        mhRTCPThread = std::thread([this, uStart] { RTCPThread(uStart); });
    } catch (const std::exception&) {
        // The session is dropped along with the transfer because it still has the destroyed
        // transfer attached.
        mbOpened = false;
        mpTransfer.reset();
        m_pRtpSession.reset();
        return false;
    }
    EngineLog("CEndPoint::StartProcess: Create RTCPThread return HANDLE = %d .\n", 1);
    EngineLog("CEndPoint::Open: open local endpoint success!");
    return true;
}

// The mutex is held while ticks run and released only during the wait, so StopProcess gets its
// turn between batches. OnRtcpTick must therefore not call StopProcess or Close: it would wait for
// a lock its own thread holds.
void CEndPoint::RTCPThread(uint64_t auStartMs)
{
    uint64_t uLastTick = auStartMs;
    std::unique_lock oLock(moRtcpMutex);
    while (mbOpened.load()) {
        // The predicate makes a spurious wake-up go back to waiting; the wait ends on the timeout
        // or once the endpoint is closed.
        moRtcpWake.wait_for(oLock, std::chrono::milliseconds(RTCP_TICK_MS), [this] { return !mbOpened.load(); });
        if (!mbOpened.load())
            break;
        // Ticks follow the engine clock, so a virtual clock moved by a test
        // drives the reports as the wall clock does.
        const uint64_t uNow = EngineClock::NowMs();
        // The first test also keeps the unsigned subtraction from wrapping when the clock has gone
        // back. In both cases the backlog is dropped and counting restarts from now; a gap of
        // exactly 60000 ms is still caught up.
        if (uNow < uLastTick || uNow - uLastTick > MAX_CATCH_UP_MS)
            uLastTick = uNow;
        try {
            // The last tick moves on by whole ticks instead of jumping to now, so the remainder
            // carries over. With two and a half ticks elapsed, two run and the half counts towards
            // the next wake-up.
            while (uNow - uLastTick >= RTCP_TICK_MS && mbOpened.load()) {
                uLastTick += RTCP_TICK_MS;
                m_pRtpSession->OnRtcpTick(RTCP_TICK_MS);
            }
        } catch (...) {
            EngineLog("CRtpSession::RTCPThread: 线程异常.");
            return;
        }
    }
    EngineLog("CRtpSession::RTCPThread: the thread which deal rtcp has exited!");
}

void CEndPoint::StopProcess()
{
    {
        // The flag changes under the mutex so the change cannot slip in between the thread's test
        // of it and the start of its wait, which would lose the notification. A second call finds
        // the thread already joined and does nothing more.
        std::scoped_lock oLock(moRtcpMutex);
        mbOpened = false;
    }
    moRtcpWake.notify_all();
    EngineLog("CEndPoint::StopProcess start");
    if (mhRTCPThread.joinable()) {
        EngineLog("CEndPoint::StopProcess threadID:%u\n", 1u);
        mhRTCPThread.join();
    }
    EngineLog("CEndPoint::StopProcess end");
}

// Stops the threads but leaves the transfer and session in place. The open flag is then down while
// mpTransfer is still set, so Open refuses until Close has run.
void CEndPoint::StopThreads()
{
    if (mpTransfer)
        mpTransfer->StopThreads();
    if (m_pRtpSession)
        m_pRtpSession->StopThreads();
    StopProcess();
}

void CEndPoint::Close()
{
    // Both are tested because StopThreads lowers the flag without releasing the transfer, which
    // still has to be closed here.
    if (!mbOpened.load() && !mpTransfer)
        return;
    // Joined first, so no tick can reach the session while it closes.
    StopProcess();
    // The session closes while the transfer still exists; the transfer is stopped and destroyed
    // after that.
    if (m_pRtpSession)
        m_pRtpSession->Close();
    if (mpTransfer) {
        mpTransfer->StopProcess();
        mpTransfer.reset();
    }
    // The session outlives Close and may be opened again, so it must not keep the pointer to the
    // destroyed transfer.
    if (m_pRtpSession)
        m_pRtpSession->AttachTransfer(nullptr);
    EngineLog("CEndPoint::Close: endpoint closed ok!");
}

int CEndPoint::AddEndpoint(int64_t ai64EndpointID)
{
    if (RefuseClosed("CEndPoint::AddEndpoint: the endpoint hasn't opened! return false."))
        return 0;
    EngineLog("CEndPoint::AddEndpoint: the new endpoint ID = %u!\n", unsigned(ai64EndpointID));
    // No null test is needed once the endpoint is open: Open makes sure of the session before it
    // raises the flag, and lowers the flag before dropping the session on failure.
    return m_pRtpSession->AddEndpoint(ai64EndpointID);
}

int CEndPoint::SetEndpointCapability(int64_t ai64EndpointID, uint32_t auCapabilitys)
{
    if (RefuseClosed("CEndPoint::SetEndpointCapability: the endpoint hasn't opened! return false."))
        return 0;
    EngineLog("CEndPoint::SetEndpointCapability: aoPeerCaps.m_uCapabilitys = %d, ai64EndpointID = %d \n",
              int(auCapabilitys), int(ai64EndpointID));
    return m_pRtpSession->SetEndpointCapability(ai64EndpointID, auCapabilitys);
}

int CEndPoint::GetEndpointCapability(int64_t ai64EndpointID, uint32_t& arCapabilitys)
{
    if (RefuseClosed("CEndPoint::GetEndpointCapability:the endpoint hasn't opened! return false."))
        return 0;
    return m_pRtpSession->GetEndpointCapability(ai64EndpointID, arCapabilitys);
}

int CEndPoint::SetEndpointIpAddr(int64_t ai64EndpointID, const char* apAddress, uint16_t ausPort, int32_t aiIsInter)
{
    if (RefuseClosed("CEndPoint::SetEndpointIpAddr:the endpoint hasn't opened! return false."))
        return 0;
    return m_pRtpSession->SetEndpointIpAddr(ai64EndpointID, apAddress, ausPort, aiIsInter);
}

// Needs the session but not an open endpoint, so peers can still be removed after Close. The
// result is 1 whether or not the peer was known.
int CEndPoint::RemoveEndPoint(int64_t ai64EndpointID)
{
    if (!m_pRtpSession)
        return 0;
    m_pRtpSession->RemoveEndPoint(ai64EndpointID);
    EngineLog("CEndPoint::RemoveEndPoint: the peer Endpoint(ID=%u) removed ok.\n", unsigned(ai64EndpointID));
    return 1;
}

int CEndPoint::CreateRecvChannel(int64_t ai64EndpointID, uint32_t auChannelID, uint8_t abyDeviceType,
                                 const RecvChannelInfo& arInfo)
{
    // The last argument is the reason code, fixed at 1 here; CreateRecvChannelNew lets the caller
    // choose it.
    return CreateRecvChannelNew(ai64EndpointID, auChannelID, abyDeviceType, arInfo, 1);
}

int CEndPoint::SetKeyFrame(uint32_t auChannelID, const uint8_t* apData, uint32_t auLength)
{
    return m_pRtpSession ? m_pRtpSession->SetKeyFrame(auChannelID, apData, auLength) : 0;
}

int CEndPoint::SetAvsRtmpPushUrl(const char* apUrl)
{
    // The URL reaches the log only in its redacted form, because a push URL commonly carries the
    // stream key.
    EngineLog("CEndPoint::SetAvsRtmpPushUrl url:%s,m_pRtpSession:%p", RedactRtmpUrl(apUrl).c_str(),
              static_cast<void*>(m_pRtpSession.get()));
    return m_pRtpSession ? m_pRtpSession->SetAvsRtmpPushUrl(apUrl) : 0;
}

int CEndPoint::SetAvsRtmpPullUrl(int aiMicIndex, const char* apUrl)
{
    return m_pRtpSession ? m_pRtpSession->SetAvsRtmpPullUrl(aiMicIndex, apUrl) : 0;
}

int CEndPoint::RemoveRecvChannel(uint32_t auChannelID)
{
    // Reason 1, and 0 for keep-pulling, so the RTMP pull of the channel's mic index is stopped as
    // well.
    const int iResult = RemoveRecvChannelNew(auChannelID, 1, 0);
    EngineLog("CEndPoint::the special Recvchannel (ID=%u) has been removed!\n", auChannelID);
    return iResult;
}

uint32_t CEndPoint::CreateSendChannel(uint8_t abyDeviceType, SendChannelInfo& arInfo)
{
    if (RefuseClosed("CEndPoint::CreateSendChannel:the endpoint hasn't opened! return false."))
        return 0;
    // This call allows one send channel per device type and returns 0 if there is one already.
    // CreateSendChannelWithID makes no such test and leaves the decision to the session.
    if (m_pRtpSession->FindSendChannelByType(abyDeviceType) != nullptr)
        return 0;
    const uint32_t uId = EngineRandom::ChannelId();
    const uint32_t uResult = m_pRtpSession->CreateSendChannel(uId, abyDeviceType, arInfo);
    // Read back after the attempt, whether it succeeded or not, so the stored value follows the
    // session's.
    mbyVideoDeviceValue = m_pRtpSession->GetVideoDeviceValue();
    return uResult;
}

uint32_t CEndPoint::CreateSendChannelWithID(uint32_t auChannelID, uint8_t abyDeviceType, SendChannelInfo& arInfo)
{
    if (RefuseClosed("CEndPoint::CreateSendChannel:the endpoint hasn't opened! return false."))
        return 0;
    const uint32_t uResult = m_pRtpSession->CreateSendChannel(auChannelID, abyDeviceType, arInfo);
    mbyVideoDeviceValue = m_pRtpSession->GetVideoDeviceValue();
    return uResult;
}

uint32_t CEndPoint::CreateSendChannelNew(uint32_t auChannelID, uint8_t abyDeviceType, SendChannelInfo& arInfo)
{
    return CreateSendChannelWithID(auChannelID, abyDeviceType, arInfo);
}

int CEndPoint::RemoveSendChannel(uint32_t auChannelID)
{
    if (!m_pRtpSession)
        return 0;
    const int iResult = m_pRtpSession->RemoveSendChannel(auChannelID);
    EngineLog("CEndPoint::the special Sendchannel (ID=%u) has been removed!\n", auChannelID);
    return iResult;
}

// Shared by the four size getters. The caller must hold the session's send channel mutex, as the
// channel and its device are used through bare pointers. Without a channel, or with one whose
// device is no video input, the result is 0 and the outputs stay untouched.
int CEndPoint::GetSendVideoSizeOf(CSendChannel* apChannel, bool abSecond, int16_t& arWidth, int16_t& arHeight,
                                  int16_t& arBitCount)
{
    auto* pDevice = apChannel ? dynamic_cast<CVideoInputDevice*>(apChannel->GetInputDevice()) : nullptr;
    if (pDevice == nullptr)
        return 0;
    // Zeroed so the outputs are defined even if the device writes no size.
    uint16_t w = 0, h = 0, b = 0;
    const int iResult = abSecond ? pDevice->GetFrameSize2(w, h, b) : pDevice->GetFrameSize(w, h, b);
    arWidth = int16_t(w);
    arHeight = int16_t(h);
    arBitCount = int16_t(b);
    return iResult;
}

int CEndPoint::GetSendVideoSize(int16_t& arWidth, int16_t& arHeight, int16_t& arBitCount)
{
    if (!m_pRtpSession)
        return 0;
    // Held from the lookup until the size has been read; the channel pointer must not be used
    // after it is released.
    std::scoped_lock oLock(m_pRtpSession->SendChannelMutex());
    return GetSendVideoSizeOf(m_pRtpSession->FindSendChannelByType(CSendChannel::TYPE_VIDEO), false, arWidth, arHeight,
                              arBitCount);
}

int CEndPoint::GetSendVideoSizeByID(uint32_t auChannelID, int16_t& arWidth, int16_t& arHeight, int16_t& arBitCount)
{
    if (!m_pRtpSession)
        return 0;
    std::scoped_lock oLock(m_pRtpSession->SendChannelMutex());
    return GetSendVideoSizeOf(m_pRtpSession->FindSendChannel(auChannelID), false, arWidth, arHeight, arBitCount);
}

// Follows the same path as GetSendVideoSize but asks the device for its second frame size.
int CEndPoint::GetSendVideoSize2(int16_t& arWidth, int16_t& arHeight, int16_t& arBitCount)
{
    if (!m_pRtpSession)
        return 0;
    std::scoped_lock oLock(m_pRtpSession->SendChannelMutex());
    return GetSendVideoSizeOf(m_pRtpSession->FindSendChannelByType(CSendChannel::TYPE_VIDEO), true, arWidth, arHeight,
                              arBitCount);
}

int CEndPoint::GetSendVideoSizeByID2(uint32_t auChannelID, int16_t& arWidth, int16_t& arHeight, int16_t& arBitCount)
{
    if (!m_pRtpSession)
        return 0;
    std::scoped_lock oLock(m_pRtpSession->SendChannelMutex());
    return GetSendVideoSizeOf(m_pRtpSession->FindSendChannel(auChannelID), true, arWidth, arHeight, arBitCount);
}

int CEndPoint::GetConstValue(int32_t& arValue)
{
    arValue = CONST_VALUE;
    return 1;
}

// The settings are not kept here: without a transfer they are dropped, so this must be called
// after Open, and again after a reopen.
void CEndPoint::SetProxyInfo(const STRU_PROXY_INFO& arProxy)
{
    if (mpTransfer)
        mpTransfer->SetProxyInfo(arProxy.byType, arProxy.pszHost, arProxy.usPort, arProxy.pszUser, arProxy.pszPassword);
}

// On a closed endpoint the result is 0 and arPort keeps its old value. StopThreads counts as
// closing here, although the transfer still exists.
int CEndPoint::GetRtpBindedPort(uint16_t& arPort)
{
    if (RefuseClosed("CEndPoint::GetRtpBindedPort:the endpoint hasn't opened! return false."))
        return 0;
    arPort = mpTransfer->GetRtpBindedPort();
    return 1;
}

int CEndPoint::GetSocksBindedPort(uint16_t& arPort)
{
    if (RefuseClosed("CEndPoint::GetSocksBindedPort:the endpoint hasn't opened! return false."))
        return 0;
    arPort = mpTransfer->GetSocksBindedPort();
    return 1;
}

IUDP* CEndPoint::GetLocalUdpPtr()
{
    if (RefuseClosed("CEndPoint::GetLocalUdpPtr:the endpoint hasn't opened! return NULL."))
        return nullptr;
    return mpTransfer->GetSocket();
}

int CEndPoint::SendUserData(const char* apAddress, uint16_t ausPort, int32_t aiIsInter, const uint8_t* apData,
                            int aiLength)
{
    if (RefuseClosed("CEndPoint::SendUserData: the endpoint hasn't opened! return false."))
        return 0;
    // One copy and one try, which SendUserDataNew leaves to its caller. The flag is narrowed to a
    // byte: 1 stays 1, but 256 would arrive as 0.
    const int iResult = mpTransfer->SendUserData(apAddress, ausPort, uint8_t(aiIsInter), apData, aiLength, 1, 1);
    // A null address is logged as an empty string, since "%s" with a null pointer is undefined.
    EngineLog("CEndPoint::SendUserData:Send user data:to:%s,%d,%d;DataLen:%d; return:%d.\n", apAddress ? apAddress : "",
              int(ausPort), aiIsInter, aiLength, iResult);
    return iResult;
}

int CEndPoint::SendUserDataNew(const char* apAddress, uint16_t ausPort, int32_t aiIsInter, const uint8_t* apData,
                               int aiLength, int aiCopies, int aiTries)
{
    if (RefuseClosed("CEndPoint::SendUserData: the endpoint hasn't opened! return false."))
        return 0;
    const int iResult =
        mpTransfer->SendUserData(apAddress, ausPort, uint8_t(aiIsInter), apData, aiLength, aiCopies, aiTries);
    EngineLog("CEndPoint::SendUserDataNew:Send user data:to:%s,%d,%d;DataLen:%d; return:%d.\n",
              apAddress ? apAddress : "", int(ausPort), aiIsInter, aiLength, iResult);
    return iResult;
}

// Goes to the session, so it works before Open and outlasts a Close.
void CEndPoint::SetDealDataProc(DealDataProc apProc, void* apUser)
{
    if (!m_pRtpSession) {
        EngineLog("CEndPoint::SetDealDataProc: the m_pRtpSession ptr is NULL!");
        return;
    }
    m_pRtpSession->SetDataProc(apProc, apUser);
    EngineLog("CEndPoint::SetDealDataProc: CallBackProc:%d, UserPara:%d.\n", apProc != nullptr, apUser != nullptr);
}

// Goes to the transfer, which each Open creates anew, so the callback must be set after Open and
// set again after a reopen.
void CEndPoint::SetSocketErrProc(MediaMsgProc apProc, void* apUser)
{
    if (!mpTransfer) {
        EngineLog("CEndPoint::SetSocketErrProc: the m_pRtpSession ptr is NULL!");
        return;
    }
    mpTransfer->SetSocketErrProc(apProc, apUser);
    EngineLog("CEndPoint::SetSocketErrProc: CallBackProc:%d, UserPara:%d.\n", apProc != nullptr, apUser != nullptr);
}

void CEndPoint::SetMediaMsgProc(MediaMsgProc apProc, void* apUser)
{
    if (mpTransfer)
        mpTransfer->SetMediaMsgProc(apProc, apUser);
}

void CEndPoint::SetWavePlayerProc(void* apProc, void* apUser)
{
    if (m_pRtpSession)
        m_pRtpSession->SetWavePlayerProc(apProc, apUser);
}

// Hands the user id to the session first, then the whole identity to the transfer. Without a
// transfer the result is 0, yet the session keeps the user id.
int CEndPoint::SetApplicationType(uint8_t abyAppType, uint8_t abyNetType, int32_t aiIsInter, const char* apToken,
                                  int64_t ai64UserID, int64_t ai64EndpointID)
{
    // The token is a credential: it is never logged.
    EngineLog("CEndPoint::SetApplicationType:abyAppType = %d;abyNetType = %d;abIsInter = %d;aulToken = %s;ai64UserID = %lld;ai64EndPointID = %lld.\n",
              int(abyAppType), int(abyNetType), aiIsInter, "***", static_cast<long long>(ai64UserID),
              static_cast<long long>(ai64EndpointID));
    if (m_pRtpSession)
        m_pRtpSession->SetUserID(ai64UserID);
    // The transfer takes the endpoint id as 32 bits, so the upper half of the 64-bit value is cut
    // off.
    if (!mpTransfer || !mpTransfer->SetApplicationType(abyAppType, apToken, ai64UserID, int32_t(ai64EndpointID)))
        return 0;
    EngineLog("CEndPoint::SetApplicationType:Set App Type Sucess.");
    return SetNetType(abyNetType, aiIsInter != 0);
}

int CEndPoint::CreateRecvChannelNew(int64_t ai64EndpointID, uint32_t auChannelID, uint8_t abyDeviceType,
                                    const RecvChannelInfo& arInfo, uint8_t abyReason)
{
    return m_pRtpSession
        ? m_pRtpSession->CreateRecvChannel(ai64EndpointID, auChannelID, abyDeviceType, arInfo, abyReason)
        : 0;
}

// Finds the audio channel by type and then insists that its id matches, so a frame meant for a
// replaced channel is refused with 0. A result of 1 says the channel matched; it does not report
// whether the device took the frame.
int CEndPoint::SendAudioFrame(uint32_t auChannelID, uint8_t* apData, int aiLength, uint32_t auCaptureTime)
{
    if (!m_pRtpSession)
        return 0;
    // Held through SendFrame as well, so the channel and its device stay in use under the lock
    // until the frame is handed over.
    std::scoped_lock oLock(m_pRtpSession->SendChannelMutex());
    CSendChannel* pChannel = m_pRtpSession->FindSendChannelByType(CSendChannel::TYPE_AUDIO);
    if (pChannel == nullptr) {
        EngineLog("CEndPoint::SendAudioFrame发送音频数据 通道不存在。auiChannelID:%lu\n", static_cast<unsigned long>(auChannelID));
        return 0;
    }
    if (pChannel->GetChannelID() != auChannelID) {
        EngineLog("CEndPoint::SendAudioFrame 通道ID不匹配 传入ID：%lu,当前ID：%u\n", static_cast<unsigned long>(auChannelID),
                  pChannel->GetChannelID());
        return 0;
    }
    if (auto* pDevice = dynamic_cast<CAudioInputDevice*>(pChannel->GetInputDevice()))
        pDevice->SendFrame(apData, aiLength, auCaptureTime);
    return 1;
}

// Works as SendAudioFrame does, on the video channel, with the caller's key frame flag passed on
// to the device.
int CEndPoint::SendVideoFrame(uint32_t auChannelID, const uint8_t* apData, int aiLength, uint32_t auCaptureTime,
                              int32_t aiKeyFlag)
{
    if (!m_pRtpSession)
        return 0;
    std::scoped_lock oLock(m_pRtpSession->SendChannelMutex());
    CSendChannel* pChannel = m_pRtpSession->FindSendChannelByType(CSendChannel::TYPE_VIDEO);
    if (pChannel == nullptr) {
        EngineLog("CEndPoint::SendVideoFrame 发送视频数据 没有找到发送通道");
        return 0;
    }
    if (pChannel->GetChannelID() != auChannelID) {
        EngineLog("CEndPoint::SendVideoFrame 通道ID不匹配 传入ID：%lu,当前ID：%u", static_cast<unsigned long>(auChannelID),
                  pChannel->GetChannelID());
        return 0;
    }
    if (auto* pDevice = dynamic_cast<CVideoInputDevice*>(pChannel->GetInputDevice()))
        pDevice->SendFrame(apData, aiLength, auCaptureTime, aiKeyFlag);
    return 1;
}

// Removes the channel and, unless told to keep it, stops the RTMP pull on the same mic index. With
// a session the result is 1, even for an unknown channel.
int CEndPoint::RemoveRecvChannelNew(uint32_t auChannelID, uint8_t abyReason, int32_t aiKeepPulling)
{
    if (!m_pRtpSession)
        return 0;
    // Stays -1 when the channel is not found, and then no pull is stopped.
    int iIndex = -1;
    {
        // Held from the lookup to the removal: the channel cannot be freed
        // by a goodbye in between.
        std::scoped_lock oLock(m_pRtpSession->RecvChannelMutex());
        // The mic index has to be read before the removal, after which the channel must not be
        // touched.
        if (CRecvChannel* pChannel = m_pRtpSession->FindRecvChannel(auChannelID))
            iIndex = int(pChannel->GetMicIndex());
        m_pRtpSession->RemoveRecvChannel(auChannelID, abyReason);
    }
    EngineLog("CEndPoint::the special Recvchannel (ID=%u)  index:%d has been removed!\n", auChannelID, iIndex);
    // Only the lowest bit of aiKeepPulling counts: 1 and 3 keep the pull running, 0 and 2 stop it.
    // This runs after the receive channel mutex is released, so stopping a pull does not hold up
    // users of the channels.
    if (iIndex != -1 && (aiKeepPulling & 1) == 0 && m_pRtpSession->GetPullManager(iIndex)) {
        EngineLog("stop index:%d rtmp Stop_PullStream\n", iIndex);
        m_pRtpSession->StopPull(iIndex);
    }
    return 1;
}

int CEndPoint::SetLostPacketCheck(bool abActive)
{
    return mpTransfer ? mpTransfer->SetLostPacketCheck(abActive) : 0;
}

// Sends the bytes through the transfer's raw path; 0 when there is no transfer.
int CEndPoint::WriteData(const uint8_t* apData, int aiLength, const char* apAddress, uint16_t ausPort, int32_t aiIsInter)
{
    return mpTransfer ? mpTransfer->SendRawData(apData, aiLength, apAddress, ausPort, uint8_t(aiIsInter)) : 0;
}

// The first argument is ignored, and the value goes to the audio channel's input device. A null
// value, a missing channel or a device of another kind gives 0, so the option can be set only once
// the audio send channel exists.
int CEndPoint::SetAudioSendOption(const uint8_t*, int32_t* apValue)
{
    if (!m_pRtpSession || apValue == nullptr)
        return 0;
    std::scoped_lock oLock(m_pRtpSession->SendChannelMutex());
    CSendChannel* pChannel = m_pRtpSession->FindSendChannelByType(CSendChannel::TYPE_AUDIO);
    auto* pDevice = pChannel ? dynamic_cast<CAudioInputDevice*>(pChannel->GetInputDevice()) : nullptr;
    if (pDevice == nullptr)
        return 0;
    pDevice->SetOptionValue(*apValue);
    return 1;
}

void CEndPoint::SetPlayVolume(float afVolume)
{
    if (m_pRtpSession)
        m_pRtpSession->SetOutputGain(afVolume);
}

// Without a session the volume reads as 1.0, meaning unchanged gain, and the call still succeeds.
int CEndPoint::GetPlayVolume(float& arVolume)
{
    arVolume = m_pRtpSession ? m_pRtpSession->GetOutputGain() : 1.0f;
    return 1;
}

// The 1 returned says a session was there to take the call, not that the channel was found.
int CEndPoint::SetRecvChannelState(uint32_t auChannelID, uint32_t auState)
{
    if (!m_pRtpSession)
        return 0;
    m_pRtpSession->SetRecvChannelState(auChannelID, auState);
    return 1;
}

int CEndPoint::SetIndex(uint64_t au64Index)
{
    mu64Index = au64Index;
    return 1;
}

int CEndPoint::SetNetType(uint8_t, bool)
{
    return mpTransfer ? 1 : 0;
}

// Needs only the session, so a pull can be stopped whether or not the endpoint is open.
int CEndPoint::Stop_PullStream(int aiMicIndex)
{
    return m_pRtpSession ? m_pRtpSession->StopPull(aiMicIndex) : 0;
}

} // namespace cohost
