/*
 * Joins a data transfer on the caller's socket to a buffer manager and passes RTP frames between
 * them and the registered callback. Outgoing frames may be put in the buffer before they are sent;
 * incoming ones arrive in OnRecvRtpData, which answers resend requests from the buffer and passes
 * other accepted frames to the callback. A timer thread started by Open drives the periodic work
 * of both parts and reports when open receive channels bring too little media. mbOpen gates most
 * calls and also keeps that thread running, so closing clears it and joins the thread before the
 * transfer is freed.
 */
#include "QXVideo/RTPSession/CQXTransfer.h"

#include "QXVideo/EngineClock.h"
#include "QXVideo/EngineLog.h"

#include <cstring>
#include <exception>
#include <system_error>

namespace cohost {

CQXTransfer::~CQXTransfer()
{
    Close();
    // After a full Close this finds no thread to join and a null mpDataTransfer, so it only logs.
    CloseThread();
}

// True means the caller must stop. Operations that use mpDataTransfer without a null check ask
// this first, because the pointer is null until Open has created the transfer.
bool CQXTransfer::Refuse(const char* apOperation)
{
    if (mbOpen)
        return false;
    EngineLog("CQXTransfer::%s: CDataTransfer is not open.", apOperation);
    return true;
}

int CQXTransfer::Open(IUDP* apSocket, uint32_t auSeed)
{
    if (apSocket == nullptr) {
        EngineLog("CQXTransfer::Open:套接口参数错误");
        return 0;
    }
    // A second Open reports success but keeps the running transfer; the new socket and seed are
    // ignored.
    if (mbOpen) {
        EngineLog("CQXTransfer::Open: 重复的打开操作");
        return 1;
    }
    // Seed 0 means that none was given, and the transfer's default constructor is used.
    mpDataTransfer = auSeed ? std::make_unique<CRTPDataTransfer>(auSeed) : std::make_unique<CRTPDataTransfer>();
    if (!mpDataTransfer->Open(this, apSocket)) {
        EngineLog("CQXTransfer::Open: mpDataTransfer 打开失败!");
        mpDataTransfer.reset();
        return 0;
    }
    if (!moBufferManager.Initialize(mpDataTransfer.get())) {
        EngineLog("CQXTransfer::Open: moBufferManager 初始化失败!");
        mpDataTransfer->Close();
        mpDataTransfer.reset();
        return 0;
    }
    // Must be set before the thread starts: its loop tests the flag at once and would end
    // immediately if it were still false.
    mbOpen = true;
    try {
        mhTimeThread = std::thread([this] { TimeWorkThread(); });
    } catch (const std::system_error& e) {
        // std::thread throws when no thread can be created. The steps above are then undone, so a
        // later Open starts afresh.
        EngineLog("CQXTransfer::Open: 创建时间线程失败 %d", e.code().value());
        mbOpen = false;
        mpDataTransfer->Close();
        mpDataTransfer.reset();
        moBufferManager.Close();
        return 0;
    }
    EngineLog("CQXTransfer::Open: CQXTransfer 打开成功! apSocket:%d", 1);
    return 1;
}

// The flag is cleared before the join, since the loop ends only when it sees it false; the wait
// can last one pass plus one sleep of TICK_MS. It must not be called from the timer thread, which
// also runs the media message callback, because a thread cannot join itself.
void CQXTransfer::CloseThread()
{
    EngineLog("CQXTransfer::CloseThread start");
    mbOpen = false;
    if (mhTimeThread.joinable()) {
        EngineLog("CQXTransfer::CloseThread threadID:%u", 0u);
        mhTimeThread.join();
    }
    EngineLog("CQXTransfer::CloseThread end");
    if (mpDataTransfer) {
        EngineLog("CQXTransfer::Close: Close CDataTransfer");
        mpDataTransfer->CloseThread();
    }
}

void CQXTransfer::Close()
{
    if (!mbOpen) {
        EngineLog("CQXTransfer::Close: CDataTransfer 没有被打开.");
        return;
    }
    // The timer thread has to be gone before the reset below, because TimeWorkPass uses
    // mpDataTransfer without a null check.
    CloseThread();
    EngineLog("CQXTransfer::Close: Close CDataTransfer");
    mpDataTransfer->GetReSendManager().Close();
    mpDataTransfer.reset();
    moBufferManager.Close();
    // The callbacks do not survive a Close and must be registered again for the next Open.
    mpRTPDataProc = nullptr;
    mpUserPara = nullptr;
    mpMediaMsgProc = nullptr;
    mpMediaMsgUser = nullptr;
}

int CQXTransfer::SetRTPDataProc(RTPDataProc apProc, void* apUser)
{
    mpRTPDataProc = apProc;
    mpUserPara = apUser;
    EngineLog("CQXTransfer::SetRTPDataProc: mpRTPDataProc = %d, mpUserPara = %d!", apProc != nullptr, apUser != nullptr);
    return 1;
}

void CQXTransfer::SetMediaMsgProc(MediaMsgProc apProc, void* apUser)
{
    mpMediaMsgProc = apProc;
    mpMediaMsgUser = apUser;
}

int CQXTransfer::SendRtpData(const char* apAddress, uint16_t ausPort, uint8_t abyIsInter, CRTP_DataFrame& aFrame)
{
    if (Refuse("SendRtpData"))
        return 0;
    // The frame is buffered before it is sent, so it is already there when a resend request for it
    // arrives. Type 98 is still inserted, while 99 is sent without being kept.
    if (aFrame.GetPayloadType() <= 98)
        moBufferManager.InsertSendRtpFrame(aFrame);
    return mpDataTransfer->OnSendData(aFrame.GetHeaderPtr(), aFrame.GetFrameSize(), apAddress, ausPort, abyIsInter);
}

int CQXTransfer::SendUserData(const char* apAddress, uint16_t ausPort, uint8_t abyIsInter, const uint8_t* apData,
                              int aiLen, int aiCopies, int aiTries)
{
    if (Refuse("SendUserData"))
        return 0;
    const SendOptions oOptions{aiCopies, aiTries, 800};
    return mpDataTransfer->OnSendUserData(apData, aiLen, apAddress, ausPort, abyIsInter, &oOptions);
}

int CQXTransfer::SendRawData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter)
{
    // Tests the pointer rather than mbOpen, so it gives 0 without a log line when there is no
    // transfer.
    return mpDataTransfer ? mpDataTransfer->OnSendData(apData, aiLen, apAddress, ausPort, abyIsInter) : 0;
}

int CQXTransfer::AddEndPoint(int64_t aiEndpointID)
{
    if (Refuse("SetEndpointIpAddr"))
        return 0;
    return moBufferManager.AddEndPoint(aiEndpointID);
}

int CQXTransfer::SetEndpointIpAddr(int64_t aiEndpointID, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter)
{
    if (Refuse("SetEndpointIpAddr"))
        return 0;
    return moBufferManager.SetEndpointIpAddr(aiEndpointID, apAddress, ausPort, abyIsInter);
}

int CQXTransfer::RemoveEndPoint(int64_t aiEndpointID)
{
    if (Refuse("RemoveEndPoint"))
        return 0;
    return moBufferManager.RemoveEndPoint(aiEndpointID);
}

int CQXTransfer::AddRecvChannel(int64_t aiEndpointID, uint32_t auChannelID, uint8_t abyDeviceType, int aiLength, uint8_t abyReason)
{
    EngineLog("CQXTransfer::AddRecvChannel : abyReason = %d", abyReason);
    if (Refuse("AddRecvChannel"))
        return 0;
    // Reason 2 turns the last argument false; each other value leaves it true.
    return moBufferManager.AddRecvChannel(aiEndpointID, auChannelID, abyDeviceType, aiLength, abyReason != 2);
}

int CQXTransfer::RemoveRecvChannel(uint32_t auChannelID, uint8_t)
{
    if (Refuse("RemoveRecvChannel"))
        return 0;
    return moBufferManager.RemoveRecvChannel(auChannelID);
}

int CQXTransfer::AddSendChannel(uint32_t auChannelID, uint8_t abyDeviceType, int aiLength)
{
    if (Refuse("AddSendChannel"))
        return 0;
    return moBufferManager.AddSendChannel(auChannelID, abyDeviceType, aiLength);
}

int CQXTransfer::RemoveSendChannel(uint32_t auChannelID, uint8_t)
{
    if (Refuse("RemoveSendChannel"))
        return 0;
    return moBufferManager.RemoveSendChannel(auChannelID);
}

// Only the end point id is kept. The result is 0 in every case, so it can't be read as success or
// failure.
int CQXTransfer::SetApplicationType(int, const char*, int64_t, int32_t aiEndpointID)
{
    miEndpointID = aiEndpointID;
    return 0;
}

// Has no open check, so the setting reaches the buffer manager even before Open.
int CQXTransfer::SetLostPacketCheck(bool abActive)
{
    return moBufferManager.SetLostPacketCheck(abActive);
}

void CQXTransfer::OnRecvRtpData(CRTP_DataFrame& aFrame, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter)
{
    EngineLogDetail("RTP数据处理函数 OnRecvRtpData aszpPeerAddress-%s,port-%d", apAddress, ausPort);
    EngineLogDetail("RTP数据处理函数 OnRecvRtpData aszpPeerAddress-%s,port-%d，apRtpDataFrame：%d", apAddress, ausPort,
              aFrame.GetSequenceNumber());
    const int iType = aFrame.GetPayloadType();
    if (iType == CRTPDataTransfer::PT_LOST_PACKET) {
        // The size must match exactly: with a shorter payload the memcpy below would read past its
        // end.
        if (aFrame.GetPayloadSize() != static_cast<int>(sizeof(CRTP_DataFrame::LostPackInfo))) {
            EngineLog("(apRtpDataFrame->GetPayloadSize() != sizeof(sizeof(CRTP_DataFrame::LostPackInfo)))");
            return;
        }
        // Only a known peer, and not too often: a forged request must not
        // turn the engine into an amplifier towards someone else.
        if (!moBufferManager.AcceptResendRequest(apAddress, ausPort)) {
            EngineLog("CQXTransfer::OnRecvRtpData: 拒绝重发请求 %s:%u", apAddress, ausPort);
            return;
        }
        CRTP_DataFrame::LostPackInfo oInfo;
        // Copied rather than cast, because the payload need not be aligned for the structure.
        std::memcpy(&oInfo, aFrame.GetPayloadPtr(), sizeof(oInfo));
        moBufferManager.ReSendRTPFrame(1, oInfo.uiChannelID, oInfo.usSequence, apAddress, ausPort, abyIsInter);
        return;
    }
    if (iType <= 99) {
        // Counted before the insert, so a frame the buffer manager turns down still shows the
        // timer thread that media is arriving. Types above 99 skip both the count and the buffer
        // and go straight to the callback.
        ++miMediaFrames;
        if (!moBufferManager.InsertRecvRtpFrame(aFrame))
            return;
    }
    // Loaded once into a local, so the null test and the call use the same pointer even if the
    // callback is cleared in between.
    if (RTPDataProc pProc = mpRTPDataProc.load())
        pProc(mpUserPara.load(), aFrame.GetHeaderPtr(), aFrame.GetFrameSize(), apAddress, ausPort, abyIsInter);
}

void CQXTransfer::OnRecvData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter)
{
    EngineLogDetail("其他数据处理函数 OnRecvData aszpPeerAddress-%s,port-%d", apAddress, ausPort);
    if (RTPDataProc pProc = mpRTPDataProc.load())
        pProc(mpUserPara.load(), apData, aiLen, apAddress, ausPort, abyIsInter);
}

void CQXTransfer::TimeWorkThread()
{
    uint64_t uWindowStart = EngineClock::NowMs();
    while (mbOpen) {
        // An exception that left the thread function would end the process; caught here, it costs
        // only the rest of this pass.
        try {
            TimeWorkPass(uWindowStart);
        } catch (const std::exception&) {
            EngineLog("CQXTransfer::TimeWorkThread: 线程异常!");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(TICK_MS));
    }
}

void CQXTransfer::TimeWorkPass(uint64_t& auWindowStart)
{
    mpDataTransfer->TransferWorkFunction();
    moBufferManager.BufferWorkFunction();
    // The window is measured on the engine clock rather than by counting
    // passes, which run late under load.
    const uint64_t uNow = EngineClock::NowMs();
    if (uNow - auWindowStart <= ALERT_WINDOW_MS)
        return;
    const size_t iChannels = moBufferManager.GetRecvChannelCount(0) + moBufferManager.GetRecvChannelCount(1);
    // The exchange reads and clears in one step, so a frame counted at the same moment falls into
    // this window or the next and is never lost.
    int64_t iFrames = miMediaFrames.exchange(0);
    // Without receive channels silence is expected and raises no alert, yet the count has been
    // cleared and a new window begins.
    if (iChannels > 0 && iFrames <= ALERT_MAX_FRAMES) {
        EngineLog("CQXTransfer::TimeWorkThread 发送聊天室存活包:%d", MEDIA_MSG_NO_MEDIA);
        // The callback gets the address of a local variable and must not keep it after returning.
        if (MediaMsgProc pProc = mpMediaMsgProc.load())
            pProc(mpMediaMsgUser.load(), MEDIA_MSG_NO_MEDIA, &iFrames);
    }
    // Restarting from the current time, not from the planned end, keeps a late pass from
    // shortening the next window.
    auWindowStart = uNow;
}

} // namespace cohost
