/*
 * Runs a media session: it keeps lists of send and receive channels, a table of peers, one shared
 * wave player, a set of RTMP pull slots and one RTMP publisher. Incoming packets enter through
 * RecvData, which splits standard RTCP, in-house control frames and media, and hands media to the
 * receive channel whose ID equals the SSRC. OnRtcpTick drives the other direction, building loss
 * reports from the receive channels and sending them to the peers through the attached ITransfer.
 * Each channel list has its own mutex, and a raw channel pointer from a lookup may be used only
 * while that mutex is held. AttachTransfer must come before packets can leave, as the paths that
 * send or notify do nothing for a null transfer.
 */
#include "QXVideo/RTPSession/CRtpSession.h"

#include "QXVideo/CEngineSetting.h"
#include "QXVideo/EngineClock.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/RTPSession/CRTP_DataFrame.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/RTPSession/CSendChannel.h"
#include "QXVideo/RTPSession/ITransfer.h"
#include "QXVideo/RTPSession/RtcpPackets.h"
#include "QXVideo/RTPSession/TransferCallbacks.h"
#include "QXVideo/device/CInputDevice.h"
#include "QXVideo/device/COutputDevice.h"
#include "QXVideo/device/CVideoOutputDevice.h"
#include "QXVideo/device/CWavePlay.h"
#include "QXVideo/rtmp_recv/Crtmp_Manager.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace cohost {

namespace {

// Frames for unknown channels: the first five of the process are logged,
// then every twentieth.
std::atomic<uint32_t> g_uUnknownChannelFrames{0};

} // namespace

// Fills every pull slot up front. The slots are never replaced before the destructor, which is why
// StopPull and SetAvsRtmpPullUrl can dereference them after checking only the index.
CRtpSession::CRtpSession()
    : mu64LastCounterReport(EngineClock::NowMs())
{
    for (auto& pManager : m_rtmp_recv)
        pManager = std::make_unique<Crtmp_Manager>();
}

// Joins the reconnect thread first because its body writes mbReconnecting through this, and a
// std::thread destroyed while joinable ends the process. The wave player goes next, then each pull
// stream is stopped before its manager is freed.
CRtpSession::~CRtpSession()
{
    JoinReconnect();
    if (mpWavePlayer) {
        mpWavePlayer->CloseDevice();
        mpWavePlayer.reset();
    }
    for (auto& pManager : m_rtmp_recv) {
        pManager->Stop_PullStream();
        pManager.reset();
        EngineLog("CRtpSession::~CRtpSession delete m_rtmp_recv[i] ");
    }
}

// Resets the session for a new transport: totals, default send IDs, both channel lists and the
// peer table. Channels still listed are destroyed without a CloseChannel call from here, so Close
// is the path that shuts them down one by one. The session stores the plain pointer and never
// deletes it, so apTransfer has to outlive its use here. It is stored last, after the old state is
// gone. The result is 1 in every case.
int CRtpSession::AttachTransfer(ITransfer* apTransfer)
{
    miReceivedTotal = miLostTotal = 0;
    muAudioSendChannelID = 0;
    muVideoSendChannelID = 0;
    {
        std::scoped_lock oLock(m_SendChannelMutex);
        mvecSendChannels.clear();
    }
    {
        std::scoped_lock oLock(m_RecvChannelMutex);
        mvecRecvChannels.clear();
    }
    moPeers.Clear();
    mpTransfer = apTransfer;
    return 1;
}

// Stops device threads while leaving the channels in their list, so lookups still find them
// afterwards. Video channels whose output device is null or is not a CVideoOutputDevice are
// skipped, since dynamic_cast gives null for both.
void CRtpSession::StopThreads()
{
    if (mpWavePlayer)
        mpWavePlayer->CloseDeviceThread();
    std::scoped_lock oLock(m_RecvChannelMutex);
    for (auto& pChannel : mvecRecvChannels)
        if (pChannel->GetDeviceType() == CRecvChannel::DEVICE_VIDEO)
            if (auto* pDevice = dynamic_cast<CVideoOutputDevice*>(pChannel->GetOutputDevice()))
                pDevice->CloseDeviceThread();
}

// Tears down in a fixed order: the reconnect thread, send channels, wave player, receive channels,
// peers, the data callback and finally the publisher. The session object stays usable, because the
// pull managers and the wave player object are kept until the destructor.
void CRtpSession::Close()
{
    JoinReconnect();
    {
        std::scoped_lock oLock(m_SendChannelMutex);
        for (auto& pChannel : mvecSendChannels)
            pChannel->CloseChannel();
        mvecSendChannels.clear();
    }
    EngineLog("CRtpSession::Close");
    if (mpWavePlayer)
        mpWavePlayer->CloseDevice();
    {
        std::scoped_lock oLock(m_RecvChannelMutex);
        for (auto& pChannel : mvecRecvChannels) {
            // The player was given a raw pointer to this channel, so it has to drop it before the
            // channel is closed and the list frees it.
            RemoveFromWavePlayer(*pChannel);
            pChannel->CloseChannel();
        }
        mvecRecvChannels.clear();
    }
    moPeers.Clear();
    EngineLog("CRtpSession::Close: all the recv channels have been closed!");
    mpDataProc = nullptr;
    mpDataUser = nullptr;
    std::shared_ptr<IRtmpPublisher> pPublisher;
    {
        std::scoped_lock oLock(m_SendChannelMutex);
        // Moving the pointer out leaves the member null, so GetPublisher returns nothing from here
        // on. Stop then runs outside the mutex and cannot hold up threads that need the send list.
        pPublisher = std::move(mp_rtmpsession);
    }
    if (pPublisher) {
        pPublisher->Stop();
        EngineLog("CRtpSession::Close delete mp_rtmpsession");
    }
    EngineLog("CRtpSession::Close: rtpsession closed ok!");
}

void CRtpSession::SetDataProc(DealDataProc apProc, void* apUser)
{
    // The user pointer is stored before the callback, so a receiving thread that loads the new
    // callback and then the user pointer does not pair it with the old user.
    mpDataUser = apUser;
    mpDataProc = apProc;
}

// Keeps both values even when there is no player yet: CreateWavePlayer hands them over when it
// makes one. An existing player gets them at once.
void CRtpSession::SetWavePlayerProc(void* apProc, void* apUser)
{
    mpWavePlayerProc = apProc;
    mpWavePlayerUser = apUser;
    std::scoped_lock oLock(m_RecvChannelMutex);
    if (mpWavePlayer)
        mpWavePlayer->SetWavePlayerProc(apProc, apUser);
}

void CRtpSession::SetOutputGain(float afGain)
{
    // Stored whether or not a player exists, because CreateWavePlayer applies this value each time
    // it finds or gets the device open.
    mfOutputGain = afGain;
    // A player already playing follows a change at once.
    std::scoped_lock oLock(m_RecvChannelMutex);
    if (mpWavePlayer)
        mpWavePlayer->SetOutputGain(afGain);
}

void CRtpSession::SetRecvChannelState(uint32_t auChannelID, uint32_t auState)
{
    std::scoped_lock oLock(m_RecvChannelMutex);
    if (CRecvChannel* pChannel = FindRecvChannel(auChannelID))
        pChannel->SetRecvChannelState(auState);
}

// --- RTMP ------------------------------------------------------------------

int CRtpSession::SetAvsRtmpPushUrl(const char* apUrl)
{
    EngineLog("CRtpSession::SetAvsRtmpPushUrl  url is NULL :%d", apUrl == nullptr ? 1 : 0);
    if (apUrl == nullptr || *apUrl == 0)
        return 0;
    // The log lines use this redacted form, while the factory gets the full URL.
    const std::string strSafe = RedactRtmpUrl(apUrl);
    const RtmpPublisherFactory oFactory = CEngineSetting::GetRtmpPublisherFactory();
    std::shared_ptr<IRtmpPublisher> pNew = oFactory ? oFactory(apUrl) : nullptr;
    if (!pNew) {
        EngineLog("CRtpSession::SetAvsRtmpPushUrl connect error2,url:%s", strSafe.c_str());
        return 0;
    }
    // The old link's reconnect must not outlive it; the new one connects
    // before it is swapped in, so a sender never waits on the handshake.
    JoinReconnect();
    pNew->Connect();
    const bool bConnected = pNew->IsConnected();
    std::shared_ptr<IRtmpPublisher> pOld;
    {
        std::scoped_lock oLock(m_SendChannelMutex);
        // Only the exchange happens under the mutex. The old publisher is stopped after it is
        // released, and a thread that fetched it earlier through GetPublisher still holds its own
        // reference.
        pOld = std::exchange(mp_rtmpsession, pNew);
    }
    if (pOld)
        pOld->Stop();
    if (bConnected) {
        EngineLog("CRtpSession::SetAvsRtmpPushUrl connect ok :%s", strSafe.c_str());
        return 1;
    }
    EngineLog("CRtpSession::SetAvsRtmpPushUrl connect error2,url:%s", strSafe.c_str());
    return 0;
}

// Repoints one pull slot. The running stream is stopped before the URL changes, so if SetUrl
// refuses the new URL the slot is left stopped and 0 is returned. Otherwise the result is that of
// Start_PullStream.
int CRtpSession::SetAvsRtmpPullUrl(int aiSlot, const char* apUrl)
{
    EngineLog("CRtpSession::SetAvsRtmpPullUrl index:%d,url:%s\n", aiSlot, RedactRtmpUrl(apUrl).c_str());
    if (apUrl == nullptr || *apUrl == 0) {
        EngineLog("CRtpSession::SetAvsRtmpPullUrl:%s error ", "(null)");
        return 0;
    }
    if (aiSlot < 0 || aiSlot >= PULL_SLOTS) {
        EngineLog("not initalitaion m_rtmp_recv index:%d\n", aiSlot);
        return 0;
    }
    Crtmp_Manager& rManager = *m_rtmp_recv[size_t(aiSlot)];
    rManager.Stop_PullStream();
    if (!rManager.SetUrl(apUrl, aiSlot))
        return 0;
    return rManager.Start_PullStream();
}

int CRtpSession::StopPull(int aiSlot)
{
    if (aiSlot < 0 || aiSlot >= PULL_SLOTS)
        return 0;
    return m_rtmp_recv[size_t(aiSlot)]->Stop_PullStream();
}

// Returns null for an index outside 0 to PULL_SLOTS - 1, so callers may pass an unchecked mic
// index. The pointer stays valid until the session is destroyed.
Crtmp_Manager* CRtpSession::GetPullManager(int aiSlot) const
{
    return aiSlot >= 0 && aiSlot < PULL_SLOTS ? m_rtmp_recv[size_t(aiSlot)].get() : nullptr;
}

// Hands out a shared reference, so the publisher outlives a swap or Close for as long as the
// caller holds it. The const_cast is there because locking changes the mutex inside a const
// method.
std::shared_ptr<IRtmpPublisher> CRtpSession::GetPublisher() const
{
    std::scoped_lock oLock(const_cast<std::recursive_mutex&>(m_SendChannelMutex));
    return mp_rtmpsession;
}

// Reconnects the current publisher on a thread of its own, so the caller does not wait for the
// handshake. At most one attempt runs at a time: a call made while mbReconnecting is set returns
// without queueing another.
void CRtpSession::ReconnectPublisher()
{
    std::shared_ptr<IRtmpPublisher> pPublisher = GetPublisher();
    if (!pPublisher)
        return;
    std::scoped_lock oLock(moReconnectMutex);
    if (mbReconnecting.load())
        return;
    if (mhReconnect.joinable())
        mhReconnect.join(); // the last one has finished: it clears the flag last
    mbReconnecting = true;
    // The lambda holds its own reference to the publisher, so a swap cannot free it during
    // Connect. An exception leaving a thread function would end the process, hence the catch-all,
    // which also lets the flag be cleared on both paths.
    mhReconnect = std::thread([this, pPublisher] {
        try {
            const int iResult = pPublisher->Connect();
            EngineLog("CRtpSession::ReconnectPublisher connect result:%d", iResult);
        } catch (...) {
            EngineLog("CRtpSession::ReconnectPublisher: 线程异常.");
        }
        mbReconnecting = false;
    });
}

// Waits for a running attempt and does nothing if there is none. The mutex is held during the
// join, so no new attempt can start meanwhile; the thread body does not take this mutex itself, so
// the two cannot block each other on it.
void CRtpSession::JoinReconnect()
{
    std::scoped_lock oLock(moReconnectMutex);
    if (mhReconnect.joinable())
        mhReconnect.join();
}

// --- channels --------------------------------------------------------------

int CRtpSession::SetKeyFrame(uint32_t auChannelID, const uint8_t* apData, uint32_t auLength)
{
    std::scoped_lock oLock(m_RecvChannelMutex);
    CRecvChannel* pChannel = FindRecvChannel(auChannelID);
    return pChannel ? pChannel->SetKeyFrame(apData, auLength) : 0;
}

namespace {
// Shared by all sessions of the process and called on each receive-channel lookup, found or not.
std::atomic<CRtpSession::RecvLookupProbe> g_pRecvLookupProbe{nullptr};
}

void CRtpSession::SetRecvLookupProbe(RecvLookupProbe apProbe)
{
    g_pRecvLookupProbe.store(apProbe);
}

// Linear search by ID, null when absent. Callers that use the result must already hold
// m_RecvChannelMutex, otherwise another thread could remove the channel as soon as this returns.
// Locking it again here works only because the mutex is recursive. The probe runs after the inner
// lock is released, but still under the caller's lock if there is one.
CRecvChannel* CRtpSession::FindRecvChannel(uint32_t auChannelID)
{
    CRecvChannel* pFound = nullptr;
    {
        std::scoped_lock oLock(m_RecvChannelMutex);
        for (auto& pChannel : mvecRecvChannels)
            if (pChannel->GetChannelID() == auChannelID) {
                pFound = pChannel.get();
                break;
            }
    }
    if (RecvLookupProbe pProbe = g_pRecvLookupProbe.load(std::memory_order_relaxed))
        pProbe(auChannelID);
    return pFound;
}

CSendChannel* CRtpSession::FindSendChannel(uint32_t auChannelID)
{
    std::scoped_lock oLock(m_SendChannelMutex);
    for (auto& pChannel : mvecSendChannels)
        if (pChannel->GetChannelID() == auChannelID)
            return pChannel.get();
    return nullptr;
}

// Returns the first channel of the type in creation order, so with two video channels the older
// one supplies the sender report.
CSendChannel* CRtpSession::FindSendChannelByType(uint8_t abyDeviceType)
{
    std::scoped_lock oLock(m_SendChannelMutex);
    for (auto& pChannel : mvecSendChannels)
        if (pChannel->GetChannelType() == abyDeviceType)
            return pChannel.get();
    return nullptr;
}

size_t CRtpSession::SendChannelCount()
{
    std::scoped_lock oLock(m_SendChannelMutex);
    return mvecSendChannels.size();
}

size_t CRtpSession::RecvChannelCount()
{
    std::scoped_lock oLock(m_RecvChannelMutex);
    return mvecRecvChannels.size();
}

// Creates, opens and lists a channel, then tells the transport. It returns the channel ID, or 0 on
// failure, so 0 does not work as an ID. A missing transfer is no failure: the channel exists, but
// nothing announces it later.
uint32_t CRtpSession::CreateSendChannel(uint32_t auChannelID, uint8_t abyDeviceType, SendChannelInfo& arInfo)
{
    auto pChannel = std::make_unique<CSendChannel>(this);
    if (!pChannel->CreateChannel(abyDeviceType, arInfo)) {
        EngineLog("CRtpSession::CreateSendChannel CreateChannel失败");
        return 0;
    }
    // Only the first channel of each kind becomes the default ID, which SendReceiverReport uses as
    // the reporter SSRC.
    if (abyDeviceType == CSendChannel::TYPE_VIDEO && muVideoSendChannelID == 0)
        muVideoSendChannelID = auChannelID;
    else if (abyDeviceType == CSendChannel::TYPE_AUDIO && muAudioSendChannelID == 0)
        muAudioSendChannelID = auChannelID;
    pChannel->SetChannelID(auChannelID);
    if (!pChannel->OpenChannel()) {
        EngineLog("CRtpSession::CreateSendChannel OpenChannel失败");
        return 0;
    }
    mbyVideoDeviceValue = pChannel->GetVideoDeviceValue();
    {
        std::scoped_lock oLock(m_SendChannelMutex);
        mvecSendChannels.push_back(std::move(pChannel));
    }
    // Has to follow the push_back, because it walks the list: this is what sets the new channel's
    // input device on or off by what the peers can take.
    ChgInputDeviceState();
    if (ITransfer* pTransfer = mpTransfer.load()) {
        if (abyDeviceType == CSendChannel::TYPE_VIDEO)
            pTransfer->AddSendChannel(auChannelID, 1, 1024);
        else if (abyDeviceType == CSendChannel::TYPE_AUDIO)
            pTransfer->AddSendChannel(auChannelID, 0, 128);
        else
            EngineLog("CRtpSession::CreateSendChannel AddSendChannel失败");
    }
    return auChannelID;
}

// The transport is told while the channel is still listed, as its type is needed. The channel is
// then moved out of the list before it is closed, so lookups no longer find it. A default ID that
// pointed at it goes back to 0, which lets the next channel created of that kind take its place.
int CRtpSession::RemoveSendChannel(uint32_t auChannelID)
{
    std::scoped_lock oLock(m_SendChannelMutex);
    auto it = std::find_if(mvecSendChannels.begin(), mvecSendChannels.end(),
                           [auChannelID](const auto& p) { return p->GetChannelID() == auChannelID; });
    if (it == mvecSendChannels.end())
        return 0;
    if (ITransfer* pTransfer = mpTransfer.load())
        pTransfer->RemoveSendChannel(auChannelID, (*it)->GetChannelType());
    std::unique_ptr<CSendChannel> pChannel = std::move(*it);
    mvecSendChannels.erase(it);
    if (muAudioSendChannelID == auChannelID)
        muAudioSendChannelID = 0;
    if (muVideoSendChannelID == auChannelID)
        muVideoSendChannelID = 0;
    pChannel->CloseChannel();
    return 1;
}

// Makes sure the shared player exists and is open. The format is set only when the object is first
// made, so later channels play through a player with the first channel's format, even after the
// device was closed and reopened. On failure the player object is kept and the next call tries to
// open it again.
int CRtpSession::CreateWavePlayer(const RecvChannelInfo& arInfo)
{
    if (!mpWavePlayer) {
        mpWavePlayer = std::make_unique<CWavePlay>();
        mpWavePlayer->SetWavePlayerProc(mpWavePlayerProc, mpWavePlayerUser);
        mpWavePlayer->SetFormat(arInfo.audio.wChannels, uint32_t(arInfo.audio.u64SamplesPerSec),
                                uint16_t(arInfo.audio.sBitsPerSample));
    }
    if (mpWavePlayer->IsOpen() || mpWavePlayer->OpenDevice() == 1) {
        mpWavePlayer->SetOutputGain(mfOutputGain.load());
        return 1;
    }
    mpWavePlayer->CloseDevice();
    EngineLog("CRtpSession::CreateWavePlayer 打开mpWavePlayer->OpenDevice失败");
    return 0;
}

// Adds a receive channel for a known peer, or updates the mic index and pull manager of one that
// already has this ID. Either way the transport is then told, so a repeated call announces the
// channel again. An endpoint missing from the peer table gives 0.
int CRtpSession::CreateRecvChannel(int64_t ai64EndpointID, uint32_t auChannelID, uint8_t abyDeviceType,
                                   const RecvChannelInfo& arInfo, uint8_t abyReason)
{
    EngineLog("Enter CEndPoint::CreateRecvChannelNew.");
    const int iSlot = moPeers.IndexOf(ai64EndpointID);
    if (iSlot < 0) {
        EngineLog("CEndPoint::CreateRecvChannel: the special Endpoint(%u) is not exist!\n", unsigned(ai64EndpointID));
        return 0;
    }
    {
        // Held from the lookup to the push_back, so two threads cannot both miss the same ID and
        // add it twice.
        std::scoped_lock oLock(m_RecvChannelMutex);
        CRecvChannel* pChannel = FindRecvChannel(auChannelID);
        if (pChannel == nullptr) {
            auto pNew = std::make_unique<CRecvChannel>(ai64EndpointID, this, iSlot, arInfo.iMicIndex);
            if (!pNew->CreateChannel(abyDeviceType, arInfo))
                return 0;
            EngineLog("lpRecvChannel->CreateChannel ");
            // Audio channels share the session's player unless byOwnPlayer is set, and the player
            // must be open before the channel starts processing.
            if (abyDeviceType == CRecvChannel::DEVICE_AUDIO && arInfo.byOwnPlayer == 0) {
                if (!CreateWavePlayer(arInfo)) {
                    EngineLog("CRtpSession::CreateRecvChannel CreateWavePlayer 失败");
                    pNew->CloseChannel();
                    return 0;
                }
                EngineLog("CRtpSession::CreateRecvChannel CreateWavePlayer 成功");
            }
            pNew->SetChannelID(auChannelID);
            pNew->SetRtmpManager(GetPullManager(arInfo.iMicIndex));
            if (!pNew->StartProcess())
                return 0;
            pChannel = pNew.get();
            if (abyDeviceType == CRecvChannel::DEVICE_AUDIO && mpWavePlayer) {
                EngineLog("CRtpSession::AddRecvChannel mpWavePlayer->AddRecvChannel");
                mpWavePlayer->AddRecvChannel(pChannel);
            }
            mvecRecvChannels.push_back(std::move(pNew));
        }
        pChannel->SetMicIndex(uint32_t(arInfo.iMicIndex));
        pChannel->SetRtmpManager(GetPullManager(arInfo.iMicIndex));
        EngineLog("m_pRtpSession->m_pAddRecvChannel ");
    }
    if (ITransfer* pTransfer = mpTransfer.load()) {
        if (abyDeviceType == CRecvChannel::DEVICE_AUDIO) {
            pTransfer->AddRecvChannel(ai64EndpointID, auChannelID, abyDeviceType, 256, abyReason);
        } else {
            // The height may be negative, so its size decides the value passed: -480 counts as 480
            // and gives 1024, 180 gives 512, and anything below 120 is not announced to the
            // transport at all.
            const int iHeight = std::abs(arInfo.video.sHeight);
            if (iHeight >= 240)
                pTransfer->AddRecvChannel(ai64EndpointID, auChannelID, abyDeviceType, 1024, abyReason);
            else if (iHeight >= 120)
                pTransfer->AddRecvChannel(ai64EndpointID, auChannelID, abyDeviceType, 512, abyReason);
        }
    }
    EngineLog("CEndPoint::CreateRecvChannel: create receive channel success! ChannelID=%u,DeviceType=%d,EndpoitID=%lld.\n\n",
              auChannelID, int(abyDeviceType), static_cast<long long>(ai64EndpointID));
    return 1;
}

// Detaches an audio channel from the shared player and closes the device once no channel is left.
// The player object remains, so CreateWavePlayer can reopen it. Callers run this before freeing
// the channel, because the player holds a raw pointer to it.
void CRtpSession::RemoveFromWavePlayer(CRecvChannel& arChannel)
{
    if (arChannel.GetDeviceType() != CRecvChannel::DEVICE_AUDIO || !mpWavePlayer)
        return;
    mpWavePlayer->RemoveRecvChannel(arChannel.GetChannelID());
    if (mpWavePlayer->ChannelCount() == 0)
        mpWavePlayer->CloseDevice();
}

// Returns 0 for an unknown ID. The channel leaves the list first, then the player, and its lost
// and received counts are added to the session totals before it is closed, since they go away with
// it.
int CRtpSession::RemoveRecvChannel(uint32_t auChannelID, uint8_t abyReason)
{
    EngineLog("CRtpSession::RemoveRecvChannel 依次查找，然后释放内存 start");
    std::scoped_lock oLock(m_RecvChannelMutex);
    auto it = std::find_if(mvecRecvChannels.begin(), mvecRecvChannels.end(),
                           [auChannelID](const auto& p) { return p->GetChannelID() == auChannelID; });
    if (it == mvecRecvChannels.end())
        return 0;
    EngineLog("CRtpSession::RemoveRecvChannel 找到了要删除的通道：%u\n", auChannelID);
    if (ITransfer* pTransfer = mpTransfer.load())
        pTransfer->RemoveRecvChannel(auChannelID, abyReason);
    std::unique_ptr<CRecvChannel> pChannel = std::move(*it);
    mvecRecvChannels.erase(it);
    RemoveFromWavePlayer(*pChannel);
    miLostTotal += int32_t(pChannel->GetLost());
    miReceivedTotal += int32_t(pChannel->GetReceived());
    pChannel->CloseChannel();
    EngineLog("CRtpSession::RemoveRecvChannel 找到了要删除的通道：%u,已删除并释放\n", auChannelID);
    return 1;
}

// --- peers -----------------------------------------------------------------

int CRtpSession::AddEndpoint(int64_t ai64EndpointID)
{
    if (!moPeers.AddEndPoint(ai64EndpointID))
        return 0;
    if (ITransfer* pTransfer = mpTransfer.load())
        pTransfer->AddEndpoint(ai64EndpointID);
    ChgInputDeviceState();
    return 1;
}

// The transport is told first and whatever the table answers; the result is the table's. Only the
// value 1 of aiIsInter counts as true for the transport.
int CRtpSession::SetEndpointIpAddr(int64_t ai64EndpointID, const char* apAddress, uint16_t ausPort, int32_t aiIsInter)
{
    if (ITransfer* pTransfer = mpTransfer.load())
        pTransfer->SetEndpointIpAddr(ai64EndpointID, apAddress, ausPort, aiIsInter == 1);
    return moPeers.SetAddress(ai64EndpointID, apAddress, ausPort, aiIsInter);
}

int CRtpSession::SetEndpointCapability(int64_t ai64EndpointID, uint32_t auCapabilitys)
{
    if (!moPeers.SetCapability(ai64EndpointID, auCapabilitys))
        return 0;
    ChgInputDeviceState();
    return 1;
}

int CRtpSession::GetEndpointCapability(int64_t ai64EndpointID, uint32_t& arCapabilitys)
{
    return moPeers.GetCapability(ai64EndpointID, arCapabilitys);
}

// Receive channels of this endpoint are removed even if the peer table did not know it, and the
// result is 1 either way.
int CRtpSession::RemoveEndPoint(int64_t ai64EndpointID)
{
    if (moPeers.RemoveEndPoint(ai64EndpointID)) {
        if (ITransfer* pTransfer = mpTransfer.load())
            pTransfer->RemoveEndPoint(ai64EndpointID);
        ChgInputDeviceState();
    }
    std::scoped_lock oLock(m_RecvChannelMutex);
    for (auto it = mvecRecvChannels.begin(); it != mvecRecvChannels.end();) {
        if ((*it)->GetEndPointID() != ai64EndpointID) {
            ++it;
            continue;
        }
        // Ownership moves to a local before erase, so the channel can still be detached from the
        // player and closed. The iterator returned by erase continues the walk.
        std::unique_ptr<CRecvChannel> pChannel = std::move(*it);
        it = mvecRecvChannels.erase(it);
        RemoveFromWavePlayer(*pChannel);
        pChannel->CloseChannel();
    }
    return 1;
}

// Switches each input device by one bit of the peers' combined capabilities, the bit number being
// the channel type. With capabilities of 2, a channel of type 1 gets (2 >> 1) & 1 = 1 and sends,
// while type 0 gets 0 and is switched off. It must run after every change of peers, capabilities
// or send channels.
void CRtpSession::ChgInputDeviceState()
{
    EngineLog("CRtpSession::ChgInputDeviceState:BEGIN.");
    const uint32_t uCaps = moPeers.CapabilitysOfAll();
    EngineLog("CRtpSession::ChgInputDeviceState:能力集:%u.\n", uCaps);
    std::scoped_lock oLock(m_SendChannelMutex);
    for (auto& pChannel : mvecSendChannels)
        if (CInputDevice* pDevice = pChannel->GetInputDevice())
            pDevice->SetSendEnable((uCaps >> pChannel->GetChannelType()) & 1);
}

// --- receiving -------------------------------------------------------------

int CRtpSession::RecvDataProc(void* apUser, const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort,
                              uint8_t abyIsInter)
{
    return static_cast<CRtpSession*>(apUser)->RecvData(apData, aiLen, apAddress, ausPort, abyIsInter);
}

// Sorts one packet. It returns 0 for a packet that is too short, malformed or standard RTCP, and 1
// for anything taken further, including frames of unknown channels and ones the channel refuses.
int CRtpSession::RecvData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter)
{
    // A fixed RTP header is 12 bytes, so anything shorter cannot be parsed.
    if (apData == nullptr || aiLen <= 11) {
        EngineLog("CRtpSession::DealRecvData:Received a packet!,packet length error. %d\n", aiLen);
        return 0;
    }
    // Counter 0 counts each packet of sufficient length, RTCP included.
    ++mu64Counters[0];
    // Must come before the RTP parsing, since RTCP has a different layout and would yield a
    // meaningless SSRC and payload type.
    if (rtcp::LooksLikeRtcp(apData, size_t(aiLen))) {
        DealStandardRtcp(apData, aiLen, apAddress, ausPort);
        return 0;
    }
    CRTP_DataFrame oFrame(std::max<int>(FRAME_CAPACITY, aiLen));
    std::memcpy(oFrame.GetHeaderPtr(), apData, size_t(aiLen));
    // The header can be longer than 12 bytes, so its size is checked against the bytes received. A
    // negative result drops the packet before it could give a wrong payload size; 172 bytes with a
    // 12-byte header leave 160 of payload.
    const int iHeader = oFrame.GetHeaderSizeWithin(aiLen);
    if (iHeader < 0)
        return 0;
    oFrame.SetPayloadSize(aiLen - iHeader);
    const int iType = oFrame.GetPayloadType();
    if (iType == CSendChannel::CODEC_H264 || iType == 10)
        EngineLog("recv data %d %d %d time %d \n", int(oFrame.GetSSRC()), int(oFrame.GetSequenceNumber()), iType,
                  int(oFrame.GetTimestamp()));
    if (iType >= 100) {
        DealRtcpFrame(apAddress, ausPort, abyIsInter, oFrame);
        return 1;
    }
    // Held until the frame is inserted, so the channel found cannot be removed and freed by
    // another thread in between.
    std::scoped_lock oLock(m_RecvChannelMutex);
    CRecvChannel* pChannel = FindRecvChannel(oFrame.GetSSRC());
    const uint64_t uNow = EngineClock::NowMs();
    // The counter report has no timer of its own: it goes out with the first media frame after the
    // interval has passed, and not at all while none arrive.
    if (uNow - mu64LastCounterReport.load() > COUNTERS_EVERY_MS) {
        mu64LastCounterReport = uNow;
        RaiseCounters();
    }
    if (pChannel == nullptr) {
        EngineLog("把RTP包分检到对应的接收通道中 插入到通道中失败 未找到接收通道！");
        const uint32_t uSeen = ++g_uUnknownChannelFrames;
        // Logs frames 1 to 5, then 21, 41, 61 and so on, so a stray sender cannot flood the log
        // with this line.
        if (uSeen <= 5 || uSeen % 20 == 1)
            EngineLog("CRtpSeession::RecvData: the frame ChannalID is Wrong! throw away! From:%s,%d,ChannelID:%u.\n",
                      apAddress ? apAddress : "", int(ausPort), oFrame.GetSSRC());
        return 1;
    }
    const int64_t i64Peer = moPeers.GetEntry(pChannel->GetEndpointSlot()).i64EndpointID;
    // Peers 1 to 3 each own two neighbouring counters, starting at 1, 3 and 5, and the device type
    // picks one of the pair. For peer 2 that is 2 * 2 - 1 = 3 plus the type. Other peers are
    // counted only in counter 0.
    if (i64Peer >= 1 && i64Peer <= 3)
        ++mu64Counters[size_t(2 * i64Peer - 1 + pChannel->GetDeviceType())];
    if (pChannel->InsertRtpFrame(oFrame))
        EngineLog(pChannel->GetDeviceType() == CRecvChannel::DEVICE_AUDIO ? "收到音频数据 通道ID为：%u\n"
                                                                          : "收到视频数据 通道ID为：%u\n",
                  oFrame.GetSSRC());
    else
        EngineLog("把RTP包分检到对应的接收通道中 插入到通道：%u中失败！\n", oFrame.GetSSRC());
    return 1;
}

// Sends one message per counter. The values are running totals and are not reset here, so a
// listener has to subtract to get a rate. The message lives on the stack and is valid only during
// the call.
void CRtpSession::RaiseCounters()
{
    ITransfer* pTransfer = mpTransfer.load();
    if (!pTransfer)
        return;
    for (int i = 0; i < COUNTERS; ++i) {
        STRU_PACKET_COUNTER_MSG oMsg;
        oMsg.iIndex = i;
        oMsg.i64Value = int64_t(mu64Counters[size_t(i)].load());
        pTransfer->SendMediaMsg(MEDIA_MSG_PACKET_COUNTERS, &oMsg);
    }
}

uint64_t CRtpSession::GetPacketCounter(int aiIndex) const
{
    return aiIndex >= 0 && aiIndex < COUNTERS ? mu64Counters[size_t(aiIndex)].load() : 0;
}

// Handles frames with payload type 100 and up. The two report types are only logged, a goodbye can
// remove a channel, and the two control types go to the callback set by SetDataProc. Other types
// are ignored.
void CRtpSession::DealRtcpFrame(const char* apAddress, uint16_t ausPort, uint8_t abyIsInter, const CRTP_DataFrame& arFrame)
{
    const char* pszSender = apAddress ? apAddress : "";
    const uint32_t uSsrc = arFrame.GetSSRC();
    EngineLog("CRtpSession::DealRtcpFrame:Received e_RtcpSenderReport packet!:Sender:%s,ChannelID:%u，apRtpFrame->GetPayloadType()：%d.\n",
              pszSender, uSsrc, arFrame.GetPayloadType());
    switch (arFrame.GetPayloadType()) {
    case PT_SENDER_REPORT:
        EngineLog("CRtpSession::DealRtcpFrame:Received e_RtcpSenderReport packet!:Sender:%s,ChannelID:%u.\n", pszSender, uSsrc);
        break;
    case PT_RECEIVER_REPORT:
        EngineLog("CRtpSession::DealRtcpFrame:Received e_RtcpReceiverReport packet!:Sender:%s,ChannelID:%u.\n", pszSender, uSsrc);
        break;
    case PT_GOODBYE: {
        EngineLog("CRtpSession::DealRtcpFrame:Received e_RtcpGoodbye packet!:Sender:%s,ChannelID:%u.\n", pszSender, uSsrc);
        // Only the peer whose stream it is may end it: a goodbye from anyone
        // else would let a stranger cut a mic off.
        bool bFromOwner = false;
        {
            std::scoped_lock oLock(m_RecvChannelMutex);
            if (CRecvChannel* pChannel = FindRecvChannel(uSsrc)) {
                // The slot may have been given to another peer since the channel was made, so the
                // entry's endpoint ID is compared with the channel's own, along with port and
                // address. All three must match.
                const STRU_PEER_ENDPOINT oPeer = moPeers.GetEntry(pChannel->GetEndpointSlot());
                bFromOwner = oPeer.i64EndpointID == pChannel->GetEndPointID() && oPeer.usPort == ausPort
                    && std::strncmp(oPeer.szAddress, pszSender, sizeof(oPeer.szAddress)) == 0;
            }
        }
        // Done after the lock scope ends. RemoveRecvChannel searches again by ID, so a channel
        // removed in between simply yields 0.
        if (bFromOwner)
            RemoveRecvChannel(uSsrc, 2);
        else
            EngineLog("CRtpSession::DealRtcpFrame: goodbye for channel %u from %s:%u ignored: not its peer.\n", uSsrc,
                      pszSender, unsigned(ausPort));
        break;
    }
    case PT_CONTROL:
        if (DealDataProc pProc = mpDataProc.load())
            pProc(mpDataUser.load(), arFrame.GetPayloadPtr(), arFrame.GetPayloadSize(), pszSender, ausPort, abyIsInter,
                  PT_CONTROL);
        break;
    case PT_CONTROL_SEQ:
        // The third argument is the sequence number here, where PT_CONTROL passes the payload
        // size. The handler has to look at the last argument before it reads that value as a
        // length.
        if (DealDataProc pProc = mpDataProc.load())
            pProc(mpDataUser.load(), arFrame.GetPayloadPtr(), arFrame.GetSequenceNumber(), pszSender, ausPort,
                  abyIsInter, PT_CONTROL_SEQ);
        break;
    default:
        break;
    }
}

// Offers each report block to the receive channel and the send channel with its SSRC, then to the
// transport even if neither exists. The two mutexes are taken one after the other, never together.
// The message only points at the address and block, so a listener must copy what it wants to keep.
void CRtpSession::DealStandardRtcp(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort)
{
    ITransfer* pTransfer = mpTransfer.load();
    rtcp::ForEachReceiverReportBlock(apData, size_t(aiLen), [&](const uint8_t* apBlock) {
        const uint32_t uSsrc = rtcp::GetBE32(apBlock);
        {
            std::scoped_lock oLock(m_RecvChannelMutex);
            if (CRecvChannel* pChannel = FindRecvChannel(uSsrc))
                pChannel->TakeReportBlock(apBlock);
        }
        {
            std::scoped_lock oLock(m_SendChannelMutex);
            if (CSendChannel* pChannel = FindSendChannel(uSsrc))
                pChannel->TakeReportBlock(apBlock);
        }
        if (pTransfer) {
            STRU_RECEIVER_REPORT_MSG oMsg;
            oMsg.pszAddress = apAddress;
            oMsg.usPort = ausPort;
            oMsg.pBlock = apBlock;
            pTransfer->SendMediaMsg(MEDIA_MSG_RECEIVER_REPORT, &oMsg);
        }
    });
}

// --- reports ---------------------------------------------------------------

void CRtpSession::OnRtcpTick(uint32_t auElapsedMs)
{
    mu64TickTotal += auElapsedMs;
    if (mu64TickTotal % STATS_EVERY_MS != 0)
        return;
    if (mu64TickTotal % REPORT_EVERY_MS == 0) {
        SendSenderReport(CSendChannel::TYPE_VIDEO);
        // A 0 means there is no audio send channel or the sending itself gave 0. In both cases
        // receiver reports go out for the two kinds instead.
        if (SendSenderReport(CSendChannel::TYPE_AUDIO) == 0) {
            SendReceiverReport(CSendChannel::TYPE_VIDEO);
            SendReceiverReport(CSendChannel::TYPE_AUDIO);
        }
    }
    // Has to run before the loop below, which resets the per-channel statistics it reads. The peer
    // reports above come earlier for the same reason.
    RaiseStatistics();
    int64_t iLost[2] = {0, 0}, iReceived[2] = {0, 0};
    {
        std::scoped_lock oLock(m_RecvChannelMutex);
        for (auto& pChannel : mvecRecvChannels) {
            const int iType = pChannel->GetDeviceType() == CRecvChannel::DEVICE_VIDEO ? 1 : 0;
            iLost[iType] += pChannel->GetLost();
            iReceived[iType] += pChannel->GetReceived();
            pChannel->ResetStatistics();
        }
        miLostTotal += int32_t(iLost[0] + iLost[1]);
        miReceivedTotal += int32_t(iReceived[0] + iReceived[1]);
    }
    if (ITransfer* pTransfer = mpTransfer.load()) {
        // Index 0 gathers every channel that is not video and index 1 the video ones. Only the low
        // eight bits of each sum are passed on.
        pTransfer->ReportP2PDataStatus(int(iLost[0] & 0xff), 0);
        pTransfer->ReportP2PDataStatus(int(iLost[1] & 0xff), 1);
    }
}

// Sends one message per channel, receive channels first. SendMediaMsg is called with the list
// mutex held and in the middle of the loop, so a listener must not add or remove channels of that
// list from inside the call.
void CRtpSession::RaiseStatistics()
{
    ITransfer* pTransfer = mpTransfer.load();
    if (!pTransfer)
        return;
    {
        std::scoped_lock oLock(m_RecvChannelMutex);
        for (auto& pChannel : mvecRecvChannels) {
            STRU_CHANNEL_STATS oStats;
            oStats.uChannelID = pChannel->GetChannelID();
            // Read before UpdateLocalLoss runs, so it is the figure as it stood before this
            // round's update.
            oStats.fLocalLossAverage = pChannel->GetLocalLoss();
            float fKept = 0;
            pChannel->UpdateLocalLoss(oStats.fLocalLoss, fKept);
            oStats.fRemoteLoss = pChannel->GetRemoteLoss();
            oStats.fRemoteLossAverage = pChannel->GetRemoteLossAverage();
            pTransfer->SendMediaMsg(MEDIA_MSG_CHANNEL_STATS, &oStats);
        }
    }
    std::scoped_lock oLock(m_SendChannelMutex);
    for (auto& pChannel : mvecSendChannels) {
        STRU_CHANNEL_STATS oStats;
        oStats.uChannelID = pChannel->GetChannelID();
        // Send channels receive no media, so -1 marks the two local figures as absent, which 0
        // would not, as that reads as no loss.
        oStats.fLocalLoss = -1.0f;
        oStats.fLocalLossAverage = -1.0f;
        oStats.fRemoteLoss = pChannel->GetRemoteLoss();
        oStats.fRemoteLossAverage = pChannel->GetRemoteLossAverage();
        pTransfer->SendMediaMsg(MEDIA_MSG_CHANNEL_STATS, &oStats);
    }
}

// Writes the blocks of one device type back to back and returns how many. apTo needs room for
// MAX_REPORT_BLOCKS of them. The callers pass CSendChannel type values that are compared with
// receive device types, so the two sets of constants must agree.
int CRtpSession::WriteReportBlocks(uint8_t abyDeviceType, uint8_t* apTo)
{
    std::scoped_lock oLock(m_RecvChannelMutex);
    int iBlocks = 0;
    for (auto& pChannel : mvecRecvChannels) {
        if (iBlocks == rtcp::MAX_REPORT_BLOCKS)
            break; // the count field holds no more
        if (pChannel->GetDeviceType() != abyDeviceType)
            continue;
        pChannel->WriteReportBlock(apTo + size_t(iBlocks) * rtcp::REPORT_BLOCK_BYTES);
        ++iBlocks;
    }
    return iBlocks;
}

// Builds the sender part, puts the report blocks straight after it and leaves the rest to
// FinishAndSend. The send mutex is released before WriteReportBlocks takes the receive mutex, so
// the two are not nested here. Returns 0 when no send channel has this type.
int CRtpSession::SendSenderReport(uint8_t abyDeviceType)
{
    std::array<uint8_t, rtcp::MAX_COMPOUND_BYTES> oBuffer{};
    {
        std::scoped_lock oLock(m_SendChannelMutex);
        CSendChannel* pChannel = FindSendChannelByType(abyDeviceType);
        if (pChannel == nullptr)
            return 0;
        pChannel->WriteSenderReport(oBuffer.data());
    }
    const int iBlocks = WriteReportBlocks(abyDeviceType, oBuffer.data() + rtcp::SENDER_PART_BYTES);
    return FinishAndSend(oBuffer.data(), rtcp::SENDER_PART_BYTES + size_t(iBlocks) * rtcp::REPORT_BLOCK_BYTES, iBlocks);
}

// Builds a report without a sender part: 4 bytes of common header, the reporter SSRC at offset 4
// and the blocks from offset 8, so two blocks make 8 + 2 * REPORT_BLOCK_BYTES. Without a send
// channel of the kind the reporter is 0.
int CRtpSession::SendReceiverReport(uint8_t abyDeviceType)
{
    std::array<uint8_t, rtcp::MAX_COMPOUND_BYTES> oBuffer{};
    oBuffer[1] = rtcp::PT_RR;
    // The media server reads the reporter SSRC in the host's order.
    const uint32_t uReporter = abyDeviceType == CSendChannel::TYPE_VIDEO ? muVideoSendChannelID.load()
                                                                         : muAudioSendChannelID.load();
    std::memcpy(oBuffer.data() + 4, &uReporter, 4);
    const int iBlocks = WriteReportBlocks(abyDeviceType, oBuffer.data() + 8);
    return FinishAndSend(oBuffer.data(), 8 + size_t(iBlocks) * rtcp::REPORT_BLOCK_BYTES, iBlocks);
}

// Completes the header, which needs the final length and block count, then appends a source
// description in the same buffer so both travel as one packet. apBuffer must be MAX_COMPOUND_BYTES
// long, as the room left is worked out from that.
int CRtpSession::FinishAndSend(uint8_t* apBuffer, size_t auReportBytes, int aiBlocks)
{
    rtcp::FinishReport(apBuffer, auReportBytes, aiBlocks);
    uint32_t uFirstSend = 0;
    {
        std::scoped_lock oLock(m_SendChannelMutex);
        // The description carries the ID of the oldest send channel whatever its kind, or 0 if
        // there is none.
        if (!mvecSendChannels.empty())
            uFirstSend = mvecSendChannels.front()->GetChannelID();
    }
    ITransfer* pTransfer = mpTransfer.load();
    const std::string strLocal = pTransfer ? pTransfer->GetLocalAddress() : std::string();
    char szCName[rtcp::MAX_CNAME_BYTES + 1];
    // User 42 with the local address "host" becomes "42@host". A longer name is cut to
    // MAX_CNAME_BYTES, as snprintf always leaves room for the closing zero.
    std::snprintf(szCName, sizeof(szCName), "%lld@%s", static_cast<long long>(mi64UserID.load()), strLocal.c_str());
    const size_t uSdes = rtcp::WriteSourceDescription(apBuffer + auReportBytes, rtcp::MAX_COMPOUND_BYTES - auReportBytes,
                                                      uFirstSend, szCName);
    return SendToPeers(apBuffer, auReportBytes + uSdes);
}

// Sends the same bytes to each peer that has a port and at least one capability. The result is
// that of the last send, not a sum, and 0 if there is no transport or no peer qualified.
int CRtpSession::SendToPeers(const uint8_t* apData, size_t auLength)
{
    ITransfer* pTransfer = mpTransfer.load();
    if (!pTransfer)
        return 0;
    int iResult = 0;
    const int iInUse = moPeers.Count();
    int iSeen = 0;
    // Used slots can have gaps between them, so the loop counts the ones it meets: with two peers
    // in slots 0 and 5 it passes over 1 to 4 and stops after 5.
    for (int i = 0; i < CPeerEndpointList::MAX_PEERS && iSeen < iInUse; ++i) {
        const STRU_PEER_ENDPOINT oPeer = moPeers.GetEntry(i);
        if (oPeer.i64EndpointID == 0)
            continue;
        ++iSeen;
        if (oPeer.usPort == 0 || oPeer.uCapabilitys == 0)
            continue;
        iResult = pTransfer->SendRawData(apData, int(auLength), oPeer.szAddress, oPeer.usPort, oPeer.iIsInter == 1);
    }
    return iResult;
}

} // namespace cohost
